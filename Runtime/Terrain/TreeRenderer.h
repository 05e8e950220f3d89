#pragma once
// TreeRenderer: draws the trees of one terrain for a camera. Trees near the camera are drawn with their prototype
// meshes, bent by the wind and, over a cross-fade band, squashed towards a camera-facing plane; trees further away
// are camera-facing billboards whose images come from the imposter texture; whole cells of far trees are one
// billboard mesh each. The trees live in a binary partition of cells of at most 500 trees, which gives culling,
// back-to-front order and the grouping. Not an engine object: the script-side terrain owns one per terrain.

#include "Runtime/Geometry/AABB.h"
#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Terrain/TreeDatabase.h"

#include <memory>
#include <vector>

class Camera;
class ImposterRenderTexture;
class Light;
class Material;
class Mesh;
class Plane;

// One node of the partition: a leaf holds copies of its trees, an internal node splits its trees by a plane.
struct TreeCell
{
    TreeCell();
    ~TreeCell();
    TreeCell(const TreeCell&) = delete;
    TreeCell& operator=(const TreeCell&) = delete;

    EngineVector<TreeInstance> trees;
    AABB bounds;
    Mesh* billboardMesh = nullptr; // owned
    int cachedViewCode = -1;
    int viewCode = 0;
    int billboardState = 0; // 0 no mesh, 1 mesh valid, -1 valid but not yet used this frame
    Vector3f planeNormal = Vector3f(0, 0, 0);
    float planeDistance = 0.0f; // the positive side holds the left child
    std::unique_ptr<TreeCell> left, right;

    bool IsLeaf() const { return left == nullptr; }
};

class TreeRenderer
{
public:
    enum
    {
        kCellTreeLimit = 500,
        // Trees a far billboard mesh holds: four 16-bit indexed vertices each.
        kMaxTreesPerBillboardMesh = 16000
    };
    static const char* const kBillboardShaderName;

    // Draws nothing when the database has no prototype with a material.
    TreeRenderer(TreeDatabase* database, const Vector3f& position, int lightmapIndex);
    // Everything it made: meshes, the billboard material, the imposter, the partition.
    ~TreeRenderer();
    TreeRenderer(const TreeRenderer&) = delete;
    TreeRenderer& operator=(const TreeRenderer&) = delete;

    // Queues the trees for the camera; at most four lights are handed to the tree shaders.
    void Render(Camera& camera, Light* const* lights, int lightCount, float meshDistance, float billboardDistance,
                float crossFade, int maxMeshTrees, int layer);
    // The same from the camera's position, forward direction and world-to-clip matrix (null camera: draws go to
    // the scene's list).
    void Render(Camera* camera, const Vector3f& cameraPosition, const Vector3f& cameraForward,
                const Matrix4x4f& worldToClip, Light* const* lights, int lightCount, float meshDistance,
                float billboardDistance, float crossFade, int maxMeshTrees, int layer);
    // Queues the mesh trees outside the camera's view whose shadows from the light may fall into it; answers how
    // many.
    int RenderShadowCasters(Light& light, Camera& camera, float distance, int maxMeshTrees, int layer);
    // The same from the camera's position and world-to-clip matrix and the direction the light travels in.
    int RenderShadowCasters(Camera* camera, const Vector3f& cameraPosition, const Matrix4x4f& worldToClip,
                            const Vector3f& lightDirection, float distance, int maxMeshTrees, int layer);
    // Adds one tree without rebuilding the partition, unless its cell is full.
    void InjectTree(const TreeInstance& tree);
    // Rebuilds the partition from the database.
    void ReloadTrees();
    void RemoveTrees() { ReloadTrees(); }
    void InvalidateImposters();
    // Frees the renderers scripts still held when the engine stopped. It runs after every engine object was
    // destroyed, the renderers' meshes, material and imposter objects among them, so only their own memory goes.
    static void FreeRenderersLeftAtShutdown();
    int GetLightmapIndex() const { return m_LightmapIndex; }
    void SetLightmapIndex(int index) { m_LightmapIndex = index; }

    // The wind at the point and the rotation that bends a tree of the bend factor at the time.
    static void ComputeTreeBend(const Vector3f& position, float bend, float time, Matrix4x4f& matrix, Vector4f& wind);
    // Where the camera is against the box in x and z (0 to 8; 4 inside).
    static int ComputeViewCode(const Vector3f& camera, const AABB& bounds);

    // --- Inspection (tests and benchmarks) ---
    const TreeCell* GetRoot() const { return m_Root.get(); }
    bool IsUsable() const { return m_Database != nullptr; }
    // Null when the renderer draws nothing.
    TreeDatabase* GetDatabase() const { return m_Database; }
    const std::vector<TreeInstance*>& GetMeshTrees() const { return m_MeshTrees; }
    const std::vector<TreeCell*>& GetCellBillboards() const { return m_CellBillboards; }
    const std::vector<TreeInstance*>& GetFarBillboards() const { return m_FarBillboards; }
    int GetFarBillboardMeshCount() const { return int(m_FarMeshes.size()); }
    ImposterRenderTexture* GetImposter() const { return m_Imposter.get(); }
    Material* GetBillboardMaterial() const { return m_BillboardMaterial; }
    // The squash amount and shadow flag the last Render gave its mesh trees, in list order.
    const std::vector<Vector4f>& GetMeshTreeDraws() const { return m_MeshTreeDraws; }

private:
    static void ForgetCellMeshes(TreeCell* cell);
    Vector3f WorldPosition(const TreeInstance& tree) const;
    bool HasRenderData(const TreeInstance& tree) const;
    void EncloseTree(AABB& bounds, bool& empty, const TreeInstance& tree) const;
    std::unique_ptr<TreeCell> BuildCell(EngineVector<TreeInstance>& trees);
    void CollectTrees(TreeCell& cell, const Plane* planes);
    void CollectShadowCasters(TreeCell& cell, const Plane* frustum, const Plane* casterPlanes, int casterPlaneCount,
                              std::vector<TreeInstance*>& selected);
    void BuildBillboardMesh(Mesh& mesh, TreeInstance* const* trees, int count, bool withIndices) const;
    void SortCellBillboard(TreeCell& cell);
    void SetupBillboardProperties(const Vector3f& cameraPosition);
    void QueueTreeMesh(Camera* camera, Mesh& mesh, const Vector3f& position, Material* material, int subMesh, int layer,
                       bool shadows, float widthScale, float heightScale);
    void QueueMeshTrees(Camera* camera, const std::vector<TreeInstance*>& trees, const Vector3f& cameraForward,
                        int layer, bool shadowPass);

    MaterialPropertyBlock m_Properties;
    TreeDatabase* m_Database = nullptr;
    Vector3f m_TerrainSize = Vector3f(0, 0, 0);
    Vector3f m_Position;
    std::unique_ptr<TreeCell> m_Root;
    float m_SqrBillboardDistance = 0.0f;
    float m_SqrMeshDistance = 0.0f;
    float m_CrossFade = 0.0f;
    float m_SqrFadeEnd = 0.0f;
    int m_LightmapIndex;
    Vector3f m_CameraPosition = Vector3f(0, 0, 0);
    std::vector<Mesh*> m_FarMeshes;
    std::vector<TreeInstance*> m_MeshTrees;
    std::vector<TreeCell*> m_CellBillboards;
    std::vector<TreeInstance*> m_FarBillboards;
    std::vector<Vector4f> m_MeshTreeDraws;
    Material* m_BillboardMaterial = nullptr;
    std::unique_ptr<ImposterRenderTexture> m_Imposter;
};
