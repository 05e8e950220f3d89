#pragma once
// GpuProgramValueCache: the values a program's parameters hold, for back ends whose programs keep their parameter
// values from one bind to the next (uniforms of a GLSL program, local parameters of an ARB program). A pass applied
// for every draw collects the same material values each time; only those that differ from what the program holds
// are sent, so the driver does not revalidate and copy unchanged constants per draw.
//
// Positions follow the parameter list's buffer layout (value parameters, then texture parameters); a position
// records the location its value went to, so a list laid out anew never matches a stale entry. Empty until the first
// Update; Forget after anything writes the program's parameters past the cache (property-block overrides).
//
//     if (cache.Update(position, param.index, values, GpuProgramParamList::kVectorValueBytes))
//         gl.glUniform4fvARB(param.index, 1, reinterpret_cast<const float*>(values));

#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

class GpuProgramValueCache
{
public:
    // The largest value one position holds: a 4x4 matrix.
    static constexpr int kMaxValueBytes = 64;

    // Records that the position's value (size bytes, at most kMaxValueBytes) goes to the location; true when the
    // program does not hold exactly that there already, so the caller must send it.
    bool Update(int position, int location, const void* value, int size);
    // Nothing is known any more: the next Update of every position asks for a send.
    void Forget() { m_Entries.clear(); }

private:
    struct Entry
    {
        SInt32 location;
        SInt32 size; // 0: nothing recorded
        UInt8 bytes[kMaxValueBytes];
    };
    dynamic_array<Entry> m_Entries{kMemRenderer};
};
