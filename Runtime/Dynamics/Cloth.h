#pragma once
// Cloth: what the interactive and the skinned cloth share. It owns one kit cloth and the buffers the kit writes its
// particles into, turns a Mesh into the kit's welded cloth mesh, and prepares the arrays a renderer draws: straight
// from the particles when the mesh's duplicated vertices agree on their other attributes, else in mesh order through
// the vertex remap. Buffers are sized once at set-up, with room for tearing, so the kit never outgrows them.
//
// Pauses (a disabled component, an invisible renderer) are counted; any pause puts the kit cloth to sleep. Main thread
// only; the kit writes the buffers while its results are fetched.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <functional>

class Mesh;

class Cloth : public Behaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(Cloth, Behaviour, kClassIDCloth)
    TAVIX_DECLARE_TRANSFER(Cloth)
public:
    Cloth(MemLabel label, SInt32 creationMode);

    // --- Behaviour and Object overrides ---
    void AwakeObject(AwakeMode awakeMode) override;
    void Reset() override;
    void SetEnabled(bool enabled) override;
    void FixedUpdate() override;
    void WillDeactivate(DeactivateMode mode) override;

    // --- Cloth operations ---
    // Brings the receive buffers into drawable form after the kit wrote new results.
    virtual void ProcessKitResults();
    virtual void PutToSleep();
    virtual void WakeUp();
    // After an extra scene's step, on the job that stepped it: hands the results on. Only this cloth's arrays and
    // what it writes to may be touched.
    virtual void ExtraScenePostStep() {}
    // After the render device rebuilt its resources.
    virtual void RefreshSkin() {}
    // Makes the kit cloth (releasing an old one first).
    virtual void CreateKitCloth() = 0;
    virtual void ReleaseKitCloth();

    // A pause request (true) or its release (false), from renderers that become invisible or visible.
    void Pause(bool pause);

    // --- Settings; each logs what it clamps and reaches a live kit cloth ---
    float GetBendingStiffness() const { return m_BendingStiffness; }
    void SetBendingStiffness(float value);
    float GetStretchingStiffness() const { return m_StretchingStiffness; }
    void SetStretchingStiffness(float value);
    float GetDamping() const { return m_Damping; }
    void SetDamping(float value);
    float GetThickness() const { return m_Thickness; }
    void SetThickness(float value);
    bool GetUseGravity() const { return m_UseGravity; }
    void SetUseGravity(bool value);
    bool GetSelfCollision() const { return m_SelfCollision; }
    void SetSelfCollision(bool value);
    const Vector3f& GetExternalAcceleration() const { return m_ExternalAcceleration; }
    void SetExternalAcceleration(const Vector3f& value) { m_ExternalAcceleration = value; }
    const Vector3f& GetRandomAcceleration() const { return m_RandomAcceleration; }
    void SetRandomAcceleration(const Vector3f& value) { m_RandomAcceleration = value; }

    // --- What renderers and scripts read ---
    PhysKitCloth* GetKitCloth() const { return m_Cloth; }
    int GetPauseCount() const { return m_PauseCount; }
    bool IsPutToSleep() const { return m_PutToSleep; }
    const dynamic_array<Vector3f>& GetVertices() const { return m_Vertices; }
    const dynamic_array<Vector3f>& GetNormals() const { return m_Normals; }
    const dynamic_array<UInt16>& GetVertexRemap() const { return m_VertexRemap; }
    // The kit's triangles, by particle.
    const dynamic_array<UInt16>& GetParticleIndices() const { return m_Indices; }
    // The arrays to draw: particle arrays, or the mesh-ordered copies when the remap is in use.
    const Vector3f* GetRenderVertices() const
    {
        return m_VertexRemap.empty() ? m_Vertices.data() : m_RenderVertices.data();
    }
    const Vector3f* GetRenderNormals() const
    {
        return m_VertexRemap.empty() ? m_Normals.data() : m_RenderNormals.data();
    }
    const UInt16* GetRenderIndices() const { return m_VertexRemap.empty() ? m_Indices.data() : m_RenderIndices.data(); }
    // Entries of the active render position array: its capacity, room for torn vertices included.
    UInt32 GetRenderArraySize() const
    {
        return UInt32(m_VertexRemap.empty() ? m_Vertices.size() : m_RenderVertices.size());
    }
    // The colours to draw, as many as the render position array holds; those the mesh did not give are white; null
    // when the memory could not be had.
    const ColorRGBA32* GetRenderColors();
    UInt32 GetRenderVertexCount() const { return m_RenderVertexCount; }
    UInt32 GetRenderIndexCount() const { return m_RenderIndexCount; }
    const dynamic_array<Vector2f>& GetUV0() const { return m_UV0; }
    const dynamic_array<Vector2f>& GetUV1() const { return m_UV1; }
    const dynamic_array<ColorRGBA32>& GetColors() const { return m_Colors; }
    const dynamic_array<Vector4f>& GetTangents() const { return m_Tangents; }
    UInt32 GetVertexCount() const { return m_VertexCount; }
    UInt32 GetKitVertexCount() const { return m_KitVertexCount; }
    // The renderer took the latest results.
    void ConsumeKitResults() { m_KitVertexCount = 0; }

    // The one generator every cloth draws its random acceleration from; the player seeds it with 1.
    static void SeedRandom(UInt32 seed);

protected:
    ~Cloth() override;

    // After a tear under the remap: the mesh-ordered indices follow the kit's re-pointed ones.
    void RepointTornRenderIndices();
    // The external acceleration plus a random one within the random acceleration, from the shared generator.
    Vector3f DrawAcceleration() const;
    // The shared steps of the subclasses' create operations.
    bool SetupMeshData(bool worldSpace, bool keepRemap, UInt32 capacityFactor);
    // The kit's cloth description from the settings, with the receive buffers; false without a cooked mesh.
    bool FillClothDesc(PhysKitClothDesc& desc, bool tearable);
    PhysKitClothMesh* CookClothMesh(bool tearable);
    // The setters' clamps: each logs what it changes, as an error, and answers the value to use.
    static float ClampToUnit(float value);
    static float ClampAtLeastZero(float value);
    static float ClampAboveZero(float value);
    static void SetKitFlag(UInt32& flags, UInt32 flag, bool on) { flags = on ? flags | flag : flags & ~flag; }
    // Reads, changes and writes back the kit cloth's settings.
    void ChangeKitParameters(const std::function<void(PhysKitClothParameters&)>& change);

    PPtr<Mesh> m_Mesh;
    float m_BendingStiffness = 0.0f;
    float m_StretchingStiffness = 1.0f;
    float m_Damping = 0.0f;
    float m_Thickness = 0.2f;
    bool m_UseGravity = true;
    bool m_SelfCollision = false;
    Vector3f m_ExternalAcceleration;
    Vector3f m_RandomAcceleration;

    PhysKitCloth* m_Cloth = nullptr;
    PhysKitScene* m_ClothScene = nullptr;
    int m_PauseCount = 0;
    bool m_PutToSleep = false;
    bool m_ParametersChanged = false;
    UInt32 m_VertexCount = 0;
    UInt32 m_KitVertexCount = 0;
    UInt32 m_RenderVertexCount = 0;
    UInt32 m_IndexCount = 0;
    UInt32 m_KitIndexCount = 0;
    UInt32 m_RenderIndexCount = 0;
    UInt32 m_KitParentIndexCount = 0;
    dynamic_array<Vector3f> m_Vertices, m_RenderVertices, m_Normals, m_RenderNormals;
    dynamic_array<UInt16> m_Indices, m_RenderIndices, m_ParentIndices, m_VertexRemap;
    dynamic_array<Vector4f> m_Tangents;
    dynamic_array<Vector2f> m_UV0, m_UV1;
    dynamic_array<ColorRGBA32> m_Colors;
    BehaviourListNode m_UpdateNode{this};
};

void RegisterClass_Cloth();
