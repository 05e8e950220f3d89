#pragma once
// PhysicMaterial: the surface asset of colliders: two friction coefficients, bounciness, how touching materials
// combine them (the kit's own combine-mode numbers, stored and passed unchanged) and an optional second friction
// pair along a direction. Each awoken material owns one kit material in the main scene and keeps its index for its
// whole life; colliders hand that index to their shapes. A collider without a material uses kit material 0, whose
// settings the PhysicsManager loads from its default material.
//
// The kit material exists from the first awake call to destruction; before it (or without a kit) the setters only
// store their field. Bounciness is kept within 0..1 wherever it reaches the kit, so a surface never adds energy.
// Main thread only.

#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferMacros.h"

struct PhysKitMaterialDesc;
class Collider;

// The index of a material without a kit material.
constexpr int kNoPhysicMaterialIndex = -1;

class PhysicMaterial : public NamedObject
{
    TAVIX_DECLARE_OBJECT_CLASS(PhysicMaterial, NamedObject, kClassIDPhysicMaterial)
    TAVIX_DECLARE_TRANSFER(PhysicMaterial)
public:
    PhysicMaterial(MemLabel label, SInt32 creationMode);

    // --- Object overrides ---
    // Makes the kit material (or reloads it), sets its anisotropy and refreshes kit material 0 when this is the
    // default material.
    void AwakeObject(AwakeMode awakeMode) override;
    void Reset() override;

    // --- Settings ---
    float GetDynamicFriction() const { return m_DynamicFriction; }
    void SetDynamicFriction(float friction);
    float GetStaticFriction() const { return m_StaticFriction; }
    void SetStaticFriction(float friction);
    float GetBounciness() const { return m_Bounciness; }
    void SetBounciness(float bounciness);
    const Vector3f& GetFrictionDirection2() const { return m_FrictionDirection2; }
    void SetFrictionDirection2(const Vector3f& direction);
    float GetDynamicFriction2() const { return m_DynamicFriction2; }
    void SetDynamicFriction2(float friction);
    float GetStaticFriction2() const { return m_StaticFriction2; }
    void SetStaticFriction2(float friction);
    int GetFrictionCombine() const { return m_FrictionCombine; }
    void SetFrictionCombine(int mode);
    int GetBounceCombine() const { return m_BounceCombine; }
    void SetBounceCombine(int mode);

    // --- Kit side ---
    // The kit material index; -1 before the first awake call or without a kit.
    int GetMaterialIndex() const { return m_MaterialIndex; }
    // Loads this material's kit settings into the main scene's material 0.
    void CopyToDefaultMaterial();
    // The collider's own copy of a shared material (the material itself when it already is that copy); a null
    // material gives a fresh "Default (Instance)".
    static PhysicMaterial* GetInstantiatedMaterial(PhysicMaterial* material, const Collider* owner);

    // Forgets the kit material after its scene was released; the settings stay and a later awake makes a new one.
    void ForgetKitMaterial() { m_MaterialIndex = kNoPhysicMaterialIndex; }
    // Takes a kit material made elsewhere (a rebuilt scene) as its own.
    void AdoptKitMaterial(int index) { m_MaterialIndex = index; }
    SInt32 GetOwner() const { return m_Owner; }

    // Registers the old field name "bouncyness".
    static void InitializeClass();

protected:
    ~PhysicMaterial() override;

private:
    // The kit description of the stored settings (anisotropy left to UpdateAnisotropy).
    void BuildKitDesc(PhysKitMaterialDesc& desc) const;
    // Sets the kit's direction of anisotropy and flag from frictionDirection2 (none when shorter than 0.1).
    void UpdateAnisotropy();
    // When this is the physics manager's default material, loads it into kit material 0.
    void RefreshDefaultMaterial();
    // Changes the kit material in place through a description edit; nothing without one.
    template <class Edit> void EditKitMaterial(Edit&& edit);

    Vector3f m_FrictionDirection2;
    SInt32 m_FrictionCombine = 0;
    SInt32 m_BounceCombine = 0;
    float m_DynamicFriction = 0.4f;
    float m_StaticFriction = 0.4f;
    float m_Bounciness = 0.0f;
    float m_DynamicFriction2 = 0.0f;
    float m_StaticFriction2 = 0.0f;
    int m_MaterialIndex = kNoPhysicMaterialIndex;
    SInt32 m_Owner = 0;
};

void RegisterClass_PhysicMaterial();
