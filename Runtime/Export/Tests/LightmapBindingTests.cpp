/*
 * Runs the light probe, lightmap and probe group bindings from scripts and compares what they
 * return with what the native objects hold. The fixture starts the script runtime with its own
 * class list, creates the managers and loads the probe assembly. The tests then call script
 * methods by name, passing wrappers for objects and addresses for plain values. Refused input is
 * checked twice, once for the exact exception text and once for native data that stayed as it was.
 */
#include "Runtime/Export/Tests/BindingTestFixture.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/Export/ScriptBindingSupport.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/LightProbeGroup.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ScriptWrapper.h"

namespace bindingtest
{
// The scene's lightmap settings live in a manager that the fixture owns, so each test starts with
// a fresh one.
class LightmapBindingTest : public BindingTest
{
protected:
    // Takes the place of the base set-up instead of extending it, because the class list differs.
    // The classes must be registered before the managers are made from them, and the scripts are
    // loaded last.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartScriptTest(
            {.installer = &InstallInternalCallTables,
             .classes = {&RegisterClass_TimeManager, &RegisterClass_BuildSettings, &RegisterClass_Texture2D,
                         &RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Transform,
                         &RegisterClass_LevelGameManager, &RegisterClass_LightmapSettings, &RegisterClass_LightProbes,
                         &RegisterClass_LightProbeGroup},
             .messages = true}));
        m_Time.Make(kTimeManagerSlot);
        m_Settings.Make(kBuildSettingsSlot);
        m_Lightmaps.Make(kLightmapSettingsSlot);
        ASSERT_NO_FATAL_FAILURE(LoadScripts({"BindingProbes.dll"}));
    }
    void TearDown() override
    {
        // The manager made by this fixture goes first, while the runtime and classes it was
        // created under are still up.
        m_Lightmaps.Reset();
        BindingTest::TearDown();
    }

    // Three probes, each set valued 1, 2 and 3; no cells.
    LightProbes* ThreeProbes()
    {
        dynamic_array<Vector3f> positions(kMemTempAlloc);
        dynamic_array<LightProbeCoefficients> sets(kMemTempAlloc);
        for (int i = 0; i < 3; ++i)
        {
            positions.push_back(Vector3f(float(i), 0, 0));
            LightProbeCoefficients& set = *sets.push_back();
            // Probe i holds i + 1 in each of its 27 coefficients, so the last value of the last
            // probe, sh[26] of probe 2, is 3.
            std::fill_n(set.sh, kLightProbeCoefficientCount, float(i + 1));
        }
        LightProbes* probes = NewObject<LightProbes>();
        EXPECT_TRUE(probes->SetData(positions, sets, dynamic_array<Tetrahedron>(kMemTempAlloc), positions));
        return probes;
    }

    ScopedManager<LightmapSettings> m_Lightmaps;
};

TEST_F(LightmapBindingTest, ProbeCoefficientsAndLookupsCheckTheirArrayLengths)
{
    LightProbes* probes = ThreeProbes();
    MonoObject* wrapper = GetScriptWrapper(probes);
    // 81 is 3 probes times 27 coefficients; the 0 stands for the cells, since ThreeProbes passes
    // an empty tetrahedron list.
    EXPECT_EQ(Floats("LightProbeCounts", {wrapper}), (std::vector<float>{3, 0, 3, 81}));

    // One element short of the 81 needed for three probes.
    int n = 80;
    EXPECT_EQ(Call("SetProbeCoefficients", {wrapper, &n}), nullptr);
    EXPECT_EQ(m_LastException, "System.ArgumentException: Coefficients array must have probeCount*9*3 elements");
    // The very last coefficient still has its value from ThreeProbes, so the refused array was not
    // copied in.
    EXPECT_EQ(probes->GetCoefficients()[2].sh[26], 3.0f);
    n = 81;
    EXPECT_EQ(Floats("SetProbeCoefficients", {wrapper, &n}), std::vector<float>(81, 0.5f));
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;

    // A 26-element array raises before anything is written; 27 elements take the coefficients (zeros without cells).
    float x = 0.5f, y = 0, z = 0;
    n = 26;
    EXPECT_EQ(Call("InterpolatedLightProbe", {wrapper, &x, &y, &z, &n}), nullptr);
    EXPECT_EQ(m_LastException, "System.ArgumentException: Coefficients array must have 9*3 elements");
    n = 27;
    EXPECT_EQ(Floats("InterpolatedLightProbe", {wrapper, &x, &y, &z, &n}), std::vector<float>(27, 0.0f));

    // Only the native probes go away; the managed wrapper stays usable as an argument and has to
    // raise.
    DestroyObjectInstance(probes);
    EXPECT_EQ(Call("LightProbeCounts", {wrapper}), nullptr);
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}

TEST_F(LightmapBindingTest, LightmapsSetWithANullElementRaiseAndLeaveTheListAlone)
{
    Texture2D* a = NewObject<Texture2D>();
    Texture2D* b = NewObject<Texture2D>();
    bool nullElement = false;
    // The script builds two sets from the textures: a with b, then b with no second texture.
    Call("SetLightmaps", {GetScriptWrapper(a), GetScriptWrapper(b), &nullElement});
    ASSERT_TRUE(m_LastException.empty()) << m_LastException;
    const LightmapSettings::Lightmaps& sets = m_Lightmaps->GetLightmaps();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].m_Lightmap.GetInstanceID(), a->GetInstanceID());
    EXPECT_EQ(sets[0].m_IndirectLightmap.GetInstanceID(), b->GetInstanceID());
    EXPECT_TRUE(sets[1].m_IndirectLightmap.IsNull()); // a null texture is stored as none
    EXPECT_EQ(m_Lightmaps->GetLightmapTexture(1).indirectLightmap, 0u);

    // The script flattens the sets into one array, two elements per set, which gives 4 elements
    // for 2 sets.
    auto* pairs = reinterpret_cast<MonoArray*>(Call("GetLightmaps"));
    ASSERT_EQ(GetManagedArrayLength(pairs), 4);
    MonoObject** elements = static_cast<MonoObject**>(ManagedArrayData(pairs));
    // An instance ID of 0 is expected for the empty slot of the second set.
    const SInt32 expected[4] = {a->GetInstanceID(), b->GetInstanceID(), b->GetInstanceID(), 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ScriptWrapperInstanceID(elements[i]), expected[i]) << i;

    nullElement = true;
    // The textures are swapped this time, so if the list were replaced before the null element was
    // noticed, the first lightmap would be b instead of a.
    Call("SetLightmaps", {GetScriptWrapper(b), GetScriptWrapper(a), &nullElement});
    EXPECT_EQ(m_LastException, "System.NullReferenceException: (null)");
    ASSERT_EQ(m_Lightmaps->GetLightmaps().size(), 2u);
    EXPECT_EQ(m_Lightmaps->GetLightmaps()[0].m_Lightmap.GetInstanceID(), a->GetInstanceID());
}

TEST_F(LightmapBindingTest, ModesProbesAndGroupsReadAsTheSceneHoldsThem)
{
    // Any mode is kept; the baked colour space ignores its setter.
    int mode = 7, colorSpace = 1;
    // The mode comes back as the 7 that was sent, while the colour space sent as 1 still reads 0.
    EXPECT_EQ(Ints("LightmapModes", {&mode, &colorSpace}), (std::vector<int>{7, 0}));

    LightProbes* probes = ThreeProbes();
    // The script stores the new probes and returns the ones that were set before. The first call
    // therefore answers null, and the later call with null hands these probes back and clears the
    // reference.
    EXPECT_EQ(Call("SwapLightProbes", {GetScriptWrapper(probes)}), nullptr);
    EXPECT_EQ(m_Lightmaps->GetLightProbesInstanceID(), probes->GetInstanceID());
    EXPECT_EQ(GetCurrentLightProbes(), probes);
    EXPECT_EQ(Call("SwapLightProbes", {nullptr}), GetScriptWrapper(probes));
    EXPECT_EQ(m_Lightmaps->GetLightProbesInstanceID(), 0);

    GameObject& gameObject = NewTransform("Probes", nullptr, Vector3f::zero)->GetGameObject();
    auto* group = NewResetObject<LightProbeGroup>();
    gameObject.AttachComponent(*group);
    MonoObject* count = Call("ProbeGroupPositionCount", {GetScriptWrapper(group)});
    // The count arrives as a boxed object, so a null result must stop the test before it is
    // unboxed.
    ASSERT_NE(count, nullptr) << m_LastException;
    EXPECT_EQ(*static_cast<int*>(gMono.mono_object_unbox(count)), 0);
}
} // namespace bindingtest
