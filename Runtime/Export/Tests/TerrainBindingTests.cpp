// The terrain bindings: scripts make terrain assets, read and write their heights, splat weights, detail layers and
// trees through checked rectangles and arrays, drive patch, detail and tree renderers whose handles empty on Dispose
// or Cleanup, set wind zones and a collider's asset.
#include "Runtime/Export/ScriptBindingSupport.h"
#include "Runtime/Export/Tests/BindingTestFixture.h"
#include "Runtime/Export/Tests/PhysicsBindingTestSupport.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Runtime/Terrain/Tree.h"
#include "Runtime/Terrain/WindZone.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"

#include <string>
#include <vector>

namespace bindingtest
{
namespace
{
// Adds the classes, the graphics device and the helpers that the terrain probes need. Most tests
// make an asset from script, run one probe on it, and then compare both the probe's answer and the
// native asset.
class TerrainBindingTest : public BindingTest
{
protected:
    // A class that a test creates, whether from script or through AttachNew, has to be registered
    // here first.
    void RegisterMoreClasses() override
    {
        RegisterPhysicsClasses();
        RegisterClass_Texture2D();
        RegisterClass_TerrainData();
        RegisterClass_TerrainCollider();
        RegisterClass_Shader();
        RegisterClass_Material();
        RegisterClass_WindZone();
        RegisterClass_Tree();
    }
    void SetUp() override
    {
        // The detail renderer's materials build their property sheets against the current device.
        SetGfxDevice(new NullGfxDevice());
        // Comes after the device is set, so the device exists for everything the base creates.
        BindingTest::SetUp();
    }
    // Undoes SetUp from the top down: assets, then the objects of the base, then the shader class,
    // and the device last, since the steps before it may still use it.
    void TearDown() override
    {
        // Terrain assets first: they destroy the textures they own.
        DestroyObjectsOfClassForTests(kClassIDTerrainData);
        BindingTest::TearDown();
        Shader::CleanupClass();
        DestroyGfxDevice();
    }

    // A script-made asset, as the native object.
    TerrainData& NewTerrainData()
    {
        // The asset is made by the script and then traced back from its wrapper, so the tests work
        // on the same object the script sees.
        MonoObject* wrapper = Call("NewTerrainData");
        auto* data = static_cast<TerrainData*>(ScriptWrapperToObject(kClassIDTerrainData, wrapper));
        EXPECT_NE(data, nullptr);
        return *data;
    }

    // Calls a probe that returns a string array and copies it out. If the probe raised, the array
    // is null, its length counts as zero and the result is empty, so the comparisons in the tests
    // fail instead of reading through null.
    std::vector<std::string> Strings(const char* name, std::initializer_list<void*> arguments)
    {
        std::vector<std::string> strings;
        MonoArray* array = reinterpret_cast<MonoArray*>(Call(name, arguments));
        for (int i = 0; i < ManagedArrayLengthOrZero(array); ++i)
            strings.push_back(ManagedStringToString(static_cast<MonoString**>(ManagedArrayData(array))[i]).c_str());
        return strings;
    }

    // Reference arguments go to Call as the wrapper pointer itself, unlike ints and floats, which
    // go by address.
    static MonoObject* W(Object* object) { return GetScriptWrapper(object); }

    // A new component of the class on the game object, awake.
    template <class T> static T* AttachNew(GameObject& gameObject)
    {
        auto* component =
            static_cast<T*>(Object::CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        // Puts the fields at their defaults before the component is attached and awakened, so that
        // it does not start on unset values.
        component->Reset();
        gameObject.AttachComponent(*component);
        component->AwakeObject(kAwakeFromCode);
        return component;
    }
};

// The probes answer with the short type name and the message, without the namespace, and the tests
// compare the whole text.
const std::string kHeightsOut = "TavixException: Trying to access out-of-bounds terrain height information.";
const std::string kAlphamapsOut = "TavixException: Trying to access out-of-bounds terrain alphamap information.";
const std::string kDetailsOut = "TavixException: Trying to access out-of-bounds terrain detail information.";
const std::string kNull = "NullReferenceException: (null)";
} // namespace

TEST_F(TerrainBindingTest, AScriptMadeAssetHasTheSmallestGridAndTakesASize)
{
    TerrainData& data = NewTerrainData();
    // 33 samples on a side span 32 cells, which is why the heights below are fractions of 32.
    EXPECT_EQ(data.GetHeightmap().GetWidth(), 33);
    const std::vector<float> sizes = Floats("TerrainSizes", {W(&data)});
    // Checked before the values, so that a probe that raised shows its exception rather than a
    // puzzling difference in numbers. The other tests do the same.
    ASSERT_EQ(m_LastException, "");
    EXPECT_EQ(sizes, (std::vector<float>{33, 33, 33, 129, 64, 16, 96, 2, 16, 3}));
}

TEST_F(TerrainBindingTest, HeightsCrossRowByRowAndAreReadBackAsWritten)
{
    TerrainData& data = NewTerrainData();
    const std::vector<float> heights = Floats("TerrainHeights", {W(&data)});
    ASSERT_EQ(m_LastException, "");
    ASSERT_EQ(heights.size(), 8u);
    // The ramp rises by 1/32 for each column: x = 0 gives 6/32 = 0.1875 and x = 4 gives 10/32 =
    // 0.3125. The tolerance leaves room for heights being kept as whole-number samples.
    for (int x = 0; x < 5; ++x)
        EXPECT_NEAR(heights[x], (6 + x) / 32.0f, 1.0f / 32766) << x;
    // Both dimensions are packed into one number, 3 * 100 + 5, so swapped rows and columns would
    // give 503.
    EXPECT_EQ(heights[5], 305.0f); // 3 rows of 5
    // Sample (8, 2) lies in the ramp's second row; the default scale makes world heights normalised ones.
    EXPECT_NEAR(heights[6], data.GetHeightmap().GetHeight(8, 2), 1e-6f);
    EXPECT_NEAR(heights[6], 8 / 32.0f, 1.0f / 32766);
    // A point halfway between columns 8 and 9 must be interpolated: 8.5/32 is 0.265625, between
    // 0.25 and 0.28125.
    EXPECT_NEAR(heights[7], 8.5f / 32, 1.0f / 32766);
}

TEST_F(TerrainBindingTest, HeightRectanglesAndArraysOutsideTheGridRaise)
{
    TerrainData& data = NewTerrainData();
    // The probe catches what each of its calls raises and records it, so one run gives ten
    // outcomes in call order.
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
    // The two expected indices differ in their last argument alone, so one changed corner leaves
    // two patches to be computed.
    EXPECT_EQ(Ints("TerrainDelayedLod", {W(&data)}),
              (std::vector<int>{heightmap.GetPatchIndex(0, 0, 0), heightmap.GetPatchIndex(0, 0, 1)}));
    // Ties the patch list to a real change: the sample did reach the grid, at its highest value.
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
    // Fifteen numbers are checked in three groups: eight exact ones, two weights with a tolerance,
    // and five exact ones. The size must hold before the iterators below are formed.
    ASSERT_EQ(splats.size(), 15u);
    EXPECT_EQ(std::vector<float>(splats.begin(), splats.begin() + 8), (std::vector<float>{2, 1, 16, 6, 6, 1, 0.5f, 1}));
    // The tolerance allows for weights kept in steps of 1/255: 0.25 * 255 is 63.75, which no whole
    // step can hold.
    EXPECT_NEAR(splats[8], 0.25f, 1.0f / 255);
    EXPECT_NEAR(splats[9], 0.75f, 1.0f / 255);
    EXPECT_EQ(std::vector<float>(splats.begin() + 10, splats.end()), (std::vector<float>{3, 4, 2, 1, 1}));
    // The same 6 by 6 the script read back as its fourth and fifth number, now seen in the native
    // prototype.
    EXPECT_EQ(data.GetSplatDatabase().GetSplatPrototypes()[1].tileSize, Vector2f(6, 6));
}

TEST_F(TerrainBindingTest, SplatRectanglesArraysAndNullPrototypesRaiseAndChangeNothing)
{
    TerrainData& data = NewTerrainData();
    int two = 2;
    // Two prototypes are set first, because a weight array needs one value per cell and prototype:
    // four cells times two gives the 8 in the expected message.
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
    // The closing "2" is the number of prototypes, still the same after the refused calls.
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
    // Searching backwards from position 0 can match at the start alone, so this asks whether the
    // text begins with the exception's name. The four entries left are uses of the emptied handle.
    for (std::size_t i = 2; i < outcomes.size(); ++i)
        EXPECT_EQ(outcomes[i].rfind("NullReferenceException", 0), 0u) << outcomes[i];
}

TEST_F(TerrainBindingTest, UsersAreKeptOnceAndNullIsNoUser)
{
    TerrainData& data = NewTerrainData();
    GameObject& user = NewTransform("User", nullptr, Vector3f(0, 0, 0))->GetGameObject();
    MonoObject* result = Call("TerrainUsers", {W(&data), W(&user)});
    // A probe that raised returns null, so the exception text is printed as the reason.
    ASSERT_NE(result, nullptr) << m_LastException;
    EXPECT_EQ(ManagedStringToString(reinterpret_cast<MonoString*>(result)), "True False False");
}

TEST_F(TerrainBindingTest, ScriptsSetAndReadACollidersAsset)
{
    TerrainData& data = NewTerrainData();
    GameObject& gameObject = NewTransform("Ground", nullptr, Vector3f(0, 0, 0))->GetGameObject();
    auto* collider = AttachNew<TerrainCollider>(gameObject);

    // The call answers with the asset that was set before, and a new collider has none.
    EXPECT_EQ(Call("SwapColliderTerrain", {W(collider), W(&data)}), nullptr);
    ASSERT_EQ(m_LastException, "");
    EXPECT_EQ(collider->GetTerrainData(), &data);
    // An asset has one wrapper, so comparing pointers is enough to show that the script gets the
    // same object back.
    EXPECT_EQ(Call("ColliderTerrain", {W(collider)}), W(&data));
    // Null is a valid value here: it clears the asset and still returns the old one.
    EXPECT_EQ(Call("SwapColliderTerrain", {W(collider), nullptr}), W(&data));
    EXPECT_EQ(collider->GetTerrainData(), nullptr);
}

TEST_F(TerrainBindingTest, DetailGridAndWavingGrassSettingsCross)
{
    TerrainData& data = NewTerrainData();
    const std::vector<float> settings = Floats("TerrainDetailSettings", {W(&data)});
    ASSERT_EQ(m_LastException, "");
    EXPECT_EQ(settings, (std::vector<float>{64, 64, 64, 16, 0.25f, 0.75f, 2, 0.1f, 0.2f, 0.3f, 0.4f}));
    // The patch count is per side: 64 cells in patches of 16 make 4.
    EXPECT_EQ(data.GetDetailDatabase().GetPatchCount(), 4);
}

TEST_F(TerrainBindingTest, DetailPrototypesCrossFieldByField)
{
    TerrainData& data = NewTerrainData();
    GameObject& prefab = NewTransform("Rock", nullptr, Vector3f(0, 0, 0))->GetGameObject();
    MonoObject* result = Call("TerrainDetailPrototypes", {W(&data), W(&prefab)});
    ASSERT_NE(result, nullptr) << m_LastException;
    EXPECT_EQ(std::string(ManagedStringToString(reinterpret_cast<MonoString*>(result)).c_str()),
              "2 True 0.5 3 1 GrassBillboard False True True VertexLit 0.5 True");
    // Reading the native records as well keeps two opposite conversion errors from cancelling each
    // other out unseen.
    const EngineVector<DetailPrototype>& prototypes = data.GetDetailDatabase().GetDetailPrototypes();
    ASSERT_EQ(prototypes.size(), 2u);
    EXPECT_EQ(prototypes[1].renderMode, 1);
    EXPECT_EQ(prototypes[1].usePrototypeMesh, 1);
    EXPECT_EQ(prototypes[1].lightmapFactor, 1.0f); // does not cross: the default stays
}

TEST_F(TerrainBindingTest, DetailLayersArePaintedClampedAndReadBack)
{
    TerrainData& data = NewTerrainData();
    const std::vector<int> layers = Ints("TerrainDetailLayers", {W(&data)});
    ASSERT_EQ(m_LastException, "");
    // Columns 5..9 of rows 9 and 10: the painted 3 x 2 block starts at column 6; -5 and 300 were clamped.
    const std::vector<int> expected = {0, 1, 2, 0, 0, 0, 4, 255, 5, 0, 205, 1, 1, 0};
    // Row 9 reads 0, 1, 2, 0, 0 and row 10 reads 0, 4, 255, 5, 0. The painted -5 is the 0 in
    // column 8 of row 9, and the painted 300 is the 255 in column 7 of row 10. The last four
    // numbers are separate answers of the probe.
    EXPECT_EQ(layers, expected);
    const DetailDatabase& details = data.GetDetailDatabase();
    EXPECT_FALSE(details.IsPatchDirty(0, 1)); // the users were told, then the flags cleared
    // A patch that the painting never touched stays empty.
    EXPECT_TRUE(details.IsPatchEmpty(2, 2));
}

TEST_F(TerrainBindingTest, DetailRectanglesArraysAndNullPrototypesRaiseAndChangeNothing)
{
    TerrainData& data = NewTerrainData();
    const std::vector<std::string> outcomes = Strings("TerrainDetailChecks", {W(&data)});
    ASSERT_EQ(m_LastException, "");
    const std::vector<std::string> expected = {kDetailsOut,
                                               kDetailsOut,
                                               kDetailsOut,
                                               kDetailsOut,
                                               "ArgumentException: The array holds 4 elements; the rectangle needs 9",
                                               kNull,
                                               kNull,
                                               kNull,
                                               "1"};
    // Eight calls are refused, and the closing "1" is the prototype count that survives them.
    EXPECT_EQ(outcomes, expected);
    // Checks all 16 patches, so a refused call that had painted part of its block before raising
    // would be found.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(data.GetDetailDatabase().IsPatchEmpty(x, y)) << x << "," << y;
}

TEST_F(TerrainBindingTest, TreesCrossAsRecordsAndAreValidatedAddedAndRemoved)
{
    TerrainData& data = NewTerrainData();
    GameObject& prefab = NewTransform("Pine", nullptr, Vector3f(0, 0, 0))->GetGameObject();
    // Has to exist before the probe runs, because the messages checked at the end are logged
    // during that call.
    LogCapture log;
    MonoObject* result = Call("TerrainTrees", {W(&data), W(&prefab)});
    ASSERT_NE(result, nullptr) << m_LastException;
    // Prototype 7 of two becomes 1 and z 2 becomes 1; the added tree stands on the flat ground; the two trees at
    // (0.25, 0.25) go, a point without trees removes none.
    EXPECT_EQ(std::string(ManagedStringToString(reinterpret_cast<MonoString*>(result)).c_str()),
              "2 True 0.5 True False | 3 2 3 30 1 1 1 | 4 0 True | 2 0 2 | " + kNull + " " + kNull + " 2");
    const EngineVector<TreeInstance>& trees = data.GetTreeDatabase().GetInstances();
    // Agrees with the probe's text: of four trees two were removed, which leaves two.
    ASSERT_EQ(trees.size(), 2u);
    // Four different channel values, so any swap of channels on the way across would show.
    EXPECT_EQ(trees[0].color, ColorRGBA32(10, 20, 30, 40));
    EXPECT_EQ(trees[0].position, Vector3f(0.75f, 0.0f, 1.0f));
    // Neither prefab can be drawn: the database says why.
    EXPECT_NE(log.Text().find("A tree couldn't be loaded because the prefab is missing"), std::string::npos);
    // The capture holds everything logged since it was made, so the messages are searched for
    // within it rather than compared as a whole.
    EXPECT_NE(log.Text().find("The tree Pine couldn't be instanced because the prefab contains no valid mesh renderer"),
              std::string::npos);
}

TEST_F(TerrainBindingTest, DetailAndTreeRendererHandlesEmptyOnDisposeAndThenRaise)
{
    TerrainData& data = NewTerrainData();
    // One probe goes through both kinds of renderer, and its outcomes are told apart by position,
    // so the size is checked before any of them is read.
    const std::vector<std::string> outcomes = Strings("TerrainVegetationHandles", {W(&data)});
    ASSERT_EQ(m_LastException, "");
    ASSERT_EQ(outcomes.size(), 11u);
    // 300 is 256 + 44, so eight bits leave 44, while the tree renderer gives back the full 300.
    EXPECT_EQ(outcomes[0], "44 300"); // the detail renderer keeps eight bits
    EXPECT_EQ(outcomes[1].rfind("NullReferenceException", 0), 0u) << outcomes[1]; // no camera
    EXPECT_EQ(outcomes[2].rfind("NullReferenceException", 0), 0u) << outcomes[2]; // no terrain data
    EXPECT_EQ(outcomes[3], "ok");                                                 // a second Dispose
    EXPECT_EQ(outcomes[4], "ok");                                                 // a second Cleanup
    // The remaining six outcomes are uses of handles that have already been emptied.
    for (std::size_t i = 5; i < outcomes.size(); ++i)
        EXPECT_EQ(outcomes[i].rfind("NullReferenceException", 0), 0u) << i << ": " << outcomes[i];
}

TEST_F(TerrainBindingTest, WindZoneSettingsAndTreeDataCross)
{
    GameObject& gameObject = NewTransform("Wind", nullptr, Vector3f(0, 0, 0))->GetGameObject();
    WindZone* zone = AttachNew<WindZone>(gameObject);
    Tree* tree = AttachNew<Tree>(gameObject);

    // The six values all differ, so a setter wired to the wrong field would be noticed. The first
    // and last are checked again on the native zone below.
    EXPECT_EQ(Floats("WindZoneSettings", {W(zone)}), (std::vector<float>{1, 7, 2, 3, 4, 5}));
    ASSERT_EQ(m_LastException, "");
    EXPECT_EQ(zone->GetMode(), 1);
    EXPECT_EQ(zone->GetWindPulseFrequency(), 5.0f);
    MonoObject* data = Call("TreeData", {W(tree)});
    ASSERT_NE(data, nullptr) << m_LastException;
    // This is the word the script wrote for a tree without data. A null result from Call would
    // mean that the probe raised, which the line above rules out.
    EXPECT_EQ(std::string(ManagedStringToString(reinterpret_cast<MonoString*>(data)).c_str()), "null");
}
} // namespace bindingtest
