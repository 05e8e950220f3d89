#pragma once
// What the physics binding fixtures share: the physics classes to register and the real kit their start-up makes its
// scenes in.

#include "Runtime/Dynamics/PhysKit.h"

#include <memory>

namespace bindingtest
{
// The physics manager, physic material, colliders and body classes.
void RegisterPhysicsClasses();

// The Bullet kit for one test: made before the fixture's SetUp, handed to the physics classes as they register (so the
// manager's start-up makes the scenes in it), taken back after TearDown.
class BindingTestPhysKit
{
public:
    // False when no kit could be made.
    bool Make();
    void Install();
    void Release();
    PhysKit& Get() { return *m_Kit; }
    PhysKit* operator->() { return m_Kit.get(); }

private:
    std::unique_ptr<PhysKit> m_Kit;
};
} // namespace bindingtest
