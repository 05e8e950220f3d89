#pragma once
// The derivation test used on every component lookup, message send and reference cast: one bit of a flat
// class-by-class matrix that InitializeAllClassRecords builds once at start-up and never changes afterwards.

#include "Runtime/Utilities/Types.h"

namespace ClassDerivation
{
// Bit (a * gClassCount + b), 32 bits per word, is set when class a is class b or derives from it.
extern const UInt32* gDerivedMatrix;
extern UInt32 gClassCount;
} // namespace ClassDerivation

// True when class a is class b or derives from it. Class IDs come from files too, so one outside the matrix
// (negative, unregistered beyond the class count) answers false instead of indexing past it.
inline bool ClassDerivesFromClassID(SInt32 a, SInt32 b)
{
    const UInt32 count = ClassDerivation::gClassCount;
    const UInt32 row = UInt32(a);
    const UInt32 column = UInt32(b);
    if ((row > column ? row : column) >= count)
        return false;
    const UInt32 bit = row * count + column;
    return (ClassDerivation::gDerivedMatrix[bit >> 5] >> (bit & 31)) & 1u;
}
