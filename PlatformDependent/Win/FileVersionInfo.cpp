/*
 * Answers each version query as having no information: the text getters share a helper that blanks
 * the caller's buffer and reports zero characters.
 */
#include "PlatformDependent/Win/FileVersionInfo.h"

#include <cstring>

namespace
{
std::size_t NoText(char* buffer, std::size_t size)
{
    // Null or zero-sized buffers are accepted and left alone.
    if (buffer != nullptr && size > 0)
        std::memset(buffer, 0, size);
    return 0;
}
} // namespace

FileVersionInfo::FileVersionInfo(const EngineString& path) : m_Path(path)
{
    // No version resource exists to read here: the record stays zeroed and invalid.
}

std::size_t FileVersionInfo::CompanyName(char* buffer, std::size_t size) const
{
    return NoText(buffer, size);
}

std::size_t FileVersionInfo::FileDescription(char* buffer, std::size_t size) const
{
    return NoText(buffer, size);
}

std::size_t FileVersionInfo::ProductName(char* buffer, std::size_t size) const
{
    return NoText(buffer, size);
}

// The caller's record is left untouched.
bool FileVersionInfo::FixedFileInfo(FixedFileInfoRecord&) const
{
    return false;
}
