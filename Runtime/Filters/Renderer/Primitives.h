#pragma once
// The five ready-made shapes that code and scripts create in one call: a game object with a mesh filter showing a
// built-in mesh, the shape's collider and a mesh renderer drawing it with the built-in default material. Main thread
// only.

class GameObject;

enum PrimitiveType
{
    kPrimitiveSphere = 0,
    kPrimitiveCapsule = 1,
    kPrimitiveCylinder = 2,
    kPrimitiveCube = 3,
    kPrimitivePlane = 4
};

// The active game object "Sphere", "Capsule", "Cylinder", "Cube" or "Plane" with a MeshFilter, its collider and a
// MeshRenderer; null, with nothing created, for any other type. A built-in mesh or material the resources lack is
// left null (the lookup logs it). While no collider class is registered, the shape comes without a collider and
// nothing is logged for it.
GameObject* CreatePrimitive(int type);
