#pragma once
// The mesh combiner: fills a mesh from one submesh each of several meshes, optionally placed by matrices. All strips
// join into one strip (degenerate triangles between them); one list among them makes every part a list. Channels
// the union has but a source lacks get neutral values (normal (0, 1, 0), tangent (1, 0, 0, 1), uv (0, 0), opaque
// white); skins are concatenated with each source's bone indices shifted past the bind poses before it.
//
// Every refusal is logged and leaves the target's data as it was. Combined meshes are addressed by 16-bit indices,
// so more than 65536 vertices are refused rather than wrapped. Main thread only.

#include "Runtime/Math/Matrix4x4.h"

class Mesh;

// One source: a submesh of a mesh (null: skipped), placed by the transform when matrices are used.
struct MeshCombineItem
{
    Mesh* mesh = nullptr;
    int subMeshIndex = 0;
    Matrix4x4f transform = Matrix4x4f::identity;
};

// The most vertices a combined mesh holds: what 16-bit indices address.
constexpr int kMaxCombinedVertices = 65536;

// Fills target from the items: one submesh in all with mergeSubMeshes, else one per used item. False, logged, for
// the target among the sources, a submesh index out of range or too many vertices.
bool CombineMeshes(const MeshCombineItem* items, int count, Mesh& target, bool mergeSubMeshes, bool useMatrices);
