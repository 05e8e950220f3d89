/*
 * Sets up what queued GUI events need around a test and takes it down in reverse order. Mouse
 * queues its whole batch before a single dispatch, so the trace it returns covers all of the
 * events together; Click sends a press and a release through it.
 */
#include "Runtime/Export/Tests/GUIEventQueueTestFixture.h"

#include "Runtime/Export/GUIWindowListHooks.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/IDList.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Mono/EventQueue.h"

namespace bindingtest
{
void GUIEventQueueTest::RegisterMoreClasses()
{
    BehaviourBindingTest::RegisterMoreClasses();
    RegisterClass_Mesh();
}

void GUIEventQueueTest::SetUp()
{
    // Before the reload, which makes the window list.
    InstallGUIWindowListHooks();
    BehaviourBindingTest::SetUp();
    if (HasFatalFailure())
        return;
    CreateGUIClipState();
    EventQueue::Create();
}

void GUIEventQueueTest::TearDown()
{
    // Needs the scripts alive, so it runs before the base TearDown.
    Call("ReleaseGUIControls");
    EventQueue::Destroy();
    DestroyGUIClipState();
    BehaviourBindingTest::TearDown();
    // The script manager freed the window list with itself.
    EXPECT_EQ(GetGUIControlIDState().inGameWindowsListHandle, 0u);
    // Removed only now, because the base TearDown above still frees the window list.
    SetGUIWindowListHooks(nullptr);
}

std::string GUIEventQueueTest::Mouse(std::initializer_list<std::pair<SInt32, Vector2f>> events)
{
    for (const auto& [type, position] : events)
    {
        Event event;
        event.type = type;
        event.mousePosition = position;
        event.clickCount = type == kEventMouseDown ? 1 : 0;
        EventQueue::Instance()->QueueEvent(event);
    }
    EventQueue::Instance()->DispatchQueued();
    return TakeTrace();
}

std::string GUIEventQueueTest::Click(float x, float y)
{
    return Mouse({{kEventMouseDown, {x, y}}, {kEventMouseUp, {x, y}}});
}
} // namespace bindingtest
