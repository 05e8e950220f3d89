#pragma once
// The download cache: downloaded asset bundles kept on disk so that a later request for the same URL and version is
// served without a download.
//
// Layout under the cache root (TAVIX_CACHE_ROOT when set, else "Tavix/WebPlayer/Cache" in the local application-data
// folder):
//   <root>/<company>_<product>/__info          the named cache's expiration and oldest use (CacheInfoFile)
//   <root>/<company>_<product>/<40-hex key>/   one bundle: its files and its own __info (BundleInfoFile)
//   <root>/Temp/<guid>/                        a bundle being written, with "__lock" held open by its writer
// Bundle folders appear only by a whole temporary folder being moved into place (CachedWebStreamWriters.h), and go
// by expiry, by MakeRoom (least recently used first), by CleanCache, or when a writer replaces them. A folder with
// a file in use is never deleted.
//
// CachingManager owns the current NamedCache (the game's), made on first use, and is the WebStreamCache the cache
// writers use. A NamedCache sums its bundle folders' sizes on a scan thread of its own; until that has finished it
// is not ready and cached downloads do not write into it. The cache lock guards bytes used and the entry set; the
// writers call in from their feeder threads.

#include "Runtime/Misc/CachedWebStreamWriters.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"

#include <atomic>
#include <set>
#include <vector>

class LoadCachedAssetBundleOperation;

// The longest a bundle or a named cache may go unused: 150 days.
constexpr SInt32 kMaximumCacheExpirationDelay = 12960000;

// Seconds since 1970, the clock of every time the cache stores.
SInt64 CacheTimeNow();

// Reads a bundle folder's "__info": -1, the last-used time, the number of files, then the file names. False when
// the file is missing or malformed, when a name would leave the folder, or (names wanted) when fewer names follow
// than announced or none at all.
bool ReadBundleInfo(const EngineString& folder, SInt64& time, std::vector<EngineString>* names);
// The same rules over the text of such a file.
bool ParseBundleInfo(const EngineString& text, SInt64& time, std::vector<EngineString>* names);
// The sum of the sizes of every file below the folder; 0 for a missing folder. Links are not followed.
SInt64 FolderSize(const EngineString& folder);

struct CacheEntry
{
    EngineString folder;
    SInt64 size = 0;
    SInt32 version = 0;
    SInt64 lastUsed = 0;
    // Equal times keep their insertion order.
    UInt64 sequence = 0;
    bool operator<(const CacheEntry& other) const
    {
        return lastUsed != other.lastUsed ? lastUsed < other.lastUsed : sequence < other.sequence;
    }
};

// One named cache folder and its accounting. Its scan thread (when opened with scan) adds every bundle folder, and
// deletes the expired ones; destruction stops and joins it.
class NamedCache
{
public:
    explicit NamedCache(const EngineString& root);
    ~NamedCache();
    NamedCache(const NamedCache&) = delete;
    NamedCache& operator=(const NamedCache&) = delete;

    // Names the cache, reads its expiration from its __info, and with scan starts summing its bundles (not ready
    // until done); without, it is ready at once with nothing counted.
    void Open(const EngineString& name, bool scan);
    // Deletes least recently used bundles not in use until bytes more fit; false when they still do not.
    bool MakeRoom(SInt64 bytes);
    // Counts a bundle folder of size bytes; an expired one is deleted instead.
    void AddEntry(const EngineString& folder, SInt64 size);
    // Moves a bundle to a new last-used time.
    void TouchEntry(const EngineString& folder, SInt64 time);
    // Writes __info when the folder exists; with refresh the expiration becomes now + delay first.
    void WriteCacheInfo(bool refresh);
    // The named cache folder joined with the relative path; with create the folder is made, and an empty path
    // answers a failure to.
    EngineString GetFolder(const EngineString& relative, bool create) const;
    // The bundle folder of (URL, version); empty when the URL gives no key.
    EngineString GetBundleFolder(const EngineString& url, SInt32 version) const;
    // Stops the scan (it is then ready) and waits for it.
    void StopScan();
    // Waits for the scan to finish its work.
    void WaitForScan();
    // Deletes the named cache folder unless a file in it is in use; the accounting is emptied on success.
    bool Clean();

    const EngineString& GetName() const { return m_Name; }
    bool IsReady() const { return m_Ready.load(); }
    SInt64 GetBytesUsed() const;
    SInt64 GetMaximumBytes() const;
    void SetMaximumBytes(SInt64 bytes);
    SInt64 GetExpiration() const { return m_Expiration.load(); }
    SInt32 GetExpirationDelay() const { return m_ExpirationDelay.load(); }
    // Caps the delay at kMaximumCacheExpirationDelay with an error, stores it and rewrites __info refreshed.
    void SetExpirationDelay(SInt32 seconds);
    std::vector<CacheEntry> GetEntries() const;

private:
    static void* ScanEntry(void* cache);
    void Scan();
    // Writes __info; the caller holds the cache lock.
    void WriteCacheInfoLocked();

    EngineString m_Root;
    EngineString m_Name;
    std::atomic<SInt64> m_Expiration{2147483647};
    std::atomic<SInt32> m_ExpirationDelay{kMaximumCacheExpirationDelay};
    mutable Mutex m_Mutex;
    SInt64 m_BytesUsed = 0;
    SInt64 m_MaximumBytes = 0x7FFFFFFFFFFFFFFFll;
    std::set<CacheEntry> m_Entries;
    UInt64 m_NextSequence = 0;
    std::atomic<bool> m_Ready{false};
    Thread m_ScanThread;
    bool m_ScanStarted = false;
};

// What scripts see of each named cache.
struct CacheIndex
{
    EngineString name;
    SInt32 bytesUsed = 0;
    SInt32 expires = 0;
};

class CachingManager : public WebStreamCache
{
public:
    // The manager, made on first use: it opens the game's cache, removes expired named caches and stale temporary
    // folders, and becomes the cache the web-stream writers use. Main thread.
    static CachingManager& Instance();
    static CachingManager* InstanceIfExists();
    // Stops the scan and deletes the manager (shutdown and tests); the writers then have no cache.
    static void Destroy();

    // The cache root; empty when no base folder is known.
    static EngineString GetCacheRootFolder();
    // "<company>_<product>": the older sanitiser's name when its folder exists, else the current one's. A name that
    // would leave the root is made safe.
    static EngineString GetCacheName();

    bool GetEnabled() const { return m_Enabled; }
    void SetEnabled(bool enabled) { m_Enabled = enabled; }
    bool IsReady() const { return m_Cache->IsReady(); }
    SInt64 GetSpaceOccupied() const { return m_Cache->GetBytesUsed(); }
    SInt64 GetSpaceFree() const { return m_Cache->GetMaximumBytes() - m_Cache->GetBytesUsed(); }
    SInt64 GetMaximumDiskSpace() const { return m_Cache->GetMaximumBytes(); }
    void SetMaximumDiskSpace(SInt64 bytes) { m_Cache->SetMaximumBytes(bytes); }
    SInt32 GetExpirationDelay() const { return m_Cache->GetExpirationDelay(); }
    void SetExpirationDelay(SInt32 seconds) { m_Cache->SetExpirationDelay(seconds); }
    NamedCache& GetCurrentCache() { return *m_Cache; }

    // Deletes every bundle of the current cache; false, with nothing changed, while a file of it is in use.
    bool CleanCache();
    // Deletes the named cache folder (the whole root for an empty name); false while a file in it is in use, or for
    // a name that would leave the root.
    static bool CleanNamedCache(const EngineString& name);
    // Whether the bundle of (URL, version) is in the cache with a readable __info.
    bool IsVersionCached(const EngineString& url, SInt32 version);
    // Refreshes the bundle's last-used time; false when it is not cached.
    bool MarkAsUsed(const EngineString& url, SInt32 version);
    // Queues the load of the cached bundle on the loading thread; the operation with one reference for the caller.
    LoadCachedAssetBundleOperation* QueueLoadCachedBundle(const EngineString& url, SInt32 version);
    // Every named cache under the root but "Temp"; expired ones are deleted instead of listed.
    std::vector<CacheIndex> GetCacheIndex();

    // --- WebStreamCache ---
    bool CreateTempFolder(EngineString& path) override;
    SInt64 GetFreeSpace() override { return GetSpaceFree(); }
    bool MakeRoom(SInt64 bytes) override { return m_Cache->MakeRoom(bytes); }
    bool EnsureCacheFolder() override;
    EngineString GetBundleFolder(const EngineString& url, SInt32 version) override
    {
        return m_Cache->GetBundleFolder(url, version);
    }
    void AddBundle(const EngineString& folder, UInt64 bytes) override { m_Cache->AddEntry(folder, SInt64(bytes)); }

    ~CachingManager() override;

private:
    CachingManager();
    void RemoveExpiredNamedCaches();
    void CleanTemporaryFolders();

    NamedCache* m_Cache = nullptr;
    bool m_Enabled = true;
};
