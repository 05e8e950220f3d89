#pragma once
// Heightmap: the height field of one terrain asset, stored inside it as "m_Heightmap". A square grid of 16-bit
// samples (0 = height 0, 32766 = scale.y) of 2^m_Levels * 16 + 1 samples per side; sample (x, y) lies along world X
// and Z and is element x * m_Height + y. The grid is cut into 17 x 17-sample patches at levels 0 (finest, step 1) to
// m_Levels (one patch, step 2^m_Levels); for each patch and level it keeps the largest height error against the full
// surface and the lowest and highest sample, so level-of-detail choice and culling never touch samples.
// Invariant after a load was checked (ValidateLoadedData) or after SetResolution: the sizes and array lengths agree,
// so every query stays inside the arrays.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/dynamic_array.h"

class Mesh;
class PhysicMaterial;
class TerrainCollider;
class TerrainRenderer;
struct PhysKitHeightField;

// What a heightmap tells the asset that holds it when its heights, size or resolution change.
class HeightmapOwner
{
public:
    // Sends the terrain-changed flags (1 heights, resolution or size; 4 heights with delayed level of detail).
    virtual void HeightmapChanged(int flags) = 0;
    // The instance ID that log messages name.
    virtual SInt32 GetHeightmapContextID() const = 0;

protected:
    ~HeightmapOwner() = default;
};

enum
{
    kTerrainChangedHeightmap = 1,
    kTerrainChangedTreeInstances = 2,
    kTerrainChangedDelayedHeightmapUpdate = 4,
    kTerrainChangedTreePrototypes = 8,
    kTerrainChangedDetailLayers = 16,
    kTerrainChangedWillBeDestroyed = 256
};

class Heightmap
{
public:
    DECLARE_SERIALIZE(Heightmap)

    enum
    {
        kPatchSamples = 17,
        kMaxSample = 32766,
        // 4097 x 4097 samples; a script value above it would over-allocate.
        kMaxLevels = 8,
        kMaxResolution = (1 << kMaxLevels) * 16 + 1
    };

    explicit Heightmap(HeightmapOwner* owner = nullptr);
    // Releases the physics height field, and first the shapes of the colliders on it.
    ~Heightmap();
    Heightmap(const Heightmap&) = delete;
    Heightmap& operator=(const Heightmap&) = delete;

    // --- Sizes ---
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetLevels() const { return m_Levels; }
    const Vector3f& GetScale() const { return m_Scale; }
    // ((width - 1) * scale.x, scale.y, (height - 1) * scale.z).
    Vector3f GetSize() const;
    // Scale from a world size; errors and bounds are recomputed and the owner told (flags 1).
    void SetSize(const Vector3f& size);
    // The grid SetResolution would choose: 2^L * 16 + 1 with L >= 1 from res / 17 raised to a power of two.
    static int GetAdjustedSize(int resolution);
    // Resizes the grid (samples keep their array positions; new ones are 0) and tells the owner (flags 1). A
    // resolution whose grid would exceed kMaxResolution is refused with an error; false then.
    bool SetResolution(int resolution);

    // --- Heights ---
    // World height of sample (x, y), each clamped to the grid.
    float GetHeight(int x, int y) const;
    SInt16 GetRawHeight(int x, int y) const { return m_Heights[x * m_Height + y]; }
    // Normalised heights (0..1) of a rectangle, out[j * width + i] = sample (xBase + i, yBase + j). The rectangle must
    // lie inside the grid (IsRectangleInside).
    void GetHeights(int xBase, int yBase, int width, int height, float* out) const;
    // Writes normalised heights (same layout), quantised to samples and clamped to 0..32766; recomputes the errors
    // (or marks them pending with delayLod) and the bounds of every patch the rectangle touches, then tells the owner
    // (flags 4 with delayLod, else 1). A rectangle outside the grid is refused with an error: false, nothing changes.
    bool SetHeights(int xBase, int yBase, int width, int height, const float* in, bool delayLod);
    bool IsRectangleInside(int xBase, int yBase, int width, int height) const;
    // Computes the errors left pending by delayed edits; out gets their patch indices by level, then y, then x.
    void ComputeDelayedLod(dynamic_array<int>& out);

    // --- Queries at normalised positions (u along X, v along Z; outside [0, 1] reads the border) ---
    float GetInterpolatedHeight(float u, float v) const;
    Vector3f GetInterpolatedNormal(float u, float v) const;
    // Slope in degrees.
    float GetSteepness(float u, float v) const;
    // Sobel normal of sample (x, y) from clamped heights.
    Vector3f CalculateNormalSobel(int x, int y) const;

    // --- Patches ---
    static int GetPatchIndexFor(int levels, int x, int y, int level);
    int GetPatchIndex(int x, int y, int level) const { return GetPatchIndexFor(m_Levels, x, y, level); }
    int GetPatchCount() const { return GetPatchIndex(0, 0, m_Levels) + 1; }
    float GetPrecomputedError(int x, int y, int level) const { return m_PrecomputedError[GetPatchIndex(x, y, level)]; }
    // Terrain-local bounds of the patch from its lowest and highest sample.
    AABB GetPatchBounds(int x, int y, int level) const;
    // The 17 x 17 world heights of the patch, element r * 17 + c = sample ((x * 16 + r) * 2^level, (y * 16 + c) *
    // 2^level).
    void GetPatchHeights(int x, int y, int level, float* out) const;
    // Largest difference between the patch drawn at its level and the full-resolution surface; 0 at level 0.
    float ComputeMaximumHeightError(int x, int y, int level) const;
    // Fills a render patch mesh: 289 vertices (position, Sobel normal across the renderer's neighbours, texture
    // coordinate over the grid), bounds from the patch, and the index list of the edge mask.
    void BuildPatchMesh(Mesh& mesh, int x, int y, int level, int edgeMask, const TerrainRenderer* renderer) const;
    static void SetPatchIndices(Mesh& mesh, int edgeMask);
    // GetHeight that continues into the renderer's neighbouring terrains (shared border samples counted once).
    float GetHeightRespectingNeighbors(int x, int y, const TerrainRenderer* renderer) const;
    Vector3f CalculateNormalSobelRespectingNeighbors(int x, int y, const TerrainRenderer* renderer) const;
    // Recomputes the errors (or sets them pending) and bounds of every patch within one sample of the rectangle.
    void RecalculateErrorAndBounds(int xBase, int yBase, int width, int height, bool delayLod);

    // --- Loading ---
    // Checks a loaded grid: width = height = 2^levels * 16 + 1 with 1 <= levels <= kMaxLevels, and the arrays as
    // long as that grid needs. On a mismatch it logs once and falls back to a flat grid of the smallest size.
    bool ValidateLoadedData();

    // --- Physics ---
    // The physics kit's height field of the grid, made when missing (null without a kit).
    PhysKitHeightField* CreatePhysicsHeightField();
    PhysKitHeightField* GetPhysicsHeightField() const { return m_PhysicsHeightField; }
    // Reloads the existing height field from the grid.
    void UpdatePhysicsHeightField();
    // CreatePhysicsHeightField, then every collider on the field rebuilds its shape.
    void UpdatePhysicsAndColliders();
    void RecreateColliders();
    // The kit word of a sample: height, the material's low seven bits for both triangles, the tessellation flag.
    UInt32 GetPhysicsSampleWord(int x, int y) const;
    // The kit index of the default physic material; 0 when there is none.
    int GetPhysicMaterialIndex() const;
    void AddCollider(TerrainCollider* collider);
    void RemoveCollider(TerrainCollider* collider);

    PPtr<PhysicMaterial> GetDefaultPhysicMaterial() const { return m_DefaultPhysicMaterial; }
    void SetDefaultPhysicMaterial(PPtr<PhysicMaterial> material) { m_DefaultPhysicMaterial = material; }
    HeightmapOwner* GetOwner() const { return m_Owner; }

private:
    void RecalculateMinMaxHeight(int x, int y, int level);
    void Notify(int flags);
    void ResetToSmallestGrid();

    HeightmapOwner* m_Owner;
    PhysKitHeightField* m_PhysicsHeightField = nullptr;
    dynamic_array<TerrainCollider*> m_Colliders;

    dynamic_array<SInt16> m_Heights;
    dynamic_array<float> m_PrecomputedError;
    dynamic_array<float> m_MinMaxPatchHeights;
    PPtr<PhysicMaterial> m_DefaultPhysicMaterial;
    SInt32 m_Width = 0;
    SInt32 m_Height = 0;
    SInt32 m_Levels = 0;
    Vector3f m_Scale = Vector3f(1.0f, 1.0f, 1.0f);
};

template <class TransferFunction> void Heightmap::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Heights);
    transfer.Align();
    TRANSFER(m_PrecomputedError);
    TRANSFER(m_MinMaxPatchHeights);
    TRANSFER(m_DefaultPhysicMaterial);
    TRANSFER_AS_INT(m_Width);
    TRANSFER_AS_INT(m_Height);
    TRANSFER_AS_INT(m_Levels);
    TRANSFER(m_Scale);
}
