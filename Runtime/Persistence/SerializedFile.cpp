/*
 * Opens a serialized file and turns entries of its object table into live objects. Both open
 * methods create a source and go through OpenSource to ReadHeader, which checks the header's
 * ranges, settles the byte order and hands the metadata block to ReadMetadata; this must succeed
 * before objects are read. ReadObject then finds the entry, compares the type's stored tree with
 * one generated from the running class, and picks a plain binary transfer or ReadObjectByName. The
 * type records keep that comparison between objects, and lookups rely on the table being sorted by
 * path ID.
 */
#include "Runtime/Persistence/SerializedFile.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/FileCacheReader.h"
#include "Runtime/Serialize/MemoryBlockCacheReader.h"
#include "Runtime/Serialize/StoredBytesCursor.h"
#include "Runtime/Serialize/SwapEndianBytes.h"
#include "Runtime/Serialize/TransferFunctions/BinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/BinaryReadSwapped.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cstring>

void SerializedFile::TypeRecord::SetStored(std::unique_ptr<TypeTree> tree)
{
    storedTree = std::move(tree);
    UpdateEqual();
}

void SerializedFile::TypeRecord::SetCurrent(std::unique_ptr<TypeTree> tree)
{
    currentTree = std::move(tree);
    UpdateEqual();
}

// False while either tree is missing, so a type without a generated current tree is read by name.
// Both setters call this because ReadObject trusts the flag and does not compare the trees again.
void SerializedFile::TypeRecord::UpdateEqual()
{
    equal = storedTree != nullptr && currentTree != nullptr && IsEqualTypeTree(*storedTree, *currentTree);
}

SerializedFile::SerializedFile()
    : m_ReadOffset(0), m_Objects(kMemSerialization), m_NextEntryToRead(0), m_SwapEndian(false), m_Modified(false),
      m_MemoryBlockFile(false), m_TransferFlags(0), m_TargetPlatform(-2),
      m_Externals(STLAllocator<ExternalFileReference>(kMemSerialization)), m_ResourceImages{nullptr, nullptr, nullptr},
      m_FormatVersion(0)
{
}

// Defined here because the header only forward-declares TypeTree and CacheReaderBase, and
// unique_ptr needs the complete types to delete them.
SerializedFile::~SerializedFile() = default;

bool SerializedFile::InitializeRead(const EngineString& path,
                                    ResourceImage* const resourceImages[ResourceImage::kResourceImageKindCount],
                                    UInt32 blockSize, int cacheBlockCount, UInt32 transferFlags, std::size_t readOffset)
{
    m_Source = std::make_unique<FileCacheReader>(path, blockSize, cacheBlockCount);
    // Only the pointers are copied, so the images must outlive this object. A null array means
    // that no kind has an image.
    for (int kind = 0; kind < ResourceImage::kResourceImageKindCount; ++kind)
        m_ResourceImages[kind] = resourceImages != nullptr ? resourceImages[kind] : nullptr;
    return OpenSource(transferFlags, readOffset);
}

bool SerializedFile::InitializeReadFromMemoryBlocks(
    const EngineString& path, UInt8* const* blocks, std::size_t totalSize, std::size_t readOffset, UInt32 transferFlags,
    ResourceImage* const resourceImages[ResourceImage::kResourceImageKindCount])
{
    (void)path; // the memory source names itself in messages
    m_MemoryBlockFile = true;
    for (int kind = 0; kind < ResourceImage::kResourceImageKindCount; ++kind)
        m_ResourceImages[kind] = resourceImages != nullptr ? resourceImages[kind] : nullptr;
    // The reader locates a byte by dividing its position by this block size, so the caller must
    // have cut the stream into blocks of the same size.
    m_Source = std::make_unique<MemoryBlockCacheReader>(blocks, totalSize, MemoryBlockCacheReader::kWebStreamBlockSize);
    return OpenSource(transferFlags, readOffset);
}

bool SerializedFile::OpenSource(UInt32 transferFlags, std::size_t readOffset)
{
    // These members must be set before ReadHeader, which adds the read offset to each position it
    // reads. The swap flag taken from the caller is provisional: ReadHeader replaces it with the
    // file's own endianness byte.
    m_ReadOffset = readOffset;
    m_TransferFlags = transferFlags | kLoadedFromSerializedFile;
    m_SwapEndian = (transferFlags & kSwapEndianess) != 0;
    return ReadHeader();
}

bool SerializedFile::ReadHeader()
{
    // Every sum below is taken in 64 bits from 32-bit fields, so none can wrap.
    const UInt64 sourceSize = m_Source->FileSize();
    // The first test protects the subtraction in the second, which would wrap for a source shorter
    // than a header.
    if (sourceSize < kSerializedFileHeaderSize || UInt64(m_ReadOffset) > sourceSize - kSerializedFileHeaderSize)
        return false;

    UInt8 raw[kSerializedFileHeaderSize];
    if (!m_Source->DirectRead(raw, m_ReadOffset, sizeof(raw)))
        return false;
    // The header is big-endian whatever the order of the rest.
    StoredBytesCursor fields(raw, sizeof(raw), StoredByteOrder::kBigEndian);
    SerializedFileHeader header;
    header.m_MetadataSize = fields.Read<UInt32>();
    header.m_FileSize = fields.Read<UInt32>();
    header.m_Version = fields.Read<UInt32>();
    header.m_DataOffset = fields.Read<UInt32>();
    header.m_Endianess = fields.Read<UInt8>();

    // Versions below 2 were never written; 0 would otherwise pass as an old format.
    if (header.m_MetadataSize == 0xFFFFFFFFu || header.m_Version < kMinimumSerializedFileVersion ||
        header.m_Version > kCurrentSerializedFileVersion)
        return false;
    // The source may be longer than the file, since other data can surround it, but it may not end
    // before the file does.
    if (UInt64(m_ReadOffset) + header.m_FileSize > sourceSize)
        return false;

    UInt64 metadataStart;
    UInt64 metadataSize;
    UInt64 dataOffset;
    UInt64 objectsEnd;
    UInt8 endianess;
    if (header.m_Version >= 9)
    {
        // The metadata follows the header and ends before the object data.
        const UInt64 metadataEnd = UInt64(kSerializedFileHeaderSize) + header.m_MetadataSize;
        // With 100 bytes of metadata the block ends at 120, so the data offset must be 0 or at
        // least 120, and neither may pass the file size. An offset of 0 skips only the ordering
        // test.
        if (header.m_DataOffset > header.m_FileSize || metadataEnd > header.m_FileSize ||
            (header.m_DataOffset != 0 && metadataEnd > header.m_DataOffset))
            return false;
        endianess = header.m_Endianess;
        metadataStart = kSerializedFileHeaderSize;
        metadataSize = header.m_MetadataSize;
        dataOffset = header.m_DataOffset;
        objectsEnd = header.m_FileSize;
    }
    else
    {
        // The metadata closes the file, led by its endianness byte; it may not reach into the header.
        if (header.m_MetadataSize == 0 || UInt64(header.m_MetadataSize) + kSerializedFileHeaderSize > header.m_FileSize)
            return false;
        // For a file of 1000 bytes with 200 of metadata, the endianness byte is at 800, the
        // metadata proper takes the 199 bytes from 801, and object data must end by 800. The
        // zero-size test above keeps the subtraction of that byte from wrapping.
        const UInt64 metadataOffset = UInt64(header.m_FileSize) - header.m_MetadataSize;
        if (!m_Source->DirectRead(&endianess, m_ReadOffset + metadataOffset, 1))
            return false;
        metadataStart = metadataOffset + 1;
        metadataSize = header.m_MetadataSize - 1;
        dataOffset = 0;
        objectsEnd = metadataOffset;
    }
    if (endianess > 1)
        return false;
    // From here on the file decides the byte order of metadata and objects, whatever the transfer
    // flags said.
    m_SwapEndian = endianess == 1;
    m_FormatVersion = header.m_Version;

    dynamic_array<UInt8> metadata(kMemSerialization);
    // An empty block skips both the allocation and the read; ReadMetadata still gets to judge it.
    // The buffer lives only until this method returns.
    if (metadataSize != 0 &&
        (!metadata.resize_raw(UInt32(metadataSize)) ||
         !m_Source->DirectRead(metadata.data(), m_ReadOffset + metadataStart, std::size_t(metadataSize))))
        return false;
    return ReadMetadata(metadata.data(), std::size_t(metadataSize), dataOffset, objectsEnd);
}

// The binary search needs ascending path IDs, which DestroyObject preserves by inserting in place.
// That insertion can move entries, so a returned pointer must not be kept across it.
const SerializedObjectEntry* SerializedFile::FindEntry(SInt32 pathID) const
{
    const SerializedObjectEntry* end = m_Objects.end();
    const SerializedObjectEntry* found =
        std::lower_bound(m_Objects.begin(), end, pathID,
                         [](const SerializedObjectEntry& entry, SInt32 id) { return entry.m_PathID < id; });
    return found != end && found->m_PathID == pathID ? found : nullptr;
}

const SerializedObjectEntry* SerializedFile::FindEntryToRead(SInt32 pathID)
{
    // For path IDs 1, 2, 5, reading 2 leaves the hint at index 2, so a request for 5 matches
    // without a search. A request for 1 falls back to FindEntry and moves the hint to index 1. The
    // path ID is compared first, so a hint made stale by an insertion costs only a search.
    const SerializedObjectEntry* entry =
        m_NextEntryToRead < m_Objects.size() && m_Objects[m_NextEntryToRead].m_PathID == pathID
            ? &m_Objects[m_NextEntryToRead]
            : FindEntry(pathID);
    // An unknown path ID leaves the hint where it was, so one miss does not disturb a sequential
    // load.
    if (entry != nullptr)
        m_NextEntryToRead = std::size_t(entry - m_Objects.begin()) + 1;
    return entry;
}

const TypeTree* SerializedFile::GetStoredTypeTree(SInt32 typeID) const
{
    auto found = m_Types.find(typeID);
    return found != m_Types.end() ? found->second.storedTree.get() : nullptr;
}

bool SerializedFile::HasObject(SInt32 pathID) const
{
    const SerializedObjectEntry* entry = FindEntry(pathID);
    return entry != nullptr && entry->m_IsDestroyed == 0;
}

SInt32 SerializedFile::GetClassID(SInt32 pathID) const
{
    // Destroyed entries still answer here, unlike in HasObject: with their stored class, or with 0
    // when DestroyObject inserted them.
    const SerializedObjectEntry* entry = FindEntry(pathID);
    return entry != nullptr ? entry->m_ClassID : -1;
}

SInt32 SerializedFile::GetHighestPathID() const
{
    return m_Objects.empty() ? 0 : m_Objects.back().m_PathID;
}

void SerializedFile::GetAllObjectIDs(dynamic_array<SInt32>& pathIDs) const
{
    // This is an upper bound, as destroyed entries and classes without a factory are skipped
    // below.
    pathIDs.reserve(pathIDs.size() + m_Objects.size());
    for (const SerializedObjectEntry& entry : m_Objects)
    {
        if (entry.m_IsDestroyed != 0)
            continue;
        const ClassRecord* record = Object::FindClassRecord(entry.m_ClassID);
        if (record != nullptr && record->factory != nullptr)
            pathIDs.push_back(entry.m_PathID);
    }
}

bool SerializedFile::DestroyObject(SInt32 pathID)
{
    // Set even when the path ID is unknown, because the table then gains an entry.
    m_Modified = true;
    SerializedObjectEntry* end = m_Objects.end();
    SerializedObjectEntry* at =
        std::lower_bound(m_Objects.begin(), end, pathID,
                         [](const SerializedObjectEntry& entry, SInt32 id) { return entry.m_PathID < id; });
    if (at != end && at->m_PathID == pathID)
    {
        at->m_IsDestroyed = 1;
        return true;
    }
    // The zero size and class are placeholders; the destroyed mark makes ReadObject and HasObject
    // ignore the entry.
    SerializedObjectEntry destroyed = {pathID, 0, 0, 0, 0, 1};
    m_Objects.insert(at, &destroyed, &destroyed + 1);
    return false;
}

void SerializedFile::AddExternalReference(const ExternalFileReference& reference)
{
    m_Externals.push_back(reference);
}

// Only reports: the object keeps whatever was read. The casts match the sizes to the %d
// conversions.
void SerializedFile::ReportSizeMismatch(SInt32 classID, std::size_t bytesRead, SInt32 byteSize) const
{
    if (classID == kClassIDMonoBehaviour)
        ErrorString(FormatString("A script behaviour has a different serialization layout when loading. (Read %d bytes "
                                 "but expected %d bytes)\nDid you #ifdef TAVIX_EDITOR a section of your serialized "
                                 "properties in any of your scripts?",
                                 int(bytesRead), int(byteSize)));
    else
        ErrorString(FormatString("Mismatched serialization in the builtin class '%s'. (Read %d bytes but expected %d "
                                 "bytes)",
                                 Object::ClassNameOf(classID), int(bytesRead), int(byteSize)));
}

void SerializedFile::ReadObject(SInt32 pathID, SInt32 instanceID, SInt32 creationMode, bool persistent,
                                const TypeTree** outStoredTree, bool* outConverted, Object*& object)
{
    const SerializedObjectEntry* entry = FindEntryToRead(pathID);
    if (entry == nullptr || entry->m_IsDestroyed != 0)
        return;

    TypeRecord* record = nullptr;
    if (!m_Types.empty())
    {
        // The lookup inserts an empty record for a type ID the file did not list, so that case
        // also ends in the missing-tree error below. A file without any type trees keeps a null
        // record and is read as plain binary.
        record = &m_Types[entry->m_TypeID];
        // A file with type trees that lacks the tree of this object's type cannot say how its bytes are laid out.
        if (record->storedTree == nullptr)
        {
            ErrorString(FormatString("The object with path ID %d of the file '%s' has no stored type tree (type ID "
                                     "%d) and cannot be read.",
                                     int(pathID), m_Source->PathName().c_str(), int(entry->m_TypeID))
                            .c_str());
            return;
        }
    }

    // An object passed in is filled in place; a new one is handed back through the reference.
    if (object == nullptr)
    {
        object = Object::CreateObjectOfClass(entry->m_ClassID, instanceID, kMemBaseObject, creationMode);
        if (object == nullptr)
        {
            ErrorString("Could not produce class with ID " + FormatInt(entry->m_ClassID));
            return;
        }
    }

    bool converted = true;
    if (record != nullptr)
    {
        // The first object of a type pays for generating the current tree, and later ones reuse
        // it. Classes whose layout varies per instance are left out, since one object's tree would
        // not describe the next.
        if (!object->HasPerInstanceTypeTree() && record->currentTree == nullptr)
        {
            auto current = std::make_unique<TypeTree>();
            GenerateTypeTree(*object, *current, m_TransferFlags | kTypeTreeForComparison);
            record->SetCurrent(std::move(current));
        }
        // A per-instance layout is not reported as converted, even though it goes through the
        // by-name reader.
        converted = !object->HasPerInstanceTypeTree();
    }

    UInt32 flags = m_TransferFlags | kReadWriteFromSerializedFile;
    if (m_SwapEndian)
        flags |= kReadWriteFromSerializedFile | kSwapEndianess;
    if (creationMode == kCreateObjectFromNonMainThread)
        flags |= kThreadedSerialization;

    object->SetPersistentFlag(persistent);

    // The entry counts from the start of the serialized file, while the source may begin earlier:
    // with a read offset of 4096, byte start 200 is read at 4296.
    const std::size_t start = m_ReadOffset + std::size_t(entry->m_ByteStart);
    if (record == nullptr || record->equal)
    {
        std::size_t end;
        if (!m_SwapEndian)
        {
            BinaryRead transfer(flags);
            transfer.GetCache().Init(*m_Source, start, std::size_t(entry->m_ByteSize));
            transfer.GetCache().AttachResourceImages(m_ResourceImages);
            object->TransferRead(transfer);
            end = transfer.GetCache().End();
        }
        else
        {
            BinaryReadSwapped transfer(flags);
            transfer.GetCache().Init(*m_Source, start, std::size_t(entry->m_ByteSize));
            object->TransferReadSwapped(transfer);
            end = transfer.GetCache().End();
        }
        // Both binary readers follow the class's own layout without checking names, so the number
        // of bytes consumed is the only sign that class and data disagree.
        if (end - start != std::size_t(entry->m_ByteSize))
            ReportSizeMismatch(entry->m_ClassID, end - start, entry->m_ByteSize);
        converted = false;
    }
    else
        ReadObjectByName(*object, *record->storedTree, *entry, start, flags);

    // The outputs are written only on this path; after an early return above they hold what the
    // caller put there.
    if (outConverted != nullptr)
        *outConverted = converted;
    if (outStoredTree != nullptr)
        *outStoredTree = record != nullptr ? record->storedTree.get() : nullptr;

    // The bits are added to the hide flags the object already has, after the transfer, so that
    // reading the fields cannot overwrite them.
    if ((flags & kLoadedFromBuiltinResources) != 0)
        object->SetHideFlags(object->GetHideFlags() | 15);
}

void SerializedFile::ReadObjectByName(Object& object, const TypeTree& storedTree, const SerializedObjectEntry& entry,
                                      std::size_t start, UInt32 flags)
{
    const std::size_t byteSize = std::size_t(entry.m_ByteSize);
    SafeBinaryRead transfer(flags);
    transfer.Init(storedTree, start, byteSize, flags);
    transfer.GetCache().Init(*m_Source, start, byteSize);
    // Fields the file does not hold keep their defaults.
    object.Reset();
    object.TransferSafeRead(transfer);
    // The writer stored the tree with the bytes, so a tree that does not span them exactly was damaged since: the
    // fields it misnames or misplaces were not read, and nothing else would say so. Format 3 trees do not record
    // padding and cannot be held to this.
    const std::size_t described = transfer.StoredEnd() - start;
    // For an entry of 40 bytes, reading up to 44 reports a size mismatch. Reading 36 passes
    // quietly if the layout spans 40, but a layout spanning 36 is reported as damage.
    const std::size_t end = transfer.End();
    // Reading fewer bytes than stored is normal when fields were dropped.
    if (end - start > byteSize)
        ReportSizeMismatch(entry.m_ClassID, end - start, entry.m_ByteSize);
    else if (described != byteSize && m_FormatVersion != 3)
        ErrorString(FormatString("The object with path ID %d (%s) of the file '%s' does not match the layout the file "
                                 "stores for it (the layout spans %lld bytes, the object has %d): the file is damaged, "
                                 "and fields of the object may have been read wrongly or not at all.",
                                 int(entry.m_PathID), Object::ClassNameOf(entry.m_ClassID),
                                 m_Source->PathName().c_str(), static_cast<long long>(described), int(entry.m_ByteSize))
                        .c_str());
}
