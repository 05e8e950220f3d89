#include "Tools/DataForge/ForgePrimitiveMeshes.h"

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

#include <cmath>
#include <vector>

namespace
{
// Around the axis of the round shapes.
constexpr int kSegments = 24;

// Vertex and index arrays of one shape, stored into a mesh at the end. Triangles are oriented by their vertices'
// normals, so each shape only says which corners make a face.
class PrimitiveBuilder
{
public:
    // The tangent is the direction of growing u; its w says whether normal x tangent runs along growing v.
    UInt16 AddVertex(const Vector3f& position, const Vector3f& normal, const Vector2f& uv, const Vector3f& uDirection,
                     const Vector3f& vDirection)
    {
        const float handedness = Dot(Cross(normal, uDirection), vDirection) < 0.0f ? -1.0f : 1.0f;
        m_Positions.push_back(position);
        m_Normals.push_back(normal);
        m_Uvs.push_back(uv);
        m_Tangents.push_back(Vector4f(Normalize(uDirection), handedness));
        return UInt16(m_Positions.size() - 1);
    }

    // Wound to face the way its corners' normals point; a triangle without area (at a pole) is dropped.
    void AddTriangle(UInt16 a, UInt16 b, UInt16 c)
    {
        const Vector3f face = Cross(m_Positions[b] - m_Positions[a], m_Positions[c] - m_Positions[a]);
        if (SqrMagnitude(face) < 1e-12f)
            return;
        const Vector3f normals = m_Normals[a] + m_Normals[b] + m_Normals[c];
        if (Dot(face, normals) < 0.0f)
            std::swap(b, c);
        m_Indices.insert(m_Indices.end(), {a, b, c});
    }

    // Corners in order around the quad.
    void AddQuad(UInt16 a, UInt16 b, UInt16 c, UInt16 d)
    {
        AddTriangle(a, b, c);
        AddTriangle(a, c, d);
    }

    void Store(Mesh& mesh) const
    {
        const int count = int(m_Positions.size());
        mesh.Clear();
        mesh.SetVertices(m_Positions.data(), count);
        mesh.SetNormals(m_Normals.data(), count);
        mesh.SetUv(0, m_Uvs.data(), count);
        mesh.SetTangents(m_Tangents.data(), count);
        mesh.SetIndices(m_Indices.data(), int(m_Indices.size()), 0, kMeshIndices16Bit);
        mesh.RecalculateBounds();
    }

private:
    std::vector<Vector3f> m_Positions;
    std::vector<Vector3f> m_Normals;
    std::vector<Vector2f> m_Uvs;
    std::vector<Vector4f> m_Tangents;
    std::vector<UInt16> m_Indices;
};

// One ring of a shape turned around the y axis: its radius and height, the normal in the (radius, y) plane and v.
struct ProfilePoint
{
    float radius, y;
    float normalRadius, normalY;
    float v;
};

// Rings from the bottom up, each with a seam vertex at u = 1 so the texture wraps once.
void AddRevolved(PrimitiveBuilder& builder, const std::vector<ProfilePoint>& profile)
{
    std::vector<UInt16> previous, ring;
    for (std::size_t i = 0; i < profile.size(); ++i)
    {
        const ProfilePoint& point = profile[i];
        // The profile's direction of growing v: towards the next ring, or from the one before at the top.
        const ProfilePoint& from = i + 1 < profile.size() ? point : profile[i - 1];
        const ProfilePoint& to = i + 1 < profile.size() ? profile[i + 1] : point;
        ring.clear();
        for (int j = 0; j <= kSegments; ++j)
        {
            const float angle = 2.0f * kPI * float(j) / float(kSegments);
            const float c = std::cos(angle), s = std::sin(angle);
            const Vector3f position(point.radius * c, point.y, point.radius * s);
            const Vector3f normal = Normalize(Vector3f(point.normalRadius * c, point.normalY, point.normalRadius * s));
            const float dr = to.radius - from.radius, dy = to.y - from.y;
            ring.push_back(builder.AddVertex(position, normal, Vector2f(float(j) / float(kSegments), point.v),
                                             Vector3f(-s, 0.0f, c), Vector3f(dr * c, dy, dr * s)));
        }
        if (!previous.empty())
        {
            for (int j = 0; j < kSegments; ++j)
                builder.AddQuad(previous[j], previous[j + 1], ring[j + 1], ring[j]);
        }
        previous.swap(ring);
    }
}

// A flat round cap at height y facing up or down, uv laid flat over x and z.
void AddDisk(PrimitiveBuilder& builder, float y, float radius, float facing)
{
    const Vector3f normal(0.0f, facing, 0.0f);
    const Vector3f u(1.0f, 0.0f, 0.0f), v(0.0f, 0.0f, 1.0f);
    const UInt16 centre = builder.AddVertex(Vector3f(0.0f, y, 0.0f), normal, Vector2f(0.5f, 0.5f), u, v);
    UInt16 first = 0;
    for (int j = 0; j < kSegments; ++j)
    {
        const float angle = 2.0f * kPI * float(j) / float(kSegments);
        const float x = radius * std::cos(angle), z = radius * std::sin(angle);
        const UInt16 index = builder.AddVertex(Vector3f(x, y, z), normal, Vector2f(0.5f + x, 0.5f + z), u, v);
        if (j == 0)
            first = index;
        else
            builder.AddTriangle(centre, UInt16(index - 1), index);
    }
    builder.AddTriangle(centre, UInt16(first + kSegments - 1), first);
}

// An arc of radius 0.5 around height centreY, from angle start to end (0 at the bottom pole, pi at the
// top), in the given number of steps; v runs from 0 at y = -height / 2 to 1 at y = height / 2.
void AppendArc(std::vector<ProfilePoint>& profile, float centreY, float start, float end, int steps, float height)
{
    for (int i = 0; i <= steps; ++i)
    {
        const float angle = start + (end - start) * float(i) / float(steps);
        const float s = std::sin(angle), c = std::cos(angle);
        const float y = centreY - 0.5f * c;
        profile.push_back({0.5f * s, y, s, -c, y / height + 0.5f});
    }
}
} // namespace

void FillSphereMesh(Mesh& mesh)
{
    PrimitiveBuilder builder;
    std::vector<ProfilePoint> profile;
    AppendArc(profile, 0.0f, 0.0f, kPI, 16, 1.0f);
    AddRevolved(builder, profile);
    builder.Store(mesh);
}

void FillCapsuleMesh(Mesh& mesh)
{
    // Two half spheres half a unit above and below the centre; the band between their equators is the side.
    PrimitiveBuilder builder;
    std::vector<ProfilePoint> profile;
    AppendArc(profile, -0.5f, 0.0f, 0.5f * kPI, 8, 2.0f);
    AppendArc(profile, 0.5f, 0.5f * kPI, kPI, 8, 2.0f);
    AddRevolved(builder, profile);
    builder.Store(mesh);
}

void FillCylinderMesh(Mesh& mesh)
{
    // The caps have vertices of their own so the edges stay sharp.
    PrimitiveBuilder builder;
    AddRevolved(builder, {{0.5f, -1.0f, 1.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 1.0f, 0.0f, 1.0f}});
    AddDisk(builder, 1.0f, 0.5f, 1.0f);
    AddDisk(builder, -1.0f, 0.5f, -1.0f);
    builder.Store(mesh);
}

void FillCubeMesh(Mesh& mesh)
{
    struct Face
    {
        Vector3f normal, u, v; // u x v = normal
    };
    static const Face kFaces[6] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    static const float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

    PrimitiveBuilder builder;
    for (const Face& face : kFaces)
    {
        UInt16 corners[4];
        for (int i = 0; i < 4; ++i)
        {
            const float u = kCorners[i][0], v = kCorners[i][1];
            const Vector3f position = face.normal * 0.5f + face.u * (u - 0.5f) + face.v * (v - 0.5f);
            corners[i] = builder.AddVertex(position, face.normal, Vector2f(u, v), face.u, face.v);
        }
        builder.AddQuad(corners[0], corners[1], corners[2], corners[3]);
    }
    builder.Store(mesh);
}

void FillPlaneMesh(Mesh& mesh)
{
    constexpr int kCells = 10;
    PrimitiveBuilder builder;
    const Vector3f up(0.0f, 1.0f, 0.0f), u(1.0f, 0.0f, 0.0f), v(0.0f, 0.0f, 1.0f);
    for (int row = 0; row <= kCells; ++row)
    {
        for (int column = 0; column <= kCells; ++column)
        {
            const Vector3f position(float(column) - 0.5f * kCells, 0.0f, float(row) - 0.5f * kCells);
            builder.AddVertex(position, up, Vector2f(float(column) / kCells, float(row) / kCells), u, v);
        }
    }
    for (int row = 0; row < kCells; ++row)
    {
        for (int column = 0; column < kCells; ++column)
        {
            const UInt16 corner = UInt16(row * (kCells + 1) + column);
            builder.AddQuad(corner, UInt16(corner + 1), UInt16(corner + kCells + 2), UInt16(corner + kCells + 1));
        }
    }
    builder.Store(mesh);
}

std::span<const PrimitiveMeshSource> GetPrimitiveMeshSources()
{
    static const PrimitiveMeshSource kSources[] = {
        {"New-Sphere.fbx", &FillSphereMesh},     {"New-Capsule.fbx", &FillCapsuleMesh},
        {"New-Cylinder.fbx", &FillCylinderMesh}, {"Cube.fbx", &FillCubeMesh},
        {"New-Plane.fbx", &FillPlaneMesh},
    };
    return kSources;
}
