/*
 * Opens serialized files on demand by file index and turns each stored pointer or instance ID into
 * a (file index, local ID) pair, from which an object is read. A request travels from a hook to
 * the manager, through the Remapper to a key, through OpenFileLocked to the file, and then into
 * ReadObjectLocked, which makes that file the active one while it reads. Pointers met during the
 * read are resolved against the top of the active-file stack. PlayerPersistentManager supplies the
 * path numbering, and its path list and the per-file tables must grow together. Nearly all of this
 * state is guarded by the re-entrant file-table lock.
 */
#include "Runtime/Persistence/PersistentManager.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Persistence/SerializedFile.h"
#include "Runtime/Serialize/TransferFlags.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Utilities/Check.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <limits>

namespace
{
// Not owned here: the constructor sets it and the destructor clears it, so the hooks below test
// for null before each call.
PersistentManager* s_Instance = nullptr;

// Floor for the Remapper's counter, applied by ReserveLowInstanceIDs.
constexpr SInt32 kReservedFileInstanceIDs = 10000;

// --- The object system's calls into the persistent manager ---
Object* HookLoadObjectThreadSafe(SInt32 instanceID)
{
    PersistentManager* manager = PersistentManager::Instance();
    return manager != nullptr ? manager->LoadObjectThreadSafe(instanceID) : nullptr;
}

bool HookIsObjectAvailable(SInt32 instanceID)
{
    PersistentManager* manager = PersistentManager::Instance();
    return manager != nullptr && manager->IsObjectAvailable(instanceID);
}

void HookMakeObjectUnpersistent(SInt32 instanceID, UnpersistMode mode)
{
    if (PersistentManager* manager = PersistentManager::Instance())
        manager->MakeObjectUnpersistent(instanceID, mode);
}

void HookSerializedPPtrToInstanceID(const SerializedPPtr& pointer, SInt32& instanceID)
{
    PersistentManager* manager = PersistentManager::Instance();
    // Without a manager the output is still written, as the null ID 0, so the caller never reads a
    // stale value.
    instanceID = manager != nullptr ? manager->SerializedPPtrToInstanceID(pointer.m_FileID, pointer.m_PathID) : 0;
}

void HookInstanceIDToSerializedPPtr(SInt32 instanceID, SerializedPPtr& pointer)
{
    PersistentManager* manager = PersistentManager::Instance();
    pointer = manager != nullptr ? manager->InstanceIDToSerializedPPtr(instanceID) : SerializedPPtr{0, 0};
}

Object* HookReadObjectByInstanceID(SInt32 instanceID)
{
    PersistentManager* manager = PersistentManager::Instance();
    return manager != nullptr ? manager->ReadObjectByInstanceID(instanceID) : nullptr;
}

// The entries are matched to the struct's fields by position. The two load functions have the same
// signature, so swapping them would still compile but would send main-thread loads down the
// loading thread's path.
const PersistentManagerHooks kPersistentManagerHooks = {
    &HookLoadObjectThreadSafe,   &HookReadObjectByInstanceID,     &HookIsObjectAvailable,
    &HookMakeObjectUnpersistent, &HookSerializedPPtrToInstanceID, &HookInstanceIDToSerializedPPtr,
};
} // namespace

// --- Construction ---

PersistentManager::PersistentManager(int cacheBlockCount)
    : m_Files(STLAllocator<FileEntry>(kMemSerialization)), m_IndexToFileID(STLAllocator<FileIDMap>(kMemSerialization)),
      m_FileIDToIndex(STLAllocator<FileIDMap>(kMemSerialization)), m_Remapper(TAVIX_NEW(Remapper, kMemSerialization)()),
      m_CacheBlockCount(cacheBlockCount), m_ThreadLoaded(STLAllocator<ThreadLoadedEntry>(kMemSerialization))
{
    s_Instance = this;
    SetPersistentManagerHooks(&kPersistentManagerHooks);
    // Files written by older versions name some types and fields differently.
    SafeBinaryRead::RegisterRenamedTypesAndConverters();
}

PersistentManager::~PersistentManager()
{
    {
        Mutex::AutoLock lock(m_FileTableMutex);
        // CloseFileLocked calls no virtual method. That matters here, because the derived part
        // with its path list is already gone when this destructor runs.
        for (SInt32 index = 0; index < SInt32(m_Files.size()); ++index)
            CloseFileLocked(index);
        TAVIX_DELETE(m_Remapper, kMemSerialization);
        m_Remapper = nullptr;
    }
    SetPersistentManagerHooks(nullptr);
    s_Instance = nullptr;
}

PersistentManager* PersistentManager::Instance()
{
    return s_Instance;
}

// One file index addresses all three tables, so they grow together. The caller must add its path
// in the same locked step, or paths and entries would drift apart.
void PersistentManager::AddFileEntry()
{
    m_Files.emplace_back();
    m_IndexToFileID.emplace_back(FileIDMap::key_compare(), STLAllocator<FileIDMap::value_type>(kMemSerialization));
    m_FileIDToIndex.emplace_back(FileIDMap::key_compare(), STLAllocator<FileIDMap::value_type>(kMemSerialization));
}

// --- Paths ---

void PersistentManager::SetPathRemap(const EngineString& name, const EngineString& target)
{
    Mutex::AutoLock lock(m_FileTableMutex);
    auto before = [](const std::pair<EngineString, EngineString>& entry, const EngineString& key)
    { return CompareIgnoreCase(entry.first, key) < 0; };
    // The list is kept sorted without regard to case, so this position is either the existing
    // entry or the place where a new one keeps the order.
    auto at = std::lower_bound(m_PathRemap.begin(), m_PathRemap.end(), name, before);
    const bool exists = at != m_PathRemap.end() && CompareIgnoreCase(at->first, name) == 0;
    if (target.empty())
    {
        if (exists)
            m_PathRemap.erase(at);
        return;
    }
    // A second registration does not replace the first: after mapping "Data" to "a", mapping
    // "data" to "b" still leaves "a". To change a target, remove the entry with an empty target
    // and then add it again.
    if (!exists)
        m_PathRemap.insert(at, {name, target});
}

EngineString PersistentManager::RemapPathName(const EngineString& name) const
{
    Mutex::AutoLock lock(m_FileTableMutex);
    // At most one entry can match, since SetPathRemap refuses names that differ only in case. The
    // target is returned exactly as registered; only unmapped names are made absolute.
    for (const auto& entry : m_PathRemap)
    {
        if (CompareIgnoreCase(entry.first, name) == 0)
            return entry.second;
    }
    return MakeAbsolutePath(name);
}

bool PersistentManager::IsBuiltinResourcesPath(const EngineString& path)
{
    // Whoever asks first fixes the index's spelling, so the test ignores letter case as the path map does.
    return CompareIgnoreCase(path.c_str(), kBuiltinResourcesPath) == 0;
}

// --- Files ---

SerializedFile* PersistentManager::GetSerializedFileByIndex(SInt32 index)
{
    Mutex::AutoLock lock(m_FileTableMutex);
    return OpenFileLocked(index);
}

// The caller holds the file-table lock, and the returned pointer is good only until the entry is
// closed. A failure leaves the entry untouched, which is why a later request simply tries again.
SerializedFile* PersistentManager::OpenFileLocked(SInt32 index)
{
    if (index < 0 || index >= SInt32(m_Files.size()))
        return nullptr;
    FileEntry& entry = m_Files[index];
    if (entry.file != nullptr)
        return entry.file;
    const EngineString path = FileIndexToPath(index);
    if (path.empty())
        return nullptr;
    const EngineString realPath = RemapPathName(path);
    if (!FileExists(realPath))
        return nullptr;
    // The test uses the name objects refer to, not realPath, because the remap may have turned the
    // built-in name into something quite different.
    const UInt32 flags = IsBuiltinResourcesPath(path) ? UInt32(kLoadedFromBuiltinResources) : 0u;

    SerializedFile* file = TAVIX_NEW(SerializedFile, kMemSerialization)();
    // Slots stay null for companion files that do not exist. Each one present is found by adding
    // its kind's extension to the real path of the serialized file.
    ResourceImage* images[ResourceImage::kResourceImageKindCount] = {};
    for (int kind = 0; kind < ResourceImage::kResourceImageKindCount; ++kind)
    {
        const EngineString imagePath = AppendPathExtension(realPath, ResourceImage::kExtensions[kind]);
        if (FileExists(imagePath))
            images[kind] =
                TAVIX_NEW(ResourceImage, kMemResource)(imagePath, kind == ResourceImage::kResourceImageStreamed);
    }
    // Until this succeeds nothing is stored in the entry, so the file and its images are still
    // local and have to be deleted here on failure.
    if (!file->InitializeRead(realPath, images, kPersistentFileBlockSize, m_CacheBlockCount, flags, 0))
    {
        TAVIX_DELETE(file, kMemSerialization);
        for (ResourceImage* image : images)
            TAVIX_DELETE(image, kMemResource);
        return nullptr;
    }
    entry.file = file;
    // The images must be stored before RegisterExternals runs: it can add file entries, which may
    // move m_Files and leave the entry reference dangling.
    std::copy(std::begin(images), std::end(images), entry.images);
    RegisterExternals(index, *file);
    return file;
}

// Fills both file-ID maps of a newly opened file. Files it refers to receive an index but are not
// opened, so a chain of references does not pull in every file at once.
void PersistentManager::RegisterExternals(SInt32 index, SerializedFile& file)
{
    FileEntry& entry = m_Files[index];
    // This reference is used only before the loop, as new externals can move the table. The
    // maximum survives closing, so reopening a file never lowers it.
    entry.highestLocalID = std::max(entry.highestLocalID, file.GetHighestPathID());
    const SerializedFile::ExternalReferences& externals = file.GetExternalReferences();
    for (std::size_t i = 0; i < externals.size(); ++i)
    {
        // A file names the files it points into; one outside the data folder is never opened, and pointers into it
        // read as null.
        if (!IsConfinedRelativePath(externals[i].m_PathName))
        {
            ErrorString(FormatString("'%s' refers to the file '%s', which is outside the data folder: the reference "
                                     "is ignored",
                                     FileIndexToPath(index).c_str(), externals[i].m_PathName.c_str())
                            .c_str());
            continue;
        }
        // Indexes of new externals grow the tables: look the maps up again each time.
        const SInt32 other = ExternalToFileIndex(externals[i]);
        // File IDs count from 1 because 0 means the file itself. If file 4 lists externals with
        // indexes 7 and 9, the maps hold 7 to 1 and 9 to 2, and the reverse. A skipped external
        // still uses up its number, so the IDs after it keep matching what is stored in the file.
        m_IndexToFileID[index][other] = SInt32(i + 1);
        m_FileIDToIndex[index][SInt32(i + 1)] = other;
    }
    // Written after the loop so that the file's own index ends up as 0 even if one of its
    // externals names the file itself.
    m_IndexToFileID[index][index] = 0;
    m_FileIDToIndex[index][0] = index;
}

// Empties the entry but keeps its index, its highest local ID and the Remapper's IDs, so the file
// can be reopened and its objects keep their instance IDs. It also runs on entries that have no
// open file.
void PersistentManager::CloseFileLocked(SInt32 index)
{
    FileEntry& entry = m_Files[index];
    TAVIX_DELETE(entry.file, kMemSerialization);
    entry.file = nullptr;
    for (ResourceImage*& image : entry.images)
    {
        TAVIX_DELETE(image, kMemResource);
        image = nullptr;
    }
    entry.isStream = false;
    // The pairs are built again by RegisterExternals when the file is next opened.
    m_IndexToFileID[index].clear();
    m_FileIDToIndex[index].clear();
}

SerializedFile* PersistentManager::GetSerializedFile(const EngineString& path)
{
    Mutex::AutoLock lock(m_FileTableMutex);
    // An unknown path is given an index even when no such file exists; the result is then null,
    // but the index remains.
    return OpenFileLocked(PathToFileIndex(path, true));
}

bool PersistentManager::IsFileOpen(const EngineString& path)
{
    Mutex::AutoLock lock(m_FileTableMutex);
    const SInt32 index = PathToFileIndex(path, false);
    return index != -1 && m_Files[index].file != nullptr;
}

// Common end of the three explicit open methods, called with the file-table lock held. It takes
// over the file and the images in both outcomes: stored in the entry on success, deleted on
// failure. The file may be null when opened is false.
bool PersistentManager::FinishStreamOpen(SInt32 index, const EngineString& path, SerializedFile* file, bool opened,
                                         bool isStream,
                                         ResourceImage* const images[ResourceImage::kResourceImageKindCount])
{
    if (!opened)
    {
        TAVIX_DELETE(file, kMemSerialization);
        for (int kind = 0; images != nullptr && kind < ResourceImage::kResourceImageKindCount; ++kind)
            TAVIX_DELETE(images[kind], kMemResource);
        return false;
    }
    m_Files[index].file = file;
    for (int kind = 0; images != nullptr && kind < ResourceImage::kResourceImageKindCount; ++kind)
        m_Files[index].images[kind] = images[kind];
    m_Files[index].isStream = isStream;
    RegisterExternals(index, *file);
    // Taken inside the file-table lock, as the lock order requires; taking them the other way
    // round elsewhere could deadlock.
    Mutex::AutoLock streamLock(m_StreamSetMutex);
    m_LoadedStreams.insert(path);
    return true;
}

bool PersistentManager::LoadStream(const EngineString& path, const EngineString& filePath)
{
    Mutex::AutoLock lock(m_FileTableMutex);
    const SInt32 index = PathToFileIndex(path, true);
    if (m_Files[index].file != nullptr)
    {
        ErrorString("Tryng to load a stream which is already loaded.");
        // The file it replaces is closed, not dropped: its handle, blocks and trees would be lost otherwise.
        CloseFileLocked(index);
    }
    if (!FileExists(filePath))
        return false;
    ResourceImage* const noImages[ResourceImage::kResourceImageKindCount] = {};
    SerializedFile* file = TAVIX_NEW(SerializedFile, kMemSerialization)();
    const bool opened = file->InitializeRead(filePath, noImages, kPersistentFileBlockSize, m_CacheBlockCount,
                                             kLoadedFromSerializedFile, 0);
    // Marked as a stream so that UnloadUnusedSerializedFiles leaves it open: it was read from
    // filePath, while a reopening would look under path.
    return FinishStreamOpen(index, path, file, opened, true);
}

bool PersistentManager::LoadStreamFromFile(const EngineString& path, const EngineString& filePath, UInt32 transferFlags,
                                           std::size_t offset,
                                           ResourceImage* const images[ResourceImage::kResourceImageKindCount])
{
    Mutex::AutoLock lock(m_FileTableMutex);
    const SInt32 index = PathToFileIndex(path, true);
    SerializedFile* file = nullptr;
    bool opened = false;
    // Unlike LoadStream, a file already open under this path is left alone and the call fails. The
    // file pointer then stays null and FinishStreamOpen only disposes of the images given.
    if (m_Files[index].file == nullptr && FileExists(filePath))
    {
        file = TAVIX_NEW(SerializedFile, kMemSerialization)();
        opened =
            file->InitializeRead(filePath, images, kPersistentFileBlockSize, m_CacheBlockCount, transferFlags, offset);
    }
    return FinishStreamOpen(index, path, file, opened, false, images);
}

bool PersistentManager::LoadFileFromMemoryBlocks(const EngineString& path, UInt8* const* blocks, std::size_t offset,
                                                 std::size_t end,
                                                 ResourceImage* const images[ResourceImage::kResourceImageKindCount])
{
    Mutex::AutoLock lock(m_FileTableMutex);
    const SInt32 index = PathToFileIndex(path, true);
    // A file already in the entry is closed first rather than lost.
    CloseFileLocked(index);
    UInt32 flags = kLoadedFromSerializedFile;
    if (IsBuiltinResourcesPath(path))
        flags |= kLoadedFromBuiltinResources;
    SerializedFile* file = TAVIX_NEW(SerializedFile, kMemSerialization)();
    // The end goes before the offset here, the reverse of this method's own parameters. Both are
    // plain sizes, so the compiler would not notice a swap.
    const bool opened = file->InitializeReadFromMemoryBlocks(RemapPathName(path), blocks, end, offset, flags, images);
    return FinishStreamOpen(index, path, file, opened, false, images);
}

bool PersistentManager::IsStreamLoaded(const EngineString& path)
{
    // Only the stream-set lock is taken, so this question does not wait behind an object read,
    // which holds the file-table lock throughout.
    Mutex::AutoLock lock(m_StreamSetMutex);
    return m_LoadedStreams.count(path) != 0;
}

void PersistentManager::UnloadStream(const EngineString& path)
{
    Mutex::AutoLock lock(m_FileTableMutex);
    // Looked up without creating, so unloading an unknown path does not add an entry for it.
    const SInt32 index = PathToFileIndex(path, false);
    if (index == -1 || m_Files[index].file == nullptr)
        return;
    CloseFileLocked(index);
    Mutex::AutoLock streamLock(m_StreamSetMutex);
    m_LoadedStreams.erase(path);
}

// Whether a file still has live objects is not checked. Closing is harmless to instance IDs, and
// the file opens again on the next request for one of its objects.
void PersistentManager::UnloadUnusedSerializedFiles()
{
    Mutex::AutoLock lock(m_FileTableMutex);
    int closed = 0;
    int kept = 0;
    for (SInt32 index = 0; index < SInt32(m_Files.size()); ++index)
    {
        const FileEntry& entry = m_Files[index];
        if (entry.file == nullptr)
            continue;
        // OpenFileLocked can only reopen a file from its remapped path on disk, which is not where
        // these two kinds came from, so they are kept.
        if (entry.file->IsMemoryBlockFile() || entry.isStream)
        {
            ++kept;
            continue;
        }
        CloseFileLocked(index);
        ++closed;
    }
    ConsolePrintf(
        "Unloading %d Unused Serialized files (Serialized files now loaded: %d / Dirty serialized files: %d)\n", closed,
        kept, 0);
}

// --- Objects ---

SInt32 PersistentManager::GetInstanceIDFromPathAndLocalID(const EngineString& path, SInt32 localID)
{
    Mutex::AutoLock lock(m_FileTableMutex);
    // The ID is made without opening the file or checking that the object exists; a wrong local ID
    // shows up only when the object is loaded.
    return m_Remapper->GetOrCreateInstanceID({PathToFileIndex(path, true), localID});
}

SInt32 PersistentManager::GetClassIDOfLocalID(const EngineString& path, SInt32 localID)
{
    Mutex::AutoLock lock(m_FileTableMutex);
    SerializedFile* file = OpenFileLocked(PathToFileIndex(path, true));
    if (file == nullptr || !file->HasObject(localID))
        return -1;
    return file->GetClassID(localID);
}

// The keys are looked up once under the lock and sorted outside it, so the comparison needs
// neither. With 30 in file 2 at local ID 5, 12 in file 0 at 9, 14 in file 0 at 3 and -7 unknown,
// the list 30, -7, 12, 14 becomes 14, 12, 30, -7.
void PersistentManager::SortInstanceIDsByFilePosition(dynamic_array<SInt32>& instanceIDs)
{
    struct Located
    {
        SerializedObjectKey key;
        SInt32 instanceID;
    };
    dynamic_array<Located> located(kMemTempAlloc);
    located.reserve(instanceIDs.size());
    {
        Mutex::AutoLock lock(m_FileTableMutex);
        for (SInt32 instanceID : instanceIDs)
        {
            Located entry{{}, instanceID};
            // IDs without a key get the largest file index, which puts them last; as they all
            // compare equal, the stable sort keeps their order.
            if (!m_Remapper->InstanceIDToKey(instanceID, entry.key))
                entry.key = {std::numeric_limits<SInt32>::max(), 0};
            located.push_back(entry);
        }
    }
    std::stable_sort(located.begin(), located.end(), [](const Located& a, const Located& b) { return a.key < b.key; });
    for (std::size_t i = 0; i < located.size(); ++i)
        instanceIDs[i] = located[i].instanceID;
}

bool PersistentManager::IsObjectAvailable(SInt32 instanceID)
{
    Mutex::AutoLock lock(m_FileTableMutex);
    // Asked first because an object on the loading thread needs no look at its file. The checks
    // further down may open the file.
    if (IsThreadLoadingOrLoaded(instanceID))
        return true;
    SerializedObjectKey key;
    if (!m_Remapper->InstanceIDToKey(instanceID, key))
        return false;
    SerializedFile* file = OpenFileLocked(key.serializedFileIndex);
    if (file == nullptr || !file->HasObject(key.localIdentifierInFile))
        return false;
    // A stored object whose class is not registered, or is abstract, could not be created, so it
    // counts as unavailable.
    const ClassRecord* record = Object::FindClassRecord(file->GetClassID(key.localIdentifierInFile));
    return record != nullptr && !record->isAbstract;
}

// Reads one object with the file-table lock held by the caller. With existing null a new object is
// made; otherwise the data is read into the given one. Returns null when the file cannot be opened
// or the read yields nothing.
Object* PersistentManager::ReadObjectLocked(SInt32 fileIndex, SInt32 localID, SInt32 instanceID, Object* existing,
                                            bool persistent)
{
    SerializedFile* file = OpenFileLocked(fileIndex);
    if (file == nullptr)
        return nullptr;
    Object* object = existing;
    {
        // Pointers inside the object are resolved against this file, so it must be on top of the
        // stack during the read. The scope ends before the awake call, so that work done there is
        // not taken to belong to this file.
        ActiveFileScope active(*this, fileIndex);
        const TypeTree* storedTree = nullptr;
        bool converted = false;
        file->ReadObject(localID, instanceID, kCreateObjectDefault, persistent, &storedTree, &converted, object);
    }
    if (object != nullptr)
        object->AwakeObject(kAwakeReadOnMainThread);
    return object;
}

Object* PersistentManager::LoadObjectThreadSafe(SInt32 instanceID)
{
    Mutex::AutoLock lock(m_FileTableMutex);
    // An object the loading thread read already is handed over at once rather than read a second time.
    bool listed;
    {
        // Held only for the search. The file-table lock stays held across the call below, as
        // ActivateThreadedObject demands of its caller.
        Mutex::AutoLock threadLock(m_ThreadLoadedMutex);
        listed = FindThreadLoadedEntry(instanceID) != m_ThreadLoaded.end();
    }
    if (listed)
        return ActivateThreadedObject(instanceID);
    SerializedObjectKey key;
    if (!m_Remapper->InstanceIDToKey(instanceID, key) || key.serializedFileIndex == -1)
        return nullptr;
    // An object of a scene being loaded on this thread, asked for by one read before it, is a scene object as its
    // neighbours are: not the file's.
    return ReadObjectLocked(key.serializedFileIndex, key.localIdentifierInFile, instanceID, nullptr,
                            m_Remapper->IsMapped(instanceID));
}

bool PersistentManager::ReloadObjectFromDisk(Object& object)
{
    Mutex::AutoLock lock(m_FileTableMutex);
    SerializedObjectKey key;
    TAVIX_CHECK_OR_RETURN(m_Remapper->InstanceIDToKey(object.GetInstanceID(), key),
                          "Trying to reload asset from disk that is not stored on disk", false);
    TAVIX_CHECK_OR_RETURN(key.serializedFileIndex != -1 && OpenFileLocked(key.serializedFileIndex) != nullptr,
                          "Trying to reload asset but can't find object on disk", false);
    // Passing the object itself makes the read fill it in place, so pointers to it stay valid.
    ReadObjectLocked(key.serializedFileIndex, key.localIdentifierInFile, object.GetInstanceID(), &object, true);
    return true;
}

void PersistentManager::MakeObjectUnpersistent(SInt32 instanceID, UnpersistMode mode)
{
    // Null for an object that is not loaded; its ID can still be detached and its stored entry
    // destroyed. A live object that is already not persistent has nothing to detach.
    Object* live = Object::FindByInstanceIDLocked(instanceID);
    if (live != nullptr && !live->IsPersistent())
        return;
    Mutex::AutoLock lock(m_FileTableMutex);
    if (mode == kUnpersistDestroyed || mode == kUnpersistMarkDestroyed)
    {
        SerializedObjectKey key;
        // The key has to be fetched before Remove below forgets it. A closed file is not opened
        // just to mark the object destroyed.
        if (m_Remapper->InstanceIDToKey(instanceID, key) && key.serializedFileIndex >= 0 &&
            key.serializedFileIndex < SInt32(m_Files.size()) && m_Files[key.serializedFileIndex].file != nullptr)
            m_Files[key.serializedFileIndex].file->DestroyObject(key.localIdentifierInFile);
    }
    m_Remapper->Remove(instanceID);
    if (live != nullptr)
        live->SetPersistentFlag(false);
}

void PersistentManager::GetLoadedInstanceIDsAtPath(const EngineString& path, EngineSet<SInt32>& instanceIDs)
{
    Mutex::AutoLock lock(m_FileTableMutex);
    const SInt32 index = PathToFileIndex(path, false);
    if (index != -1)
        m_Remapper->GetLiveInstanceIDsOfFile(index, instanceIDs);
}

bool PersistentManager::ForgetInstanceIDsOfFile(const EngineString& path)
{
    Mutex::AutoLock lock(m_FileTableMutex);
    const SInt32 index = PathToFileIndex(path, false);
    if (index == -1)
        return false;
    // RemoveFile reports the IDs it dropped, but they are not needed here. The path's index and
    // any open file stay as they are.
    dynamic_array<SInt32> removed(kMemTempAlloc);
    m_Remapper->RemoveFile(index, removed);
    return true;
}

void PersistentManager::ReserveLowInstanceIDs()
{
    {
        Mutex::AutoLock lock(m_FileTableMutex);
        // The counter is only ever raised: 3200 becomes 10000, while 12000 stays.
        if (m_Remapper->GetInstanceIDCounter() < kReservedFileInstanceIDs)
            m_Remapper->SetInstanceIDCounter(kReservedFileInstanceIDs);
    }
    Object::LowerInstanceIDCounter();
}

// --- Persistent pointers ---

PersistentManager::ActiveFileScope::ActiveFileScope(PersistentManager& manager, SInt32 fileIndex) : m_Manager(manager)
{
    // The lock is held for the life of the scope, not just for the push, so no other thread can
    // change which file is active. The mutex is re-entrant, so reading one object may trigger
    // reading another in a nested scope.
    m_Manager.m_FileTableMutex.Lock();
    m_Manager.m_ActiveFiles.push_back(fileIndex);
}

PersistentManager::ActiveFileScope::~ActiveFileScope()
{
    // Popped before unlocking, since the stack is guarded by that lock. Scopes must end in reverse
    // order of creation, or the wrong file would be removed.
    m_Manager.m_ActiveFiles.pop_back();
    m_Manager.m_FileTableMutex.Unlock();
}

SInt32 PersistentManager::SerializedPPtrToInstanceID(SInt32 fileID, SInt32 pathID)
{
    if (pathID == 0)
        return 0;
    Mutex::AutoLock lock(m_FileTableMutex);
    if (m_ActiveFiles.empty())
        return 0;
    // The innermost scope decides. With file 4 active and its file ID 2 mapped to index 9, the
    // pointer (2, 15) becomes the key (9, 15), while (0, 15) becomes (4, 15).
    SInt32 index = m_ActiveFiles.back();
    if (fileID != 0)
    {
        const FileIDMap& map = m_FileIDToIndex[index];
        auto found = map.find(fileID);
        // Externals refused by RegisterExternals have no pair, so pointers into them end here as
        // null.
        if (found == map.end())
            return 0;
        index = found->second;
    }
    // The target file is not opened; the pointer gets an ID now and the object is read when
    // something asks for it.
    return m_Remapper->GetOrCreateInstanceID({index, pathID});
}

EngineString PersistentManager::PathOfInstanceID(SInt32 instanceID) const
{
    Mutex::AutoLock lock(m_FileTableMutex);
    SerializedObjectKey key;
    if (instanceID == 0 || !m_Remapper->InstanceIDToKey(instanceID, key))
        return EngineString();
    return FileIndexToPath(key.serializedFileIndex);
}

SerializedPPtr PersistentManager::InstanceIDToSerializedPPtr(SInt32 instanceID)
{
    Mutex::AutoLock lock(m_FileTableMutex);
    SerializedObjectKey key;
    if (instanceID == 0 || !m_Remapper->InstanceIDToKey(instanceID, key))
        return {0, 0};
    const SInt32 fileID = GetFileIDForWriting(key);
    // Without a file ID the whole pointer is written as null, because a local ID alone would point
    // into the wrong file.
    if (fileID < 0)
        return {0, 0};
    return {fileID, key.localIdentifierInFile};
}

SInt32 PersistentManager::GetFileIDForWriting(const SerializedObjectKey& key)
{
    Mutex::AutoLock lock(m_FileTableMutex);
    if (m_ActiveFiles.empty())
        return -1;
    const SInt32 index = m_ActiveFiles.back();
    // An object in the file being written is found here too, through the file's own pair, and
    // yields 0.
    auto found = m_IndexToFileID[index].find(key.serializedFileIndex);
    if (found != m_IndexToFileID[index].end())
        return found->second;
    SerializedFile* file = m_Files[index].file;
    if (file == nullptr)
        return -1;
    file->AddExternalReference(FileIndexToFileIdentifier(key.serializedFileIndex));
    // The size is taken after the addition, which gives the new external its position plus one:
    // with two externals present, the third gets file ID 3. Both maps are updated so that the
    // pointer reads back to the same file.
    const SInt32 fileID = SInt32(file->GetExternalReferences().size());
    m_IndexToFileID[index][key.serializedFileIndex] = fileID;
    m_FileIDToIndex[index][fileID] = key.serializedFileIndex;
    return fileID;
}

// --- PlayerPersistentManager ---

PlayerPersistentManager::PlayerPersistentManager(int cacheBlockCount)
    : PersistentManager(cacheBlockCount), m_Paths(STLAllocator<EngineString>(kMemSerialization))
{
}

PlayerPersistentManager::~PlayerPersistentManager() = default;

SInt32 PlayerPersistentManager::ExternalToFileIndex(const ExternalFileReference& reference)
{
    return PathToFileIndex(reference.m_PathName, true);
}

// Letter case is folded for the lookup only. If "Level1" comes first, "LEVEL1" later returns the
// same index, and FileIndexToPath still answers "Level1".
SInt32 PlayerPersistentManager::PathToFileIndex(const EngineString& path, bool create)
{
    Mutex::AutoLock lock(GetFileTableMutex());
    const EngineString lowered = ToLower(path);
    auto found = m_PathToIndex.find(lowered);
    if (found != m_PathToIndex.end())
        return found->second;
    if (!create)
        return -1;
    // The new index is the list's size before the addition. The map, the path list and the base
    // class's tables all grow under one lock, so no thread sees an index without its entry.
    const SInt32 index = SInt32(m_Paths.size());
    m_PathToIndex.emplace(lowered, index);
    m_Paths.push_back(path);
    AddFileEntry();
    return index;
}

// Takes no lock itself, so call it with the file-table lock held while paths may still be added.
// An index out of range, such as -1, gives an empty path, which OpenFileLocked treats as no file.
EngineString PlayerPersistentManager::FileIndexToPath(SInt32 index) const
{
    if (index < 0 || index >= SInt32(m_Paths.size()))
        return EngineString();
    return m_Paths[index];
}

ExternalFileReference PlayerPersistentManager::FileIndexToFileIdentifier(SInt32 index) const
{
    ExternalFileReference reference;
    reference.m_PathName = FileIndexToPath(index);
    return reference;
}
