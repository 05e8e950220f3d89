#pragma once
// SerializedFile: one serialized file (a scene, "mainData", a shared-asset file, the built-in resources, a file in a
// bundle) opened for reading. Opening reads the header and the whole metadata block (type trees, object table,
// external references) once; objects are then read one at a time by path ID through the block cache, by the
// binary reader when the stored layout equals the running class's and by the name-matching reader otherwise.
//
// Owns its source (the block cache over the file or the memory blocks), the object table, the stored and generated
// trees of each type and the external references; the resource images are the caller's. Invariant after a
// successful open: every entry of the table lies inside the object data, the table is in file order, and each
// type's stored tree is the one the file holds. The file has no lock: its owner serialises every call.
//
// Layout: SerializedFileFormat.h. Failing opens are refused with false; a damaged file never reads outside its
// bytes, and other open files are not affected.

#include "Runtime/Persistence/SerializedFileFormat.h"
#include "Runtime/Serialize/ResourceImage.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <deque>
#include <memory>

class CacheReaderBase;
class Object;
class TypeTree;

class SerializedFile
{
public:
    using ExternalReferences = std::deque<ExternalFileReference, STLAllocator<ExternalFileReference>>;
    using ObjectTable = dynamic_array<SerializedObjectEntry>;

    SerializedFile();
    ~SerializedFile();
    SerializedFile(const SerializedFile&) = delete;
    SerializedFile& operator=(const SerializedFile&) = delete;

    // Opens a file on disk through a FileCacheReader (blockSize, cacheBlockCount), the file starting at readOffset.
    // resourceImages (three, null where absent) stay the caller's. False when the file is not a readable serialized
    // file; the caller then deletes this object.
    bool InitializeRead(const EngineString& path,
                        ResourceImage* const resourceImages[ResourceImage::kResourceImageKindCount], UInt32 blockSize,
                        int cacheBlockCount, UInt32 transferFlags, std::size_t readOffset);
    // Opens a file held in memory blocks of 102400 bytes (a decompressed stream); blocks stay the caller's and
    // unchanged while the file is open, and so do the resource images (null, or three, null where absent).
    bool InitializeReadFromMemoryBlocks(
        const EngineString& path, UInt8* const* blocks, std::size_t totalSize, std::size_t readOffset,
        UInt32 transferFlags, ResourceImage* const resourceImages[ResourceImage::kResourceImageKindCount] = nullptr);

    // Reads the object of pathID into object, creating it of the entry's class (with instanceID, creationMode) when
    // object is null. Nothing happens for an unknown or destroyed path ID. outStoredTree receives the stored tree
    // of the object's type (null without trees); outConverted whether the object was read by name.
    void ReadObject(SInt32 pathID, SInt32 instanceID, SInt32 creationMode, bool persistent,
                    const TypeTree** outStoredTree, bool* outConverted, Object*& object);

    // True when an entry with pathID exists and is not destroyed.
    bool HasObject(SInt32 pathID) const;
    // The class ID of pathID's entry; -1 for a path ID the table does not hold.
    SInt32 GetClassID(SInt32 pathID) const;
    // The largest path ID (the table's last), 0 for an empty table.
    SInt32 GetHighestPathID() const;
    // Appends, in table order, the path IDs of the entries that are not destroyed and whose class can be made.
    void GetAllObjectIDs(dynamic_array<SInt32>& pathIDs) const;
    // Marks pathID destroyed (true), or inserts a destroyed entry for it in sorted place (false).
    bool DestroyObject(SInt32 pathID);

    void AddExternalReference(const ExternalFileReference& reference);
    const ExternalReferences& GetExternalReferences() const { return m_Externals; }

    // --- What the file holds, for its owner and for tests ---
    const ObjectTable& GetObjects() const { return m_Objects; }
    // The stored tree of a type ID, or null.
    const TypeTree* GetStoredTypeTree(SInt32 typeID) const;
    bool ShouldSwapEndian() const { return m_SwapEndian; }
    bool IsModified() const { return m_Modified; }
    bool IsMemoryBlockFile() const { return m_MemoryBlockFile; }
    UInt32 GetTransferFlags() const { return m_TransferFlags; }
    SInt32 GetTargetPlatform() const { return m_TargetPlatform; }
    const EngineString& GetVersionString() const { return m_VersionString; }
    UInt32 GetFormatVersion() const { return m_FormatVersion; }
    std::size_t GetReadOffset() const { return m_ReadOffset; }

private:
    // The stored tree of a class and the running class's tree; equal caches IsEqualTypeTree of the two.
    struct TypeRecord
    {
        std::unique_ptr<TypeTree> storedTree;
        std::unique_ptr<TypeTree> currentTree;
        bool equal = false;
        void SetStored(std::unique_ptr<TypeTree> tree);
        void SetCurrent(std::unique_ptr<TypeTree> tree);
        void UpdateEqual();
    };
    friend class MetadataReader;

    bool OpenSource(UInt32 transferFlags, std::size_t readOffset);
    bool ReadHeader();
    bool ReadMetadata(const UInt8* data, std::size_t size, UInt64 dataOffset, UInt64 objectsEnd);
    const SerializedObjectEntry* FindEntry(SInt32 pathID) const;
    // FindEntry for ReadObject: whole-file loads read the entries in table order, so the entry after the last one
    // read is tried before the search.
    const SerializedObjectEntry* FindEntryToRead(SInt32 pathID);
    // The error for an object whose read consumed another number of bytes than it stores.
    void ReportSizeMismatch(SInt32 classID, std::size_t bytesRead, SInt32 byteSize) const;
    // Reads the object by name against its stored tree, after resetting it to its defaults.
    void ReadObjectByName(Object& object, const TypeTree& storedTree, const SerializedObjectEntry& entry,
                          std::size_t start, UInt32 flags);

    std::size_t m_ReadOffset;
    EngineMap<SInt32, TypeRecord> m_Types;
    ObjectTable m_Objects;
    std::size_t m_NextEntryToRead;
    bool m_SwapEndian;
    bool m_Modified;
    bool m_MemoryBlockFile;
    UInt32 m_TransferFlags;
    SInt32 m_TargetPlatform;
    ExternalReferences m_Externals;
    std::unique_ptr<CacheReaderBase> m_Source;
    ResourceImage* m_ResourceImages[ResourceImage::kResourceImageKindCount];
    UInt32 m_FormatVersion;
    EngineString m_VersionString;
};
