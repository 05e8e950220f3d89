/*
 * Keeps one process-wide capability record, created with its defaults on the first GetDeviceCaps
 * call and shared by reference, and offers helpers for format sizes and extension lists.
 */
#include "Runtime/GfxDevice/DeviceCaps.h"

#include <cstring>

DeviceCaps::DeviceCaps()
{
    for (int format = 0; format <= 12; ++format)
        supportsTextureFormat[format] = true;
    supportsRenderTextureFormat[7] = true; // the device's default colour format
    supportsRenderTextureFormat[9] = true;
}

DeviceCaps& GetDeviceCaps()
{
    static DeviceCaps caps;
    return caps;
}

int RenderTextureFormatBytesPerPixel(RenderTextureFormat format)
{
    static const int kBytes[kRenderTextureFormatCount] = {4, 4, 8, 4, 2, 2, 2, 4, 4, 8, 8};
    return format >= 0 && format < kRenderTextureFormatCount ? kBytes[format] : 0;
}

bool ExtensionListContains(const char* list, const char* name)
{
    if (name == nullptr || name[0] == '\0' || std::strchr(name, ' ') != nullptr || list == nullptr)
        return false;
    std::size_t length = std::strlen(name);
    // Only whole words count: looking for "GL_a" in "GL_ab GL_a" rejects the first hit, which is
    // followed by "b", and accepts the second. Skipping length characters cannot miss a word, as
    // name contains no space.
    for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + length, name))
    {
        bool startsWord = at == list || at[-1] == ' ';
        bool endsWord = at[length] == ' ' || at[length] == '\0';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}
