#pragma once
// A serialized file opened from bytes held in memory, as a decompressed stream hands them over.

#include "Runtime/Persistence/SerializedFile.h"
#include "Runtime/Serialize/MemoryBlockCacheReader.h"
#include "Runtime/Utilities/Types.h"

#include <utility>
#include <vector>

namespace serializetest
{
using Bytes = std::vector<UInt8>;

// Bytes kept as the 102400-byte memory blocks a decompressed stream hands to a serialized file.
class MemoryBlocks
{
public:
    explicit MemoryBlocks(Bytes bytes) : m_Bytes(std::move(bytes))
    {
        for (std::size_t at = 0; at < m_Bytes.size() || at == 0; at += MemoryBlockCacheReader::kWebStreamBlockSize)
            m_Blocks.push_back(m_Bytes.data() + at);
    }
    UInt8* const* Blocks() const { return m_Blocks.data(); }
    std::size_t Size() const { return m_Bytes.size(); }

private:
    Bytes m_Bytes;
    std::vector<UInt8*> m_Blocks;
};

// A file in memory opened as a serialized file; the blocks live as long as the file.
struct MemoryFile
{
    explicit MemoryFile(Bytes bytes, UInt32 flags = 0, std::size_t readOffset = 0) : blocks(std::move(bytes))
    {
        opened = file.InitializeReadFromMemoryBlocks("memory", blocks.Blocks(), blocks.Size(), readOffset, flags);
    }
    MemoryBlocks blocks;
    SerializedFile file;
    bool opened = false;
};
} // namespace serializetest
