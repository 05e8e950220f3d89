#pragma once
// NotificationManager: lets engine objects watch another object for an event without the watched object keeping a
// list of its watchers. An observer subscribes a callback and user data for one notification and one target; whoever
// raises the notification for that target reaches the observers. The one notification raised in the player is
// "OnDestroyedComponent", which a component raises for itself while it is being destroyed, so that holders of raw
// references (animation bindings) drop them in time.
//
// Notifications are message identifiers with the notification option; the manager numbers them by the byte order of
// their names when it is constructed. Nothing of it is stored. Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Utilities/EngineContainers.h"

struct MessageIdentifier;

class NotificationManager : public GlobalGameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(NotificationManager, GlobalGameManager, kClassIDNotificationManager)
public:
    using Callback = void (*)(Object* target, void* userData);

    NotificationManager(MemLabel label, SInt32 creationMode);

    // The manager in its slot, or null.
    static NotificationManager* Instance();

    // Adds an observer after those already watching the same target (null: observes the null target only).
    void Subscribe(const MessageIdentifier& notification, Callback callback, void* userData, Object* target);
    // Calls every observer of the target, in subscription order. Observers that an earlier callback unsubscribed are
    // not called; observers that a callback adds are called from the next notification on.
    void Notify(const MessageIdentifier& notification, Object* target);
    // Removes every observer of the notification with that user data, whatever its target; true when any was removed.
    bool Unsubscribe(const MessageIdentifier& notification, void* userData);

    // The number of observers of the notification (all targets).
    std::size_t GetObserverCount(const MessageIdentifier& notification) const;

protected:
    ~NotificationManager() override;

private:
    struct Observer
    {
        void* userData;
        Callback callback;
        // Tells an observer apart from a later one with the same user data and callback.
        UInt32 serial;
    };
    using ObserverMap = EngineMultiMap<SInt32, Observer>;

    ObserverMap* MapOf(const MessageIdentifier& notification);

    EngineVector<ObserverMap> m_Observers;
    UInt32 m_NextSerial = 1;
};

// Raises the notification for the target through the manager, when there is one.
void NotifyObservers(const MessageIdentifier& notification, Object* target);

void RegisterClass_NotificationManager();
