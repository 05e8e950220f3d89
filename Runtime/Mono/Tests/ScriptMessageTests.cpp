// Engine messages delivered to scripts, calls with one argument, and one GUI event through OnGUI.

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Mono/Tests/BehaviourTestFixture.h"
#include "Testing/LogCapture.h"

using namespace behaviourtest;

namespace
{
// Drives script behaviours from native code and checks what they did through a text trace. A test
// attaches a script, sends a message, invokes a method or hands DoGUI an event, then compares
// TakeTrace() with the exact text expected. Taking the trace also empties it, so each comparison
// covers just the calls since the previous one. Calls that fail leave their evidence in the log,
// which a LogCapture opened before the call collects. GuiTest adds a mode switch that selects how
// the Gui script's OnGUI behaves.
class ScriptMessageTest : public BehaviourTest
{
protected:
    // Goes through the game object rather than straight to a behaviour, so the object's own choice
    // of receivers is part of what is tested.
    void Send(GameObject& go, const MessageIdentifier& message, MessageArgument argument)
    {
        go.SendMessageToComponents(message, argument);
    }
    // For calls that must not throw. The returned text is the whole trace since it was last taken,
    // so a trace left over from an earlier step would show up in the result.
    std::string Invoke(MonoBehaviour& behaviour, const char* method, MonoObject* argument)
    {
        MonoObject* exception = nullptr;
        behaviour.InvokeWithArgument(behaviour.FindCachedMethod(method), argument, &exception);
        EXPECT_EQ(exception, nullptr) << method;
        return TakeTrace();
    }
    MonoObject* NewEvent(int type)
    {
        // mono_object_new allocates without running a constructor, so the type has to be written
        // into the field by hand.
        MonoObject* event = gMono.mono_object_new(gMono.mono_domain_get(), m_Manager->GetCommonClasses().event);
        MonoClassField* field = gMono.mono_class_get_field_from_name(m_Manager->GetCommonClasses().event, "m_Type");
        // For a value type field Mono expects the address of the value, hence &type.
        gMono.mono_field_set_value(event, field, &type);
        return event;
    }
};
} // namespace

TEST_F(ScriptMessageTest, MessagesReachScriptMethodsWithTheirArguments)
{
    GameObject* go = NewGameObject("A");
    MonoBehaviour* behaviour = AddScript(*go, NewScript("Messages"));
    // The collider is attached to no game object; the script traces just its instance ID.
    Collider* collider = static_cast<Collider*>(
        Object::CreateObjectOfClass(Collider::kClassID, 0, kMemBaseObject, kCreateObjectDefault));

    Send(*go, kOnTriggerEnter, MessageArgument::Reference(Collider::kClassID, collider));
    EXPECT_EQ(TakeTrace(), "trigger " + std::to_string(collider->GetInstanceID()));
    // A null reference still has to reach the script method, as a null argument.
    Send(*go, kOnTriggerEnter, MessageArgument::Reference(Collider::kClassID, nullptr));
    EXPECT_EQ(TakeTrace(), "trigger null");
    // Three sends share one trace, which also fixes their order. The float is traced in tenths,
    // 2.5 as 25.
    Send(*go, kOnApplicationPause, MessageArgument::Bool(true));
    Send(*go, kOnJointBreak, MessageArgument::Float(2.5f));
    // A method declared with an object parameter gets the boxed value.
    Send(*go, kOnLevelWasLoaded, MessageArgument::Int(3));
    EXPECT_EQ(TakeTrace(), "pause True joint tenths 25 level 3");

    // Collisions and rendering callbacks decide the mask the game object collects.
    EXPECT_EQ(behaviour->MessageMask(), 0x12);
}

TEST_F(ScriptMessageTest, DisabledBehavioursGetOnlyMessagesMeantForThem)
{
    GameObject* go = NewGameObject("A");
    MonoBehaviour* behaviour = AddScript(*go, NewScript("Messages"));
    // Sent while enabled first, to show that the script does receive this message; otherwise its
    // absence below would prove nothing.
    Send(*go, kOnWillRenderObject, MessageArgument::None());
    EXPECT_EQ(TakeTrace(), "willRender");
    behaviour->SetEnabled(false);
    Send(*go, kOnWillRenderObject, MessageArgument::None());
    // Both messages go out before the trace is taken: the trigger arrives although the behaviour
    // is disabled, the rendering callback does not.
    Send(*go, kOnTriggerEnter, MessageArgument::Reference(Collider::kClassID, nullptr));
    EXPECT_EQ(TakeTrace(), "trigger null");
}

TEST_F(ScriptMessageTest, MessageMethodReturningAnEnumeratorRunsAsACoroutine)
{
    GameObject* go = NewGameObject("A");
    AddScript(*go, NewScript("Messages"));
    // Each send starts a coroutine of its own, which runs up to its first yield within the send.
    // That is why "collision:0" appears twice before any frame has run.
    Send(*go, kOnCollisionEnter, MessageArgument::Reference(MessageIdentifier::kCollisionParameter, nullptr));
    Send(*go, kOnCollisionEnter, MessageArgument::Reference(MessageIdentifier::kCollisionParameter, nullptr));
    EXPECT_EQ(TakeTrace(), "collision:0 collision:0");
    // One frame resumes both coroutines, after update and before late update.
    RunFrame();
    EXPECT_EQ(TakeTrace(), "fixed update collision:1 collision:1 late end");
}

TEST_F(ScriptMessageTest, CallWithOneArgumentConvertsOrFallsBackToTheManagedCall)
{
    GameObject* go = NewGameObject("A");
    MonoBehaviour* behaviour = AddScript(*go, NewScript("Arguments"));
    Collider* collider = static_cast<Collider*>(
        Object::CreateObjectOfClass(Collider::kClassID, 0, kMemBaseObject, kCreateObjectDefault));

    EXPECT_EQ(Invoke(*behaviour, "TakeValue", BoxInt(2)), "float tenths 20");
    // No conversion from a string to a float: the managed side resolves the call by name and finds the overload.
    EXPECT_EQ(Invoke(*behaviour, "TakeValue", NewString("abc")), "string abc");
    // Conversion to int cuts towards zero: -2.7 gives -2, where rounding down would give -3.
    EXPECT_EQ(Invoke(*behaviour, "TakeInt", BoxFloat(2.7f)), "int 2");
    EXPECT_EQ(Invoke(*behaviour, "TakeInt", BoxFloat(-2.7f)), "int -2");
    // Beyond the range of Int32 the value saturates instead of being undefined.
    EXPECT_EQ(Invoke(*behaviour, "TakeInt", BoxFloat(1e20f)), "int 2147483647");
    EXPECT_EQ(Invoke(*behaviour, "TakeInt", BoxFloat(-1e20f)), "int -2147483648");
    EXPECT_EQ(Invoke(*behaviour, "TakeDouble", BoxInt(3)), "double tenths 30");
    EXPECT_EQ(Invoke(*behaviour, "TakeComponent", GetScriptWrapper(collider)), "component set");
    // A surplus argument is dropped when the method takes none, unlike the mismatches below, which
    // stop the call.
    EXPECT_EQ(Invoke(*behaviour, "TakeNothing", BoxInt(1)), "nothing");

    LogCapture log;
    MonoObject* exception = nullptr;
    behaviour->InvokeWithArgument(behaviour->FindCachedMethod("TakeTwo"), BoxInt(1), &exception);
    // A null argument here means a call without arguments, as the logged text shows, not a call
    // that passes null.
    behaviour->InvokeWithArgument(behaviour->FindCachedMethod("TakeInt"), nullptr, &exception);
    // The empty trace shows that neither method body ran.
    EXPECT_EQ(TakeTrace(), "");
    const std::string text = log.Text();
    EXPECT_NE(text.find("Failed to call function TakeTwo of class Arguments\nCalling function TakeTwo with 1 "
                        "parameter but the function requires 2."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Failed to call function TakeInt of class Arguments\nCalling function TakeInt with no "
                        "parameters but the function requires 1."),
              std::string::npos)
        << text;
}

namespace
{
class GuiTest : public ScriptMessageTest
{
protected:
    // SetMode is static, so it is invoked without an instance and the mode applies to whichever
    // Gui behaviour runs next.
    void SetMode(int mode)
    {
        // Mono takes value type arguments by address.
        void* arguments[] = {&mode};
        gMono.mono_runtime_invoke(gMono.mono_class_get_method_from_name(ScriptClass("Gui"), "SetMode", 1), nullptr,
                                  arguments, nullptr);
    }
};
} // namespace

TEST_F(GuiTest, OnGUIRunsForOneEventAndReportsWhetherItWasUsed)
{
    GameObject* go = NewGameObject("A");
    MonoBehaviour* behaviour = AddScript(*go, NewScript("Gui"));
    bool listed = false;
    // Adding a script with a usable OnGUI is enough to enter the list; the entry is recognised by
    // its address.
    for (MonoBehaviour& entry : GetGUIBehaviourList())
        listed = listed || &entry == behaviour;
    EXPECT_TRUE(listed);

    struct Case
    {
        int mode;
        // The expected result of DoGUI.
        bool used;
        // Whether the script's failure must appear in the log.
        bool reported;
    };
    // Modes 1 and 2 both end with a used event; mode 3 fails, which is logged and makes DoGUI
    // return false.
    for (const Case& test : {Case{0, false, false}, Case{1, true, false}, Case{2, true, false}, Case{3, false, true}})
    {
        SetMode(test.mode);
        // A fresh capture for each mode keeps one mode's error from counting for the next.
        LogCapture log;
        EXPECT_EQ(behaviour->DoGUI(NewEvent(7), 1, 0, 0, 0), test.used) << test.mode;
        EXPECT_EQ(TakeTrace(), "OnGUI Repaint") << test.mode;
        EXPECT_EQ(log.Text().find("gui failed") != std::string::npos, test.reported) << test.mode << log.Text();
    }

    // "OnGUI" with a parameter is not cached: no GUI list, no call.
    GameObject* other = NewGameObject("B");
    MonoBehaviour* bad = AddScript(*other, NewScript("BadShapes"));
    EXPECT_FALSE(bad->GetGUINode().is_attached());
    EXPECT_FALSE(bad->DoGUI(NewEvent(7), 1, 0, 0, 0));
}

TEST_F(GuiTest, OnGUIThatDestroysItsBehaviourOrGameObjectBeforeThrowingIsReported)
{
    for (bool wholeGameObject : {false, true})
    {
        SCOPED_TRACE(wholeGameObject ? "game object" : "behaviour");
        GameObject* go = NewGameObject("A");
        MonoBehaviour* behaviour = AddScript(*go, NewScript("Gui"));
        // The hook destroys the behaviour while DoGUI is still on the stack, so nothing DoGUI does
        // after the managed call may rely on the behaviour being alive.
        Hook() = [wholeGameObject](const std::string&, MonoBehaviour& self)
        {
            if (wholeGameObject)
                DestroyObjectImmediately(self.ResolveGameObject());
            else
                DestroyObjectImmediately(&self);
        };
        SetMode(4);
        LogCapture log;
        // From here on the behaviour pointer dangles; the checks below read the trace and the log
        // alone.
        EXPECT_FALSE(behaviour->DoGUI(NewEvent(7), 1, 0, 0, 0));
        EXPECT_EQ(TakeTrace(), "OnGUI Repaint");
        EXPECT_NE(log.Text().find("gui failed"), std::string::npos) << log.Text();
        Hook() = nullptr;
        // When just the behaviour was destroyed, the game object is still there to clean up. In
        // the other case it is already gone and must not be destroyed twice.
        if (!wholeGameObject)
            DestroyObjectImmediately(go);
    }
}

TEST_F(GuiTest, StaleIDListIsRecreatedWithAnError)
{
    GameObject* go = NewGameObject("A");
    MonoBehaviour* behaviour = AddScript(*go, NewScript("Gui"));
    MonoObject* list = behaviour->GetGUIIDList();
    ASSERT_NE(list, nullptr);
    // Once made, the list is kept: asking again gives the same managed object.
    EXPECT_EQ(behaviour->GetGUIIDList(), list);

    // The managed side dropped its native link.
    *static_cast<void**>(ManagedObjectPayload(list)) = nullptr;
    LogCapture log;
    MonoObject* recreated = behaviour->GetGUIIDList();
    EXPECT_NE(recreated, list);
    EXPECT_NE(log.Text().find("GUI ID List is invalid. Recreating GUI ID List: A class: Gui"), std::string::npos)
        << log.Text();
    // The stale link is noticed before any cast is tried on it, so no cast error joins the message
    // above.
    EXPECT_EQ(log.Text().find("dynamic_instanceID_cast"), std::string::npos);
}
