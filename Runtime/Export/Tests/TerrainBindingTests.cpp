// The terrain bindings: scripts make terrain assets, read and write their heights and splat weights through checked
// rectangles and arrays, drive patch renderers whose handles empty on Dispose, and set a collider's asset.
#include "Runtime/Export/ScriptBindingSupport.h"
#include "Runtime/Export/Tests/BindingTestFixture.h"
#include "Runtime/Export/Tests/PhysicsBindingTestSupport.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Testing/ObjectsOfClassCleanup.h"

#include <string>
#include <vector>

namespace bindingtest
{
namespace
{
class TerrainBindingTest : public BindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterPhysicsClasses();
        RegisterClass_Texture2D();
        RegisterClass_TerrainData();
        RegisterClass_TerrainCollider();
    }
    void TearDown() override
    {
        // Terrain assets first: they destroy the textures they own.
        DestroyObjectsOfClassForTests(kClassIDTerrainData);
        BindingTest::TearDown();
    }

    // A script-made asset, as the native object.
    TerrainData& NewTerrainData()
    {
        MonoObject* wrapper = Call("NewTerrainData");
        auto* data = static_cast<TerrainData*>(ScriptWrapperToObject(kClassIDTerrainData, wrapper));
        EXPECT_NE(data, nullptr);
        return *data;
    }

    std::vector<std::string> Strings(const char* name, std::initializer_list<void*> arguments)
    {
        std::vector<std::string> strings;
        MonoArray* array = reinterpret_cast<MonoArray*>(Call(name, arguments));
        for (int i = 0; i < ManagedArrayLengthOrZero(array); ++i)
            strings.push_back(ManagedStringToString(static_cast<MonoString**>(ManagedArrayData(array))[i]).c_str());
        return strings;
    }

    static MonoObject* W(Object* object) { return GetScriptWrapper(object); }
};

const std::string kHeightsOut = "TavixException: Trying to access out-of-bounds terrain height information.";
const std::string kAlphamapsOut = "TavixException: Trying to access out-of-bounds terrain alphamap information.";
const std::string kNull = "NullReferenceException: (null)";
} // namespace

TEST_F(TerrainBindingTest, AScriptMadeAssetHasTheSmallestGridAndTakesASize)
{
    TerrainData& data = NewTerrainData();
    EXPECT_EQ(data.GetHeightmap().GetWidth(), 33);
    const std::vector<float> sizes = Floats("TerrainSizes", {W(&data)});
    ASSERT_EQ(m_LastException, "");
    EXPECT_EQ(sizes, (std::vector<float>{33, 33, 33, 129, 64, 16, 96, 2, 16, 3}));
}

TEST_F(TerrainBindingTest, HeightsCrossRowByRowAndAreReadBackAsWritten)
{
    TerrainData& data = NewTerrainData();
    const std::vector<float> heights = Floats("TerrainHeights", {W(&data)});
    ASSERT_EQ(m_LastException, "");
    ASSERT_EQ(heights.size(), 8u);
    for (int x = 0; x < 5; ++x)
        EXPECT_NEAR(heights[x], (6 + x) / 32.0f, 1.0f / 32766) << x;
    EXPECT_EQ(heights[5], 305.0f); // 3 rows of 5
    // Sample (8, 2) lies in the ramp's second row; the default scale makes world heights normalised ones.
    EXPECT_NEAR(heights[6], data.GetHeightmap().GetHeight(8, 2), 1e-6f);
    EXPECT_NEAR(heights[6], 8 / 32.0f, 1.0f / 32766);
    EXPECT_NEAR(heights[7], 8.5f / 32, 1.0f / 32766);
}

TEST_F(TerrainBindingTest, HeightRectanglesAndArraysOutsideTheGridRaise)
{
    TerrainData& data = NewTerrainData();
    const std::vector<std::string> outcomes = Strings("TerrainHeightChecks", {W(&data)});
    ASSERT_EQ(m_LastException, "");
    const std::vector<std::string> expected = {
        "ok",        kHeightsOut, kHeightsOut, kHeightsOut,
        kHeightsOut, kHeightsOut, kNull,       "ArgumentException: The array holds 4 elements; the rectangle needs 9",
        kNull,       "ok"};
    EXPECT_EQ(outcomes, expected);
    // Nothing the refused calls carried reached the grid.
    for (int x = 0; x < 33; ++x)
        for (int y = 0; y < 33; ++y)
            ASSERT_EQ(data.GetHeightmap().GetRawHeight(x, y), 0) << x << "," << y;
}

TEST_F(TerrainBindingTest, DelayedHeightsLeaveTheirPatchesForComputeDelayedLod)
{
    TerrainData& data = NewTerrainData();
    const Heightmap& heightmap = data.GetHeightmap();
    EXPECT_EQ(Ints("TerrainDelayedLod", {W(&data)}),
              (std::vector<int>{heightmap.GetPatchIndex(0, 0, 0), heightmap.GetPatchIndex(0, 0, 1)}));
    EXPECT_EQ(heightmap.GetRawHeight(1, 1), Heightmap::kMaxSample);
}

TEST_F(TerrainBindingTest, SplatPrototypesAndWeightsCrossBothWays)
{
    TerrainData& data = NewTerrainData();
    int two = 2;
    Call("SetTerrainSplats", {W(&data), &two});
    ASSERT_EQ(m_LastException, "");
    const std::vector<float> splats = Floats("TerrainSplats", {W(&data)});
    ASSERT_EQ(m_LastException, "");
    ASSERT_EQ(splats.size(), 15u);
    EXPECT_EQ(std::vector<float>(splats.begin(), splats.begin() + 8), (std::vector<float>{2, 1, 16, 6, 6, 1, 0.5f, 1}));
    EXPECT_NEAR(splats[8], 0.25f, 1.0f / 255);
    EXPECT_NEAR(splats[9], 0.75f, 1.0f / 255);
    EXPECT_EQ(std::vector<float>(splats.begin() + 10, splats.end()), (std::vector<float>{3, 4, 2, 1, 1}));
    EXPECT_EQ(data.GetSplatDatabase().GetSplatPrototypes()[1].tileSize, Vector2f(6, 6));
}

TEST_F(TerrainBindingTest, SplatRectanglesArraysAndNullPrototypesRaiseAndChangeNothing)
{
    TerrainData& data = NewTerrainData();
    int two = 2;
    Call("SetTerrainSplats", {W(&data), &two});
    const std::vector<std::string> outcomes = Strings("TerrainSplatChecks", {W(&data)});
    ASSERT_EQ(m_LastException, "");
    const std::vector<std::string> expected = {kAlphamapsOut,
                                               kAlphamapsOut,
                                               kAlphamapsOut,
                                               "ArgumentException: The array holds 4 elements; the rectangle needs 8",
                                               kNull,
                                               kNull,
                                               "2"};
    EXPECT_EQ(outcomes, expected);
}

TEST_F(TerrainBindingTest, ARendererHandleEmptiesOnDisposeAndThenRaises)
{
    TerrainData& data = NewTerrainData();
    TerrainData& other = NewTerrainData();
    const std::vector<std::string> outcomes = Strings("TerrainRendererHandle", {W(&data), W(&other)});
    ASSERT_EQ(m_LastException, "");
    ASSERT_EQ(outcomes.size(), 6u);
    EXPECT_EQ(outcomes[0], "7 True True");
    EXPECT_EQ(outcomes[1], "ok"); // a second Dispose
    for (std::size_t i = 2; i < outcomes.size(); ++i)
        EXPECT_EQ(outcomes[i].rfind("NullReferenceException", 0), 0u) << outcomes[i];
}

TEST_F(TerrainBindingTest, UsersAreKeptOnceAndNullIsNoUser)
{
    TerrainData& data = NewTerrainData();
    GameObject& user = NewTransform("User", nullptr, Vector3f(0, 0, 0))->GetGameObject();
    MonoObject* result = Call("TerrainUsers", {W(&data), W(&user)});
    ASSERT_NE(result, nullptr) << m_LastException;
    EXPECT_EQ(ManagedStringToString(reinterpret_cast<MonoString*>(result)), "True False False");
}

TEST_F(TerrainBindingTest, ScriptsSetAndReadACollidersAsset)
{
    TerrainData& data = NewTerrainData();
    GameObject& gameObject = NewTransform("Ground", nullptr, Vector3f(0, 0, 0))->GetGameObject();
    auto* collider = static_cast<TerrainCollider*>(
        Object::CreateObjectOfClass(TerrainCollider::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    collider->Reset();
    gameObject.AttachComponent(*collider);
    collider->AwakeObject(kAwakeFromCode);

    EXPECT_EQ(Call("SwapColliderTerrain", {W(collider), W(&data)}), nullptr);
    ASSERT_EQ(m_LastException, "");
    EXPECT_EQ(collider->GetTerrainData(), &data);
    EXPECT_EQ(Call("ColliderTerrain", {W(collider)}), W(&data));
    EXPECT_EQ(Call("SwapColliderTerrain", {W(collider), nullptr}), W(&data));
    EXPECT_EQ(collider->GetTerrainData(), nullptr);
}
} // namespace bindingtest
