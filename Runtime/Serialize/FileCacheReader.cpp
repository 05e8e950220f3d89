/*
 * Serves a file in blocks through a small cache, while DirectRead goes around it straight to the
 * file. LockBlock finds or loads a block, counts the lock and stamps it; UnlockBlock drops the
 * count, and EvictOne picks the unlocked block with the lowest stamp. Locked blocks are never
 * evicted, so the cache may exceed its maximum until locks are released.
 */
#include "Runtime/Serialize/FileCacheReader.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cstring>

FileCacheReader::FileCacheReader(const EngineString& path, std::uint32_t blockSize, int maximumCachedBlocks)
    : m_Blocks(kMemFile), m_BlockSize(blockSize), m_MaximumCachedBlocks(std::max(maximumCachedBlocks, 0)),
      m_FileSize(0), m_LockCounter(0), m_Path(STLAllocator<char>(kMemFile))
{
    m_Path = MakeAbsolutePath(path);
    m_FileSize = FileSizeOf(m_Path);
    if (!m_File.Open(m_Path, File::kReadPermission))
        ErrorString(FormatString("Could not open file %s for read", m_Path.c_str()).c_str());
}

FileCacheReader::~FileCacheReader()
{
    for (Block& block : m_Blocks)
        TAVIX_FREE(kMemFile, block.data);
    m_File.Close();
}

std::size_t FileCacheReader::ValidBytes(int index) const
{
    // Widened before multiplying, so the start of a block beyond 4 GiB does not wrap. With 16-byte
    // blocks and a 40-byte file, block 2 has 8 valid bytes and block 3 none.
    const std::uint64_t start = std::uint64_t(index) * m_BlockSize;
    if (index < 0 || start >= m_FileSize)
        return 0;
    return std::size_t(std::min<std::uint64_t>(m_BlockSize, m_FileSize - start));
}

FileCacheReader::Block* FileCacheReader::Find(int index)
{
    for (Block& block : m_Blocks)
        if (block.index == index)
            return &block;
    return nullptr;
}

const FileCacheReader::Block* FileCacheReader::Find(int index) const
{
    return const_cast<FileCacheReader*>(this)->Find(index);
}

bool FileCacheReader::LockBlock(int index, std::uint8_t*& begin, std::uint8_t*& end)
{
    Block* block = Find(index);
    if (block == nullptr)
    {
        // A full cache reuses the evicted block's buffer, as all buffers are one block long. When
        // every block is locked, EvictOne gives null and a new buffer is allocated beyond the
        // maximum.
        std::uint8_t* data = m_Blocks.size() >= std::size_t(m_MaximumCachedBlocks) ? EvictOne() : nullptr;
        if (data == nullptr)
            data = static_cast<std::uint8_t*>(TAVIX_MALLOC_ALIGNED(kMemFile, m_BlockSize, 4));
        if (data == nullptr)
        {
            // The allocation failure has been reported; nothing can be served.
            begin = end = nullptr;
            return false;
        }
        const std::size_t bytes = ValidBytes(index);
        // A short read leaves the block's bytes undefined; zeros are served instead, and the failure is reported
        // on every lock so no reader takes them for file contents.
        bool readFailed = false;
        if (bytes > 0 && m_File.ReadAt(std::uint64_t(index) * m_BlockSize, data, bytes) != bytes)
        {
            std::memset(data, 0, bytes);
            readFailed = true;
        }
        // A failed block is cached as well, so later locks repeat the failure without another read
        // until it is evicted.
        m_Blocks.push_back(Block{data, index, 0, 0, readFailed});
        block = &m_Blocks.back();
    }
    m_LockCounter += 1;
    block->lockCount += 1;
    block->timeStamp = m_LockCounter;
    begin = block->data;
    end = block->data + ValidBytes(index);
    return !block->readFailed;
}

void FileCacheReader::UnlockBlock(int index)
{
    Block* block = Find(index);
    if (block == nullptr || block->lockCount <= 0)
        return;
    block->lockCount -= 1;
    // Shrinks only an overfull cache. The block just released has no locks left, so EvictOne is
    // sure to find one, though it may pick an older one.
    if (block->lockCount == 0 && m_Blocks.size() > std::size_t(m_MaximumCachedBlocks))
        TAVIX_FREE(kMemFile, EvictOne());
}

// Removes the entry but not its memory: the caller must reuse or free the returned buffer.
std::uint8_t* FileCacheReader::EvictOne()
{
    Block* oldest = nullptr;
    for (Block& block : m_Blocks)
    {
        if (block.lockCount != 0)
            continue;
        if (oldest == nullptr || block.timeStamp < oldest->timeStamp ||
            (block.timeStamp == oldest->timeStamp && block.index < oldest->index))
            oldest = &block;
    }
    if (oldest == nullptr)
        return nullptr;
    std::uint8_t* data = oldest->data;
    m_Blocks.erase(oldest);
    return data;
}

bool FileCacheReader::DirectRead(void* buffer, std::size_t position, std::size_t size)
{
    if (size == 0)
        return true;
    if (!DirectReadFits(buffer, position, size, m_FileSize))
        return false;
    if (m_File.ReadAt(position, buffer, size) != size)
    {
        // A short read may have filled part of the buffer; clearing all of it keeps partial data
        // from the caller.
        std::memset(buffer, 0, size);
        return false;
    }
    return true;
}
