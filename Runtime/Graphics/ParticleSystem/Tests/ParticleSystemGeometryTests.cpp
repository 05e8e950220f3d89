#include "Runtime/Graphics/ParticleSystem/ParticleSystemGeometry.h"

#include "Runtime/Math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// One particle at the position, with size, rotation and colour, and its drawing values.
struct OneParticle
{
    ParticleArrays particles;
    ParticleRenderValues values;
    explicit OneParticle(const Vector3f& position, float size = 1.0f, float rotation = 0.0f,
                         const Vector3f& velocity = Vector3f::zero)
    {
        particles.Resize(1);
        particles.position[0] = position;
        particles.velocity[0] = velocity;
        particles.animatedVelocity[0] = Vector3f::zero;
        particles.rotation[0] = rotation;
        particles.size[0] = size;
        particles.color[0] = ColorRGBA32(10, 20, 30, 40);
        values.colors.push_back(particles.color[0]);
        values.sizes.push_back(size);
    }
    std::vector<ParticleVertex> Build(const ParticleRenderData& data)
    {
        std::vector<ParticleVertex> quad(4);
        EXPECT_TRUE(BuildParticleQuads(data, values, particles, 0, 1, quad.data()));
        return quad;
    }
};

// A camera that is never limited by the size limit (orthographic: the same limit at every depth).
ParticleRenderData Unlimited()
{
    ParticleRenderData data;
    data.orthographic = true;
    data.maxParticleSize = 1e6f;
    data.farPlaneWorldWidth = 1.0f;
    data.farClip = 1.0f;
    return data;
}

void ExpectNear(const Vector3f& expected, const Vector3f& actual)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-5f);
    EXPECT_NEAR(expected.y, actual.y, 1e-5f);
    EXPECT_NEAR(expected.z, actual.z, 1e-5f);
}
} // namespace

TEST(ParticleGeometryTest, CameraFacingCornersAndSizeLimit)
{
    OneParticle one(Vector3f(2, 3, -10));
    const std::vector<ParticleVertex> quad = one.Build(Unlimited());
    const Vector3f expected[4] = {{1.5f, 3.5f, -10}, {2.5f, 3.5f, -10}, {2.5f, 2.5f, -10}, {1.5f, 2.5f, -10}};
    for (int k = 0; k < 4; ++k)
    {
        ExpectNear(expected[k], quad[k].position);
        EXPECT_EQ(Vector3f(0, 0, 1), quad[k].normal);
        EXPECT_EQ(ColorRGBA32(10, 20, 30, 40), quad[k].color);
    }

    // 10 units in front of a camera whose viewport is 20 units wide at its far plane of 100: at most 1 unit.
    OneParticle big(Vector3f(0, 0, -10), 5.0f);
    ParticleRenderData data;
    data.maxParticleSize = 0.5f;
    data.farPlaneWorldWidth = 20.0f;
    data.farClip = 100.0f;
    std::vector<ParticleVertex> limited = big.Build(data);
    EXPECT_NEAR(1.0f, limited[1].position.x - limited[0].position.x, 1e-5f);
    data.orthographic = true; // the same share of the viewport at any depth: 10 units
    limited = big.Build(data);
    EXPECT_NEAR(5.0f, limited[1].position.x - limited[0].position.x, 1e-5f);

    // A quarter turn turns the square clockwise as the camera sees it: the top left corner goes to the top right.
    OneParticle turned(Vector3f::zero, 1.0f, 1.5707964f);
    ExpectNear(Vector3f(0.5f, 0.5f, 0), turned.Build(Unlimited())[0].position);

    // Devices that take colours as b, g, r, a get them so.
    data = Unlimited();
    data.swapRedBlue = true;
    EXPECT_EQ(ColorRGBA32(30, 20, 10, 40), one.Build(data)[0].color);
}

TEST(ParticleGeometryTest, SheetFramesAndTheNextFrameInTheTangent)
{
    OneParticle one(Vector3f(0, 0, -1));
    one.values.frames.push_back(0.6f);
    ParticleRenderData data = Unlimited();
    data.tilesX = data.tilesY = 2;
    const std::vector<ParticleVertex> quad = one.Build(data);
    // F = 2.4: frame 2 (column 0, row 1), blend 0.4; frame 3 is column 1 of the same row.
    EXPECT_NEAR(0.0f, quad[3].uv.x, 1e-6f);
    EXPECT_NEAR(0.0f, quad[3].uv.y, 1e-6f);
    EXPECT_NEAR(0.5f, quad[3].tangent.x, 1e-6f);
    EXPECT_NEAR(0.0f, quad[3].tangent.y, 1e-6f);
    EXPECT_NEAR(0.4f, quad[3].tangent.z, 1e-6f);
    EXPECT_EQ(0.0f, quad[3].tangent.w);
    EXPECT_NEAR(0.5f, quad[1].uv.x, 1e-6f);
    EXPECT_NEAR(0.5f, quad[1].uv.y, 1e-6f);
}

TEST(ParticleGeometryTest, StretchedHorizontalAndVerticalQuads)
{
    // At rest a stretched particle collapses to its position, without NaN.
    OneParticle rest(Vector3f(1, 2, -5));
    ParticleRenderData data = Unlimited();
    data.renderMode = kParticleRenderStretched;
    for (const ParticleVertex& v : rest.Build(data))
        ExpectNear(Vector3f(1, 2, -5), v.position);

    // Moving along x: the quad runs m_LengthScale sizes back from the head, one size wide.
    OneParticle moving(Vector3f(0, 0, -5), 1.0f, 0.0f, Vector3f(3, 0, 0));
    const std::vector<ParticleVertex> stretched = moving.Build(data);
    EXPECT_NEAR(0.0f, stretched[0].position.x, 1e-5f);
    EXPECT_NEAR(-2.0f, stretched[1].position.x, 1e-5f);
    EXPECT_NEAR(1.0f, std::fabs(stretched[0].position.y - stretched[3].position.y), 1e-5f);

    // Horizontal: the half axes' ends in the world's horizontal plane, at rotation 0.
    OneParticle flat(Vector3f(0, 0, 0), 2.0f);
    data.renderMode = kParticleRenderHorizontal;
    const std::vector<ParticleVertex> horizontal = flat.Build(data);
    const Vector3f ends[4] = {{-1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, -1}};
    for (int k = 0; k < 4; ++k)
        ExpectNear(ends[k], horizontal[k].position);

    // Vertical, seen by a camera turned about the up axis and pitched down: the quad still faces the camera, so
    // its horizontal edge is at right angles to the camera's horizontal viewing direction.
    Matrix4x4f cameraToWorld;
    const Quaternionf yaw = AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.7f);
    const Quaternionf pitch = AxisAngleToQuaternion(Vector3f(1, 0, 0), -0.9f);
    cameraToWorld.MakeTranslationRotation(Vector3f(0, 5, 5), yaw * pitch);
    Matrix4x4f view;
    InvertAffineMatrix4x4(cameraToWorld, view);
    data.renderMode = kParticleRenderVertical;
    data.viewMatrix = view;
    const std::vector<ParticleVertex> upright = flat.Build(data);
    const Vector3f edge = cameraToWorld.TransformVector(upright[0].position - upright[2].position);
    const Vector3f forward = cameraToWorld.TransformVector(Vector3f(0, 0, -1));
    EXPECT_NEAR(0.0f, edge.x * forward.x + edge.z * forward.z, 1e-4f);
    EXPECT_NEAR(0.0f, edge.y, 1e-4f);
    EXPECT_NEAR(2.0f, Magnitude(edge), 1e-4f);

    // No quads for a mode without them.
    data.renderMode = 9;
    std::vector<ParticleVertex> none(4);
    EXPECT_FALSE(BuildParticleQuads(data, flat.values, flat.particles, 0, 1, none.data()));
}

TEST(ParticleGeometryTest, MeshParticlesPerDraw)
{
    struct Case
    {
        int vertices, indices, perDraw;
    };
    const Case cases[] = {{300, 600, 52}, {4, 6, 5332}, {40000, 60, 0}, {30, 20000, 0}, {0, 6, 0}, {4, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.perDraw, GetMeshParticlesPerDraw(c.vertices, c.indices)) << c.vertices << " " << c.indices;
}
