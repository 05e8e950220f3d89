// The GUI event queue on the real runtime: GuiRecorder scripts (Scripts/GuiEvents.cs) trace every GUI call, and the
// engine's GUI entry points are pointed at GuiFixture, which traces the windows' turns ("windows:<type>"), the
// windows placement handed to the end of a script's GUI ("turn"), tab searches and keyboard-control changes.

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/EventQueue.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/Tests/BehaviourTestFixture.h"
#include "Testing/Scripting/ScriptTestRuntime.h"

#include <map>

namespace behaviourtest
{
namespace
{
void SetDepthCall(int depth)
{
    EventQueue::Instance()->SetGUIDepth(depth);
}

void SetMouseUsedCall(bool used)
{
    EventQueue::Instance()->SetMouseUsed(used);
}

Event MakeEvent(SInt32 type, float x = 0.0f, float y = 0.0f, SInt32 button = 0)
{
    Event event;
    event.type = type;
    event.mousePosition = Vector2f(x, y);
    event.button = button;
    return event;
}

Event KeyDown(UInt16 character, SInt32 modifiers = 0)
{
    Event event = MakeEvent(kEventKeyDown);
    event.character = character;
    event.modifiers = modifiers;
    return event;
}

class LockedScreen : public ScreenManager
{
public:
    bool IsCursorLocked() override { return true; }
};

class EventQueueTest : public BehaviourTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BehaviourTest::SetUp());
        static bool internalCalls = []
        {
            AddTestInternalCalls(
                {{"Behaviours.GuiFixture::SetDepth", reinterpret_cast<const void*>(&SetDepthCall)},
                 {"Behaviours.GuiFixture::SetMouseUsed", reinterpret_cast<const void*>(&SetMouseUsedCall)}});
            return true;
        }();
        (void)internalCalls;
        // The engine's GUI entry points, pointed at the fixture's for the test.
        CommonScriptingClasses& classes = const_cast<CommonScriptingClasses&>(m_Manager->GetCommonClasses());
        m_SavedClasses = classes;
        classes.setBeginGUIArguments = FixtureMethod("SetBeginGUIArguments");
        classes.beginGUI = FixtureMethod("BeginGUI");
        classes.endGUI = FixtureMethod("EndGUI");
        classes.beginWindows = FixtureMethod("BeginWindows");
        classes.beginTabControlSearch = FixtureMethod("BeginTabControlSearch");
        classes.endTabControlSearch = FixtureMethod("EndTabControlSearch");
        classes.setKeyboardControl = FixtureMethod("Internal_SetKeyboardControl");
        SetWindowsUse(0);
        EventQueue::Create();
        m_Queue = EventQueue::Instance();
        m_Script = NewScript("GuiRecorder");
    }
    void TearDown() override
    {
        Hook() = nullptr;
        EventQueue::Destroy();
        const_cast<CommonScriptingClasses&>(m_Manager->GetCommonClasses()) = m_SavedClasses;
        BehaviourTest::TearDown();
    }

    MonoMethod* FixtureMethod(const char* name)
    {
        MonoMethod* method = gMono.mono_class_get_method_from_name(ScriptClass("GuiFixture"), name, -1);
        EXPECT_NE(method, nullptr) << name;
        return method;
    }
    void SetWindowsUse(int mask)
    {
        void* arguments[] = {&mask};
        gMono.mono_runtime_invoke(FixtureMethod("SetWindowsUse"), nullptr, arguments, nullptr);
    }
    void SetField(MonoBehaviour& behaviour, const char* name, void* value)
    {
        MonoClassField* field = gMono.mono_class_get_field_from_name(behaviour.GetClass(), name);
        ASSERT_NE(field, nullptr) << name;
        gMono.mono_field_set_value(behaviour.GetInstance(), field, value);
    }
    // A recorder on a game object of its own, tracing under the label and setting the GUI depth in every call.
    MonoBehaviour* AddRecorder(const char* label, int depth, int useTypes = 0)
    {
        MonoBehaviour* behaviour = AddScript(*NewGameObject(label), m_Script);
        SetField(*behaviour, "label", NewString(label));
        SetField(*behaviour, "depth", &depth);
        SetField(*behaviour, "useTypes", &useTypes);
        m_Labels[label] = behaviour->GetInstanceID();
        return behaviour;
    }
    void TracePosition(MonoBehaviour& behaviour)
    {
        bool yes = true;
        SetField(behaviour, "tracePosition", &yes);
    }
    // The hook runs the action when the script traces that entry ("A:MouseDown").
    void OnEntry(const std::string& entry, std::function<void()> action)
    {
        Hook() = [entry, action](const std::string& what, MonoBehaviour&)
        {
            if (what == entry)
                action();
        };
    }
    void DestroyLabel(const char* label)
    {
        if (Object* object = Object::FindByInstanceID(m_Labels[label]))
            DestroyObjectImmediately(object);
    }
    std::string Dispatch(const Event& event)
    {
        m_Queue->QueueEvent(event);
        m_Queue->DispatchQueued();
        return TakeTrace();
    }
    std::string Repaint()
    {
        m_Queue->SendRepaint();
        return TakeTrace();
    }

    CommonScriptingClasses m_SavedClasses;
    EventQueue* m_Queue = nullptr;
    MonoScript* m_Script = nullptr;
    std::map<std::string, SInt32> m_Labels;
};
} // namespace

// Every field crosses to the managed Event and back (a field the managed class lacks would be skipped silently).
TEST_F(EventQueueTest, ManagedEventsCarryEveryField)
{
    Event event = KeyDown(9, kEventModifierShift | kEventModifierCapsLock);
    event.mousePosition = Vector2f(1.5f, 2.5f);
    event.delta = Vector2f(-3.0f, 4.0f);
    event.button = 2;
    event.pressure = 1.0f;
    event.clickCount = 2;
    event.keyCode = 569;
    event.SetCommandName("Paste");
    MonoObject* managed = CreateManagedEvent(event);
    ASSERT_NE(managed, nullptr);
    Event back;
    ReadManagedEvent(managed, back);
    EXPECT_EQ(back.type, kEventKeyDown);
    EXPECT_EQ(back.mousePosition.x, 1.5f);
    EXPECT_EQ(back.mousePosition.y, 2.5f);
    EXPECT_EQ(back.delta.x, -3.0f);
    EXPECT_EQ(back.delta.y, 4.0f);
    EXPECT_EQ(back.button, 2);
    EXPECT_EQ(back.modifiers, 33);
    EXPECT_EQ(back.pressure, 1.0f);
    EXPECT_EQ(back.clickCount, 2);
    EXPECT_EQ(back.character, 9);
    EXPECT_EQ(back.keyCode, 569);
    ASSERT_NE(back.commandName, nullptr);
    EXPECT_STREQ(back.commandName, "Paste");
    ReadManagedEvent(CreateManagedEvent(Event()), back);
    EXPECT_EQ(back.commandName, nullptr);
}

TEST_F(EventQueueTest, QueueingKeepsMovesOutAndTracksButtons)
{
    TracePosition(*AddRecorder("A", 0));

    // Moves only update the last event: the repaint carries the latest position.
    m_Queue->QueueEvent(MakeEvent(kEventMouseMove, 1.0f, 2.0f));
    m_Queue->QueueEvent(MakeEvent(kEventMouseMove, 3.0f, 4.0f));
    EXPECT_TRUE(m_Queue->GetQueuedEvents().empty());
    EXPECT_EQ(Repaint(), "windows:Layout A:Layout@3,4 turn windows:Repaint A:Repaint@3,4 turn");

    // Ignore is dropped without touching the last event.
    m_Queue->QueueEvent(MakeEvent(kEventIgnore, 9.0f, 9.0f));
    EXPECT_TRUE(m_Queue->GetQueuedEvents().empty());
    EXPECT_EQ(m_Queue->GetLastEvent().mousePosition.x, 3.0f);

    // A press and its release in one frame: the buttons read up, and both go out in order next frame.
    m_Queue->QueueEvent(MakeEvent(kEventMouseDown, 5.0f, 6.0f, 0));
    EXPECT_TRUE(m_Queue->AnyTouchesOnScreen());
    m_Queue->QueueEvent(MakeEvent(kEventMouseUp, 5.0f, 6.0f, 0));
    EXPECT_EQ(m_Queue->GetMouseButtonBits(), 0u);
    EXPECT_FALSE(m_Queue->AnyTouchesOnScreen());
    ASSERT_EQ(m_Queue->GetQueuedEvents().size(), 2u);
    m_Queue->DispatchQueued();
    EXPECT_TRUE(m_Queue->GetQueuedEvents().empty());
    EXPECT_EQ(TakeTrace(), "windows:Layout A:Layout@5,6 turn windows:MouseDown A:MouseDown@5,6 turn keyboard:0 "
                           "windows:Layout A:Layout@5,6 turn windows:MouseUp A:MouseUp@5,6 turn");

    // Button numbers wrap into the 32 bits.
    m_Queue->QueueEvent(MakeEvent(kEventMouseDown, 0.0f, 0.0f, 33));
    EXPECT_EQ(m_Queue->GetMouseButtonBits(), 2u);
}

TEST_F(EventQueueTest, PassesFollowDepthsAndGiveTheWindowsTheirTurn)
{
    struct Case
    {
        const char* name;
        int depthA, depthB;
        int windowsUse;
        SInt32 type;
        const char* trace;
    };
    const Case cases[] = {
        // Front to back: depth 0, the windows, then depth 2.
        {"input 0 2", 0, 2, 0, kEventMouseDown,
         "windows:Layout A:Layout B:Layout turn A:MouseDown windows:MouseDown B:MouseDown turn keyboard:0"},
        // Windows that use the click hide it from the script behind them.
        {"windows use", 0, 2, 1 << kEventMouseDown, kEventMouseDown,
         "windows:Layout A:Layout B:Layout turn A:MouseDown windows:MouseDown"},
        // Every depth at 0 or below: the windows come just before the last script.
        {"input all front", 0, -1, 0, kEventMouseDown,
         "windows:Layout A:Layout B:Layout turn B:MouseDown windows:MouseDown A:MouseDown turn keyboard:0"},
        // Back to front; the windows' turn falls on the last script before those at depth 0 or less.
        {"repaint 0 2", 0, 2, 0, kEventRepaint,
         "windows:Layout A:Layout B:Layout turn windows:Repaint B:Repaint turn A:Repaint"},
        {"repaint 3 2", 3, 2, 0, kEventRepaint,
         "windows:Layout A:Layout B:Layout turn windows:Repaint A:Repaint B:Repaint turn"},
        // ... or on the first script walked (the back-most) when every depth is 0 or less.
        {"repaint all front", 0, -1, 0, kEventRepaint,
         "windows:Layout A:Layout B:Layout turn windows:Repaint A:Repaint turn B:Repaint"},
        // A key press nobody uses keeps the keyboard control.
        {"key", 0, 2, 0, kEventKeyDown,
         "windows:Layout A:Layout B:Layout turn A:KeyDown windows:KeyDown B:KeyDown turn"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A repaint without scripts clears the mouse-used flag that an earlier case left.
        Repaint();
        MonoBehaviour* a = AddRecorder("A", test.depthA);
        MonoBehaviour* b = AddRecorder("B", test.depthB);
        SetWindowsUse(test.windowsUse);
        EXPECT_EQ(test.type == kEventRepaint ? Repaint() : Dispatch(MakeEvent(test.type)), test.trace);
        EXPECT_EQ(m_Queue->GetMouseUsed(), test.windowsUse != 0);
        DestroyGameObject(a->ResolveGameObject());
        DestroyGameObject(b->ResolveGameObject());
    }
}

// The depth and the keyboard-control flag one script sets do not carry over to the next.
TEST_F(EventQueueTest, EachScriptCallStartsAtDepthOneWithoutKeyboardControl)
{
    AddRecorder("A", 5);
    MonoBehaviour* b = AddRecorder("B", 0);
    bool no = false;
    SetField(*b, "setsDepth", &no);
    std::string flags;
    Hook() = [&](const std::string& what, MonoBehaviour&)
    {
        if (what == "A:Layout")
            m_Queue->SetHasKeyboardControl();
        if (what == "B:Layout")
            flags = m_Queue->HasKeyboardControl() ? "kept" : "cleared";
    };
    EXPECT_EQ(Dispatch(MakeEvent(kEventMouseUp)),
              "windows:Layout A:Layout B:Layout turn windows:MouseUp B:MouseUp turn A:MouseUp");
    EXPECT_EQ(flags, "cleared");
}

TEST_F(EventQueueTest, ScriptsWithoutLayoutSeeTheEventFirst)
{
    AddRecorder("A", 2);
    AddRecorder("C", 0)->SetUseGUILayout(false);
    EXPECT_EQ(Dispatch(MakeEvent(kEventMouseUp)),
              "C:MouseUp windows:Layout A:Layout turn windows:MouseUp A:MouseUp turn");
    // Nothing with layout: no pass at all.
    DestroyLabel("A");
    EXPECT_EQ(Dispatch(MakeEvent(kEventMouseUp)), "C:MouseUp");
}

TEST_F(EventQueueTest, UsedClicksTabsAndKeyboardControl)
{
    MonoBehaviour* a = AddRecorder("A", 0, 1 << kEventMouseDown);
    // A used click keeps the keyboard control and marks the mouse as used.
    EXPECT_EQ(Dispatch(MakeEvent(kEventMouseDown)), "windows:Layout A:Layout turn windows:MouseDown A:MouseDown turn");
    EXPECT_TRUE(m_Queue->GetMouseUsed());

    // Shift+Tab searches backwards when no control takes the key; 25 is the same key.
    EXPECT_EQ(Dispatch(KeyDown(9, kEventModifierShift)),
              "tab windows:Layout A:Layout turn windows:KeyDown A:KeyDown turn tabend:-1");
    EXPECT_EQ(Dispatch(KeyDown(25)), "tab windows:Layout A:Layout turn windows:KeyDown A:KeyDown turn tabend:1");
    int useKeys = 1 << kEventKeyDown;
    SetField(*a, "useTypes", &useKeys);
    EXPECT_EQ(Dispatch(KeyDown(9)), "tab windows:Layout A:Layout turn windows:KeyDown A:KeyDown turn");
}

TEST_F(EventQueueTest, LockedCursorReportsTheMouseFarAway)
{
    TracePosition(*AddRecorder("A", 0));
    ScreenManager* previous = ScreenManager::Instance();
    LockedScreen locked;
    SetScreenManagerInstance(&locked);
    const std::string input = Dispatch(MakeEvent(kEventKeyDown, 5.0f, 6.0f));
    const std::string repaint = Repaint();
    SetScreenManagerInstance(previous);
    EXPECT_EQ(input, "windows:Layout A:Layout@-10000,-10000 turn windows:KeyDown A:KeyDown@-10000,-10000 turn");
    EXPECT_EQ(repaint, "windows:Layout A:Layout@-10000,-10000 turn windows:Repaint A:Repaint@-10000,-10000 turn");
}

TEST_F(EventQueueTest, KeyboardFocusStaysWithAListedScriptOrMovesToTheFrontMost)
{
    MonoBehaviour* a = AddRecorder("A", 1);
    MonoBehaviour* b = AddRecorder("B", 0);
    Repaint();
    EXPECT_EQ(m_Queue->GetKeyboardFocusScript(), b->GetInstanceID());

    m_Queue->SetKeyboardFocusScript(a->GetInstanceID());
    bool focusedWhileRunning = false;
    OnEntry("A:KeyDown", [&] { focusedWhileRunning = m_Queue->CurrentScriptHasKeyboardFocus(); });
    Dispatch(MakeEvent(kEventKeyDown));
    EXPECT_TRUE(focusedWhileRunning);
    EXPECT_EQ(m_Queue->GetKeyboardFocusScript(), a->GetInstanceID());

    // Disabled, the focused script leaves the GUI list: the focus goes to the front-most script.
    a->SetEnabled(false);
    EXPECT_EQ(Repaint(), "windows:Layout B:Layout turn windows:Repaint B:Repaint turn");
    EXPECT_EQ(m_Queue->GetKeyboardFocusScript(), b->GetInstanceID());
}

TEST_F(EventQueueTest, MouseUsedIsWritableOnlyDuringTheRepaint)
{
    MonoBehaviour* a = AddRecorder("A", 0);
    m_Queue->SetMouseUsed(true);
    EXPECT_FALSE(m_Queue->GetMouseUsed());
    bool claim = true;
    SetField(*a, "claimMouseInRepaint", &claim);
    Repaint();
    EXPECT_TRUE(m_Queue->GetMouseUsed());
    m_Queue->SetMouseUsed(false);
    EXPECT_TRUE(m_Queue->GetMouseUsed());
}

// A GUI script may destroy another one in any pass: the queue resolves each script again before calling it, and the
// windows' end-of-layout place goes to the last script that is still there.
TEST_F(EventQueueTest, ScriptsDestroyedDuringAPassAreSkipped)
{
    AddRecorder("A", 0);
    AddRecorder("B", 2);
    AddRecorder("C", 3);

    // In the input pass B is gone when its turn comes; the windows still get theirs at B's place.
    OnEntry("A:MouseDown", [this] { DestroyLabel("B"); });
    EXPECT_EQ(Dispatch(MakeEvent(kEventMouseDown)), "windows:Layout A:Layout B:Layout C:Layout turn A:MouseDown "
                                                    "windows:MouseDown C:MouseDown keyboard:0");

    // The last collected script (C) is gone by the layout pass: A is the last one laid out and gets the place.
    AddRecorder("N", 0)->SetUseGUILayout(false);
    OnEntry("N:Repaint", [this] { DestroyLabel("C"); });
    EXPECT_EQ(Repaint(), "N:Repaint windows:Layout A:Layout turn windows:Repaint A:Repaint turn");
    EXPECT_EQ(m_Queue->GetKeyboardFocusScript(), m_Labels["A"]);

    // In the repaint, walked back to front.
    AddRecorder("D", 1);
    OnEntry("D:Repaint", [this] { DestroyLabel("A"); });
    EXPECT_EQ(Repaint(), "N:Repaint windows:Layout A:Layout D:Layout turn windows:Repaint D:Repaint turn");

    // A script that destroys the one after it and itself: nobody is left to hold the focus or to be called.
    AddRecorder("E", 0);
    OnEntry("D:Layout",
            [this]
            {
                DestroyLabel("E");
                DestroyLabel("D");
            });
    EXPECT_EQ(Repaint(), "N:Repaint windows:Layout D:Layout windows:Repaint");
    EXPECT_EQ(m_Queue->GetKeyboardFocusScript(), 0);
}
} // namespace behaviourtest
