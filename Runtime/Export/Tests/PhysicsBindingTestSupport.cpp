#include "Runtime/Export/Tests/PhysicsBindingTestSupport.h"

#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/Bullet/BulletPhysKit.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"

namespace bindingtest
{
void RegisterPhysicsClasses()
{
    RegisterClass_PhysicsManager();
    RegisterClass_PhysicMaterial();
    RegisterClass_Collider();
    RegisterClass_BoxCollider();
    RegisterClass_SphereCollider();
    RegisterClass_CapsuleCollider();
    RegisterClass_Rigidbody();
}

bool BindingTestPhysKit::Make()
{
    m_Kit.reset(CreateBulletPhysKit());
    return m_Kit != nullptr;
}

void BindingTestPhysKit::Install()
{
    SetPhysKit(m_Kit.get());
}

void BindingTestPhysKit::Release()
{
    SetPhysKit(nullptr);
    m_Kit.reset();
}
} // namespace bindingtest
