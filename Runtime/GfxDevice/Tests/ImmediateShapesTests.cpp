/*
 * Draws the immediate shapes into a recording device and checks both the sequence of calls and the
 * geometry of the vertices. The call log proves the begin, normal and end framing, while a derived
 * device keeps the vertices as floats for the checks on corners, winding and distance. A shape
 * value outside the known ones must draw nothing and log a message.
 */
#include "Runtime/GfxDevice/ImmediateShapes.h"

#include "Runtime/Math/Vector3.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>
#include <vector>

namespace
{
// The recording device that also keeps the immediate vertices as floats.
class VertexKeepingDevice : public RecordingGfxDevice
{
public:
    // Forwards to the base first so that the vertex still appears in the call log, which the tests
    // count, and then keeps the exact floats.
    void ImmVertex(float x, float y, float z) override
    {
        RecordingGfxDevice::ImmVertex(x, y, z);
        m_Vertices.emplace_back(x, y, z);
    }
    std::vector<Vector3f> m_Vertices;
};
} // namespace

TEST(ImmediateShapesTest, BoxIsTheSixFacesOfTheCubeAroundTheCentre)
{
    VertexKeepingDevice device;
    DrawImmediateShape(device, 1.0f, 2.0f, 3.0f, 0.5f, kImmediateShapeBox);
    const std::vector<std::string>& calls = device.Calls();
    // One begin, one normal, 6 x 4 = 24 vertices and one end make 27 calls.
    ASSERT_EQ(calls.size(), 27u);
    EXPECT_EQ(calls[0], "ImmBegin(2)");
    EXPECT_EQ(calls[1], "ImmNormal(0, 0, 0)");
    EXPECT_EQ(calls[26], "ImmEnd()");

    // Every vertex is a corner; each face holds four distinct corners on one side, and all eight corners are used.
    const Vector3f centre(1.0f, 2.0f, 3.0f);
    std::set<std::tuple<float, float, float>> corners;
    for (int face = 0; face < 6; ++face)
    {
        const Vector3f* v = &device.m_Vertices[std::size_t(face) * 4];
        std::set<std::tuple<float, float, float>> faceCorners;
        for (int i = 0; i < 4; ++i)
        {
            // Exact comparison works because 1, 2 and 3 plus or minus 0.5 have exact float values.
            // With other centres or sizes rounding could break it.
            for (float offset : {v[i].x - centre.x, v[i].y - centre.y, v[i].z - centre.z})
                EXPECT_EQ(std::fabs(offset), 0.5f) << "face " << face;
            faceCorners.emplace(v[i].x, v[i].y, v[i].z);
            corners.emplace(v[i].x, v[i].y, v[i].z);
        }
        EXPECT_EQ(faceCorners.size(), 4u) << "face " << face;
        // Clockwise from outside: the right-handed normal of the first corner points into the cube.
        const Vector3f faceCentre = (v[0] + v[1] + v[2] + v[3]) * 0.25f;
        EXPECT_LT(Dot(Cross(v[1] - v[0], v[2] - v[0]), faceCentre - centre), 0.0f) << "face " << face;
    }
    EXPECT_EQ(corners.size(), 8u);
}

TEST(ImmediateShapesTest, SphereIsADodecahedronTouchingTheSphere)
{
    VertexKeepingDevice device;
    const Vector3f centre(1.0f, -2.0f, 0.5f);
    DrawImmediateShape(device, centre.x, centre.y, centre.z, 1.0f, kImmediateShapeSphere);
    const std::vector<std::string>& calls = device.Calls();
    // A dodecahedron has 12 pentagons of three triangles each: 36 triangles or 108 vertices, plus
    // begin, normal and end.
    ASSERT_EQ(calls.size(), 111u);
    EXPECT_EQ(calls[0], "ImmBegin(0)");
    EXPECT_EQ(calls[1], "ImmNormal(0, 0, 0)");
    EXPECT_EQ(calls[110], "ImmEnd()");
    ASSERT_EQ(device.m_Vertices.size(), 108u);

    // The ratio of a regular dodecahedron's corner distance to its face distance. Faces that touch
    // a sphere of radius 1 therefore put the corners at 1.258408.
    const float r = 1.258408f;
    EXPECT_FLOAT_EQ(device.m_Vertices[0].x, centre.x + 0.607f * r);
    EXPECT_FLOAT_EQ(device.m_Vertices[0].y, centre.y);
    EXPECT_FLOAT_EQ(device.m_Vertices[0].z, centre.z + 0.795f * r);

    // Twenty corners at radius r; every triangle wound clockwise from outside, its plane touching the unit sphere.
    std::set<std::tuple<float, float, float>> corners;
    for (std::size_t t = 0; t < 36; ++t)
    {
        const Vector3f* v = &device.m_Vertices[t * 3];
        for (int i = 0; i < 3; ++i)
        {
            // The tolerance covers directions rounded to three digits: (0.607, 0, 0.795) has a
            // length of about 1.0002, not exactly 1.
            EXPECT_NEAR(Magnitude(v[i] - centre), r, 0.002f) << "triangle " << t;
            corners.emplace(v[i].x, v[i].y, v[i].z);
        }
        Vector3f normal = Cross(v[1] - v[0], v[2] - v[0]);
        normal = normal * (1.0f / Magnitude(normal));
        // With a unit normal this is the signed distance from the centre to the triangle's plane.
        // The value -1 checks two things at once: the size gives the distance, the sign gives the
        // winding.
        EXPECT_NEAR(Dot(normal, v[0] - centre), -1.0f, 0.002f) << "triangle " << t;
    }
    // The set compares floats exactly, so triangles sharing a corner must produce identical
    // coordinates, or there would be more than twenty entries.
    EXPECT_EQ(corners.size(), 20u);
}

TEST(ImmediateShapesTest, UnknownShapeLogsAndCallsNothing)
{
    RecordingGfxDevice device;
    // Must exist before the draw call to catch the message it logs.
    LogCapture capture;
    DrawImmediateShape(device, 0.0f, 0.0f, 0.0f, 1.0f, ImmediateShape(2));
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_NE(capture.Text().find("Unknown ImmediateShape"), std::string::npos) << capture.Text();
}
