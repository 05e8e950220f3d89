// Immediate-mode controls of the managed GUI in a real script's OnGUI (Scripts/GUIControlProbes.cs), fed one injected
// event at a time: which events the controls use and what they answer.

#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Mono/EventQueue.h"
#include "Runtime/Mono/MonoBehaviour.h"

namespace bindingtest
{
namespace
{
class GUIControlBindingTest : public BehaviourBindingTest
{
protected:
    void SetUp() override
    {
        BehaviourBindingTest::SetUp();
        CreateGUIClipState();
        GameObject* panel = NewTransform("Panel", nullptr, Vector3f())->ResolveGameObject();
        m_Panel = AddScript(*panel, "ControlPanel");
        ASSERT_NE(m_Panel, nullptr);
    }
    void TearDown() override
    {
        // No control keeps the mouse or the keyboard into the next case.
        Call("ReleaseGUIControls");
        DestroyGUIClipState();
        BehaviourBindingTest::TearDown();
    }

    // Runs OnGUI for one mouse event at the screen point; whether a control used it, and what the script traced.
    std::pair<bool, std::string> Send(EventType type, float x, float y, MonoBehaviour* to = nullptr)
    {
        Event event;
        event.type = type;
        event.mousePosition = Vector2f(x, y);
        event.clickCount = type == kEventMouseDown ? 1 : 0;
        return Deliver(event, to);
    }
    // One key press with its typed character.
    std::pair<bool, std::string> Key(int keyCode, char16_t character, MonoBehaviour* to)
    {
        Event event;
        event.type = kEventKeyDown;
        event.keyCode = UInt16(keyCode);
        event.character = UInt16(character);
        return Deliver(event, to);
    }
    // The mouse wheel turned by the delta over the screen point.
    std::pair<bool, std::string> Wheel(float x, float y, float deltaY, MonoBehaviour* to)
    {
        Event event;
        event.type = kEventScrollWheel;
        event.mousePosition = Vector2f(x, y);
        event.delta = Vector2f(0, deltaY);
        return Deliver(event, to);
    }
    std::pair<bool, std::string> Deliver(const Event& event, MonoBehaviour* to)
    {
        const bool used = (to != nullptr ? to : m_Panel)->DoGUI(CreateManagedEvent(event), 0, 0, 0, 0);
        return {used, TakeTrace()};
    }

    MonoBehaviour* m_Panel = nullptr;
};

TEST_F(GUIControlBindingTest, AButtonClicksOnceWhenPressedAndReleasedOverIt)
{
    // The button lies at (20, 20, 80, 20) on screen, inside the group at (10, 10).
    const auto press = Send(kEventMouseDown, 30, 25);
    EXPECT_TRUE(press.first);
    ASSERT_EQ(press.second.rfind("Used:", 0), 0u) << press.second;
    EXPECT_NE(press.second, "Used:0") << "the pressed button holds the mouse";
    EXPECT_EQ(Send(kEventMouseDrag, 35, 26), std::make_pair(true, press.second));
    EXPECT_EQ(Send(kEventMouseUp, 31, 25), std::make_pair(true, std::string("click Used:0")));
    // The release was the click: another release clicks nothing.
    EXPECT_EQ(Send(kEventMouseUp, 31, 25), std::make_pair(false, std::string("MouseUp:0")));

    // Released away from the button: the button lets go of the mouse without a click.
    EXPECT_TRUE(Send(kEventMouseDown, 30, 25).first);
    EXPECT_EQ(Send(kEventMouseUp, 150, 25), std::make_pair(true, std::string("Used:0")));

    // Presses outside every control, or inside the group beside the button, are left to others.
    EXPECT_EQ(Send(kEventMouseDown, 150, 150), std::make_pair(false, std::string("MouseDown:0")));
    EXPECT_EQ(Send(kEventMouseDown, 15, 15), std::make_pair(false, std::string("MouseDown:0")));
}

TEST_F(GUIControlBindingTest, AToggleFlipsOnEachClick)
{
    // The toggle lies at (20, 50, 80, 20) on screen.
    for (const char* expected : {"toggle:True Used:0", "toggle:False Used:0"})
    {
        EXPECT_TRUE(Send(kEventMouseDown, 40, 55).first);
        EXPECT_EQ(Send(kEventMouseUp, 40, 55), std::make_pair(true, std::string(expected)));
    }
}
TEST_F(GUIControlBindingTest, ATextFieldTakesTypedKeysOnlyWhileItHasKeyboardControl)
{
    MonoBehaviour* fields = AddScript(m_Panel->GetGameObject(), "FieldPanel");
    ASSERT_NE(fields, nullptr);
    using Result = std::pair<bool, std::string>;
    // Not focused yet: keys are left alone.
    EXPECT_EQ(Key('a', u'a', fields), Result(false, ""));
    // A click in the field gives it keyboard control.
    EXPECT_EQ(Send(kEventMouseDown, 20, 15, fields), Result(true, "|25"));
    EXPECT_EQ(Send(kEventMouseUp, 20, 15, fields), Result(true, "|25"));
    EXPECT_EQ(Key('h', u'h', fields), Result(true, "h|25"));
    EXPECT_EQ(Key('i', u'i', fields), Result(true, "hi|25"));
    // The caret moves left; the next character goes in before the "i"; Backspace takes it out again.
    EXPECT_EQ(Key(276, 0, fields), Result(true, "hi|25"));
    EXPECT_EQ(Key('e', u'e', fields), Result(true, "hei|25"));
    EXPECT_EQ(Key(8, 8, fields), Result(true, "hi|25"));
    // More goes in at the caret, behind the "h", up to four characters.
    for (const char16_t c : {u'x', u'y', u'z'})
        Key(c, c, fields);
    EXPECT_EQ(Key('w', u'w', fields).second, "hxyi|25");
    // Control characters are not typed.
    EXPECT_EQ(Key(0, 1, fields), Result(false, ""));
}

TEST_F(GUIControlBindingTest, ASliderFollowsTheMouseFromPressToRelease)
{
    MonoBehaviour* fields = AddScript(m_Panel->GetGameObject(), "FieldPanel");
    ASSERT_NE(fields, nullptr);
    using Result = std::pair<bool, std::string>;
    // The track runs 100 pixels from the thumb centre's leftmost place at 15: x 65 is the middle.
    EXPECT_EQ(Send(kEventMouseDown, 65, 45, fields), Result(true, "|50"));
    EXPECT_EQ(Send(kEventMouseDrag, 40, 80, fields), Result(true, "|25"));
    EXPECT_EQ(Send(kEventMouseDrag, 300, 45, fields), Result(true, "|100"));
    EXPECT_EQ(Send(kEventMouseUp, 300, 45, fields), Result(true, "|100"));
    // Released: dragging no longer moves it.
    EXPECT_EQ(Send(kEventMouseDrag, 15, 45, fields), Result(false, ""));
}
TEST_F(GUIControlBindingTest, ARepeatButtonHoldsUntilReleasedAndAVerticalSliderRunsTopToBottom)
{
    MonoBehaviour* hold = AddScript(m_Panel->GetGameObject(), "HoldPanel");
    ASSERT_NE(hold, nullptr);
    using Result = std::pair<bool, std::string>;
    EXPECT_EQ(Send(kEventRepaint, 20, 15, hold), Result(false, "Repaint:-:0"));
    EXPECT_EQ(Send(kEventMouseDown, 20, 15, hold), Result(true, "MouseDown:held:0"));
    EXPECT_EQ(Send(kEventRepaint, 20, 15, hold), Result(false, "Repaint:held:0"));
    // Held but with the mouse away from it: not pressed.
    EXPECT_EQ(Send(kEventRepaint, 200, 15, hold), Result(false, "Repaint:-:0"));
    EXPECT_EQ(Send(kEventMouseUp, 20, 15, hold), Result(true, "MouseUp:-:0"));
    EXPECT_EQ(Send(kEventRepaint, 20, 15, hold), Result(false, "Repaint:-:0"));

    // The slider's track runs 100 pixels down from the thumb centre's top place at 15: 10 at the top, 0 at the
    // bottom.
    EXPECT_EQ(Send(kEventMouseDown, 65, 40, hold), Result(true, "MouseDown:-:7.5"));
    EXPECT_EQ(Send(kEventMouseDrag, 0, 500, hold), Result(true, "MouseDrag:-:0"));
    EXPECT_EQ(Send(kEventMouseUp, 0, 500, hold), Result(true, "MouseUp:-:0"));
}

TEST_F(GUIControlBindingTest, AScrollViewMovesItsContentByWheelAndScrollbar)
{
    MonoBehaviour* view = AddScript(m_Panel->GetGameObject(), "ScrollPanel");
    ASSERT_NE(view, nullptr);
    using Result = std::pair<bool, std::string>;
    // The view is 400 tall, 100 shown: the vertical scrollbar takes x 85 to 100 and scrolls 0 to 300, its thumb a
    // quarter of the track. The button, 150 down the view, is hidden at first.
    EXPECT_EQ(Send(kEventMouseDown, 20, 55, view), Result(false, "0,0"));
    // Five wheel steps of 20 pixels, answered by the next event; the button is then 50 down the screen.
    EXPECT_EQ(Wheel(50, 50, 5, view), Result(true, "0,0"));
    EXPECT_EQ(Send(kEventMouseDown, 20, 55, view), Result(true, "0,100"));
    EXPECT_EQ(Send(kEventMouseUp, 20, 55, view), Result(true, "click 0,100"));
    // The wheel stops at the end of the view.
    Wheel(50, 50, 50, view);
    EXPECT_EQ(Send(kEventMouseMove, 200, 200, view), Result(false, "0,300"));
    // Dragged to the top by the track, then by the thumb held 10 pixels into it and moved 30 down: 30 / 75 of
    // the way.
    EXPECT_EQ(Send(kEventMouseDrag, 92, 0, view), Result(false, "0,300"));
    EXPECT_EQ(Send(kEventMouseDown, 92, 5, view), Result(true, "0,0"));
    EXPECT_EQ(Send(kEventMouseUp, 92, 5, view).first, true);
    EXPECT_EQ(Send(kEventMouseDown, 92, 10, view), Result(true, "0,0"));
    EXPECT_EQ(Send(kEventMouseDrag, 92, 40, view), Result(true, "0,120"));
    EXPECT_EQ(Send(kEventMouseUp, 92, 40, view), Result(true, "0,120"));
    // A wheel outside the view is not its own.
    EXPECT_EQ(Wheel(150, 50, 1, view), Result(false, "0,120"));
}
} // namespace
} // namespace bindingtest
