#include "Runtime/BaseClasses/NotificationManager.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(NotificationManager, kConcreteClass)

NotificationManager::NotificationManager(MemLabel label, SInt32 creationMode)
    : GlobalGameManager(label, creationMode), m_Observers(STLAllocator<ObserverMap>(label))
{
    MessageNameMap names;
    BuildMessageNameMap(names, true);
    m_Observers.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        m_Observers.emplace_back(std::less<SInt32>(), STLAllocator<ObserverMap::value_type>(label));
    // The name map is sorted by bytes, so a notification's number is its name's rank.
    for (MessageIdentifier* identifier : GetMessageIdentifierList())
    {
        auto found = names.find(identifier->m_MessageName);
        if (found == names.end())
            continue;
        identifier->m_MessageID = SInt32(std::distance(names.begin(), found));
    }
}

NotificationManager::~NotificationManager() = default;

NotificationManager* NotificationManager::Instance()
{
    // Checked by type: a stand-in of the same class ID may sit in the slot.
    return dynamic_cast<NotificationManager*>(GetManagerSlot(kNotificationManagerSlot));
}

NotificationManager::ObserverMap* NotificationManager::MapOf(const MessageIdentifier& notification)
{
    // An identifier this manager did not number (no notification option, or made after it) has no map.
    if ((notification.m_Options & MessageIdentifier::kUseNotificationManager) == 0 || notification.m_MessageID < 0 ||
        std::size_t(notification.m_MessageID) >= m_Observers.size())
        return nullptr;
    return &m_Observers[std::size_t(notification.m_MessageID)];
}

void NotificationManager::Subscribe(const MessageIdentifier& notification, Callback callback, void* userData,
                                    Object* target)
{
    ObserverMap* map = MapOf(notification);
    if (map == nullptr || callback == nullptr)
        return;
    const SInt32 key = target != nullptr ? target->GetInstanceID() : 0;
    // Equal keys keep insertion order, so the new observer follows those of the same target.
    map->emplace(key, Observer{userData, callback, m_NextSerial++});
}

void NotificationManager::Notify(const MessageIdentifier& notification, Object* target)
{
    ObserverMap* map = MapOf(notification);
    if (map == nullptr)
        return;
    const SInt32 key = target != nullptr ? target->GetInstanceID() : 0;
    auto range = map->equal_range(key);
    if (range.first == range.second)
        return;
    // Every observer is told: one left out would keep a reference to a destroyed object. Callbacks may unsubscribe
    // (themselves or others), so the walk runs over a copy and checks each observer is still there before calling.
    EngineVector<Observer> pending{STLAllocator<Observer>(kMemTempAlloc)};
    for (auto it = range.first; it != range.second; ++it)
        pending.push_back(it->second);
    for (const Observer& observer : pending)
    {
        bool subscribed = false;
        auto current = map->equal_range(key);
        for (auto it = current.first; it != current.second && !subscribed; ++it)
            subscribed = it->second.serial == observer.serial;
        if (subscribed)
            observer.callback(target, observer.userData);
    }
}

bool NotificationManager::Unsubscribe(const MessageIdentifier& notification, void* userData)
{
    ObserverMap* map = MapOf(notification);
    if (map == nullptr)
        return false;
    bool removed = false;
    for (auto it = map->begin(); it != map->end();)
    {
        if (it->second.userData == userData)
        {
            it = map->erase(it);
            removed = true;
        }
        else
            ++it;
    }
    return removed;
}

std::size_t NotificationManager::GetObserverCount(const MessageIdentifier& notification) const
{
    const ObserverMap* map = const_cast<NotificationManager*>(this)->MapOf(notification);
    return map != nullptr ? map->size() : 0;
}

void NotifyObservers(const MessageIdentifier& notification, Object* target)
{
    if (NotificationManager* manager = NotificationManager::Instance())
        manager->Notify(notification, target);
}
