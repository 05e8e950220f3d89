#pragma once
// Cooking a Mesh's collision data through the physics kit: the descriptions the kit's cookers receive, private kit
// meshes for scaled colliders, and the hooks through which the mesh library keeps its shared cooked meshes.

#include "Runtime/Dynamics/PhysKit.h"

class Mesh;
class Matrix4x4f;

// Cooks the mesh's welded collision data into the stream: scaled by the 3x3 part of matrix when the scale kind has
// bit 2 or 4, a lone triangle cooked twice, the hull of the points for convex, else the triangles (flipped normals
// when the kind has bit 8). False when extraction or cooking fails, or without a kit.
bool CookCollisionData(Mesh& mesh, bool convex, const Matrix4x4f& matrix, UInt32 scaleKind, PhysKitStream& stream);

// Cooks into a temporary stream and makes the kit's mesh from it, owned by the caller (a PhysKitConvexMesh when
// convex, else a PhysKitTriangleMesh); null when cooking or loading fails.
void* CreatePhysicsMeshFromMesh(Mesh& mesh, bool convex, const Matrix4x4f& matrix, UInt32 scaleKind);

// Installs the mesh library's collision hooks (idempotent).
void InstallCollisionMeshHooks();
