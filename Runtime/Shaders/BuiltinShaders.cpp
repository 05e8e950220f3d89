/*
 * Holds the built-in shader texts in one constant table, and hands it out whole or searches it by
 * exact name.
 */
#include "Runtime/Shaders/BuiltinShaders.h"

#include <cstring>
#include <iterator>

namespace
{
const BuiltinShaderSource kSources[] = {
// Generated at configure time from BuiltinShaders/*.shader.
#include "Runtime/Shaders/BuiltinShaderTexts.inc"
};
} // namespace

const BuiltinShaderSource* GetBuiltinShaderSources(std::size_t& count)
{
    count = std::size(kSources);
    return kSources;
}

const char* FindBuiltinShaderText(const char* resourceName)
{
    // Linear scan with a case-sensitive comparison; the first matching entry wins.
    for (const BuiltinShaderSource& source : kSources)
        if (std::strcmp(source.resourceName, resourceName) == 0)
            return source.text;
    return nullptr;
}
