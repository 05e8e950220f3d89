#pragma once
// BlockCacheReader: the reading cursor that a binary reading back end embeds at its start. It keeps one block of its
// source locked, serves small reads straight from it (ReadValue, inline), and moves from block to block as the
// position advances. It lives on the stack of one read, bound to the byte range [begin, end) of the object being
// read by Init and finished by End.
//
// Invariant while a block is locked: blockBegin <= current <= blockEnd, and the absolute position is
// blockPosition + (current - blockBegin), blockPosition being blockIndex * blockSize. A read outside the range or the
// source, or a source that fails to give its bytes, logs the file's corruption message once and sets the out-of-bounds
// flag; from then on every read yields zeros and the position no longer moves, so the caller finds a size mismatch at
// End.

#include "Runtime/Serialize/CacheReaderBase.h"
#include "Runtime/Serialize/ResourceImage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class BlockCacheReader
{
public:
    BlockCacheReader();
    BlockCacheReader(const BlockCacheReader&) = delete;
    BlockCacheReader& operator=(const BlockCacheReader&) = delete;

    // Binds the cursor to [position, position + size) of source and moves to position. The first block's end is
    // clipped to the range end, so inline reads cannot leave the range inside it.
    void Init(CacheReaderBase& source, std::size_t position, std::size_t size);
    // Moves to an absolute position (checked against the range), locking its block when it changes. Inline for the
    // by-name reader, which seeks before every field: a move inside the locked block and the range needs no checks.
    void SetPosition(std::size_t position)
    {
        const std::size_t offset = position - m_BlockPosition;
        if (offset < std::size_t(m_BlockEnd - m_BlockBegin) && position >= m_RangeBegin && position <= m_RangeEnd &&
            !m_OutOfBounds)
            m_Current = m_BlockBegin + offset;
        else
            MoveToBlockOf(position);
    }
    // Advances n bytes.
    void Skip(std::size_t n);
    // Moves to the next multiple of 4 of the absolute position. Block sizes are multiples of 4, so aligning the
    // offset in the block aligns the absolute position; past a short block the move is checked like any other.
    void Align()
    {
        const std::size_t offset = std::size_t(m_Current - m_BlockBegin);
        const std::size_t aligned = (offset + 3) & ~std::size_t(3);
        if (aligned <= std::size_t(m_BlockEnd - m_BlockBegin))
            m_Current = m_BlockBegin + aligned;
        else
            SetPosition(Position() + (aligned - offset));
    }
    // Reads size bytes (at most one block) at the cursor; zeros when the range is left.
    void Read(void* buffer, std::size_t size);
    // Reads a large array: whole blocks come straight from the source, bypassing its cache.
    void ReadBulk(void* buffer, std::size_t size);
    // The inline fast path for small values: a copy when the value lies in the locked block, else Read.
    void ReadBytes(void* buffer, std::size_t size)
    {
        // 1 <= size <= bytes left in the block; size 0 wraps and reads nothing.
        if (size - 1 < std::size_t(m_BlockEnd - m_Current))
        {
            std::memcpy(buffer, m_Current, size);
            m_Current += size;
        }
        else if (size != 0)
            Read(buffer, size);
    }
    template <typename T> void ReadValue(T& value) { ReadBytes(&value, sizeof(T)); }
    // Takes other's cursor, locked block, range and flag (not its resource images): a reader lends them to another
    // for a stretch of reading and takes them back after. other is not used until then.
    void TakeCursorOf(const BlockCacheReader& other)
    {
        m_Current = other.m_Current;
        m_BlockBegin = other.m_BlockBegin;
        m_BlockEnd = other.m_BlockEnd;
        m_Source = other.m_Source;
        m_BlockIndex = other.m_BlockIndex;
        m_BlockPosition = other.m_BlockPosition;
        m_BlockSize = other.m_BlockSize;
        m_SourceSize = other.m_SourceSize;
        m_RangeBegin = other.m_RangeBegin;
        m_RangeEnd = other.m_RangeEnd;
        m_OutOfBounds = other.m_OutOfBounds;
    }
    // Checks the absolute position, releases the block and returns the position (compared with the object's end).
    std::size_t End();
    // Flags the reader when [position, position + size) leaves the source or the range; once flagged it checks nothing.
    void CheckRange(std::size_t position, std::size_t size);

    // The absolute position.
    std::size_t Position() const;
    // The bytes between the position and the end of the range or of the source, whichever comes first.
    std::size_t BytesLeft() const;
    bool IsOutOfBounds() const { return m_OutOfBounds; }
    CacheReaderBase* GetSource() const { return m_Source; }
    std::size_t GetRangeBegin() const { return m_RangeBegin; }

    // Stores the file's images of kinds 0, 1 and 2 (null where absent).
    void AttachResourceImages(ResourceImage* const images[ResourceImage::kResourceImageKindCount]);
    ResourceImage* GetResourceImage(int kind) const;
    // The image that the next array transfer reads from; null clears it.
    void SetActiveResourceImage(ResourceImage* image) { m_ActiveResourceImage = image; }
    ResourceImage* GetActiveResourceImage() const { return m_ActiveResourceImage; }
    // The address of size bytes at offset of the active image. Null, with a message, when no image is active or
    // the range does not lie inside the image's data: the caller then gives an empty container.
    std::uint8_t* ResourceImageAddress(std::uint64_t offset, std::uint64_t size);
    // Fills where data that stays in a streamed image lies (ResourceImageLocationInfo); false (nothing filled)
    // without an active image. A range outside an image of known size is logged and located nowhere.
    bool ResourceImageLocation(std::uint32_t offset, std::uint32_t size, ResourceImageLocationInfo& out) const;

private:
    // Whether the range lies inside the active image; logs the corruption message when not.
    bool ContainsActiveImageRange(std::uint64_t offset, std::uint64_t size) const;
    // SetPosition's checked path.
    void MoveToBlockOf(std::size_t position);
    // Locks block index as the current block; current = its begin.
    void LockCurrentBlock(std::size_t index);
    void UnlockCurrentBlock();
    // Logs the corruption message and sets the flag.
    void MarkCorrupted();

    std::uint8_t* m_Current;
    std::uint8_t* m_BlockBegin;
    std::uint8_t* m_BlockEnd;
    CacheReaderBase* m_Source;
    int m_BlockIndex;
    std::size_t m_BlockPosition; // the absolute position of m_BlockBegin while a block is locked
    std::uint32_t m_BlockSize;
    std::size_t m_SourceSize; // taken once at Init: every range check needs it
    std::size_t m_RangeBegin;
    std::size_t m_RangeEnd;
    bool m_OutOfBounds;
    ResourceImage* m_ActiveResourceImage;
    ResourceImage* m_ResourceImages[ResourceImage::kResourceImageKindCount];
};
