#include "Runtime/Serialize/FileCacheReader.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cstring>

FileCacheReader::FileCacheReader(const EngineString& path, std::uint32_t blockSize, int maximumCachedBlocks)
    : m_Blocks(STLAllocator<std::pair<const int, Block>>(kMemFile)), m_BlockSize(blockSize),
      m_MaximumCachedBlocks(maximumCachedBlocks), m_FileSize(0), m_LockCounter(0), m_Path(STLAllocator<char>(kMemFile))
{
    m_Path = MakeAbsolutePath(path);
    m_FileSize = FileSizeOf(m_Path);
    if (!m_File.Open(m_Path, File::kReadPermission))
        ErrorString(FormatString("Could not open file %s for read", m_Path.c_str()).c_str());
}

FileCacheReader::~FileCacheReader()
{
    for (auto& entry : m_Blocks)
        TAVIX_FREE(kMemFile, entry.second.data);
    m_File.Close();
}

std::size_t FileCacheReader::ValidBytes(int index) const
{
    const std::uint64_t start = std::uint64_t(index) * m_BlockSize;
    if (index < 0 || start >= m_FileSize)
        return 0;
    return std::size_t(std::min<std::uint64_t>(m_BlockSize, m_FileSize - start));
}

bool FileCacheReader::LockBlock(int index, std::uint8_t*& begin, std::uint8_t*& end)
{
    auto found = m_Blocks.find(index);
    if (found == m_Blocks.end())
    {
        if (m_Blocks.size() >= std::size_t(std::max(m_MaximumCachedBlocks, 0)))
            EvictOne();
        Block block{static_cast<std::uint8_t*>(TAVIX_MALLOC_ALIGNED(kMemFile, m_BlockSize, 4)), index, 0, 0, false};
        if (block.data == nullptr)
        {
            // The allocation failure has been reported; nothing can be served.
            begin = end = nullptr;
            return false;
        }
        const std::size_t bytes = ValidBytes(index);
        // A short read leaves the block's bytes undefined; zeros are served instead, and the failure is reported
        // on every lock so no reader takes them for file contents.
        if (bytes > 0 && m_File.ReadAt(std::uint64_t(index) * m_BlockSize, block.data, bytes) != bytes)
        {
            std::memset(block.data, 0, bytes);
            block.readFailed = true;
        }
        found = m_Blocks.emplace(index, block).first;
    }
    Block& block = found->second;
    m_LockCounter += 1;
    block.lockCount += 1;
    block.timeStamp = m_LockCounter;
    begin = block.data;
    end = block.data + ValidBytes(index);
    return !block.readFailed;
}

void FileCacheReader::UnlockBlock(int index)
{
    auto found = m_Blocks.find(index);
    if (found == m_Blocks.end() || found->second.lockCount <= 0)
        return;
    found->second.lockCount -= 1;
    if (found->second.lockCount == 0 && m_Blocks.size() > std::size_t(std::max(m_MaximumCachedBlocks, 0)))
        EvictOne();
}

void FileCacheReader::EvictOne()
{
    auto oldest = m_Blocks.end();
    for (auto it = m_Blocks.begin(); it != m_Blocks.end(); ++it)
    {
        if (it->second.lockCount != 0)
            continue;
        if (oldest == m_Blocks.end() || it->second.timeStamp < oldest->second.timeStamp)
            oldest = it;
    }
    if (oldest == m_Blocks.end())
        return;
    TAVIX_FREE(kMemFile, oldest->second.data);
    m_Blocks.erase(oldest);
}

bool FileCacheReader::DirectRead(void* buffer, std::size_t position, std::size_t size)
{
    if (size == 0)
        return true;
    if (!DirectReadFits(buffer, position, size, m_FileSize))
        return false;
    if (m_File.ReadAt(position, buffer, size) != size)
    {
        std::memset(buffer, 0, size);
        return false;
    }
    return true;
}
