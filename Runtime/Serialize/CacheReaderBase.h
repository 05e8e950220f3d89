#pragma once
// CacheReaderBase: a block source. It hands out fixed-size blocks of a file, or of data already in memory, by block
// index; the BlockCacheReader cursor reads through it. Block i covers the bytes [i * BlockSize, (i + 1) *
// BlockSize) of the source, the last block ending at FileSize. Sources lock nothing: their owner serialises reads.

#include "Runtime/Utilities/EngineString.h"

#include <cstddef>
#include <cstdint>

class CacheReaderBase
{
public:
    virtual ~CacheReaderBase() = default;
    // Copies size bytes at the absolute position into buffer, bypassing the block cache. False when the bytes are
    // not all there (outside the source, or a failed read): the buffer is then zero-filled.
    virtual bool DirectRead(void* buffer, std::size_t position, std::size_t size) = 0;
    // Makes block index available until its UnlockBlock; begin and end receive its first byte and one past its last
    // valid byte (begin == end for a block at or past the end of the source). False when the block's bytes could
    // not be read: they are then zeros, and the reader treats the source as corrupted.
    virtual bool LockBlock(int index, std::uint8_t*& begin, std::uint8_t*& end) = 0;
    // Releases one lock taken by LockBlock on block index.
    virtual void UnlockBlock(int index) = 0;
    // The block size in bytes, a multiple of 4.
    virtual std::uint32_t BlockSize() const = 0;
    // Names the source in messages.
    virtual EngineString PathName() const = 0;
    // The total size in bytes.
    virtual std::size_t FileSize() const = 0;
    // The data's address when the source keeps it in one piece of memory; the base logs an error and answers null.
    virtual void* GetAddressOfMemory();

protected:
    // For DirectRead: true when [position, position + size) lies within total bytes; otherwise logs
    // "m_FileSize - position < size" and zero-fills the buffer, since reading on would serve bytes past the end.
    static bool DirectReadFits(void* buffer, std::size_t position, std::size_t size, std::size_t total);
};
