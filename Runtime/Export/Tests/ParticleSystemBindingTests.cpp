/*
 * Drives particle systems and their renderer from C# scripts and checks both what the scripts get
 * back and what the native objects then hold. NewSystem supplies a system on its own game object,
 * W turns an object into the wrapper that script calls take, and values travel as pointers to
 * locals or as float arrays. The tests cover settings, playback with particle arrays, the limits
 * on array sizes, and the renderer's settings and mesh.
 */
#include "Runtime/Export/Tests/BindingTestFixture.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/ScriptWrapper.h"

namespace bindingtest
{
class ParticleSystemBindingTest : public BindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_ParticleSystem();
        RegisterClass_Renderer();
        RegisterClass_ParticleSystemRenderer();
        RegisterClass_Mesh();
    }
    void TearDown() override
    {
        // The update list belongs to the class rather than to one system, so it is emptied between
        // tests, before the base teardown runs.
        ParticleSystem::GetUpdateList().Clear();
        BindingTest::TearDown();
    }

    ParticleSystem* NewSystem()
    {
        GameObject& gameObject = NewTransform("Sparks", nullptr, Vector3f::zero)->GetGameObject();
        auto* system = NewResetObject<ParticleSystem>();
        // Switched off before the component is attached, so that the test decides when the system
        // plays.
        system->GetSettings().playOnAwake = false;
        gameObject.AttachComponent(*system);
        return system;
    }
    MonoObject* W(Object* object) { return GetScriptWrapper(object); }
};

TEST_F(ParticleSystemBindingTest, SettingsGoThroughTheSystem)
{
    ParticleSystem* system = NewSystem();
    // The last four inputs are the colour: 1.2 is clamped to 1, 0.5 becomes 127.5 and rounds to
    // 128, -1 is clamped to 0, and 0.2 becomes 51.
    const std::vector<float> set = {0.5f, 0, 1, 1.25f, 5, 2, 0, 12, 3, 0.5f, 0.25f, 4, 0.75f, 1.2f, 0.5f, -1, 0.2f};
    Call("SetParticleSettings", {W(system), FloatArray(set)});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    // The colour goes through bytes: clamped, times 255, rounded.
    const std::vector<float> expected = {0.5f, 0,     1,    1.25f,        5,    2,           0, 12, 3, 0.5f, 0.25f,
                                         4,    0.75f, 1.0f, 128 / 255.0f, 0.0f, 51 / 255.0f, 0, 0};
    // Reads back 19 values for the 17 written; the last two are expected to be 0.
    const std::vector<float> got = Floats("ParticleSettings", {W(system)});
    // Fatal on a mismatch, because the loop below indexes expected by the size of got.
    ASSERT_EQ(expected.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_FLOAT_EQ(expected[i], got[i]) << i;
    EXPECT_EQ(ColorRGBA32(255, 128, 0, 51), system->GetInitialModule().GetColor().maxColor);
    // A scalar set by a script takes its closed form along.
    EXPECT_FLOAT_EQ(12.0f, system->GetEmissionModule().GetEmissionData().rate.Evaluate(0.3f, 0.7f));
    EXPECT_FALSE(system->GetEmissionModule().GetEnabled());
}

TEST_F(ParticleSystemBindingTest, PlaybackAndParticlesThroughScripts)
{
    ParticleSystem* system = NewSystem();
    // With emission off, the count of 5 is not mixed with particles emitted over the simulated
    // time.
    system->GetEmissionModule().SetEnabled(false);
    int count = 5;
    float t = 0.1f;
    EXPECT_EQ(Floats("PlayEmitSimulate", {W(system), &count, &t}), (std::vector<float>{5, 0, 1}));
    Call("PauseStopClear", {W(system)});
    EXPECT_EQ(0, system->GetParticleCount());
    EXPECT_FALSE(system->IsAlive());

    // Lifetimes 1, -1, 2: the dead one goes, the third takes its slot. A size past the array copies the array.
    int size = 10, readLength = 4;
    EXPECT_EQ(Floats("RoundTripParticles", {W(system), FloatArray({1, -1, 2}), &size, &readLength}),
              (std::vector<float>{2, 1, 1, 2, 3}));
    // Slot 1 held the dead particle, so the position checked below shows that the third particle's
    // data moved along with its lifetime.
    EXPECT_EQ(ColorRGBA32(10, 20, 30, 40), system->GetParticleArrays().color[1]);
    EXPECT_EQ(Vector3f(2, 4, 6), system->GetParticleArrays().position[1]);
    // A size within the array copies that many; reading into a shorter array copies what fits.
    size = 1, readLength = 0;
    // The read array has no room, so nothing is read back, while the count check below shows that
    // one of the two particles was stored.
    EXPECT_EQ(Floats("RoundTripParticles", {W(system), FloatArray({1, 2}), &size, &readLength}),
              (std::vector<float>{0}));
    EXPECT_EQ(1, system->GetParticleCount());
}

TEST_F(ParticleSystemBindingTest, SetParticlesTakesTheSizeWithinTheArrayAndGetParticlesWhatFits)
{
    ParticleSystem* system = NewSystem();
    // The stored count is the size when it lies within the array, otherwise the array's length:
    // size 4 of 10 stores 4, while 20 and -1 both store 10. The count read is the smaller of the
    // stored count and the read array's length, so 25 stored gives 10.
    struct Case
    {
        int length, size, readLength;
        std::vector<float> want; // count after setting, count read
    } const cases[] = {
        {10, 4, 10, {4, 4}}, {10, 20, 10, {10, 10}}, {10, -1, 10, {10, 10}}, {25, -1, 10, {25, 10}}, {0, 3, 10, {0, 0}},
    };
    for (const Case& c : cases)
    {
        // The case is const, so the call is given the addresses of local copies.
        int length = c.length, size = c.size, readLength = c.readLength;
        EXPECT_EQ(Floats("SetAndGetCounts", {W(system), &length, &size, &readLength}), c.want)
            << c.length << " " << c.size;
        // Sizes outside the array, such as 20 and -1, must not raise an exception either.
        EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    }
}

TEST_F(ParticleSystemBindingTest, RendererSettingsStoreWhatScriptsGive)
{
    ParticleSystem* system = NewSystem();
    auto* renderer = NewResetObject<ParticleSystemRenderer>();
    system->GetGameObject().AttachComponent(*renderer);
    // The first value, 1, is the render mode, which the native getter below reports as
    // kParticleRenderStretched.
    EXPECT_EQ(Floats("ParticleRendererSettings", {W(renderer), FloatArray({1, 3, 0.5f, 0.25f, -2})}),
              (std::vector<float>{1, 3, 0.5f, 0.25f, -2, 0}));
    EXPECT_EQ(kParticleRenderStretched, renderer->GetRenderMode());

    // A mesh of one submesh is stored and cached for mesh mode; null takes it away again.
    Mesh* mesh = NewResetObject<Mesh>();
    const Vector3f vertices[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    const UInt16 triangle[] = {0, 1, 2};
    mesh->SetVertices(vertices, 3);
    ASSERT_TRUE(mesh->SetIndices(triangle, 3, 0, kMeshIndices16Bit));
    MonoObject* same = Call("SetRendererMesh", {W(renderer), W(mesh)});
    // Stops the test when the call gives no object, since the unboxed pointer is dereferenced
    // next.
    ASSERT_NE(nullptr, same) << m_LastException;
    EXPECT_TRUE(*static_cast<bool*>(gMono.mono_object_unbox(same)));
    EXPECT_EQ(mesh, renderer->GetMesh().Get());
    same = Call("SetRendererMesh", {W(renderer), nullptr});
    ASSERT_NE(nullptr, same) << m_LastException;
    EXPECT_TRUE(*static_cast<bool*>(gMono.mono_object_unbox(same)));
    EXPECT_EQ(nullptr, renderer->GetMesh().Get());
}
} // namespace bindingtest
