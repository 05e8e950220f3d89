#pragma once
// FileCacheReader: a block source over one file on disk with a small cache of blocks. Blocks are read on their first
// lock and kept while locked; beyond the maximum count, the unlocked block locked least recently is dropped. When
// every block is locked the cache may hold more than the maximum until blocks are unlocked. Owns its blocks, the
// open file and the path. The cache holds a handful of blocks, so it is a short array searched in order: every
// object read locks and unlocks a block.

#include "Runtime/Serialize/CacheReaderBase.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/Utilities/File.h"

class FileCacheReader : public CacheReaderBase
{
public:
    // Serialized files use 7168-byte blocks; the player keeps at most 2 per file.
    static constexpr std::uint32_t kSerializedFileBlockSize = 7168;
    static constexpr int kPlayerCacheBlockCount = 2;

    // Makes the path absolute, takes the file's size once and opens it. A file that cannot be opened is logged
    // ("Could not open file %s for read"); the reader stays usable and its block reads fail.
    FileCacheReader(const EngineString& path, std::uint32_t blockSize, int maximumCachedBlocks);
    ~FileCacheReader() override;
    FileCacheReader(const FileCacheReader&) = delete;
    FileCacheReader& operator=(const FileCacheReader&) = delete;

    // Refuses a range past the file's size with "m_FileSize - position < size".
    bool DirectRead(void* buffer, std::size_t position, std::size_t size) override;
    bool LockBlock(int index, std::uint8_t*& begin, std::uint8_t*& end) override;
    void UnlockBlock(int index) override;
    std::uint32_t BlockSize() const override { return m_BlockSize; }
    EngineString PathName() const override { return m_Path; }
    std::size_t FileSize() const override { return m_FileSize; }

    // What the cache holds, for diagnostics.
    std::size_t CachedBlockCount() const { return m_Blocks.size(); }
    bool IsBlockCached(int index) const { return Find(index) != nullptr; }

private:
    struct Block
    {
        std::uint8_t* data;
        int index;
        int lockCount;
        std::uint32_t timeStamp;
        bool readFailed; // the bytes are zeros in place of what the file failed to give
    };

    // The number of valid bytes of block index: the block size, less for the last block, 0 past the end.
    std::size_t ValidBytes(int index) const;
    // The cached block of index, or null.
    Block* Find(int index);
    const Block* Find(int index) const;
    // Drops the unlocked block with the oldest time stamp (the lowest index among equals) and hands back its buffer
    // for the caller to reuse or free; null when all are locked.
    std::uint8_t* EvictOne();

    dynamic_array<Block> m_Blocks;
    std::uint32_t m_BlockSize;
    int m_MaximumCachedBlocks;
    std::uint32_t m_FileSize;
    std::uint32_t m_LockCounter;
    EngineString m_Path;
    File m_File;
};
