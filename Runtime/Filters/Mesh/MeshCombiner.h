#pragma once
// The mesh combiner: fills a mesh from one submesh each of several meshes, optionally placed by matrices. All strips
// join into one strip (degenerate triangles between them); one list among them makes every part a list. Channels
// the union has but a source lacks get neutral values (normal (0, 1, 0), tangent (1, 0, 0, 1), uv (0, 0), opaque
// white); skins are concatenated with each source's bone indices shifted past the bind poses before it.
//
// Every refusal is logged and leaves the target's data as it was. Combined meshes are addressed by 16-bit indices,
// so more than 65536 vertices are refused rather than wrapped. Main thread only.

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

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

// Static batching, step one: the world-space vertices of many meshes in one new mesh.
struct BatchMeshItem
{
    Mesh* mesh = nullptr;                                  // null: skipped
    Matrix4x4f transform = Matrix4x4f::identity;           // the renderer's world matrix
    Vector4f lightmapTilingOffset{1.0f, 1.0f, 0.0f, 0.0f}; // scale u, scale v, offset u, offset v
};
// Empties out, names it and fills it with every item's vertices in order: positions placed by the transforms,
// normals and tangents turned by their inverse transposes and normalized, uv0 copied, the lightmap uv (uv1, or uv0
// without it) scaled and offset by the item's lightmap tiling. Lacking channels get neutral values; a mesh without
// any uv is logged.
void CombineMeshVerticesForStaticBatching(const BatchMeshItem* items, int count, const char* name, Mesh& out);

// Static batching, step two: one submesh of the combined mesh per source submesh.
struct BatchSubMeshItem
{
    Mesh* mesh = nullptr; // null: the submesh stays empty
    int vertexOffset = 0; // of the mesh's vertices in the combined mesh
    int subMeshIndex = 0; // out of range: the submesh stays empty
    bool flip = false;    // reverse the winding (mirrored renderers)
};
// Gives combined one submesh per item holding the item's indices moved by its offset: strips when asked and every
// item is a strip, else triangle lists. A flipped strip starts with its first index twice, a flipped list is reversed.
void CombineMeshIndicesForStaticBatching(const BatchSubMeshItem* items, int count, bool generateStrips, Mesh& combined);
