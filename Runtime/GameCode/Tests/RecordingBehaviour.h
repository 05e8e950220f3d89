#pragma once
// A behaviour for tests on the game-object fixture: it records its update callbacks as "<label>:update", ":fixed"
// and ":late" in the fixture's event log and may run an action inside Update. Which update lists it joins, and under
// which keys, is the deriving test class's own.

#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/Tests/GameObjectTestSupport.h"

#include <functional>
#include <string>

namespace gameobjecttest
{
class RecordingBehaviour : public Behaviour
{
public:
    RecordingBehaviour(MemLabel label, SInt32 mode) : Behaviour(label, mode) {}

    std::string m_Label;
    std::function<void()> m_OnUpdate;

    void Update() override
    {
        Events().push_back(m_Label + ":update");
        if (m_OnUpdate)
            m_OnUpdate();
    }
    void FixedUpdate() override { Events().push_back(m_Label + ":fixed"); }
    void LateUpdate() override { Events().push_back(m_Label + ":late"); }
};
} // namespace gameobjecttest
