/*
 * Hands out keyword indices from a name table made on first use, and keeps the process-wide set of
 * keywords in force. Enabling or disabling looks up the index first, entering a new name, then
 * changes its bit. Cleanup drops table and set together, since a bit kept past it could stand for
 * another name once indices are handed out anew.
 */
#include "Runtime/GfxDevice/ShaderKeywords.h"

#include "Runtime/Utilities/EngineContainers.h"

#include <memory>

namespace
{
const char* const kBuiltinKeywords[kBuiltinShaderKeywordCount] = {
    "SPOT",           "DIRECTIONAL",      "DIRECTIONAL_COOKIE",    "POINT",
    "POINT_COOKIE",   "SHADOWS_OFF",      "SHADOWS_DEPTH",         "SHADOWS_SCREEN",
    "SHADOWS_CUBE",   "SHADOWS_SOFT",     "SHADOWS_SPLIT_SPHERES", "SHADOWS_NATIVE",
    "LIGHTMAP_OFF",   "LIGHTMAP_ON",      "DIRLIGHTMAP_OFF",       "DIRLIGHTMAP_ON",
    "VERTEXLIGHT_ON", "SOFTPARTICLES_ON", "HDR_LIGHT_PREPASS_ON"};

using KeywordTable = EngineMap<EngineString, int>;

std::unique_ptr<KeywordTable> gKeywordTable;
ShaderKeywordMask gGlobalKeywords;
} // namespace

int ShaderKeywordIndex(const EngineString& name)
{
    if (gKeywordTable == nullptr)
    {
        // The table exists while it is seeded, so these calls do not seed again.
        gKeywordTable = std::make_unique<KeywordTable>(KeywordTable::allocator_type(kMemSTL));
        for (const char* keyword : kBuiltinKeywords)
            ShaderKeywordIndex(EngineString(keyword));
    }
    const auto found = gKeywordTable->find(name);
    if (found != gKeywordTable->end())
        return found->second;
    // The size before the insert is the next free index, as names are never removed singly: the
    // first name after the built-ins gets 19.
    const int count = int(gKeywordTable->size());
    if (count >= kMaxShaderKeywords)
        return count;
    gKeywordTable->emplace(name, count);
    return count;
}

ShaderKeywordMask& GlobalShaderKeywords()
{
    return gGlobalKeywords;
}

void EnableShaderKeyword(const EngineString& name)
{
    gGlobalKeywords.Enable(ShaderKeywordIndex(name));
}

void DisableShaderKeyword(const EngineString& name)
{
    gGlobalKeywords.Disable(ShaderKeywordIndex(name));
}

void CleanupShaderKeywords()
{
    gKeywordTable.reset();
    gGlobalKeywords = ShaderKeywordMask();
}
