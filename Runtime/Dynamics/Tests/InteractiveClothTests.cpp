// Interactive cloth on the real kit: whether it renders straight from its particles, what its setters clamp and say,
// a square hanging from two colliders, a paused cloth, and the room a tearable cloth leaves in its buffers.

#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/Tests/BodyTestSupport.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Testing/LogCapture.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace
{
// A flat n x n grid `size` across in the XZ plane, facing up, with normals and texture coordinates. With a seam, the
// far corner is drawn in the last triangle by a second vertex with texture coordinates of its own: the two weld into
// one particle, so the cloth draws through the remap.
Mesh& NewGridMesh(int n, float size, bool seam = false)
{
    std::vector<Vector3f> positions, normals;
    std::vector<Vector2f> uvs;
    std::vector<UInt16> indices;
    // Vertices go in row by row, so the one at column x, row z has index z * n + x; the tests rely
    // on this to name particles. n must be at least 2, since n - 1 is a divisor.
    for (int z = 0; z < n; z++)
        for (int x = 0; x < n; x++)
        {
            positions.push_back(Vector3f(size * x / (n - 1), 0.0f, size * z / (n - 1)));
            normals.push_back(Vector3f(0, 1, 0));
            uvs.push_back(Vector2f(float(x) / (n - 1), float(z) / (n - 1)));
        }
    for (int z = 0; z + 1 < n; z++)
        for (int x = 0; x + 1 < n; x++)
        {
            // For n = 3 the first cell has a = 0, b = 1, c = 3, d = 4 and gives the triangles (0,
            // 3, 1) and (1, 3, 4). From a, c lies along +z and b along +x, so the winding faces +y
            // like the normals. UInt16 limits the grid to n = 256, or 255 with a seam.
            const UInt16 a = UInt16(z * n + x), b = UInt16(a + 1), c = UInt16(a + n), d = UInt16(c + 1);
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    if (seam)
    {
        // Copies the last grid corner to index n * n, and the final triangle corner is then
        // pointed at the copy. Its coordinates (0.5, 0.5) differ from the corner's (1, 1), which
        // makes it a seam. With n = 6, vertex 36 repeats 35, giving 37 mesh vertices for 36
        // particles.
        positions.push_back(positions.back());
        normals.push_back(normals.back());
        uvs.push_back(Vector2f(0.5f, 0.5f));
        indices.back() = UInt16(n * n);
    }
    Mesh* mesh = NewResetObject<Mesh>();
    mesh->SetVertices(positions.data(), int(positions.size()));
    mesh->SetNormals(normals.data(), int(normals.size()));
    mesh->SetUv(0, uvs.data(), int(uvs.size()));
    mesh->SetIndices(indices.data(), int(indices.size()), 0, kMeshIndices16Bit);
    mesh->AwakeObject(kAwakeFromCode);
    return *mesh;
}

// Two triangles sharing an edge, the shared corners repeated as separate vertices: after the unique ones, or (early)
// with a repeat among the first four; the repeats carry the texture coordinates of their corners or (seam) others.
Mesh& NewRepeatedCornerMesh(bool seam, bool early)
{
    const Vector3f a(0, 0, 0), b(1, 0, 0), c(0, 0, 1), d(1, 0, 1);
    const Vector2f ua(0, 0), ub(1, 0), uc(0, 1), ud(1, 1);
    // A seam changes the repeat of b alone; the repeat of c keeps its coordinates, so one
    // differing vertex has to be enough to bring the remap.
    const Vector2f repeat = seam ? Vector2f(0.5f, 0) : ub;
    std::vector<Vector3f> positions =
        early ? std::vector<Vector3f>{a, b, c, b, c, d} : std::vector<Vector3f>{a, b, c, d, b, c};
    std::vector<Vector2f> uvs =
        early ? std::vector<Vector2f>{ua, ub, uc, repeat, uc, ud} : std::vector<Vector2f>{ua, ub, uc, ud, repeat, uc};
    // Both lists spell the same triangles, a c b and b c d, the second one using the repeats: b is
    // repeated at index 3 (early) or 4, c at index 4 (early) or 5.
    std::vector<UInt16> indices = early ? std::vector<UInt16>{0, 2, 1, 3, 4, 5} : std::vector<UInt16>{0, 2, 1, 4, 5, 3};
    const std::vector<Vector3f> normals(6, Vector3f(0, 1, 0));
    Mesh* mesh = NewResetObject<Mesh>();
    mesh->SetVertices(positions.data(), 6);
    mesh->SetNormals(normals.data(), 6);
    mesh->SetUv(0, uvs.data(), 6);
    mesh->SetIndices(indices.data(), 6, 0, kMeshIndices16Bit);
    mesh->AwakeObject(kAwakeFromCode);
    return *mesh;
}

class InteractiveClothTest : public PhysicsBulletTest
{
protected:
    InteractiveCloth& NewCloth(Mesh& mesh, const Vector3f& position, float tearFactor = 0.0f)
    {
        GameObject& gameObject = NewObject("Cloth", position);
        InteractiveCloth* cloth = NewResetObject<InteractiveCloth>();
        // Mesh and tear factor go in before the component is attached, because the tests read the
        // kit cloth and the buffer sizes straight after this returns.
        cloth->SetMesh(PPtr<Mesh>(&mesh));
        cloth->SetTearFactor(tearFactor);
        gameObject.AttachComponent(*cloth);
        return *cloth;
    }
    static void Steps(int count)
    {
        for (int i = 0; i < count; ++i)
            PhysicsSimulate();
    }
    static int CountOf(const std::string& text, const std::string& part)
    {
        int count = 0;
        // The search resumes one character after each match, so overlapping matches count too:
        // "aa" is found twice in "aaa". The caller expects exactly 1, which catches a missing
        // message as well as a repeated one.
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            count++;
        return count;
    }
};
} // namespace

TEST_F(InteractiveClothTest, RepeatedCornersRenderStraightUnlessTheirAttributesDiffer)
{
    struct Case
    {
        const char* name;
        bool seam, early;
        bool remapped;
    };
    // A repeat among the first four vertices keeps the remap even without a seam: particle i is not mesh vertex i.
    const Case cases[] = {
        {"plain", false, false, false}, {"seam", true, false, true}, {"early repeat", false, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        InteractiveCloth& cloth = NewCloth(NewRepeatedCornerMesh(c.seam, c.early), Vector3f::zero);
        ASSERT_NE(cloth.GetKitCloth(), nullptr);
        EXPECT_EQ(cloth.GetVertexCount(), 4u);
        // A remap has one entry per mesh vertex, 6 here, and is empty when the particles are drawn
        // directly. In plain order the first four vertices are a, b, c, d, one for each particle;
        // in early order vertex 3 is b again, so d is not among them.
        EXPECT_EQ(cloth.GetVertexRemap().size(), c.remapped ? 6u : 0u);
        EXPECT_EQ(cloth.GetRenderVertexCount(), c.remapped ? 6u : 4u);
        EXPECT_EQ(cloth.GetRenderIndexCount(), 6u);
        cloth.ProcessKitResults();
        // Whichever way it draws, the vertex at mesh position b draws particle b.
        const Vector3f* drawn = cloth.GetRenderVertices();
        EXPECT_EQ(drawn[1], Vector3f(1, 0, 0));
        if (c.remapped)
        {
            EXPECT_EQ(drawn[c.early ? 3 : 4], Vector3f(1, 0, 0));
        }
    }
    InteractiveCloth& seam = NewCloth(NewRepeatedCornerMesh(true, false), Vector3f::zero);
    EXPECT_EQ(seam.GetUV0()[4], Vector2f(0.5f, 0));
}

TEST_F(InteractiveClothTest, SettersClampLogAndReachTheKit)
{
    InteractiveCloth& cloth = NewCloth(NewGridMesh(3, 1.0f), Vector3f::zero);
    ASSERT_NE(cloth.GetKitCloth(), nullptr);
    struct Case
    {
        const char* name;
        void (*set)(InteractiveCloth&);
        float (*get)(const InteractiveCloth&);
        float stored;
        const char* message;
    };
    // One cloth goes through all the rows, so their order counts: bending is left at 0 and then at
    // 1, and the flag check after the loop needs the 1. Zero stretching and negative thickness end
    // up stored as 0 even though the message asks for more than 0.
    const Case cases[] = {
        {"bending below", [](InteractiveCloth& c) { c.SetBendingStiffness(-1); },
         [](const InteractiveCloth& c) { return c.GetBendingStiffness(); }, 0.0f,
         "value must be greater than or equal to 0"},
        {"bending above", [](InteractiveCloth& c) { c.SetBendingStiffness(2); },
         [](const InteractiveCloth& c) { return c.GetBendingStiffness(); }, 1.0f,
         "value must be smaller than or equal to 1"},
        {"stretching zero", [](InteractiveCloth& c) { c.SetStretchingStiffness(0); },
         [](const InteractiveCloth& c) { return c.GetStretchingStiffness(); }, 0.0f, "value must be greater than 0"},
        {"thickness negative", [](InteractiveCloth& c) { c.SetThickness(-1); },
         [](const InteractiveCloth& c) { return c.GetThickness(); }, 0.0f, "value must be greater than 0"},
        {"damping above", [](InteractiveCloth& c) { c.SetDamping(3); },
         [](const InteractiveCloth& c) { return c.GetDamping(); }, 1.0f, "value must be smaller than or equal to 1"},
        {"friction below", [](InteractiveCloth& c) { c.SetFriction(-0.5f); },
         [](const InteractiveCloth& c) { return c.GetFriction(); }, 0.0f, "value must be greater than or equal to 0"},
        {"pressure below", [](InteractiveCloth& c) { c.SetPressure(-2); },
         [](const InteractiveCloth& c) { return c.GetPressure(); }, 0.0f, "value must be greater than or equal to 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        c.set(cloth);
        EXPECT_EQ(c.get(cloth), c.stored);
        EXPECT_EQ(CountOf(log.Text(), c.message), 1);
    }
    const PhysKitClothParameters kit = m_Kit->GetClothParameters(cloth.GetKitCloth());
    EXPECT_EQ(kit.thickness, 0.0f);
    EXPECT_EQ(kit.selfCollisionThickness, 0.0f);
    EXPECT_EQ(kit.flags & kPhysKitClothBending, UInt32(kPhysKitClothBending));
    cloth.SetBendingStiffness(0.0f);
    cloth.SetDamping(0.0f);
    const UInt32 flags = m_Kit->GetClothParameters(cloth.GetKitCloth()).flags;
    EXPECT_EQ(flags & (kPhysKitClothBending | kPhysKitClothDamping), 0u);
}

TEST_F(InteractiveClothTest, ASquareHangingFromTwoCollidersComesToRestBelowThem)
{
    const int n = 7;
    // With size 2 at (-1, 4, -1), grid corners 0 and 6 sit at (-1, 4, -1) and (1, 4, -1), the
    // centres of the two posts. Particles are 2 / 6 = 0.33 apart and a post reaches 0.05 from its
    // centre, so each post holds just one corner.
    InteractiveCloth& cloth = NewCloth(NewGridMesh(n, 2.0f), Vector3f(-1, 4, -1));
    cloth.SetDamping(1.0f);
    cloth.SetThickness(0.02f);
    for (float x : {-1.0f, 1.0f})
    {
        GameObject& post = NewObject("Post", Vector3f(x, 4, -1));
        BoxCollider& box = Add<BoxCollider>(post);
        box.SetSize(Vector3f(0.1f, 0.1f, 0.1f));
        cloth.AttachToCollider(&box, false, false);
    }
    Steps(400);
    const dynamic_array<Vector3f>& particles = cloth.GetVertices();
    float lowest = std::numeric_limits<float>::max();
    for (UInt32 i = 0; i < cloth.GetVertexCount(); i++)
    {
        lowest = std::min(lowest, particles[i].y);
        EXPECT_LE(particles[i].y, 4.0f + 1e-3f);
    }
    EXPECT_NEAR(particles[0].y, 4.0f, 1e-4f);
    // The far edge starts 2 units from the posts along z, so hanging straight down it ends near y
    // = 4 - 2 = 2; the tolerance leaves room for sag and stretch.
    EXPECT_NEAR(lowest, 2.0f, 0.3f);
    EXPECT_TRUE(m_Kit->IsClothSleeping(cloth.GetKitCloth()));
}

TEST_F(InteractiveClothTest, APausedClothNeitherMovesNorWakesForForces)
{
    InteractiveCloth& cloth = NewCloth(NewGridMesh(4, 1.0f), Vector3f(0, 3, 0));
    cloth.SetEnabled(false);
    EXPECT_EQ(cloth.GetPauseCount(), 1);
    // A copy and not a reference, because the steps may rewrite the buffer. Particle 5 of the 4 x
    // 4 grid is at row 1, column 1, an inner one.
    const Vector3f before = cloth.GetVertices()[5];
    cloth.AddForceAtPosition(Vector3f(0, 100, 0), before, 1.0f, kPhysKitVelocityChange);
    Steps(20);
    EXPECT_EQ(cloth.GetVertices()[5], before);
    const UInt32 flags = m_Kit->GetClothParameters(cloth.GetKitCloth()).flags;
    EXPECT_EQ(flags & (kPhysKitClothStatic | kPhysKitClothDisableCollision),
              UInt32(kPhysKitClothStatic | kPhysKitClothDisableCollision));

    cloth.SetEnabled(true);
    Steps(20);
    // This also shows that the upward push made during the pause was dropped and not saved up:
    // applied now, it would have carried the particle above its start.
    EXPECT_LT(cloth.GetVertices()[5].y, before.y);
}

TEST_F(InteractiveClothTest, ATearFactorDoublesTheBuffersAndReachesTheKitPlusOne)
{
    InteractiveCloth& whole = NewCloth(NewGridMesh(3, 1.0f), Vector3f::zero);
    EXPECT_EQ(whole.GetVertices().size(), 9u);
    EXPECT_EQ(m_Kit->GetClothParameters(whole.GetKitCloth()).flags & kPhysKitClothTearable, 0u);

    InteractiveCloth& tearable = NewCloth(NewGridMesh(3, 1.0f), Vector3f::zero, 0.5f);
    EXPECT_EQ(tearable.GetVertices().size(), 18u);
    EXPECT_EQ(tearable.GetNormals().size(), 18u);
    EXPECT_FLOAT_EQ(m_Kit->GetClothParameters(tearable.GetKitCloth()).tearFactor, 1.5f);
    // The pointer must stay the same: a changed factor goes to the existing kit cloth, as 2 + 1 =
    // 3, without making a new one.
    PhysKitCloth* before = tearable.GetKitCloth();
    tearable.SetTearFactor(2.0f);
    EXPECT_EQ(tearable.GetKitCloth(), before);
    EXPECT_FLOAT_EQ(m_Kit->GetClothParameters(tearable.GetKitCloth()).tearFactor, 3.0f);
}

TEST_F(InteractiveClothTest, TearingUnderTheRemapReachesTheDrawnTriangles)
{
    const int n = 6;
    InteractiveCloth& cloth = NewCloth(NewGridMesh(n, 1.0f, true), Vector3f::zero, 0.2f);
    ASSERT_NE(cloth.GetKitCloth(), nullptr);
    ASSERT_FALSE(cloth.GetVertexRemap().empty());
    cloth.SetUseGravity(false);
    // Yank the two halves apart.
    cloth.AddForceAtPosition(Vector3f(-20, 0, 0), Vector3f(0, 0, 0), 0.45f, kPhysKitVelocityChange);
    // The pushed corners are about 1.41 apart and each push reaches 0.45, so the two regions do
    // not meet and the band between them is stretched until it tears.
    cloth.AddForceAtPosition(Vector3f(20, 0, 0), Vector3f(1, 0, 1), 0.45f, kPhysKitVelocityChange);
    Steps(5);
    cloth.ProcessKitResults();
    ASSERT_GT(cloth.GetVertexCount(), UInt32(n * n)) << "the cloth tore";
    // 5 x 5 cells of 6 indices make 150: tearing gives triangle corners new particles and leaves
    // the number of triangles alone.
    ASSERT_EQ(cloth.GetRenderIndexCount(), UInt32((n - 1) * (n - 1) * 6));

    // Every drawn corner draws the particle the kit's triangle names, torn ones included, where it is now.
    const UInt16* drawn = cloth.GetRenderIndices();
    const dynamic_array<UInt16>& particles = cloth.GetParticleIndices();
    int tornCorners = 0;
    for (UInt32 i = 0; i < cloth.GetRenderIndexCount(); i++)
    {
        EXPECT_EQ(cloth.GetVertexRemap()[drawn[i]], particles[i]) << "corner " << i;
        EXPECT_EQ(cloth.GetRenderVertices()[drawn[i]], cloth.GetVertices()[particles[i]]) << "corner " << i;
        // Particles 0 to 35 come from the mesh, so an index of 36 or more was made by tearing. The
        // check on the count after the loop keeps the test from passing when no torn corner is
        // drawn.
        tornCorners += particles[i] >= n * n ? 1 : 0;
    }
    EXPECT_GT(tornCorners, 0);
}
