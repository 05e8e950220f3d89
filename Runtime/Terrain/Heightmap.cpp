/*
 * Holds a terrain's heights as 16-bit samples on a square grid and derives the rest from them:
 * interpolated heights and normals, an error and a height range for each patch of each detail
 * level, and a physics height field. SetSize and SetHeights change the scale or samples, then
 * refresh the derived data, rebuild the colliders and notify the owner. Samples are stored at x *
 * m_Height + y, which the physics grid shares. A delayed SetHeights marks patch errors as pending,
 * and ComputeDelayedLod has to follow to fill them in. Collider shapes rest on the shared physics
 * field, so they must go before it is released.
 */
#include "Runtime/Terrain/Heightmap.h"

#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float kPi = 3.1415927f;
// Marks an error that is still to be computed. ComputeDelayedLod finds its work by comparing with
// it, so no computed error may be infinite.
constexpr float kPendingError = std::numeric_limits<float>::infinity();

// Picks the smallest level count whose grid suits the resolution, at least 1. For 513, n is 30 and
// 32 is the next power of two, so 5 levels; for 100, n is 5, which gives 3 levels and a grid of
// 129.
int LevelsForResolution(int resolution)
{
    const int n = resolution / 17;
    if (n <= 0)
        return 1;
    // n raised to the next power of two, then the index of its bit.
    int levels = 0;
    while ((1 << levels) < n && levels < 30)
        ++levels;
    return std::max(levels, 1);
}

// Level 0 has 1 << levels patches a side, each 16 intervals wide, and one sample closes the last.
// Neighbouring patches share their border samples. Five levels give 32 * 16 + 1 = 513.
int GridSizeForLevels(int levels)
{
    return (1 << levels) * 16 + 1;
}
} // namespace

Heightmap::Heightmap(HeightmapOwner* owner)
    : m_Owner(owner), m_Colliders(kMemTerrain), m_Heights(kMemTerrain), m_PrecomputedError(kMemTerrain),
      m_MinMaxPatchHeights(kMemTerrain)
{
}

// Measured in intervals, one fewer than the samples: 513 samples spaced 2 apart span 1024. Y is
// the height of a full-scale sample.
Vector3f Heightmap::GetSize() const
{
    return Vector3f((m_Width - 1) * m_Scale.x, m_Scale.y, (m_Height - 1) * m_Scale.z);
}

// The inverse of GetSize; the samples stay as they are. Patch errors are in world height units, so
// the whole grid is recalculated for the new scale.
void Heightmap::SetSize(const Vector3f& size)
{
    m_Scale = Vector3f(size.x / (m_Width - 1), size.y, size.z / (m_Height - 1));
    RecalculateErrorAndBounds(0, 0, m_Width, m_Height, false);
    UpdatePhysicsHeightField();
    RecreateColliders();
    Notify(kTerrainChangedHeightmap);
}

int Heightmap::GetAdjustedSize(int resolution)
{
    const int levels = LevelsForResolution(resolution);
    // Above the largest grid SetResolution refuses; the largest is the nearest it would take.
    return GridSizeForLevels(std::min<int>(levels, kMaxLevels));
}

bool Heightmap::SetResolution(int resolution)
{
    // Checked before anything changes, so a refused resolution leaves the heightmap as it was.
    const int levels = LevelsForResolution(resolution);
    if (levels > kMaxLevels)
    {
        ErrorString(
            FormatString("Heightmap resolution %d is too large; the largest is %d.", resolution, kMaxResolution));
        return false;
    }
    m_Levels = levels;
    m_Width = m_Height = GridSizeForLevels(levels);
    // Samples keep their array positions: the old grid is not resampled.
    m_Heights.resize_zeroed(m_Width * m_Height);
    m_PrecomputedError.resize_zeroed(GetPatchCount());
    m_MinMaxPatchHeights.resize_zeroed(GetPatchCount() * 2);
    // The field's grid changed size: a new one replaces it.
    if (m_PhysicsHeightField != nullptr)
        UpdatePhysicsHeightField();
    RecreateColliders();
    Notify(kTerrainChangedHeightmap);
    return true;
}

// Height in world units. Coordinates outside the grid take the nearest border sample, which
// interpolation and normals rely on when they ask for neighbours past the edge.
float Heightmap::GetHeight(int x, int y) const
{
    x = std::clamp(x, 0, m_Width - 1);
    y = std::clamp(y, 0, m_Height - 1);
    return m_Scale.y / float(kMaxSample) * m_Heights[x * m_Height + y];
}

// Writes heights as fractions of full scale, row by row along x, while storage runs along y. The
// rectangle must lie inside the grid; IsRectangleInside is the test for that.
void Heightmap::GetHeights(int xBase, int yBase, int width, int height, float* out) const
{
    const float normalize = 1.0f / float(kMaxSample);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            out[j * width + i] = m_Heights[(xBase + i) * m_Height + yBase + j] * normalize;
}

bool Heightmap::IsRectangleInside(int xBase, int yBase, int width, int height) const
{
    // In 64 bits: a script may pass values whose sum overflows an int.
    return xBase >= 0 && yBase >= 0 && width >= 0 && height >= 0 && SInt64(xBase) + width <= m_Width &&
           SInt64(yBase) + height <= m_Height;
}

// Takes fractions of full scale in the layout GetHeights writes. The rectangle is checked first,
// so a rejected call changes nothing. With delayLod the costly error search is postponed, but the
// height ranges are updated at once.
bool Heightmap::SetHeights(int xBase, int yBase, int width, int height, const float* in, bool delayLod)
{
    if (!IsRectangleInside(xBase, yBase, width, height))
    {
        ErrorString("Trying to access out-of-bounds terrain height information.");
        return false;
    }
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
        {
            // Rounds to the nearest sample value; input above 1 is held at kMaxSample.
            float s = std::floor(float(in[j * width + i] * float(kMaxSample)) + 0.5f);
            // NaN fails both tests and lands on 0.
            s = s >= 0.0f ? std::min(s, float(kMaxSample)) : 0.0f;
            m_Heights[(xBase + i) * m_Height + yBase + j] = SInt16(s);
        }
    // Sends just the changed block to physics. It runs after the samples are stored, because the
    // words are built from them. The block is ordered by x first, the reverse of the input, and
    // height * 4 is the byte length of one of its rows.
    if (m_PhysicsHeightField != nullptr && width > 0 && height > 0)
    {
        dynamic_array<UInt32> words(kMemTempAlloc);
        words.resize_zeroed(UInt32(width) * height);
        for (int i = 0; i < width; ++i)
            for (int j = 0; j < height; ++j)
                words[i * height + j] = GetPhysicsSampleWord(xBase + i, yBase + j);
        if (PhysKit* kit = GetPhysKit())
            kit->ModifyHeightFieldSamples(m_PhysicsHeightField, xBase, yBase, width, height, words.data(), height * 4);
        RecreateColliders();
    }
    RecalculateErrorAndBounds(xBase, yBase, width, height, delayLod);
    Notify(delayLod ? kTerrainChangedDelayedHeightmapUpdate : kTerrainChangedHeightmap);
    return true;
}

// Finishes what delayed edits left open and returns the indices of the patches it updated. Earlier
// contents of out are discarded, and an empty result means nothing was pending.
void Heightmap::ComputeDelayedLod(dynamic_array<int>& out)
{
    out.clear();
    for (int level = 0; level <= m_Levels; ++level)
    {
        const int side = 1 << (m_Levels - level);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                const int index = GetPatchIndex(x, y, level);
                if (m_PrecomputedError[index] != kPendingError)
                    continue;
                m_PrecomputedError[index] = ComputeMaximumHeightError(x, y, level);
                RecalculateMinMaxHeight(x, y, level);
                out.push_back(index);
            }
    }
}

// Expects u and v as fractions of the terrain's sides. At 1 the cell starts on the last sample and
// its missing neighbours are clamped to the border.
float Heightmap::GetInterpolatedHeight(float u, float v) const
{
    const float fx = (m_Width - 1) * u;
    const float fy = (m_Height - 1) * v;
    const int x0 = int(fx);
    const int y0 = int(fy);
    const float a = fx - x0;
    const float b = fy - y0;
    const float h00 = GetHeight(x0, y0);
    const float h10 = GetHeight(x0 + 1, y0);
    const float h01 = GetHeight(x0, y0 + 1);
    const float h11 = GetHeight(x0 + 1, y0 + 1);
    // The cell splits along its diagonal, as full-resolution patches are drawn.
    if (b < a)
        return h00 + a * (h10 - h00) + b * (h11 - h10);
    return h00 + b * (h01 - h00) + a * (h11 - h01);
}

// Sums weighted height differences across the 3 x 3 neighbourhood, which amounts to 8 times the
// slope per sample. The fixed 5 sets how strongly slopes tilt the normal: a rise of one unit per
// unit along X gives (-8, 5, 0) before normalising. On the border the clamped neighbours repeat
// the edge sample.
Vector3f Heightmap::CalculateNormalSobel(int x, int y) const
{
    auto h = [this](int sx, int sy) { return GetHeight(sx, sy); };
    const float gx =
        h(x + 1, y - 1) + 2.0f * h(x + 1, y) + h(x + 1, y + 1) - h(x - 1, y - 1) - 2.0f * h(x - 1, y) - h(x - 1, y + 1);
    const float gy =
        h(x - 1, y + 1) + 2.0f * h(x, y + 1) + h(x + 1, y + 1) - h(x - 1, y - 1) - 2.0f * h(x, y - 1) - h(x + 1, y - 1);
    return NormalizeSafe(Vector3f(-gx / m_Scale.x, 5.0f, -gy / m_Scale.z));
}

// Blends the normals of the cell's four corners, first along X, then along Z. Blending shortens
// vectors that differ, hence the second normalisation.
Vector3f Heightmap::GetInterpolatedNormal(float u, float v) const
{
    const float fx = (m_Width - 1) * u;
    const float fy = (m_Height - 1) * v;
    const int x0 = int(fx);
    const int y0 = int(fy);
    const float a = fx - x0;
    const float b = fy - y0;
    const Vector3f bottom = LerpVector3(CalculateNormalSobel(x0, y0), CalculateNormalSobel(x0 + 1, y0), a);
    const Vector3f top = LerpVector3(CalculateNormalSobel(x0, y0 + 1), CalculateNormalSobel(x0 + 1, y0 + 1), a);
    return NormalizeSafe(LerpVector3(bottom, top, b));
}

// Angle between the normal and straight up, in degrees. It follows the tilt weighting of
// CalculateNormalSobel. The clamp keeps a rounding error past 1 from turning acos into NaN.
float Heightmap::GetSteepness(float u, float v) const
{
    const Vector3f n = GetInterpolatedNormal(u, v);
    return std::acos(std::clamp(n.y, -1.0f, 1.0f)) * 0.5f / kPi * 360.0f;
}

// Patches are numbered finest level first, row by row within a level. With 2 levels, level 0 takes
// 0 to 15, level 1 starts at 16 and level 2 is 20, so patch (1, 1) of level 1 is 16 + 2 + 1 = 19.
int Heightmap::GetPatchIndexFor(int levels, int x, int y, int level)
{
    int index = 0;
    for (int k = 0; k < level; ++k)
        index += 1 << (2 * (levels - k));
    return index + y * (1 << (levels - level)) + x;
}

// Box relative to the terrain's corner. A patch spans 16 << level intervals, so at level 1 patch 3
// covers intervals 96 to 128. The stored range is a fraction of the height scale and is multiplied
// back here.
AABB Heightmap::GetPatchBounds(int x, int y, int level) const
{
    const int index = GetPatchIndex(x, y, level);
    const float s = float(16 << level);
    const Vector3f min(x * s * m_Scale.x, m_MinMaxPatchHeights[index * 2] * m_Scale.y, y * s * m_Scale.z);
    const Vector3f max((x + 1) * s * m_Scale.x, m_MinMaxPatchHeights[index * 2 + 1] * m_Scale.y,
                       (y + 1) * s * m_Scale.z);
    AABB bounds;
    bounds.SetMinMax(min, max);
    return bounds;
}

// Reads the samples a level keeps, every 1 << level grid steps. r runs along x and c along y: at
// level 2, x = 1 and r = 3 read grid column 19 << 2 = 76.
void Heightmap::GetPatchHeights(int x, int y, int level, float* out) const
{
    for (int r = 0; r < kPatchSamples; ++r)
        for (int c = 0; c < kPatchSamples; ++c)
            out[r * kPatchSamples + c] = GetHeight((x * 16 + r) << level, (y * 16 + c) << level);
}

// Largest vertical distance between the full grid and this level's coarser surface, in world
// units. Each grid sample under the patch is compared with the value blended from its coarse
// neighbours, so the cost quadruples with each level. Level 0 is the full grid and has no error.
float Heightmap::ComputeMaximumHeightError(int x, int y, int level) const
{
    if (level == 0)
        return 0.0f;
    float patch[kPatchSamples * kPatchSamples];
    GetPatchHeights(x, y, level, patch);
    const int step = 1 << level;
    const float inverseStep = 1.0f / float(step);
    const int span = 16 * step;
    float largest = 0.0f;
    for (int r = 0; r <= span; ++r)
    {
        const int r0 = r / step;
        // On the last row r0 is already 16; the limit keeps r1 inside the patch, and a is 0 there.
        // At level 1, r = 5 lies between coarse rows 2 and 3 with a = 0.5.
        const int r1 = std::min(r0 + 1, 16);
        const float a = (r - r0 * step) * inverseStep;
        for (int c = 0; c <= span; ++c)
        {
            const int c0 = c / step;
            const int c1 = std::min(c0 + 1, 16);
            const float b = (c - c0 * step) * inverseStep;
            const float low =
                patch[r0 * kPatchSamples + c0] + (patch[r1 * kPatchSamples + c0] - patch[r0 * kPatchSamples + c0]) * a;
            const float high =
                patch[r0 * kPatchSamples + c1] + (patch[r1 * kPatchSamples + c1] - patch[r0 * kPatchSamples + c1]) * a;
            const float coarse = low + (high - low) * b;
            const float exact = GetHeight(x * span + r, y * span + c);
            largest = std::max(largest, std::fabs(coarse - exact));
        }
    }
    return largest;
}

// Takes the range over the samples this level keeps, and stores it divided by the height scale,
// the form GetPatchBounds expects.
void Heightmap::RecalculateMinMaxHeight(int x, int y, int level)
{
    float patch[kPatchSamples * kPatchSamples];
    GetPatchHeights(x, y, level, patch);
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();
    for (float h : patch)
    {
        low = std::min(low, h);
        high = std::max(high, h);
    }
    const int index = GetPatchIndex(x, y, level);
    m_MinMaxPatchHeights[index * 2] = low / m_Scale.y;
    m_MinMaxPatchHeights[index * 2 + 1] = high / m_Scale.y;
}

// Refreshes the patches of every level that the changed rectangle touches. With delayLod the error
// becomes the pending mark, while the height range is still computed now, so bounds are current
// after the call.
void Heightmap::RecalculateErrorAndBounds(int xBase, int yBase, int width, int height, bool delayLod)
{
    for (int level = 0; level <= m_Levels; ++level)
    {
        const int g = 1 << level;
        const int side = 1 << (m_Levels - level);
        for (int y = 0; y < side; ++y)
        {
            // One sample interval of margin beyond the patch on each side.
            if (!(y * 16 * g + 17 * g >= yBase && y * 16 * g <= yBase + height))
                continue;
            for (int x = 0; x < side; ++x)
            {
                if (!(x * 16 * g + 17 * g >= xBase && x * 16 * g <= xBase + width))
                    continue;
                m_PrecomputedError[GetPatchIndex(x, y, level)] =
                    delayLod ? kPendingError : ComputeMaximumHeightError(x, y, level);
                RecalculateMinMaxHeight(x, y, level);
            }
        }
    }
}

bool Heightmap::ValidateLoadedData()
{
    // The level range is tested first, because GridSizeForLevels shifts by it and a damaged value
    // could make that shift undefined.
    bool valid =
        m_Levels >= 1 && m_Levels <= kMaxLevels && m_Width == GridSizeForLevels(m_Levels) && m_Height == m_Width;
    if (valid)
    {
        const int patches = GetPatchCount();
        valid = m_Heights.size() == std::uint32_t(m_Width * m_Height) &&
                m_PrecomputedError.size() == std::uint32_t(patches) &&
                m_MinMaxPatchHeights.size() == std::uint32_t(patches * 2);
    }
    // Sample spacing must be a positive distance and the height scale a number, or every size and normal is NaN.
    valid = valid && m_Scale.x > 0.0f && m_Scale.z > 0.0f && std::isfinite(m_Scale.x) && std::isfinite(m_Scale.y) &&
            std::isfinite(m_Scale.z);
    if (valid)
        return true;
    // Logged before the reset, so the message shows the loaded numbers.
    TAVIX_LOG_AT(FormatString("Terrain heightmap of %d x %d samples at %d levels is damaged; it is loaded flat.",
                              m_Width, m_Height, m_Levels),
                 kError, m_Owner ? m_Owner->GetHeightmapContextID() : 0);
    ResetToSmallestGrid();
    return false;
}

// Builds a flat grid of 33 x 33 samples. The arrays are cleared before resizing because resizing
// alone keeps old contents. A usable scale is retained, and the negated test also catches NaN.
void Heightmap::ResetToSmallestGrid()
{
    m_Levels = 1;
    m_Width = m_Height = GridSizeForLevels(1);
    m_Heights.clear();
    m_Heights.resize_zeroed(m_Width * m_Height);
    m_PrecomputedError.clear();
    m_PrecomputedError.resize_zeroed(GetPatchCount());
    m_MinMaxPatchHeights.clear();
    m_MinMaxPatchHeights.resize_zeroed(GetPatchCount() * 2);
    if (!(m_Scale.x > 0.0f && m_Scale.z > 0.0f && std::isfinite(m_Scale.x) && std::isfinite(m_Scale.y) &&
          std::isfinite(m_Scale.z)))
        m_Scale = Vector3f(1.0f, 1.0f, 1.0f);
}

void Heightmap::Notify(int flags)
{
    if (m_Owner)
        m_Owner->HeightmapChanged(flags);
}

// --- Physics ---

Heightmap::~Heightmap()
{
    // Shapes on the field go before it, also those of colliders whose game objects were not told.
    const dynamic_array<TerrainCollider*> colliders(m_Colliders);
    // Walks the copy, since Cleanup may take the collider off m_Colliders.
    for (TerrainCollider* collider : colliders)
        collider->Cleanup();
    m_Colliders.clear();
    PhysKit* kit = GetPhysKit();
    if (kit != nullptr && m_PhysicsHeightField != nullptr)
        kit->ReleaseHeightField(m_PhysicsHeightField);
}

// Falls back to index 0 without a material or when the material reports a negative index.
int Heightmap::GetPhysicMaterialIndex() const
{
    const PhysicMaterial* material = m_DefaultPhysicMaterial;
    return material != nullptr ? std::max(material->GetMaterialIndex(), 0) : 0;
}

// Packs one physics sample: height in the low 16 bits, the material index in both upper bytes,
// then the tessellation flag. Height 1000 with material 2 gives 0x020203E8 before the flag. The
// cast through UInt16 stops a negative sample from spreading its sign into the material bits.
UInt32 Heightmap::GetPhysicsSampleWord(int x, int y) const
{
    const UInt32 material = UInt32(GetPhysicMaterialIndex()) & kPhysKitHeightFieldMaterialMask;
    return UInt32(UInt16(m_Heights[x * m_Height + y])) + material * 0x01010000u + kPhysKitHeightFieldTessellationFlag;
}

namespace
{
// The grid's words, element x * height + y: rows along X, columns along Z.
void FillPhysicsDesc(const Heightmap& heightmap, dynamic_array<UInt32>& words, PhysKitHeightFieldDesc& desc)
{
    const int width = heightmap.GetWidth(), height = heightmap.GetHeight();
    words.resize_zeroed(UInt32(width) * height);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            words[x * height + y] = heightmap.GetPhysicsSampleWord(x, y);
    desc.rows = width;
    desc.columns = height;
    // The description points into words, so words must outlive each use of desc.
    desc.samples = words.data();
    desc.sampleStride = 4;
    desc.convexEdgeThreshold = 4.0f;
    desc.thickness = 0.0f;
    desc.verticalExtent = 0.0f;
    desc.flags = 0;
}
} // namespace

// Returns the one field the colliders share, creating it on first demand. The heightmap keeps
// ownership and releases it in its destructor. Null means that physics is not running or the grid
// has no cell.
PhysKitHeightField* Heightmap::CreatePhysicsHeightField()
{
    if (m_PhysicsHeightField != nullptr)
    {
        // May replace the field, so the member is read again after it.
        UpdatePhysicsHeightField();
        return m_PhysicsHeightField;
    }
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Width < 2 || m_Height < 2)
        return nullptr;
    dynamic_array<UInt32> words(kMemTempAlloc);
    PhysKitHeightFieldDesc desc;
    FillPhysicsDesc(*this, words, desc);
    m_PhysicsHeightField = kit->CreateHeightField(desc);
    return m_PhysicsHeightField;
}

// Reloads an existing field and does nothing without one. When the kit accepts the new samples the
// pointer stays, and shapes on it remain attached.
void Heightmap::UpdatePhysicsHeightField()
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_PhysicsHeightField == nullptr)
        return;
    dynamic_array<UInt32> words(kMemTempAlloc);
    PhysKitHeightFieldDesc desc;
    FillPhysicsDesc(*this, words, desc);
    if (kit->LoadHeightField(m_PhysicsHeightField, desc))
        return;
    // Another grid size: the colliders' shapes go with the old field, and come back on the new one.
    const dynamic_array<TerrainCollider*> colliders(m_Colliders);
    // The order matters: shapes off, old field released, new one created, shapes rebuilt. The list
    // was copied beforehand, because cleaned-up colliders may have left m_Colliders and would miss
    // the rebuild.
    for (TerrainCollider* collider : colliders)
        collider->Cleanup();
    kit->ReleaseHeightField(m_PhysicsHeightField);
    m_PhysicsHeightField = kit->CreateHeightField(desc);
    for (TerrainCollider* collider : colliders)
        collider->CreateIgnoringRigidbody(nullptr);
}

// Unlike UpdatePhysicsHeightField this also creates a missing field, and it does so before the
// colliders are rebuilt on it.
void Heightmap::UpdatePhysicsAndColliders()
{
    CreatePhysicsHeightField();
    RecreateColliders();
}

void Heightmap::RecreateColliders()
{
    // A copy: rebuilding unlinks and relinks each collider.
    const dynamic_array<TerrainCollider*> colliders(m_Colliders);
    for (TerrainCollider* collider : colliders)
        collider->CreateIgnoringRigidbody(nullptr);
}

// Removing first keeps each collider in the list once, so it is not cleaned up or rebuilt twice;
// adding it again moves it to the end.
void Heightmap::AddCollider(TerrainCollider* collider)
{
    RemoveCollider(collider);
    m_Colliders.push_back(collider);
}

// Closes the gap by shifting, which preserves the order of the rest. Stopping at the first match
// is enough since AddCollider admits no duplicates, and an unknown collider is ignored.
void Heightmap::RemoveCollider(TerrainCollider* collider)
{
    for (std::uint32_t i = 0; i < m_Colliders.size(); ++i)
        if (m_Colliders[i] == collider)
        {
            for (std::uint32_t j = i + 1; j < m_Colliders.size(); ++j)
                m_Colliders[j - 1] = m_Colliders[j];
            m_Colliders.pop_back();
            return;
        }
}
