#include "Runtime/Serialize/BlockCacheReader.h"

#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace
{
std::size_t SaturatingAdd(std::size_t a, std::size_t b)
{
    return b > SIZE_MAX - a ? SIZE_MAX : a + b;
}
} // namespace

BlockCacheReader::BlockCacheReader()
    : m_Current(nullptr), m_BlockBegin(nullptr), m_BlockEnd(nullptr), m_Source(nullptr), m_BlockIndex(-1),
      m_BlockPosition(0), m_BlockSize(0), m_SourceSize(0), m_RangeBegin(0), m_RangeEnd(0), m_OutOfBounds(false),
      m_ActiveResourceImage(nullptr), m_ResourceImages{nullptr, nullptr, nullptr}
{
}

void BlockCacheReader::Init(CacheReaderBase& source, std::size_t position, std::size_t size)
{
    m_Source = &source;
    m_BlockSize = source.BlockSize();
    m_SourceSize = source.FileSize();
    m_RangeBegin = position;
    m_RangeEnd = SaturatingAdd(position, size);
    // A start past the source would lock a block that does not exist; the same check runs in SetPosition below.
    CheckRange(position, 0);
    if (m_OutOfBounds)
        return;
    if (m_BlockSize == 0)
    {
        MarkCorrupted();
        return;
    }
    LockCurrentBlock(position / m_BlockSize);
    if (m_OutOfBounds)
        return;
    if (m_RangeEnd - m_BlockPosition < std::size_t(m_BlockEnd - m_BlockBegin))
        m_BlockEnd = m_BlockBegin + (m_RangeEnd - m_BlockPosition);
    SetPosition(position);
}

std::size_t BlockCacheReader::Position() const
{
    if (m_BlockIndex < 0)
        return m_RangeBegin;
    return m_BlockPosition + std::size_t(m_Current - m_BlockBegin);
}

std::size_t BlockCacheReader::BytesLeft() const
{
    const std::size_t end = std::min(m_RangeEnd, m_SourceSize);
    const std::size_t position = Position();
    return position < end ? end - position : 0;
}

void BlockCacheReader::LockCurrentBlock(std::size_t index)
{
    if (index > std::size_t(INT_MAX))
    {
        MarkCorrupted();
        return;
    }
    std::uint8_t* begin = nullptr;
    std::uint8_t* end = nullptr;
    const bool read = m_Source->LockBlock(int(index), begin, end);
    m_BlockIndex = int(index);
    m_BlockPosition = index * m_BlockSize;
    m_BlockBegin = begin;
    m_BlockEnd = end;
    m_Current = begin;
    if (!read)
        MarkCorrupted();
}

void BlockCacheReader::UnlockCurrentBlock()
{
    if (m_BlockIndex >= 0)
        m_Source->UnlockBlock(m_BlockIndex);
    m_BlockIndex = -1;
    m_BlockPosition = 0;
    m_Current = m_BlockBegin = m_BlockEnd = nullptr;
}

void BlockCacheReader::MoveToBlockOf(std::size_t position)
{
    CheckRange(position, 0);
    if (m_OutOfBounds)
        return;
    const std::size_t index = position / m_BlockSize;
    if (m_BlockIndex < 0 || index != std::size_t(m_BlockIndex))
    {
        UnlockCurrentBlock();
        LockCurrentBlock(index);
        if (m_OutOfBounds)
            return;
    }
    const std::size_t offset = position - m_BlockPosition;
    // Within the source's size, so a block that ends before it was served short by the source.
    if (offset > std::size_t(m_BlockEnd - m_BlockBegin))
    {
        MarkCorrupted();
        return;
    }
    m_Current = m_BlockBegin + offset;
}

void BlockCacheReader::Skip(std::size_t n)
{
    if (n <= std::size_t(m_BlockEnd - m_Current))
        m_Current += n;
    else
        SetPosition(SaturatingAdd(Position(), n));
}

void BlockCacheReader::Read(void* buffer, std::size_t size)
{
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    const std::size_t position = Position();
    CheckRange(position, size);
    std::size_t done = 0;
    while (!m_OutOfBounds)
    {
        SetPosition(position + done);
        if (m_OutOfBounds)
            break;
        const std::size_t n = std::min(size - done, std::size_t(m_BlockEnd - m_Current));
        if (n != 0)
        {
            std::memcpy(out + done, m_Current, n);
            m_Current += n;
            done += n;
        }
        if (done == size)
            return;
        // The range lies inside the source, yet its block gave nothing: the source is shorter than it claims.
        if (n == 0)
            MarkCorrupted();
    }
    if (size > done)
        std::memset(out + done, 0, size - done);
}

void BlockCacheReader::ReadBulk(void* buffer, std::size_t size)
{
    if (size <= std::size_t(m_BlockEnd - m_Current))
    {
        if (size != 0)
        {
            std::memcpy(buffer, m_Current, size);
            m_Current += size;
        }
        return;
    }
    std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
    std::size_t position = Position();
    CheckRange(position, size);
    if (m_OutOfBounds)
    {
        std::memset(out, 0, size);
        return;
    }
    std::size_t remaining = size;
    if (position % m_BlockSize != 0)
    {
        const std::size_t head = std::min(remaining, m_BlockSize - position % m_BlockSize);
        Read(out, head);
        out += head;
        remaining -= head;
        position += head;
    }
    // The range check above keeps position + remaining within the source.
    const std::size_t wholeBytes = remaining / m_BlockSize * m_BlockSize;
    if (wholeBytes != 0 && !m_OutOfBounds)
    {
        if (!m_Source->DirectRead(out, position, wholeBytes))
            MarkCorrupted();
        out += wholeBytes;
        remaining -= wholeBytes;
        position += wholeBytes;
        // The cursor follows into the block after the bulk bytes rather than pointing past its old block.
        SetPosition(position);
    }
    while (remaining != 0)
    {
        const std::size_t chunk = std::min<std::size_t>(remaining, m_BlockSize);
        Read(out, chunk);
        out += chunk;
        remaining -= chunk;
    }
}

std::size_t BlockCacheReader::End()
{
    const std::size_t position = Position();
    CheckRange(position, 0);
    UnlockCurrentBlock();
    return position;
}

void BlockCacheReader::CheckRange(std::size_t position, std::size_t size)
{
    if (m_OutOfBounds)
        return;
    if (m_Source == nullptr)
    {
        MarkCorrupted(); // a cursor never bound by Init has nothing to read
        return;
    }
    const std::size_t fileSize = m_SourceSize;
    // Each sum is compared by subtraction so that no addition can wrap.
    const bool pastSource = size > fileSize || position > fileSize - size;
    const bool pastRange = size > m_RangeEnd || position > m_RangeEnd - size;
    if (pastSource || pastRange || position < m_RangeBegin)
        MarkCorrupted();
}

void BlockCacheReader::MarkCorrupted()
{
    if (m_OutOfBounds)
        return;
    m_OutOfBounds = true;
    // An empty rest of block sends the inline reads to Read too, so they also yield zeros from now on.
    m_BlockEnd = m_Current;
    const EngineString path = m_Source != nullptr ? m_Source->PathName() : EngineString();
    ErrorString(
        ("The file '" + path + "' is corrupted! Remove it and launch tavix again!\n[Position out of bounds!]").c_str());
}

void BlockCacheReader::AttachResourceImages(ResourceImage* const images[ResourceImage::kResourceImageKindCount])
{
    for (int kind = 0; kind < ResourceImage::kResourceImageKindCount; ++kind)
        m_ResourceImages[kind] = images[kind];
}

ResourceImage* BlockCacheReader::GetResourceImage(int kind) const
{
    return kind >= 0 && kind < ResourceImage::kResourceImageKindCount ? m_ResourceImages[kind] : nullptr;
}

std::uint8_t* BlockCacheReader::ResourceImageAddress(std::uint64_t offset, std::uint64_t size)
{
    // A streamed image has no memory to point into.
    if (m_ActiveResourceImage == nullptr || (m_ActiveResourceImage->GetData() == nullptr && size != 0))
    {
        const EngineString path = m_Source != nullptr ? m_Source->PathName() : EngineString();
        ErrorString(("Resource image for '" + path + "' couldn't be loaded!").c_str());
        return nullptr;
    }
    // Offset and size come from the serialized file; an array must never point outside the image's memory.
    if (!ContainsActiveImageRange(offset, size))
        return nullptr;
    return m_ActiveResourceImage->GetData() + offset;
}

bool BlockCacheReader::ContainsActiveImageRange(std::uint64_t offset, std::uint64_t size) const
{
    if (m_ActiveResourceImage->ContainsRange(offset, size))
        return true;
    ErrorString(("The file '" + m_ActiveResourceImage->GetPath() +
                 "' is corrupted! Remove it and launch tavix again!\n[Position out of bounds!]")
                    .c_str());
    return false;
}

bool BlockCacheReader::ResourceImageLocation(std::uint32_t offset, std::uint32_t size,
                                             ResourceImageLocationInfo& out) const
{
    if (m_ActiveResourceImage == nullptr)
        return false;
    const ResourceImage& image = *m_ActiveResourceImage;
    out = ResourceImageLocationInfo();
    // A range outside an image of known size is read past (the stored count and offset are consumed) but located
    // nowhere: neither other entries of a bundle file nor memory past the image are ever handed out.
    if (image.HasKnownSize() && !ContainsActiveImageRange(offset, size))
        return true;
    out.size = size;
    out.path = image.GetPath();
    if (image.GetData() != nullptr)
        out.data = image.GetData() + offset;
    else
        out.offset = image.GetFileOffset() + offset;
    return true;
}
