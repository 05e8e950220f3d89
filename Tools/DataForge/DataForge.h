#pragma once
// DataForge: the project's one writer of serialized files. Tests, fixtures, the fuzz corpus, the benchmarks and the
// demo game all make their data with it, so the reader is exercised on exactly what the engine's own transfer
// routines and type-tree builder produce.
//
// A forge collects objects (live engine objects, written when the file is written) and external references, then
// writes the whole file in one format version (2 to 9) and byte order:
//
//     DataForge forge;
//     forge.AddObject(1, *settings);                  // path IDs ascending is not required; the table is sorted
//     forge.AddExternal(sharedAssetsReference);       // file ID 1 in persistent pointers
//     DataForgeOptions options;                       // format 9, little-endian, type trees, "3.5.0f5"
//     options.bigEndian = true;
//     forge.WriteToFile("Data/level0", options);
//
// Objects are written with the binary writer (little-endian) and, for big-endian files, byte-swapped field by field
// along their type tree; raw blocks that hold numbers (a mesh's indices and vertices) are the tree's bytes, so the
// writer's swap flag has their classes write them turned. Each object starts on a multiple of 8 from the file's start,
// so a file placed at a multiple of 8 inside a larger stream keeps its alignment. Persistent pointers to objects of the
// forge are stored as file 0 and their path ID; pointers named with MapExternalObject as the given file and path ID;
// any other as null.
//
// A script behaviour written here has no script instance (the forge runs without the managed runtime), so its script
// fields come from a description (ScriptFieldForge) given with SetScriptFields. Objects whose layout follows the
// instance (script behaviours) get one stored tree per distinct layout, under negative type IDs.
//
// The forge keeps pointers to the objects it was given; they must live until the last write.

#include "Runtime/BaseClasses/PersistentManagerHooks.h"
#include "Runtime/Persistence/SerializedFileFormat.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <memory>

class BinaryWrite;
class Object;
class ScriptFieldForge;
class TypeTree;

// An object's stored form given by the caller instead of its class's transfer routine (ForgeStoredLayout.h).
class ForgeStoredLayout
{
public:
    virtual ~ForgeStoredLayout() = default;
    // The stored tree: root "Base", typed with the class name.
    virtual void BuildTree(TypeTree& tree) const = 0;
    virtual void Write(BinaryWrite& transfer) const = 0;
};

struct DataForgeOptions
{
    // 2 to 9.
    UInt32 formatVersion = kCurrentSerializedFileVersion;
    bool bigEndian = false;
    // Files without trees are read in the running engine's layout and must carry its version string.
    bool storeTypeTrees = true;
    // Path IDs stored in 8 bytes (formats 7 and later).
    bool longPathIDs = false;
    // Stored from format 7 on.
    EngineString versionString = kSerializedFileEngineVersion;
    // Stored from format 8 on.
    SInt32 targetPlatform = 5;
    // Stored from format 5 on.
    EngineString userInformation;
    // Format 9: the object data starts at the next multiple of this after the metadata (a power of two, >= 8).
    UInt32 dataAlignment = 16;
    // When set (little-endian files only), bulk data that classes keep in a GPU resource image (a texture's pixels)
    // is written into it instead of the file: the caller stores it beside the file as "<file>.resG".
    dynamic_array<UInt8>* gpuResourceImage = nullptr;
    // The same for bulk data that classes stream from a "<file>.resS" image (a clip that streams from disk).
    dynamic_array<UInt8>* streamedResourceImage = nullptr;
};

class DataForge
{
public:
    DataForge();
    ~DataForge();
    DataForge(const DataForge&) = delete;
    DataForge& operator=(const DataForge&) = delete;

    // Adds an object under a path ID; false (nothing added) for a path ID already used.
    bool AddObject(SInt32 pathID, Object& object);
    // Adds an object of the class stored in the given layout; false for a path ID already used. The objects of one
    // class in a file share one stored tree, so a class is written either in a layout or from live objects.
    bool AddObjectInLayout(SInt32 pathID, SInt32 classID, std::shared_ptr<const ForgeStoredLayout> layout);
    // Appends an external reference; the n-th one added is file ID n in persistent pointers.
    void AddExternal(const ExternalFileReference& reference);
    // Stores persistent pointers to this instance ID as (fileID, pathID).
    void MapExternalObject(SInt32 instanceID, SInt32 fileID, SInt32 pathID);
    // The script fields the behaviour's record ends with (replacing any given before); written after "m_Name".
    void SetScriptFields(const Object& behaviour, const ScriptFieldForge& fields);

    // Writes the file into out (replacing its contents); false for options it cannot write, and for a format 3
    // file with trees of a class that pads (format 3 trees do not record padding).
    bool WriteToMemory(const DataForgeOptions& options, dynamic_array<UInt8>& out) const;
    // Writes the file to path; false when the options are refused or the file cannot be written.
    bool WriteToFile(const EngineString& path, const DataForgeOptions& options) const;

    std::size_t GetObjectCount() const { return m_Objects.size(); }

private:
    struct ForgedObject
    {
        SInt32 pathID;
        // One of the two.
        Object* object;
        std::shared_ptr<const ForgeStoredLayout> layout;
        SInt32 layoutClassID;
    };

    EngineMap<SInt32, ForgedObject> m_Objects;
    EngineVector<ExternalFileReference> m_Externals;
    EngineMap<SInt32, SerializedPPtr> m_PointerMap;
    // By the behaviour's instance ID.
    EngineMap<SInt32, std::shared_ptr<const ScriptFieldForge>> m_ScriptFields;
};
