#pragma once
// The fixture of the GUI tests that feed real scripts events through the engine's event queue, so the layout event,
// the in-game windows and the GUI depths run as in the player: the behaviour fixture with the window list (made by
// the assembly reload), the GUI clip state and the queue.

#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"
#include "Runtime/Math/Vector2.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace bindingtest
{
class GUIEventQueueTest : public BehaviourBindingTest
{
protected:
    // The repaint lays out the labels' text meshes.
    void RegisterMoreClasses() override;
    void SetUp() override;
    void TearDown() override;

    // Queues the mouse events (type, position) and dispatches them as the player loop does; what the scripts traced.
    std::string Mouse(std::initializer_list<std::pair<SInt32, Vector2f>> events);
    // A press and a release at the point.
    std::string Click(float x, float y);
};
} // namespace bindingtest
