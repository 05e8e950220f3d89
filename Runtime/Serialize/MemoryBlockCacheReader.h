#pragma once
// MemoryBlockCacheReader: a block source over data already in memory, held as an array of equal blocks (serialized
// files inside decompressed web streams, copies made while cloning objects). Owns nothing: its creator keeps the
// blocks alive and unchanged while it is read. Block i is blocks[i]; the last block ends at the total size.

#include "Runtime/Serialize/CacheReaderBase.h"

class MemoryBlockCacheReader : public CacheReaderBase
{
public:
    // Web-stream files use 102400-byte blocks, object copies 256-byte blocks.
    static constexpr std::uint32_t kWebStreamBlockSize = 102400;
    static constexpr std::uint32_t kCloneBlockSize = 256;

    // blocks holds at least ceil(totalSize / blockSize) pointers.
    MemoryBlockCacheReader(std::uint8_t* const* blocks, std::size_t totalSize, std::uint32_t blockSize);

    // Copies block by block; refuses a range past the total size with "m_FileSize - position < size".
    bool DirectRead(void* buffer, std::size_t position, std::size_t size) override;
    // A block at or past the end is empty (begin == end == null).
    bool LockBlock(int index, std::uint8_t*& begin, std::uint8_t*& end) override;
    void UnlockBlock(int) override {}
    std::uint32_t BlockSize() const override { return m_BlockSize; }
    EngineString PathName() const override { return EngineString("none"); }
    std::size_t FileSize() const override { return m_TotalSize; }
    // The first block's address.
    void* GetAddressOfMemory() override;

private:
    std::uint8_t* const* m_Blocks;
    std::size_t m_TotalSize;
    std::uint32_t m_BlockSize;
};
