#pragma once
// Skinned meshes for data files: a tentacle, a tapering open cylinder standing on the origin along +y, skinned to a
// chain of bones, and a clip that sways the chain. Bone 0 sits at the origin and bone i at i x height / boneCount,
// each a child of the one before ("Bone0/Bone1/..."), so the bind pose of bone i is the translation back down by its
// height. The mesh and clip are written like any other object:
//
//     TentacleForge tentacle;                        // four bones, two per vertex
//     FillTentacleMesh(*mesh, tentacle);            // positions, normals, uv0, skin, bind poses, triangles
//     AnimationClip* sway = ForgeTentacleSway(tentacle, 3.0f, 25.0f);
//     // bone i: a Transform named TentacleBoneName(i) under bone i - 1 (bone 0 under the renderer's game object),
//     // at TentacleBoneOffset(tentacle, i); the renderer lists the bones in order.

#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/EngineString.h"

class AnimationClip;
class Mesh;

struct TentacleForge
{
    int boneCount = 4;      // 1 or more
    int bonesPerVertex = 2; // 1, 2 or 4 influences with weight per vertex
    int rings = 16;         // segments along the height
    int sides = 10;         // segments around
    float height = 2.0f;
    float radius = 0.25f; // at the base; the tip is half as wide
};

// Replaces the mesh's vertices, triangles, skin and bind poses with the tentacle's and sets its bounds.
void FillTentacleMesh(Mesh& mesh, const TentacleForge& tentacle);
// "Bone<i>".
EngineString TentacleBoneName(int bone);
// The path of bone i from the renderer's game object: "Bone0/Bone1/.../Bone<i>".
EngineString TentacleBonePath(int bone);
// Bone i's local position under its parent: the origin for bone 0, one bone length up for the others.
Vector3f TentacleBoneOffset(const TentacleForge& tentacle, int bone);
// A looping clip turning every bone about z by up to degrees and back over the period, each bone a little behind the
// one below it; a new clip (run-time instance ID) that the caller destroys after writing, or null.
AnimationClip* ForgeTentacleSway(const TentacleForge& tentacle, float period, float degrees);
