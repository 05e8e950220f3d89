/*
 * Keeps downloaded bundles in a named folder on disk, with a record in memory of each bundle's
 * size and last use. NamedCache owns the records and fills them on a scan thread; CachingManager
 * chooses the root and the name, removes expired caches and abandoned temporary folders, and is
 * the cache that the web stream writers are given. Sizes and times survive a restart only through
 * the folders and their "__info" files, from which each scan rebuilds the records. The mutex
 * guards the records and the byte count, which must change together.
 */
#include "Runtime/Misc/CachingManager.h"

#include "PlatformDependent/PlatformFileSystem.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Misc/LoadCachedAssetBundleOperation.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/Guid.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtility.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace
{
// Created on first use without a lock, so the first call to Instance must not run on two threads
// at once.
CachingManager* s_Manager = nullptr;

constexpr const char* kInfoName = "__info";
constexpr const char* kTempName = "Temp";

// The non-empty lines of a text.
std::vector<EngineString> NonEmptyLines(const EngineString& text)
{
    std::vector<EngineString> lines;
    for (const EngineString& line : SplitAtSeparator(text.data(), text.size(), '\n'))
        lines.push_back(line);
    return lines;
}

// A whole decimal number of the line, signed 64-bit; false for anything else.
bool ParseInt64(const EngineString& line, SInt64& value)
{
    // The longest signed 64-bit number takes 20 characters: a minus sign and 19 digits.
    if (line.empty() || line.size() > 20)
        return false;
    char* end = nullptr;
    const long long parsed = std::strtoll(line.c_str(), &end, 10);
    // The number must reach the end of the line, so "12x" is refused because parsing stops at the
    // x.
    if (end != line.c_str() + line.size())
        return false;
    value = parsed;
    return true;
}

bool WriteTextFile(const EngineString& path, const EngineString& text)
{
    File file;
    if (!file.Open(path, File::kWritePermission, File::kRetryOnFailure))
        return false;
    const bool written = file.Write(text.data(), text.size());
    file.Close();
    ChangeFileAttributes(path, kFileAttributeNotContentIndexed, kFileAttributeNotContentIndexed);
    return written;
}

// The expiration a named cache folder's __info holds; false when it has none.
bool ReadCacheExpiration(const EngineString& folder, SInt64& expiration)
{
    EngineString text;
    if (!ReadWholeFile(text, folder + "/" + kInfoName))
        return false;
    const std::vector<EngineString> lines = NonEmptyLines(text);
    // The value is written only on success, so callers preset the expiration that a folder without
    // one should count as having.
    return !lines.empty() && ParseInt64(lines[0], expiration);
}

// The folder entries of a folder, as full paths.
std::vector<EngineString> SubFolders(const EngineString& folder)
{
    EngineSet<EngineString> entries;
    ListDirectory(folder, entries);
    std::vector<EngineString> folders;
    for (const EngineString& entry : entries)
    {
        if (DirectoryExists(entry))
            folders.push_back(entry);
    }
    return folders;
}
} // namespace

SInt64 CacheTimeNow()
{
    return SInt64(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// --- Info files ---

bool ParseBundleInfo(const EngineString& text, SInt64& time, std::vector<EngineString>* names)
{
    // A text of "-1", "1700000000", "2", "a" and "b" has five lines: three of header and the two
    // names that the count announces.
    const std::vector<EngineString> lines = NonEmptyLines(text);
    SInt64 marker = 0, count = 0;
    // The first line is negative, so a named cache's __info never reads as a bundle's.
    if (lines.size() < 3 || !ParseInt64(lines[0], marker) || marker >= 0 || !ParseInt64(lines[1], time) ||
        !ParseInt64(lines[2], count) || count < 0)
        return false;
    // A caller that wants only the time gets it here, with the names neither counted nor checked.
    if (names == nullptr)
        return true;
    // A caller that asks for names needs at least one, and as many lines as the count says; lines
    // beyond the count are ignored.
    if (lines.size() == 3 || SInt64(lines.size() - 3) < count)
        return false;
    names->clear();
    for (SInt64 i = 0; i < count; ++i)
    {
        // The names become paths in the bundle folder: one that would leave it refuses the whole file.
        const EngineString& name = lines[std::size_t(3 + i)];
        if (!IsConfinedFolderName(name))
            return false;
        names->push_back(name);
    }
    return true;
}

bool ReadBundleInfo(const EngineString& folder, SInt64& time, std::vector<EngineString>* names)
{
    EngineString text;
    if (folder.empty() || !ReadWholeFile(text, folder + "/" + kInfoName))
        return false;
    return ParseBundleInfo(text, time, names);
}

SInt64 FolderSize(const EngineString& folder)
{
    namespace fs = std::filesystem;
    // Errors arrive in this code instead of as exceptions: a folder that cannot be opened gives 0,
    // and a walk that breaks off gives the total so far.
    std::error_code error;
    SInt64 total = 0;
    fs::recursive_directory_iterator it(fs::path(folder.c_str()), fs::directory_options::none, error);
    if (error)
        return 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(error))
    {
        if (error)
            break;
        if (it->is_regular_file(error) && !it->is_symlink(error))
            total += SInt64(it->file_size(error));
    }
    return total;
}

// --- NamedCache ---

NamedCache::NamedCache(const EngineString& root) : m_Root(root)
{
    m_ScanThread.SetName("TavixCacheScan");
}

NamedCache::~NamedCache()
{
    // The scan thread works on this object and has to end before its members are destroyed.
    StopScan();
}

void NamedCache::Open(const EngineString& name, bool scan)
{
    m_Name = name;
    // The default for a cache without a stored expiration: a full delay from now.
    SInt64 expiration = CacheTimeNow() + GetExpirationDelay();
    ReadCacheExpiration(GetFolder("", false), expiration);
    m_Expiration = expiration;
    if (!scan)
    {
        m_Ready = true;
        return;
    }
    // Must be false before the thread starts, because Scan leaves its loop as soon as it sees the
    // cache ready.
    m_Ready = false;
    {
        Mutex::AutoLock lock(m_Mutex);
        m_BytesUsed = 0;
        m_Entries.clear();
    }
    m_ScanStarted = m_ScanThread.Start(&ScanEntry, this);
    // Without a thread no scan will ever report ready, so the cache starts with empty records
    // instead of leaving callers waiting.
    if (!m_ScanStarted)
        m_Ready = true;
}

void* NamedCache::ScanEntry(void* cache)
{
    static_cast<NamedCache*>(cache)->Scan();
    return nullptr;
}

void NamedCache::Scan()
{
    for (const EngineString& folder : SubFolders(GetFolder("", false)))
    {
        // The test runs between folders, so a quit request takes effect once the folder being
        // measured is done.
        if (m_Ready.load() || m_ScanThread.IsQuitRequested())
            break;
        // The size is measured before AddEntry takes the mutex, so other threads can use the
        // records during the slow walk over the disk.
        AddEntry(folder, FolderSize(folder));
    }
    Mutex::AutoLock lock(m_Mutex);
    WriteCacheInfoLocked();
    // Set last, so that whoever sees the cache ready finds the records filled and "__info"
    // written.
    m_Ready = true;
}

void NamedCache::StopScan()
{
    // The flag says that there is a thread to join; it is cleared after the join, so calling this
    // or WaitForScan again does nothing.
    if (!m_ScanStarted)
        return;
    m_ScanThread.Join(true);
    m_ScanStarted = false;
    m_Ready = true;
}

void NamedCache::WaitForScan()
{
    if (!m_ScanStarted)
        return;
    m_ScanThread.Join(false);
    m_ScanStarted = false;
}

void NamedCache::AddEntry(const EngineString& folder, SInt64 size)
{
    SInt64 time = 0;
    ReadBundleInfo(folder, time, nullptr);
    // With a delay of 100, a bundle last used at 1000 is kept at 1100 and deleted at 1101. A time
    // of 0, as for a folder without a readable "__info", does not count as expired.
    if (time > 0 && time + GetExpirationDelay() < CacheTimeNow())
    {
        RemovePathRecursive(folder);
        return;
    }
    CacheEntry entry;
    entry.folder = folder;
    entry.size = size;
    entry.lastUsed = time;
    const EngineString last = GetLastPathComponent(folder);
    // The digits after the last '@' are the version: "name@12" gives 12, and a name without '@'
    // leaves the record's default.
    const EngineString::size_type at = last.rfind('@');
    if (at != EngineString::npos)
        entry.version = SInt32(std::atoi(last.c_str() + at + 1));
    Mutex::AutoLock lock(m_Mutex);
    // A folder written again replaces its old record rather than counting twice.
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it)
    {
        if (it->folder == folder)
        {
            m_BytesUsed -= it->size;
            m_Entries.erase(it);
            break;
        }
    }
    // Each insertion gets a number of its own, so two records with the same time still differ.
    entry.sequence = m_NextSequence++;
    m_BytesUsed += size;
    m_Entries.insert(entry);
}

void NamedCache::TouchEntry(const EngineString& folder, SInt64 time)
{
    Mutex::AutoLock lock(m_Mutex);
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it)
    {
        if (it->folder != folder)
            continue;
        // The time is part of what orders the records, so the record is copied, taken out and
        // inserted again rather than changed in place. Its size stays the same, so m_BytesUsed
        // needs no change.
        CacheEntry entry = *it;
        m_Entries.erase(it);
        entry.lastUsed = time;
        entry.sequence = m_NextSequence++;
        m_Entries.insert(entry);
        return;
    }
}

bool NamedCache::MakeRoom(SInt64 bytes)
{
    Mutex::AutoLock lock(m_Mutex);
    // Removal starts at the front, with the record used longest ago, and stops once there is room.
    // With a maximum of 100, 90 used and 30 wanted, dropping a first record of 25 leaves 65 used
    // and 35 free, which is enough.
    for (auto it = m_Entries.begin(); it != m_Entries.end() && m_MaximumBytes - m_BytesUsed < bytes;)
    {
        // When the folder has already vanished from disk, only its record and bytes are dropped. A
        // folder that is locked or cannot be removed keeps both, and the walk goes on to the next.
        const bool gone = !DirectoryExists(it->folder);
        if (!gone && AnyFileLocked(it->folder))
        {
            ++it;
            continue;
        }
        if (!gone && !RemovePathRecursive(it->folder))
        {
            ++it;
            continue;
        }
        m_BytesUsed -= it->size;
        it = m_Entries.erase(it);
    }
    // Tested again because the walk may reach the end still short of room; the answer can be false
    // although folders were removed.
    return m_MaximumBytes - m_BytesUsed >= bytes;
}

void NamedCache::WriteCacheInfo(bool refresh)
{
    Mutex::AutoLock lock(m_Mutex);
    if (refresh)
        m_Expiration = CacheTimeNow() + GetExpirationDelay();
    WriteCacheInfoLocked();
}

void NamedCache::WriteCacheInfoLocked()
{
    const EngineString folder = GetFolder("", false);
    // The folder is not created here: a cache that holds nothing yet stays without a folder until
    // EnsureCacheFolder makes one.
    if (!DirectoryExists(folder))
        return;
    // The first record is the one used longest ago; 0 stands for an empty cache.
    const SInt64 oldest = m_Entries.empty() ? 0 : m_Entries.begin()->lastUsed;
    // Every time is written whole: 32 bits would run out in 2038.
    WriteTextFile(folder + "/" + kInfoName,
                  FormatString("%lld\n%d\n%lld\n", (long long)m_Expiration.load(), 1, (long long)oldest));
}

EngineString NamedCache::GetFolder(const EngineString& relative, bool create) const
{
    // An empty root means there is no place for a cache; passing the emptiness on keeps callers
    // from using a path that begins at "/".
    if (m_Root.empty())
        return EngineString();
    EngineString folder = m_Root + "/" + m_Name;
    if (!relative.empty())
        folder += "/" + relative;
    if (create && !PlatformCreateDirectoryRecursive(folder.c_str()))
        return EngineString();
    return folder;
}

EngineString NamedCache::GetBundleFolder(const EngineString& url, SInt32 version) const
{
    // No key would make the bundle folder the named cache folder itself.
    const EngineString key = CacheBundleKey(url, version);
    return key.empty() || m_Root.empty() ? EngineString() : GetFolder(key, false);
}

bool NamedCache::Clean()
{
    // The scan is stopped before the mutex is taken: the scan thread needs the same mutex, so
    // joining it while holding the lock could wait forever.
    if (!IsReady())
        StopScan();
    Mutex::AutoLock lock(m_Mutex);
    // The records are cleared only after the folder is gone; when the cleaning is refused they
    // stay as they were.
    if (!CachingManager::CleanNamedCache(m_Name))
        return false;
    m_BytesUsed = 0;
    m_Entries.clear();
    return true;
}

SInt64 NamedCache::GetBytesUsed() const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_BytesUsed;
}

SInt64 NamedCache::GetMaximumBytes() const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_MaximumBytes;
}

void NamedCache::SetMaximumBytes(SInt64 bytes)
{
    Mutex::AutoLock lock(m_Mutex);
    m_MaximumBytes = bytes;
}

void NamedCache::SetExpirationDelay(SInt32 seconds)
{
    if (seconds > kMaximumCacheExpirationDelay)
    {
        ErrorString(FormatString("Cache expiration may not be higher then %d", int(kMaximumCacheExpirationDelay)));
        seconds = kMaximumCacheExpirationDelay;
    }
    // Stored before the refresh, which computes the new expiration from this delay and writes it
    // to "__info".
    m_ExpirationDelay = seconds;
    WriteCacheInfo(true);
}

std::vector<CacheEntry> NamedCache::GetEntries() const
{
    Mutex::AutoLock lock(m_Mutex);
    // A copy made under the lock, so the caller can walk it while the cache goes on changing.
    return std::vector<CacheEntry>(m_Entries.begin(), m_Entries.end());
}

// --- CachingManager ---

CachingManager& CachingManager::Instance()
{
    if (s_Manager == nullptr)
    {
        // The pointer is still null while the constructor runs, so nothing the constructor calls
        // may go through Instance.
        s_Manager = TAVIX_NEW(CachingManager, kMemFile)();
        SetWebStreamCache(s_Manager);
    }
    return *s_Manager;
}

CachingManager* CachingManager::InstanceIfExists()
{
    return s_Manager;
}

void CachingManager::Destroy()
{
    if (s_Manager == nullptr)
        return;
    // Unregistered before the deletion, so the writers are not left with a dangling pointer; a
    // different cache set in the meantime stays registered.
    if (GetWebStreamCache() == s_Manager)
        SetWebStreamCache(nullptr);
    TAVIX_DELETE(s_Manager, kMemFile);
    s_Manager = nullptr;
}

EngineString CachingManager::GetCacheRootFolder()
{
    // Tests point the cache at a folder of their own.
    if (const char* root = std::getenv("TAVIX_CACHE_ROOT"); root != nullptr && root[0] != 0)
        return root;
    const EngineString base = KnownFolderPath();
    if (base.empty())
        return EngineString();
    const EngineString tavix = base + "/Tavix";
    // An existing "WebPlayer" folder wins over an existing "Web Player" one; when neither exists,
    // the first spelling is returned for a new cache.
    if (DirectoryExists(tavix + "/WebPlayer/Cache"))
        return tavix + "/WebPlayer/Cache";
    if (DirectoryExists(tavix + "/Web Player/Cache"))
        return tavix + "/Web Player/Cache";
    return tavix + "/WebPlayer/Cache";
}

EngineString CachingManager::GetCacheName()
{
    const PlayerSettings* settings = PlayerSettings::Instance();
    EngineString company = settings != nullptr ? settings->companyName : EngineString();
    EngineString product = settings != nullptr ? settings->productName : EngineString();
    // The sanitisers change their argument in place, so each spelling needs its own copy.
    EngineString legacyCompany = company, legacyProduct = product;
    SanitizeFolderNameLegacy(legacyCompany);
    SanitizeFolderNameLegacy(legacyProduct);
    SanitizeFolderName(company);
    SanitizeFolderName(product);
    // The older spelling is used only when its folder already exists, which keeps the bundles in
    // it reachable; otherwise the newer spelling names the cache.
    EngineString legacy = legacyCompany + "_" + legacyProduct;
    // The older sanitiser keeps the character it judged, separators too: such a name never names a folder here.
    if (IsConfinedFolderName(legacy) && DirectoryExists(GetCacheRootFolder() + "/" + legacy))
        return legacy;
    return company + "_" + product;
}

CachingManager::CachingManager()
{
    const EngineString root = GetCacheRootFolder();
    m_Cache = TAVIX_NEW(NamedCache, kMemFile)(root);
    const EngineString name = GetCacheName();
    // The name is set before the refresh so __info lands in the game's folder.
    m_Cache->Open(name, false);
    // The refresh comes before the second Open, which reads the expiration back from "__info" and
    // then starts the scan.
    m_Cache->WriteCacheInfo(true);
    m_Cache->Open(name, true);
    // Runs after the name is set, because the cache's own folder is recognised by it and skipped.
    RemoveExpiredNamedCaches();
    CleanTemporaryFolders();
    m_Enabled = true;
}

CachingManager::~CachingManager()
{
    // Deleting the named cache also stops a scan that is still running.
    TAVIX_DELETE(m_Cache, kMemFile);
}

void CachingManager::RemoveExpiredNamedCaches()
{
    const EngineString root = GetCacheRootFolder();
    if (root.empty())
        return;
    const SInt64 now = CacheTimeNow();
    for (const EngineString& folder : SubFolders(root))
    {
        const EngineString name = GetLastPathComponent(folder);
        if (name == kTempName || name == m_Cache->GetName())
            continue;
        // A folder without a readable "__info" counts as having a full delay left.
        SInt64 expiration = now + m_Cache->GetExpirationDelay();
        ReadCacheExpiration(folder, expiration);
        if (expiration < now && !AnyFileLocked(folder))
            RemovePathRecursive(folder);
    }
}

void CachingManager::CleanTemporaryFolders()
{
    const EngineString root = GetCacheRootFolder();
    if (root.empty())
        return;
    for (const EngineString& folder : SubFolders(root + "/" + kTempName))
    {
        // A writer still filling its folder holds its "__lock" open.
        if (FileExists(folder + "/__lock") && AnyFileLocked(folder))
            continue;
        RemovePathRecursive(folder);
    }
}

bool CachingManager::CleanCache()
{
    return m_Cache->Clean();
}

bool CachingManager::CleanNamedCache(const EngineString& name)
{
    const EngineString root = GetCacheRootFolder();
    if (root.empty() || (!name.empty() && !IsConfinedFolderName(name)))
        return false;
    // An empty name stands for the whole root, with its named caches and temporary folders; any
    // other name must stay inside the root.
    const EngineString path = name.empty() ? root : root + "/" + name;
    // One locked file refuses the whole cleaning before anything is deleted.
    if (AnyFileLocked(path))
        return false;
    // A folder that does not exist counts as cleaned.
    if (!DirectoryExists(path))
        return true;
    return RemovePathRecursive(path);
}

bool CachingManager::IsVersionCached(const EngineString& url, SInt32 version)
{
    SInt64 time = 0;
    // Only the header of "__info" is tested here; MarkAsUsed also needs the names and can refuse a
    // bundle that this accepts.
    return ReadBundleInfo(m_Cache->GetBundleFolder(url, version), time, nullptr);
}

bool CachingManager::MarkAsUsed(const EngineString& url, SInt32 version)
{
    const EngineString folder = m_Cache->GetBundleFolder(url, version);
    SInt64 time = 0;
    std::vector<EngineString> names;
    if (!ReadBundleInfo(folder, time, &names))
        return false;
    const SInt64 now = CacheTimeNow();
    // The file is rewritten as a whole, so the names just read go back in with the new time.
    if (WriteBundleInfo(folder, names, UInt64(now)) == 0)
        return false;
    // The record is touched only after the disk was written, and with the same time, so the two
    // agree.
    m_Cache->TouchEntry(folder, now);
    return true;
}

LoadCachedAssetBundleOperation* CachingManager::QueueLoadCachedBundle(const EngineString& url, SInt32 version)
{
    LoadCachedAssetBundleOperation* operation = TAVIX_NEW(LoadCachedAssetBundleOperation, kMemFile)(url, version);
    // The count starts at 0, so the caller's reference is taken before queueing; otherwise the
    // queue could drop the last one and delete the operation before it is returned. The caller has
    // to call DropReference.
    operation->AddReference();
    PreloadManager::Instance().QueueOperation(operation);
    return operation;
}

std::vector<CacheIndex> CachingManager::GetCacheIndex()
{
    std::vector<CacheIndex> index;
    const EngineString root = GetCacheRootFolder();
    if (root.empty())
        return index;
    const SInt64 now = CacheTimeNow();
    for (const EngineString& folder : SubFolders(root))
    {
        const EngineString name = GetLastPathComponent(folder);
        if (name == kTempName)
            continue;
        SInt64 expiration = now + m_Cache->GetExpirationDelay();
        ReadCacheExpiration(folder, expiration);
        // Listing also cleans up: an expired cache is deleted unless a file in it is locked, and
        // is left out of the index either way.
        if (expiration < now)
        {
            if (!AnyFileLocked(folder))
                RemovePathRecursive(folder);
            continue;
        }
        CacheIndex entry;
        entry.name = name;
        // Both fields are signed 32-bit values, so 3000000000 bytes are reported as 2147483647.
        entry.bytesUsed = SInt32(std::min<SInt64>(FolderSize(folder), 0x7FFFFFFF));
        entry.expires = SInt32(std::min<SInt64>(expiration, 0x7FFFFFFF));
        index.push_back(entry);
    }
    return index;
}

bool CachingManager::EnsureCacheFolder()
{
    const EngineString folder = m_Cache->GetFolder("", true);
    if (folder.empty())
        return false;
    // A new named cache records its expiration from its first bundle on.
    if (!FileExists(folder + "/" + kInfoName))
        m_Cache->WriteCacheInfo(false);
    return true;
}

bool CachingManager::CreateTempFolder(EngineString& path)
{
    const EngineString root = GetCacheRootFolder();
    if (root.empty())
        return false;
    // The folder lies under the root's "Temp", where CleanTemporaryFolders looks for leftovers
    // when the next manager is created.
    path = root + "/" + kTempName + "/" + GuidToText(MakeGuid());
    return PlatformCreateDirectoryRecursive(path.c_str());
}
