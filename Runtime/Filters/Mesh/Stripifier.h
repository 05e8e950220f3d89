#pragma once
// The triangle stripifier: turns an indexed triangle list into one triangle strip that, expanded window by window
// with the usual alternating winding, gives back every triangle with its winding.
//
// It links triangles that share an edge (FaceAdjacency), grows strips greedily from the least connected triangles,
// trying three directions for each, and joins the strips into one with repeated indices. Input that is not a
// manifold surface (an edge shared by more than two triangles) cannot be stripped: Init fails and callers keep their
// list.
//
//     Stripifier stripifier;
//     TriangleStripifierResult strip;
//     if (stripifier.Init(indices16, nullptr, triangleCount) && stripifier.Strip(strip))
//         Use(strip.stripIndices, strip.stripLengths[0]); // valid until Reset or destruction

#include "Runtime/Filters/Mesh/ChunkedDwordArray.h"
#include "Runtime/Geometry/TriangleStripifier.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

// One triangle and its neighbours. Edge 0 joins vertices 0 and 1, edge 1 vertices 0 and 2, edge 2 vertices 1 and 2.
// A link holds the neighbour's index in its low 30 bits and the neighbour's own edge number in its top 2 bits.
struct AdjacentFace
{
    static constexpr UInt32 kNoNeighbour = 0xFFFFFFFFu;
    static constexpr UInt32 kFaceMask = 0x3FFFFFFFu;

    UInt32 vertexRefs[3];
    UInt32 links[3];

    // The edge joining vertex references a and b, in either order; -1 when the triangle has none.
    int FindEdge(UInt32 a, UInt32 b) const;
    // Number of linked edges (0 ... 3).
    int Degree() const;
};

// Edge adjacency of a triangle list. Triangles are numbered in list order; at most kMaxFaces of them, so that every
// link fits.
class FaceAdjacency
{
public:
    static constexpr UInt32 kMaxFaces = AdjacentFace::kFaceMask;

    FaceAdjacency();

    // Links every pair of triangles sharing an edge (exactly one of the index lists is given). False, with nothing
    // kept, for an edge shared by more than two triangles, a failed link, too many triangles or no memory.
    bool Build(const UInt16* triangles16, const UInt32* triangles32, UInt32 faceCount);
    // Makes faces a and b neighbours across their edge of vertex references ref0 and ref1; false when either lacks
    // that edge.
    bool LinkFaces(UInt32 a, UInt32 b, UInt32 ref0, UInt32 ref1);
    void Clear();

    UInt32 GetFaceCount() const { return m_Faces.size(); }
    const AdjacentFace* GetFaces() const { return m_Faces.data(); }

private:
    dynamic_array<AdjacentFace> m_Faces;
};

// Grows strips over a FaceAdjacency and joins them. One instance serves one list at a time; its results stay valid
// until the next Init, Strip, Reset or its destruction.
class Stripifier
{
public:
    Stripifier();
    ~Stripifier();
    Stripifier(const Stripifier&) = delete;
    Stripifier& operator=(const Stripifier&) = delete;

    // Builds the adjacency of triangleCount triangles given as 16-bit or as 32-bit index triples (exactly one of
    // the two); releases anything from an earlier run. False when the adjacency cannot be built.
    bool Init(const UInt16* triangles16, const UInt32* triangles32, UInt32 triangleCount);
    // Fills result with one strip holding every triangle; false when Init did not succeed or memory runs out.
    bool Strip(TriangleStripifierResult& result);
    // Frees the adjacency and every output.
    void Reset();

private:
    struct Trial;

    UInt32 GrowStripFromFace(UInt32 face, UInt8* taken, Trial* trials);
    UInt32 WalkStrip(UInt32 face, UInt32 oldest, UInt32 middle, UInt32* vertices, UInt32* faces, const UInt8* taken,
                     UInt8* trialTaken, UInt32 parity) const;
    bool JoinStrips(UInt32 stripCount, const UInt32* lengths, const UInt32* references);
    void ClearOutputs();

    FaceAdjacency m_Adjacency;
    bool m_HasAdjacency = false;
    ChunkedDwordArray m_StripLengths;
    ChunkedDwordArray m_StripReferences;
    dynamic_array<UInt32> m_Joined;
    UInt32 m_JoinedLength = 0;
};

// Registers the stripifier with the geometry code's strip builder, for the rest of the run.
void InstallMeshStripifier();
