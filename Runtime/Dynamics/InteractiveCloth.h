#pragma once
// InteractiveCloth: a free cloth made from a Mesh, simulated in world space in the main physics scene. It collides with
// the colliders its layer meets, can push bodies, inflate, tear, hang from colliders and take forces from scripts. A
// ClothRenderer on the same game object draws it. The kit cloth is made again when the mesh, the density or whether
// it tears changes; only the stored attachments come back with it.

#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Serialize/SerializeTraits.h"

class Collider;

struct ClothAttachment
{
    DECLARE_SERIALIZE(ClothAttachment)
    PPtr<Collider> m_Collider;
    bool m_TwoWayInteraction = false;
    bool m_Tearable = false;
};

class InteractiveCloth : public Cloth
{
    TAVIX_DECLARE_OBJECT_CLASS(InteractiveCloth, Cloth, kClassIDInteractiveCloth)
    TAVIX_DECLARE_TRANSFER(InteractiveCloth)
public:
    InteractiveCloth(MemLabel label, SInt32 creationMode);

    void AwakeObject(AwakeMode awakeMode) override;
    void Reset() override;
    void FixedUpdate() override;
    void JoinUpdateLists() override;
    void LeaveUpdateLists() override;
    void ProcessKitResults() override;
    void PutToSleep() override;
    void WakeUp() override;
    void CreateKitCloth() override;

    PPtr<Mesh> GetMesh() const { return m_Mesh; }
    // A mesh other than the one the kit cloth was made from makes it again.
    void SetMesh(PPtr<Mesh> mesh);
    float GetFriction() const { return m_Friction; }
    void SetFriction(float value);
    float GetDensity() const { return m_Density; }
    void SetDensity(float value);
    float GetPressure() const { return m_Pressure; }
    void SetPressure(float value);
    float GetCollisionResponse() const { return m_CollisionResponse; }
    void SetCollisionResponse(float value);
    float GetTearFactor() const { return m_TearFactor; }
    void SetTearFactor(float value);
    float GetAttachmentTearFactor() const { return m_AttachmentTearFactor; }
    void SetAttachmentTearFactor(float value);
    float GetAttachmentResponse() const { return m_AttachmentResponse; }
    void SetAttachmentResponse(float value);
    bool GetIsTeared() const { return m_IsTeared; }
    dynamic_array<ClothAttachment>& GetAttachedColliders() { return m_AttachedColliders; }

    // Script operations; nothing without a kit cloth.
    void AddForceAtPosition(const Vector3f& force, const Vector3f& position, float radius, int forceMode);
    void AttachToCollider(Collider* collider, bool tearable, bool twoWay);
    void DetachFromCollider(Collider* collider);

protected:
    ~InteractiveCloth() override = default;

private:
    // A tear in the last step: the cloth stays torn, and pressure stays off, until it is made again.
    void NoteTear();

    float m_Friction = 0.5f;
    float m_Density = 1.0f;
    float m_Pressure = 0.0f;
    float m_CollisionResponse = 0.0f;
    float m_TearFactor = 0.0f;
    float m_AttachmentTearFactor = 0.5f;
    float m_AttachmentResponse = 0.2f;
    dynamic_array<ClothAttachment> m_AttachedColliders;
    bool m_IsTeared = false;
    PPtr<Mesh> m_BuiltFromMesh;
};

void RegisterClass_InteractiveCloth();
