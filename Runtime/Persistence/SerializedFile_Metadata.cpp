// The parsing of a serialized file's metadata block: version string, target platform, type trees, object table,
// external references and user information. The block is read whole into memory first; every number, count and
// range in it is checked against the bytes left before it is used.

#include "Runtime/Persistence/SerializedFile.h"

#include "Runtime/Serialize/CacheReaderBase.h"
#include "Runtime/Serialize/StoredBytesCursor.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
// The fewest bytes each stored record can take, to bound counts by the bytes that remain.
constexpr UInt64 kMinimumStoredTypeBytes = 4 + 2 + 3 * 4; // class ID, two empty names, byte size, is-array, version
constexpr UInt64 kObjectEntryBytes = 4 * 4 + 2 * 2;       // short path ID, start, size, type ID, class ID, destroyed
constexpr UInt64 kMinimumExternalBytes = 1;               // an empty path name
} // namespace

class MetadataReader
{
public:
    MetadataReader(SerializedFile& file, const UInt8* data, std::size_t size)
        : m_File(file), m_Cursor(data, size, file.m_SwapEndian ? kSwappedByteOrder : kNativeByteOrder)
    {
    }

    bool Read(UInt64 dataOffset, UInt64 objectsEnd)
    {
        const UInt32 version = m_File.m_FormatVersion;
        if (version >= 7)
            m_Cursor.ReadString(m_File.m_VersionString);
        if (version >= 8)
        {
            SInt32 platform = 0;
            if (!m_Cursor.Read(platform))
                return false;
            m_File.m_TargetPlatform = platform;
            if (!IsCompatibleBuildTarget(platform))
            {
                ErrorString(FormatString("The file can not be loaded because it was created for another build target "
                                         "that is not compatible with this platform.\nPlease make sure to build asset "
                                         "bundles using the build target platform that it is used by.\nFile's Build "
                                         "target is: %d\n",
                                         int(platform)));
                return false;
            }
        }

        SInt32 typeCount = 0;
        if (!m_Cursor.ReadCount(typeCount, kMinimumStoredTypeBytes))
            return false;
        for (SInt32 i = 0; i < typeCount; ++i)
        {
            SInt32 classID = 0;
            if (!m_Cursor.Read(classID))
                return false;
            auto tree = std::make_unique<TypeTree>();
            if (!ReadTypeTree(*tree, m_Cursor, SInt32(version)))
                return false;
            m_File.m_Types[classID].SetStored(std::move(tree));
        }

        SInt32 longPathIDs = 0;
        if (version >= 7 && !m_Cursor.Read(longPathIDs))
            return false;
        const UInt64 entryBytes = kObjectEntryBytes + (longPathIDs != 0 ? 4 : 0);
        SInt32 objectCount = 0;
        if (!m_Cursor.ReadCount(objectCount, entryBytes) || !m_File.m_Objects.reserve(UInt32(objectCount)))
            return false;
        for (SInt32 i = 0; i < objectCount; ++i)
        {
            SerializedObjectEntry entry;
            ReadPathID(entry.m_PathID, longPathIDs != 0);
            const SInt32 byteStart = m_Cursor.Read<SInt32>();
            m_Cursor.Read(entry.m_ByteSize);
            m_Cursor.Read(entry.m_TypeID);
            const UInt16 classID = m_Cursor.Read<UInt16>();
            m_Cursor.Read(entry.m_IsDestroyed);
            if (m_Cursor.HasFailed())
                return false;
            entry.m_ClassID = SInt16(classID);
            if (byteStart < 0 || entry.m_ByteSize < 0)
                return false;
            // In 64 bits neither sum can wrap; the start must also stay a valid SInt32 position.
            const UInt64 start = UInt64(byteStart) + dataOffset;
            const UInt64 end = start + UInt64(entry.m_ByteSize);
            if (end > objectsEnd || end > UInt64(std::numeric_limits<SInt32>::max()))
                return false;
            entry.m_ByteStart = SInt32(start);
            m_File.m_Objects.push_back(entry);
        }
        if (!SortObjectTable())
            return false;

        if (!HasCompatibleEngineVersion(typeCount))
            return false;

        SInt32 externalCount = 0;
        if (!m_Cursor.ReadCount(externalCount, kMinimumExternalBytes))
            return false;
        m_File.m_Externals.resize(std::size_t(externalCount));
        for (ExternalFileReference& external : m_File.m_Externals)
        {
            if (!ReadExternal(external, version))
                return false;
        }

        if (version >= 5)
        {
            EngineString userInformation;
            m_Cursor.ReadString(userInformation);
        }
        return true;
    }

private:
    // Objects are looked up by binary search on the path ID. Writers store the table in that order; one out of order
    // is sorted, and one that names a path ID twice is damaged (the same object would be read twice).
    bool SortObjectTable()
    {
        auto byPathID = [](const SerializedObjectEntry& a, const SerializedObjectEntry& b)
        { return a.m_PathID < b.m_PathID; };
        SerializedObjectEntry* first = m_File.m_Objects.begin();
        SerializedObjectEntry* last = m_File.m_Objects.end();
        if (!std::is_sorted(first, last, byPathID))
            std::stable_sort(first, last, byPathID);
        return std::adjacent_find(first, last,
                                  [](const SerializedObjectEntry& a, const SerializedObjectEntry& b)
                                  { return a.m_PathID == b.m_PathID; }) == last;
    }

    // Long path IDs keep their low 32 bits: the first word of a little-endian file, the second of a big-endian one.
    void ReadPathID(SInt32& pathID, bool longPathIDs)
    {
        if (!longPathIDs)
        {
            m_Cursor.Read(pathID);
            return;
        }
        const SInt32 first = m_Cursor.Read<SInt32>();
        const SInt32 second = m_Cursor.Read<SInt32>();
        pathID = m_File.m_SwapEndian ? second : first;
    }

    bool ReadExternal(ExternalFileReference& external, UInt32 version)
    {
        if (version >= 6)
            m_Cursor.ReadString(external.m_SecondName);
        if (version >= 5)
        {
            for (UInt32& word : external.m_Guid)
                m_Cursor.Read(word);
            m_Cursor.Read(external.m_Type);
        }
        m_Cursor.ReadString(external.m_PathName);
        return !m_Cursor.HasFailed();
    }

    // A file without type trees is read in the running engine's layout, so it must have been written by it.
    bool HasCompatibleEngineVersion(SInt32 typeCount) const
    {
        if (m_File.m_Objects.empty() || typeCount != 0 || (m_File.m_TransferFlags & kLoadedFromBuiltinResources) != 0)
            return true;
        const EngineString& version = m_File.m_VersionString;
        const std::size_t lineFeed = version.find('\n');
        const bool compatible = lineFeed == EngineString::npos ? version == kSerializedFileEngineVersion
                                                               : version.compare(lineFeed + 1, EngineString::npos,
                                                                                 kSerializedFileCompatibilityTag) == 0;
        if (!compatible)
            ErrorString(FormatString("Invalid serialized file version. File: \"%s\". Expected version: %s. Actual "
                                     "version: %s.",
                                     m_File.m_Source->PathName().c_str(), kSerializedFileEngineVersion,
                                     version.c_str()));
        return compatible;
    }

    SerializedFile& m_File;
    StoredBytesCursor m_Cursor;
};

bool SerializedFile::ReadMetadata(const UInt8* data, std::size_t size, UInt64 dataOffset, UInt64 objectsEnd)
{
    return MetadataReader(*this, data, size).Read(dataOffset, objectsEnd);
}
