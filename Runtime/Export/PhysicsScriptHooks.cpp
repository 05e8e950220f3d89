/*
 * Copies physics hits into managed objects that scripts can read. CollisionToScript is reached
 * through the hook table set by InstallPhysicsScriptHooks, while ControllerHitToManaged is called
 * directly. Both return null before allocating if the script manager or a class they need is
 * absent, then fill the managed fields by name through SetField.
 */
#include "Runtime/Export/PhysicsScriptHooks.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicsEvents.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptCollisionHooks.h"
#include "Runtime/Mono/ScriptWrapper.h"

#include <cstring>

namespace
{
// The runtime expects the address of a value for a value field, but the object pointer itself for
// a reference field, so callers pass &point but a bare wrapper. A name the class lacks is skipped
// silently.
void SetField(MonoObject* object, MonoClass* klass, const char* name, void* value)
{
    if (MonoClassField* field = gMono.mono_class_get_field_from_name(klass, name))
        gMono.mono_field_set_value(object, field, value);
}

// A managed array of Vector3 filled from the points' member.
MonoArray* Vector3Array(MonoClass* vector3, const Collision& record, bool normals)
{
    const std::size_t count = record.contacts.size();
    MonoArray* array = gMono.mono_array_new(gMono.mono_domain_get(), vector3, count);
    if (array == nullptr)
        return nullptr;
    // Written as packed floats, which relies on the managed Vector3 being exactly three floats:
    // contact 2 fills floats 6, 7 and 8. The elements hold no references, so direct writes are
    // fine here.
    auto* data = static_cast<float*>(ManagedArrayData(array));
    for (std::size_t i = 0; i < count; ++i)
    {
        const ContactPoint point = record.GetContact(i);
        const Vector3f& value = normals ? point.normal : point.point;
        data[i * 3 + 0] = value.x;
        data[i * 3 + 1] = value.y;
        data[i * 3 + 2] = value.z;
    }
    return array;
}

// The index picks one side of each contact, and element i belongs to the same contact as element i
// of the point and normal arrays. Elements are references, so they are stored through
// SetManagedArrayElement rather than written raw.
MonoArray* ColliderArray(MonoClass* collider, const Collision& record, int which)
{
    const std::size_t count = record.contacts.size();
    MonoArray* array = gMono.mono_array_new(gMono.mono_domain_get(), collider, count);
    if (array == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < count; ++i)
        SetManagedArrayElement(array, i, GetScriptWrapper(record.GetContact(i).collider[which]));
    return array;
}

// The untyped argument must point to a Collision, as it is cast without a check.
MonoObject* CollisionToScript(void* argument)
{
    // The slot is tested first because MonoManager::Instance() is used right after it.
    if (GetManagerSlot(kMonoManagerSlot) == nullptr)
        return nullptr;
    const CommonScriptingClasses& classes = MonoManager::Instance().GetCommonClasses();
    MonoClass* collisionClass = classes.collision;
    MonoClass* vector3 = classes.vector3;
    // Looked up by name on every call, unlike the other two classes, which come from the common
    // set.
    MonoClass* colliderClass = FindClassInLoadedAssemblies("TavixEngine", "Collider");
    if (collisionClass == nullptr || vector3 == nullptr || colliderClass == nullptr)
        return nullptr;
    const Collision& record = *static_cast<const Collision*>(argument);
    MonoObject* collision = gMono.mono_object_new(gMono.mono_domain_get(), collisionClass);
    if (collision == nullptr)
        return nullptr;
    // Value fields are copied; reference fields go through the runtime so the collector sees them.
    Vector3f relative = record.GetRelativeVelocity();
    SetField(collision, collisionClass, "m_RelativeVelocity", &relative);
    SetField(collision, collisionClass, "m_Rigidbody", GetScriptWrapper(record.GetOtherRigidbody()));
    SetField(collision, collisionClass, "m_Collider", GetScriptWrapper(record.GetOtherCollider()));
    SetField(collision, collisionClass, "m_Points", Vector3Array(vector3, record, false));
    SetField(collision, collisionClass, "m_Normals", Vector3Array(vector3, record, true));
    // Side 0 of each contact fills the script's own colliders and side 1 the other party's.
    SetField(collision, collisionClass, "m_ThisColliders", ColliderArray(colliderClass, record, 0));
    SetField(collision, collisionClass, "m_OtherColliders", ColliderArray(colliderClass, record, 1));
    return collision;
}
} // namespace

void* ControllerHitToManaged(CharacterController& controller, const ControllerHitRecord& hit)
{
    if (GetManagerSlot(kMonoManagerSlot) == nullptr)
        return nullptr;
    MonoClass* hitClass = MonoManager::Instance().GetCommonClasses().controllerColliderHit;
    if (hitClass == nullptr)
        return nullptr;
    MonoObject* managed = gMono.mono_object_new(gMono.mono_domain_get(), hitClass);
    if (managed == nullptr)
        return nullptr;
    SetField(managed, hitClass, "m_Controller", GetScriptWrapper(&controller));
    SetField(managed, hitClass, "m_Collider", GetScriptWrapper(hit.collider));
    // The hit is const and the runtime takes a plain pointer, so the values are copied to locals
    // whose addresses can be passed.
    Vector3f point = hit.point, normal = hit.normal, direction = hit.moveDirection;
    float length = hit.moveLength;
    SInt32 push = 0;
    SetField(managed, hitClass, "m_Point", &point);
    SetField(managed, hitClass, "m_Normal", &normal);
    SetField(managed, hitClass, "m_MoveDirection", &direction);
    SetField(managed, hitClass, "m_MoveLength", &length);
    SetField(managed, hitClass, "m_Push", &push);
    return managed;
}

void InstallPhysicsScriptHooks()
{
    // Static because the table is handed over by address and must outlive this call.
    static const ScriptCollisionHooks kHooks = {&CollisionToScript};
    SetScriptCollisionHooks(&kHooks);
}
