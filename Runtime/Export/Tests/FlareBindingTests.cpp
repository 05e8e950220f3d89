// Lens flares set from scripts: the component's properties reach its record in the flare manager, and a light given a
// flare by a script registers one of its own and drops it with the flare.

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Export/Tests/BindingTestFixture.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Mono/ScriptWrapper.h"

namespace bindingtest
{
// Runs script probes against live flare components and checks the records they leave in the flare
// manager. Each case builds a component on a new object, hands its wrapper and a flare's wrapper
// to a probe, then looks the flare up among the manager's records by instance ID. The manager is
// reached through one global accessor and outlives a case, so it is emptied in both set-up and
// tear-down; otherwise records left by an earlier case could be found by a later one.
class FlareBindingTest : public BindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_Behaviour();
        RegisterClass_Light();
        RegisterClass_Flare();
        RegisterClass_LensFlare();
        // The render settings' class without its start-up, which would generate the built-in textures.
        RegisterClassCallbacks(RenderSettings::kClassID, &RenderSettings::DeclareClass, nullptr, nullptr);
    }
    void SetUp() override
    {
        BindingTest::SetUp();
        m_RenderSettings.Make(kRenderSettingsSlot);
        FlareManager::Get().Clear();
    }
    void TearDown() override
    {
        FlareManager::Get().Clear();
        m_RenderSettings.Reset();
        BindingTest::TearDown();
        CleanupShaderKeywords();
    }

    // The object is inactive while the component is reset and attached, so the component only goes
    // live in MakeActive, with its defaults and its position already in place. The position (1, 2,
    // 3) is the one both cases expect in the records.
    template <class T> T* AddComponent(const char* name)
    {
        GameObject& gameObject = NewTransform(name, nullptr, Vector3f(1.0f, 2.0f, 3.0f))->GetGameObject();
        gameObject.MakeInactive(kDeactivateByCode);
        auto* component =
            static_cast<T*>(Object::CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        component->Reset();
        gameObject.AttachComponent(*component);
        gameObject.MakeActive();
        return component;
    }
    static Flare* NewFlare()
    {
        auto* flare =
            static_cast<Flare*>(Object::CreateObjectOfClass(Flare::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        flare->Reset();
        return flare;
    }
    // The used records that show the flare.
    static std::vector<FlareRecord> RecordsOf(const Flare& flare)
    {
        // Returns copies, so a list taken earlier does not follow later script calls; the cases
        // search again to see a change. A slot that is no longer used is skipped even if it still
        // names the flare.
        std::vector<FlareRecord> found;
        for (const FlareRecord& record : FlareManager::Get().GetRecords())
            if (record.used && record.flare == flare.GetInstanceID())
                found.push_back(record);
        return found;
    }

    ScopedManager<RenderSettings> m_RenderSettings;
};

TEST_F(FlareBindingTest, ALensFlaresScriptPropertiesReachItsRecord)
{
    LensFlare* lensFlare = AddComponent<LensFlare>("Glint");
    Flare* flare = NewFlare();
    const std::vector<float> values =
        Floats("LensFlareRoundTrip", {GetScriptWrapper(lensFlare), GetScriptWrapper(flare)});
    // The second value, 0.4, and the fifth, 0.3, are looked for again as brightness and blue in
    // the native record, so values that merely read back from the component would not be enough.
    EXPECT_EQ(values, (std::vector<float>{1.0f, 0.4f, 0.1f, 0.2f, 0.3f, 0.5f})) << m_LastException;
    const std::vector<FlareRecord> records = RecordsOf(*flare);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FLOAT_EQ(records[0].brightness, 0.4f);
    EXPECT_FLOAT_EQ(records[0].color.b, 0.3f);
    EXPECT_EQ(records[0].position, Vector3f(1.0f, 2.0f, 3.0f));

    // Null leaves the record without a flare.
    Call("SetLensFlareFlare", {GetScriptWrapper(lensFlare), nullptr});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    EXPECT_TRUE(lensFlare->GetFlare().IsNull());
    EXPECT_TRUE(RecordsOf(*flare).empty());
}

TEST_F(FlareBindingTest, ALightGivenAFlareByAScriptShowsItAtTheFlareStrength)
{
    // Set before the light gets its flare, so the record made for it can take 0.7 as its
    // brightness.
    m_RenderSettings->SetFlareStrength(0.7f);
    Light* light = AddComponent<Light>("Lamp");
    light->SetType(kLightPoint);
    Flare* flare = NewFlare();
    // The probe answers 1 for a flare and for null alike, so only the search through the records
    // tells whether one was registered.
    EXPECT_EQ(Floats("LightFlareRoundTrip", {GetScriptWrapper(light), GetScriptWrapper(flare)}),
              std::vector<float>{1.0f})
        << m_LastException;
    const std::vector<FlareRecord> records = RecordsOf(*flare);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FLOAT_EQ(records[0].brightness, 0.7f);
    EXPECT_EQ(records[0].ignoreLayers, 6u);
    EXPECT_FALSE(records[0].directional);
    EXPECT_EQ(records[0].position, Vector3f(1.0f, 2.0f, 3.0f));

    // Taking the flare away drops the record.
    EXPECT_EQ(Floats("LightFlareRoundTrip", {GetScriptWrapper(light), nullptr}), std::vector<float>{1.0f});
    EXPECT_TRUE(light->GetFlare().IsNull());
    EXPECT_TRUE(RecordsOf(*flare).empty());
}
} // namespace bindingtest
