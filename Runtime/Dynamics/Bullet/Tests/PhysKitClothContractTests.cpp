// The kit contract for cloth: cooking refuses what it cannot simulate, a square pinned at two corners hangs below its
// pins and comes to rest, a stretched cloth tears with parent indices, pressure inflates a closed mesh, particles stay
// on top of a box, an attachment follows its body, and a static cloth does not move.

#include "Runtime/Dynamics/Bullet/Tests/PhysKitContractTestSupport.h"
#include "Runtime/Dynamics/PhysicsMemoryStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using kittest::Box;

// A flat grid of n x n points, `size` across, in the XZ plane at the origin, two triangles per cell.
struct Grid
{
    std::vector<Vector3f> points;
    std::vector<UInt16> indices;
};

Grid MakeGrid(int n, float size)
{
    Grid grid;
    for (int z = 0; z < n; z++)
        for (int x = 0; x < n; x++)
            grid.points.push_back(Vector3f(size * x / (n - 1), 0.0f, size * z / (n - 1)));
    for (int z = 0; z + 1 < n; z++)
        for (int x = 0; x + 1 < n; x++)
        {
            const UInt16 a = UInt16(z * n + x), b = UInt16(a + 1), c = UInt16(a + n), d = UInt16(c + 1);
            grid.indices.insert(grid.indices.end(), {a, c, b, b, c, d});
        }
    return grid;
}

// An octahedron of radius 1 around the origin, wound outwards.
Grid MakeOctahedron()
{
    Grid shape;
    shape.points = {Vector3f(1, 0, 0),  Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                    Vector3f(0, -1, 0), Vector3f(0, 0, 1),  Vector3f(0, 0, -1)};
    shape.indices = {0, 2, 4, 4, 2, 1, 1, 2, 5, 5, 2, 0, 4, 3, 0, 1, 3, 4, 5, 3, 1, 0, 3, 5};
    return shape;
}

class PhysKitClothContract : public kittest::KitSceneTest
{
protected:
    void TearDown() override
    {
        for (PhysKitCloth* cloth : m_Cloths)
            kit->ReleaseCloth(cloth);
        for (PhysKitClothMesh* mesh : m_Meshes)
            kit->ReleaseClothMesh(mesh);
        KitSceneTest::TearDown();
    }

    PhysKitClothMesh* Cook(const Grid& grid, bool tearable)
    {
        PhysKitClothMeshDesc desc;
        desc.numVertices = (UInt32)grid.points.size();
        desc.numTriangles = (UInt32)grid.indices.size() / 3;
        desc.points = grid.points.data();
        desc.triangles = grid.indices.data();
        desc.flags |= tearable ? kPhysKitClothMeshTearable : 0;
        PhysicsMemoryStream stream(nullptr, 0);
        if (!kit->CookClothMesh(desc, stream))
            return nullptr;
        PhysKitClothMesh* mesh = kit->CreateClothMesh(stream);
        m_Meshes.push_back(mesh);
        return mesh;
    }

    // A cloth of the grid with room for `capacity` times its particles, written into this test's buffers.
    PhysKitCloth* MakeCloth(const Grid& grid, const PhysKitClothParameters& parameters, const Vector3f& position,
                            int capacity = 1, bool tearable = false)
    {
        const std::size_t particles = grid.points.size() * capacity;
        m_Positions.assign(particles, Vector3f::zero);
        m_Normals.assign(particles, Vector3f::zero);
        m_Indices.assign(grid.indices.size() * capacity, 0);
        m_Parents.assign(particles, 0);
        PhysKitClothDesc desc;
        desc.clothMesh = Cook(grid, tearable);
        desc.parameters = parameters;
        desc.globalPosition = position;
        desc.meshData.positions = m_Positions.data();
        desc.meshData.normals = m_Normals.data();
        desc.meshData.maxVertices = (UInt32)particles;
        desc.meshData.numVertices = &m_VertexCount;
        desc.meshData.indices = m_Indices.data();
        desc.meshData.maxIndices = (UInt32)m_Indices.size();
        desc.meshData.numIndices = &m_IndexCount;
        desc.meshData.parentIndices = m_Parents.data();
        desc.meshData.maxParentIndices = (UInt32)particles;
        desc.meshData.numParentIndices = &m_ParentCount;
        PhysKitCloth* cloth = kit->CreateCloth(scene, desc);
        if (cloth != nullptr)
            m_Cloths.push_back(cloth);
        return cloth;
    }

    PhysKitShape* StaticBox(const Vector3f& halfExtents, const Vector3f& position)
    {
        PhysKitActorDesc desc;
        desc.globalPose.position = position;
        return kit->CreateShape(kit->CreateActor(scene, desc), Box(halfExtents));
    }

    void Steps(int count)
    {
        for (int i = 0; i < count; i++)
        {
            kit->Simulate(scene, 0.02f);
            kit->FetchResults(scene);
        }
    }

    float LowestY() const
    {
        float lowest = std::numeric_limits<float>::max();
        for (UInt32 i = 0; i < m_VertexCount; i++)
            lowest = std::min(lowest, m_Positions[i].y);
        return lowest;
    }

    std::vector<Vector3f> m_Positions, m_Normals;
    std::vector<UInt16> m_Indices, m_Parents;
    UInt32 m_VertexCount = 0, m_IndexCount = 0, m_ParentCount = 0;
    std::vector<PhysKitCloth*> m_Cloths;
    std::vector<PhysKitClothMesh*> m_Meshes;
};
} // namespace

TEST_F(PhysKitClothContract, CookingRefusesMeshesItCannotSimulate)
{
    Grid good = MakeGrid(3, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        void (*spoil)(Grid&, PhysKitClothMeshDesc&);
    } cases[] = {
        {"no triangles", [](Grid&, PhysKitClothMeshDesc& d) { d.numTriangles = 0; }},
        {"index outside", [](Grid& g, PhysKitClothMeshDesc&) { g.indices[4] = 9; }},
        {"32-bit indices", [](Grid&, PhysKitClothMeshDesc& d) { d.flags = 0; }},
        {"over 65535 points", [](Grid&, PhysKitClothMeshDesc& d) { d.numVertices = 65536; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Grid grid = good;
        PhysKitClothMeshDesc desc;
        desc.numVertices = (UInt32)grid.points.size();
        desc.numTriangles = (UInt32)grid.indices.size() / 3;
        c.spoil(grid, desc);
        desc.points = grid.points.data();
        desc.triangles = grid.indices.data();
        PhysicsMemoryStream stream(nullptr, 0);
        EXPECT_FALSE(kit->CookClothMesh(desc, stream));
    }
    Grid bad = good;
    bad.points[2].y = nan;
    EXPECT_EQ(Cook(bad, false), nullptr);
    // Cooked data cut short is refused when read.
    PhysKitClothMeshDesc desc;
    desc.numVertices = (UInt32)good.points.size();
    desc.numTriangles = (UInt32)good.indices.size() / 3;
    desc.points = good.points.data();
    desc.triangles = good.indices.data();
    PhysicsMemoryStream full(nullptr, 0);
    ASSERT_TRUE(kit->CookClothMesh(desc, full));
    PhysicsMemoryStream cut(nullptr, 0);
    std::vector<UInt8> bytes(full.GetReadableBytes() - 4);
    full.ReadBuffer(bytes.data(), (UInt32)bytes.size());
    cut.StoreBuffer(bytes.data(), (UInt32)bytes.size());
    EXPECT_EQ(kit->CreateClothMesh(cut), nullptr);
}

TEST_F(PhysKitClothContract, ASquarePinnedAtTwoCornersHangsBelowItsPinsAndComesToRest)
{
    const int n = 9;
    PhysKitClothParameters parameters;
    parameters.flags |= kPhysKitClothBending | kPhysKitClothDamping;
    parameters.dampingCoefficient = 1.0f;
    PhysKitCloth* cloth = MakeCloth(MakeGrid(n, 2.0f), parameters, Vector3f(-1, 5, -1));
    ASSERT_NE(cloth, nullptr);
    // Two thin posts through the corners of the far edge (z = -1).
    PhysKitShape* left = StaticBox(Vector3f(0.05f, 0.05f, 0.05f), Vector3f(-1, 5, -1));
    PhysKitShape* right = StaticBox(Vector3f(0.05f, 0.05f, 0.05f), Vector3f(1, 5, -1));
    kit->AttachClothToShape(cloth, left, 0);
    kit->AttachClothToShape(cloth, right, 0);
    Steps(400);
    EXPECT_EQ(m_VertexCount, UInt32(n * n));
    // The pinned corners stay; the free edge hangs about a cloth's length below them.
    EXPECT_NEAR(m_Positions[0].y, 5.0f, 1e-4f);
    EXPECT_NEAR(m_Positions[n - 1].y, 5.0f, 1e-4f);
    EXPECT_LT(LowestY(), 5.0f - 1.5f);
    EXPECT_GT(LowestY(), 5.0f - 2.3f);
    for (UInt32 i = 0; i < m_VertexCount; i++)
        EXPECT_LE(m_Positions[i].y, 5.0f + 1e-3f);
    EXPECT_TRUE(kit->IsClothSleeping(cloth));
}

TEST_F(PhysKitClothContract, AClothPulledApartTearsAndNamesTheParentsOfItsNewParticles)
{
    const int n = 6;
    PhysKitClothParameters parameters;
    parameters.flags |= kPhysKitClothTearable;
    parameters.flags &= ~kPhysKitClothGravity;
    parameters.tearFactor = 1.2f;
    const Grid grid = MakeGrid(n, 1.0f);
    PhysKitCloth* cloth = MakeCloth(grid, parameters, Vector3f::zero, 2, true);
    ASSERT_NE(cloth, nullptr);
    // Yank the two halves apart.
    kit->AddClothForceAtPos(cloth, Vector3f(0, 0, 0), Vector3f(-20, 0, 0), 0.45f, kPhysKitVelocityChange);
    kit->AddClothForceAtPos(cloth, Vector3f(1, 0, 1), Vector3f(20, 0, 0), 0.45f, kPhysKitVelocityChange);
    Steps(5);
    ASSERT_GT(m_VertexCount, UInt32(n * n));
    EXPECT_LE(m_VertexCount, UInt32(2 * n * n));
    EXPECT_EQ(m_ParentCount, m_VertexCount);
    for (UInt32 i = n * n; i < m_VertexCount; i++)
        EXPECT_LT(m_Parents[i], UInt16(n * n)) << i;
    EXPECT_EQ(m_IndexCount, UInt32(grid.indices.size()));
    // Every new particle is used by some triangle.
    for (UInt32 i = n * n; i < m_VertexCount; i++)
        EXPECT_NE(std::find(m_Indices.begin(), m_Indices.begin() + m_IndexCount, UInt16(i)),
                  m_Indices.begin() + m_IndexCount);

    // Without the tearable flag the same pull only stretches.
    parameters.flags &= ~kPhysKitClothTearable;
    PhysKitCloth* whole = MakeCloth(grid, parameters, Vector3f::zero, 2, true);
    kit->AddClothForceAtPos(whole, Vector3f(0, 0, 0), Vector3f(-20, 0, 0), 0.45f, kPhysKitVelocityChange);
    Steps(5);
    EXPECT_EQ(m_VertexCount, UInt32(n * n));
}

TEST_F(PhysKitClothContract, PressureInflatesAClosedMesh)
{
    kit->SetGravity(scene, Vector3f::zero);
    PhysKitClothParameters parameters;
    parameters.flags |= kPhysKitClothPressure;
    parameters.pressure = 2.0f;
    parameters.stretchingStiffness = 0.3f;
    PhysKitCloth* cloth = MakeCloth(MakeOctahedron(), parameters, Vector3f::zero);
    ASSERT_NE(cloth, nullptr);
    Steps(60);
    float sum = 0.0f;
    for (UInt32 i = 0; i < m_VertexCount; i++)
        sum += Magnitude(m_Positions[i]);
    EXPECT_GT(sum / m_VertexCount, 1.1f);
}

TEST_F(PhysKitClothContract, ParticlesRestOnABoxAndAStaticClothStays)
{
    StaticBox(Vector3f(5, 0.5f, 5), Vector3f(0, -0.5f, 0));
    PhysKitClothParameters parameters;
    parameters.thickness = 0.05f;
    PhysKitCloth* cloth = MakeCloth(MakeGrid(5, 1.0f), parameters, Vector3f(0, 1, 0));
    ASSERT_NE(cloth, nullptr);
    Steps(100);
    EXPECT_NEAR(LowestY(), 0.05f, 0.01f);

    // Static: frozen where it is, forces or not.
    PhysKitClothParameters frozen = kit->GetClothParameters(cloth);
    frozen.flags |= kPhysKitClothStatic;
    kit->SetClothParameters(cloth, frozen);
    const Vector3f before = m_Positions[3];
    kit->AddClothForceAtPos(cloth, before, Vector3f(0, 50, 0), 1.0f, kPhysKitVelocityChange);
    Steps(10);
    EXPECT_EQ(m_Positions[3], before);
}

TEST_F(PhysKitClothContract, AnAttachmentMovesWithItsBody)
{
    kit->SetGravity(scene, Vector3f::zero);
    PhysKitClothParameters parameters;
    PhysKitCloth* cloth = MakeCloth(MakeGrid(5, 1.0f), parameters, Vector3f::zero);
    ASSERT_NE(cloth, nullptr);
    PhysKitBodyDesc body;
    body.flags = kPhysKitBodyKinematic;
    PhysKitActorDesc desc;
    desc.body = &body;
    PhysKitActor* holder = kit->CreateActor(scene, desc);
    PhysKitShape* grip = kit->CreateShape(holder, Box(Vector3f(0.1f, 0.1f, 0.1f)));
    kit->AttachClothToShape(cloth, grip, kPhysKitClothAttachTwoWay);
    PhysKitPose target;
    target.position = Vector3f(0, 2, 0);
    kit->MoveGlobalPose(holder, target);
    Steps(2);
    EXPECT_NEAR(m_Positions[0].y, 2.0f, 1e-4f);

    kit->DetachClothFromShape(cloth, grip);
    target.position = Vector3f(0, 4, 0);
    kit->MoveGlobalPose(holder, target);
    Steps(2);
    EXPECT_LT(m_Positions[0].y, 3.0f);
}

TEST_F(PhysKitClothContract, ParticlesFollowingASkinStayWithinTheirLimits)
{
    // A grid falling under gravity, each particle limited around its starting point, the limits facing up. Distances
    // in a table: free radius, bias and back-stop sphere give the height each particle settles at.
    struct Case
    {
        const char* name;
        PhysKitClothConstrainCoefficients coefficients;
        float settledDrop; // how far below its constrain position a particle ends, at most
    };
    const Case cases[] = {
        {"pinned", {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f},
        {"free within 0.3", {0.3f, 0.0f, 0.0f, 0.0f}, 0.3f},
        {"biased upwards", {0.3f, 0.5f, 0.0f, 0.0f}, 0.15f},
        // A back-stop sphere just below the anchor keeps the particle from dropping at all.
        {"back-stop", {0.3f, 0.0f, 1.0f, 0.0f}, 0.0f},
    };
    const int n = 4;
    const Grid grid = MakeGrid(n, 1.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhysKitCloth* cloth = MakeCloth(grid, PhysKitClothParameters(), Vector3f::zero);
        ASSERT_NE(cloth, nullptr);
        ASSERT_EQ(kit->GetClothParticleCount(cloth), n * n);
        const std::vector<PhysKitClothConstrainCoefficients> coefficients(n * n, c.coefficients);
        const std::vector<Vector3f> up(n * n, Vector3f(0, 1, 0));
        kit->SetClothConstrainCoefficients(cloth, coefficients.data(), n * n);
        kit->SetClothConstrainPositions(cloth, grid.points.data(), n * n);
        kit->SetClothConstrainNormals(cloth, up.data(), n * n);
        Steps(60);
        for (int i = 0; i < n * n; i++)
        {
            EXPECT_GE(m_Positions[i].y, -c.settledDrop - 1e-4f) << "particle " << i;
            EXPECT_LE(Magnitude(m_Positions[i] - grid.points[i]), c.coefficients.maxDistance + 1e-4f)
                << "particle " << i;
        }
        // Gravity pulls each one to the bottom of what it is allowed.
        EXPECT_NEAR(m_Positions[0].y, -c.settledDrop, 2e-2f);
        kit->ReleaseCloth(cloth);
        m_Cloths.clear();
    }
}

TEST_F(PhysKitClothContract, ASceneListsItsClothsAndPlacedParticlesStop)
{
    const Grid grid = MakeGrid(3, 1.0f);
    PhysKitCloth* cloth = MakeCloth(grid, PhysKitClothParameters(), Vector3f::zero);
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(kit->GetSceneCloth(scene, 0), cloth);
    EXPECT_EQ(kit->GetSceneCloth(scene, 1), nullptr);
    EXPECT_EQ(kit->GetSceneCloth(scene, -1), nullptr);
    EXPECT_EQ(kit->GetClothUserData(cloth), nullptr);

    Steps(10);
    ASSERT_LT(m_Positions[0].y, 0.0f);
    std::vector<Vector3f> placed(grid.points);
    for (Vector3f& p : placed)
        p.y = 7.0f;
    kit->SetClothPositions(cloth, placed.data(), int(placed.size()));
    // Placed and at rest: one step later they have fallen only what one step of gravity gives.
    Steps(1);
    EXPECT_NEAR(m_Positions[0].y, 7.0f - 9.81f * 0.02f * 0.02f, 1e-3f);
    // A count past the particles is ignored.
    kit->SetClothPositions(cloth, placed.data(), int(placed.size()) + 1);
}
