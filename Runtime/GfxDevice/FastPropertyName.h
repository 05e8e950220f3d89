#pragma once
// FastPropertyName: a shader property name interned once into a 32-bit index, so that property sheets, texture
// environments and the device's built-in block are keyed by an integer and no string is compared while drawing.
//
// The index's top two bits tell built-ins apart: 00 a property of the game's shaders (a running number in order of
// first interning), 01 a built-in vector, 10 a built-in matrix, 11 a built-in texture; the low 30 bits then hold the
// built-in table's index. -1 means not set and is never a built-in.
//
// It lives with the render device because the device's built-in block and its program parameter lists are keyed
// by it, and interning builds the device's built-in name tables. The name registry is process-wide, takes no lock
// (main thread only) and keeps its own copy of every name.

#include "Runtime/Utilities/Types.h"

enum : UInt32
{
    kFastPropertyTagMask = 0xC0000000u,
    kFastPropertyIndexMask = 0x3FFFFFFFu,
    kFastPropertyBuiltinVector = 0x40000000u,
    kFastPropertyBuiltinMatrix = 0x80000000u,
    kFastPropertyBuiltinTexEnv = 0xC0000000u,
};

struct FastPropertyName
{
    SInt32 index = -1;

    FastPropertyName() = default;
    explicit FastPropertyName(const char* name) { Intern(name); }

    // Sets the index of the name, entering the name when it is new; the same text always gives the same index.
    void Intern(const char* name);
    // The name of the index, or "<noninit>" for -1 and for a user index never handed out.
    const char* GetName() const;

    bool IsValid() const { return index != -1; }
    // True for a tagged index other than -1.
    bool IsBuiltin() const { return index != -1 && UInt32(index) > kFastPropertyIndexMask; }
    bool IsBuiltinVector() const
    {
        return IsBuiltin() && (UInt32(index) & kFastPropertyTagMask) == kFastPropertyBuiltinVector;
    }
    bool IsBuiltinMatrix() const
    {
        return IsBuiltin() && (UInt32(index) & kFastPropertyTagMask) == kFastPropertyBuiltinMatrix;
    }
    bool IsBuiltinTexEnv() const
    {
        return IsBuiltin() && (UInt32(index) & kFastPropertyTagMask) == kFastPropertyBuiltinTexEnv;
    }
    // The built-in table index (low 30 bits).
    int BuiltinIndex() const { return int(UInt32(index) & kFastPropertyIndexMask); }

    friend bool operator==(FastPropertyName a, FastPropertyName b) { return a.index == b.index; }
    friend bool operator<(FastPropertyName a, FastPropertyName b) { return a.index < b.index; }
};

// Frees the name registry and the built-in name tables. The user-name counter keeps its value: an interning after
// the clean-up rebuilds both and new user names continue the old count.
void CleanupFastPropertyNames();
