#pragma once
// SkinnedCloth (class 163): the mesh of the SkinnedMeshRenderer on the same game object simulated as cloth hanging
// from the animated skin. Each particle may leave its skinned position only within its own limits (its constrain
// coefficients); the character's movement acts on the cloth as drag against its velocity and inertia against its
// acceleration. The cloth lives in one of the physics manager's extra scenes and steps once a frame on a job: the
// renderer skins into CPU memory first and hands the vertices over, the job's post-step writes the simulated ones
// back into that memory, and the renderer uploads them. The limits fade in when the component is enabled and can be
// faded out, which then disables it. Main thread only, but for the post-step.

#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Dynamics/PhysKitClothTypes.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/SerializeTraits.h"

class SkinnedMeshRenderer;
class Transform;

// How far one particle may leave its skinned position; see PhysKitClothConstrainCoefficients.
struct ClothConstrainCoefficients
{
    DECLARE_SERIALIZE(ClothConstrainCoefficients)
    float maxDistance = 0.05f;
    float maxDistanceBias = 0.0f;
    float collisionSphereRadius = 0.5f;
    float collisionSphereDistance = 0.0f;
};

class SkinnedCloth : public Cloth
{
    TAVIX_DECLARE_OBJECT_CLASS(SkinnedCloth, Cloth, kClassIDSkinnedCloth)
    TAVIX_DECLARE_TRANSFER(SkinnedCloth)
public:
    SkinnedCloth(MemLabel label, SInt32 creationMode);

    // --- Behaviour, Object and Cloth overrides ---
    void Reset() override;
    // Enabling snaps the particles to the next skin and fades the limits in over 0.1 s; disabling lets the renderer
    // draw its plain skin again.
    void SetEnabled(bool enabled) override;
    // Drag and inertia from the root's movement, and the fade.
    void LateUpdate() override;
    void JoinUpdateLists() override;
    void LeaveUpdateLists() override;
    // Needs a SkinnedMeshRenderer with a mesh on the game object; the cloth goes into an extra scene, without
    // collision.
    void CreateKitCloth() override;
    void ReleaseKitCloth() override;
    // On the job: the simulated vertices into the renderer's skinned output, in the root's rotated space.
    void ExtraScenePostStep() override;
    void RefreshSkin() override { SetSkinnedVertices(nullptr, nullptr, nullptr, 0); }

    // The renderer's skinned vertices of this frame (positions null: none, after a device rebuild).
    void SetSkinnedVertices(const void* positions, const void* normals, const void* tangents, int stride);

    // --- Script-facing ---
    float GetWorldVelocityScale() const { return m_WorldVelocityScale; }
    void SetWorldVelocityScale(float value) { m_WorldVelocityScale = value; }
    float GetWorldAccelerationScale() const { return m_WorldAccelerationScale; }
    void SetWorldAccelerationScale(float value) { m_WorldAccelerationScale = value; }
    const dynamic_array<ClothConstrainCoefficients>& GetCoefficients() const { return m_Coefficients; }
    // Copies the coefficients over the current ones and applies them; false, with an error and nothing changed, for
    // a count other than the current one.
    bool SetCoefficients(const ClothConstrainCoefficients* coefficients, int count);
    // Fades the limits in (enabling the component first when disabled) or out over the time.
    void SetEnabledFading(bool enabled, float fadeTime);

    // --- What tests read ---
    float GetFadeWeight() const { return m_FadeWeight; }
    float GetFadeTarget() const { return m_FadeTarget; }
    // The acceleration last handed to the kit cloth.
    const Vector3f& GetLastAcceleration() const { return m_LastAcceleration; }

    static void InitializeClass();
    static void CleanupClass();

protected:
    // Lets go of the renderer's cloth reference, which the base class's release cannot reach from its destructor.
    ~SkinnedCloth() override;

private:
    SkinnedMeshRenderer* GetRenderer() const;
    Vector3f GetRootPosition() const;
    // Resizes the coefficients to the particles and sends them, their distances weighted by the fade.
    void ApplyCoefficients();
    void LinkRenderer(bool link);

    float m_FadeWeight = 0.0f;
    float m_FadeTarget = 1.0f;
    float m_FadeTime = 0.1f;
    bool m_SnapToSkin = true;
    UInt8* m_OutPositions = nullptr;
    UInt8* m_OutNormals = nullptr;
    UInt8* m_OutTangents = nullptr;
    int m_OutStride = 0;
    Quaternionf m_InverseRootRotation = Quaternionf(0, 0, 0, 1);
    Vector3f m_LastRootPosition;
    Vector3f m_LastVelocity;
    Vector3f m_LastAcceleration;
    float m_WorldVelocityScale = 0.5f;
    float m_WorldAccelerationScale = 1.0f;
    PPtr<Mesh> m_BuiltFromMesh;
    dynamic_array<ClothConstrainCoefficients> m_Coefficients;
};

void RegisterClass_SkinnedCloth();
