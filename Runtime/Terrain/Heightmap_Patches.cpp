// The height field's render patches: vertices of one patch and heights that continue into neighbouring terrains.
#include "Runtime/Terrain/Heightmap.h"

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainIndexGenerator.h"
#include "Runtime/Terrain/TerrainRenderer.h"

// Steps along x first, then along y, at most one terrain each way, and reads from the map reached.
// Where no terrain lies on that side the index stays out of range and GetHeight clamps it to the
// border, so a null renderer gives plain GetHeight.
float Heightmap::GetHeightRespectingNeighbors(int x, int y, const TerrainRenderer* renderer) const
{
    const Heightmap* heightmap = this;
    auto neighbor = [&](TerrainRenderer::Side side) -> const Heightmap*
    {
        TerrainRenderer* next = renderer != nullptr ? renderer->GetNeighbor(side) : nullptr;
        TerrainData* data = next != nullptr ? next->GetTerrainData() : nullptr;
        if (data == nullptr)
            return nullptr;
        // Moving the renderer along lets the y step start from the terrain the x step reached,
        // which is how diagonal samples are found.
        renderer = next;
        return &data->GetHeightmap();
    };
    // Border samples are shared, hence one less than the neighbour's width on each step.
    if (x < 0)
    {
        if (const Heightmap* left = neighbor(TerrainRenderer::kLeft))
        {
            heightmap = left;
            // With a left neighbour 33 samples wide, x = -1 becomes 31, the column just inside the
            // shared column 32.
            x += heightmap->m_Width - 1;
        }
    }
    else if (x >= heightmap->m_Width)
    {
        // Read before the switch, since the offset depends on the map being left: at width 33, x =
        // 33 becomes 1.
        const int width = heightmap->m_Width;
        if (const Heightmap* right = neighbor(TerrainRenderer::kRight))
        {
            heightmap = right;
            x -= width - 1;
        }
    }
    if (y < 0)
    {
        if (const Heightmap* bottom = neighbor(TerrainRenderer::kBottom))
        {
            heightmap = bottom;
            y += heightmap->m_Height - 1;
        }
    }
    else if (y >= heightmap->m_Height)
    {
        const int height = heightmap->m_Height;
        if (const Heightmap* top = neighbor(TerrainRenderer::kTop))
        {
            heightmap = top;
            y -= height - 1;
        }
    }
    return heightmap->GetHeight(x, y);
}

// Weights each side 1, 2, 1: a rise of 1 per sample along x gives gx = 4 * 2 = 8 and gy = 0. On
// such a slope, clamping at a border instead of reading the neighbour would halve gx and show as a
// seam.
Vector3f Heightmap::CalculateNormalSobelRespectingNeighbors(int x, int y, const TerrainRenderer* renderer) const
{
    auto h = [&](int sx, int sy) { return GetHeightRespectingNeighbors(sx, sy, renderer); };
    const float gx =
        h(x + 1, y - 1) + 2.0f * h(x + 1, y) + h(x + 1, y + 1) - h(x - 1, y - 1) - 2.0f * h(x - 1, y) - h(x - 1, y + 1);
    const float gy =
        h(x - 1, y + 1) + 2.0f * h(x, y + 1) + h(x + 1, y + 1) - h(x - 1, y - 1) - 2.0f * h(x, y - 1) - h(x + 1, y - 1);
    return NormalizeSafe(Vector3f(-gx / m_Scale.x, 5.0f, -gy / m_Scale.z));
}

void Heightmap::BuildPatchMesh(Mesh& mesh, int x, int y, int level, int edgeMask, const TerrainRenderer* renderer) const
{
    (void)edgeMask; // the vertices are the same for every mask
    constexpr int kVertices = kPatchSamples * kPatchSamples;
    Vector3f positions[kVertices];
    Vector3f normals[kVertices];
    Vector2f uvs[kVertices];
    for (int r = 0; r < kPatchSamples; ++r)
        for (int c = 0; c < kPatchSamples; ++c)
        {
            // Adjacent patches repeat their common edge: at level 1, patch 0 spans samples 0 to 32
            // and patch 1 spans 32 to 64, in steps of 2.
            const int sx = (x * 16 + r) << level;
            const int sy = (y * 16 + c) << level;
            const int v = r * kPatchSamples + c;
            positions[v] = Vector3f(sx * m_Scale.x, GetHeight(sx, sy), sy * m_Scale.z);
            uvs[v] = Vector2f(float(sx) / float(m_Width - 1), float(sy) / float(m_Height - 1));
            // The normal uses adjacent full-resolution samples at every level, so a vertex keeps
            // its normal when the level changes.
            normals[v] = CalculateNormalSobelRespectingNeighbors(sx, sy, renderer);
        }
    mesh.SetVertices(positions, kVertices);
    mesh.SetNormals(normals, kVertices);
    mesh.SetUv(0, uvs, kVertices);
    mesh.SetBounds(GetPatchBounds(x, y, level));
}

void Heightmap::SetPatchIndices(Mesh& mesh, int edgeMask)
{
    int count = 0;
    const UInt16* indices = TerrainIndexGenerator::GetPatchIndices(edgeMask, count);
    mesh.SetIndices(indices, count, 0, kMeshIndices16Bit | kMeshIndicesWholeRange);
}
