#pragma once
// MemoryBlockCacheWriter: a block sink that keeps everything written in memory, as an array of separately allocated
// 256-byte blocks. Growing adds blocks instead of moving bytes, so a block keeps its address while it is locked and
// a MemoryBlockCacheReader can read the blocks in place afterwards. Object cloning writes every copied object through
// one of these. Owns its blocks (label "IOTemp") and the pointer array (label "File").

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Serialize/CacheWriterBase.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

class MemoryBlockCacheWriter : public CacheWriterBase
{
public:
    static constexpr UInt32 kBlockSize = 256;

    explicit MemoryBlockCacheWriter(MemLabel blockLabel = TempLabelOf(kMemIO));
    // Frees every block, last first, then the pointer array.
    ~MemoryBlockCacheWriter() override;
    MemoryBlockCacheWriter(const MemoryBlockCacheWriter&) = delete;
    MemoryBlockCacheWriter& operator=(const MemoryBlockCacheWriter&) = delete;

    // Keeps size as the number of bytes held and trims the blocks to size / 256 + 1; false when a block could not
    // be allocated while writing (the bytes written are then incomplete).
    bool CompleteWriting(std::size_t size) override;
    // Grows the array to hold block index and hands it out.
    void LockBlock(int index, std::uint8_t*& begin, std::uint8_t*& end) override;
    void UnlockBlock(int index) override;
    std::uint32_t BlockSize() const override { return kBlockSize; }
    EngineString PathName() const override { return "MemoryStream"; }
    std::size_t FileSize() const override { return m_Size; }

    // The blocks, for a MemoryBlockCacheReader over what was written.
    std::uint8_t* const* GetBlocks() const { return m_Blocks.data(); }
    UInt32 GetBlockCount() const { return m_Blocks.size(); }
    SInt32 GetLockCount() const { return m_LockCount; }

private:
    // Frees the blocks beyond n (last first), then allocates the missing ones up to n.
    void ResizeBlocks(UInt32 n);

    UInt32 m_Size = 0;
    SInt32 m_LockCount = 0;
    MemLabel m_BlockLabel;
    dynamic_array<std::uint8_t*> m_Blocks;
    bool m_Failed = false;
    // Where writes land when a block could not be allocated, so the writer never touches null.
    std::uint8_t m_Scratch[kBlockSize];
};
