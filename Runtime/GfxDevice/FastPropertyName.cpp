/*
 * Maps property names to tagged indices through a sorted map, and indices back to names. Intern
 * looks the name up and, on a miss, has Classify try the built-in tables before it draws a new
 * user number; GetName goes the other way, choosing the source by the tag bits. The map and the
 * built-in tables are built together by the first Intern and dropped together by
 * CleanupFastPropertyNames, so a null map stands for both being absent.
 */
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/StaticPropertyName.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Utilities/EngineContainers.h"

#include <cstring>

namespace
{
// Names ordered as strcmp orders them (unsigned bytes).
struct NameLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};
using NameRegistry = EngineMap<const char*, SInt32, NameLess>;

NameRegistry* s_Registry = nullptr;
// Never reset, not even by the clean-up, so an index once handed out never names another property.
SInt32 s_UserNameCount = 0;
// Counts the clean-ups (from 1), so StaticPropertyName knows when its index is stale.
UInt32 s_Generation = 1;

SInt32 Classify(const char* name)
{
    // The first table that knows the name wins, in the order vector, matrix, texture. A vector at
    // table index 5 becomes 0x40000005; a name in none of them takes the next user number,
    // untagged.
    int builtin;
    if (BuiltinParams::FindVector(name, &builtin))
        return SInt32(UInt32(builtin) | kFastPropertyBuiltinVector);
    if (BuiltinParams::FindMatrix(name, &builtin))
        return SInt32(UInt32(builtin) | kFastPropertyBuiltinMatrix);
    if (BuiltinParams::FindTexture(name, &builtin))
        return SInt32(UInt32(builtin) | kFastPropertyBuiltinTexEnv);
    return s_UserNameCount++;
}
} // namespace

void FastPropertyName::Intern(const char* name)
{
    if (s_Registry == nullptr)
    {
        BuiltinParams::Build();
        s_Registry = TAVIX_NEW(NameRegistry, kMemSTL)(STLAllocator<std::pair<const char* const, SInt32>>(kMemSTL));
    }
    auto found = s_Registry->find(name);
    if (found != s_Registry->end())
    {
        index = found->second;
        return;
    }
    index = Classify(name);
    std::size_t bytes = std::strlen(name) + 1;
    // The map orders itself by the text its keys point at, so a key must outlive the caller's
    // buffer and never change.
    char* copy = static_cast<char*>(TAVIX_MALLOC(kMemSTL, bytes));
    std::memcpy(copy, name, bytes);
    s_Registry->emplace(copy, index);
}

const char* FastPropertyName::GetName() const
{
    // Must come before the switch: -1 has all bits set and would be taken for a built-in texture.
    if (index == -1)
        return "<noninit>";
    switch (UInt32(index) & kFastPropertyTagMask)
    {
    case kFastPropertyBuiltinMatrix:
        return BuiltinParams::MatrixName(BuiltinIndex());
    case kFastPropertyBuiltinTexEnv:
        return BuiltinParams::TextureName(BuiltinIndex());
    case kFastPropertyBuiltinVector:
        return BuiltinParams::VectorName(BuiltinIndex());
    default:
        break;
    }
    // Linear: only messages and script getters ask for a user name.
    if (s_Registry != nullptr)
    {
        for (const auto& [stored, storedIndex] : *s_Registry)
        {
            if (storedIndex == index)
                return stored;
        }
    }
    return "<noninit>";
}

void CleanupFastPropertyNames()
{
    if (s_Registry != nullptr)
    {
        // The keys dangle from here until clear, which compares none of them; a lookup in between
        // would read freed text.
        for (auto& entry : *s_Registry)
            TAVIX_FREE(kMemSTL, const_cast<char*>(entry.first));
        s_Registry->clear();
        TAVIX_DELETE(s_Registry, kMemSTL);
        s_Registry = nullptr;
    }
    BuiltinParams::Destroy();
    ++s_Generation;
}

UInt32 FastPropertyNameGeneration()
{
    return s_Generation;
}
