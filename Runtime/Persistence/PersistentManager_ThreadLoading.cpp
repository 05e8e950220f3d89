// The persistent manager's second home for objects: the thread-loaded list. The loading thread reads objects into
// it under the file-table lock and runs their thread-side awake; the main thread later enters them into the
// instance-ID map and awakes them. Until then nothing but this list can find them.
//
// Locks: the loading thread holds the file-table lock for a whole read, list or file and takes the thread-loaded
// lock briefly inside it. The main thread's per-frame integration only tries the thread-loaded lock, and runs only
// while a load waits in WaitForIntegration, holding no persistent-manager lock.

#include "PlatformDependent/PlatformClock.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Persistence/SerializedFile.h"
#include "Runtime/Serialize/PendingAwakeList.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <limits>

namespace
{
// The longest the loading thread waits between looks at the list while the main thread integrates it; the main
// thread wakes it as soon as the list is empty.
constexpr double kIntegrationPollSeconds = 0.1;
} // namespace

void LoadProgress::Step(float count)
{
    done = std::min(done + count, total);
    if (target != nullptr)
        target->store(total == 0.0f ? 1.0f : done * scale / total, std::memory_order_relaxed);
}

PersistentManager::ThreadLoadedList::iterator PersistentManager::FindThreadLoadedEntry(SInt32 instanceID)
{
    return std::find_if(m_ThreadLoaded.begin(), m_ThreadLoaded.end(),
                        [instanceID](const ThreadLoadedEntry& entry) { return entry.instanceID == instanceID; });
}

// --- Loading thread ---

Object* PersistentManager::ReadIntoThreadLoadedEntry(SerializedFile& file, SInt32 localID, SInt32 instanceID,
                                                     bool persistent)
{
    ThreadLoadedList::iterator entry;
    {
        Mutex::AutoLock threadLock(m_ThreadLoadedMutex);
        entry = m_ThreadLoaded.insert(m_ThreadLoaded.end(), ThreadLoadedEntry{instanceID});
    }
    Object* object = nullptr;
    const TypeTree* storedTree = nullptr;
    bool converted = false;
    file.ReadObject(localID, instanceID, kCreateObjectFromNonMainThread, persistent, &storedTree, &converted, object);
    {
        Mutex::AutoLock threadLock(m_ThreadLoadedMutex);
        entry->object = object;
        entry->storedTypeTree = storedTree;
        entry->converted = converted;
    }
    if (object != nullptr)
        object->ThreadAwake();
    // Set also when the read gave nothing, so the entry can leave the list.
    Mutex::AutoLock threadLock(m_ThreadLoadedMutex);
    entry->threadAwakeDone = true;
    return object;
}

Object* PersistentManager::ReadObjectByInstanceID(SInt32 instanceID)
{
    Mutex::AutoLock lock(m_FileTableMutex);
    {
        // Listed means read already, or being read further up this thread's stack (an object that names itself or
        // one that names it back): reading it again would never end. Until its read is done it gives nothing.
        Mutex::AutoLock threadLock(m_ThreadLoadedMutex);
        auto entry = FindThreadLoadedEntry(instanceID);
        if (entry != m_ThreadLoaded.end())
            return entry->object;
    }
    SerializedObjectKey key;
    if (!m_Remapper->InstanceIDToKey(instanceID, key) || key.serializedFileIndex == -1)
        return nullptr;
    SerializedFile* file = OpenFileLocked(key.serializedFileIndex);
    if (file == nullptr)
        return nullptr;
    // Objects of a preallocated scene load are not the file's: they do not go back to it when destroyed.
    const bool persistent = m_Remapper->IsMapped(instanceID);
    {
        Mutex::AutoLock threadLock(m_ThreadLoadedMutex);
        m_BeingRead.insert(instanceID);
    }
    ActiveFileScope active(*this, key.serializedFileIndex);
    return ReadIntoThreadLoadedEntry(*file, key.localIdentifierInFile, instanceID, persistent);
}

bool PersistentManager::WasReadMeanwhile(SInt32 instanceID)
{
    {
        Mutex::AutoLock threadLock(m_ThreadLoadedMutex);
        if (m_BeingRead.count(instanceID) != 0)
            return true;
    }
    // A load run on the main thread reads such a request at once into the instance-ID map.
    return Object::FindByInstanceIDLocked(instanceID) != nullptr;
}

void PersistentManager::SkipLoadedIDs(SInt32* instanceIDs, SInt32 count)
{
    {
        Mutex::AutoLock threadLock(m_ThreadLoadedMutex);
        for (SInt32 i = 0; i < count; ++i)
        {
            if (instanceIDs[i] != 0 && FindThreadLoadedEntry(instanceIDs[i]) != m_ThreadLoaded.end())
                instanceIDs[i] = 0;
        }
    }
    ClearLiveInstanceIDs(instanceIDs, count);
}

void PersistentManager::LoadObjectsThreaded(const SInt32* instanceIDs, SInt32 count, LoadProgress& progress)
{
    if (count <= 0)
        return;
    Mutex::AutoLock lock(m_FileTableMutex);
    dynamic_array<SInt32> ids(kMemTempAlloc);
    ids.assign(instanceIDs, instanceIDs + count);
    SkipLoadedIDs(ids.data(), count);
    for (SInt32 instanceID : ids)
    {
        SerializedObjectKey key;
        SerializedFile* file = nullptr;
        // The IDs listed before the load were skipped above, and every read since is in the being-read set.
        if (instanceID != 0 && !WasReadMeanwhile(instanceID) && m_Remapper->InstanceIDToKey(instanceID, key))
            file = OpenFileLocked(key.serializedFileIndex);
        if (file != nullptr)
        {
            {
                Mutex::AutoLock threadLock(m_ThreadLoadedMutex);
                m_BeingRead.insert(instanceID);
            }
            ActiveFileScope active(*this, key.serializedFileIndex);
            ReadIntoThreadLoadedEntry(*file, key.localIdentifierInFile, instanceID, true);
        }
        progress.Step();
    }
    Mutex::AutoLock threadLock(m_ThreadLoadedMutex);
    m_BeingRead.clear();
}

int PersistentManager::LoadFileCompletelyThreaded(const EngineString& path, dynamic_array<SInt32>& localIDs,
                                                  dynamic_array<SInt32>& instanceIDs, SInt32 count, bool preallocate,
                                                  LoadProgress& progress)
{
    Mutex::AutoLock lock(m_FileTableMutex);
    const SInt32 index = PathToFileIndex(path, true);
    SerializedFile* file = OpenFileLocked(index);
    if (file == nullptr)
        return 1;
    if (count == -1)
    {
        localIDs.clear();
        file->GetAllObjectIDs(localIDs);
        count = SInt32(localIDs.size());
        progress.total += float(count);
    }
    count = std::clamp<SInt32>(count, 0, SInt32(localIDs.size()));
    instanceIDs.resize_zeroed(UInt32(count));

    if (!preallocate)
    {
        for (SInt32 i = 0; i < count; ++i)
            instanceIDs[i] = m_Remapper->GetOrCreateInstanceID({index, localIDs[i]});
        SkipLoadedIDs(instanceIDs.data(), count);
    }
    else
    {
        // The IDs are computed from the local IDs the file stores: a local ID below 1 would land on another file's
        // IDs or on run-time IDs, and a large one must not wrap the counter.
        SInt64 largest = 0;
        for (SInt32 i = 0; i < count; ++i)
            largest = std::max<SInt64>(largest, localIDs[i]);
        const SInt64 base = SInt64(m_Remapper->GetInstanceIDCounter()) + 2;
        const SInt64 last = base + 2 * largest;
        if (last > SInt64(std::numeric_limits<SInt32>::max()) - 2)
        {
            ErrorString(FormatString("The objects of '%s' could not be loaded: their local IDs (up to %lld) leave no "
                                     "room for instance IDs.",
                                     path.c_str(), static_cast<long long>(largest))
                            .c_str());
            instanceIDs.clear();
            return 1;
        }
        m_Remapper->SetInstanceIDCounter(SInt32(last));
        m_Remapper->SetPreallocatedRange(SInt32(base), SInt32(last), index);
        for (SInt32 i = 0; i < count; ++i)
        {
            if (localIDs[i] > 0)
            {
                instanceIDs[i] = SInt32(base + 2 * SInt64(localIDs[i]));
                continue;
            }
            ErrorString(FormatString("The object with local ID %d of '%s' was not loaded: scene objects need a "
                                     "positive local ID.",
                                     int(localIDs[i]), path.c_str())
                            .c_str());
        }
    }

    {
        ActiveFileScope active(*this, index);
        for (SInt32 i = 0; i < count; ++i)
        {
            const SInt32 instanceID = instanceIDs[i];
            if (instanceID != 0 && !WasReadMeanwhile(instanceID))
                ReadIntoThreadLoadedEntry(*file, localIDs[i], instanceID, !preallocate);
            progress.Step();
        }
    }
    {
        Mutex::AutoLock threadLock(m_ThreadLoadedMutex);
        m_BeingRead.clear();
    }
    if (preallocate)
        m_Remapper->SetPreallocatedRange(0, 0, -1);
    return 0;
}

void PersistentManager::WaitForIntegration(Semaphore* integrator)
{
    m_IntegrationRequested.store(true);
    if (integrator != nullptr)
        integrator->Signal();
    for (;;)
    {
        {
            // The flag is cleared under the lock, so an integration that looks at it under the lock never sees it
            // set once this load has moved on.
            Mutex::AutoLock threadLock(m_ThreadLoadedMutex);
            if (m_ThreadLoaded.empty())
            {
                m_IntegrationRequested.store(false);
                return;
            }
        }
        // A drain between the look above and this wait is kept in the semaphore's count.
        m_ListDrained.WaitForSignal(kIntegrationPollSeconds);
    }
}

// --- Any thread ---

bool PersistentManager::HasThreadLoadedObjects()
{
    Mutex::AutoLock threadLock(m_ThreadLoadedMutex);
    return !m_ThreadLoaded.empty();
}

bool PersistentManager::HasObjectsAwaitingIntegration()
{
    return m_IntegrationRequested.load() && HasThreadLoadedObjects();
}

bool PersistentManager::IsThreadLoadingOrLoaded(SInt32 instanceID)
{
    Mutex::AutoLock threadLock(m_ThreadLoadedMutex);
    return m_BeingRead.count(instanceID) != 0 || FindThreadLoadedEntry(instanceID) != m_ThreadLoaded.end();
}

Object* PersistentManager::FindThreadLoadedObject(SInt32 instanceID)
{
    Mutex::AutoLock threadLock(m_ThreadLoadedMutex);
    auto entry = FindThreadLoadedEntry(instanceID);
    return entry != m_ThreadLoaded.end() ? entry->object : nullptr;
}

// --- Main thread ---

void PersistentManager::IntegrateThreadLoadedEntry(ThreadLoadedList::iterator entry)
{
    Object* object = entry->object;
    m_ThreadLoaded.erase(entry);
    const bool drained = m_ThreadLoaded.empty();
    if (object != nullptr)
        Object::RegisterInstanceIDLocked(object);
    m_ThreadLoadedMutex.Unlock();
    if (object != nullptr)
        object->AwakeObject(kAwakeReadOnLoadingThread);
    if (drained)
        m_ListDrained.Signal();
}

Object* PersistentManager::ActivateThreadedObject(SInt32 instanceID)
{
    m_ThreadLoadedMutex.Lock();
    auto entry = FindThreadLoadedEntry(instanceID);
    if (entry == m_ThreadLoaded.end())
    {
        m_ThreadLoadedMutex.Unlock();
        return nullptr;
    }
    if (!entry->threadAwakeDone)
    {
        m_ThreadLoadedMutex.Unlock();
        ErrorString("Internal thread activation error. Activating object that has not been fully thread loaded.");
        return nullptr;
    }
    Object* object = entry->object;
    IntegrateThreadLoadedEntry(entry);
    return object;
}

void PersistentManager::FinishThreadLoadedObjects(float budgetSeconds)
{
    if (!m_IntegrationRequested.load())
        return;
    if (!m_ThreadLoadedMutex.TryLock())
        return;
    if (m_ThreadLoaded.empty() || !m_IntegrationRequested.load())
    {
        m_ThreadLoadedMutex.Unlock();
        return;
    }
    const double start = PlatformClockSeconds();
    for (;;)
    {
        auto front = m_ThreadLoaded.begin();
        if (!front->threadAwakeDone)
        {
            m_ThreadLoadedMutex.Unlock();
            ErrorString("Stalling Integration because ThreadAwake for object is not completed");
            return;
        }
        IntegrateThreadLoadedEntry(front);
        if (!m_IntegrationRequested.load() || !m_ThreadLoadedMutex.TryLock())
            return;
        if (m_ThreadLoaded.empty() || !m_IntegrationRequested.load() ||
            PlatformClockSeconds() - start > double(budgetSeconds))
        {
            m_ThreadLoadedMutex.Unlock();
            return;
        }
    }
}

void PersistentManager::ExtractThreadLoadedObjects(PendingAwakeList& objects)
{
    // The lock is released on return, with the list empty: holding it across the caller's file close and the awake
    // calls (which may load and so take the file-table lock) would invert the lock order.
    {
        Mutex::AutoLock threadLock(m_ThreadLoadedMutex);
        ObjectRegistryLock registryLock;
        objects.Reserve(UInt32(m_ThreadLoaded.size()));
        while (!m_ThreadLoaded.empty())
        {
            Object* object = m_ThreadLoaded.front().object;
            m_ThreadLoaded.pop_front();
            if (object == nullptr)
                continue;
            Object::RegisterInstanceID(object);
            objects.Add(*object);
        }
    }
    m_ListDrained.Signal();
}

void PersistentManager::AwakeExtractedObjects(PendingAwakeList& objects)
{
    objects.SortAndAwakeAll(kAwakeReadOnLoadingThread);
}

void PersistentManager::IntegrateAllThreadLoadedObjects()
{
    PendingAwakeList objects;
    ExtractThreadLoadedObjects(objects);
    AwakeExtractedObjects(objects);
}
