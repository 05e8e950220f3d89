// The legacy emitters and the animator: the emission budget and carry, one-shot bursts, script particle exchange,
// stored forms, the ellipsoid and mesh spawn rules, and the animator's ageing, damping, colour keys and autodestruct.

#include "Runtime/Graphics/ParticleSystem/EllipsoidParticleEmitter.h"
#include "Runtime/Graphics/ParticleSystem/MeshParticleEmitter.h"
#include "Runtime/Graphics/ParticleSystem/ParticleAnimator.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Runs emitters and animators without a renderer. Tests build an emitter with NewEmitter, step it
// through UpdateParticleSystem and read its particle array; the fixture also owns the delayed call
// manager in which a scheduled destruction can be counted.
class LegacyParticleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Mesh,
                                &RegisterClass_MeshFilter, &RegisterClass_ParticleEmitter,
                                &RegisterClass_EllipsoidParticleEmitter, &RegisterClass_MeshParticleEmitter,
                                &RegisterClass_ParticleAnimator, &RegisterClass_GameManager,
                                &RegisterClass_GlobalGameManager, &RegisterClass_DelayedCallManager});
        StartTestMessageHandling();
        // The manager is made after its class has been registered, and it has to exist before an
        // armed animator schedules a destruction.
        m_Calls.Make(kDelayedCallManagerSlot);
        // Restarts the particle generators, so that the random values a test draws do not depend
        // on the tests run before it.
        ReseedLegacyParticleGenerators();
    }
    void TearDown() override
    {
        // The manager is released before the leftover objects and the class records, the reverse
        // of the order in SetUp.
        m_Calls.Reset();
        DestroyLeftoverObjectsForTests();
        CleanupAllClassRecords();
    }

    // An emitter on an active game object at the position, with an animator when asked.
    template <class T> static T* NewEmitter(bool animator, const Vector3f& position = Vector3f::zero)
    {
        GameObject* gameObject = NewTestGameObject("Emitter", false);
        auto* transform = NewResetObject<Transform>();
        gameObject->AttachComponent(*transform);
        // The position is set before the emitter is attached and the object activated, so the
        // emitter begins its life there instead of appearing to move from the origin.
        transform->SetLocalPosition(position);
        T* emitter = NewResetObject<T>();
        gameObject->AttachComponent(*emitter);
        // Ageing and damping come from the animator. Tests about emission leave it out, so that
        // their particles stay alive and can be counted.
        if (animator)
            gameObject->AttachComponent(*NewResetObject<ParticleAnimator>());
        gameObject->MakeActive();
        return emitter;
    }
    static ParticleAnimator* AnimatorOf(ParticleEmitter& emitter)
    {
        // The callers here dereference the result straight away, so their emitter has to be made
        // with the animator argument true.
        return emitter.GetGameObject().FindComponent<ParticleAnimator>();
    }
    static Transform& TransformOf(ParticleEmitter& emitter)
    {
        return *emitter.GetGameObject().FindComponent<Transform>();
    }
    // A reset, awoken mesh with the positions, normals (0, 0, 1) and one index list or strip.
    static Mesh* NewMesh(const std::vector<Vector3f>& positions, const std::vector<UInt16>& indices, bool strip)
    {
        Mesh* mesh = NewResetObject<Mesh>();
        // The channel set is a bit mask. Both channels have to be requested here, because the loop
        // below writes a position and a normal for each vertex.
        const UInt32 channels = (1u << kVertexChannelPosition) | (1u << kVertexChannelNormal);
        mesh->ResizeVertices(int(positions.size()), channels);
        for (std::size_t i = 0; i < positions.size(); ++i)
        {
            mesh->GetVertexBegin()[int(i)] = positions[i];
            mesh->GetNormalBegin()[int(i)] = Vector3f(0.0f, 0.0f, 1.0f);
        }
        // The one submesh starts zeroed, so the fields not assigned below hold 0. The reference to
        // it is taken after the resize, which could have moved the storage.
        mesh->GetSubMeshesForWriting().resize_zeroed(1);
        SubMesh& subMesh = mesh->GetSubMeshesForWriting()[0];
        subMesh.indexCount = UInt32(indices.size());
        subMesh.isTriStrip = strip ? 2 : 0;
        // A list has one triangle per three indices, rounded down: six indices give 2, two indices
        // give 0. A strip leaves the count at 0 and is described by its index count and the strip
        // flag.
        subMesh.triangleCount = strip ? 0 : UInt32(indices.size() / 3);
        // The index buffer holds raw bytes, so the 16-bit indices are copied as two bytes each;
        // six indices make 12 bytes.
        const auto* bytes = reinterpret_cast<const UInt8*>(indices.data());
        mesh->GetIndexBufferForWriting().assign(bytes, bytes + indices.size() * sizeof(UInt16));
        // Awoken last, when vertices, submesh and indices are all in place, so that whatever the
        // mesh derives on awakening sees the complete data.
        mesh->AwakeObject(kAwakeFromCode);
        return mesh;
    }

    ScopedManager<DelayedCallManager> m_Calls;
};

// As each comparison is a strict less-than, a NaN in any coordinate makes the check fail.
bool Near(const Vector3f& a, const Vector3f& b, float epsilon = 1e-4f)
{
    return std::fabs(a.x - b.x) < epsilon && std::fabs(a.y - b.y) < epsilon && std::fabs(a.z - b.z) < epsilon;
}

// Script particles give angles in degrees and colours as floats. The 90, the 45 and the green of
// 0.5 are there so that a missing conversion shows up in the exchange test.
ScriptParticle Record(const Vector3f& position, float energy, float startEnergy)
{
    return {position, Vector3f::zero, 1.0f, 90.0f, 45.0f, energy, startEnergy, ColorRGBA(1.0f, 0.5f, 0.0f, 1.0f)};
}
} // namespace

TEST_F(LegacyParticleTest, BudgetIsTheBurstOrTheParticlesAliveAtTheHighestRate)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        bool oneShot;
        float maxEnergy, maxEmission;
        int budget;
    };
    // A one-shot rounds the emission to nearest: 10.6 gives 11, 10.4 gives 10. Otherwise energy
    // times emission is rounded up through an added amount just below 1: 2.5 x 3 is 7.5 and gives
    // 8, while 3 x 50 gives 151, because the float sum 150.99999994 rounds to 151 before it is
    // truncated. Results are held between 0 and 16250, and NaN counts as 0.
    const Case cases[] = {
        {true, 3.0f, 10.6f, 11},  {true, 3.0f, 10.4f, 10},        {false, 3.0f, 50.0f, 151},
        {false, 2.5f, 3.0f, 8},   {false, 100.0f, 500.0f, 16250}, {true, 1.0f, 20000.0f, 16250},
        {false, -3.0f, 50.0f, 0}, {true, 3.0f, -5.0f, 0},         {false, kNaN, 50.0f, 0},
    };
    auto* emitter = NewEmitter<EllipsoidParticleEmitter>(false);
    for (const Case& c : cases)
    {
        emitter->m_OneShot = c.oneShot;
        emitter->m_MaxEnergy = c.maxEnergy;
        emitter->m_MaxEmission = c.maxEmission;
        EXPECT_EQ(emitter->GetParticleBudget(), c.budget) << c.maxEnergy << " x " << c.maxEmission;
    }
    // Negative rates emit nothing and carry nothing over.
    emitter->m_OneShot = false;
    emitter->m_MaxEnergy = 3.0f;
    // With equal minimum and maximum the rate has no random part. Over half a second it would come
    // to -25 particles, which must not be turned into a count.
    emitter->m_MinEmission = emitter->m_MaxEmission = -50.0f;
    emitter->UpdateParticleSystem(0.5f);
    EXPECT_EQ(emitter->GetParticleCount(), 0);
}

TEST_F(LegacyParticleTest, EmissionCarriesFractionsAndStopsAtTheBudget)
{
    // 10 per second, life 1: without an animator nothing dies, so emission stops at the budget. The budget is
    // 10 + 0.99999994 truncated, which in float arithmetic is 11.
    auto* emitter = NewEmitter<EllipsoidParticleEmitter>(false, Vector3f(1, 2, 3));
    // Equal limits take the randomness out of both rate and life, so the counts below are exact.
    emitter->m_MinEmission = emitter->m_MaxEmission = 10.0f;
    emitter->m_MinEnergy = emitter->m_MaxEnergy = 1.0f;
    // 0.3 of a particle per update: the fractions carry over.
    const int expected[] = {0, 0, 0, 1, 1, 1, 2};
    // The running total goes 0.3, 0.6, 0.9, 1.2, 1.5, 1.8, 2.1, and its whole part is the number
    // of particles expected after each update.
    for (int count : expected)
    {
        emitter->UpdateParticleSystem(0.03f);
        EXPECT_EQ(emitter->GetParticleCount(), count);
    }
    // Each of these updates is worth one particle. Added to the 2.1 from before that would make
    // 12, so the last one runs into the budget of 11.
    for (int i = 0; i < 10; ++i)
        emitter->UpdateParticleSystem(0.1f);
    EXPECT_EQ(emitter->GetParticleCount(), 11);

    // dt 0 emits nothing, but the emitter's positions still advance.
    auto* still = NewEmitter<EllipsoidParticleEmitter>(false);
    // The transform is moved after the emitter was activated, so the new position can reach the
    // emitter only through the update.
    TransformOf(*still).SetLocalPosition(Vector3f(4, 0, 0));
    still->UpdateParticleSystem(0.0f);
    EXPECT_EQ(still->GetParticleCount(), 0);
    EXPECT_TRUE(Near(still->GetEmitterPosition(), Vector3f(4, 0, 0)));
    TransformOf(*still).SetLocalPosition(Vector3f(6, 0, 0));
    still->UpdateParticleSystem(0.0f);
    // An update hands the current position on to the previous one before reading the transform
    // again, so the 4 from the first update is now the previous position.
    EXPECT_TRUE(Near(still->GetPreviousEmitterPosition(), Vector3f(4, 0, 0)));
    EXPECT_TRUE(Near(still->GetEmitterPosition(), Vector3f(6, 0, 0)));
}

TEST_F(LegacyParticleTest, ScriptParticlesAreCappedCheckedAndConverted)
{
    auto* emitter = NewEmitter<EllipsoidParticleEmitter>(false);
    // More records than the limit, with three dead ones at the front. The expected 16250 - 3 shows
    // that the cap is applied first and the dead records are dropped afterwards; the other order
    // would leave 16250.
    std::vector<ScriptParticle> records(20000, Record(Vector3f(1, 1, 1), 2.0f, 1.0f));
    records[0].energy = 0.0f;
    records[1].energy = -1.0f;
    records[2].position = Vector3f(-5, 0, 0);
    records[2].energy = 0.0f; // dropped, but its position is in the box
    {
        // The capture lives in its own block, so it covers this call alone and is gone before the
        // later captures start.
        LogCapture log;
        emitter->SetParticles(records.data(), int(records.size()));
        EXPECT_EQ(
            log.Count("You are assigning more than 16250 particles", "Runtime/Graphics/ParticleSystem/ParticleEmitter"),
            1u);
    }
    ASSERT_EQ(emitter->GetParticleCount(), 16250 - 3);
    EXPECT_TRUE(Near(emitter->GetInfo().particleBox.m_Min, Vector3f(-5, 0, 0)));
    // The records that survive all hold the same values, so the first one stands for the rest.
    const Particle& p = emitter->GetParticles()[0];
    // Start energy raised to the energy; angles to radians; colour to bytes.
    EXPECT_EQ(p.startEnergy, 2.0f);
    EXPECT_FLOAT_EQ(p.rotation, 1.5707964f);
    // The green of 0.5 is 127.5 in bytes and is rounded to 128.
    EXPECT_EQ(p.color, ColorRGBA32(255, 128, 0, 255));

    ScriptParticle out[2] = {};
    // The last valid range: 16245 plus 2 ends exactly at the count of 16247.
    emitter->GetParticles(out, 16245, 2);
    EXPECT_FLOAT_EQ(out[0].rotation, 90.0f);
    EXPECT_FLOAT_EQ(out[1].angularVelocity, 45.0f);
    // The colour returns from its byte, so the value is 128/255 and not the 0.5 that was put in.
    EXPECT_FLOAT_EQ(out[0].color.g, 128.0f / 255.0f);
    // One range begins before the first particle; the other ends at 16248, one past the count.
    for (auto [first, count] : {std::pair{-1, 1}, std::pair{16246, 2}})
    {
        LogCapture log;
        ScriptParticle untouched[2] = {};
        emitter->GetParticles(untouched, first, count);
        EXPECT_TRUE(log.Holds("Reading out of bounds particles", "Runtime/Graphics/ParticleSystem/ParticleEmitter"));
        // A live particle would have brought an energy of 2. The zero shows that a refused read
        // leaves the caller's buffer as it was, without a partial copy.
        EXPECT_EQ(untouched[0].energy, 0.0f);
    }
    // One more by script at the limit is ignored.
    emitter->SetParticles(records.data() + 3, 16250);
    // The load just above skips the three dead records, so all 16250 it passes stay live and the
    // emitter is exactly full.
    emitter->EmitOne(Vector3f::zero, Vector3f::zero, 1, 1, ColorRGBA32(), 0, 0);
    EXPECT_EQ(emitter->GetParticleCount(), 16250);
}

TEST_F(LegacyParticleTest, StoredFormsRoundTripAndVersionOneScalesTheEmitterVelocity)
{
    auto* emitter = NewEmitter<EllipsoidParticleEmitter>(false);
    emitter->m_MaxEmission = 12.5f;
    emitter->m_LocalVelocity = Vector3f(0, 3, 0);
    emitter->m_EmitterVelocityScale = 0.4f;
    emitter->m_UseWorldSpace = false;
    emitter->m_OneShot = true;
    emitter->m_Ellipsoid = Vector3f(2, 3, 4);
    emitter->m_MinEmitterRange = 0.25f;
    const auto trip =
        transfertest::RoundTripThroughEveryReader(*emitter, [] { return NewResetObject<EllipsoidParticleEmitter>(); });
    trip.ForEachCopy(
        [](EllipsoidParticleEmitter& copy)
        {
            EXPECT_EQ(copy.m_MaxEmission, 12.5f);
            EXPECT_TRUE(Near(copy.m_LocalVelocity, Vector3f(0, 3, 0)));
            EXPECT_EQ(copy.m_EmitterVelocityScale, 0.4f);
            EXPECT_FALSE(copy.m_UseWorldSpace);
            EXPECT_TRUE(copy.m_OneShot);
            EXPECT_TRUE(Near(copy.m_Ellipsoid, Vector3f(2, 3, 4)));
            EXPECT_EQ(copy.m_MinEmitterRange, 0.25f);
        });
    TypeTree old = trip.stored.tree;
    // The bytes stay those of the current form and only the version is lowered, so a changed value
    // can come from the version handling alone.
    old.m_Version = 1;
    auto* read = NewResetObject<EllipsoidParticleEmitter>();
    EXPECT_TRUE(transfertest::SafeRead(*read, old, trip.stored.bytes));
    // The stored 0.4 is multiplied by 0.025 for version 1, which gives 0.01.
    EXPECT_FLOAT_EQ(read->m_EmitterVelocityScale, 0.01f);

    auto* animator = AnimatorOf(*NewEmitter<EllipsoidParticleEmitter>(true));
    animator->m_ColorAnimation[3] = ColorRGBA32(1, 2, 3, 4);
    animator->m_Damping = 0.25f;
    animator->SetAutodestruct(true);
    const auto animatorTrip =
        transfertest::RoundTripThroughEveryReader(*animator, [] { return NewResetObject<ParticleAnimator>(); });
    animatorTrip.ForEachCopy(
        [](ParticleAnimator& copy)
        {
            EXPECT_EQ(copy.m_ColorAnimation[3], ColorRGBA32(1, 2, 3, 4));
            EXPECT_EQ(copy.m_Damping, 0.25f);
            // The autodestruct setting is stored, and a copy that reads it is armed again, ready
            // to wait for its first particles.
            EXPECT_EQ(copy.GetAutodestructState(), ParticleAnimator::kAutodestructArmed);
        });
}

TEST_F(LegacyParticleTest, EllipsoidSurfaceAndTangentialVelocity)
{
    // Inner range 1: every point on the ellipsoid's surface; tangent (0, 0, 5) flies straight out at 5.
    auto* emitter = NewEmitter<EllipsoidParticleEmitter>(false, Vector3f(10, 0, 0));
    emitter->m_Ellipsoid = Vector3f(1, 2, 3);
    emitter->m_MinEmitterRange = 1.0f;
    emitter->m_TangentVelocity = Vector3f(0, 0, 5);
    // Takes the emitter's own movement out of the velocity, leaving the tangent velocity as its
    // source.
    emitter->m_EmitterVelocityScale = 0.0f;
    emitter->m_MinEmission = emitter->m_MaxEmission = 100.0f;
    emitter->UpdateParticleSystem(0.5f);
    ASSERT_EQ(emitter->GetParticleCount(), 50);
    for (const Particle& p : emitter->GetParticles())
    {
        // These positions are in world space, so the emitter's place at x 10 is taken off before
        // the ellipsoid equation is applied.
        const Vector3f local = p.position - Vector3f(10, 0, 0);
        // The sum of each squared coordinate over its squared radius, with radii 1, 2 and 3, is 1
        // exactly on the surface.
        const float onSurface = local.x * local.x + local.y * local.y / 4.0f + local.z * local.z / 9.0f;
        EXPECT_NEAR(onSurface, 1.0f, 1e-4f);
        EXPECT_NEAR(Magnitude(p.velocity), 5.0f, 1e-4f);
        // Straight out means along the line from the centre to the particle, which on an ellipsoid
        // with unequal radii generally differs from the surface normal.
        EXPECT_NEAR(Dot(NormalizeSafe(p.velocity), NormalizeSafe(local)), 1.0f, 1e-4f);
        EXPECT_EQ(p.color, ColorRGBA32(255, 255, 255, 255));
        // The test sets neither size nor colour, so this 0.1 and the white above rest on the
        // values from the emitter's reset.
        EXPECT_NEAR(p.size, 0.1f, 1e-6f);
    }
    // A point at the centre gets no tangential velocity at all.
    emitter->ClearParticles();
    // Zero radii put each particle at the centre, where there is no outward direction to build a
    // tangent frame from.
    emitter->m_Ellipsoid = Vector3f::zero;
    emitter->m_TangentVelocity = Vector3f(3, 4, 5);
    emitter->UpdateParticleSystem(0.1f);
    ASSERT_GT(emitter->GetParticleCount(), 0);
    EXPECT_TRUE(Near(emitter->GetParticles()[0].velocity, Vector3f::zero));
}

TEST_F(LegacyParticleTest, MeshEmitterPlacesOnVerticesAndDropsWhatItCannotPlace)
{
    const std::vector<Vector3f> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    auto* emitter = NewEmitter<MeshParticleEmitter>(false);
    emitter->m_EmitterVelocityScale = 0.0f;
    emitter->m_Systematic = true;
    emitter->m_MinNormalVelocity = emitter->m_MaxNormalVelocity = 2.0f;
    emitter->SetMesh(PPtr<Mesh>(NewMesh(square, {0, 1, 2, 0, 2, 3}, false)));
    // Emit is called below without an update before it, so the emitter's positions are set here
    // explicitly.
    emitter->ResetEmitterPosition();
    emitter->Emit(6, 1.0f);
    ASSERT_EQ(emitter->GetParticleCount(), 6);
    // Systematic placement walks the vertices in order and starts over after the fourth, so the
    // fifth and sixth particles land on vertices 0 and 1.
    const int order[] = {0, 1, 2, 3, 0, 1};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_TRUE(Near(emitter->GetParticles()[UInt32(i)].position, square[std::size_t(order[i])])) << i;
        EXPECT_TRUE(Near(emitter->GetParticles()[UInt32(i)].velocity, Vector3f(0, 0, 2))) << i;
    }
    // Six placements over four vertices leave the counter at 2, where the next emission would go
    // on.
    EXPECT_EQ(emitter->GetVertexCounter(), 2);

    // Triangle modes stay on the triangles, also through a strip with degenerate triangles.
    emitter->m_Systematic = false;
    // The strip in the next statement has five index triples: 0 0 1, 0 1 2, 1 2 2, 2 2 3 and 2 3
    // 0. Three repeat an index and have no area; the other two make up the square, and all 40
    // particles have to find a place on them.
    emitter->m_InterpolateTriangles = true;
    emitter->SetMesh(PPtr<Mesh>(NewMesh(square, {0, 0, 1, 2, 2, 3, 0}, true)));
    emitter->ClearParticles();
    emitter->Emit(40, 1.0f);
    ASSERT_EQ(emitter->GetParticleCount(), 40);
    for (const Particle& p : emitter->GetParticles())
    {
        EXPECT_GE(p.position.x, -1e-5f);
        EXPECT_LE(p.position.x, 1.0f + 1e-5f);
        EXPECT_NEAR(p.position.z, 0.0f, 1e-5f);
    }

    // Nothing to place on: an all-degenerate strip, a strip too short, an empty list, no mesh. The records Emit
    // appended are dropped again instead of staying live without values.
    struct Case
    {
        const char* what;
        std::vector<UInt16> indices;
        bool strip;
    };
    // The emitter is still in the interpolating mode. The first strip repeats an index in every
    // triple, two indices form no triangle as a strip or as a list, and index 9 lies beyond the
    // four vertices of the square.
    const Case cases[] = {{"degenerate strip", {0, 0, 1, 1, 2, 2}, true},
                          {"short strip", {0, 1}, true},
                          {"short list", {0, 1}, false},
                          {"index past the vertices", {0, 1, 9}, false}};
    for (const Case& c : cases)
    {
        emitter->SetMesh(PPtr<Mesh>(NewMesh(square, c.indices, c.strip)));
        emitter->ClearParticles();
        emitter->Emit(5, 1.0f);
        EXPECT_EQ(emitter->GetParticleCount(), 0) << c.what;
    }
    // The count is already 0 from the last case, so no clearing is needed before the emitter is
    // tried without a mesh.
    emitter->SetMesh(PPtr<Mesh>());
    emitter->Emit(5, 1.0f);
    EXPECT_EQ(emitter->GetParticleCount(), 0);
}

TEST_F(LegacyParticleTest, MeshFilterHandsItsMeshToTheEmitter)
{
    auto* emitter = NewEmitter<MeshParticleEmitter>(false);
    auto* filter = NewResetObject<MeshFilter>();
    emitter->GetGameObject().AttachComponent(*filter);
    // One vertex and a triangle without area are enough, because the test compares which mesh the
    // emitter holds and never emits from it.
    Mesh* mesh = NewMesh({{0, 0, 0}}, {0, 0, 0}, false);
    filter->SetSharedMesh(PPtr<Mesh>(mesh));
    EXPECT_EQ(emitter->GetMesh().GetInstanceID(), mesh->GetInstanceID());
}

TEST_F(LegacyParticleTest, DampingHalvesTheSpeedOverASecondAtAnyFrameRate)
{
    // Each count splits the same second into steps of a different length. A step has to scale the
    // speed by 0.5 to the power of its duration, so that the product over the second is 0.5 and
    // the speed of 4 ends at 2.
    for (int frames : {10, 60, 7})
    {
        auto* emitter = NewEmitter<EllipsoidParticleEmitter>(true);
        emitter->SetEmit(false);
        AnimatorOf(*emitter)->m_Damping = 0.5f;
        // An energy of 10 outlasts the simulated second, so the particle is still there to be read
        // at the end.
        std::vector<ScriptParticle> records = {Record(Vector3f::zero, 10.0f, 10.0f)};
        records[0].velocity = Vector3f(4, 0, 0);
        emitter->SetParticles(records.data(), 1);
        for (int i = 0; i < frames; ++i)
            emitter->UpdateParticleSystem(1.0f / float(frames));
        EXPECT_NEAR(emitter->GetParticles()[0].velocity.x, 2.0f, 1e-4f) << frames;
    }
}

TEST_F(LegacyParticleTest, AnimatorAgesRemovesAndWalksTheColourKeys)
{
    auto* emitter = NewEmitter<EllipsoidParticleEmitter>(true);
    emitter->SetEmit(false);
    ParticleAnimator& animator = *AnimatorOf(*emitter);
    // Five keys divide a life into four equal parts. With a start energy of 4 each part lasts one
    // unit of energy, so 2.0 falls exactly on key 2 and 0.5 half way between keys 3 and 4.
    const ColorRGBA32 keys[5] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 128}, {0, 0, 0, 0}};
    for (int i = 0; i < 5; ++i)
        animator.m_ColorAnimation[i] = keys[i];
    // Energies after one 0.125 s step: birth (start energy + dt + 0.001: key 1 blended 255/256 towards key 0), 2.0
    // (the middle key), 0 (removed: the last particle moves into its slot and is aged in the same step), 0.5 (key 3
    // half way to key 4).
    std::vector<ScriptParticle> records = {Record(Vector3f::zero, 4.0f, 4.0f), Record(Vector3f::zero, 2.125f, 4.0f),
                                           Record(Vector3f::zero, 0.125f, 4.0f), Record(Vector3f::zero, 0.625f, 4.0f)};
    emitter->SetParticles(records.data(), 4);
    // Written directly into the array, because SetParticles raises the start energy to a larger
    // energy and would hide that this particle is newborn. After the step 4.001 remains, still
    // above the start energy of 4.
    emitter->GetParticles()[0].energy = 4.0f + 0.125f + 0.001f;
    emitter->UpdateParticleSystem(0.125f);
    ASSERT_EQ(emitter->GetParticleCount(), 3);
    const ParticleArray& p = emitter->GetParticles();
    EXPECT_EQ(p[0].color, LerpPackedColor(keys[1], keys[0], 255));
    EXPECT_EQ(p[1].color, keys[2]);
    // This slot held the particle that died. It now has the fourth record with 0.625 - 0.125 left,
    // which shows that the moved particle was not skipped by the step.
    EXPECT_NEAR(p[2].energy, 0.5f, 1e-5f);
    EXPECT_EQ(p[2].color, LerpPackedColor(keys[4], keys[3], 128));
}

TEST_F(LegacyParticleTest, OneShotAutodestructDestroysOnceWithoutASecondBurst)
{
    auto* emitter = NewEmitter<EllipsoidParticleEmitter>(true);
    emitter->m_OneShot = true;
    emitter->m_MinEmission = emitter->m_MaxEmission = 5.0f;
    // A short life, so that the whole burst ends within a few updates of 0.1 s.
    emitter->m_MinEnergy = emitter->m_MaxEnergy = 0.25f;
    ParticleAnimator& animator = *AnimatorOf(*emitter);
    animator.SetAutodestruct(true);
    emitter->UpdateParticleSystem(0.1f);
    EXPECT_EQ(emitter->GetParticleCount(), 5);
    // The burst takes the animator from armed to having had particles. Without that step an
    // emitter that is empty because it has not emitted yet could not be told from one that has
    // finished.
    EXPECT_EQ(animator.GetAutodestructState(), ParticleAnimator::kAutodestructHadParticles);
    // Life 0.251 (no frame time here): the burst dies in the second update after it.
    for (int i = 0; i < 2; ++i)
        emitter->UpdateParticleSystem(0.1f);
    // The burst is already aged in the update that emits it: 0.251 becomes 0.151, then 0.051, and
    // the third step takes it below zero.
    EXPECT_EQ(emitter->GetParticleCount(), 0);
    EXPECT_EQ(m_Calls->GetCallCount(), 0u);
    // The next update schedules the destruction instead of a new burst.
    emitter->UpdateParticleSystem(0.1f);
    EXPECT_EQ(emitter->GetParticleCount(), 0);
    // The destruction is queued as a delayed call and not carried out during the update, so the
    // emitter can still be read here.
    EXPECT_EQ(m_Calls->GetCallCount(), 1u);

    // stopSimulation freezes the particles but still arms the destruction.
    auto* frozen = NewEmitter<EllipsoidParticleEmitter>(true);
    frozen->SetEmit(false);
    ParticleAnimator& frozenAnimator = *AnimatorOf(*frozen);
    frozenAnimator.m_StopSimulation = true;
    frozenAnimator.SetAutodestruct(true);
    std::vector<ScriptParticle> records = {Record(Vector3f::zero, 1.0f, 1.0f)};
    frozen->SetParticles(records.data(), 1);
    frozen->UpdateParticleSystem(0.5f);
    // Half a second has passed without ageing the particle, yet the state checked next has
    // advanced, so it is tracked even when the simulation is stopped.
    EXPECT_EQ(frozen->GetParticles()[0].energy, 1.0f);
    EXPECT_EQ(frozenAnimator.GetAutodestructState(), ParticleAnimator::kAutodestructHadParticles);
}
