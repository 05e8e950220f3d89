#pragma once
// PersistentManager: the owner of every serialized file the player has open and the authority on which object
// lives where. Files are numbered by file index (never reused); a file opens the first time anything asks for one
// of its objects and may be closed and reopened any number of times; objects are read one at a time by instance
// ID; the Remapper turns (file index, local ID) into instance IDs and back. The object system reaches it through
// the hooks it registers at construction (PersistentManagerHooks.h).
//
// Per file, file ID 0 is the file itself and file ID i + 1 its i-th external reference; the two per-file maps hold
// exactly those pairs while the file is open.
//
// Locks (the engine's re-entrant Mutex), in this order: the file-table lock (file table, per-file maps, paths,
// remap table, Remapper, active-file stack and every SerializedFile; held for a whole object read on any thread),
// then the thread-loaded lock (objects read on the loading thread, waiting for the main thread), then the
// object-registry lock. The stream-set lock comes after the file-table lock. Shutdown alone takes the file-table
// lock inside the object-registry lock, once no other thread is left.
//
// PlayerPersistentManager (below) maps paths by their lower-cased form, so two spellings share one index and the
// first spelling is kept.

#include "Runtime/BaseClasses/PersistentManagerHooks.h"
#include "Runtime/Persistence/Remapper.h"
#include "Runtime/Persistence/SerializedFileFormat.h"
#include "Runtime/Serialize/ResourceImage.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <deque>

class Object;
class PendingAwakeList;
class SerializedFile;
class TypeTree;

// The path under which objects name the built-in resources file; start-up maps it into the data folder.
constexpr const char* kBuiltinResourcesPath = "library/tavix default resources";
// Bytes per block of every file cache, and the stream files' blocks in memory.
constexpr UInt32 kPersistentFileBlockSize = 7168;

// The progress of a threaded load, owned by its caller: each step adds to done (at most total) and, when a target
// is set, stores done * scale / total there (1.0 for a total of 0). The target may be read on another thread.
struct LoadProgress
{
    std::atomic<float>* target = nullptr;
    float scale = 1.0f;
    float total = 0.0f;
    float done = 0.0f;

    void Step(float count = 1.0f);
};

class PersistentManager
{
public:
    explicit PersistentManager(int cacheBlockCount);
    virtual ~PersistentManager();
    PersistentManager(const PersistentManager&) = delete;
    PersistentManager& operator=(const PersistentManager&) = delete;

    // The one instance, or null.
    static PersistentManager* Instance();

    // --- Paths (the virtual operations in slot order) ---
    // The index of a referenced file, created when new.
    virtual SInt32 ExternalToFileIndex(const ExternalFileReference& reference) = 0;
    // The index of a path; -1 when it is unknown and create is false.
    virtual SInt32 PathToFileIndex(const EngineString& path, bool create) = 0;
    virtual EngineString FileIndexToPath(SInt32 index) const = 0;
    // A reference holding the index's path name, the other fields empty.
    virtual ExternalFileReference FileIndexToFileIdentifier(SInt32 index) const = 0;

    // Maps a name to a target path (an empty target removes the entry). An existing entry for the name, in any
    // letter case, is kept.
    void SetPathRemap(const EngineString& name, const EngineString& target);
    // The registered target of a name, else the name made absolute.
    EngineString RemapPathName(const EngineString& name) const;

    // --- Files ---
    // The open file of an index, opened on first use; null when it cannot be opened (retried on the next request).
    SerializedFile* GetSerializedFileByIndex(SInt32 index);
    SerializedFile* GetSerializedFile(const EngineString& path);
    bool IsFileOpen(const EngineString& path);
    // Opens a downloaded file as a stream registered under path.
    bool LoadStream(const EngineString& path, const EngineString& filePath);
    // Opens a file on disk whose serialized data starts at the offset (an uncompressed bundle). The resource images
    // given (null, or three, null where absent: the bundle's resource files) belong to the file from then on,
    // whether or not it opens.
    bool LoadStreamFromFile(const EngineString& path, const EngineString& filePath, UInt32 transferFlags,
                            std::size_t offset,
                            ResourceImage* const images[ResourceImage::kResourceImageKindCount] = nullptr);
    // Registers a file whose bytes are [offset, end) of 102400-byte memory blocks (the caller's, unchanged while
    // the file is open). Resource images as for LoadStreamFromFile.
    bool LoadFileFromMemoryBlocks(const EngineString& path, UInt8* const* blocks, std::size_t offset, std::size_t end,
                                  ResourceImage* const images[ResourceImage::kResourceImageKindCount] = nullptr);
    bool IsStreamLoaded(const EngineString& path);
    // Closes the file of path and forgets it as a stream; its instance IDs stay.
    void UnloadStream(const EngineString& path);
    // Closes every open file that is neither held in memory blocks nor a stream.
    void UnloadUnusedSerializedFiles();
    void LockFileTable() { m_FileTableMutex.Lock(); }
    void UnlockFileTable() { m_FileTableMutex.Unlock(); }

    // --- Objects ---
    SInt32 GetInstanceIDFromPathAndLocalID(const EngineString& path, SInt32 localID);
    // The stored class ID of the object; -1 when the file cannot be opened or holds no live entry for it.
    SInt32 GetClassIDOfLocalID(const EngineString& path, SInt32 localID);
    // True when the object is waiting on the loading thread or its file holds a live entry of a concrete class.
    bool IsObjectAvailable(SInt32 instanceID);
    // The main thread's load: reads the object from its file and awakes it (mode 1); null when it cannot.
    Object* LoadObjectThreadSafe(SInt32 instanceID);
    // Orders the IDs by where their objects lie: by file, then by local ID, as files list their objects. Reading
    // them in that order walks each file forwards through its few cached blocks. IDs of no file keep their order
    // after the others.
    void SortInstanceIDsByFilePosition(dynamic_array<SInt32>& instanceIDs);
    // Reads an object's stored data again into it; false with an error when it is not on disk.
    bool ReloadObjectFromDisk(Object& object);
    // Detaches an object from its file: the destroying modes also mark it destroyed in the open file.
    void MakeObjectUnpersistent(SInt32 instanceID, UnpersistMode mode);
    // The IDs of the file's objects that are live (unchanged when the path is unknown).
    void GetLoadedInstanceIDsAtPath(const EngineString& path, EngineSet<SInt32>& instanceIDs);
    // Forgets every ID of the file; false when the path is unknown.
    bool ForgetInstanceIDsOfFile(const EngineString& path);
    // The path of the file the object belongs to; empty for an object made at run time.
    EngineString PathOfInstanceID(SInt32 instanceID) const;
    // Once the global managers are loaded: file IDs continue above 10000, run-time IDs below -10000.
    void ReserveLowInstanceIDs();

    // --- Persistent pointers in files ---
    // A stored pointer of the file being read (top of the active-file stack) as an instance ID; 0 for null, an
    // unknown file ID or no file being read.
    SInt32 SerializedPPtrToInstanceID(SInt32 fileID, SInt32 pathID);
    // An instance ID as a stored pointer of the file being written; {0, 0} for 0 and unknown IDs.
    SerializedPPtr InstanceIDToSerializedPPtr(SInt32 instanceID);
    // The file ID under which the file being written names the key's file, adding an external when new; -1 when
    // no open file is being written.
    SInt32 GetFileIDForWriting(const SerializedObjectKey& key);
    // Makes a file the one being read or written for the scope (the active-file stack).
    class ActiveFileScope
    {
    public:
        ActiveFileScope(PersistentManager& manager, SInt32 fileIndex);
        ~ActiveFileScope();
        ActiveFileScope(const ActiveFileScope&) = delete;
        ActiveFileScope& operator=(const ActiveFileScope&) = delete;

    private:
        PersistentManager& m_Manager;
    };

    // --- Objects read on the loading thread (PersistentManager_ThreadLoading.cpp) ---
    // An object read there waits in the thread-loaded list, invisible to the instance-ID map, until the main thread
    // integrates it (a time-boxed share per frame, all at once at the end of a load, or at once when the main
    // thread asks for it).
    //
    // Loading thread. Reads one object into the list (the listed object when it is there already, null while it is
    // still being read); null when no file knows the ID.
    Object* ReadObjectByInstanceID(SInt32 instanceID);
    // Reads the objects of a list of IDs, skipping those already live or listed.
    void LoadObjectsThreaded(const SInt32* instanceIDs, SInt32 count, LoadProgress& progress);
    // Reads the listed local IDs of one file (count -1: every live object of a class that can be made; the IDs
    // used are returned in localIDs and instanceIDs). With preallocate the IDs are computed as base + 2 * local ID
    // and never enter the Remapper; local IDs below 1 are refused there, and a file whose IDs would overflow is
    // refused whole. 0 on success, 1 when the file cannot be opened or is refused.
    int LoadFileCompletelyThreaded(const EngineString& path, dynamic_array<SInt32>& localIDs,
                                   dynamic_array<SInt32>& instanceIDs, SInt32 count, bool preallocate,
                                   LoadProgress& progress);
    // Asks the main thread to integrate the list and waits until it is empty. Hold no persistent-manager lock.
    // The integrator, when given, is signalled once the request stands, so a main thread waiting for work wakes.
    void WaitForIntegration(Semaphore* integrator = nullptr);

    // Any thread.
    bool HasThreadLoadedObjects();
    // Whether a load waits for the main thread to integrate listed objects.
    bool HasObjectsAwaitingIntegration();
    bool IsThreadLoadingOrLoaded(SInt32 instanceID);
    Object* FindThreadLoadedObject(SInt32 instanceID);

    // Main thread. Hands one listed object over at once (the caller holds the file-table lock); null with an
    // error while it is still being read.
    Object* ActivateThreadedObject(SInt32 instanceID);
    // Integrates listed objects for about budget seconds (at least one), only while a load waits for it, and
    // never waits for the lock.
    void FinishThreadLoadedObjects(float budgetSeconds);
    // Integrates the whole list, awoken in group order.
    void IntegrateAllThreadLoadedObjects();
    // The two halves of the former, for callers that close the scene file in between: the first enters every
    // listed object into the map and the awake list, the second awakes them. Neither holds a lock on return.
    void ExtractThreadLoadedObjects(PendingAwakeList& objects);
    void AwakeExtractedObjects(PendingAwakeList& objects);

    Remapper& GetRemapper() { return *m_Remapper; }
    int GetCacheBlockCount() const { return m_CacheBlockCount; }
    Mutex& GetFileTableMutex() { return m_FileTableMutex; }

protected:
    // Grows every per-file table by one empty entry; subclasses call it when they add a path.
    void AddFileEntry();

private:
    using FileIDMap = EngineMap<SInt32, SInt32>;
    struct FileEntry
    {
        SerializedFile* file = nullptr;
        SInt32 highestLocalID = 0;
        ResourceImage* images[ResourceImage::kResourceImageKindCount] = {};
        bool isStream = false;
    };

    SerializedFile* OpenFileLocked(SInt32 index);
    void RegisterExternals(SInt32 index, SerializedFile& file);
    // Deletes the entry's file and images and empties both file-ID maps.
    void CloseFileLocked(SInt32 index);
    bool FinishStreamOpen(SInt32 index, const EngineString& path, SerializedFile* file, bool opened, bool isStream,
                          ResourceImage* const images[ResourceImage::kResourceImageKindCount] = nullptr);
    Object* ReadObjectLocked(SInt32 fileIndex, SInt32 localID, SInt32 instanceID, Object* existing, bool persistent);

    // One object read on the loading thread; the object is null while it is read or when the read gave nothing.
    struct ThreadLoadedEntry
    {
        SInt32 instanceID = 0;
        const TypeTree* storedTypeTree = nullptr;
        bool converted = false;
        Object* object = nullptr;
        bool threadAwakeDone = false;
    };
    using ThreadLoadedList = EngineList<ThreadLoadedEntry>;

    // Under the file-table lock: appends an entry, reads the object of the active file into it and thread-awakes it.
    Object* ReadIntoThreadLoadedEntry(SerializedFile& file, SInt32 localID, SInt32 instanceID, bool persistent);
    // Zeroes the IDs that are listed or live already.
    void SkipLoadedIDs(SInt32* instanceIDs, SInt32 count);
    // Whether an object of a list or file being loaded was read since the load began, because an object read before
    // it asked for it (a behaviour for its script, say): a second read would make an unregistered twin.
    bool WasReadMeanwhile(SInt32 instanceID);
    // Entered with the thread-loaded lock held, which it releases: enters the object into the map and awakes it.
    void IntegrateThreadLoadedEntry(ThreadLoadedList::iterator entry);
    ThreadLoadedList::iterator FindThreadLoadedEntry(SInt32 instanceID);
    static bool IsBuiltinResourcesPath(const EngineString& path);

    EngineVector<FileEntry> m_Files;
    EngineVector<FileIDMap> m_IndexToFileID;
    EngineVector<FileIDMap> m_FileIDToIndex;
    Remapper* m_Remapper;
    EngineVector<std::pair<EngineString, EngineString>> m_PathRemap;
    int m_CacheBlockCount;
    std::deque<SInt32> m_ActiveFiles;
    EngineSet<EngineString> m_LoadedStreams;
    mutable Mutex m_FileTableMutex;
    Mutex m_ThreadLoadedMutex;
    Mutex m_StreamSetMutex;
    // Read on the main thread without the lock, so it never waits for the loading thread.
    std::atomic<bool> m_IntegrationRequested{false};
    // Signalled by the main thread when it empties the list, so WaitForIntegration moves on at once.
    Semaphore m_ListDrained{1};
    ThreadLoadedList m_ThreadLoaded;
    EngineSet<SInt32> m_BeingRead;
};

class PlayerPersistentManager : public PersistentManager
{
public:
    explicit PlayerPersistentManager(int cacheBlockCount);
    ~PlayerPersistentManager() override;

    SInt32 ExternalToFileIndex(const ExternalFileReference& reference) override;
    SInt32 PathToFileIndex(const EngineString& path, bool create) override;
    EngineString FileIndexToPath(SInt32 index) const override;
    ExternalFileReference FileIndexToFileIdentifier(SInt32 index) const override;

private:
    EngineMap<EngineString, SInt32> m_PathToIndex;
    EngineVector<EngineString> m_Paths;
};
