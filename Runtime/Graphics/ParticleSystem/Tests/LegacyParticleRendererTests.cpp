// The legacy particle renderer: the tile table and the frame a particle shows, the quads of each mode, the sorted
// mode's in-place order, its bounds and stored form; and on the OpenGL device, billboards covering the squares the
// test works out.

#include "Runtime/Graphics/ParticleSystem/EllipsoidParticleEmitter.h"
#include "Runtime/Graphics/ParticleSystem/ParticleRenderer.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Both fixtures below pass this one function to StartTestClassRegistry, so the CPU tests and the
// OpenGL test run with the same set of particle classes. A component class that NewRendered starts
// to create has to be added here as well.
void RegisterLegacyClasses()
{
    for (RegisterClassFunction registerClass :
         {&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
          &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Renderer, &RegisterClass_ParticleEmitter,
          &RegisterClass_EllipsoidParticleEmitter, &RegisterClass_ParticleRenderer})
        registerClass();
}

// An emitter that emits nothing by itself, with its renderer, holding the particles.
ParticleRenderer* NewRendered(const std::vector<Particle>& particles)
{
    // The object is created with false and activated by MakeActive once the transform, emitter and
    // renderer are all attached, so activation finds the components complete.
    GameObject* gameObject = NewTestGameObject("Particles", false);
    gameObject->AttachComponent(*NewResetObject<Transform>());
    auto* emitter = NewResetObject<EllipsoidParticleEmitter>();
    emitter->SetEmit(false);
    gameObject->AttachComponent(*emitter);
    auto* renderer = NewResetObject<ParticleRenderer>();
    gameObject->AttachComponent(*renderer);
    gameObject->MakeActive();
    // The particles go straight into the emitter's array, so no emission or script path has kept
    // the bounding box up to date.
    for (const Particle& p : particles)
        emitter->GetParticles().push_back(p);
    // For that reason the box is grown by hand here. It takes in positions alone; particle sizes
    // and tails are not part of it.
    for (const Particle& p : particles)
        emitter->GetInfo().particleBox.Encapsulate(p.position);
    return renderer;
}

// The result of FindComponent is dereferenced unchecked, so the renderer has to come from
// NewRendered, which puts an emitter on the same game object.
ParticleEmitter& EmitterOf(ParticleRenderer& renderer)
{
    return *renderer.GetGameObject().FindComponent<ParticleEmitter>();
}

// Velocity, rotation and angular velocity start at zero and the colour is opaque white. The
// default energy of 1 out of 1 describes a newborn particle; energy 0.5 with startEnergy 1 is one
// half way through its life.
Particle At(const Vector3f& position, float size = 1.0f, float energy = 1.0f, float startEnergy = 1.0f)
{
    return {position, Vector3f::zero, size, 0.0f, 0.0f, energy, startEnergy, ColorRGBA32(255, 255, 255, 255)};
}

// Each axis has to differ by strictly less than epsilon. A NaN coordinate makes its comparison
// false, so it fails the check instead of slipping through.
bool Near(const Vector3f& a, const Vector3f& b, float epsilon = 1e-5f)
{
    return std::fabs(a.x - b.x) < epsilon && std::fabs(a.y - b.y) < epsilon && std::fabs(a.z - b.z) < epsilon;
}

// Gives each test a fresh class registry and message handling, and turns a renderer's particles
// into vertices without a graphics device.
class LegacyRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterLegacyClasses});
        StartTestMessageHandling();
    }
    void TearDown() override
    {
        // Objects go first and class records second, because the leftover objects are instances of
        // the registered classes.
        DestroyLeftoverObjectsForTests();
        CleanupAllClassRecords();
    }

    // The quads of the renderer's particles for an identity camera.
    static std::vector<LegacyParticleVertex> Quads(ParticleRenderer& renderer, LegacyParticleDrawSetup setup = {})
    {
        // The array is taken by reference and not copied: the sorted mode reorders it in place,
        // and the sorting test reads that new order back from the emitter.
        ParticleArray& particles = EmitterOf(renderer).GetParticles();
        // BuildQuads gets a bare pointer with no length, so the room for four vertices per
        // particle has to exist before the call. Particle i owns the vertices 4i to 4i + 3.
        std::vector<LegacyParticleVertex> out(particles.size() * 4);
        renderer.BuildQuads(particles, setup, out.data());
        return out;
    }
};
} // namespace

TEST_F(LegacyRendererTest, TilesAndTheFrameOfEachLifeFraction)
{
    dynamic_array<Rectf> tiles(kMemParticles);
    BuildUVTiles(4, 2, tiles);
    ASSERT_EQ(tiles.size(), 8u);
    // Tiles run left to right starting with the top row, while v grows upwards. In a 4 x 2 sheet
    // tile 0 therefore starts at v 0.5, and tile 5 is column 1 of the lower row, at (0.25, 0).
    EXPECT_EQ(tiles[0].x, 0.0f);
    EXPECT_EQ(tiles[0].y, 0.5f);
    EXPECT_EQ(tiles[0].width, 0.25f);
    EXPECT_EQ(tiles[0].height, 0.5f);
    EXPECT_EQ(tiles[5].x, 0.25f);
    EXPECT_EQ(tiles[5].y, 0.0f);
    // A single tile needs no table, and the eight entries left by the previous call have to go.
    BuildUVTiles(1, 1, tiles);
    EXPECT_TRUE(tiles.empty());
    // x times y beyond int, or beyond a table of 32 bits of bytes: no table rather than a wrapped count.
    BuildUVTiles(0x10000, 0x10000, tiles);
    // 0x10000 times 0x10000 is 2^32, which a 32-bit product would wrap to 0.
    EXPECT_TRUE(tiles.empty());

    // Newborn, half way, about to die: tiles 0, 4 and 7 of a 4 x 2 sheet over one cycle; every particle tile 0 with
    // no cycles.
    ParticleRenderer* renderer =
        NewRendered({At(Vector3f::zero, 1, 1.0f), At(Vector3f::zero, 1, 0.5f), At(Vector3f::zero, 1, 0.01f)});
    renderer->SetUVAnimationXTile(4);
    renderer->SetUVAnimationYTile(2);
    struct Case
    {
        float cycles;
        int tiles[3];
    };
    // The particles have used up 0, 0.5 and 0.99 of their lives. The fraction of age times cycles,
    // times 8 tiles, gives the frame: with one cycle 0, 4 and 7.92, cut to 7; with two cycles the
    // ages become 0, 1.0 and 1.98, so the middle particle is back at tile 0 and the last shows
    // 7.84, cut to 7.
    for (const Case& c : {Case{1.0f, {0, 4, 7}}, Case{0.0f, {0, 0, 0}}, Case{2.0f, {0, 0, 7}}})
    {
        renderer->SetUVAnimationCycles(c.cycles);
        const std::vector<LegacyParticleVertex> v = Quads(*renderer);
        for (int i = 0; i < 3; ++i)
        {
            const Rectf& tile = renderer->GetUVTiles()[UInt32(c.tiles[i])];
            // Corners top-left, top-right, bottom-right, bottom-left.
            EXPECT_EQ(v[std::size_t(i) * 4].uv.x, tile.x) << c.cycles << " " << i;
            // The top corners carry the larger v, since v grows upwards; the bottom-right corner
            // below gets the tile's own y.
            EXPECT_EQ(v[std::size_t(i) * 4].uv.y, tile.y + tile.height) << c.cycles << " " << i;
            EXPECT_EQ(v[std::size_t(i) * 4 + 2].uv.x, tile.x + tile.width) << c.cycles << " " << i;
            EXPECT_EQ(v[std::size_t(i) * 4 + 2].uv.y, tile.y) << c.cycles << " " << i;
        }
    }
}

TEST_F(LegacyRendererTest, ModesBuildTheirQuads)
{
    // Billboards, limited in size; unknown modes draw as billboards.
    ParticleRenderer* renderer = NewRendered({At(Vector3f(1, 2, -4), 2.0f), At(Vector3f(0, 0, -2), 8.0f)});
    LegacyParticleDrawSetup limited;
    // The limit is scale times z plus offset. At z -4 it is 4, so the size of 2 stays; at z -2 it
    // is 2, so the size of 8 is cut to 2 and the corners lie 1 from the centre.
    limited.sizeLimitScale = -1.0f; // at most |depth| wide
    limited.sizeLimitOffset = 0.0f;
    for (int mode : {0, 7, -1})
    {
        renderer->m_StretchParticles = mode;
        const std::vector<LegacyParticleVertex> v = Quads(*renderer, limited);
        EXPECT_TRUE(Near(v[0].position, Vector3f(0, 3, -4))) << mode;
        EXPECT_TRUE(Near(v[2].position, Vector3f(2, 1, -4))) << mode;
        EXPECT_TRUE(Near(v[4].position, Vector3f(-1, 1, -2))) << mode;
        EXPECT_TRUE(Near(v[6].position, Vector3f(1, -1, -2))) << mode;
        EXPECT_EQ(v[0].normal.z, 1.0f);
    }

    // Mode 4: squares in the x-z plane; once a rotated particle comes, it and all after it are rotated quads.
    renderer->m_StretchParticles = kLegacyHorizontalBillboard;
    ParticleArray& particles = EmitterOf(*renderer).GetParticles();
    particles[0] = At(Vector3f(0, 0, -10), 2.0f);
    particles[1] = At(Vector3f(5, 0, -10), 2.0f);
    particles.push_back(At(Vector3f(9, 0, -10), 2.0f));
    // Only the middle particle is rotated, so the first quad shows the plain path, the second the
    // rotated one, and the third whether the switch lasts.
    particles[1].rotation = 0.5f;
    const std::vector<LegacyParticleVertex> h = Quads(*renderer);
    EXPECT_TRUE(Near(h[0].position, Vector3f(-1, 0, -9)));
    EXPECT_TRUE(Near(h[2].position, Vector3f(1, 0, -11)));
    // With half size 1 the first rotated vertex is the centre plus (cos, 0, sin) of the angle. At
    // angle 0 that is a point on the x axis through the centre, not a corner of the upright
    // square, and this is how the third particle, at (10, 0, -10), reveals which path built it.
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    EXPECT_TRUE(Near(h[4].position, Vector3f(5 + c, 0, -10 + s)));
    // Rotation 0 after a rotated particle: the points p ± hA, p ± hB.
    EXPECT_TRUE(Near(h[8].position, Vector3f(10, 0, -10)));
    EXPECT_TRUE(Near(h[9].position, Vector3f(9, 0, -9)));

    // Stretched: from the particle back along its velocity; at rest no area.
    renderer->m_StretchParticles = kLegacyStretched;
    // Drops the third particle. The two that remain are overwritten whole below, which also clears
    // the rotation of 0.5 left from the horizontal case.
    particles.resize_raw(2);
    particles[0] = At(Vector3f(0, 0, -5), 1.0f);
    // The test sets no stretch scale, so the expected length of 2 rests on the values the renderer
    // got from its reset. A change of those defaults changes the tail positions below.
    particles[0].velocity = Vector3f(2, 0, 0);
    particles[1] = At(Vector3f(3, 0, -5), 1.0f);
    const std::vector<LegacyParticleVertex> st = Quads(*renderer);
    // Length: 2 sizes; tail at x -2; half width 0.5 across.
    EXPECT_TRUE(Near(st[0].position, Vector3f(0, -0.5f, -5)));
    EXPECT_TRUE(Near(st[1].position, Vector3f(-2, -0.5f, -5)));
    EXPECT_TRUE(Near(st[2].position, Vector3f(-2, 0.5f, -5)));
    // Without a velocity there is no direction to stretch along, so all four vertices fall on the
    // particle's position.
    for (int k = 4; k < 8; ++k)
        EXPECT_TRUE(Near(st[std::size_t(k)].position, Vector3f(3, 0, -5))) << k;
}

TEST_F(LegacyRendererTest, SortedModeReordersTheEmitterStablyAndBoundsCoverTails)
{
    std::vector<Particle> records;
    for (float z : {-1.0f, -3.0f, -2.0f, -3.0f, -1.0f})
        records.push_back(At(Vector3f(0, 0, z)));
    records[1].size = 0.5f; // tells the two particles at -3 apart
    ParticleRenderer* renderer = NewRendered(records);
    renderer->m_StretchParticles = kLegacySortedBillboard;
    // Called for its side effect: building the quads in sorted mode reorders the emitter's own
    // array. The returned vertices are not needed.
    Quads(*renderer);
    const ParticleArray& sorted = EmitterOf(*renderer).GetParticles();
    // The identity camera looks down negative z, so the smallest z is the farthest particle and
    // comes first, giving back-to-front order.
    const float depths[] = {-3, -3, -2, -1, -1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sorted[UInt32(i)].position.z, depths[i]) << i;
    EXPECT_EQ(sorted[0].size, 0.5f) << "ties keep their order";

    // Stretched bounds include each moving particle's tail, grown by the largest size.
    renderer->m_StretchParticles = kLegacyStretched;
    ParticleEmitter& emitter = EmitterOf(*renderer);
    emitter.GetParticles().resize_raw(1);
    emitter.GetParticles()[0] = At(Vector3f(0, 0, 0), 1.0f);
    emitter.GetParticles()[0].velocity = Vector3f(0, 4, 0);
    // The box still covers the depths down to -3 from NewRendered, so it is shrunk to the single
    // particle's position before the bounds are checked.
    emitter.GetInfo().particleBox = BoundsMinMax(Vector3f::zero, Vector3f::zero);
    emitter.GetInfo().maxParticleSize = 1.0f;
    emitter.GetInfo().useWorldSpace = true;
    AABB box;
    // The edits above went directly into the emitter's data, so the renderer has to be told that
    // its bounds are stale before it is asked for them.
    renderer->MarkBoundsDirty();
    renderer->GetWorldAABB(box);
    // The tail runs 2 against the upward velocity, to y -2, although the speed is 4. The box then
    // grows on every side by 0.7071, half the diagonal of a square of size 1, which gives -2.7071
    // at the bottom and 0.7071 at the top.
    EXPECT_TRUE(Near(box.GetMin(), Vector3f(-0.70710677f, -2.70710677f, -0.70710677f)));
    EXPECT_TRUE(Near(box.GetMax(), Vector3f(0.70710677f, 0.70710677f, 0.70710677f)));
}

TEST_F(LegacyRendererTest, StoredFormAndTheOldTileCount)
{
    ParticleRenderer* renderer = NewRendered({});
    renderer->m_StretchParticles = kLegacyStretchedAhead;
    // The fractions used here are exact in binary floating point, so the copies can be compared
    // with EXPECT_EQ.
    renderer->m_LengthScale = 3.0f;
    renderer->m_MaxParticleSize = 0.5f;
    renderer->SetUVAnimationXTile(3);
    renderer->SetUVAnimationYTile(2);
    renderer->SetUVAnimationCycles(1.5f);
    const auto trip =
        transfertest::RoundTripThroughEveryReader(*renderer, [] { return NewResetObject<ParticleRenderer>(); });
    trip.ForEachCopy(
        [](ParticleRenderer& copy)
        {
            EXPECT_EQ(copy.m_StretchParticles, kLegacyStretchedAhead);
            EXPECT_EQ(copy.m_LengthScale, 3.0f);
            EXPECT_EQ(copy.m_MaxParticleSize, 0.5f);
            EXPECT_EQ(copy.GetUVAnimationXTile(), 3);
            EXPECT_EQ(copy.GetUVAnimationYTile(), 2);
            EXPECT_EQ(copy.GetUVAnimationCycles(), 1.5f);
        });
    // Version 1 held only "m_AnimatedTextureCount", read as the tiles across.
    TypeTree old = trip.stored.tree;
    old.m_Version = 1;
    TypeTree& group = old.m_Children.back();
    // The group has to be the last child, because the cut below takes its bytes off the very end
    // of the stored data.
    ASSERT_EQ(std::string(group.m_Name.c_str()), "UV Animation");
    // Copied by value, since the group that holds this child is overwritten two statements later.
    TypeTree count = group.m_Children.front();
    count.m_Name = "m_AnimatedTextureCount";
    old.m_Children.back() = count;
    // The group ends with the tiles down and the cycles, four bytes each. Removing eight bytes
    // leaves the tiles across, 3, as the final value, which the renamed field then reads.
    transfertest::Bytes bytes(trip.stored.bytes.begin(), trip.stored.bytes.end() - 8);
    auto* read = NewResetObject<ParticleRenderer>();
    EXPECT_TRUE(transfertest::SafeRead(*read, old, bytes));
    EXPECT_EQ(read->GetUVAnimationXTile(), 3);
    EXPECT_EQ(read->GetUVAnimationYTile(), 1);
}

namespace
{
class LegacyParticleGLTest : public ShaderGLTest
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        // A fatal assertion in the base SetUp leaves that function alone, so this one has to check
        // for it before creating shaders and textures.
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterLegacyClasses, &RegisterClass_Shader, &RegisterClass_Material,
                                &RegisterClass_Texture2D, &RegisterClass_Cubemap, &RegisterClass_Texture3D});
        StartTestMessageHandling();
        // The error shader and the built-in textures are objects, so they are created after their
        // classes have been registered.
        Shader::CreateErrorShader();
        GenerateBuiltinTextures();
    }
    void TearDown() override
    {
        // Undoes the setup from the top down: textures, remaining objects, shader class state,
        // class records, and last the base fixture that was started first.
        ReleaseBuiltinTextures();
        DestroyLeftoverObjectsForTests();
        Shader::CleanupClass();
        CleanupAllClassRecords();
        ShaderGLTest::TearDown();
    }
};
} // namespace

TEST_F(LegacyParticleGLTest, BillboardsCoverTheirSquares)
{
    auto* shader =
        static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(shader->SetScript(FindBuiltinShaderText(kParticleAlphaBlendShaderResource)));
    Material* material = Material::CreateWithShader(shader, 0);
    // Opaque red 0.5 wide at (-0.5, 0), opaque green 0.25 wide at (0.5, 0.375) drawn after it, in clip space.
    Particle red = At(Vector3f(-0.5f, 0.0f, -0.5f), 0.5f);
    red.color = ColorRGBA32(255, 0, 0, 255);
    Particle green = At(Vector3f(0.5f, 0.375f, -0.5f), 0.25f);
    green.color = ColorRGBA32(0, 255, 0, 255);
    ParticleRenderer* renderer = NewRendered({red, green});
    EmitterOf(*renderer).GetInfo().useWorldSpace = true;
    const float blue[4] = {0, 0, 1, 1};
    // Blue is the colour of neither particle, so a pixel that no quad covers can be told from both
    // squares.
    ClearSurface(blue);
    LoadClipSpaceCamera();
    const VertexChannelBindings* channels = material->SetPass(0, 0, true);
    // The bindings are dereferenced in the Render call, so a pass that could not be set has to end
    // the test here.
    ASSERT_NE(nullptr, channels);
    renderer->Render(0, *channels);
    // Each square is its centre plus and minus half its size: red spans -0.5 ± 0.25 in x and ±
    // 0.25 in y, green 0.5 ± 0.125 and 0.375 ± 0.125. Green lies entirely above the centre line,
    // so an image flipped in y would not match.
    EXPECT_TRUE(ShowsRects(
        ReadSurface(), {{-0.75f, -0.25f, -0.25f, 0.25f, {255, 0, 0, 0}}, {0.375f, 0.25f, 0.625f, 0.5f, {0, 255, 0, 0}}},
        {0, 0, 255, 0}));
}
