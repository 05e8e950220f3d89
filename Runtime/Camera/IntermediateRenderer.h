#pragma once
// IntermediateRenderer: a renderer that lives for one frame and belongs to no game object ("Graphics.DrawMesh",
// terrain patches). Queued in one camera's list (drawn by that camera only) or in the scene's list (drawn by every
// camera rendering this frame), culled with the scene's renderers, drawn by the normal render queues and destroyed
// when its list is cleared: a camera's list at the end of each of its renders, the scene's list by the player loop
// once the frame's cameras have rendered.
//
// Its transform info, bounds and visible flag are fixed at construction, so culling does no transform work for it.
// Every renderer is one block of a process-wide pool, made on first use and freed at exit. A mesh destroyed before the
// list is cleared leaves the renderer drawing nothing. Main thread only: the pool, the lists and the mesh links are
// unguarded.

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Runtime/Utilities/dynamic_array.h"

class Camera;
class TavixScene;

class IntermediateRenderer : public BaseRenderer
{
public:
    // Local bounds from the mesh (zero without one).
    IntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, PPtr<Material> material, int layer, bool castShadows,
                         bool receiveShadows, int subMeshIndex);
    // Local bounds as given (terrain patches know theirs).
    IntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, const AABB& localBounds, PPtr<Material> material,
                         int layer, bool castShadows, bool receiveShadows, int subMeshIndex);
    ~IntermediateRenderer() override;

    // From the pool; the block goes back when the renderer is destroyed with Destroy.
    static IntermediateRenderer* Create(const Matrix4x4f& matrix, Mesh* mesh, PPtr<Material> material, int layer,
                                        bool castShadows, bool receiveShadows, int subMeshIndex);
    // The same with local bounds as given (tree meshes scaled in the shader know theirs).
    static IntermediateRenderer* Create(const Matrix4x4f& matrix, Mesh* mesh, const AABB& localBounds,
                                        PPtr<Material> material, int layer, bool castShadows, bool receiveShadows,
                                        int subMeshIndex);
    static void Destroy(IntermediateRenderer* renderer);

    // --- BaseRenderer ---
    // Draws the renderer's own submesh (the subset argument is not used), with its property block when it has one.
    void Render(int subsetIndex, const VertexChannelBindings& channels) override;
    // Fixed at construction.
    void UpdateTransformInfo() override {}
    int GetLayer() const override { return m_Layer; }
    int GetMaterialCount() const override { return 1; }
    PPtr<Material> GetMaterial(int) const override { return m_Material; }
    UInt32 GetLayerMask() const { return 1u << UInt32(m_Layer); }

    // The creator's block is copied; the renderer then draws with the copy.
    void SetPropertyBlock(const MaterialPropertyBlock& block);
    // The mesh went away: draw nothing from now on.
    void OnMeshDestroyed();

    Mesh* GetMesh() const { return m_Mesh; }
    int GetSubMeshIndex() const { return m_SubMeshIndex; }
    const SceneEntry& GetNode() const { return m_Node; }

private:
    // The mesh's list link; it tells the renderer when the mesh goes.
    class MeshLink : public MeshIntermediateUser
    {
    public:
        explicit MeshLink(IntermediateRenderer* owner) : m_Owner(owner) {}
        void OnMeshDestroyed() override { m_Owner->OnMeshDestroyed(); }

    private:
        IntermediateRenderer* m_Owner;
    };

    void Initialize(const Matrix4x4f& matrix, Mesh* mesh, const AABB& localBounds, PPtr<Material> material, int layer,
                    bool castShadows, bool receiveShadows, int subMeshIndex);

    SceneEntry m_Node;
    MeshLink m_MeshLink{this};
    PPtr<Material> m_Material;
    Mesh* m_Mesh = nullptr;
    MaterialPropertyBlock m_Properties;
    int m_Layer = 0;
    int m_SubMeshIndex = 0;
};

// A list of one-frame renderers in insertion order; the list owns them.
struct IntermediateRenderers
{
    IntermediateRenderers();
    ~IntermediateRenderers();
    IntermediateRenderers(const IntermediateRenderers&) = delete;
    IntermediateRenderers& operator=(const IntermediateRenderers&) = delete;

    dynamic_array<IntermediateRenderer*> renderers;
};

// The transform kind of a matrix (1 no scale, 3 uniform, 5 non-uniform or degenerate) and its uniform scale (1 unless
// uniform), measured on the lengths of the 3x3 part's axes.
int ComputeTransformType(const Matrix4x4f& matrix, float& uniformScale, float tolerance);

// Appends to the camera's list, or to the scene's when camera is null; the list owns the renderer from now on. With
// no scene loaded and no camera the renderer is dropped at once.
void AddIntermediateRenderer(IntermediateRenderer* renderer, Camera* camera);
// Destroys the renderers at positions from .. end and shrinks the list to from entries.
void ClearIntermediateRenderers(IntermediateRenderers& list, std::uint32_t from = 0);
// Drops the camera's one-frame renderers.
void ClearIntermediateRenderers(Camera& camera);
