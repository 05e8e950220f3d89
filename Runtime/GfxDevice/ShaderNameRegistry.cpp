/*
 * Turns shader tag words into running ids and render-queue texts into numbers. Tag ids come from
 * one map ordered by a case-folding comparison, so spellings that differ just in ASCII case share
 * an entry. Queue texts are upper-cased once, then matched as a prefix against a fixed table, with
 * the rest read as an offset.
 */
#include "Runtime/GfxDevice/ShaderNameRegistry.h"

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

FastPropertyName GrabTexturePropertyName("_GrabTexture");

namespace
{
// ASCII letters compare as lower case; every other byte as a signed character.
struct TagWordLess
{
    static int Fold(char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : static_cast<signed char>(c); }
    // Two words are one map key when neither is less than the other: "Queue" and "QUEUE" fold
    // alike at equal length, so the second finds the first one's entry.
    bool operator()(const EngineString& a, const EngineString& b) const
    {
        std::size_t common = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < common; ++i)
        {
            int left = Fold(a[i]);
            int right = Fold(b[i]);
            if (left != right)
                return left < right;
        }
        return a.size() < b.size();
    }
};
using TagRegistry = EngineMap<EngineString, int, TagWordLess>;

TagRegistry& Tags()
{
    static TagRegistry registry;
    return registry;
}

struct QueueName
{
    const char* name;
    int value;
};
const QueueName kQueueNames[] = {
    {"BACKGROUND", 1000}, {"GEOMETRY", 2000}, {"ALPHATEST", 2450}, {"TRANSPARENT", 3000}, {"OVERLAY", 4000},
};

} // namespace

int ShaderTagNameToID(const EngineString& word)
{
    TagRegistry& tags = Tags();
    auto found = tags.find(word);
    if (found != tags.end())
        return found->second;
    int id = int(tags.size());
    tags.emplace(word, id);
    return id;
}

EngineString ShaderTagIDToName(int id)
{
    // The map is ordered by word, so an id can be found only by walking it; ids are unique, so the
    // first match is the one.
    for (const auto& [word, wordID] : Tags())
    {
        if (wordID == id)
            return word;
    }
    return EngineString("<unknown tag>");
}

void ClearShaderTags()
{
    Tags().clear();
}

EngineString ToUpperCopy(const EngineString& text)
{
    EngineString upper(text);
    for (char& c : upper)
    {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return upper;
}

bool ParseRenderQueueName(const EngineString& text, int& out)
{
    EngineString upper = ToUpperCopy(text);
    for (const QueueName& queue : kQueueNames)
    {
        std::size_t length = std::char_traits<char>::length(queue.name);
        if (upper.size() < length || upper.compare(0, length, queue.name) != 0)
            continue;
        if (upper.size() == length)
        {
            out = queue.value;
            return true;
        }
        const char* rest = upper.c_str() + length;
        char* end = nullptr;
        long number = std::strtol(rest, &end, 10);
        // strtol leaves end at rest when it reads no digits, so "GEOMETRYX" falls through to
        // false; text after a number is ignored.
        if (end != rest)
        {
            long long sum = (long long)queue.value + number;
            out = int(std::clamp<long long>(sum, INT_MIN, INT_MAX));
            return true;
        }
    }
    return false;
}
