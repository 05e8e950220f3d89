#include "Runtime/Camera/RenderQueue.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

void RenderQueues::PrepareForCamera(const Camera& camera, bool skipQueueRenderables)
{
    // The camera-to-world matrix carries the transform's world position.
    PrepareForView(camera.GetWorldToCameraMatrix(), camera.GetCameraToWorldMatrix().GetPosition(),
                   camera.GetOrthographic(), skipQueueRenderables);
}

void RenderQueues::PrepareForView(const Matrix4x4f& viewMatrix, const Vector3f& cameraPosition, bool orthographic,
                                  bool skipQueueRenderables)
{
    context.viewMatrix = viewMatrix;
    context.cameraPosition = cameraPosition;
    context.orthographic = orthographic;
    context.skipQueueRenderables = skipQueueRenderables;
    context.queueBegin = kOpaquePassQueueBegin;
    context.queueEnd = kOpaquePassQueueEnd;
    opaque.clear();
    transparent.clear();
}

SortDistance ComputeSortDistance(const RenderQueueContext& context, const VisibleRendererNode& node)
{
    const Vector3f& c = node.transformInfo.worldAABB.m_Center;
    const Matrix4x4f& m = context.viewMatrix;
    const float viewZ = m.Get(2, 0) * c.x + m.Get(2, 1) * c.y + m.Get(2, 2) * c.z + m.Get(2, 3);
    const float distance = context.orthographic ? viewZ : -SqrMagnitude(c - context.cameraPosition);
    return {-viewZ, distance - node.renderer->GetSortingFudge()};
}

void RenderQueues::BuildEntries(CameraCullOutput& output)
{
    for (VisibleRendererNode& node : output.visible)
    {
        BaseRenderer& renderer = *node.renderer;
        const SortDistance distance = ComputeSortDistance(context, node);
        const int count = renderer.GetMaterialCount();
        const int staticBatchKey = renderer.GetStaticBatchIndex();
        for (int i = 0; i < count; ++i)
        {
            Material* material = renderer.GetMaterial(i);
            if (material == nullptr)
                material = SharedDefaultMaterial();
            RenderObjectEntry entry;
            entry.material = material;
            entry.shader = material->GetShader();
            const int queue = material->GetRenderQueue();
            entry.queue = std::int16_t(queue);
            entry.subset = std::uint16_t(renderer.GetSubsetIndex(i));
            entry.materialIndex = i;
            entry.staticBatchKey = staticBatchKey;
            entry.sortDistance = distance.sortDistance;
            entry.viewDepth = distance.viewDepth;
            entry.node = &node;
            (queue > kOpaqueQueueLimit ? transparent : opaque).push_back(entry);
        }
    }
}

// --- Orders ---

namespace
{
// Three-way compare; the comparators walk their keys and stop at the first that differs.
template <class T> int Cmp(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

SInt32 ID(const Object* object)
{
    return object != nullptr ? object->GetInstanceID() : 0;
}

// Static batch key (higher or lower first), then, when neither entry is batched, the material index.
int CompareBatch(const RenderObjectEntry& a, const RenderObjectEntry& b, bool higherFirst)
{
    if (int c = higherFirst ? Cmp(b.staticBatchKey, a.staticBatchKey) : Cmp(a.staticBatchKey, b.staticBatchKey))
        return c;
    if (a.staticBatchKey == 0 && b.staticBatchKey == 0)
        return Cmp(a.materialIndex, b.materialIndex);
    return 0;
}

// Set first.
int CompareBit(std::uint32_t a, std::uint32_t b, std::uint32_t bit)
{
    return Cmp(b & bit, a & bit);
}

// The forward keys from the first-pass bit on; the sort distance only when asked.
int CompareForwardTail(const RenderObjectSortEntry& sa, const RenderObjectSortEntry& sb, const RenderObjectEntry& a,
                       const RenderObjectEntry& b, bool withDistance)
{
    if (int c = CompareBit(sa.passFlags, sb.passFlags, kForwardFirstPassBit))
        return c;
    if (int c = CompareBatch(a, b, true))
        return c;
    if (int c = Cmp(ID(a.shader), ID(b.shader)))
        return c;
    if (int c = Cmp(ID(a.material), ID(b.material)))
        return c;
    if (int c = Cmp(sa.passFlags & kPassIndexMask, sb.passFlags & kPassIndexMask))
        return c;
    if (withDistance)
        if (int c = Cmp(b.sortDistance, a.sortDistance))
            return c;
    return Cmp(sa.objectIndex, sb.objectIndex);
}
} // namespace

bool CompareRenderObjectsOpaque::operator()(const RenderObjectSortEntry& sa, const RenderObjectSortEntry& sb) const
{
    const RenderObjectEntry& a = objects[sa.objectIndex];
    const RenderObjectEntry& b = objects[sb.objectIndex];
    if (int c = Cmp(a.queue, b.queue))
        return c < 0;
    return CompareForwardTail(sa, sb, a, b, true) < 0;
}

bool CompareRenderObjectsTransparent::operator()(const RenderObjectSortEntry& sa, const RenderObjectSortEntry& sb) const
{
    const RenderObjectEntry& a = objects[sa.objectIndex];
    const RenderObjectEntry& b = objects[sb.objectIndex];
    if (int c = Cmp(a.queue, b.queue))
        return c < 0;
    if (int c = Cmp(a.sortDistance, b.sortDistance))
        return c < 0;
    return CompareForwardTail(sa, sb, a, b, false) < 0;
}

bool CompareVertexLitOpaque::operator()(const RenderObjectSortEntry& sa, const RenderObjectSortEntry& sb) const
{
    const RenderObjectEntry& a = objects[sa.objectIndex];
    const RenderObjectEntry& b = objects[sb.objectIndex];
    if (int c = Cmp(a.queue, b.queue))
        return c < 0;
    if (int c = CompareBit(sa.passFlags, sb.passFlags, kVertexLitFirstPassBit))
        return c < 0;
    if (int c = CompareBatch(a, b, false))
        return c < 0;
    if (int c = Cmp(ID(a.material), ID(b.material)))
        return c < 0;
    if (int c = Cmp(sa.passFlags & kPassIndexMask, sb.passFlags & kPassIndexMask))
        return c < 0;
    if (int c = Cmp(b.sortDistance, a.sortDistance))
        return c < 0;
    return sa.objectIndex < sb.objectIndex;
}

bool CompareVertexLitTransparent::operator()(const RenderObjectSortEntry& sa, const RenderObjectSortEntry& sb) const
{
    const RenderObjectEntry& a = objects[sa.objectIndex];
    const RenderObjectEntry& b = objects[sb.objectIndex];
    if (int c = Cmp(a.queue, b.queue))
        return c < 0;
    if (int c = Cmp(a.sortDistance, b.sortDistance))
        return c < 0;
    if (int c = CompareBit(sa.passFlags, sb.passFlags, kVertexLitFirstPassBit))
        return c < 0;
    if (int c = CompareBatch(a, b, false))
        return c < 0;
    if (int c = Cmp(ID(a.material), ID(b.material)))
        return c < 0;
    if (int c = Cmp(sa.passFlags & kPassIndexMask, sb.passFlags & kPassIndexMask))
        return c < 0;
    return sa.objectIndex < sb.objectIndex;
}

bool ComparePrePassObjects::operator()(const RenderObjectEntry& a, const RenderObjectEntry& b) const
{
    if (int c = Cmp(a.queue, b.queue))
        return c < 0;
    if (int c = Cmp(b.staticBatchKey, a.staticBatchKey))
        return c < 0;
    if (int c = Cmp(ID(a.material), ID(b.material)))
        return c < 0;
    return a.sortDistance > b.sortDistance;
}

// --- Queue renderables ---

QueueRenderableWalk::QueueRenderableWalk(const RenderManager::Renderables& renderables,
                                         const RenderQueueContext& context)
    : m_Renderables(renderables), m_Next(renderables.lower_bound(context.queueBegin)), m_Current(context.queueBegin),
      m_End(context.queueEnd), m_Skip(context.skipQueueRenderables)
{
}

void QueueRenderableWalk::AdvanceTo(int queue)
{
    if (queue <= m_Current)
        return;
    m_Current = queue;
    if (m_Skip)
        return;
    // Never past the pass's range: an object at 5000 or above must not call what the range excludes.
    const int last = queue < m_End ? queue : m_End - 1;
    for (; m_Next != m_Renderables.end() && m_Next->first <= last; ++m_Next)
        m_Next->second->Render();
}

void QueueRenderableWalk::Finish()
{
    if (m_Skip)
        return;
    for (; m_Next != m_Renderables.end() && m_Next->first < m_End; ++m_Next)
        m_Next->second->Render();
}
