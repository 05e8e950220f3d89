#include "Runtime/Serialize/ResourceImage.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>

const char* const ResourceImage::kExtensions[kResourceImageKindCount] = {"resG", "res", "resS"};

ResourceImage::ResourceImage(const EngineString& path, bool streamed)
    : m_Data(nullptr), m_Size(0), m_Path(path.c_str(), STLAllocator<char>(kMemResource))
{
    if (streamed)
        return;
    const std::uint32_t size = FileSizeOf(path);
    m_Data = static_cast<std::uint8_t*>(TAVIX_MALLOC_ALIGNED(kMemResource, size, 4));
    if (m_Data == nullptr && size != 0)
    {
        // The allocation failure has been reported; an empty image refuses every range.
        ErrorString("Resource image couldn't be loaded completely");
        return;
    }
    m_Size = size;
    if (!ReadFileRange(path, m_Data, 0, size))
    {
        // Objects point into this memory, so it must not hold stale bytes from the allocator.
        if (m_Data != nullptr)
            std::memset(m_Data, 0, size);
        ErrorString("Resource image couldn't be loaded completely");
    }
}

ResourceImage::ResourceImage(const EngineString& path, std::uint32_t size)
    : m_Data(nullptr), m_Size(0), m_Path(path.c_str(), STLAllocator<char>(kMemResource))
{
    m_Data = static_cast<std::uint8_t*>(TAVIX_MALLOC_ALIGNED(kMemResource, size, 4));
    if (m_Data == nullptr)
        return;
    std::memset(m_Data, 0, size);
    m_Size = size;
}

ResourceImage::ResourceImage(const EngineString& path, FileRegion region)
    : m_Data(nullptr), m_Size(std::min(region.size, 0xFFFFFFFFu - region.offset)),
      m_Path(path.c_str(), STLAllocator<char>(kMemResource)), m_FileOffset(region.offset), m_IsRegion(true)
{
    // Cut to the last 32-bit position, so that every location inside it is a file position.
}

ResourceImage::~ResourceImage()
{
    TAVIX_FREE(kMemResource, m_Data);
}
