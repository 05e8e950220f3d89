// The terrain collider on the rigid-body kit: rays hit the height field at its sampled heights, bodies roll down it,
// and the shape follows height edits, asset changes and the asset's destruction.

#include "Runtime/Terrain/TerrainCollider.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Dynamics/Bullet/BulletPhysKit.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsSimulation.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace
{
class TerrainColliderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Kit.reset(CreateBulletPhysKit());
        ASSERT_NE(m_Kit, nullptr);
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Behaviour,
                                &RegisterClass_GameManager, &RegisterClass_GlobalGameManager,
                                &RegisterClass_TimeManager, &RegisterClass_PhysicsManager,
                                &RegisterClass_PhysicMaterial, &RegisterClass_Collider, &RegisterClass_SphereCollider,
                                &RegisterClass_CapsuleCollider, &RegisterClass_Rigidbody, &RegisterClass_Texture2D,
                                &RegisterClass_TerrainData, &RegisterClass_TerrainCollider});
        SetPhysKit(m_Kit.get());
        StartTestMessageHandling();
        m_Time = NewResetObject<TimeManager>();
        SetManagerSlot(kTimeManagerSlot, m_Time);
        m_Time->ChangeFixedTimestep(0.02f);
    }
    void TearDown() override
    {
        // Game objects first, so shapes go while the kit and the height fields exist; then the assets.
        DestroyObjectsOfClassForTests(kClassIDGameObject);
        DestroyObjectsOfClassForTests(kClassIDTerrainData);
        DestroyObjectsOfClassForTests(Object::kClassID);
        ClearPhysicsSimulationState();
        CleanupAllClassRecords();
        SetPhysKit(nullptr);
        m_Kit.reset();
    }

    static GameObject& NewObject(const char* name, const Vector3f& position)
    {
        GameObject* gameObject = NewTestGameObject(name, false);
        Transform* transform = NewResetObject<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        gameObject->MakeActive();
        return *gameObject;
    }
    template <class T> static T& Add(GameObject& gameObject)
    {
        T* component = NewResetObject<T>();
        gameObject.AttachComponent(*component);
        component->AwakeObject(AwakeMode(kAwakeFromCode | kAwakeActivation));
        return *component;
    }

    // A 33 x 33 terrain of 64 x 20 x 64 world units whose height rises along X: sample x is at x / 32 of full height.
    static TerrainData* RampTerrain()
    {
        TerrainData* data = NewResetObject<TerrainData>(kMemTerrain);
        Heightmap& heightmap = data->GetHeightmap();
        heightmap.SetResolution(0);
        heightmap.SetSize(Vector3f(64.0f, 20.0f, 64.0f));
        std::vector<float> heights(33 * 33);
        for (int y = 0; y < 33; ++y)
            for (int x = 0; x < 33; ++x)
                heights[y * 33 + x] = x / 32.0f;
        heightmap.SetHeights(0, 0, 33, 33, heights.data(), false);
        return data;
    }

    TerrainCollider& NewTerrainObject(TerrainData* data, const Vector3f& position)
    {
        GameObject& terrain = NewObject("Terrain", position);
        TerrainCollider* collider = NewResetObject<TerrainCollider>();
        collider->SetTerrainData(data);
        terrain.AttachComponent(*collider);
        collider->AwakeObject(AwakeMode(kAwakeFromCode | kAwakeActivation));
        data->AddUser(&terrain);
        return *collider;
    }

    static bool CastDown(Collider& collider, float x, float z, RaycastHit& hit)
    {
        return collider.Raycast(Ray(Vector3f(x, 100.0f, z), Vector3f(0, -1, 0)), 1000.0f, hit);
    }

    std::unique_ptr<PhysKit> m_Kit;
    TimeManager* m_Time = nullptr;
};
} // namespace

TEST_F(TerrainColliderTest, RaysHitTheSampledHeightsAtTheTransformPosition)
{
    TerrainData* data = RampTerrain();
    const Vector3f origin(-10.0f, 3.0f, 5.0f);
    TerrainCollider& collider = NewTerrainObject(data, origin);
    ASSERT_NE(collider.GetShapeIfExists(), nullptr);
    const Heightmap& heightmap = data->GetHeightmap();
    EXPECT_EQ(collider.GetInverseTerrainSize(), Vector3f(1.0f / 64.0f, 1.0f / 20.0f, 1.0f / 64.0f));

    // At samples, between them (the cell's own diagonal split), and nowhere beyond the terrain.
    const float points[][2] = {{10.0f, 10.0f}, {33.0f, 20.0f}, {50.5f, 7.25f}, {63.0f, 63.0f}};
    for (const auto& p : points)
    {
        RaycastHit hit;
        ASSERT_TRUE(CastDown(collider, origin.x + p[0], origin.z + p[1], hit)) << p[0] << ", " << p[1];
        const float expected = origin.y + heightmap.GetInterpolatedHeight(p[0] / 64.0f, p[1] / 64.0f);
        EXPECT_NEAR(hit.point.y, expected, 1e-3f) << p[0] << ", " << p[1];
        EXPECT_EQ(hit.collider, &collider);
        // The texture coordinate is the hit's place over the terrain's square, in both sets.
        for (int set : {0, 1})
        {
            const Vector2f uv =
                CalculateRaycastTexCoord(hit.collider, Vector2f(hit.u, hit.v), hit.point, hit.faceID, set);
            EXPECT_NEAR(uv.x, p[0] / 64.0f, 1e-5f) << set;
            EXPECT_NEAR(uv.y, p[1] / 64.0f, 1e-5f) << set;
        }
        // The ramp rises 20 over 64 along X: its normal leans back against X.
        EXPECT_NEAR(hit.normal.x, -20.0f / std::sqrt(64.0f * 64.0f + 20.0f * 20.0f), 1e-3f);
    }
    RaycastHit miss;
    EXPECT_FALSE(CastDown(collider, origin.x - 1.0f, origin.z + 10.0f, miss));

    // A rotated terrain object keeps its surface unrotated at its position.
    Transform& transform = *collider.GetGameObject().FindComponent<Transform>();
    transform.SetRotation(Quaternionf(0.0f, 0.3826834f, 0.0f, 0.9238795f));
    RaycastHit turned;
    ASSERT_TRUE(CastDown(collider, origin.x + 33.0f, origin.z + 20.0f, turned));
    EXPECT_NEAR(turned.point.y, origin.y + heightmap.GetInterpolatedHeight(33.0f / 64.0f, 20.0f / 64.0f), 1e-3f);
}

TEST_F(TerrainColliderTest, ASphereRollsDownTheSlopeAndRests)
{
    // A valley: down along X to the middle, up again.
    TerrainData* data = NewResetObject<TerrainData>(kMemTerrain);
    Heightmap& heightmap = data->GetHeightmap();
    heightmap.SetResolution(0);
    heightmap.SetSize(Vector3f(64.0f, 16.0f, 64.0f));
    std::vector<float> heights(33 * 33);
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x)
            heights[y * 33 + x] = std::abs(x - 16) / 16.0f;
    heightmap.SetHeights(0, 0, 33, 33, heights.data(), false);
    NewTerrainObject(data, Vector3f(0.0f, 0.0f, 0.0f));

    GameObject& ball = NewObject("Ball", Vector3f(52.0f, 14.0f, 32.0f));
    Add<SphereCollider>(ball);
    Add<Rigidbody>(ball);
    for (int step = 0; step < 600; ++step)
        PhysicsSimulate();
    const Vector3f rest = ball.FindComponent<Transform>()->GetPosition();
    // Down in the valley's floor, on the surface, not through it.
    EXPECT_NEAR(rest.x, 32.0f, 3.0f);
    EXPECT_GT(rest.y, 0.3f);
    EXPECT_LT(rest.y, 2.5f);
}

TEST_F(TerrainColliderTest, ShapeFollowsEditsAssetsAndTheAssetsDestruction)
{
    TerrainData* data = RampTerrain();
    TerrainCollider& collider = NewTerrainObject(data, Vector3f(0.0f, 0.0f, 0.0f));
    ASSERT_NE(collider.GetShapeIfExists(), nullptr);

    // A height edit reaches the kit's samples and rebuilds the shape.
    const float top[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    data->GetHeightmap().SetHeights(4, 4, 2, 2, top, false);
    RaycastHit hit;
    ASSERT_TRUE(CastDown(collider, 8.0f, 8.0f, hit));
    EXPECT_NEAR(hit.point.y, 20.0f, 1e-3f);
    // Cells beside the raised block are not flat: both triangles of each follow the height field's own split.
    for (const std::array<float, 2>& p :
         {std::array<float, 2>{6.5f, 7.5f}, {7.5f, 6.5f}, {11.5f, 10.5f}, {10.5f, 11.5f}})
    {
        ASSERT_TRUE(CastDown(collider, p[0], p[1], hit));
        EXPECT_NEAR(hit.point.y, data->GetHeightmap().GetInterpolatedHeight(p[0] / 64.0f, p[1] / 64.0f), 1e-3f)
            << p[0] << ", " << p[1];
    }

    // The same asset again changes nothing; another asset (of another grid) rebuilds on it.
    PhysKitShape* before = collider.GetShapeIfExists();
    collider.SetTerrainData(data);
    EXPECT_EQ(collider.GetShapeIfExists(), before);
    TerrainData* larger = RampTerrain();
    larger->GetHeightmap().SetResolution(51);
    collider.SetTerrainData(larger);
    ASSERT_NE(collider.GetShapeIfExists(), nullptr);
    ASSERT_TRUE(CastDown(collider, 100.0f, 10.0f, hit));

    // Destroying the asset takes the shape first (its users hear "OnTerrainChanged" 256), then the field.
    larger->AddUser(&collider.GetGameObject());
    DestroyObjectImmediately(larger);
    EXPECT_EQ(collider.GetShapeIfExists(), nullptr);
}

TEST_F(TerrainColliderTest, TreesWithCapsulePrefabsStandAsCapsules)
{
    // A flat terrain at height 0 with two prototypes: a prefab with a capsule collider and one without (the
    // prefabs stand at the origin, away from the rays below).
    TerrainData* data = NewResetObject<TerrainData>(kMemTerrain);
    data->GetHeightmap().SetResolution(0);
    data->GetHeightmap().SetSize(Vector3f(64.0f, 20.0f, 64.0f));
    GameObject& trunk = NewObject("Trunk", Vector3f(0, 0, 0));
    CapsuleCollider& capsule = Add<CapsuleCollider>(trunk);
    capsule.SetRadius(0.5f);
    capsule.SetHeight(4.0f);
    capsule.SetCenter(Vector3f(0, 2, 0));
    GameObject& bush = NewObject("Bush", Vector3f(0, 0, 0));
    TreeDatabase& trees = data->GetTreeDatabase();
    trees.GetTreePrototypes().resize(2);
    trees.GetTreePrototypes()[0].prefab = PPtr<GameObject>(&trunk);
    trees.GetTreePrototypes()[1].prefab = PPtr<GameObject>(&bush);
    TreeInstance tree;
    tree.position = Vector3f(0.5f, 0.0f, 0.5f);
    tree.widthScale = 2.0f;
    trees.GetInstances().push_back(tree);
    tree.position = Vector3f(0.25f, 0.0f, 0.5f);
    tree.index = 1;
    trees.GetInstances().push_back(tree);

    NewTerrainObject(data, Vector3f(0, 0, 0));
    // A ray along x at height 2 through z = 32 meets the capsule of radius 1 around x = 32, not the bush at x = 16.
    PhysKitRaycastHit hit;
    ASSERT_TRUE(m_Kit->RaycastClosestShape(PhysicsSceneInstance(), Vector3f(0, 2, 32), Vector3f(1, 0, 0), 100.0f,
                                           0xFFFFFFFFu, hit));
    EXPECT_NEAR(hit.worldImpact.x, 31.0f, 0.05f);
    // Above the capsule's top (2 + 2 high) nothing stands.
    EXPECT_FALSE(m_Kit->RaycastClosestShape(PhysicsSceneInstance(), Vector3f(0, 4.5f, 32), Vector3f(1, 0, 0), 100.0f,
                                            0xFFFFFFFFu, hit));
}

TEST_F(TerrainColliderTest, HoleCellsLetBodiesAndRaysThroughAndHitsNameTheirCellsMaterial)
{
    // A flat terrain 5 high on cells of 2 x 2 units, with a physic material of its own.
    PhysicMaterial* material = NewResetObject<PhysicMaterial>();
    material->AwakeObject(kAwakeFromCode);
    const int materialIndex = material->GetMaterialIndex();
    ASSERT_GT(materialIndex, 2);
    TerrainData* data = NewResetObject<TerrainData>(kMemTerrain);
    Heightmap& heightmap = data->GetHeightmap();
    heightmap.SetResolution(0);
    heightmap.SetSize(Vector3f(64.0f, 20.0f, 64.0f));
    heightmap.SetDefaultPhysicMaterial(PPtr<PhysicMaterial>(material));
    const std::vector<float> flat(33 * 33, 0.25f);
    heightmap.SetHeights(0, 0, 33, 33, flat.data(), false);
    TerrainCollider& collider = NewTerrainObject(data, Vector3f(0, 0, 0));
    ASSERT_NE(collider.GetShapeIfExists(), nullptr);

    // Cells (8, 8) to (9, 9) become holes (material 1, the terrain shape's hole material) and cell (20, 20) takes
    // material 5 in its low bits, as sample words written to the terrain's height field.
    const auto withMaterial = [&](int x, int y, UInt32 low)
    {
        const UInt32 word = heightmap.GetPhysicsSampleWord(x, y) & ~(0x7F7Fu << kPhysKitHeightFieldMaterial0Shift);
        return word | low * 0x01010000u;
    };
    const UInt32 holes[4] = {withMaterial(8, 8, 1), withMaterial(8, 9, 1), withMaterial(9, 8, 1),
                             withMaterial(9, 9, 1)};
    ASSERT_TRUE(m_Kit->ModifyHeightFieldSamples(heightmap.GetPhysicsHeightField(), 8, 8, 2, 2, holes, 8));
    const UInt32 marked = withMaterial(20, 20, 5);
    ASSERT_TRUE(m_Kit->ModifyHeightFieldSamples(heightmap.GetPhysicsHeightField(), 20, 20, 1, 1, &marked, 4));

    RaycastHit hit;
    EXPECT_FALSE(CastDown(collider, 18.0f, 18.0f, hit));
    EXPECT_FALSE(CastDown(collider, 17.0f, 19.5f, hit));
    ASSERT_TRUE(CastDown(collider, 21.0f, 18.0f, hit));
    EXPECT_NEAR(hit.point.y, 5.0f, 1e-3f);

    PhysKitRaycastHit kitHit;
    EXPECT_FALSE(m_Kit->RaycastClosestShape(PhysicsSceneInstance(), Vector3f(18, 10, 18), Vector3f(0, -1, 0), 100.0f,
                                            0xFFFFFFFFu, kitHit));
    ASSERT_TRUE(m_Kit->RaycastClosestShape(PhysicsSceneInstance(), Vector3f(30, 10, 30), Vector3f(0, -1, 0), 100.0f,
                                           0xFFFFFFFFu, kitHit));
    EXPECT_EQ(kitHit.materialIndex, materialIndex);
    ASSERT_TRUE(m_Kit->RaycastClosestShape(PhysicsSceneInstance(), Vector3f(41, 10, 40.5f), Vector3f(0, -1, 0), 100.0f,
                                           0xFFFFFFFFu, kitHit));
    EXPECT_EQ(kitHit.materialIndex, (materialIndex & ~0x7F) | 5);

    // A ball over the hole block falls through; one beside it stays on the surface.
    GameObject& falling = NewObject("Falling", Vector3f(18.0f, 8.0f, 18.0f));
    Add<SphereCollider>(falling);
    Add<Rigidbody>(falling);
    GameObject& resting = NewObject("Resting", Vector3f(26.0f, 8.0f, 18.0f));
    Add<SphereCollider>(resting);
    Add<Rigidbody>(resting);
    for (int step = 0; step < 150; ++step)
        PhysicsSimulate();
    EXPECT_LT(falling.FindComponent<Transform>()->GetPosition().y, 0.0f);
    EXPECT_NEAR(resting.FindComponent<Transform>()->GetPosition().y, 5.5f, 0.05f);
}
