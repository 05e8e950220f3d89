#include "Runtime/Filters/Mesh/Stripifier.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Filters/Mesh/RadixRanker.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
// Largest buffer a dynamic_array can hold, in elements.
constexpr UInt64 kMaxArrayElements = 0x7FFFFFFFu;

// Whether the face, walked in its stored order (0 -> 1, 1 -> 2, 2 -> 0), steps from vertex reference "from" to "to".
bool RunsFromTo(const AdjacentFace& face, UInt32 from, UInt32 to)
{
    const UInt32* v = face.vertexRefs;
    return (v[0] == from && v[1] == to) || (v[1] == from && v[2] == to) || (v[2] == from && v[0] == to);
}

// The face's vertex that is neither oldest nor middle. A degenerate face may have none; its last vertex stands in, so
// the walk stays inside the face's own references.
UInt32 ThirdVertex(const AdjacentFace& face, UInt32 oldest, UInt32 middle)
{
    for (int i = 0; i < 2; ++i)
    {
        if (face.vertexRefs[i] != oldest && face.vertexRefs[i] != middle)
            return face.vertexRefs[i];
    }
    return face.vertexRefs[2];
}
} // namespace

int AdjacentFace::FindEdge(UInt32 a, UInt32 b) const
{
    static constexpr int kEdgeEnds[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int edge = 0; edge < 3; ++edge)
    {
        const UInt32 first = vertexRefs[kEdgeEnds[edge][0]];
        const UInt32 second = vertexRefs[kEdgeEnds[edge][1]];
        if ((first == a && second == b) || (first == b && second == a))
            return edge;
    }
    return -1;
}

int AdjacentFace::Degree() const
{
    return int(links[0] != kNoNeighbour) + int(links[1] != kNoNeighbour) + int(links[2] != kNoNeighbour);
}

// ---------------------------------------------------------------------------------------------------------------------
// FaceAdjacency

FaceAdjacency::FaceAdjacency() : m_Faces(kMemGeometry) {}

void FaceAdjacency::Clear()
{
    m_Faces = dynamic_array<AdjacentFace>(kMemGeometry);
}

bool FaceAdjacency::LinkFaces(UInt32 a, UInt32 b, UInt32 ref0, UInt32 ref1)
{
    if (a >= m_Faces.size() || b >= m_Faces.size())
        return false;
    const int edgeA = m_Faces[a].FindEdge(ref0, ref1);
    const int edgeB = m_Faces[b].FindEdge(ref0, ref1);
    if (edgeA < 0 || edgeB < 0)
        return false;
    m_Faces[a].links[edgeA] = b | (UInt32(edgeB) << 30);
    m_Faces[b].links[edgeB] = a | (UInt32(edgeA) << 30);
    return true;
}

bool FaceAdjacency::Build(const UInt16* triangles16, const UInt32* triangles32, UInt32 faceCount)
{
    Clear();
    if ((triangles16 == nullptr) == (triangles32 == nullptr) || faceCount == 0 || faceCount > kMaxFaces)
        return false;
    const UInt64 edgeCount = UInt64(faceCount) * 3;
    if (edgeCount > kMaxArrayElements || !m_Faces.resize_raw(faceCount))
        return false;

    // The edge list, one column per field, so each field is a key array of its own for the ranker.
    dynamic_array<UInt32> lowers(kMemGeometry), highers(kMemGeometry), owners(kMemGeometry);
    if (!lowers.resize_raw(UInt32(edgeCount)) || !highers.resize_raw(UInt32(edgeCount)) ||
        !owners.resize_raw(UInt32(edgeCount)))
    {
        Clear();
        return false;
    }

    for (UInt32 face = 0; face < faceCount; ++face)
    {
        AdjacentFace& record = m_Faces[face];
        for (int i = 0; i < 3; ++i)
        {
            record.vertexRefs[i] = triangles16 != nullptr ? triangles16[face * 3 + i] : triangles32[face * 3 + i];
            record.links[i] = AdjacentFace::kNoNeighbour;
        }
        const UInt32 a = record.vertexRefs[0], b = record.vertexRefs[1], c = record.vertexRefs[2];
        const UInt32 ends[3][2] = {{a, b}, {a, c}, {b, c}};
        for (int edge = 0; edge < 3; ++edge)
        {
            const UInt32 slot = face * 3 + edge;
            lowers[slot] = std::min(ends[edge][0], ends[edge][1]);
            highers[slot] = std::max(ends[edge][0], ends[edge][1]);
            owners[slot] = face;
        }
    }

    // Chained sorts: by higher reference, then lower reference, then face, so that equal edges lie side by side.
    RadixRanker ranker(kMemGeometry);
    if (!ranker.Sort(owners.data(), owners.size(), kRadixSigned) ||
        !ranker.Sort(lowers.data(), lowers.size(), kRadixSigned) ||
        !ranker.Sort(highers.data(), highers.size(), kRadixSigned))
    {
        Clear();
        return false;
    }
    const UInt32* ranks = ranker.GetRanks();

    const UInt32 count = UInt32(edgeCount);
    for (UInt32 first = 0; first < count;)
    {
        const UInt32 edge = ranks[first];
        UInt32 last = first + 1;
        while (last < count && lowers[ranks[last]] == lowers[edge] && highers[ranks[last]] == highers[edge])
            ++last;
        const UInt32 shared = last - first;
        // One face is a border edge; more than two is not a surface a strip can run over.
        if (shared > 2 ||
            (shared == 2 && !LinkFaces(owners[edge], owners[ranks[first + 1]], lowers[edge], highers[edge])))
        {
            Clear();
            return false;
        }
        first = last;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------------
// Stripifier

// One of the three directions tried from a start face, with buffers sized for a strip over every face. A trial sees
// a face as taken when the shared taken bytes or its own say so; its own bytes are cleared through its face list
// afterwards, which costs a strip its own length where a fresh copy of all taken bytes would cost every face.
struct Stripifier::Trial
{
    UInt32* vertices; // face count + 5
    UInt32* faces;    // face count + 2
    UInt8* taken;     // faces this trial walked
    UInt32 length;
    UInt32 forwardLength;
};

Stripifier::Stripifier() : m_StripLengths(kMemGeometry), m_StripReferences(kMemGeometry), m_Joined(kMemGeometry) {}

Stripifier::~Stripifier() = default;

void Stripifier::ClearOutputs()
{
    m_StripLengths.Clear();
    m_StripReferences.Clear();
    m_Joined = dynamic_array<UInt32>(kMemGeometry);
    m_JoinedLength = 0;
}

void Stripifier::Reset()
{
    m_Adjacency.Clear();
    m_HasAdjacency = false;
    ClearOutputs();
}

bool Stripifier::Init(const UInt16* triangles16, const UInt32* triangles32, UInt32 triangleCount)
{
    Reset();
    m_HasAdjacency = m_Adjacency.Build(triangles16, triangles32, triangleCount);
    return m_HasAdjacency;
}

bool Stripifier::Strip(TriangleStripifierResult& result)
{
    if (!m_HasAdjacency)
        return false;
    ClearOutputs();

    const UInt32 faceCount = m_Adjacency.GetFaceCount();
    const AdjacentFace* faces = m_Adjacency.GetFaces();

    // Least connected faces first: they lie on borders and corners, where strips have only one way to go. Ties keep
    // list order, since a fresh ranker starts from it and every pass is stable.
    dynamic_array<UInt32> degrees(kMemGeometry);
    if (!degrees.resize_raw(faceCount))
        return false;
    for (UInt32 face = 0; face < faceCount; ++face)
        degrees[face] = UInt32(faces[face].Degree());
    RadixRanker ranker(kMemGeometry);
    if (!ranker.Sort(degrees.data(), faceCount, kRadixSigned))
        return false;
    const UInt32* order = ranker.GetRanks();

    // Per face: the taken byte and one byte per trial. Per trial: the vertex and face buffers.
    const UInt64 vertexWords = UInt64(faceCount) + 5, faceWords = UInt64(faceCount) + 2;
    if (UInt64(faceCount) * 4 > kMaxArrayElements || (vertexWords + faceWords) * 3 > kMaxArrayElements)
        return false;
    dynamic_array<UInt8> flags(kMemGeometry);
    dynamic_array<UInt32> words(kMemGeometry);
    if (!flags.resize_raw(faceCount * 4) || !words.resize_raw(UInt32((vertexWords + faceWords) * 3)))
        return false;
    std::memset(flags.data(), 0, flags.size());
    UInt8* taken = flags.data();
    Trial trials[3];
    for (UInt32 t = 0; t < 3; ++t)
    {
        trials[t].vertices = words.data() + t * (vertexWords + faceWords);
        trials[t].faces = trials[t].vertices + vertexWords;
        trials[t].taken = flags.data() + (t + 1) * faceCount;
    }

    UInt32 stripCount = 0;
    UInt32 takenCount = 0;
    for (UInt32 i = 0; i < faceCount && takenCount < faceCount; ++i)
    {
        const UInt32 face = order[i];
        if (taken[face])
            continue;
        const UInt32 stripFaces = GrowStripFromFace(face, taken, trials);
        if (stripFaces == 0)
            return false;
        ++stripCount;
        takenCount += stripFaces;
    }

    if (!m_StripLengths.Collapse() || !m_StripReferences.Collapse() ||
        !JoinStrips(stripCount, m_StripLengths.GetCollapsed(), m_StripReferences.GetCollapsed()))
    {
        ClearOutputs();
        return false;
    }
    result.stripCount = 1;
    result.stripLengths = &m_JoinedLength;
    result.stripIndices = m_Joined.data();
    return true;
}

// Returns the number of faces in the strip it appended, or 0 when the output could not grow.
UInt32 Stripifier::GrowStripFromFace(UInt32 face, UInt8* taken, Trial* trials)
{
    const UInt32* refs = m_Adjacency.GetFaces()[face].vertexRefs;
    // Each start edge follows the face's winding, so the face is the strip's first, correctly wound, window.
    const UInt32 startEdges[3][2] = {{refs[0], refs[1]}, {refs[2], refs[0]}, {refs[1], refs[2]}};

    int best = 0;
    for (int t = 0; t < 3; ++t)
    {
        Trial& trial = trials[t];
        const UInt32 forward =
            WalkStrip(face, startEdges[t][0], startEdges[t][1], trial.vertices, trial.faces, taken, trial.taken, 0);
        std::reverse(trial.vertices, trial.vertices + forward);
        std::reverse(trial.faces, trial.faces + forward - 2);
        // Walk on from the start face's other side; the first window rewrites the start face where it already lies.
        const UInt32 backward =
            WalkStrip(face, trial.vertices[forward - 3], trial.vertices[forward - 2], trial.vertices + forward - 3,
                      trial.faces + forward - 3, taken, trial.taken, 1);
        trial.forwardLength = forward;
        trial.length = forward + backward - 3;
        if (trial.length > trials[best].length)
            best = t;
    }

    for (int t = 0; t < 3; ++t)
    {
        for (UInt32 k = 0; k + 2 < trials[t].length; ++k)
            trials[t].taken[trials[t].faces[k]] = 0;
    }
    Trial& winner = trials[best];
    const UInt32 faceCount = winner.length - 2;
    for (UInt32 k = 0; k < faceCount; ++k)
        taken[winner.faces[k]] = 1;

    // An odd forward length left the start face on an odd window after the reversal, which flips the winding of the
    // whole strip: turn it back.
    UInt32* vertices = winner.vertices;
    UInt32 length = winner.length;
    if ((winner.forwardLength & 1) != 0)
    {
        if (length <= 4)
        {
            std::swap(vertices[1], vertices[2]);
        }
        else
        {
            std::reverse(vertices, vertices + length);
            // An even length keeps the parity through the reversal: a repeated first vertex shifts it by one.
            if (((length - winner.forwardLength) & 1) != 0)
            {
                std::memmove(vertices + 1, vertices, std::size_t(length) * sizeof(UInt32));
                ++length;
            }
        }
    }

    if (!m_StripLengths.Add(length) || !m_StripReferences.Add(vertices, length))
        return 0;
    return faceCount;
}

UInt32 Stripifier::WalkStrip(UInt32 face, UInt32 oldest, UInt32 middle, UInt32* vertices, UInt32* faces,
                             const UInt8* taken, UInt8* trialTaken, UInt32 parity) const
{
    const AdjacentFace* all = m_Adjacency.GetFaces();
    UInt32 length = 0;
    vertices[length++] = oldest;
    vertices[length++] = middle;
    for (;;)
    {
        parity ^= 1;
        const AdjacentFace& current = all[face];
        const UInt32 newest = ThirdVertex(current, oldest, middle);
        faces[length - 2] = face;
        vertices[length++] = newest;
        trialTaken[face] = 1;

        const int edge = current.FindEdge(middle, newest);
        if (edge < 0 || current.links[edge] == AdjacentFace::kNoNeighbour)
            break;
        const UInt32 next = current.links[edge] & AdjacentFace::kFaceMask;
        if (taken[next] || trialTaken[next])
            break;
        // The next window swaps its first two vertices on every other step; the neighbour must run along the shared
        // edge in the direction that keeps its winding.
        const bool keepsWinding =
            parity == 0 ? RunsFromTo(all[next], middle, newest) : RunsFromTo(all[next], newest, middle);
        if (!keepsWinding)
            break;
        oldest = middle;
        middle = newest;
        face = next;
    }
    return length;
}

bool Stripifier::JoinStrips(UInt32 stripCount, const UInt32* lengths, const UInt32* references)
{
    // At most three repeated vertices before each strip.
    UInt64 bound = 0;
    for (UInt32 s = 0; s < stripCount; ++s)
        bound += UInt64(lengths[s]) + 3;
    if (bound > kMaxArrayElements || !m_Joined.resize_raw(UInt32(bound)))
        return false;

    UInt32* out = m_Joined.data();
    UInt32 length = 0;
    UInt32 previousLast = 0;
    for (UInt32 s = 0; s < stripCount; ++s)
    {
        const UInt32* strip = references;
        UInt32 count = lengths[s];
        references += count;
        if (s > 0)
        {
            // Two repeated vertices make the windows between the strips degenerate.
            out[length++] = previousLast;
            out[length++] = strip[0];
            // The strip must start on an even window to keep its winding. One that already begins with a repeated
            // vertex just drops it; any other repeats its first.
            if ((length & 1) != 0)
            {
                if (strip[0] == strip[1])
                {
                    ++strip;
                    --count;
                }
                else
                {
                    out[length++] = strip[0];
                }
            }
        }
        std::memcpy(out + length, strip, std::size_t(count) * sizeof(UInt32));
        length += count;
        previousLast = strip[count - 1];
    }
    m_Joined.resize_raw(length);
    m_JoinedLength = length;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------------
// The geometry code's strip builder reaches the stripifier through this adapter, one instance per run.

namespace
{
class MeshTriangleStripifier final : public TriangleStripifier
{
public:
    bool Create(const TriangleStripifierInput& input) override
    {
        if (input.triangleCount <= 0 || input.indices == nullptr)
            return false;
        return m_Stripifier.Init(input.indices, nullptr, UInt32(input.triangleCount));
    }
    bool Compute(TriangleStripifierResult& result) override { return m_Stripifier.Strip(result); }
    void Release() override { TAVIX_DELETE(this, kMemGeometry); }

private:
    Stripifier m_Stripifier;
};

TriangleStripifier* CreateMeshStripifier()
{
    void* memory =
        TAVIX_MALLOC_ALIGNED(kMemGeometry, sizeof(MeshTriangleStripifier),
                             int(std::max(alignof(MeshTriangleStripifier), std::size_t(kDefaultMemoryAlignment))));
    return memory != nullptr ? new (memory) MeshTriangleStripifier() : nullptr;
}

const TriangleStripifierHooks kMeshStripifierHooks = {&CreateMeshStripifier};
} // namespace

void InstallMeshStripifier()
{
    SetTriangleStripifierHooks(&kMeshStripifierHooks);
}
