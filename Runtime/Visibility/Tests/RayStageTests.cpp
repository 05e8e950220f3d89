/*
 * Checks portal records and the beam stage against values worked out by hand. The portal test
 * decodes raw words against a box and needs no fixture. The stage tests share StageFixture, which
 * holds the forged data, the query's memory and the camera frame; its query and frame go to
 * RayStage::Init before a beam is set. The box-edge test skips Init and works on a zeroed stage
 * instead.
 */
#include "Runtime/Visibility/CameraFrame.h"
#include "Runtime/Visibility/OcclusionQuery.h"
#include "Runtime/Visibility/PortalRecord.h"
#include "Runtime/Visibility/RayStage.h"
#include "Runtime/Visibility/Tests/VisibilityTestData.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

namespace
{
// 65535 * 65537 is 2^32 - 1, so the factor is a hair under 1 / 65535. Code 32768 between 0 and 10
// therefore gives about 5.00008, not 5. Later checks compare exactly, so the order of these
// operations matters.
float Expected(UInt32 q, float minimum, float maximum)
{
    const float t = float(double(q) * 65537.0 / 4294967296.0);
    return (1.0f - t) * minimum + t * maximum;
}

TEST(PortalRecord, QuantisedRectangleAndCornerWinding)
{
    const float low[3] = {0, 0, 0}, high[3] = {10, 20, 40};
    // The lowest code must give the minimum exactly; the highest may fall a rounding short of the
    // maximum but must not pass it.
    EXPECT_EQ(PortalRecord::Dequantize(0, 3, 7), 3.0f);
    const float last = PortalRecord::Dequantize(65535, 3, 7);
    EXPECT_LE(last, 7.0f);
    EXPECT_GT(last, 6.9999f);

    // A plane across x at half its extent; y from 0 to 65535, z from a quarter to three quarters.
    UInt32 record[4] = {0u << 30, 32768, 0 | 65535u << 16, 16384 | 49152u << 16};
    float a[3], b[3], c[3], d[3];
    PortalRecord::Corners(reinterpret_cast<const UInt8*>(record), low, high, a, b, c, d);
    const float x = Expected(32768, 0, 10), y0 = 0, y1 = Expected(65535, 0, 20);
    const float z0 = Expected(16384, 0, 40), z1 = Expected(49152, 0, 40);
    // Pins the winding: from (max y, max z) to (max y, min z), (min y, min z) and (min y, max z),
    // with y from 0 to 20 and z from about 10 to 30.
    const float expected[4][3] = {{x, y1, z1}, {x, y1, z0}, {x, y0, z0}, {x, y0, z1}};
    const float* corners[4] = {a, b, c, d};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(corners[k][i], expected[k][i]) << "corner " << k << " axis " << i;

    // A plane across z: the in-plane axes are x then y.
    record[0] = 2u << 30;
    float top[3], bottom[3];
    // Only the axis bits changed, so the same words now mean z near 20, x from 0 to 10 and y from
    // about 5 to 15. The larger in-plane values go to top, the smaller to bottom.
    PortalRecord::Decode(reinterpret_cast<const UInt8*>(record), low, high, top, bottom);
    EXPECT_EQ(top[2], Expected(32768, 0, 40));
    EXPECT_EQ(top[0], Expected(65535, 0, 10));
    EXPECT_EQ(bottom[0], 0.0f);
    EXPECT_EQ(top[1], Expected(49152, 0, 20));
    EXPECT_EQ(bottom[1], Expected(16384, 0, 20));
}

// A camera at (0.5, 0.5, 0.5) looking along +x with a 90-degree view, far plane at 100.
struct StageFixture
{
    StageFixture() : loaded(ForgeVisibilityData(TwoCellData(false))), block(kOcclusionQueryBlockBytes)
    {
        query = OcclusionQuery::Init(block.data(), block.size(), loaded.data);
        OcclusionCamera camera;
        camera.Construct();
        const float n = 0.01f, f = 100.0f, a = (f + n) / (f - n), b = -2 * f * n / (f - n);
        // Read as rows, clip x is world z - 0.5, clip y is world y - 0.5 and w is world x - 0.5,
        // the distance ahead of the eye. Clip z is a * w + b, which is -w at the near plane and +w
        // at the far plane.
        const float rows[16] = {0, 0, 1, -0.5f, 0, 1, 0, -0.5f, a, 0, 0, b - a * 0.5f, 1, 0, 0, -0.5f};
        camera.SetMatrices(rows, eye, 0, true);
        CameraFrame::Build(camera, frame);
    }
    float eye[3] = {0.5f, 0.5f, 0.5f};
    LoadedData loaded;
    std::vector<UInt8> block;
    OcclusionQuery* query = nullptr;
    CameraFrame frame;
};

TEST(RayStage, InitTakesItsBitSetsAndTheBeamSpread)
{
    StageFixture fixture;
    ASSERT_NE(fixture.query, nullptr);
    auto stage = std::make_unique<RayStage>();
    UInt8* const before = fixture.query->cursor;
    ASSERT_TRUE(RayStage::Init(*stage, *fixture.query, fixture.eye, &fixture.frame));
    // Three objects and two cells: one rounded word each.
    EXPECT_EQ(fixture.query->cursor - before, 32);
    EXPECT_EQ(stage->stack[255].node, -1);
    // Far-plane corners lie 100 from the centre on y and z.
    const float expectedD1[3] = {0, 100.0f / 64, 100.0f / 64}, expectedD2[3] = {0, 100.0f / 64, -100.0f / 64};
    // The far plane is 200 wide and 64 beams cross it, 3.125 apart, so 100 / 64 = 1.5625 is half
    // the gap between neighbours.
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_NEAR(stage->d1[a], expectedD1[a], 1e-3f) << a;
        EXPECT_NEAR(stage->d2[a], expectedD2[a], 1e-3f) << a;
        EXPECT_NEAR(stage->spread[a], std::fabs(expectedD1[a]), 1e-3f) << a;
    }
    fixture.query->Rewind(before);

    // An arena without room for the bit sets: no stage, and nothing taken.
    void* filler = fixture.query->Allocate(std::size_t(fixture.query->top - fixture.query->cursor) - 16);
    ASSERT_NE(filler, nullptr);
    UInt8* const full = fixture.query->cursor;
    // The first Init took 32 bytes and the filler asked for all but 16, so this one must fail. The
    // cursor has to end where it stood even if one of the two sets would fit.
    EXPECT_FALSE(RayStage::Init(*stage, *fixture.query, fixture.eye, &fixture.frame));
    EXPECT_EQ(fixture.query->cursor, full);
}

TEST(RayStage, BeamHitsBoxEdges)
{
    auto stage = std::make_unique<RayStage>();
    // A zeroed stage has no spread, so boxes are not widened and the expected distances are plain
    // quotients.
    std::memset(stage.get(), 0, sizeof(RayStage));
    struct Case
    {
        const char* name;
        float direction[3];
        float box[6];
        float incomingFar;
        bool hit;
        float tNear, tFar;
    };
    // Distances are in units of the direction's length: with direction 2, a box from 4 to 6 is
    // entered at 4 / 2 = 2 and left at 6 / 2 = 3.
    const Case cases[] = {
        {"box on the axis", {2, 0, 0}, {4, -1, -1, 6, 1, 1}, 1e9f, true, 2, 3},
        {"incoming far ignored", {2, 0, 0}, {4, -1, -1, 6, 1, 1}, -5, true, 2, 3},
        {"off the axis", {1, 0, 0}, {4, 2, -1, 6, 3, 1}, 1e9f, false, 0, 0},
        {"behind the eye", {1, 0, 0}, {-6, -1, -1, -4, 1, 1}, 1e9f, false, 0, -4},
        {"zero components across the box", {1, 0, 0}, {2, -1, -1, 3, 1, 1}, 1e9f, true, 2, 3},
        // Every reciprocal infinite: no axis bounds the far value; the undefined near value reports a hit.
        {"no direction at all", {0, 0, 0}, {-1, -1, -1, 1, 1, 1}, 1e9f, true, NAN, FLT_MAX},
    };
    for (const Case& c : cases)
    {
        float tNear = 0, tFar = c.incomingFar;
        EXPECT_EQ(stage->BeamHitsBox(c.box, c.box + 3, tNear, tFar, c.direction), c.hit) << c.name;
        // A far value of 0 in a row that misses means it is not checked; the box behind the eye
        // still has its -4 compared.
        if (c.hit || c.tFar != 0)
        {
            EXPECT_EQ(tFar, c.tFar) << c.name;
        }
        if (c.hit)
        {
            // NaN never equals itself, so a NaN expected and a NaN returned need their own test.
            EXPECT_TRUE(tNear == c.tNear || (std::isnan(tNear) && std::isnan(c.tNear))) << c.name;
        }
    }
}

TEST(RayStage, TheSpreadLetsNeighbouringBeamsCoverTheGapBetweenThem)
{
    StageFixture fixture;
    auto stage = std::make_unique<RayStage>();
    ASSERT_TRUE(RayStage::Init(*stage, *fixture.query, fixture.eye, &fixture.frame));
    // A small box at distance 49.5, between the beams of columns 32 and 33 and on the beam of row 32.
    const float distance = 49.5f;
    const float centre[3] = {0.5f + distance, 0.5f + distance * (0.5f / 32), 0.5f + distance / 32};
    const float boxMin[3] = {centre[0] - 0.01f, centre[1] - 0.01f, centre[2] - 0.01f};
    const float boxMax[3] = {centre[0] + 0.01f, centre[1] + 0.01f, centre[2] + 0.01f};
    const auto anyBeamHits = [&](const RayStage& s)
    {
        bool hit = false;
        for (int column : {32, 33})
        {
            // Each beam is set on a copy, which leaves the caller's stage as it was. Columns 32
            // and 33 map to 1/64 and 3/64, and the box centre sits at 2/64, about 0.77 from either
            // beam at this distance.
            RayStage beam = s;
            beam.SetBeam((column + 0.5f) / 64 * 2 - 1, (32 + 0.5f) / 64 * 2 - 1);
            float tNear = 0, tFar = 0;
            hit = hit || beam.BeamHitsBox(boxMin, boxMax, tNear, tFar, beam.direction);
        }
        return hit;
    };
    EXPECT_TRUE(anyBeamHits(*stage));
    RayStage narrow = *stage;
    // Nothing but the spread differs from the stage that hit, so the miss below can come only from
    // its loss.
    narrow.spread[0] = narrow.spread[1] = narrow.spread[2] = 0;
    EXPECT_FALSE(anyBeamHits(narrow));
}
} // namespace
