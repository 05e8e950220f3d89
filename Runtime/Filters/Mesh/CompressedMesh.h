#pragma once
// CompressedMesh: the quantized stored form of a mesh whose compression level is not 0. It lives only while a mesh is
// written or read: the writer fills a fresh one with Compress, the readers read one and apply Decompress. An empty
// vector means the channel is absent; the vertex count is m_Vertices.m_NumItems / 3.

#include "Runtime/Filters/Mesh/PackedBitVector.h"

class Mesh;

class CompressedMesh
{
public:
    DECLARE_SERIALIZE(CompressedMesh)

    // Fills this (empty) form from the mesh: positions 20 bits, uvs 16 bits before adjustment, normals and tangents
    // 8 bits for levels 1 to 3; integer vectors take the width their largest value needs. Bind poses stay with the
    // mesh. Colours are read as stored in the mesh, so the caller puts them in file order first.
    void Compress(const Mesh& mesh, int level);
    // Rebuilds the mesh's vertices, index buffer, bind poses and skin. False, with the mesh left for its reader to
    // empty, when the vectors disagree with one another or with their own bit counts; never writes outside the
    // mesh's arrays.
    bool Decompress(Mesh& mesh) const;

    PackedFloatVector m_Vertices;
    PackedFloatVector m_UV;
    PackedFloatVector m_BindPoses;
    PackedFloatVector m_Normals;
    PackedFloatVector m_Tangents;
    PackedIntVector m_Weights;
    PackedIntVector m_NormalSigns;
    PackedIntVector m_TangentSigns;
    PackedIntVector m_BoneIndices;
    PackedIntVector m_Triangles;
    PackedIntVector m_Colors;
};
