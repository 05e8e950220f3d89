/*
 * Tests where the shape module places particles and which way it sends them. FreshParticles sets
 * up what the initial module would hand over, Start of the shape module changes it, and the tests
 * check bounds over many draws from fixed seeds. The mesh tests go through a real particle system,
 * because the module must resolve its mesh and build a triangle table in Prepare before Start can
 * use them. Further tests cover the limits applied by Validate, the messages a mesh sends when it
 * changes or is destroyed, and the stored form.
 */
#include "Runtime/Graphics/ParticleSystem/Tests/ParticleSystemTestSupport.h"

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/ParticleSystem/ParticleArrays.h"
#include "Runtime/Graphics/ParticleSystem/ShapeModule.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <algorithm>

#include <cmath>
#include <limits>

namespace
{
// Enough draws for the checks that a shape is filled, such as reaching 0.9 of a radius, to hold
// with a wide margin.
constexpr std::uint32_t kDraws = 2000;
constexpr float kTolerance = 1e-4f;

// n particles as the initial module leaves them: at origin, leaving along z with the given speed, white.
void FreshParticles(ParticleArrays& p, std::uint32_t n, const Vector3f& origin = Vector3f::zero, float speed = 1.0f)
{
    ASSERT_TRUE(p.Resize(n));
    for (std::uint32_t i = 0; i < n; ++i)
    {
        p.position[i] = origin;
        p.velocity[i] = Vector3f(0.0f, 0.0f, speed);
        p.color[i] = ColorRGBA32(255, 255, 255, 255);
    }
}

float DegreesBetween(const Vector3f& a, const Vector3f& b)
{
    // Neither vector may be zero, since both lengths divide. Rounding can push the cosine of
    // parallel vectors just past 1, where acos returns NaN, hence the clamp. The factor turns
    // radians into degrees.
    const float c = Dot(a, b) / (Magnitude(a) * Magnitude(b));
    return std::acos(std::clamp(c, -1.0f, 1.0f)) * 57.29578f;
}
} // namespace

TEST(ShapeModuleTest, DefaultConeLeavesWithinItsAngleFromADiskOnTheEmitterPlane)
{
    // A rotated, moved emitter: directions keep to 25 degrees of its forward axis, offsets lie in its own disk and
    // the translation is not added again (the initial module already placed the particle there).
    ShapeModule shape;
    shape.GetRandom().SetSeed(7);
    Matrix4x4f emitter;
    emitter.MakeTranslationRotation(Vector3f(5, 6, 7), AxisAngleToQuaternion(Vector3f(1, 0, 0), 1.0f));
    // TransformVector leaves the translation out, so this is the rotated z axis alone.
    const Vector3f forward = emitter.TransformVector(Vector3f(0, 0, 1));
    ParticleArrays p;
    FreshParticles(p, kDraws, Vector3f(5, 6, 7), 2.0f);
    // The axes must exist before Start for it to fill them. The loop below checks that they have
    // unit length.
    p.EnsureRotationAxes();
    shape.Start(p, emitter, 0);

    float widest = 0.0f, farthest = 0.0f;
    for (std::uint32_t i = 0; i < kDraws; ++i)
    {
        ASSERT_NEAR(2.0f, Magnitude(p.velocity[i]), kTolerance) << "the speed is kept";
        widest = std::max(widest, DegreesBetween(p.velocity[i], forward));
        // Taking the emitter's position away leaves the offset inside the disk. If Start added the
        // translation a second time, the offset would be about (5, 6, 7) and fail the checks
        // below.
        const Vector3f offset = p.position[i] - Vector3f(5, 6, 7);
        ASSERT_NEAR(0.0f, Dot(offset, forward), kTolerance) << "offsets lie in the emitter's xy-plane";
        farthest = std::max(farthest, Magnitude(offset));
        ASSERT_NEAR(1.0f, Magnitude(p.axisOfRotation[i]), kTolerance);
    }
    EXPECT_LE(widest, 25.0f + 0.01f);
    EXPECT_GT(widest, 20.0f) << "the cone is filled, not a line";
    // A new module has a radius of 1 and an angle of 25 degrees. The lower bounds show that the
    // draws reach close to both limits.
    EXPECT_LE(farthest, 1.0f + kTolerance);
    EXPECT_GT(farthest, 0.9f);
}

TEST(ShapeModuleTest, SpheresAndHemispheresPlaceInsideOrOnTheirRadiusAndLeaveOutwards)
{
    // A shell puts particles exactly on the radius, the other shapes at most that far out. The
    // upper half is the one with z of at least 0.
    struct Case
    {
        int type;
        bool shell;
        bool upperHalf;
    };
    for (const Case& c : {Case{kParticleShapeSphere, false, false}, Case{kParticleShapeSphereShell, true, false},
                          Case{kParticleShapeHemisphere, false, true}, Case{kParticleShapeHemisphereShell, true, true}})
    {
        SCOPED_TRACE(c.type);
        ShapeModule shape;
        shape.SetType(c.type);
        shape.SetRadius(3.0f);
        shape.GetRandom().SetSeed(11);
        ParticleArrays p;
        FreshParticles(p, kDraws, Vector3f::zero, 4.0f);
        shape.Start(p, Matrix4x4f::identity, 0);
        float lowestZ = 1.0f;
        for (std::uint32_t i = 0; i < kDraws; ++i)
        {
            const Vector3f o = p.position[i];
            const float r = Magnitude(o);
            if (c.shell)
                ASSERT_NEAR(3.0f, r, 1e-3f);
            else
                ASSERT_LE(r, 3.0f + kTolerance);
            lowestZ = std::min(lowestZ, o.z);
            // o / r is the outward unit vector and 4 is the starting speed. For o = (0, 0, 2) the
            // velocity must be 2 * (4 / 2) = 4 along z.
            ASSERT_NEAR(0.0f, Magnitude(p.velocity[i] - o * (4.0f / r)), 1e-3f) << "outwards, speed kept";
        }
        // A full sphere of radius 3 has to reach well below its centre, while a hemisphere may not
        // go below it at all.
        if (c.upperHalf)
            EXPECT_GE(lowestZ, 0.0f);
        else
            EXPECT_LT(lowestZ, -2.0f);
    }
}

TEST(ShapeModuleTest, FlatBoxEmitsFromARectangleAlongForwardUnlessDirectionIsRandom)
{
    for (bool randomDirection : {false, true})
    {
        SCOPED_TRACE(randomDirection);
        ShapeModule shape;
        shape.SetType(kParticleShapeBox);
        // The sizes are full extents centred on the emitter, so 2 by 4 allows x up to 1 and y up
        // to 2 on either side. A depth of 0 keeps z at exactly 0.
        shape.SetBoxSize(Vector3f(2.0f, 4.0f, 0.0f));
        shape.SetRandomDirection(randomDirection);
        shape.GetRandom().SetSeed(3);
        ParticleArrays p;
        FreshParticles(p, kDraws);
        shape.Start(p, Matrix4x4f::identity, 0);
        int forward = 0;
        for (std::uint32_t i = 0; i < kDraws; ++i)
        {
            ASSERT_EQ(0.0f, p.position[i].z);
            ASSERT_LE(std::fabs(p.position[i].x), 1.0f);
            ASSERT_LE(std::fabs(p.position[i].y), 2.0f);
            ASSERT_NEAR(1.0f, Magnitude(p.velocity[i]), kTolerance);
            // Counts the particles whose direction is still exactly the forward axis. That must be
            // all of them without random direction and none with it.
            forward += p.velocity[i] == Vector3f(0, 0, 1);
        }
        EXPECT_EQ(randomDirection ? 0 : int(kDraws), forward);
    }
}

TEST(ShapeModuleTest, ValidateTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        int type, placement;
        float radius, angle;
        Vector3f box;
        int wantType, wantPlacement;
        float wantRadius, wantAngle;
        Vector3f wantBox;
    };
    // Types are clamped to 0 to 6, so 9 becomes 6 and -3 becomes 0. The other limits depend on the
    // type that results: placement 5 becomes 2 for a mesh but stays for a sphere, and a radius of
    // 0.001 stays for a cone. A NaN ends up at the lower limit of its field.
    const Case cases[] = {
        {9, 5, -1, 200, {-1, -1, -1}, 6, 2, -1, 200, {-1, -1, -1}},    // mesh: only the kind and placement
        {-3, 5, 0, 200, {-1, -1, -1}, 0, 5, 0.01f, 200, {-1, -1, -1}}, // sphere: radius at least 0.01
        {3, 0, nan, 0, {}, 3, 0, 0.01f, 0, {}},
        {4, 0, -2, 120, {-1, 0, 0}, 4, 0, 0, 90, {-1, 0, 0}}, // cone: angle to [0, 90], radius at least 0
        {4, 0, 0.001f, nan, {}, 4, 0, 0.001f, 0, {}},
        {5, 0, -2, -5, {-1, 2, nan}, 5, 0, -2, -5, {0, 2, 0}}, // box: sizes at least 0
    };
    for (const Case& c : cases)
    {
        ShapeModule shape;
        shape.SetType(c.type);
        shape.SetPlacementMode(c.placement);
        shape.SetRadius(c.radius);
        shape.SetAngle(c.angle);
        shape.SetBoxSize(c.box);
        shape.Validate();
        EXPECT_EQ(c.wantType, shape.GetType());
        EXPECT_EQ(c.wantPlacement, shape.GetPlacementMode());
        // NaN never equals itself, so these comparisons also prove that a NaN was replaced.
        EXPECT_EQ(c.wantRadius, shape.GetRadius());
        EXPECT_EQ(c.wantAngle, shape.GetAngle());
        EXPECT_EQ(c.wantBox, shape.GetBoxSize());
    }
}

// Adds the mesh class and helpers that build a mesh and a system emitting from it.
// RegisterMoreClasses runs from the base fixture's SetUp, so the class is registered before a test
// creates its first mesh.
class ShapeMeshTest : public ParticleSystemTest
{
protected:
    void RegisterMoreClasses() override { RegisterClass_Mesh(); }

    static Mesh* NewMesh(const std::vector<Vector3f>& positions, const std::vector<UInt16>& indices)
    {
        Mesh* mesh = NewResetObject<Mesh>();
        mesh->SetVertices(positions.data(), int(positions.size()));
        if (!indices.empty())
        {
            // EXPECT_TRUE and not ASSERT_TRUE, because a fatal assertion needs a function that
            // returns void.
            EXPECT_TRUE(mesh->SetIndices(indices.data(), int(indices.size()), 0, kMeshIndices16Bit));
        }
        return mesh;
    }

    // A stopped system at the origin whose shape is the mesh in the placement mode, prepared as on waking.
    static ParticleSystem* MeshSystem(Mesh* mesh, int placement)
    {
        ParticleSystem* system = NewSystem(false, Vector3f::zero, 5);
        ShapeModule& shape = system->GetShapeModule();
        // NewSystem switches the shape module off, so it has to be switched on again here.
        shape.SetEnabled(true);
        shape.SetType(kParticleShapeMesh);
        shape.SetPlacementMode(placement);
        shape.SetMeshReference(PPtr<Mesh>(mesh));
        // The system already woke up inside NewSystem, before it had this mesh, so the preparation
        // is repeated by hand. It must come after the type, placement and mesh are set, since it
        // builds the triangle table that the tests read straight afterwards.
        shape.Prepare(system->GetSettings());
        return system;
    }

    static void Start(ParticleSystem& system, ParticleArrays& p)
    {
        FreshParticles(p, kDraws);
        system.GetShapeModule().Start(p, Matrix4x4f::identity, 0);
    }
};

TEST_F(ShapeMeshTest, VertexModeTakesVerticesTheirNormalsAndColours)
{
    // The three positions differ, so a particle's position tells which vertex was drawn.
    const std::vector<Vector3f> positions = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    Mesh* mesh = NewMesh(positions, {});
    ParticleSystem* system = MeshSystem(mesh, kParticleShapePlaceVertex);
    ParticleArrays p;
    Start(*system, p);
    int seen[3] = {};
    for (std::uint32_t i = 0; i < kDraws; ++i)
    {
        const auto at = std::find(positions.begin(), positions.end(), p.position[i]);
        ASSERT_NE(at, positions.end());
        ++seen[at - positions.begin()];
        ASSERT_EQ(Vector3f::zero, p.velocity[i]) << "no normals: no direction";
        ASSERT_EQ(ColorRGBA32(255, 255, 255, 255), p.color[i]) << "no colours: opaque white";
    }
    // The product is above 0 only if all three vertices were drawn. With 2000 draws it stays below
    // 300 million, which fits an int.
    EXPECT_GT(seen[0] * seen[1] * seen[2], 0);

    // With normals and colours: the vertex's normal as direction, its colour multiplied in.
    const Vector3f normals[] = {{0, 0, 2}, {0, 0, 2}, {0, 0, 2}};
    // The normals are 2 long but the velocity expected below has length 1, so the normal gives
    // only the direction. Prepare is not called again: normals and colours set later must still
    // reach the next Start.
    mesh->SetNormals(normals, 3);
    const ColorRGBA32 colors[] = {{128, 128, 128, 255}, {128, 128, 128, 255}, {128, 128, 128, 255}};
    mesh->SetColors32(colors, 3);
    FreshParticles(p, kDraws);
    // Times 128 / 255, 200 becomes 100.4, 100 becomes 50.2 and 51 becomes 25.6. The last one tells
    // truncation, 25, from rounding, 26.
    for (std::uint32_t i = 0; i < kDraws; ++i)
        p.color[i] = ColorRGBA32(200, 100, 51, 255);
    system->GetShapeModule().Start(p, Matrix4x4f::identity, 0);
    // One particle is enough, because the three vertices have the same normal and colour.
    EXPECT_EQ(Vector3f(0, 0, 1), p.velocity[0]);
    EXPECT_EQ(ColorRGBA32(100, 50, 25, 255), p.color[0]) << "each channel times 128 / 255, truncated";
}

TEST_F(ShapeMeshTest, EdgeAndTriangleModesWeighTrianglesByArea)
{
    // A big triangle in z = 0 (area 8) and a small one in z = 1 (area 0.5).
    const std::vector<Vector3f> positions = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    Mesh* mesh = NewMesh(positions, {0, 1, 2, 3, 4, 5});
    for (int placement : {kParticleShapePlaceEdge, kParticleShapePlaceTriangle})
    {
        SCOPED_TRACE(placement);
        ParticleSystem* system = MeshSystem(mesh, placement);
        ASSERT_EQ(2u, system->GetShapeModule().GetTriangleCount());
        ParticleArrays p;
        Start(*system, p);
        int onBig = 0, inside = 0;
        for (std::uint32_t i = 0; i < kDraws; ++i)
        {
            const Vector3f o = p.position[i];
            ASSERT_TRUE(o.z == 0.0f || std::fabs(o.z - 1.0f) < kTolerance);
            // The length of the triangle's two legs. Its slanted side is the line x + y = scale,
            // which gives both the edge test and the outer bound below.
            const float scale = o.z == 0.0f ? 4.0f : 1.0f;
            onBig += o.z == 0.0f;
            // On an edge one of x, y, x + y = scale holds; inside the triangle none need to.
            const bool onEdge =
                std::fabs(o.x) < kTolerance || std::fabs(o.y) < kTolerance || std::fabs(o.x + o.y - scale) < 1e-3f;
            ASSERT_LE(o.x + o.y, scale + 1e-3f);
            inside += !onEdge;
        }
        // The big triangle has 8 of the total area of 8.5, so about 1882 of 2000 draws are
        // expected on it, give or take 60. Choosing both triangles equally often would give about
        // 1000.
        EXPECT_NEAR(kDraws * 8.0f / 8.5f, float(onBig), kDraws * 0.03f);
        // In edge mode no particle may lie off the edges. In triangle mode more than 1800 of the
        // 2000 must.
        if (placement == kParticleShapePlaceEdge)
            EXPECT_EQ(0, inside);
        else
            EXPECT_GT(inside, int(kDraws) * 9 / 10);
    }
}

TEST_F(ShapeMeshTest, ZeroAreasPickTheFirstTriangleAndAnEmptyTablePlacesNothing)
{
    // Two collapsed triangles: every draw reaches the first one.
    Mesh* collapsed = NewMesh({{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 0}}, {0, 1, 2, 3, 4, 5});
    ParticleArrays p;
    Start(*MeshSystem(collapsed, kParticleShapePlaceTriangle), p);
    // The second triangle has collapsed to (2, 0, 0), so a pick of it would show in x.
    for (std::uint32_t i = 0; i < kDraws; ++i)
        ASSERT_EQ(Vector3f(1, 0, 0), p.position[i]);

    // Vertices without triangles: edge and triangle placement leave the initial module's values.
    Mesh* loose = NewMesh({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {});
    for (int placement : {kParticleShapePlaceEdge, kParticleShapePlaceTriangle})
    {
        // Start fills p with fresh particles first, so nothing from the previous round is left in
        // it.
        Start(*MeshSystem(loose, placement), p);
        EXPECT_EQ(Vector3f::zero, p.position[0]);
        EXPECT_EQ(Vector3f(0, 0, 1), p.velocity[0]);
    }
}

TEST_F(ShapeMeshTest, MeshMessagesRebuildTheTableOrDropTheMesh)
{
    // The fourth vertex is unused at first. The second triangle set below needs it.
    Mesh* mesh = NewMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2});
    ParticleSystem* system = MeshSystem(mesh, kParticleShapePlaceTriangle);
    ShapeModule& shape = system->GetShapeModule();
    EXPECT_EQ(1u, shape.GetTriangleCount());

    const UInt16 two[] = {0, 1, 2, 1, 3, 2};
    ASSERT_TRUE(mesh->SetIndices(two, 6, 0, kMeshIndices16Bit));
    EXPECT_EQ(2u, shape.GetTriangleCount()) << "OnDidModifyMesh rebuilds the table";

    // The mesh goes: the shape forgets it and particles start at the emitter along its forward axis.
    DestroyObjectImmediately(mesh);
    // No call to the shape comes between destroying the mesh and this check, so the message from
    // the mesh must have cleared the reference.
    EXPECT_EQ(nullptr, shape.GetResolvedMesh());
    system->Emit(3);
    Frame(0.02f);
    ASSERT_EQ(3, system->GetParticleCount());
    const ParticleArrays& p = system->GetParticleArrays();
    // Only x and y are compared, since the particle may already have moved along z. The direction
    // is normalized below so that the start speed does not matter.
    EXPECT_EQ(0.0f, p.position[0].x);
    EXPECT_EQ(0.0f, p.position[0].y);
    EXPECT_EQ(Vector3f(0, 0, 1), NormalizeSafe(p.velocity[0]));
}

TEST_F(ParticleSystemTest, StoredShapeModuleRoundTripsAndIsValidatedOnRead)
{
    // NewSystem leaves the shape module disabled. The fields of a disabled module must be stored
    // and validated all the same.
    ParticleSystem* source = NewSystem();
    ShapeModule& shape = source->GetShapeModule();
    shape.SetType(kParticleShapeCone);
    shape.SetRadius(-2.5f); // a cone's radius is raised to 0 when read
    shape.SetAngle(33.5f);
    shape.SetBoxSize(Vector3f(1.5f, 2.5f, 3.5f));
    // A cone uses neither the placement nor the box size, yet both must survive the round trip.
    shape.SetPlacementMode(2);
    shape.SetRandomDirection(true);
    transfertest::StoredForm stored = transfertest::Store(*source);
    ParticleSystem* copy = NewResetObject<ParticleSystem>();
    ASSERT_TRUE(transfertest::SafeRead(*copy, stored.tree, stored.bytes));
    const ShapeModule& read = copy->GetShapeModule();
    EXPECT_FALSE(read.GetEnabled());
    EXPECT_EQ(kParticleShapeCone, read.GetType());
    EXPECT_EQ(0.0f, read.GetRadius());
    EXPECT_EQ(33.5f, read.GetAngle());
    EXPECT_EQ(Vector3f(1.5f, 2.5f, 3.5f), read.GetBoxSize());
    EXPECT_EQ(2, read.GetPlacementMode());
    EXPECT_TRUE(read.GetRandomDirection());
}
