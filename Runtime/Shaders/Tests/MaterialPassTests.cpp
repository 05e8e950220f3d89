// Applying a material's passes: what is recorded, when a recording is replayed, when it is dropped and recorded
// again, and what is never recorded. The device logs every call, so a replay shows as "ReplayCapturedList(n)"
// followed by the recorded calls, and an application shows the calls the pass itself makes.

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GfxDevice/CapturedCommandList.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Shaders/FixedFunctionValues.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Testing/Gfx/CapturingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Pass 0 reads the material's colour, pass 1 is constant, pass 2 copies the screen, pass 3 casts shadows. Every
// pass follows the scene's fog.
const char kPassesText[] = "Shader \"Test/Passes\" {"
                           " Properties { _Color (\"Main\", Color) = (1,1,1,1) }"
                           " SubShader {"
                           "  Pass { Color [_Color] }"
                           "  Pass { Color (0,1,0,1) }"
                           "  GrabPass { }"
                           "  Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Color (0,0,0,1) } } }";

// Fixture with one material on the four-pass test shader and a device that logs its calls. Tests
// clear the log, apply a pass and read off whether the pass was applied, recorded or replayed.
// SetPass takes the pass first and the subshader second, while Entry takes them the other way
// round: SetPass(2, 0, true) fills Entry(0, 2).
class MaterialPassTest : public testing::Test
{
protected:
    // A failed ASSERT here makes gtest skip the test body but still run TearDown, so TearDown has
    // to cope with a partly built fixture.
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_Shader,
                                &RegisterClass_Material});
        RunClassInitializeCallbacks();
        // Grab passes need screen-sized render textures.
        GetDeviceCaps().supportsRenderTextures = true;
        GetDeviceCaps().npotSupport = 1;
        m_Device = MakeDevice();
        SetGfxDevice(m_Device);
        // Keywords and fog are process-wide and are part of what a recording is matched against,
        // so each test starts with both at zero. TearDown does not reset the keywords; a keyword
        // that one test leaves enabled is cleared here for the next.
        GlobalShaderKeywords() = ShaderKeywordMask();
        GlobalFogMode = 0;
        m_Shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        ASSERT_TRUE(m_Shader->SetScript(kPassesText));
        m_Material = Material::CreateWithShader(m_Shader, 0);
        ASSERT_NE(m_Material, nullptr);
        // Calls made while the shader and material were built must not count towards a test's
        // expectations.
        m_Device->ClearCalls();
    }
    void TearDown() override
    {
        // Objects go before the device, because a material can still hold recordings that the
        // device made. The registry goes after the objects whose classes it describes.
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        DestroyGfxDevice();
        ResetClassRegistry();
        GlobalFogMode = 0;
        GetDeviceCaps() = m_SavedCaps;
    }
    // Called from SetUp rather than from a constructor, so an override in a derived fixture takes
    // effect.
    virtual RecordingGfxDevice* MakeDevice() { return TAVIX_NEW(CapturingGfxDevice, kMemRenderer)(); }
    // Unchecked downcast: valid only while MakeDevice returns a CapturingGfxDevice, so tests on
    // the plain device must not call it.
    CapturingGfxDevice& Capturing() { return static_cast<CapturingGfxDevice&>(*m_Device); }

    // Does not grow the cache or check the indices. A cached SetPass for this pass or a higher one
    // must have come first.
    PassCacheEntry& Entry(int subshader, int pass) { return m_Material->GetPassCaches()[subshader][pass]; }
    std::size_t CountCalls(const std::string& name) const { return m_Device->CallsNamed(name).size(); }
    bool Replayed() const
    {
        // Looks only at the first logged call, so the log must be cleared right before the
        // application in question. rfind with position 0 can match only at the start, which makes
        // it a prefix test; an empty log counts as not replayed.
        return !m_Device->Calls().empty() && m_Device->Calls()[0].rfind("ReplayCapturedList(", 0) == 0;
    }

    // Initialised when the fixture is constructed, before SetUp changes the capabilities, so
    // TearDown can put back the original values.
    const DeviceCaps m_SavedCaps = GetDeviceCaps();
    RecordingGfxDevice* m_Device = nullptr;
    Shader* m_Shader = nullptr;
    Material* m_Material = nullptr;
};

TEST_F(MaterialPassTest, PassIsRecordedOnceThenReplayedUntilKeywordsOrFogChange)
{
    const VertexChannelBindings* applied = m_Material->SetPass(0, 0, true);
    ASSERT_NE(applied, nullptr);
    EXPECT_EQ(CountCalls("BeginCommandCapture"), 1u);
    EXPECT_EQ(CountCalls("SetVertexColor"), 1u);
    EXPECT_EQ(Capturing().ListsCreated(), 1);
    ASSERT_NE(Entry(0, 0).list, nullptr);

    // The replay issues exactly what the application issued between the capture's ends.
    std::vector<std::string> recorded = m_Device->Calls();
    // Works on a copy, since the log is cleared next. If the application logged seven calls,
    // dropping the two capture ends leaves five, and the replay must log "ReplayCapturedList(5)"
    // followed by those five.
    recorded.erase(recorded.begin()); // BeginCommandCapture
    recorded.pop_back();              // EndCommandCapture
    m_Device->ClearCalls();
    // A replay returns the same channel bindings as the application did, so callers cannot tell
    // the two apart by the result.
    EXPECT_EQ(m_Material->SetPass(0, 0, true), applied);
    std::vector<std::string> expected = {"ReplayCapturedList(" + std::to_string(recorded.size()) + ")"};
    expected.insert(expected.end(), recorded.begin(), recorded.end());
    EXPECT_EQ(m_Device->Calls(), expected);

    // The changes add up; none is undone before the next. Fog goes 0, 1, 3 and is still 3 when the
    // keyword is disabled, so the last row is also a state that has not been recorded before.
    const struct
    {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"keyword enabled", [] { EnableShaderKeyword("TEST_PASS_KEYWORD"); }},
        {"fog switched on", [] { GlobalFogMode = 1; }},
        {"fog mode changed", [] { GlobalFogMode = 3; }},
        {"keyword disabled", [] { DisableShaderKeyword("TEST_PASS_KEYWORD"); }},
    };
    int lists = 1;
    for (const auto& c : changes)
    {
        c.apply();
        m_Device->ClearCalls();
        EXPECT_EQ(m_Material->SetPass(0, 0, true), applied) << c.change;
        EXPECT_FALSE(Replayed()) << c.change;
        // One new recording per change: the total runs 2, 3, 4, 5 while only one stays alive.
        EXPECT_EQ(Capturing().ListsCreated(), ++lists) << c.change;
        EXPECT_EQ(Capturing().ListsAlive(), 1) << c.change; // the old recording was let go
        EXPECT_EQ(Entry(0, 0).keywordsLow, GlobalShaderKeywords().low) << c.change;
        EXPECT_EQ(Entry(0, 0).fogMode, GlobalFogMode) << c.change;

        // With nothing changed since, the second call must replay, which shows that the new
        // recording was stored under the new keywords and fog mode.
        m_Device->ClearCalls();
        m_Material->SetPass(0, 0, true);
        EXPECT_TRUE(Replayed()) << c.change;
    }
}

// Releasing is lazy: setting a colour only marks the material as changed, and the next SetPass
// drops the recordings and clears the mark.
TEST_F(MaterialPassTest, ColourChangeReleasesEveryRecordingOfTheMaterialAtTheNextApplication)
{
    m_Material->SetPass(0, 0, true);
    m_Material->SetPass(1, 0, true);
    ASSERT_NE(m_Material->SetShadowCasterPass(), nullptr);
    // Two recordings sit in the pass caches and the third in the shadow caster's own cache, which
    // has to be released as well.
    ASSERT_EQ(Capturing().ListsAlive(), 3);
    ASSERT_NE(m_Material->GetShadowCasterCache().list, nullptr);

    m_Material->SetColor(FastPropertyName("_Color"), ColorRGBA(0, 0, 1, 1));
    EXPECT_TRUE(m_Material->HasChanged());
    m_Device->ClearCalls();
    // Pass 1 has a constant colour and does not read _Color, yet it is recorded again: the release
    // covers the whole material, not just the passes that use the property.
    m_Material->SetPass(1, 0, true);
    EXPECT_FALSE(m_Material->HasChanged());
    EXPECT_FALSE(Replayed());
    EXPECT_EQ(Capturing().ListsAlive(), 1); // pass 1 recorded again, nothing else kept
    EXPECT_EQ(Entry(0, 0).list, nullptr);
    EXPECT_EQ(m_Material->GetShadowCasterCache().list, nullptr);

    // Pass 0 is applied again with the new colour, not replayed with the old one.
    m_Device->ClearCalls();
    // The changed mark is already cleared by the application of pass 1, so a recording of pass 0
    // that had survived would be replayed here in the old white.
    m_Material->SetPass(0, 0, true);
    EXPECT_FALSE(Replayed());
    EXPECT_EQ(m_Device->CallsNamed("SetVertexColor"), std::vector<std::string>{"SetVertexColor([0 0 1 1])"});
}

TEST_F(MaterialPassTest, ShadowCasterPassIsCachedByKeywordsOnly)
{
    const VertexChannelBindings* applied = m_Material->SetShadowCasterPass();
    ASSERT_NE(applied, nullptr);
    // Pass entries miss on a fog change like this one; here the recording must still be replayed.
    GlobalFogMode = 2; // the shadow caster does not follow fog in its cache
    m_Device->ClearCalls();
    EXPECT_EQ(m_Material->SetShadowCasterPass(), applied);
    EXPECT_TRUE(Replayed());

    EnableShaderKeyword("TEST_SHADOW_KEYWORD");
    m_Device->ClearCalls();
    EXPECT_EQ(m_Material->SetShadowCasterPass(), applied);
    EXPECT_FALSE(Replayed());
    EXPECT_EQ(Capturing().ListsAlive(), 1);
}

// Without a pass tagged ShadowCaster the result is null, and the device sees no call at all, not
// even the start of a capture.
TEST_F(MaterialPassTest, ShadowCasterPassOfAShaderWithoutOneAnswersNothing)
{
    Shader* plain =
        static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(plain->SetScript("Shader \"Test/Plain\" { SubShader { Pass { Color (1,1,1,1) } } }"));
    m_Material->SetShader(plain);
    m_Device->ClearCalls();
    EXPECT_EQ(m_Material->SetShadowCasterPass(), nullptr);
    EXPECT_TRUE(m_Device->Calls().empty());
    EXPECT_EQ(m_Material->GetShadowCasterCache().list, nullptr);
}

TEST_F(MaterialPassTest, GrabPassesAndUncachedCallsAreNeverRecorded)
{
    ASSERT_TRUE(m_Shader->IsGrabPass(0, 2));
    // Two rounds, because anything recorded by mistake in the first would be replayed in the
    // second.
    for (int call = 0; call < 2; ++call)
    {
        m_Material->SetPass(2, 0, true);
        m_Material->SetPass(1, 0, false);
    }
    EXPECT_EQ(CountCalls("BeginCommandCapture"), 0u);
    EXPECT_EQ(CountCalls("SetVertexColor"), 2u); // pass 1 applied both times
    EXPECT_EQ(Entry(0, 2).list, nullptr);
    // The cached call for pass 2 made entries 0 to 2, although a grab pass leaves its own entry
    // without a list.
    EXPECT_EQ(m_Material->GetPassCaches()[0].size(), 3u); // uncached calls add no entry
}

// A capture that yields no list is not remembered as a failure. The entry exists but holds neither
// list nor channels, so the next call applies the pass and starts a new capture.
TEST_F(MaterialPassTest, DroppedRecordingLeavesTheEntryEmptyAndIsTriedAgain)
{
    Capturing().dropCaptures = true;
    m_Material->SetPass(0, 0, true);
    EXPECT_EQ(Entry(0, 0).list, nullptr);
    EXPECT_EQ(Entry(0, 0).channels, nullptr);
    Capturing().dropCaptures = false;
    m_Device->ClearCalls();
    m_Material->SetPass(0, 0, true);
    EXPECT_FALSE(Replayed());
    EXPECT_EQ(CountCalls("BeginCommandCapture"), 1u);
    EXPECT_NE(Entry(0, 0).list, nullptr);
}

TEST_F(MaterialPassTest, CacheGrowsToThePassAskedForWithEmptyEntries)
{
    // Applying pass 1 first makes entries 0 and 1, and only entry 1 gets a list.
    m_Material->SetPass(1, 0, true);
    ASSERT_EQ(m_Material->GetPassCaches().size(), 1u);
    ASSERT_EQ(m_Material->GetPassCaches()[0].size(), 2u);
    CapturedCommandList* pass1 = Entry(0, 1).list;

    m_Material->SetPass(3, 0, false); // uncached: nothing grows
    EXPECT_EQ(m_Material->GetPassCaches()[0].size(), 2u);
    // Dropping the capture lets pass 3 grow the cache while its own entry stays empty, so the loop
    // below can check it together with the skipped passes 0 and 2.
    Capturing().dropCaptures = true;
    m_Material->SetPass(3, 0, true);
    ASSERT_EQ(m_Material->GetPassCaches()[0].size(), 4u);
    EXPECT_EQ(Entry(0, 1).list, pass1); // entries already there are kept
    for (int pass : {0, 2, 3})
    {
        const PassCacheEntry& entry = Entry(0, pass);
        EXPECT_EQ(entry.list, nullptr) << pass;
        EXPECT_EQ(entry.channels, nullptr) << pass;
        EXPECT_EQ(entry.keywordsLow | entry.keywordsHigh, 0u) << pass;
        EXPECT_EQ(entry.fogMode, 0) << pass;
    }
}

TEST_F(MaterialPassTest, NegativeIndicesAreRefusedWithoutTouchingTheDeviceOrTheCache)
{
    m_Material->SetName("Refusing");
    // Must exist before the refused calls in order to catch their messages.
    LogCapture log;
    EXPECT_EQ(m_Material->SetPass(-1, 0, true), nullptr);
    EXPECT_EQ(m_Material->SetPass(0, -2, true), nullptr);
    EXPECT_EQ(m_Material->SetPassWithShader(-1, m_Shader, 0), nullptr);
    EXPECT_TRUE(log.Holds("Trying to access pass -1, but material 'Refusing' subshader (0) has only 4 valid passes.",
                          "Runtime/Shaders/MaterialPass"))
        << log.Text();
    EXPECT_TRUE(m_Device->Calls().empty());
    // The indices are checked before the cache grows, so a refused call does not leave even an
    // empty entry.
    EXPECT_TRUE(m_Material->GetPassCaches().empty());
}

TEST_F(MaterialPassTest, OnlyTheMaterialsOwnShaderUsesTheCache)
{
    // This overload has no cache flag; passing the material's own shader is what makes it record.
    m_Material->SetPassWithShader(1, m_Shader, 0);
    EXPECT_EQ(CountCalls("BeginCommandCapture"), 1u);
    EXPECT_NE(Entry(0, 1).list, nullptr);

    // A material without a shader draws with the default shader, which is not its own: nothing is recorded.
    Material* bare = Material::CreateWithShader(nullptr, 0);
    m_Device->ClearCalls();
    bare->SetPassWithShader(0, Shader::DefaultShader(), 1);
    EXPECT_EQ(CountCalls("BeginCommandCapture"), 0u);
    EXPECT_TRUE(bare->GetPassCaches().empty());
}

TEST_F(MaterialPassTest, ReparsedOrDestroyedShaderLetsGoOfTheRecordingsFirst)
{
    m_Material->SetPass(0, 0, true);
    m_Material->SetShadowCasterPass();
    ASSERT_EQ(Capturing().ListsAlive(), 2);
    // The text is the same as before, but parsing it again still drops both recordings at once,
    // without waiting for the next application as a colour change does.
    ASSERT_TRUE(m_Shader->SetScript(kPassesText));
    EXPECT_EQ(Capturing().ListsAlive(), 0);
    EXPECT_EQ(Entry(0, 0).list, nullptr);

    // The same when the shader goes away: the material then draws with the default shader, never with a recording
    // of passes that no longer exist.
    m_Material->SetPass(0, 0, true);
    // Only pass 0 was recorded again, so destroying the shader has exactly one recording to
    // release.
    ASSERT_EQ(Capturing().ListsAlive(), 1);
    DestroyObjectInstance(m_Shader);
    EXPECT_EQ(Capturing().ListsAlive(), 0);
    m_Device->ClearCalls();
    m_Material->SetPass(0, 0, true);
    EXPECT_FALSE(Replayed());
}

// A device that cannot capture: every call applies the pass and the entries stay empty.
class MaterialPassPlainDeviceTest : public MaterialPassTest
{
protected:
    RecordingGfxDevice* MakeDevice() override { return TAVIX_NEW(RecordingGfxDevice, kMemRenderer)(); }
};

// The cached path must still work when capturing is refused: the bindings returned come from
// applying the pass, while the entry's channels stay null.
TEST_F(MaterialPassPlainDeviceTest, EveryCallAppliesThePassAndEntriesStayEmpty)
{
    for (int call = 0; call < 2; ++call)
    {
        EXPECT_NE(m_Material->SetPass(0, 0, true), nullptr);
        EXPECT_NE(m_Material->SetShadowCasterPass(), nullptr);
    }
    // Two rounds of two passes, each setting its colour once: 2 * 2 = 4. A replay or a skipped
    // application would change the count.
    EXPECT_EQ(CountCalls("SetVertexColor"), 4u);
    EXPECT_EQ(CountCalls("EndCommandCapture"), 0u); // nothing to close after a refused capture
    EXPECT_EQ(Entry(0, 0).list, nullptr);
    EXPECT_EQ(Entry(0, 0).channels, nullptr);
    EXPECT_EQ(m_Material->GetShadowCasterCache().list, nullptr);
}
} // namespace
