#pragma once
// Boxes and spheres drawn through the device's immediate mode, for debugging aids and scripts that want a quick shape
// without a mesh. The sphere is a regular dodecahedron whose faces touch the sphere of the given radius. Both shapes
// are wound clockwise seen from outside (the device's front faces) and carry a zero normal.

#include "Runtime/Utilities/Types.h"

class GfxDevice;

enum ImmediateShape : SInt32
{
    kImmediateShapeBox = 0,
    kImmediateShapeSphere = 1,
};

// Draws the shape centred at (x, y, z): the box spans size on each side of the centre, the sphere has radius size.
// Any other shape logs "Unknown ImmediateShape" as an error and calls nothing on the device.
void DrawImmediateShape(GfxDevice& device, float x, float y, float z, float size, ImmediateShape shape);
