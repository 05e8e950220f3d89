#pragma once
// RecordingPhysKit: the fake kit, recording each call that changes the kit or asks its world as one line, so that
// engine tests can check what the engine asked of the kit and in what order. A line names the operation and its
// arguments, "SetGravity(scene1,0,-9.81,0)": handles by what they are and their number, vectors and poses as their
// parts, descriptions by what tells them apart, report objects as whether one is installed; buffers, out-parameters
// and user data are left out. Operations that make something add what they made: "CreateActor(scene1,dynamic) ->
// actor2". Which operations are recorded, and how, follows from the kit's operation list; reads are not recorded.

#include "Runtime/Dynamics/Tests/FakePhysKit.h"

#include <string>
#include <vector>

class RecordingPhysKit final : public FakePhysKit
{
public:
    // Every recorded call, in order.
    const std::vector<std::string>& GetCalls() const { return m_Calls; }
    void ClearCalls() { m_Calls.clear(); }
    // The recorded calls whose name (the text before the parenthesis) is name.
    std::vector<std::string> CallsNamed(const char* name) const;
    int CountCalls(const char* name) const { return (int)CallsNamed(name).size(); }

#define PHYSKIT_READ(Return, Name, Parameters, Arguments) Return Name Parameters const override;
#define PHYSKIT_CALL(Return, Name, Parameters, Arguments) Return Name Parameters override;
#include "Runtime/Dynamics/PhysKitOperations.def"

private:
    std::vector<std::string> m_Calls;
};
