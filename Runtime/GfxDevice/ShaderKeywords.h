#pragma once
// Shader keywords: every keyword name gets a small index that is its bit in a 64-bit set. Program variants list
// the keywords they were compiled for as such a set, and one process-wide set holds the keywords in force.
//
// The name table is created on first use, seeded with the built-in keywords (so "SPOT" is always 0 and
// "HDR_LIGHT_PREPASS_ON" 18), compares names by bytes (case-sensitive) and holds at most 64 names. A name beyond
// the 64th is never entered: it answers 64, whose bit is no bit. Main thread only; no locks.

#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

enum
{
    kMaxShaderKeywords = 64,
    kBuiltinShaderKeywordCount = 19,
};

// A set of keywords as two 32-bit words: bit i of the 64 stands for the keyword of index i.
struct ShaderKeywordMask
{
    UInt32 low = 0;  // bits 0-31
    UInt32 high = 0; // bits 32-63

    // The bit of an index; 0 for indices outside 0..63, so such a keyword can never be set.
    static UInt64 Bit(int index) { return index >= 0 && index < kMaxShaderKeywords ? UInt64(1) << index : 0; }

    UInt64 Bits() const { return (UInt64(high) << 32) | low; }
    void SetBits(UInt64 bits)
    {
        low = UInt32(bits);
        high = UInt32(bits >> 32);
    }
    void Enable(int index) { SetBits(Bits() | Bit(index)); }
    void Disable(int index) { SetBits(Bits() & ~Bit(index)); }
    bool IsEnabled(int index) const { return (Bits() & Bit(index)) != 0; }

    friend bool operator==(const ShaderKeywordMask& a, const ShaderKeywordMask& b)
    {
        return a.low == b.low && a.high == b.high;
    }
};

// The index of a keyword name, entering it when new and there is room (Limits: 0 <= result <= 64; 64 = no room).
int ShaderKeywordIndex(const EngineString& name);
// The keywords in force, process-wide; empty at start.
ShaderKeywordMask& GlobalShaderKeywords();
// Puts the keyword in force (Shader.EnableKeyword); a keyword without an index changes nothing.
void EnableShaderKeyword(const EngineString& name);
// Takes the keyword out of force (Shader.DisableKeyword).
void DisableShaderKeyword(const EngineString& name);
// Frees the name table and empties the global set; the next use seeds a new table.
void CleanupShaderKeywords();
