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
        DestroyGUIClipState();
        BehaviourBindingTest::TearDown();
    }

    // Runs OnGUI for one mouse event at the screen point; whether a control used it, and what the script traced.
    std::pair<bool, std::string> Send(EventType type, float x, float y)
    {
        Event event;
        event.type = type;
        event.mousePosition = Vector2f(x, y);
        event.clickCount = type == kEventMouseDown ? 1 : 0;
        const bool used = m_Panel->DoGUI(CreateManagedEvent(event), 0, 0, 0, 0);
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
} // namespace
} // namespace bindingtest
