/*
 * Turns the visible renderers of a camera into sortable draw entries and defines the order in
 * which they are drawn. A Prepare call stores the view and empties the lists, then BuildEntries
 * fills them using that stored view, so the two must run in that order. The forward and vertex-lit
 * orders pack their fields into a 256-bit key, which SortByKey and the matching comparators share,
 * while the deferred order compares entries field by field. QueueRenderableWalk then moves a
 * cursor through the registered renderables in step with the queues of the sorted objects.
 */
#include "Runtime/Camera/RenderQueue.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>
#include <cstring>

void RenderQueues::PrepareForCamera(const Camera& camera, bool skipQueueRenderables)
{
    // The camera-to-world matrix carries the transform's world position.
    PrepareForView(camera.GetWorldToCameraMatrix(), camera.GetCameraToWorldMatrix().GetPosition(),
                   camera.GetOrthographic(), skipQueueRenderables);
}

// The queue range is reset to that of the opaque pass, [0, 2501), whatever the previous frame left
// in the context.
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

// View space looks down negative z, so the depth is the negated z. In perspective, a centre 10
// units straight ahead gets depth 10 and distance -100, one at 5 units gets -25, and the larger
// value is the nearer. A fudge of 30 turns -100 into -130, which sorts the renderer as if it were
// farther away.
SortDistance ComputeSortDistance(const RenderQueueContext& context, const VisibleRendererNode& node)
{
    const Vector3f& c = node.transformInfo.worldAABB.m_Center;
    const Matrix4x4f& m = context.viewMatrix;
    // Only the third row of the matrix is needed, since x and y in view space play no part in
    // sorting.
    const float viewZ = m.Get(2, 0) * c.x + m.Get(2, 1) * c.y + m.Get(2, 2) * c.z + m.Get(2, 3);
    const float distance = context.orthographic ? viewZ : -SqrMagnitude(c - context.cameraPosition);
    return {-viewZ, distance - node.renderer->GetSortingFudge()};
}

// Entries keep pointers into output.visible, so that list must neither be resized nor destroyed
// while the entries are in use. The lists are appended to, not cleared here.
void RenderQueues::BuildEntries(CameraCullOutput& output)
{
    for (VisibleRendererNode& node : output.visible)
    {
        BaseRenderer& renderer = *node.renderer;
        // Computed once per renderer, so all its material slots share one distance.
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
            // The split below tests this full int: queue 2500 goes to the opaque list, 2501 to the
            // transparent one.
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
// Three-way compare, for the deferred order that has no key.
template <class T> int Cmp(T a, T b)
{
    // Comparing instead of subtracting keeps extreme values from overflowing.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Null maps to 0, so a missing object sorts after negative instance IDs and before positive ones.
SInt32 ID(const Object* object)
{
    return object != nullptr ? object->GetInstanceID() : 0;
}

// Writes fields into a key from its most significant bit down.
class SortKeyWriter
{
public:
    // The low `bits` bits of value.
    SortKeyWriter& Bits(std::uint64_t value, int bits)
    {
        // A field may straddle two words. In the transparent forward key the batch key starts at
        // bit 49: its top 15 bits fill the rest of word 0, and the low 17 go to the top of word 1.
        for (int written = 0; written < bits;)
        {
            const int word = m_Used / 64;
            const int room = 64 - m_Used % 64;
            const int take = std::min(room, bits - written);
            const int left = bits - written - take; // bits of value still to come after this piece
            // Shifting a 64-bit value by 64 is undefined, so a full word gets its mask separately.
            const std::uint64_t piece = (value >> left) & (take == 64 ? ~0ull : (1ull << take) - 1);
            // The piece is merged with OR, which relies on the key starting as zeros and on no bit
            // being written twice.
            m_Key.words[word] |= piece << (room - take);
            m_Used += take;
            written += take;
        }
        return *this;
    }
    // Flipping the sign bit makes unsigned order match signed order: -1 becomes 0x7FFFFFFF, 0
    // becomes 0x80000000 and 1 becomes 0x80000001. The descending form inverts the result.
    SortKeyWriter& Signed(std::int32_t value) { return Bits(std::uint32_t(value) ^ 0x80000000u, 32); }
    SortKeyWriter& SignedDescending(std::int32_t value) { return Bits(~(std::uint32_t(value) ^ 0x80000000u), 32); }
    SortKeyWriter& Set(bool value) { return Bits(value ? 0 : 1, 1); } // set first
    SortKeyWriter& Float(float value) { return Bits(SortableBits(value), 32); }
    SortKeyWriter& FloatDescending(float value) { return Bits(~SortableBits(value), 32); }
    RenderSortKey Key() const { return m_Key; }

private:
    // Float bits that order as the floats do: negatives reversed below positives, both zeros alike.
    static std::uint32_t SortableBits(float value)
    {
        // Without this the two zeros would get different bits, and the fields after the distance
        // could not decide between them.
        value += 0.0f; // -0 becomes +0
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        // Examples: 1.0 gives 0xBF800000, -1.0 gives 0x407FFFFF and -2.0 gives 0x3FFFFFFF, so they
        // sort as -2, -1, 1.
        return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
    }

    // The longest order, the forward one, uses 217 of the 256 bits; an added field must keep the
    // total within that.
    RenderSortKey m_Key;
    int m_Used = 0;
};

// Static batch key (higher or lower first), then the material index, which decides only between unbatched entries
// (equal non-zero batch keys leave it out).
void WriteBatch(SortKeyWriter& key, const RenderObjectEntry& object, bool higherFirst)
{
    if (higherFirst)
        key.SignedDescending(object.staticBatchKey);
    else
        key.Signed(object.staticBatchKey);
    // Two entries of batch 7 in slots 0 and 2 both write 0 here, so the shader or material fields
    // that follow decide between them.
    key.Signed(object.staticBatchKey == 0 ? object.materialIndex : 0);
}

// The forward keys from the first-pass bit on; the sort distance only when asked.
void WriteForwardTail(SortKeyWriter& key, const RenderObjectEntry& object, const RenderObjectSortEntry& entry,
                      bool withDistance)
{
    // Within what has been written so far, first passes go ahead of the additional ones.
    key.Set((entry.passFlags & kForwardFirstPassBit) != 0);
    WriteBatch(key, object, true);
    key.Signed(ID(object.shader)).Signed(ID(object.material)).Bits(entry.passFlags & kPassIndexMask, 8);
    if (withDistance)
        key.FloatDescending(object.sortDistance);
    // Entries of one object already differ by pass index; this separates different objects that
    // agree in all else.
    key.Signed(entry.objectIndex);
}

// Differs from the forward tail in putting lower batch keys first and in leaving out the shader.
void WriteVertexLitTail(SortKeyWriter& key, const RenderObjectEntry& object, const RenderObjectSortEntry& entry,
                        bool withDistance)
{
    key.Set((entry.passFlags & kVertexLitFirstPassBit) != 0);
    WriteBatch(key, object, false);
    key.Signed(ID(object.material)).Bits(entry.passFlags & kPassIndexMask, 8);
    if (withDistance)
        key.FloatDescending(object.sortDistance);
    key.Signed(entry.objectIndex);
}
} // namespace

bool RenderSortKey::operator<(const RenderSortKey& other) const
{
    // Word 0 holds the most significant fields, so the first differing word settles the order.
    for (int i = 0; i < 4; ++i)
    {
        if (words[i] != other.words[i])
            return words[i] < other.words[i];
    }
    return false;
}

RenderSortKey ForwardOpaqueSortKey(const RenderObjectEntry& object, const RenderObjectSortEntry& entry)
{
    SortKeyWriter key;
    // Flipping the top bit orders the signed 16-bit queue: 2000 becomes 0x87D0 and -1 becomes
    // 0x7FFF.
    key.Bits(std::uint16_t(object.queue ^ 0x8000), 16);
    // Distance comes late here, so it puts nearer objects first only among draws with equal batch,
    // shader, material and pass.
    WriteForwardTail(key, object, entry, true);
    return key.Key();
}

RenderSortKey ForwardTransparentSortKey(const RenderObjectEntry& object, const RenderObjectSortEntry& entry)
{
    SortKeyWriter key;
    // Distance follows the queue directly and ascends, so -100 is drawn before -25: back to front,
    // ahead of any grouping by batch or material.
    key.Bits(std::uint16_t(object.queue ^ 0x8000), 16).Float(object.sortDistance);
    WriteForwardTail(key, object, entry, false);
    return key.Key();
}

RenderSortKey VertexLitOpaqueSortKey(const RenderObjectEntry& object, const RenderObjectSortEntry& entry)
{
    SortKeyWriter key;
    key.Bits(std::uint16_t(object.queue ^ 0x8000), 16);
    WriteVertexLitTail(key, object, entry, true);
    return key.Key();
}

RenderSortKey VertexLitTransparentSortKey(const RenderObjectEntry& object, const RenderObjectSortEntry& entry)
{
    SortKeyWriter key;
    key.Bits(std::uint16_t(object.queue ^ 0x8000), 16).Float(object.sortDistance);
    WriteVertexLitTail(key, object, entry, false);
    return key.Key();
}

// Each key is built once per entry rather than at every comparison. Every objectIndex must be
// valid in objects, and the result is written back over entries.
void SortByKey(dynamic_array<RenderObjectSortEntry>& entries, const RenderObjectEntry* objects,
               RenderSortKey (*makeKey)(const RenderObjectEntry&, const RenderObjectSortEntry&),
               dynamic_array<KeyedRenderObjectSortEntry>& scratch)
{
    scratch.clear();
    for (const RenderObjectSortEntry& entry : entries)
        scratch.push_back({makeKey(objects[entry.objectIndex], entry), entry});
    std::sort(scratch.begin(), scratch.end(),
              [](const KeyedRenderObjectSortEntry& a, const KeyedRenderObjectSortEntry& b) { return a.key < b.key; });
    for (std::uint32_t i = 0; i < scratch.size(); ++i)
        entries[i] = scratch[i].entry;
}

// Builds both keys on each call, which gives the same order as SortByKey with the same key
// function.
bool CompareRenderObjectsOpaque::operator()(const RenderObjectSortEntry& a, const RenderObjectSortEntry& b) const
{
    return ForwardOpaqueSortKey(objects[a.objectIndex], a) < ForwardOpaqueSortKey(objects[b.objectIndex], b);
}

bool CompareRenderObjectsTransparent::operator()(const RenderObjectSortEntry& a, const RenderObjectSortEntry& b) const
{
    return ForwardTransparentSortKey(objects[a.objectIndex], a) < ForwardTransparentSortKey(objects[b.objectIndex], b);
}

bool CompareVertexLitOpaque::operator()(const RenderObjectSortEntry& a, const RenderObjectSortEntry& b) const
{
    return VertexLitOpaqueSortKey(objects[a.objectIndex], a) < VertexLitOpaqueSortKey(objects[b.objectIndex], b);
}

bool CompareVertexLitTransparent::operator()(const RenderObjectSortEntry& a, const RenderObjectSortEntry& b) const
{
    return VertexLitTransparentSortKey(objects[a.objectIndex], a) <
           VertexLitTransparentSortKey(objects[b.objectIndex], b);
}

bool ComparePrePassObjects::operator()(const RenderObjectEntry& a, const RenderObjectEntry& b) const
{
    if (int c = Cmp(a.queue, b.queue))
        return c < 0;
    // The operands are swapped so that higher batch keys go first.
    if (int c = Cmp(b.staticBatchKey, a.staticBatchKey))
        return c < 0;
    if (int c = Cmp(ID(a.material), ID(b.material)))
        return c < 0;
    // Nearer entries first; equal distances give false both ways, as a strict ordering requires.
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
    // Updated even when the renderables are skipped, so NeedsAdvance does not stay true for every
    // further object of this queue.
    m_Current = queue;
    if (m_Skip)
        return;
    // Never past the pass's range: an object at 5000 or above must not call what the range excludes.
    const int last = queue < m_End ? queue : m_End - 1;
    // The cursor only moves forward, so no registration is called twice. In a pass ending at 5000,
    // an object at queue 5200 stops it after 4999.
    for (; m_Next != m_Renderables.end() && m_Next->first <= last; ++m_Next)
        m_Next->second->Render();
}

// Picks up what no object reached, such as a registration at 4000 when the last object was at
// 3000, or the whole range when there were no objects.
void QueueRenderableWalk::Finish()
{
    if (m_Skip)
        return;
    for (; m_Next != m_Renderables.end() && m_Next->first < m_End; ++m_Next)
        m_Next->second->Render();
}
