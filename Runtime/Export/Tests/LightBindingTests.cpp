#include "Runtime/Export/Tests/BindingTestFixture.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ScriptWrapper.h"

#include <cstring>

namespace bindingtest
{
class LightBindingTest : public BindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_Behaviour();
        RegisterClass_Light();
        // The render settings' class without its start-up, which would generate the built-in textures.
        RegisterClassCallbacks(RenderSettings::kClassID, &RenderSettings::DeclareClass, nullptr, nullptr);
    }
    void SetUp() override
    {
        BindingTest::SetUp();
        // The level whose light registry the lights join.
        m_RenderSettings.Make(kRenderSettingsSlot);
    }
    void TearDown() override
    {
        m_RenderSettings.Reset();
        BindingTest::TearDown();
        CleanupShaderKeywords();
    }

    // An active game object with a transform and a reset light of the type and culling mask.
    Light* NewLight(const char* name, int type, UInt32 mask = 0xFFFFFFFFu)
    {
        Transform* transform = NewTransform(name, nullptr, Vector3f::zero);
        GameObject& gameObject = transform->GetGameObject();
        gameObject.MakeInactive(kDeactivateByCode);
        Light* light =
            static_cast<Light*>(Object::CreateObjectOfClass(Light::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        light->Reset();
        light->SetType(type);
        light->SetCullingMask(mask);
        gameObject.AttachComponent(*light);
        gameObject.MakeActive();
        return light;
    }
    MonoObject* W(Object* object) { return GetScriptWrapper(object); }
    std::vector<MonoObject*> Lights(int type, int layer)
    {
        std::vector<MonoObject*> elements;
        MonoObject* result = Call("GetLights", {&type, &layer});
        EXPECT_NE(result, nullptr);
        if (result == nullptr)
            return elements;
        MonoArray* array = reinterpret_cast<MonoArray*>(result);
        elements.resize(static_cast<std::size_t>(GetManagedArrayLength(array)));
        if (!elements.empty())
            std::memcpy(elements.data(), reinterpret_cast<const char*>(array) + MonoObjectLayout::kArrayDataOffset,
                        elements.size() * sizeof(MonoObject*));
        return elements;
    }

    ScopedManager<RenderSettings> m_RenderSettings;
};

TEST_F(LightBindingTest, SettingsGoThroughTheLightsSetters)
{
    Light* light = NewLight("Lamp", kLightPoint);
    // type, colour, intensity, shadows, strength, bias, softness, softness fade, range, spot angle, render mode,
    // culling mask.
    const std::vector<float> set = {0, 0.25f, 0.5f, 0.75f, 1, 2.5f, 2, 0.5f, 0.1f, 3, 2, 40, 45, 1, 6};
    Call("SetLightSettings", {W(light), FloatArray(set)});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    EXPECT_EQ(Floats("LightSettings", {W(light)}), set);
    EXPECT_EQ(light->GetType(), kLightSpot);
    EXPECT_EQ(light->GetShadowSettings().m_Softness, 3.0f);
    EXPECT_FALSE(light->IsFixedLightDataValid());

    // Range below 0 stores 0; intensity above 8 stores 8.
    std::vector<float> clamped = set;
    clamped[5] = 10, clamped[11] = -5;
    Call("SetLightSettings", {W(light), FloatArray(clamped)});
    EXPECT_FLOAT_EQ(light->GetIntensity(), 8.0f);
    EXPECT_FLOAT_EQ(light->GetRange(), 0.0f);

    // No cookie or flare until one is set; null clears them.
    EXPECT_EQ(Call("Cookie", {W(light)}), nullptr);
    EXPECT_EQ(Call("LightFlare", {W(light)}), nullptr);
    Call("SetCookie", {W(light), nullptr});
    Call("SetLightFlare", {W(light), nullptr});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    EXPECT_TRUE(light->GetCookie().IsNull());
}

TEST_F(LightBindingTest, GetLightsFiltersByTypeAndLayer)
{
    Light* sun = NewLight("Sun", kLightDirectional);
    Light* lamp = NewLight("Lamp", kLightPoint, 1u << 3);
    Light* otherLamp = NewLight("OtherLamp", kLightPoint, (1u << 3) | (1u << 31));
    NewLight("Spot", kLightSpot);
    EXPECT_EQ(Lights(kLightPoint, 3), (std::vector<MonoObject*>{W(lamp), W(otherLamp)}));
    EXPECT_EQ(Lights(kLightPoint, 31), (std::vector<MonoObject*>{W(otherLamp)}));
    EXPECT_EQ(Lights(kLightDirectional, 0), (std::vector<MonoObject*>{W(sun)}));
    EXPECT_TRUE(Lights(kLightArea, 0).empty());
    // A layer that no mask has a bit for finds nothing rather than reading past the mask.
    for (int layer : {-1, 32, 1000})
        EXPECT_TRUE(Lights(kLightDirectional, layer).empty()) << layer;
}

TEST_F(LightBindingTest, DestroyedLightsRaise)
{
    Light* light = NewLight("Lamp", kLightPoint);
    MonoObject* gone = W(light);
    DestroyObjectInstance(light);
    const std::vector<std::pair<const char*, std::vector<void*>>> calls = {
        {"LightSettings", {gone}},
        {"SetLightSettings", {gone, FloatArray(std::vector<float>(15, 1.0f))}},
        {"Cookie", {gone}},
        {"SetLightFlare", {gone, nullptr}},
    };
    for (const auto& [name, arguments] : calls)
    {
        Call(name, arguments);
        EXPECT_EQ(m_LastException, "System.NullReferenceException: ") << name;
    }
    // A null light never reaches the engine: the runtime's own call check raises first.
    Call("LightSettings", {nullptr});
    EXPECT_EQ(m_LastException.rfind("System.NullReferenceException: ", 0), 0u) << m_LastException;
}
} // namespace bindingtest
