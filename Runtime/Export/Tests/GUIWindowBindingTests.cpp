// In-game windows and GUI depth end to end: real scripts (Scripts/GUIWindowProbes.cs) get injected events through
// the engine's event queue, which runs the windows from the list the assembly reload made.

#include "Runtime/Export/Tests/GUIEventQueueTestFixture.h"
#include "Runtime/GUI/IDList.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Mono/EventQueue.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"

namespace bindingtest
{
namespace
{
class GUIWindowBindingTest : public GUIEventQueueTest
{
protected:
    MonoBehaviour* AddDepthButton(const char* label, int depth)
    {
        MonoBehaviour* button =
            AddScript(*NewTransform(label, nullptr, Vector3f())->ResolveGameObject(), "DepthButton");
        EXPECT_NE(button, nullptr);
        if (button == nullptr)
            return nullptr;
        MonoClass* klass = button->GetClass();
        gMono.mono_field_set_value(button->GetInstance(), gMono.mono_class_get_field_from_name(klass, "label"),
                                   gMono.mono_string_new_wrapper(label));
        gMono.mono_field_set_value(button->GetInstance(), gMono.mono_class_get_field_from_name(klass, "depth"), &depth);
        return button;
    }

    // A repaint with the mouse at the point: whether the GUI reported the mouse as its own.
    bool RepaintUsesMouseAt(float x, float y)
    {
        Mouse({{kEventMouseMove, {x, y}}});
        EventQueue::Instance()->SendRepaint();
        TakeTrace();
        return EventQueue::Instance()->GetMouseUsed();
    }
};

TEST_F(GUIWindowBindingTest, AWindowMovesWhenDraggedByItsStripAndItsButtonFollows)
{
    MonoBehaviour* panel = AddScript(*NewTransform("Panel", nullptr, Vector3f())->ResolveGameObject(), "WindowPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(GetGUIControlIDState().inGameWindowsListHandle, 0u);
    // The window lies at (20, 20, 100, 60); its button at (30, 50, 40, 20) on screen.
    EXPECT_EQ(Click(35, 55), "window-click");
    EXPECT_EQ(FloatsOf(CallScript(*panel, "Position")), (std::vector<float>{20, 20}));

    // Pressed on the title strip, dragged by (30, 20) in two steps and released.
    EXPECT_EQ(Mouse({{kEventMouseDown, {30, 25}},
                     {kEventMouseDrag, {45, 30}},
                     {kEventMouseDrag, {60, 45}},
                     {kEventMouseUp, {60, 45}}}),
              "");
    EXPECT_EQ(FloatsOf(CallScript(*panel, "Position")), (std::vector<float>{50, 40}));
    // The button went along; the old place is empty.
    EXPECT_EQ(Click(35, 55), "");
    EXPECT_EQ(Click(65, 75), "window-click");
    // A press outside the strip but inside the window does not drag it.
    EXPECT_EQ(Mouse({{kEventMouseDown, {55, 95}}, {kEventMouseDrag, {90, 120}}, {kEventMouseUp, {90, 120}}}), "");
    EXPECT_EQ(FloatsOf(CallScript(*panel, "Position")), (std::vector<float>{50, 40}));
}

TEST_F(GUIWindowBindingTest, APressGoesToTheFrontWindowUnderTheMouseAndBringsItForward)
{
    MonoBehaviour* windows =
        AddScript(*NewTransform("Windows", nullptr, Vector3f())->ResolveGameObject(), "TwoWindows");
    ASSERT_NE(windows, nullptr);
    // The window opened last is in front over the overlap (40, 40) to (60, 60).
    EXPECT_EQ(Click(50, 50), "window2");
    // Pressed, the back window comes forward; pressed again, the other one.
    EXPECT_EQ(Click(10, 10), "window1");
    EXPECT_EQ(Click(50, 50), "window1");
    EXPECT_EQ(Click(90, 90), "window2");
    EXPECT_EQ(Click(50, 50), "window2");
    // The script brings a window forward itself.
    int focus = 1;
    gMono.mono_field_set_value(windows->GetInstance(),
                               gMono.mono_class_get_field_from_name(windows->GetClass(), "focus"), &focus);
    EXPECT_EQ(Click(50, 50), "window1");
}

TEST_F(GUIWindowBindingTest, GUIDepthOrdersTwoScriptsForClicksAndPaints)
{
    AddDepthButton("back", 5);
    AddDepthButton("front", -1);
    // The lower depth is in front: it takes the click and paints last.
    EXPECT_EQ(Click(50, 50), "click:front");
    EventQueue::Instance()->SendRepaint();
    EXPECT_EQ(TakeTrace(), "paint:back paint:front");
}

TEST_F(GUIWindowBindingTest, AWindowInFrontOfAScriptTakesThePressesOverIt)
{
    // Windows take input before scripts of depth 1 or more.
    AddDepthButton("back", 5);
    ASSERT_NE(AddScript(*NewTransform("Panel", nullptr, Vector3f())->ResolveGameObject(), "WindowPanel"), nullptr);
    // Inside the window, on its strip and beside its controls: the button under it sees nothing.
    EXPECT_EQ(Click(50, 30), "");
    EXPECT_EQ(Click(90, 70), "");
    EXPECT_EQ(Click(10, 10), "click:back");
}

TEST_F(GUIWindowBindingTest, TheRepaintReportsTheMouseOverAControlOrWindowAsUsed)
{
    AddDepthButton("button", 3);
    ASSERT_NE(AddScript(*NewTransform("Panel", nullptr, Vector3f())->ResolveGameObject(), "WindowPanel"), nullptr);
    // Over the button, over the window beyond the button, and over nothing.
    EXPECT_TRUE(RepaintUsesMouseAt(10, 10));
    EXPECT_TRUE(RepaintUsesMouseAt(110, 70));
    EXPECT_FALSE(RepaintUsesMouseAt(300, 300));
}
} // namespace
} // namespace bindingtest
