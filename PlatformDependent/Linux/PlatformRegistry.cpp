#include "PlatformDependent/PlatformRegistry.h"

#include "PlatformDependent/PlatformFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Layout of a key's values file ".values", all numbers little-endian:
//   header:  8 bytes "TavixReg", UInt32 version (1), UInt32 value count
//   records: UInt32 type, UInt32 name size, UInt32 data size, the name's bytes, the data's bytes
// The records fill the file exactly; sizes are trusted only after the version matches and each fits the bytes left.
//
// Layout of the store: the root folder holds ".lock", the one lock every writer takes; each key is a folder named
// after its name, below its parent key's folder. A key name that starts with "." or holds "%" is written with those
// bytes as "%XX", so every name beginning with "." in a key's folder belongs to the store and no key name can reach
// it; everything else stays readable as it is.
//
// Write-back: a change lands at once in the process's view of its key, marked as unwritten; the flush writes each key
// with unwritten changes. The view is always the file as last read with those changes applied, so re-reading a file
// that another process replaced only needs them carried over, and a flush is "re-read under the lock, then write
// the view".

namespace
{
constexpr char kMagic[8] = {'T', 'a', 'v', 'i', 'x', 'R', 'e', 'g'};
constexpr std::uint32_t kFormatVersion = 1;
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kRecordHeaderSize = 12;
// A file beyond this is not read (nor grown): it cannot have been written by this store within its value limits in
// any plausible use, and reading it whole would cost that much memory.
constexpr std::uint64_t kMaximumFileSize = 256ull * 1024 * 1024;
constexpr const char* kValuesFileName = ".values";
constexpr const char* kLockFileName = ".lock";

std::atomic<const PlatformRegistryHooks*> s_Hooks{nullptr};

void ReportMessage(const std::string& message)
{
    const PlatformRegistryHooks* hooks = s_Hooks.load();
    if (hooks != nullptr && hooks->ReportMessage != nullptr)
        hooks->ReportMessage(message.c_str());
    else
        std::fprintf(stderr, "%s\n", message.c_str());
}

std::string ErrorText(int errorNumber)
{
    return std::strerror(errorNumber);
}

// What makes a file on disk the one that was parsed. Every write lands as a new file whose modification time is set
// above its predecessor's, so the identity never repeats even when the system reuses an inode number.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool exists = false;

    bool operator==(const FileIdentity&) const = default;
};

std::int64_t Nanoseconds(const timespec& time)
{
    return std::int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileIdentity IdentityOf(const struct stat& info)
{
    FileIdentity identity;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modifiedNanoseconds = Nanoseconds(info.st_mtim);
    identity.exists = true;
    return identity;
}

enum FileState
{
    kFileReadable,   // parsed (or missing: no values)
    kFileDamaged,    // read as empty; a write replaces it
    kFileUntouchable // another version or too large: read as empty, and never overwritten
};

std::uint32_t ReadUInt32(const char* bytes)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

void WriteUInt32(char* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
}

void AppendUInt32(std::string& image, std::uint32_t value)
{
    char bytes[4];
    WriteUInt32(bytes, value);
    image.append(bytes, 4);
}

// The values of one key in file order, with what this process changed since they were last written: changed
// records are marked pending, deleted names are kept apart. Erased records stay as dead slots until there are enough
// to compact.
struct KeyValues
{
    struct Record
    {
        std::string name;
        std::uint32_t type = 0;
        std::string data;
        bool alive = true;
        bool pending = false;
    };
    std::vector<Record> records;
    std::unordered_map<std::string, std::size_t> index; // live records only
    std::unordered_set<std::string> erased;             // deleted here and not set again since
    std::uint64_t fileSize = kHeaderSize;               // of the file these values make
    std::size_t dead = 0;
    std::size_t pendingRecords = 0;

    bool HasPending() const { return pendingRecords != 0 || !erased.empty(); }

    const Record* Find(const std::string& name) const
    {
        auto found = index.find(name);
        return found == index.end() ? nullptr : &records[found->second];
    }

    static std::uint64_t RecordSize(const std::string& name, std::size_t dataSize)
    {
        return kRecordHeaderSize + name.size() + dataSize;
    }

    // The file size after storing a value of the name with that much data.
    std::uint64_t SizeAfterSet(const std::string& name, std::size_t dataSize) const
    {
        const Record* old = Find(name);
        return fileSize - (old != nullptr ? RecordSize(name, old->data.size()) : 0) + RecordSize(name, dataSize);
    }

    void Set(const std::string& name, std::uint32_t type, const char* data, std::size_t size)
    {
        fileSize = SizeAfterSet(name, size);
        if (!erased.empty())
            erased.erase(name);
        auto found = index.find(name);
        Record* record;
        if (found != index.end())
        {
            // Replaced in place: readers find values by name, so the order of records carries nothing.
            record = &records[found->second];
            record->type = type;
            record->data.assign(data, size);
        }
        else
        {
            index.emplace(name, records.size());
            records.push_back(Record{name, type, std::string(data, size), true, false});
            record = &records.back();
        }
        if (!record->pending)
            ++pendingRecords;
        record->pending = true;
    }

    // Deletes the name's value, and remembers the deletion even when there was none here: the file it is carried
    // over to may hold one.
    void Erase(const std::string& name)
    {
        erased.insert(name);
        auto found = index.find(name);
        if (found == index.end())
            return;
        Record& record = records[found->second];
        fileSize -= RecordSize(name, record.data.size());
        if (record.pending)
            --pendingRecords;
        record = Record();
        record.alive = false;
        index.erase(found);
        // Compacting when half the slots are dead keeps erasing amortized constant.
        if (++dead > 32 && dead * 2 > records.size())
            Compact();
    }

    // Applies this process's changes held by older (the values they were made on) over these values.
    void CarryOver(const KeyValues& older)
    {
        for (const Record& record : older.records)
        {
            if (record.alive && record.pending)
                Set(record.name, record.type, record.data.data(), record.data.size());
        }
        for (const std::string& name : older.erased)
            Erase(name);
    }

    void ClearPending()
    {
        for (Record& record : records)
            record.pending = false;
        pendingRecords = 0;
        erased.clear();
    }

    void Compact()
    {
        if (dead == 0)
            return;
        std::vector<Record> live;
        live.reserve(records.size() - dead);
        for (Record& record : records)
        {
            if (record.alive)
                live.push_back(std::move(record));
        }
        records = std::move(live);
        index.clear();
        for (std::size_t i = 0; i < records.size(); ++i)
            index.emplace(records[i].name, i);
        dead = 0;
    }

    std::string Serialize() const
    {
        std::string image(kMagic, sizeof(kMagic));
        image.reserve(std::size_t(fileSize));
        AppendUInt32(image, kFormatVersion);
        AppendUInt32(image, std::uint32_t(index.size()));
        for (const Record& record : records)
        {
            if (!record.alive)
                continue;
            AppendUInt32(image, record.type);
            AppendUInt32(image, std::uint32_t(record.name.size()));
            AppendUInt32(image, std::uint32_t(record.data.size()));
            image.append(record.name);
            image.append(record.data);
        }
        return image;
    }
};

// Parses a values file: readable only when it is a whole, consistent file of this version; values is left empty
// otherwise.
FileState ParseImage(const std::string& image, KeyValues& values)
{
    values = KeyValues();
    if (image.size() < kHeaderSize || std::memcmp(image.data(), kMagic, sizeof(kMagic)) != 0)
        return kFileDamaged;
    if (ReadUInt32(image.data() + 8) != kFormatVersion)
        return kFileUntouchable;
    const std::uint64_t count = ReadUInt32(image.data() + 12);
    if (count > (image.size() - kHeaderSize) / kRecordHeaderSize)
        return kFileDamaged;
    KeyValues parsed;
    parsed.records.reserve(count);
    parsed.index.reserve(count);
    std::size_t position = kHeaderSize;
    for (std::uint64_t i = 0; i < count; ++i)
    {
        if (image.size() - position < kRecordHeaderSize)
            return kFileDamaged;
        const std::uint64_t nameSize = ReadUInt32(image.data() + position + 4);
        const std::uint64_t dataSize = ReadUInt32(image.data() + position + 8);
        const std::uint64_t left = image.size() - position - kRecordHeaderSize;
        if (nameSize > kPlatformRegistryMaximumNameSize || dataSize > kPlatformRegistryMaximumDataSize ||
            nameSize + dataSize > left)
            return kFileDamaged;
        const char* name = image.data() + position + kRecordHeaderSize;
        KeyValues::Record record{std::string(name, nameSize), ReadUInt32(image.data() + position),
                                 std::string(name + nameSize, dataSize), true, false};
        if (!parsed.index.emplace(record.name, parsed.records.size()).second)
            return kFileDamaged; // one name twice: no telling which is meant
        parsed.records.push_back(std::move(record));
        position += kRecordHeaderSize + nameSize + dataSize;
    }
    if (position != image.size())
        return kFileDamaged;
    parsed.fileSize = image.size();
    values = std::move(parsed);
    return kFileReadable;
}

// What this process knows of one key folder. States are never removed (a deleted key's is reset), so open keys and
// the table of opened paths can point at them.
struct KeyState
{
    std::string root;
    std::string folder;
    bool loaded = false;
    FileState state = kFileReadable;
    FileIdentity identity; // of the file the values were read from
    KeyValues values;      // that file's values with this process's unwritten changes applied
    bool flushFailureReported = false;
    // The flush period in which the file, and the folder, were last compared with the disk.
    std::uint64_t fileCheckedEpoch = 0;
    std::uint64_t folderCheckedEpoch = 0;
    bool folderExists = false;
};

} // namespace

// An open key is its folder's state itself: states live as long as the process, so opening allocates nothing and
// closing has nothing to free.
struct PlatformRegistryKey : KeyState
{
};

namespace
{
std::mutex s_Mutex;                                          // guards everything below
std::unordered_map<std::string, PlatformRegistryKey> s_Keys; // by folder
// Key paths already resolved to their state, for the configuration folder the environment named when they were.
struct OpenedPaths
{
    bool resolved = false;
    std::string xdgConfigHome; // with a leading "=" when set, so an empty value differs from none
    std::string home;
    std::unordered_map<std::string, PlatformRegistryKey*> states;
};
OpenedPaths s_Opened;
std::set<std::string> s_ReportedFiles;
// Keys with unwritten changes; read without the mutex so that a flush with nothing to write costs no lock.
std::atomic<std::size_t> s_PendingKeys{0};
// Advanced by every flush. Within one period the disk is consulted once per key: other processes' changes reach
// the disk at their flushes, and are looked for again after ours.
std::atomic<std::uint64_t> s_Epoch{1};

struct LockFile
{
    std::string path;
    int descriptor = -1;
    pid_t owner = 0;
};
LockFile s_Lock;

std::string ConfigRoot()
{
    // A relative XDG value is to be ignored, so a stray setting cannot move the store under the working directory.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg != nullptr && xdg[0] == '/')
        base = xdg;
    else
    {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/')
            return std::string();
        base = std::string(home) + "/.config";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/tavix";
}

// Appends each "\"-separated name of the path to folder as a folder name; false for an invalid path.
bool AppendKeyPath(std::string& folder, const std::string& keyPath)
{
    std::size_t depth = 0;
    std::size_t start = 0;
    while (true)
    {
        std::size_t end = keyPath.find('\\', start);
        if (end == std::string::npos)
            end = keyPath.size();
        const std::string name = keyPath.substr(start, end - start);
        if (name.empty() || name.size() > kPlatformRegistryMaximumKeyNameSize || name == "." || name == ".." ||
            ++depth > kPlatformRegistryMaximumKeyDepth)
            return false;
        folder += '/';
        for (std::size_t i = 0; i < name.size(); ++i)
        {
            const unsigned char byte = static_cast<unsigned char>(name[i]);
            if (byte == '/' || byte < 0x20 || byte == 0x7F)
                return false;
            if (byte == '%' || (byte == '.' && i == 0))
            {
                char escaped[4];
                std::snprintf(escaped, sizeof(escaped), "%%%02X", byte);
                folder += escaped;
            }
            else
                folder += char(byte);
        }
        if (end == keyPath.size())
            return true;
        start = end + 1;
    }
}

bool IsDirectory(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateFolders(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return IsDirectory(folder);
}

void ReportFileOnce(const std::string& path, const char* problem)
{
    if (s_ReportedFiles.insert(path).second)
        ReportMessage("Preferences file '" + path + "' " + problem + "; its values are read as empty");
}

// Reads the values file of a key folder. False on a read failure other than a missing file (nothing is changed).
bool ReadKeyFile(const std::string& folder, FileIdentity& identity, FileState& state, KeyValues& values)
{
    const std::string path = folder + "/" + kValuesFileName;
    identity = FileIdentity();
    state = kFileReadable;
    values = KeyValues();
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return errno == ENOENT || errno == ENOTDIR;
    struct stat opened;
    if (::fstat(descriptor, &opened) != 0)
    {
        ::close(descriptor);
        return false;
    }
    identity = IdentityOf(opened);
    if (!S_ISREG(opened.st_mode) || std::uint64_t(opened.st_size) > kMaximumFileSize)
    {
        state = kFileUntouchable;
        ReportFileOnce(path, "is not a preferences file this player can read");
    }
    else
    {
        std::string image(std::size_t(opened.st_size), '\0');
        const std::int64_t got = PlatformFileRead(descriptor, image.data(), image.size());
        // A file that ends before its own size, or cannot be read, is as unreadable as one cut short on disk.
        image.resize(got > 0 ? std::size_t(got) : 0);
        state = ParseImage(image, values);
        if (state != kFileReadable)
            ReportFileOnce(path, state == kFileDamaged ? "is damaged or cut short"
                                                       : "was written by another version of the player");
    }
    ::close(descriptor);
    return true;
}

// Brings the key's view up to the file on disk: compared once per flush period, or always when forced (a flush,
// under the lock). A file replaced by someone else is read again with this process's unwritten changes carried over,
// so they still win. False on a read failure (the view is then left as it was).
bool RefreshKey(const std::string& folder, KeyState& key, bool force)
{
    const std::uint64_t epoch = s_Epoch.load(std::memory_order_relaxed);
    if (key.loaded && !force && key.fileCheckedEpoch == epoch)
        return true;
    const std::string path = folder + "/" + kValuesFileName;
    struct stat info;
    FileIdentity onDisk;
    if (::stat(path.c_str(), &info) == 0)
        onDisk = IdentityOf(info);
    else if (errno != ENOENT && errno != ENOTDIR)
        return false;
    if (!key.loaded || !(onDisk == key.identity))
    {
        FileIdentity identity;
        FileState state;
        KeyValues values;
        if (!ReadKeyFile(folder, identity, state, values))
            return false;
        values.CarryOver(key.values);
        key.identity = identity;
        key.state = state;
        key.values = std::move(values);
        key.loaded = true;
    }
    key.fileCheckedEpoch = epoch;
    return true;
}

// Keeps the count of keys with unwritten changes after a change to the key that had (or had not) some before.
void CountPending(const KeyState& key, bool hadPending)
{
    const bool hasPending = key.values.HasPending();
    if (hasPending && !hadPending)
        s_PendingKeys.fetch_add(1);
    else if (!hasPending && hadPending)
        s_PendingKeys.fetch_sub(1);
}

// Takes the store's write lock, opening the lock file when this process (not a parent it was forked from, whose
// open lock would be shared) has none for this root, or when the file was removed under it.
int AcquireLock(const std::string& root)
{
    if (s_Lock.descriptor >= 0 && (s_Lock.path != root + "/" + kLockFileName || s_Lock.owner != ::getpid()))
    {
        ::close(s_Lock.descriptor);
        s_Lock = LockFile();
    }
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        if (s_Lock.descriptor < 0)
        {
            if (!CreateFolders(root))
                return -1;
            s_Lock.path = root + "/" + kLockFileName;
            s_Lock.descriptor = ::open(s_Lock.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (s_Lock.descriptor < 0)
                return -1;
            s_Lock.owner = ::getpid();
        }
        int result;
        do
            result = ::flock(s_Lock.descriptor, LOCK_EX);
        while (result != 0 && errno == EINTR);
        if (result != 0)
            return -1;
        struct stat held;
        struct stat named;
        if (::fstat(s_Lock.descriptor, &held) == 0 && ::stat(s_Lock.path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return s_Lock.descriptor;
        // The lock file was deleted or replaced: a lock on the old one excludes nobody.
        ::close(s_Lock.descriptor);
        s_Lock.descriptor = -1;
    }
    return -1;
}

void ReleaseLock(int descriptor)
{
    ::flock(descriptor, LOCK_UN);
}

// Writes the image as the key's new values file: a whole new file renamed over the old one, its modification time
// above the old one's. Called under the lock. On success identity is the new file's; on failure the error is
// returned in message and nothing on disk has changed.
bool WriteKeyFile(const std::string& folder, const std::string& image, FileIdentity& identity, std::string& message)
{
    const std::string path = folder + "/" + kValuesFileName;
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0 && errno == ENOENT && CreateFolders(folder)) // the key was deleted meanwhile
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
    {
        message = "Failed to write preferences file '" + path + "': " + ErrorText(errno);
        return false;
    }
    errno = 0;
    bool written = PlatformFileWrite(descriptor, image.data(), image.size()) == std::int64_t(image.size());
    // A write that stopped without an error ran out of room.
    int error = written ? 0 : errno != 0 ? errno : ENOSPC;

    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::int64_t modified = Nanoseconds(now);
    if (identity.exists && modified <= identity.modifiedNanoseconds)
        modified = identity.modifiedNanoseconds + 1;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(modified / 1000000000);
    times[1].tv_nsec = long(modified % 1000000000);
    struct stat info;
    if (written && (::futimens(descriptor, times) != 0 || ::fstat(descriptor, &info) != 0))
    {
        written = false;
        error = errno;
    }
    if (::close(descriptor) != 0 && written)
    {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0)
    {
        written = false;
        error = errno;
    }
    if (!written)
    {
        ::unlink(temporary.c_str());
        message = "Failed to write preferences file '" + path + "': " + ErrorText(error);
        return false;
    }
    identity = IdentityOf(info);
    return true;
}

// Writes one key's view under the store's lock, merged with whatever is on disk now. On failure the changes stay
// for the next flush; the first failure after a success is reported, so a flush every frame does not repeat it.
bool FlushKey(const std::string& folder, KeyState& key)
{
    std::string message;
    const int lock = AcquireLock(key.root);
    if (lock < 0)
        message = "Failed to lock the preferences store '" + key.root + "': " + ErrorText(errno);
    else
    {
        if (!RefreshKey(folder, key, true))
            message = "Failed to read preferences file in '" + folder + "': " + ErrorText(errno);
        else if (key.state == kFileUntouchable)
            message = "Failed to write preferences file in '" + folder + "': the file there is not one to replace";
        else if (WriteKeyFile(folder, key.values.Serialize(), key.identity, message))
        {
            key.state = kFileReadable;
            key.values.ClearPending();
            key.values.Compact();
            CountPending(key, true);
            key.flushFailureReported = false;
        }
        ReleaseLock(lock);
    }
    if (!message.empty())
    {
        if (!key.flushFailureReported)
            ReportMessage(message);
        key.flushFailureReported = true;
        return false;
    }
    return true;
}
} // namespace

void SetPlatformRegistryHooks(const PlatformRegistryHooks* hooks)
{
    s_Hooks.store(hooks);
}

static bool SameVariable(const std::string& kept, const char* value)
{
    return value == nullptr ? kept.empty() : (!kept.empty() && kept.compare(1, std::string::npos, value) == 0);
}

// The state of a key path in the configuration folder the environment names now; null for an invalid path or when
// there is no configuration folder. Resolving the same path again costs no allocation.
static PlatformRegistryKey* ResolveKeyPath(const std::string& keyPath)
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = xdg != nullptr && xdg[0] == '/' ? nullptr : std::getenv("HOME");
    if (!s_Opened.resolved || !SameVariable(s_Opened.xdgConfigHome, xdg) || !SameVariable(s_Opened.home, home))
    {
        s_Opened.states.clear();
        s_Opened.xdgConfigHome = xdg != nullptr ? std::string("=") + xdg : std::string();
        s_Opened.home = home != nullptr ? std::string("=") + home : std::string();
        s_Opened.resolved = true;
    }
    auto found = s_Opened.states.find(keyPath);
    if (found != s_Opened.states.end())
        return found->second;
    const std::string root = ConfigRoot();
    if (root.empty())
        return nullptr;
    std::string folder = root;
    if (!AppendKeyPath(folder, keyPath))
        return nullptr;
    PlatformRegistryKey& state = s_Keys[folder];
    if (state.folder.empty())
    {
        state.root = root;
        state.folder = folder;
    }
    s_Opened.states.emplace(keyPath, &state);
    return &state;
}

static PlatformRegistryKey* OpenKey(const std::string& keyPath, bool create)
{
    std::lock_guard<std::mutex> guard(s_Mutex);
    PlatformRegistryKey* state = ResolveKeyPath(keyPath);
    if (state == nullptr)
        return nullptr;
    const std::uint64_t epoch = s_Epoch.load(std::memory_order_relaxed);
    // A key with unwritten changes exists for this process: the flush creates its folder again if need be.
    if (!state->values.HasPending() && (state->folderCheckedEpoch != epoch || (!state->folderExists && create)))
    {
        state->folderExists = IsDirectory(state->folder);
        if (!state->folderExists && create && CreateFolders(state->folder))
        {
            state->folderExists = true;
            // Parent keys known to be missing may have just been created with it.
            for (auto& [folder, parent] : s_Keys)
            {
                if (folder.size() < state->folder.size() && state->folder.compare(0, folder.size(), folder) == 0 &&
                    state->folder[folder.size()] == '/')
                    parent.folderCheckedEpoch = 0;
            }
        }
        state->folderCheckedEpoch = epoch;
    }
    if (!state->folderExists && !state->values.HasPending())
        return nullptr;
    return state;
}

PlatformRegistryKey* PlatformOpenRegistryKey(const std::string& keyPath)
{
    return OpenKey(keyPath, false);
}

PlatformRegistryKey* PlatformCreateRegistryKey(const std::string& keyPath)
{
    return OpenKey(keyPath, true);
}

void PlatformCloseRegistryKey(PlatformRegistryKey*) {}

PlatformRegistryResult PlatformSetRegistryValue(PlatformRegistryKey* key, const std::string& name, std::uint32_t type,
                                                const void* data, std::size_t size)
{
    if (key == nullptr || (data == nullptr && size != 0))
        return kPlatformRegistryFailed;
    if (size > kPlatformRegistryMaximumDataSize || name.size() > kPlatformRegistryMaximumNameSize)
    {
        ReportMessage("Refused to store a value of " + std::to_string(size) + " bytes named by " +
                      std::to_string(name.size()) + " bytes in '" + key->folder + "': values hold at most " +
                      std::to_string(kPlatformRegistryMaximumDataSize) + " bytes and names at most " +
                      std::to_string(kPlatformRegistryMaximumNameSize));
        return kPlatformRegistryFailed;
    }
    std::lock_guard<std::mutex> guard(s_Mutex);
    KeyState& state = *key;
    if (!RefreshKey(state.folder, state, false))
    {
        ReportMessage("Failed to read preferences file in '" + state.folder + "': " + ErrorText(errno));
        return kPlatformRegistryFailed;
    }
    if (state.state == kFileUntouchable)
        return kPlatformRegistryFailed; // reported when it was read
    if (state.values.SizeAfterSet(name, size) > kMaximumFileSize)
    {
        ReportMessage("Refused to store a value in '" + state.folder + "': the key's file would grow too large");
        return kPlatformRegistryFailed;
    }
    const bool hadPending = state.values.HasPending();
    state.values.Set(name, type, static_cast<const char*>(data), size);
    CountPending(state, hadPending);
    return kPlatformRegistryOK;
}

PlatformRegistryResult PlatformQueryRegistryValue(PlatformRegistryKey* key, const std::string& name,
                                                  std::uint32_t* type, void* buffer, std::size_t* size)
{
    if (key == nullptr || size == nullptr)
        return kPlatformRegistryFailed;
    std::lock_guard<std::mutex> guard(s_Mutex);
    KeyState& state = *key;
    if (!RefreshKey(state.folder, state, false))
        return kPlatformRegistryFailed;
    const KeyValues::Record* record = state.values.Find(name);
    if (record == nullptr)
        return kPlatformRegistryNotFound;
    const std::size_t capacity = *size;
    *size = record->data.size();
    if (type != nullptr)
        *type = record->type;
    if (buffer == nullptr)
        return kPlatformRegistryOK;
    if (capacity < record->data.size())
        return kPlatformRegistryMoreData;
    std::memcpy(buffer, record->data.data(), record->data.size());
    return kPlatformRegistryOK;
}

PlatformRegistryResult PlatformDeleteRegistryValue(PlatformRegistryKey* key, const std::string& name)
{
    if (key == nullptr)
        return kPlatformRegistryFailed;
    std::lock_guard<std::mutex> guard(s_Mutex);
    KeyState& state = *key;
    if (!RefreshKey(state.folder, state, false))
        return kPlatformRegistryFailed;
    if (state.state == kFileUntouchable)
        return kPlatformRegistryFailed;
    if (state.values.Find(name) == nullptr)
        return kPlatformRegistryNotFound;
    const bool hadPending = state.values.HasPending();
    state.values.Erase(name);
    CountPending(state, hadPending);
    return kPlatformRegistryOK;
}

PlatformRegistryResult PlatformDeleteRegistryKey(PlatformRegistryKey* key, const std::string& subKey)
{
    std::string folder = key != nullptr ? key->folder : std::string();
    if (key == nullptr || subKey.empty() || !AppendKeyPath(folder, subKey))
        return kPlatformRegistryFailed;
    std::lock_guard<std::mutex> guard(s_Mutex);
    // Unwritten changes of the deleted keys go first, so no later flush brings a key back.
    for (auto& [cached, state] : s_Keys)
    {
        if (cached == folder || cached.compare(0, folder.size() + 1, folder + "/") == 0)
        {
            const bool hadPending = state.values.HasPending();
            KeyState reset;
            reset.root = std::move(state.root);
            reset.folder = std::move(state.folder);
            static_cast<KeyState&>(state) = std::move(reset);
            CountPending(state, hadPending);
        }
    }
    const int lock = AcquireLock(key->root);
    if (lock < 0)
    {
        ReportMessage("Failed to lock the preferences store '" + key->root + "': " + ErrorText(errno));
        return kPlatformRegistryFailed;
    }
    PlatformRegistryResult result = kPlatformRegistryOK;
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        result = kPlatformRegistryNotFound;
    else
    {
        // Links inside are removed, never followed.
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        if (error)
        {
            ReportMessage("Failed to delete preferences key '" + folder + "': " + error.message());
            result = kPlatformRegistryFailed;
        }
    }
    ReleaseLock(lock);
    return result;
}

bool PlatformFlushRegistry()
{
    s_Epoch.fetch_add(1, std::memory_order_relaxed);
    if (s_PendingKeys.load() == 0)
        return true;
    std::lock_guard<std::mutex> guard(s_Mutex);
    bool landed = true;
    for (auto& [folder, state] : s_Keys)
    {
        if (state.values.HasPending())
            landed = FlushKey(folder, state) && landed;
    }
    return landed;
}
