#pragma once
// The demo's flag and cart. The flag is a cloth hanging from the top of a pole on the Ground's left, blown out by the
// script FlagWind; the cart is a body on four wheel colliders on the Ground's right, which the script CartDriver
// drives round a loop.

#include "Runtime/Math/Vector3.h"
#include "Tools/DataForge/ForgeCloth.h"

class Mesh;

// The pole's foot on the Ground's top face, and its size.
inline const Vector3f kDemoFlagPoleFoot(-8.0f, -0.5f, 9.0f);
inline const Vector3f kDemoFlagPoleSize(0.2f, 4.0f, 0.2f);
// The flag's size, its upper edge at the pole's top; it starts flat, reaching along +X from the pole's axis.
constexpr float kDemoFlagWidth = 2.0f;
constexpr float kDemoFlagHeight = 1.2f;
constexpr int kDemoFlagColumns = 12;
constexpr int kDemoFlagRows = 8;

// Where the cart starts, heading along +Z; the wheels sit at these offsets from its centre.
inline const Vector3f kDemoCartStart(13.0f, 0.5f, 9.0f);
constexpr float kDemoCartMass = 100.0f;
constexpr float kDemoCartHalfTrack = 0.7f;
constexpr float kDemoCartHalfBase = 1.0f;
// The wheel holders' scale: the wheels' stored radius and travel shrink with it to 0.3.
constexpr float kDemoCartWheelScale = 0.6f;

// Where the flag's game object stands: its lower-left corner on the pole's axis.
Vector3f DemoFlagPosition();
// The flag's surface: a flat grid in the XY plane facing -Z, with normals and texture coordinates.
Mesh* ForgeDemoFlagMesh();
// The flag's cloth, hanging from the pole's collider.
InteractiveClothForge DemoFlagClothForge(Mesh& mesh, Collider& pole);
