/*
 * Gives new particles a start position, a direction of travel and, on a mesh, a colour tint, by
 * drawing random points from a sphere, hemisphere, cone, box or mesh. Prepare resolves the mesh,
 * builds a table of its triangles and seeds the random stream. Start then works through the
 * particles from a given index to the end, and both it and StartMesh finish a particle in Place.
 * The table and its area sum have to match the current mesh, so they are rebuilt whenever the mesh
 * is set or modified.
 */
#include "Runtime/Graphics/ParticleSystem/ShapeModule.h"

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/ParticleSystem/ParticleArrays.h"
#include "Runtime/Graphics/ParticleSystem/ParticleRandom.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Math/FloatConversion.h"

#include <algorithm>
#include <cmath>

namespace
{
// The process-wide seed counter of shape modules (main thread only).
UInt32 gShapeModuleSeedCounter = 0;

constexpr float kParticlePI = 3.14159265358979323846f;

// The lower limit for a value below it, NaN included.
float AtLeast(float value, float low)
{
    // A comparison with NaN is false, so NaN falls to the limit; testing value < low instead would
    // let it through.
    return value >= low ? value : low;
}

ColorRGBA32 WeightedColor(const ColorRGBA32 (&colors)[3], const Vector3f& w)
{
    const ColorRGBA c = colors[0].ToColorRGBA() * w.x + colors[1].ToColorRGBA() * w.y + colors[2].ToColorRGBA() * w.z;
    return ColorRGBA32(c);
}
} // namespace

void ShapeModule::Validate()
{
    m_Type = std::clamp<SInt32>(m_Type, kParticleShapeSphere, kParticleShapeMesh);
    if (m_Type == kParticleShapeMesh)
        m_PlacementMode = std::clamp<SInt32>(m_PlacementMode, kParticleShapePlaceVertex, kParticleShapePlaceTriangle);
    // The sphere and hemisphere types are compared as one range, so their enum order matters.
    // Their offset doubles as the direction, and a zero radius would leave none.
    if (m_Type <= kParticleShapeHemisphereShell)
        m_Radius = AtLeast(m_Radius, 0.01f);
    if (m_Type == kParticleShapeCone)
    {
        // The lower limit is applied first because std::min would hand a NaN in its first argument
        // straight back.
        m_Angle = std::min(AtLeast(m_Angle, 0.0f), 90.0f);
        m_Radius = AtLeast(m_Radius, 0.0f);
    }
    if (m_Type == kParticleShapeBox)
    {
        m_BoxX = AtLeast(m_BoxX, 0.0f);
        m_BoxY = AtLeast(m_BoxY, 0.0f);
        m_BoxZ = AtLeast(m_BoxZ, 0.0f);
    }
}

void ShapeModule::Prepare(const ParticleSystemMainSettings& settings)
{
    SetMesh();
    m_Random.SetSeed(NextModuleSeed(settings.randomSeed, gShapeModuleSeedCounter));
}

void ShapeModule::SetMesh()
{
    // Unlinking comes first, so the node leaves the user list of the previous mesh before it can
    // join another.
    m_MeshUserNode.Unlink();
    m_ResolvedMesh = m_Mesh;
    if (m_ResolvedMesh != nullptr && m_MeshUserNode.GetOwner() != nullptr)
        m_ResolvedMesh->GetObjectUsers().Append(m_MeshUserNode);
    BuildTriangleTable();
}

void ShapeModule::OnMeshModified()
{
    BuildTriangleTable();
}

void ShapeModule::BuildTriangleTable()
{
    // Emptied before any early return, so a missing mesh or a failed reserve leaves no old
    // triangles; StartMesh tests for the empty table.
    m_Triangles.clear();
    m_TotalArea = 0.0f;
    const Mesh* mesh = m_ResolvedMesh;
    if (mesh == nullptr || mesh->GetSubMeshCount() == 0)
        return;
    // A strip comes back as a list without its degenerate triangles.
    Mesh::TemporaryIndexContainer indices(kMemParticles);
    mesh->GetTrianglesOfSubMesh(indices, 0);
    const std::uint32_t vertexCount = std::uint32_t(mesh->GetVertexCount());
    const std::uint32_t triangleCount = indices.size() / 3;
    if (!m_Triangles.reserve(triangleCount))
        return;
    const auto positions = mesh->GetVertexBegin();
    for (std::uint32_t t = 0; t < triangleCount; ++t)
    {
        const UInt32* v = indices.data() + 3 * std::size_t(t);
        // A damaged file may name vertices the mesh does not have; such a triangle is never drawn from.
        if (v[0] >= vertexCount || v[1] >= vertexCount || v[2] >= vertexCount)
            continue;
        const float area = TriangleArea(positions[v[0]], positions[v[1]], positions[v[2]]);
        m_Triangles.push_back(Triangle{area, {UInt16(v[0]), UInt16(v[1]), UInt16(v[2])}});
    }
    // Largest first lets the linear search in StartMesh stop early on average, and the stable sort
    // keeps equal areas in mesh order. Summing after the sort adds the areas in the same order as
    // that search does, so its running sum ends at the same total.
    std::stable_sort(m_Triangles.begin(), m_Triangles.end(),
                     [](const Triangle& a, const Triangle& b) { return a.area > b.area; });
    for (const Triangle& triangle : m_Triangles)
        m_TotalArea += triangle.area;
}

void ShapeModule::Start(ParticleArrays& particles, const Matrix4x4f& emitter, std::uint32_t first)
{
    if (m_Type == kParticleShapeMesh)
    {
        StartMesh(particles, emitter, first);
        return;
    }
    // Degrees to radians: 90 becomes 90 / 360 * 2 * pi, about 1.571.
    const float angle = m_Angle / 360.0f * 2.0f * kParticlePI;
    const float sinAngle = std::sin(angle);
    const float cosAngle = std::cos(angle);
    const std::uint32_t count = particles.GetParticleCount();
    for (std::uint32_t i = first; i < count; ++i)
    {
        Vector3f offset, direction;
        switch (m_Type)
        {
        case kParticleShapeSphere:
        case kParticleShapeHemisphere:
            offset = ParticleRandomInsideUnitSphere(m_Random) * m_Radius;
            break;
        case kParticleShapeSphereShell:
        case kParticleShapeHemisphereShell:
            offset = RandomOnUnitSphere(m_Random) * m_Radius;
            break;
        case kParticleShapeCone:
        {
            const Vector2f c = RandomInsideUnitCircle(m_Random);
            const Vector2f e = RandomInsideUnitCircle(m_Random);
            // Position on the base disc and direction are drawn independently. With an angle of
            // 30, e = (0, 0) points straight along z, while e = (1, 0) gives (0.5, 0, 0.866),
            // tilted by the full 30 degrees.
            offset = Vector3f(c.x * m_Radius, c.y * m_Radius, 0.0f);
            direction = Vector3f(e.x * sinAngle, e.y * sinAngle, cosAngle);
            break;
        }
        default: // the box
        {
            // Separate statements fix the order of the draws; as constructor arguments they could
            // be evaluated in any order, and one seed could give different points.
            const float x = m_Random.Range(-m_BoxX * 0.5f, m_BoxX * 0.5f);
            const float y = m_Random.Range(-m_BoxY * 0.5f, m_BoxY * 0.5f);
            const float z = m_Random.Range(-m_BoxZ * 0.5f, m_BoxZ * 0.5f);
            offset = Vector3f(x, y, z);
            direction = Vector3f(0.0f, 0.0f, 1.0f);
            break;
        }
        }
        // Folds the lower half up before the direction is taken from the offset: (0.3, 0, -0.4)
        // becomes (0.3, 0, 0.4), and Place normalizes that to (0.6, 0, 0.8).
        if (m_Type == kParticleShapeHemisphere || m_Type == kParticleShapeHemisphereShell)
            offset.z = std::fabs(offset.z);
        if (m_Type <= kParticleShapeHemisphereShell)
            direction = offset;
        Place(particles, i, emitter, offset, direction);
    }
}

void ShapeModule::StartMesh(ParticleArrays& particles, const Matrix4x4f& emitter, std::uint32_t first)
{
    const Mesh* mesh = m_ResolvedMesh;
    if (mesh == nullptr || mesh->GetVertexCount() <= 0)
        return;
    const int vertexCount = mesh->GetVertexCount();
    // Edge and triangle placement without a triangle to draw from place nothing, as without a mesh.
    if (m_PlacementMode != kParticleShapePlaceVertex && m_Triangles.empty())
        return;
    const bool hasNormals = mesh->HasChannel(kVertexChannelNormal);
    const bool hasColors = mesh->HasChannel(kVertexChannelColor);
    const bool swapColors = hasColors && mesh->AreColorsInDeviceOrder();
    const auto positions = mesh->GetVertexBegin();
    const auto normals = mesh->GetNormalBegin();
    const auto colors = mesh->GetColorBegin();
    const auto colorOf = [&](int k)
    {
        const ColorRGBA32 c = colors[k];
        return swapColors ? ColorRGBA32::FromUInt32(SwapColorRedBlue(c.GetUInt32())) : c;
    };
    const ColorRGBA32 white(255, 255, 255, 255);

    const std::uint32_t count = particles.GetParticleCount();
    for (std::uint32_t i = first; i < count; ++i)
    {
        Vector3f offset, direction;
        ColorRGBA32 color = white;
        if (m_PlacementMode == kParticleShapePlaceVertex)
        {
            const int k = RandomRangeInt(m_Random, 0, vertexCount);
            offset = positions[k];
            direction = hasNormals ? normals[k] : Vector3f::zero;
            if (hasColors)
                color = colorOf(k);
        }
        else
        {
            // Picks a triangle in proportion to its area. With areas 5, 3 and 2, x = 6 passes the
            // first (sum 5) and stops at the second (sum 8). The first triangle stands in if no
            // sum reaches x.
            const float x = m_Random.Range(0.0f, m_TotalArea);
            const Triangle* picked = &m_Triangles[0];
            float sum = 0.0f;
            for (const Triangle& triangle : m_Triangles)
            {
                sum += triangle.area;
                if (sum >= x)
                {
                    picked = &triangle;
                    break;
                }
            }
            const Vector3f w = m_PlacementMode == kParticleShapePlaceEdge ? RandomBarycentricOnEdge(m_Random)
                                                                          : RandomBarycentric(m_Random);
            const UInt16* v = picked->indices;
            // The table may predate a mesh that lost vertices without telling its users.
            if (v[0] >= vertexCount || v[1] >= vertexCount || v[2] >= vertexCount)
                continue;
            offset = positions[v[0]] * w.x + positions[v[1]] * w.y + positions[v[2]] * w.z;
            // Blended normals are usually shorter than unit length; Place normalizes them.
            direction = hasNormals ? normals[v[0]] * w.x + normals[v[1]] * w.y + normals[v[2]] * w.z : Vector3f::zero;
            if (hasColors)
            {
                const ColorRGBA32 corners[3] = {colorOf(v[0]), colorOf(v[1]), colorOf(v[2])};
                color = WeightedColor(corners, w);
            }
        }
        Place(particles, i, emitter, offset, direction);
        particles.color[i] = MultiplyColors(particles.color[i], color);
    }
}

// Expects position and velocity to be filled in already: the old velocity supplies only the speed,
// and the offset is added to the old position.
void ShapeModule::Place(ParticleArrays& particles, std::uint32_t i, const Matrix4x4f& emitter, const Vector3f& offset,
                        Vector3f direction)
{
    if (m_RandomDirection)
        direction = RandomOnUnitSphere(m_Random);
    direction = NormalizeSafeOrDefault(direction);
    const float speed = Magnitude(particles.velocity[i]);
    particles.velocity[i] = emitter.TransformVector(direction * speed);
    const Vector3f placed = emitter.TransformVector(offset);
    particles.position[i] += placed;
    if (!particles.usesAxisOfRotation)
        return;
    const Vector3f forward(0.0f, 0.0f, 1.0f);
    // For a unit direction the squared length is x * x + y * y, so 0.01 rejects directions within
    // about 5.7 degrees of the z axis, where the cross product nearly vanishes.
    Vector3f axis = Cross(-direction, forward);
    if (SqrMagnitude(axis) <= 0.01f)
        axis = Cross(-placed, forward);
    // Reached when the offset also lies close to the z axis, as with a zero-radius cone firing
    // straight ahead. The fixed y axis keeps Normalize from getting a near-zero vector.
    if (SqrMagnitude(axis) <= 0.01f)
        axis = Vector3f(0.0f, 1.0f, 0.0f);
    particles.axisOfRotation[i] = Normalize(axis);
}
