/*
 * Keeps friction and bounce settings as serialized fields and mirrors them into a material slot of
 * the physics scene, found by m_MaterialIndex. AwakeObject claims or rewrites the slot from the
 * fields. After that each setter stores its field, patches the slot through EditKitMaterial and,
 * if this is the manager's default material, copies the slot to slot 0. Without a kit, scene or
 * slot the setters change the fields alone, and the next AwakeObject that finds a scene uploads
 * them. GetInstantiatedMaterial gives a collider a copy with its own slot.
 */
#include "Runtime/Dynamics/PhysicMaterial.h"

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(PhysicMaterial, kConcreteClass, &PhysicMaterial::InitializeClass, nullptr)

namespace
{
// A direction shorter than this means no anisotropy.
constexpr float kMinAnisotropyLength = 0.1f;

// Only the kit's value is limited: a bounciness of 1.4 reaches the kit as 1, while m_Bounciness
// keeps 1.4 and is serialized that way.
float ClampRestitution(float bounciness)
{
    return std::clamp(bounciness, 0.0f, 1.0f);
}
} // namespace

PhysicMaterial::PhysicMaterial(MemLabel label, SInt32 creationMode) : NamedObject(label, creationMode) {}

PhysicMaterial::~PhysicMaterial()
{
    PhysKit* kit = GetPhysKit();
    // Slot 0 holds the shared default that CopyToDefaultMaterial writes, so only higher indices
    // are released here.
    if (kit != nullptr && m_MaterialIndex > 0 && PhysicsSceneInstance() != nullptr)
        kit->ReleaseMaterial(PhysicsSceneInstance(), UInt16(m_MaterialIndex));
}

void PhysicMaterial::InitializeClass()
{
    // Data stored under the older spelling still loads into the field that Transfer calls
    // bounciness.
    SafeBinaryRead::RegisterRenamedField("PhysicMaterial", "bouncyness", "bounciness");
}

// m_MaterialIndex and m_Owner are left out, since they describe the running scene and not the
// asset; a loaded material gets its slot in AwakeObject.
template <class TransferFunction> void PhysicMaterial::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_DynamicFriction, "dynamicFriction", TransferMetaFlags(0x800));
    transfer.Transfer(m_StaticFriction, "staticFriction", TransferMetaFlags(0x800));
    transfer.Transfer(m_Bounciness, "bounciness", TransferMetaFlags(0x800));
    transfer.TransferAsInt(m_FrictionCombine, "frictionCombine");
    transfer.TransferAsInt(m_BounceCombine, "bounceCombine");
    transfer.Transfer(m_FrictionDirection2, "frictionDirection2");
    transfer.Transfer(m_DynamicFriction2, "dynamicFriction2");
    transfer.Transfer(m_StaticFriction2, "staticFriction2");
}

TAVIX_IMPLEMENT_TRANSFER(PhysicMaterial)

void PhysicMaterial::Reset()
{
    // Touches the fields alone. The kit slot keeps its old values until AwakeObject or a setter
    // writes to it.
    Super::Reset();
    m_FrictionDirection2 = Vector3f::zero;
    m_FrictionCombine = 0;
    m_BounceCombine = 0;
    m_DynamicFriction = 0.4f;
    m_StaticFriction = 0.4f;
    m_Bounciness = 0.0f;
    m_DynamicFriction2 = 0.0f;
    m_StaticFriction2 = 0.0f;
}

void PhysicMaterial::BuildKitDesc(PhysKitMaterialDesc& desc) const
{
    desc.dynamicFriction = m_DynamicFriction;
    desc.staticFriction = m_StaticFriction;
    desc.restitution = ClampRestitution(m_Bounciness);
    desc.dynamicFrictionV = m_DynamicFriction2;
    desc.staticFrictionV = m_StaticFriction2;
    // The axis and the cleared flags are a neutral start; UpdateAnisotropy must run after this
    // description is loaded to apply m_FrictionDirection2.
    desc.dirOfAnisotropy = Vector3f(1.0f, 0.0f, 0.0f);
    desc.flags = 0;
    desc.frictionCombineMode = m_FrictionCombine;
    desc.restitutionCombineMode = m_BounceCombine;
}

void PhysicMaterial::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    if (kit == nullptr || scene == nullptr)
        return;
    PhysKitMaterialDesc desc;
    BuildKitDesc(desc);
    // The first awake claims a slot and later ones rewrite it, so the index stays the same. If
    // creation fails the index stays unset, and the next awake tries again.
    if (m_MaterialIndex == kNoPhysicMaterialIndex)
    {
        const UInt16 index = kit->CreateMaterial(scene, desc);
        if (index != kPhysKitInvalidMaterialIndex)
            m_MaterialIndex = index;
    }
    else
    {
        kit->LoadMaterialFromDesc(scene, UInt16(m_MaterialIndex), desc);
    }
    // Order matters: the load above cleared the anisotropic flag, so it is restored here, and only
    // then is the finished slot copied to the default.
    UpdateAnisotropy();
    RefreshDefaultMaterial();
}

// Reads the slot back, lets edit change it and writes it again, so whatever edit leaves alone
// survives. Starting from BuildKitDesc instead would drop the anisotropy that UpdateAnisotropy
// set.
template <class Edit> void PhysicMaterial::EditKitMaterial(Edit&& edit)
{
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    if (kit == nullptr || scene == nullptr || m_MaterialIndex == kNoPhysicMaterialIndex)
        return;
    PhysKitMaterialDesc desc = kit->SaveMaterialToDesc(scene, UInt16(m_MaterialIndex));
    edit(desc);
    kit->LoadMaterialFromDesc(scene, UInt16(m_MaterialIndex), desc);
}

void PhysicMaterial::UpdateAnisotropy()
{
    const float length = Magnitude(m_FrictionDirection2);
    EditKitMaterial(
        [&](PhysKitMaterialDesc& desc)
        {
            // The threshold also keeps the division below away from zero. A direction of (0, 0, 2)
            // gives (0, 0, 1) with the flag set; (0.05, 0, 0) gives a zero direction with the flag
            // cleared.
            if (length < kMinAnisotropyLength)
            {
                desc.dirOfAnisotropy = Vector3f::zero;
                desc.flags &= ~UInt32(kPhysKitMaterialAnisotropic);
            }
            else
            {
                desc.dirOfAnisotropy = m_FrictionDirection2 / length;
                desc.flags |= kPhysKitMaterialAnisotropic;
            }
        });
}

// Call this after the material's own slot is up to date, because the copy is taken from the slot
// and not from the fields.
void PhysicMaterial::RefreshDefaultMaterial()
{
    PhysicsManager* manager = PhysicsManager::Instance();
    if (manager != nullptr && manager->GetDefaultMaterial().GetInstanceID() == GetInstanceID())
        CopyToDefaultMaterial();
}

void PhysicMaterial::CopyToDefaultMaterial()
{
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    if (kit == nullptr || scene == nullptr || m_MaterialIndex == kNoPhysicMaterialIndex)
        return;
    // Copying slot to slot carries over the clamped restitution and the normalized direction
    // without working them out again.
    kit->LoadMaterialFromDesc(scene, 0, kit->SaveMaterialToDesc(scene, UInt16(m_MaterialIndex)));
}

// Every setter refreshes kit material 0 when this is the default material, so the default never lags behind.
void PhysicMaterial::SetDynamicFriction(float friction)
{
    m_DynamicFriction = friction;
    EditKitMaterial([&](PhysKitMaterialDesc& desc) { desc.dynamicFriction = friction; });
    RefreshDefaultMaterial();
}

void PhysicMaterial::SetStaticFriction(float friction)
{
    m_StaticFriction = friction;
    EditKitMaterial([&](PhysKitMaterialDesc& desc) { desc.staticFriction = friction; });
    RefreshDefaultMaterial();
}

void PhysicMaterial::SetBounciness(float bounciness)
{
    m_Bounciness = bounciness;
    EditKitMaterial([&](PhysKitMaterialDesc& desc) { desc.restitution = ClampRestitution(bounciness); });
    RefreshDefaultMaterial();
}

void PhysicMaterial::SetFrictionDirection2(const Vector3f& direction)
{
    // Stored as given, so the getter side and serialization see the original length; only the kit
    // receives the unit vector.
    m_FrictionDirection2 = direction;
    UpdateAnisotropy();
    RefreshDefaultMaterial();
}

void PhysicMaterial::SetDynamicFriction2(float friction)
{
    m_DynamicFriction2 = friction;
    EditKitMaterial([&](PhysKitMaterialDesc& desc) { desc.dynamicFrictionV = friction; });
    RefreshDefaultMaterial();
}

void PhysicMaterial::SetStaticFriction2(float friction)
{
    m_StaticFriction2 = friction;
    EditKitMaterial([&](PhysKitMaterialDesc& desc) { desc.staticFrictionV = friction; });
    RefreshDefaultMaterial();
}

void PhysicMaterial::SetFrictionCombine(int mode)
{
    m_FrictionCombine = mode;
    EditKitMaterial([&](PhysKitMaterialDesc& desc) { desc.frictionCombineMode = mode; });
    RefreshDefaultMaterial();
}

void PhysicMaterial::SetBounceCombine(int mode)
{
    m_BounceCombine = mode;
    EditKitMaterial([&](PhysKitMaterialDesc& desc) { desc.restitutionCombineMode = mode; });
    RefreshDefaultMaterial();
}

// Returns the material itself when owner already owns it, otherwise a new copy marked as owned.
// The caller must keep the returned pointer: passing the original again makes another copy.
PhysicMaterial* PhysicMaterial::GetInstantiatedMaterial(PhysicMaterial* material, const Collider* owner)
{
    const SInt32 ownerID = owner != nullptr ? owner->GetInstanceID() : 0;
    if (material != nullptr && material->m_Owner == ownerID)
        return material;
    PhysicMaterial* instance =
        static_cast<PhysicMaterial*>(Object::CreateObjectOfClass(kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // If creation fails the caller gets its own argument back, which may be null or still shared.
    if (instance == nullptr)
        return material;
    // Supplies the values the instance keeps when there is no source material.
    instance->Reset();
    if (material != nullptr)
    {
        const EngineString name = EngineString(material->GetName()) + " (Instance)";
        instance->SetName(name.c_str());
        // Fields are assigned directly, without the setters, as the instance has no slot to patch
        // yet. The source's m_MaterialIndex is not copied; sharing it would let both destructors
        // release one slot.
        instance->m_FrictionCombine = material->m_FrictionCombine;
        instance->m_BounceCombine = material->m_BounceCombine;
        instance->m_DynamicFriction = material->m_DynamicFriction;
        instance->m_StaticFriction = material->m_StaticFriction;
        instance->m_Bounciness = material->m_Bounciness;
        instance->m_DynamicFriction2 = material->m_DynamicFriction2;
        instance->m_StaticFriction2 = material->m_StaticFriction2;
        instance->m_FrictionDirection2 = material->m_FrictionDirection2;
    }
    else
    {
        instance->SetName("Default (Instance)");
    }
    instance->m_Owner = ownerID;
    // Comes last so that the slot is created from the finished fields.
    instance->AwakeObject(kAwakeFromCode);
    return instance;
}
