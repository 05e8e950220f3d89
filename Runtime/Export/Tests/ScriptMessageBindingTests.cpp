// Scripts sending messages by method name to the scripts of a game object, down its hierarchy and up to its root,
// through a game object or a component.

#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Testing/LogCapture.h"

namespace bindingtest
{
namespace
{
enum MessageKind
{
    kSend = 0,
    kBroadcast = 1,
    kUpwards = 2
};

// Root has children Left (with the child Leaf) and Right; each has a Receiver script, Leaf a second one.
class ScriptMessageBindingTest : public BehaviourBindingTest
{
protected:
    void SetUp() override
    {
        BehaviourBindingTest::SetUp();
        Transform* root = NewTransform("Root", nullptr, Vector3f());
        Transform* left = NewTransform("Left", root, Vector3f());
        Transform* leaf = NewTransform("Leaf", left, Vector3f());
        Transform* right = NewTransform("Right", root, Vector3f());
        for (Transform* transform : {root, left, leaf, right})
            m_Receivers.push_back(AddScript(*transform->ResolveGameObject(), "Receiver"));
        m_LeafSecond = AddScript(*leaf->ResolveGameObject(), "Receiver");
    }

    GameObject& Named(int index) { return m_Receivers[index]->GetGameObject(); }

    // The result of the message, "!" and the exception text after an exception, then what the scripts traced.
    std::string Message(Object& target, MessageKind kind, const char* method, MonoObject* value)
    {
        int kindValue = kind;
        MonoObject* result =
            Call("Message", {GetScriptWrapper(&target), &kindValue, CreateManagedString(method), value});
        std::string answer = !m_LastException.empty() ? "!" + m_LastException
                             : result != nullptr && *static_cast<mono_byte*>(ManagedObjectPayload(result)) != 0
                                 ? "true"
                                 : "false";
        const std::string trace = TakeTrace();
        return trace.empty() ? answer : answer + " " + trace;
    }
    MonoObject* BoxInt(int value)
    {
        return gMono.mono_value_box(gMono.mono_domain_get(), gMono.mono_get_int32_class(), &value);
    }

    std::vector<MonoBehaviour*> m_Receivers; // Root, Left, Leaf, Right
    MonoBehaviour* m_LeafSecond = nullptr;
};
} // namespace

TEST_F(ScriptMessageBindingTest, MessagesReachTheScriptsOfTheGameObjectItsDescendantsOrItsAncestors)
{
    // Through the game object and through a component of it alike.
    for (bool throughComponent : {false, true})
    {
        SCOPED_TRACE(throughComponent);
        auto target = [&](int index) -> Object&
        { return throughComponent ? static_cast<Object&>(*m_Receivers[index]) : Named(index); };
        EXPECT_EQ(Message(target(2), kSend, "Hello", BoxInt(5)), "true hello:Leaf:5 hello:Leaf:5");
        EXPECT_EQ(Message(target(0), kBroadcast, "Hello", BoxInt(1)),
                  "true hello:Root:1 hello:Left:1 hello:Leaf:1 hello:Leaf:1 hello:Right:1");
        EXPECT_EQ(Message(target(2), kUpwards, "Greet", nullptr), "true greet:Leaf greet:Leaf greet:Left greet:Root");
        // No script has the method.
        EXPECT_EQ(Message(target(0), kBroadcast, "Missing", nullptr), "false");
    }
}

TEST_F(ScriptMessageBindingTest, ActivityDecidesWhoReceivesButDisabledScriptsStillDo)
{
    Named(1).MakeInactive(kDeactivateByCode);
    m_Receivers[3]->SetEnabled(false);
    EXPECT_EQ(Message(Named(1), kSend, "Greet", nullptr), "false");
    // The inactive Left is skipped, not its active child.
    EXPECT_EQ(Message(Named(0), kBroadcast, "Greet", nullptr), "true greet:Root greet:Leaf greet:Leaf greet:Right");
    EXPECT_EQ(Message(Named(2), kUpwards, "Greet", nullptr), "true greet:Leaf greet:Leaf greet:Root");
    // Broadcasting from an inactive game object still reaches its active descendants.
    EXPECT_EQ(Message(Named(1), kBroadcast, "Greet", nullptr), "true greet:Leaf greet:Leaf");
}

TEST_F(ScriptMessageBindingTest, AReceiverMayDestroyGameObjectsStillToBeReached)
{
    // Leaf's second script is not called once the first destroyed Leaf.
    EXPECT_EQ(Message(Named(2), kSend, "Vanish", nullptr), "true vanish:Leaf");
    // Root goes with its whole hierarchy at its own receiver: no descendant is reached.
    EXPECT_EQ(Message(Named(0), kBroadcast, "Vanish", nullptr), "true vanish:Root");
    // Upwards, the parent of a receiver that destroyed itself still gets its turn.
    Transform* root = NewTransform("Root", nullptr, Vector3f());
    Transform* child = NewTransform("Child", root, Vector3f());
    for (Transform* transform : {root, child, child})
        AddScript(*transform->ResolveGameObject(), "Receiver");
    EXPECT_EQ(Message(*child->ResolveGameObject(), kUpwards, "Vanish", nullptr), "true vanish:Child vanish:Root");
}

TEST_F(ScriptMessageBindingTest, AnEnumeratorMethodRunsAsACoroutine)
{
    EXPECT_EQ(Message(Named(3), kSend, "Later", nullptr), "true later1:Right");
    EXPECT_EQ(TraceFrames(2), (std::vector<std::string>{"later2:Right", ""}));
}

TEST_F(ScriptMessageBindingTest, ShortFormsSendWithoutOptions)
{
    LogCapture log;
    Call("MessageShort", {GetScriptWrapper(&Named(1)), CreateManagedString("Hello")});
    EXPECT_EQ(m_LastException, "");
    // SendMessage without a value cannot call Hello(int): the call logs why; the broadcast's value reaches the
    // hierarchy.
    EXPECT_NE(log.Text().find("Calling function Hello with no parameters but the function requires 1."),
              std::string::npos);
    EXPECT_EQ(TakeTrace(), "hello:Left:7 hello:Leaf:7 hello:Leaf:7");
}

TEST_F(ScriptMessageBindingTest, AComponentWithoutGameObjectRaises)
{
    MonoBehaviour* loose = static_cast<MonoBehaviour*>(
        Object::CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    loose->SetScript(PPtr<MonoScript>(NewScript("Receiver")));
    ASSERT_NE(loose->GetInstance(), nullptr);
    const std::string refused = "!TavixEngine.TavixException: The component is not attached to any game object!";
    for (MessageKind kind : {kSend, kBroadcast, kUpwards})
        EXPECT_EQ(Message(*loose, kind, "Greet", nullptr), refused) << kind;
}
} // namespace bindingtest
