#pragma once
// The engine's built-in primitive meshes, generated rather than imported: a sphere of radius 0.5, a capsule and a
// cylinder of height 2 and radius 0.5, a unit cube and a 10 x 10 plane facing +y, all centred on the origin. Each has
// positions, normals, uv0, tangents and one triangle list wound so that (p1 - p0) x (p2 - p0) points out of the
// shape, the way its normals point, and its bounds set. The built-in resources file stores them under their names:
//
//     for (const PrimitiveMeshSource& source : GetPrimitiveMeshSources())
//         source.fill(*mesh); // then stored as source.resourceName

#include <span>

class Mesh;

struct PrimitiveMeshSource
{
    const char* resourceName; // "New-Sphere.fbx", "New-Capsule.fbx", "New-Cylinder.fbx", "Cube.fbx", "New-Plane.fbx"
    void (*fill)(Mesh& mesh); // replaces the mesh's vertices and triangles with the shape
};

// The five primitives, in the order of their primitive types (sphere, capsule, cylinder, cube, plane).
std::span<const PrimitiveMeshSource> GetPrimitiveMeshSources();

void FillSphereMesh(Mesh& mesh);
void FillCapsuleMesh(Mesh& mesh);
void FillCylinderMesh(Mesh& mesh);
// 24 vertices: four of its own per face, so each face keeps its own normal and uv corners.
void FillCubeMesh(Mesh& mesh);
// 11 x 11 vertices, one unit apart.
void FillPlaneMesh(Mesh& mesh);
