#pragma once
// The demo's hills behind the Ground: a terrain of rolling hills with its corner at kDemoHillsPosition, painted with
// grass low down, rock on the heights and earth on the steep slopes. A ball is dropped onto the steepest slope near
// the middle and rolls down; the script HillProbe casts a ray down onto the hills from kDemoHillProbePosition.

#include "Runtime/Math/Vector3.h"
#include "Tools/DataForge/ForgeTerrain.h"

inline const Vector3f kDemoHillsPosition(-25.0f, -3.0f, 20.0f);
inline const Vector3f kDemoHillsSize(50.0f, 12.0f, 30.0f);
inline const Vector3f kDemoHillProbePosition(0.0f, 30.0f, 35.0f);
constexpr float kDemoHillBallRadius = 1.0f;

// The hills' asset description, without its layers.
TerrainForge DemoHillsForge();

// Where the ball starts: above the steepest slope of the hills' middle half, a little above the surface (world
// space).
Vector3f DemoHillBallDrop();
