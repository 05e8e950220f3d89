#include "Runtime/Misc/BroadcastMessage.h"

#include "Runtime/GameCode/Tests/TransformTestSupport.h"
#include "Testing/StandInClasses.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The game objects that heard the quit message, in order.
std::vector<std::string>& Heard()
{
    static std::vector<std::string> heard;
    return heard;
}

// What the first receiver does before the others' turns; cleared once run.
std::function<void()>& FirstReceiverAction()
{
    static std::function<void()> action;
    return action;
}

// A component that handles "OnApplicationQuit" by recording its game object's name.
class QuitListener : public StandIn<Component, 212, "QuitListener", kConcreteClass, QuitListener>
{
public:
    using StandIn::StandIn;
    static void InitializeClass()
    {
        AddClassMessageHandler(kClassID, kOnApplicationQuit, &Hear, MessageIdentifier::kNoParameter);
    }
    // Registered with its message handler, which the stand-in's own registration leaves out.
    static void Register() { RegisterClassCallbacks(kClassID, &DeclareClass, &InitializeClass, nullptr); }
    static void Hear(Object* receiver, int, MessageArgument*)
    {
        Heard().push_back(static_cast<QuitListener*>(receiver)->ResolveGameObject()->GetName());
        if (std::function<void()> action = std::exchange(FirstReceiverAction(), nullptr))
            action();
    }
};

class BroadcastMessageTest : public transformtest::TransformTest
{
protected:
    void RegisterMoreClasses() override { QuitListener::Register(); }
    void TearDown() override
    {
        Heard().clear();
        FirstReceiverAction() = nullptr;
        TransformTest::TearDown();
    }

    static GameObject* Listening(const char* name)
    {
        GameObject* gameObject = NewTransform(name)->ResolveGameObject();
        gameObject->AttachComponent(*static_cast<Component*>(
            Object::CreateObjectOfClass(QuitListener::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
        return gameObject;
    }
};

TEST_F(BroadcastMessageTest, ActiveGameObjectsAtTheStartHearInInstanceIDOrderUnlessAnEarlierReceiverStopsThem)
{
    Listening("Old");
    GameObject* doomed = Listening("Doomed");
    GameObject* stopped = Listening("Stopped");
    Listening("Resting")->MakeInactive(kDeactivateByCode);
    Listening("Newest");
    // Run-time IDs count down, so the newest hears first: it destroys one game object, deactivates another and
    // makes a new one, and none of them hears anything.
    FirstReceiverAction() = [doomed, stopped]
    {
        DestroyObjectInstance(doomed);
        stopped->MakeInactive(kDeactivateByCode);
        Listening("Made");
    };
    MessageArgument none;
    SendMessageToAllObjects(kOnApplicationQuit, none);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"Newest", "Old"}));
}
} // namespace
