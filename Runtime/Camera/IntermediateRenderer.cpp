/*
 * Provides renderers for meshes drawn without a game object, along with the lists that own them. A
 * renderer is built in a block from a shared pool, works out its transform data and scene entry
 * once at construction, and is then handed to a camera's list or to the scene's. From then on the
 * list owns it, and clearing the list destroys it and returns its block. A mesh may go away first:
 * the renderer is linked to it and draws nothing once its mesh pointer has been cleared.
 */
#include "Runtime/Camera/IntermediateRenderer.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/MeshDraws.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/MemoryPool.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace
{
constexpr int kPoolBubbleSize = 65536;

// One block per renderer; the pool lives until exit, when every list is long gone.
MemoryPool& IntermediateRendererPool()
{
    // Blocks are exactly the size of this class, so a larger derived class would not fit in one.
    static MemoryPool pool(int(sizeof(IntermediateRenderer)), kPoolBubbleSize, kMemPoolAlloc);
    return pool;
}
} // namespace

// Measures the length of each of the matrix's three axis columns and classifies them. Lengths 1,
// 1, 1 mean no scale; 2, 2, 2 have a ratio of 1 and give uniform scale 2; 1, 1, 2 have a ratio of
// 2 and are non-uniform. In the first and last case uniformScale stays 1.
int ComputeTransformType(const Matrix4x4f& matrix, float& uniformScale, float tolerance)
{
    float lengths[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        const float x = matrix.Get(0, axis), y = matrix.Get(1, axis), z = matrix.Get(2, axis);
        lengths[axis] = std::sqrt(x * x + y * y + z * z);
    }
    uniformScale = 1.0f;
    if (std::all_of(lengths, lengths + 3, [&](float length) { return std::fabs(length - 1.0f) <= tolerance; }))
        return kTransformNoScale;
    const float shortest = *std::min_element(lengths, lengths + 3);
    const float longest = *std::max_element(lengths, lengths + 3);
    // Testing for a positive shortest axis first avoids dividing by zero; a matrix with a
    // flattened axis counts as non-uniform.
    if (shortest > 0.0f && longest / shortest < 1.0f + tolerance)
    {
        uniformScale = shortest;
        return kTransformNoScale | kTransformUniformScale;
    }
    return kTransformNoScale | kTransformNonUniformScale;
}

IntermediateRenderer::IntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, PPtr<Material> material, int layer,
                                           bool castShadows, bool receiveShadows, int subMeshIndex)
    : BaseRenderer(kRendererIntermediate)
{
    // Without a mesh there are no bounds to read, so an empty box takes their place.
    Initialize(matrix, mesh, mesh != nullptr ? mesh->GetBounds() : AABB::zero, material, layer, castShadows,
               receiveShadows, subMeshIndex);
}

IntermediateRenderer::IntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, const AABB& localBounds,
                                           PPtr<Material> material, int layer, bool castShadows, bool receiveShadows,
                                           int subMeshIndex)
    : BaseRenderer(kRendererIntermediate)
{
    Initialize(matrix, mesh, localBounds, material, layer, castShadows, receiveShadows, subMeshIndex);
}

IntermediateRenderer::~IntermediateRenderer()
{
    // Takes this renderer off the mesh's list of users, which would otherwise keep a link into a
    // freed block.
    m_MeshLink.Unlink();
}

void IntermediateRenderer::Initialize(const Matrix4x4f& matrix, Mesh* mesh, const AABB& localBounds,
                                      PPtr<Material> material, int layer, bool castShadows, bool receiveShadows,
                                      int subMeshIndex)
{
    m_Mesh = mesh;
    m_Material = material;
    // Layers run from 0 to 31; anything else falls back to 0.
    m_Layer = layer < 0 || layer >= 32 ? 0 : layer;
    m_CastShadows = castShadows;
    m_ReceiveShadows = receiveShadows;
    m_SubMeshIndex = subMeshIndex;
    if (mesh != nullptr)
    {
        // Registers with the mesh as one of its users; the destructor undoes this.
        mesh->AddIntermediateUser(m_MeshLink);
        // An index the mesh does not have falls back to its first submesh. Without a mesh the
        // index is stored unchecked, as Render then returns before using it.
        if (subMeshIndex < 0 || subMeshIndex >= mesh->GetSubMeshCount())
            m_SubMeshIndex = 0;
    }

    TransformInfo& info = m_TransformInfo;
    info.worldMatrix = matrix;
    float scale = 1.0f;
    info.transformType = ComputeTransformType(matrix, scale, 0.00001f);
    // Uniform scale 2 gives 0.5. Unscaled and non-uniform matrices both give 1, and scale is never
    // 0 here because only a positive length is reported.
    info.invScale = 1.0f / scale;
    info.localAABB = localBounds;
    info.worldAABB = TransformBounds(localBounds, matrix);

    // Uses the corrected m_Layer rather than the parameter, so an out-of-range layer never reaches
    // the scene entry.
    m_Node = SceneEntry(this, m_Layer);
    // No game object to send "OnWillRenderObject" to.
    m_Node.m_Intermediate = 1;
    OnBecameVisible();
    // World matrix and bounds were both filled in above, so there is nothing left to recompute.
    m_TransformDirty = false;
    m_BoundsDirty = false;
}

IntermediateRenderer* IntermediateRenderer::Create(const Matrix4x4f& matrix, Mesh* mesh, PPtr<Material> material,
                                                   int layer, bool castShadows, bool receiveShadows, int subMeshIndex)
{
    void* block = IntermediateRendererPool().Allocate();
    // A failed allocation gives null, which AddIntermediateRenderer accepts and ignores.
    if (block == nullptr)
        return nullptr;
    return new (block) IntermediateRenderer(matrix, mesh, material, layer, castShadows, receiveShadows, subMeshIndex);
}

IntermediateRenderer* IntermediateRenderer::Create(const Matrix4x4f& matrix, Mesh* mesh, const AABB& localBounds,
                                                   PPtr<Material> material, int layer, bool castShadows,
                                                   bool receiveShadows, int subMeshIndex)
{
    void* block = IntermediateRendererPool().Allocate();
    if (block == nullptr)
        return nullptr;
    return new (block)
        IntermediateRenderer(matrix, mesh, localBounds, material, layer, castShadows, receiveShadows, subMeshIndex);
}

void IntermediateRenderer::Destroy(IntermediateRenderer* renderer)
{
    if (renderer == nullptr)
        return;
    // The object was built in place in a pool block, so its destructor runs by hand before the
    // block goes back; a plain delete would hand the memory to the wrong allocator.
    std::destroy_at(renderer);
    IntermediateRendererPool().Deallocate(renderer);
}

void IntermediateRenderer::Render(int, const VertexChannelBindings& channels)
{
    if (m_Mesh == nullptr)
        return;
    // Has to be applied before the draw call that uses it.
    if (m_CustomProperties != nullptr)
        CurrentGfxDevice().ApplyPropertyBlock(*m_CustomProperties);
    DrawMeshSubsetRaw(channels, *m_Mesh, m_SubMeshIndex);
}

void IntermediateRenderer::SetPropertyBlock(const MaterialPropertyBlock& block)
{
    // The block is copied and the pointer aimed at the copy, so the caller's block need not
    // outlive the call.
    m_Properties = block;
    m_CustomProperties = &m_Properties;
}

void IntermediateRenderer::OnMeshDestroyed()
{
    m_Mesh = nullptr;
}

// --- Lists ---

IntermediateRenderers::IntermediateRenderers() : renderers(kMemRenderer) {}

IntermediateRenderers::~IntermediateRenderers()
{
    ClearIntermediateRenderers(*this);
}

// Takes ownership in every case: the renderer goes into the camera's list, into the scene's when
// no camera is given, or is destroyed when there is no scene either. The caller must not destroy
// it afterwards.
void AddIntermediateRenderer(IntermediateRenderer* renderer, Camera* camera)
{
    if (renderer == nullptr)
        return;
    if (camera != nullptr)
    {
        camera->GetIntermediateRenderers().renderers.push_back(renderer);
        return;
    }
    if (TavixScene* scene = TavixScene::Instance())
    {
        scene->GetIntermediateRenderers().renderers.push_back(renderer);
        return;
    }
    // Nothing would ever draw or clear it.
    IntermediateRenderer::Destroy(renderer);
}

// Destroys the entries from that index on and keeps those before it: with five entries and from 3,
// entries 3 and 4 go and 0 to 2 stay. An index at or past the end changes nothing.
void ClearIntermediateRenderers(IntermediateRenderers& list, std::uint32_t from)
{
    dynamic_array<IntermediateRenderer*>& renderers = list.renderers;
    if (from >= renderers.size())
        return;
    for (std::uint32_t i = from; i < renderers.size(); ++i)
        IntermediateRenderer::Destroy(renderers[i]);
    // The list holds bare pointers, so shortening it destroys nothing by itself; the loop above
    // has to come first.
    renderers.resize_raw(from);
}

void ClearIntermediateRenderers(Camera& camera)
{
    // A camera without a list has nothing to clear, and none is made for it here.
    if (IntermediateRenderers* list = camera.FindIntermediateRenderers())
        ClearIntermediateRenderers(*list);
}
