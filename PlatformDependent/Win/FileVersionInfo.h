#pragma once
// The version resource of an executable or library file: file and product versions, flags and the company, product
// and description texts. Executables of this system carry no version resource, so every FileVersionInfo is invalid:
// versions read as zeros and the text getters copy nothing. Callers (the display-driver query, the crash report's
// module list) take their "missing" paths.

#include "Runtime/Utilities/EngineString.h"

#include <cstddef>
#include <cstdint>

// The fixed part of a version resource, field for field.
struct FixedFileInfoRecord
{
    std::uint32_t signature;
    std::uint32_t structVersion;
    std::uint32_t fileVersionMS;
    std::uint32_t fileVersionLS;
    std::uint32_t productVersionMS;
    std::uint32_t productVersionLS;
    std::uint32_t fileFlagsMask;
    std::uint32_t fileFlags;
    std::uint32_t fileOS;
    std::uint32_t fileType;
    std::uint32_t fileSubtype;
    std::uint32_t fileDateMS;
    std::uint32_t fileDateLS;
};

class FileVersionInfo
{
public:
    // Four 16-bit parts, most significant first.
    struct Version
    {
        std::uint16_t part[4];
    };

    explicit FileVersionInfo(const EngineString& path);

    bool IsValid() const { return m_Valid; }
    Version FileVersion() const { return m_FileVersion; }
    Version ProductVersion() const { return m_ProductVersion; }
    // Each zeroes the buffer (so callers that print it print nothing) and answers the characters copied: always 0,
    // as there is no text to copy.
    std::size_t CompanyName(char* buffer, std::size_t size) const;
    std::size_t FileDescription(char* buffer, std::size_t size) const;
    std::size_t ProductName(char* buffer, std::size_t size) const;
    // Copies the fixed part; false when the information is invalid.
    bool FixedFileInfo(FixedFileInfoRecord& out) const;

    const EngineString& GetPath() const { return m_Path; }

private:
    bool m_Valid = false;
    Version m_FileVersion = {};
    Version m_ProductVersion = {};
    EngineString m_Path;
};
