#pragma once
// The kit's rule for combining one coefficient of two touching materials, shared by every PhysKit implementation so
// that all of them agree on the numbering: of two different modes the larger number wins.

#include "Runtime/Dynamics/PhysKit.h"

float PhysKitCombine(float a, int modeA, float b, int modeB);
