// The kit contract for height-field shapes: triangles whose material is the hole material let rays, sweeps and
// bodies through, and each triangle's own material reaches ray hits and contacts.

#include "Runtime/Dynamics/Bullet/Tests/PhysKitContractTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using kittest::KitSceneTest;

constexpr int kSide = 6; // samples per side: 5 x 5 cells
constexpr float kRowScale = 2.0f;
constexpr float kColumnScale = 3.0f;
constexpr float kSurface = 1.0f; // every sample stands at 100 * 0.01
constexpr UInt32 kHoleLow = 9;   // the low seven bits that mark a hole

struct Cell
{
    int row, column;
};
// Both triangles of (1, 1) are holes, only the second of (3, 1).
constexpr Cell kHole = {1, 1};
constexpr Cell kHalfHole = {3, 1};
// (1, 3) carries material 5 on its first triangle and 6 on its second; (3, 3) carries the bouncy material.
constexpr Cell kMarked = {1, 3};
constexpr Cell kBouncy = {3, 3};

UInt32 Word(UInt32 first, UInt32 second)
{
    return 100u | first << kPhysKitHeightFieldMaterial0Shift | second << kPhysKitHeightFieldMaterial1Shift |
           kPhysKitHeightFieldTessellationFlag;
}

class PhysKitHeightFieldContract : public KitSceneTest
{
protected:
    void SetUp() override
    {
        KitSceneTest::SetUp();
        PhysKitMaterialDesc bouncy;
        bouncy.restitution = 1.0f;
        bouncy.restitutionCombineMode = kPhysKitCombineMax;
        bouncyMaterial = kit->CreateMaterial(scene, bouncy);
        ASSERT_LT(bouncyMaterial, 128);
        words.assign(kSide * kSide, Word(0, 0));
        Mark(kHole, Word(kHoleLow, kHoleLow));
        Mark(kHalfHole, Word(0, kHoleLow));
        Mark(kMarked, Word(5, 6));
        Mark(kBouncy, Word(bouncyMaterial, bouncyMaterial));
        PhysKitHeightFieldDesc desc;
        desc.rows = desc.columns = kSide;
        desc.samples = words.data();
        field = kit->CreateHeightField(desc);
        ASSERT_NE(field, nullptr);
    }
    void ReleaseKitObjects() override { kit->ReleaseHeightField(field); }

    void Mark(Cell cell, UInt32 word) { words[cell.row * kSide + cell.column] = word; }

    // A static actor at `origin` with the height-field shape.
    PhysKitShape* Terrain(const Vector3f& origin, UInt16 highBits)
    {
        PhysKitShapeDesc desc;
        desc.type = kPhysKitShapeHeightField;
        desc.heightField = field;
        desc.heightScale = 0.01f;
        desc.rowScale = kRowScale;
        desc.columnScale = kColumnScale;
        desc.materialIndexHighBits = highBits;
        desc.holeMaterial = UInt16(highBits << 7 | kHoleLow);
        PhysKitActorDesc actor;
        actor.globalPose.position = origin;
        return kit->CreateShape(kit->CreateActor(scene, actor), desc);
    }

    PhysKitActor* Ball(const Vector3f& position)
    {
        PhysKitBodyDesc body;
        PhysKitActorDesc desc;
        desc.globalPose.position = position;
        desc.body = &body;
        PhysKitActor* actor = kit->CreateActor(scene, desc);
        EXPECT_NE(kit->CreateShape(actor, kittest::Sphere(0.4f)), nullptr);
        kit->UpdateMassFromShapes(actor, 0.0f, 1.0f);
        return actor;
    }

    void Step()
    {
        kit->Simulate(scene, 0.02f);
        kit->FlushStream(scene);
        kit->FetchResults(scene);
    }

    static Vector3f Above(const Vector3f& origin, Cell cell, float rowOffset, float columnOffset, float height)
    {
        return origin +
               Vector3f((cell.row + rowOffset) * kRowScale, height, (cell.column + columnOffset) * kColumnScale);
    }

    UInt16 bouncyMaterial = 0;
    std::vector<UInt32> words;
    PhysKitHeightField* field = nullptr;
};

struct AllHits : PhysKitRaycastReport
{
    bool OnHit(const PhysKitRaycastHit& hit) override
    {
        shapes.push_back(hit.shape);
        return true;
    }
    std::vector<PhysKitShape*> shapes;
};
} // namespace

TEST_F(PhysKitHeightFieldContract, RaysAndSweepsPassHolesAndNameTheTriangleAndMaterialTheyMeet)
{
    const Vector3f origin(10.0f, 0.0f, 20.0f);
    PhysKitShape* terrain = Terrain(origin, 1);
    ASSERT_NE(terrain, nullptr);
    // A floor under the whole field catches what passes a hole.
    PhysKitActorDesc floorActor;
    floorActor.globalPose.position = origin + Vector3f(5.0f, -5.0f, 7.5f);
    PhysKitShape* floor = kit->CreateShape(kit->CreateActor(scene, floorActor), kittest::Box(Vector3f(50, 1, 50)));

    struct Case
    {
        Cell cell;
        float rowOffset, columnOffset;
        bool solid;
        UInt32 face;     // (row * 5 + column) * 2, plus 1 for the second triangle
        UInt16 material; // high bits 1 above the sample's seven
    };
    const Case cases[] = {
        {{0, 0}, 0.3f, 0.6f, true, 0, 128},       {{0, 0}, 0.6f, 0.3f, true, 1, 128},
        {kHole, 0.3f, 0.6f, false, 0, 0},         {kHole, 0.6f, 0.3f, false, 0, 0},
        {kHalfHole, 0.2f, 0.7f, true, 32, 128},   {kHalfHole, 0.7f, 0.2f, false, 0, 0},
        {kMarked, 0.2f, 0.7f, true, 16, 128 + 5}, {kMarked, 0.7f, 0.2f, true, 17, 128 + 6},
        {{4, 4}, 0.9f, 0.95f, true, 48, 128},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.cell.row << ", " << c.cell.column << " at " << c.rowOffset << ", "
                                        << c.columnOffset);
        const Vector3f top = Above(origin, c.cell, c.rowOffset, c.columnOffset, 10.0f);
        PhysKitRaycastHit hit;
        ASSERT_TRUE(kit->RaycastClosestShape(scene, top, Vector3f(0, -1, 0), 100.0f, ~0u, hit));
        AllHits all;
        kit->RaycastAllShapes(scene, top, Vector3f(0, -1, 0), 100.0f, ~0u, all);
        PhysKitRaycastHit own;
        const bool ownHit = kit->RaycastShape(terrain, top, Vector3f(0, -1, 0), 100.0f, own);
        PhysKitSweepHit swept;
        const int sweeps =
            kit->LinearCapsuleSweep(scene, top, top, 0.1f, Vector3f(0, -20, 0), kPhysKitSweepStatics, ~0u, &swept, 1);
        ASSERT_EQ(sweeps, 1);
        EXPECT_EQ(ownHit, c.solid);
        EXPECT_EQ(std::count(all.shapes.begin(), all.shapes.end(), terrain), c.solid ? 1 : 0);
        EXPECT_EQ(std::count(all.shapes.begin(), all.shapes.end(), floor), 1);
        if (!c.solid)
        {
            EXPECT_EQ(hit.shape, floor);
            EXPECT_NEAR(hit.worldImpact.y, -4.0f, 1e-3f);
            EXPECT_EQ(swept.hitShape, floor);
            continue;
        }
        EXPECT_EQ(swept.hitShape, terrain);
        for (const PhysKitRaycastHit* h : {&hit, &own})
        {
            EXPECT_EQ(h->shape, terrain);
            EXPECT_NEAR(h->worldImpact.y, kSurface, 1e-3f);
            EXPECT_EQ(h->faceID, c.face);
            EXPECT_EQ(h->materialIndex, c.material);
            // Barycentric over the face's corners: (r, c), (r, c + 1), (r + 1, c + 1) for the first triangle,
            // (r, c), (r + 1, c + 1), (r + 1, c) for the second.
            const bool first = (c.face & 1) == 0;
            EXPECT_NEAR(h->u, first ? c.columnOffset - c.rowOffset : c.columnOffset, 1e-3f);
            EXPECT_NEAR(h->v, first ? c.rowOffset : c.rowOffset - c.columnOffset, 1e-3f);
        }
    }

    // Samples rewritten under a live shape open and close holes at once.
    const Vector3f top = Above(origin, {0, 0}, 0.5f, 0.5f, 10.0f);
    const UInt32 hole = Word(kHoleLow, kHoleLow);
    ASSERT_TRUE(kit->ModifyHeightFieldSamples(field, 0, 0, 1, 1, &hole, 4));
    PhysKitRaycastHit hit;
    ASSERT_TRUE(kit->RaycastClosestShape(scene, top, Vector3f(0, -1, 0), 100.0f, ~0u, hit));
    EXPECT_EQ(hit.shape, floor);
    const UInt32 solid = Word(0, 0);
    ASSERT_TRUE(kit->ModifyHeightFieldSamples(field, 0, 0, 1, 1, &solid, 4));
    ASSERT_TRUE(kit->RaycastClosestShape(scene, top, Vector3f(0, -1, 0), 100.0f, ~0u, hit));
    EXPECT_EQ(hit.shape, terrain);
    // Other shapes report their own material.
    EXPECT_TRUE(kit->RaycastClosestShape(scene, origin + Vector3f(-20, 10, 0), Vector3f(0, -1, 0), 100.0f, ~0u, hit));
    EXPECT_EQ(hit.shape, floor);
    EXPECT_EQ(hit.materialIndex, 0);
    EXPECT_TRUE(errors.messages.empty());
}

TEST_F(PhysKitHeightFieldContract, BodiesFallThroughHolesAndBounceByTheirCellsMaterial)
{
    const Vector3f origin(-4.0f, 2.0f, 0.0f);
    ASSERT_NE(Terrain(origin, 0), nullptr);
    // Dropped from 2 above the surface onto the middle of a hole, of a plain cell and of the bouncy cell.
    PhysKitActor* falling = Ball(Above(origin, kHole, 0.5f, 0.5f, kSurface + 2.0f));
    PhysKitActor* resting = Ball(Above(origin, {0, 0}, 0.5f, 0.5f, kSurface + 2.0f));
    PhysKitActor* bouncing = Ball(Above(origin, kBouncy, 0.5f, 0.5f, kSurface + 2.0f));
    // The highest each ball climbs after it first came down to the surface.
    float restingPeak = -1e9f, bouncingPeak = -1e9f;
    bool restingLanded = false, bouncingLanded = false;
    for (int step = 0; step < 150; ++step)
    {
        Step();
        const float surfaceY = origin.y + kSurface + 0.4f;
        const float restingY = kit->GetGlobalPosition(resting).y;
        const float bouncingY = kit->GetGlobalPosition(bouncing).y;
        restingLanded = restingLanded || restingY < surfaceY + 0.05f;
        bouncingLanded = bouncingLanded || bouncingY < surfaceY + 0.05f;
        if (restingLanded)
            restingPeak = std::max(restingPeak, restingY);
        if (bouncingLanded)
            bouncingPeak = std::max(bouncingPeak, bouncingY);
    }
    EXPECT_LT(kit->GetGlobalPosition(falling).y, origin.y - 5.0f);
    ASSERT_TRUE(restingLanded);
    ASSERT_TRUE(bouncingLanded);
    EXPECT_NEAR(kit->GetGlobalPosition(resting).y, origin.y + kSurface + 0.4f, 0.05f);
    EXPECT_LT(restingPeak, origin.y + kSurface + 0.6f);
    // Restitution 1 by the cell's material throws the ball back most of the way up.
    EXPECT_GT(bouncingPeak, origin.y + kSurface + 1.5f);
    EXPECT_TRUE(errors.messages.empty());
}
