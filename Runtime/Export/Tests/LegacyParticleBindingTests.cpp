// The legacy particle, line and trail renderer bindings from C# probes compiled with mcs, on the real runtime.

#include "Runtime/Export/Tests/BindingTestFixture.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/ParticleSystem/EllipsoidParticleEmitter.h"
#include "Runtime/Graphics/ParticleSystem/ParticleAnimator.h"
#include "Runtime/Graphics/ParticleSystem/ParticleRenderer.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Testing/LogCapture.h"

#include <cmath>

namespace bindingtest
{
class LegacyParticleBindingTest : public BindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_Renderer();
        RegisterClass_ParticleEmitter();
        RegisterClass_EllipsoidParticleEmitter();
        RegisterClass_ParticleAnimator();
        RegisterClass_ParticleRenderer();
        RegisterClass_LineRenderer();
        RegisterClass_TrailRenderer();
    }

    template <class T> T* NewOn(const char* name)
    {
        GameObject& gameObject = NewTransform(name, nullptr, Vector3f::zero)->GetGameObject();
        auto* component = NewResetObject<T>();
        gameObject.AttachComponent(*component);
        return component;
    }
    MonoObject* W(Object* object) { return GetScriptWrapper(object); }
};

TEST_F(LegacyParticleBindingTest, EmitterSettingsAndParticles)
{
    auto* emitter = NewOn<EllipsoidParticleEmitter>("Smoke");
    // Negative sizes, lives, rates and the random spin are stored as 0; the rest as given.
    const std::vector<float> set = {-1, 2, -1, 4, -3, 6, 45, -5, 0.25f, 3, 0, 1, 0, 0};
    EXPECT_EQ(Floats("EmitterSettings", {W(emitter), FloatArray(set)}),
              (std::vector<float>{0, 2, 0, 4, 0, 6, 45, 0, 0.25f, 3, 0, 1, 0, 0}));
    EXPECT_FALSE(emitter->GetEmit());
    EXPECT_FALSE(emitter->GetEnabled());

    // The second record has no energy left and is dropped; start energy is raised to the energy; rotation 90 comes
    // back as 90; the colour comes back rounded to 1/255.
    const std::vector<float> got = Floats("EmitterParticles", {W(emitter), FloatArray({2, 0, 0.5f})});
    ASSERT_EQ(got.size(), 11u);
    EXPECT_EQ(got[0], 2);
    EXPECT_EQ(got[1], 2);
    EXPECT_EQ(got[2], 2) << "start energy raised to the energy";
    EXPECT_FLOAT_EQ(got[3], 90);
    EXPECT_FLOAT_EQ(got[4], 45);
    EXPECT_FLOAT_EQ(got[5], 128 / 255.0f);
    EXPECT_EQ(got[6], 0.5f);
    EXPECT_EQ(got[7], 1);
    EXPECT_FLOAT_EQ(emitter->GetParticles()[0].rotation, 1.5707964f);
}

TEST_F(LegacyParticleBindingTest, EmitterCallsEmitSimulateAndClear)
{
    auto* emitter = NewOn<EllipsoidParticleEmitter>("Smoke");
    emitter->SetEmit(false);
    int count = 7;
    const std::vector<float> got = Floats("EmitterCalls", {W(emitter), &count});
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0], 7);
    EXPECT_EQ(got[1], 8);
    EXPECT_EQ(got[2], 3) << "the given particle's position";
    EXPECT_FLOAT_EQ(got[3], 30);
    EXPECT_EQ(got[4], 1);
    EXPECT_EQ(got[5], 8) << "no animator: nothing ages";
    EXPECT_EQ(got[6], 0);
}

TEST_F(LegacyParticleBindingTest, AnimatorNeedsExactlyFiveColours)
{
    auto* animator = NewOn<ParticleAnimator>("Smoke");
    int five = 5;
    EXPECT_EQ(Floats("AnimatorColors", {W(animator), &five}), (std::vector<float>{5, 0, 64 / 255.0f, 204 / 255.0f}));
    EXPECT_EQ(animator->m_ColorAnimation[4], ColorRGBA32(204, 128, 51, 64));
    const ColorRGBA32 before = animator->m_ColorAnimation[0];
    int four = 4;
    Call("AnimatorColors", {W(animator), &four});
    EXPECT_EQ(m_LastException,
              "TavixEngine.TavixException:  Array needs to contain exactly 5 Colors for colorAnimation.");
    EXPECT_EQ(animator->m_ColorAnimation[0], before);
    // A null array is refused with the array named.
    Call("AnimatorNullColors", {W(animator)});
    EXPECT_EQ(m_LastException, "System.NullReferenceException: (null)");

    EXPECT_EQ(Floats("AnimatorSettings", {W(animator)}), (std::vector<float>{0, 0.5f, 0.25f, -9, 3, 1, 1, 1}));
    EXPECT_EQ(animator->GetAutodestructState(), ParticleAnimator::kAutodestructArmed);
}

TEST_F(LegacyParticleBindingTest, RendererTilesAndTrailSettings)
{
    auto* renderer = NewOn<ParticleRenderer>("Smoke");
    // A renderer without tiles answers an empty array; 4 x 2 tiles make a table whose first row is the top one.
    EXPECT_EQ(Floats("RendererTiles", {W(renderer), FloatArray({3, 1, 1, 2, 1.5f, 0.1f})}),
              (std::vector<float>{3, 1, 1, 2, 1.5f, 0.1f, 0, -1}));
    EXPECT_EQ(Floats("RendererTiles", {W(renderer), FloatArray({0, 4, 2, -1, 2, 0.25f})}),
              (std::vector<float>{0, 4, 2, 0, 2, 0.25f, 8, 0.5f}));
    int three = 3, none = -1;
    EXPECT_EQ(Floats("RendererSetTiles", {W(renderer), &three}), (std::vector<float>{3}));
    Call("RendererSetTiles", {W(renderer), &none});
    EXPECT_EQ(m_LastException, "System.NullReferenceException: (null)");

    auto* trail = NewOn<TrailRenderer>("Trail");
    EXPECT_EQ(Floats("TrailSettings", {W(trail)}), (std::vector<float>{2, 0.5f, 0.25f, 1}));
}

TEST_F(LegacyParticleBindingTest, LineThroughScripts)
{
    auto* line = NewOn<LineRenderer>("Line");
    int count = 3;
    Call("DrawLine", {W(line), &count});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    ASSERT_EQ(line->GetPositions().size(), 3u);
    EXPECT_EQ(line->GetPositions()[2], Vector3f(2, 0, 0));
    EXPECT_EQ(line->GetParameters().endWidth, 0.5f);
    EXPECT_EQ(line->GetParameters().m_StartColor, ColorRGBA32(255, 128, 0, 255));
    EXPECT_EQ(line->GetParameters().m_EndColor, ColorRGBA32(0, 0, 255, 51));
    EXPECT_EQ(Floats("LineSpace", {W(line)}), (std::vector<float>{0}));
    // A negative count is refused and the points stay; the positions past the count are refused one by one.
    LogCapture log;
    int negative = -2;
    Call("DrawLine", {W(line), &negative});
    EXPECT_TRUE(log.Holds("must not be negative", "Runtime/Filters/Misc/LineRenderer"));
    EXPECT_EQ(line->GetPositions().size(), 3u);
}
} // namespace bindingtest
