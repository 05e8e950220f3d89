#pragma once
// ParticleSystemRenderer (class 199): draws the particles of the ParticleSystem on its game object. The pipeline
// culls it by the bounds the system hands over after each update (world space), queues and draws it like any
// renderer; when drawn it sorts the particles when asked, lets the modules compute each particle's drawing colour,
// size and sheet frame, and writes quads into the device's per-frame buffer in chunks of at most 5333 particles
// (16-bit quad indices), building chunks of 1536 particles or more on the job workers in slices of 1024. Mode 4
// draws a copy of its mesh per particle instead. Main thread only, apart from those building slices.

#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemGeometry.h"

class Mesh;
class ParticleSystem;

class ParticleSystemRenderer : public Renderer
{
    TAVIX_DECLARE_OBJECT_CLASS(ParticleSystemRenderer, Renderer, kClassIDParticleSystemRenderer)
    TAVIX_DECLARE_TRANSFER(ParticleSystemRenderer)
public:
    static constexpr int kMaxParticlesPerChunk = 5333;
    static constexpr int kMinParticlesForJobs = 1536;
    static constexpr int kParticlesPerJob = 1024;

    ParticleSystemRenderer(MemLabel label, SInt32 creationMode);

    // --- Object and Renderer overrides ---
    // Renderer's awake, then the mesh reference resolved.
    void AwakeObject(AwakeMode awakeMode) override;
    // The stored defaults and zero bounds.
    void Reset() override;
    // Renderer's check, then the size limit raised to 0.
    void CheckConsistency() override;
    // Leaves the update list without a particle system; with one shows itself and marks its bounds dirty first.
    void UpdateSceneNode() override;
    // The world box the system handed over; the local box that box in the rendering transform's rigid space.
    void UpdateTransformInfo() override;
    float GetSortingFudge() const override { return m_SortingFudge; }
    void Render(int subsetIndex, const VertexChannelBindings& channels) override;

    // The particles' world bounds after an update; joins the update list.
    void SetBounds(const AABB& bounds);
    const AABB& GetWorldBounds() const { return m_Bounds; }

    // The mesh of mode 4 when it has exactly one submesh, with that submesh as a triangle list.
    void UpdateCachedMesh();
    void SetMesh(PPtr<Mesh> mesh);
    PPtr<Mesh> GetMesh() const { return m_Mesh; }

    int GetRenderMode() const { return m_RenderMode; }
    void SetRenderMode(int mode) { m_RenderMode = mode; }
    int GetSortMode() const { return m_SortMode; }
    void SetSortMode(int mode) { m_SortMode = mode; }
    float GetMaxParticleSize() const { return m_MaxParticleSize; }
    void SetMaxParticleSize(float value) { m_MaxParticleSize = value; }
    float GetCameraVelocityScale() const { return m_CameraVelocityScale; }
    void SetCameraVelocityScale(float value) { m_CameraVelocityScale = value; }
    float GetVelocityScale() const { return m_VelocityScale; }
    void SetVelocityScale(float value) { m_VelocityScale = value; }
    float GetLengthScale() const { return m_LengthScale; }
    void SetLengthScale(float value) { m_LengthScale = value; }

    // Fills the render data from the device's current view matrix, the render manager's current camera, the
    // system and this renderer's settings.
    void FillRenderData(const ParticleSystem& system, ParticleRenderData& data) const;
    // Draws one particle set with the system's drawing values: quads, or meshes in mode 4.
    void DrawParticleSet(ParticleSystem& system, ParticleArrays& particles, const VertexChannelBindings& channels,
                         const ParticleRenderData& data);
    // Quads of every particle in chunks; gives up on the set when the device refuses a chunk, and draws nothing
    // for a render mode without quads.
    static void DrawBillboards(const ParticleRenderData& data, const ParticleRenderValues& values,
                               const ParticleArrays& particles, const VertexChannelBindings& channels);
    // One mesh copy per particle, in draws that stay within 16-bit indices; nothing without a usable mesh.
    static void DrawMeshes(const ParticleRenderData& data, const ParticleRenderValues& values,
                           const ParticleArrays& particles, const VertexChannelBindings& channels);
    // Jobs that build a chunk of n particles: 0 when it is built inline.
    static int GetBuildJobCount(int n);

protected:
    ~ParticleSystemRenderer() override = default;

private:
    SInt32 m_RenderMode = kParticleRenderBillboard;
    SInt32 m_SortMode = kParticleSortNone;
    float m_MaxParticleSize = 0.5f;
    float m_CameraVelocityScale = 0.0f;
    float m_VelocityScale = 0.0f;
    float m_LengthScale = 2.0f;
    float m_SortingFudge = 0.0f;
    PPtr<Mesh> m_Mesh;
    Mesh* m_CachedMesh = nullptr;
    dynamic_array<UInt16> m_CachedIndices{kMemParticles};
    AABB m_Bounds;
};

void RegisterClass_ParticleSystemRenderer();
