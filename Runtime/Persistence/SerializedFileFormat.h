#pragma once
// The stored layout of a serialized file, shared by the reader (SerializedFile) and the writer (Tools/DataForge).
//
//   header (20 bytes, big-endian): metadata size, file size, format version, data offset, endianness byte, 3 spare
//   formats 2-8: header, object data, metadata block at the file's end led by the endianness byte
//   format 9:    header, metadata block, object data from the data offset to the file's end
//
// Metadata, in the file's byte order: version string (7+), target platform (8+), type count and per type the class
// ID and its stored type tree, long-path-ID flag (7+), object count and the entries, external count and the
// entries, user information string (5+). The byte layouts of the entries are tabled below.

#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

constexpr UInt32 kSerializedFileHeaderSize = 20;
constexpr UInt32 kMinimumSerializedFileVersion = 2;
constexpr UInt32 kCurrentSerializedFileVersion = 9;
// The version string of files this engine writes; files without type trees must carry it.
constexpr const char* kSerializedFileEngineVersion = "3.5.0f5";
// The compatibility tag that may follow the version string after a line feed instead.
constexpr const char* kSerializedFileCompatibilityTag = "1";

// The header as read, numbers already in machine order.
struct SerializedFileHeader
{
    UInt32 m_MetadataSize;
    UInt32 m_FileSize;
    UInt32 m_Version;
    UInt32 m_DataOffset;
    UInt8 m_Endianess;
    UInt8 m_Reserved[3];
};

// One object of the table, in memory. Byte start counts from the file's start (the stored start plus the data
// offset). Stored: path ID (4 bytes, 8 with long path IDs), byte start, byte size, type ID (SInt32 each), class ID,
// is-destroyed (UInt16 each).
struct SerializedObjectEntry
{
    SInt32 m_PathID;
    SInt32 m_ByteStart;
    SInt32 m_ByteSize;
    SInt32 m_TypeID;
    SInt16 m_ClassID;
    UInt16 m_IsDestroyed;
};

// One referenced file. Stored, by format: 2-4 path name; 5 GUID (four UInt32), type, path name; 6+ second name,
// GUID, type, path name. The player resolves a reference by its path name alone.
struct ExternalFileReference
{
    EngineString m_PathName;
    SInt32 m_Type = 0;
    UInt32 m_Guid[4] = {0, 0, 0, 0};
    EngineString m_SecondName;
};

// Whether this player loads files built for the target platform.
inline bool IsCompatibleBuildTarget(SInt32 platform)
{
    switch (platform)
    {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 14:
    case 16:
    case 17:
    case 19:
        return true;
    default:
        return false;
    }
}
