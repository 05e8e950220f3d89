/*
 * Describes the demo's flag from the sizes in the header: where it stands, its grid mesh and its
 * cloth settings. The mesh comes first, since DemoFlagClothForge takes it together with the pole's
 * collider and returns a description that keeps plain pointers to both.
 */
#include "Tools/DataForge/DemoGame/ForgeDemoFlagAndCart.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/Vector2.h"

#include <vector>

Vector3f DemoFlagPosition()
{
    // With the pole's foot at y -0.5 this gives -0.5 + 4 - 1.2 - 0.05 = 2.25, so the flag's upper
    // edge is at 3.45, just under the pole's top at 3.5.
    return kDemoFlagPoleFoot + Vector3f(0.0f, kDemoFlagPoleSize.y - kDemoFlagHeight - 0.05f, 0.0f);
}

Mesh* ForgeDemoFlagMesh()
{
    std::vector<Vector3f> positions, normals;
    std::vector<Vector2f> uvs;
    std::vector<UInt16> indices;
    for (int row = 0; row < kDemoFlagRows; ++row)
        for (int column = 0; column < kDemoFlagColumns; ++column)
        {
            const float u = float(column) / float(kDemoFlagColumns - 1), v = float(row) / float(kDemoFlagRows - 1);
            positions.push_back(Vector3f(u * kDemoFlagWidth, v * kDemoFlagHeight, 0.0f));
            normals.push_back(Vector3f(0.0f, 0.0f, -1.0f));
            uvs.push_back(Vector2f(u, v));
        }
    for (int row = 0; row + 1 < kDemoFlagRows; ++row)
        for (int column = 0; column + 1 < kDemoFlagColumns; ++column)
        {
            // Corner c lies above a: row 1, column 2 gives a, b, c, d = 14, 15, 26, 27. The order
            // a, c, b faces each triangle to -Z, like the normals.
            const UInt16 a = UInt16(row * kDemoFlagColumns + column), b = UInt16(a + 1);
            const UInt16 c = UInt16(a + kDemoFlagColumns), d = UInt16(c + 1);
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    Mesh* mesh = NewResetObject<Mesh>();
    mesh->SetName("Flag");
    mesh->SetVertices(positions.data(), int(positions.size()));
    mesh->SetNormals(normals.data(), int(normals.size()));
    mesh->SetUv(0, uvs.data(), int(uvs.size()));
    mesh->SetIndices(indices.data(), int(indices.size()), 0, kMeshIndices16Bit);
    return mesh;
}

InteractiveClothForge DemoFlagClothForge(Mesh& mesh, Collider& pole)
{
    InteractiveClothForge flag;
    flag.mesh = &mesh;
    // Thin, so the pole holds the first column alone, and a little stiff against bending, so it ripples.
    flag.thickness = 0.05f;
    flag.bendingStiffness = 0.3f;
    flag.damping = 0.1f;
    flag.density = 0.5f;
    // The flutter: a random push on top of the script's wind, drawn each step.
    flag.randomAcceleration = Vector3f(3.0f, 3.0f, 6.0f);
    // The first column lies on the pole's axis; the second, 2 / 11 = 0.18 away, is beyond the
    // pole's half width of 0.1 plus the thickness.
    flag.attachments.push_back({&pole, false, false});
    return flag;
}
