#include "Runtime/Dynamics/PhysKitCombine.h"

#include <algorithm>

float PhysKitCombine(float a, int modeA, float b, int modeB)
{
    switch (std::max(modeA, modeB))
    {
    case kPhysKitCombineMin:
        return std::min(a, b);
    case kPhysKitCombineMultiply:
        return a * b;
    case kPhysKitCombineMax:
        return std::max(a, b);
    default:
        // Average, and any number the kit does not know.
        return (a + b) * 0.5f;
    }
}
