#pragma once
// ResourceImage: a companion file beside a serialized file that holds the bulk data of some objects (textures,
// sounds) outside the file itself. Kinds "resG" and "res" are read whole into memory that the image owns; "resS" is
// streamed, so only its path is kept and the data stays empty. Objects read from the file refer into an image's
// memory without owning it, so the image outlives them.
//
// Inside an asset bundle an image is one of the bundle's entries: made in memory from a stream's blocks (any kind,
// "resS" too, as no file on disk holds it), or, for "resS" in a bundle file, a region of that file whose locations
// are offset into it and checked against its size.

#include "Runtime/Utilities/EngineString.h"

#include <cstddef>
#include <cstdint>

// Where a byte range of a streamed image lies, for objects that read their data later: offset and size in the file
// at path, or, for an image held in memory, the bytes at data (valid while the image lives). A range the image
// refused leaves all empty.
struct ResourceImageLocationInfo
{
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    EngineString path;
    const std::uint8_t* data = nullptr;
};

class ResourceImage
{
public:
    enum Kind
    {
        kResourceImageGPU = 0,      // "resG"
        kResourceImageDefault = 1,  // "res"
        kResourceImageStreamed = 2, // "resS"
        kResourceImageKindCount = 3,
    };
    // The extension of each kind's companion file, appended to the serialized file's path after ".".
    static const char* const kExtensions[kResourceImageKindCount];

    // A streamed image keeps the path only. Otherwise the whole file is read into memory; when that fails it logs
    // "Resource image couldn't be loaded completely" and keeps the buffer, zero-filled.
    ResourceImage(const EngineString& path, bool streamed);
    // An image of size bytes, zero-filled, that its maker fills through GetData (a resource file inside a bundle);
    // an image whose memory cannot be had is empty and refuses every range.
    ResourceImage(const EngineString& path, std::uint32_t size);
    // A streamed image that is the region [offset, offset + size) of the file at path; nothing is read.
    struct FileRegion
    {
        std::uint32_t offset;
        std::uint32_t size;
    };
    ResourceImage(const EngineString& path, FileRegion region);
    ~ResourceImage();
    ResourceImage(const ResourceImage&) = delete;
    ResourceImage& operator=(const ResourceImage&) = delete;

    std::uint8_t* GetData() const { return m_Data; }
    std::uint32_t GetSize() const { return m_Size; }
    const EngineString& GetPath() const { return m_Path; }
    // Where the image starts in the file at its path (non-zero for a region only).
    std::uint32_t GetFileOffset() const { return m_FileOffset; }
    // Whether the image's size is known, so that ranges are checked against it: in memory, or a region. A streamed
    // companion file is opened by its reader only, which meets its end there.
    bool HasKnownSize() const { return m_Data != nullptr || m_IsRegion; }
    // Whether [offset, offset + size) lies inside the data (a streamed image holds none).
    bool ContainsRange(std::uint64_t offset, std::uint64_t size) const
    {
        // 64-bit sums of 32-bit values cannot wrap.
        return offset <= m_Size && size <= m_Size - offset;
    }

private:
    std::uint8_t* m_Data;
    std::uint32_t m_Size;
    EngineString m_Path;
    std::uint32_t m_FileOffset = 0;
    bool m_IsRegion = false;
};
