#pragma once
// Which of the 32 shape groups collide with which, as every kit keeps it: symmetric, and all pairs collide in a new
// scene.

#include "Runtime/Utilities/Types.h"

struct PhysKitGroupCollision
{
    static const UInt16 kGroupCount = 32;

    UInt32 rows[kGroupCount];

    PhysKitGroupCollision()
    {
        for (UInt32& row : rows)
            row = 0xFFFFFFFFu;
    }

    // Groups outside the table collide with nothing.
    bool Collide(UInt16 a, UInt16 b) const { return a < kGroupCount && b < kGroupCount && ((rows[a] >> b) & 1u) != 0; }

    // Both directions at once; groups outside the table are ignored. True when the pair's setting changed.
    bool Set(UInt16 a, UInt16 b, bool collide)
    {
        if (a >= kGroupCount || b >= kGroupCount)
            return false;
        const UInt32 before = rows[a];
        if (collide)
        {
            rows[a] |= 1u << b;
            rows[b] |= 1u << a;
        }
        else
        {
            rows[a] &= ~(1u << b);
            rows[b] &= ~(1u << a);
        }
        return rows[a] != before;
    }
};
