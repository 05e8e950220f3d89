#include "PlatformDependent/PlatformRegistry.h"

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

// The parsed values file of one key: the file's bytes as they are on disk and where each value's record starts.
struct KeyFile
{
    FileIdentity identity;
    bool loaded = false;
    FileState state = kFileReadable;
    std::string image;
    std::unordered_map<std::string, std::size_t> records;
};

std::mutex s_Mutex; // guards everything below
std::unordered_map<std::string, KeyFile> s_Files;
std::set<std::string> s_ReportedFiles;

struct LockFile
{
    std::string path;
    int descriptor = -1;
    pid_t owner = 0;
};
LockFile s_Lock;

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

std::string EmptyImage()
{
    std::string image(kMagic, sizeof(kMagic));
    AppendUInt32(image, kFormatVersion);
    AppendUInt32(image, 0);
    return image;
}

// Builds the record index of an image: readable only when it is a whole, consistent file of this version.
FileState IndexImage(const std::string& image, std::unordered_map<std::string, std::size_t>& records)
{
    records.clear();
    if (image.size() < kHeaderSize || std::memcmp(image.data(), kMagic, sizeof(kMagic)) != 0)
        return kFileDamaged;
    if (ReadUInt32(image.data() + 8) != kFormatVersion)
        return kFileUntouchable;
    const std::uint64_t count = ReadUInt32(image.data() + 12);
    if (count > (image.size() - kHeaderSize) / kRecordHeaderSize)
        return kFileDamaged;
    records.reserve(count);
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
        std::string name(image.data() + position + kRecordHeaderSize, nameSize);
        if (!records.emplace(std::move(name), position).second)
            return kFileDamaged; // one name twice: no telling which is meant
        position += kRecordHeaderSize + nameSize + dataSize;
    }
    if (position != image.size())
        return kFileDamaged;
    return kFileReadable;
}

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

// Brings the cached file of a key folder up to what is on disk. Returns false on a read failure other than a
// missing file (the cache is then left as it was).
bool RefreshKeyFile(const std::string& folder, KeyFile& file)
{
    const std::string path = folder + "/" + kValuesFileName;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
    {
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        file = KeyFile();
        file.loaded = true;
        return true;
    }
    if (file.loaded && file.identity == IdentityOf(info))
        return true;

    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
    {
        if (errno != ENOENT)
            return false;
        file = KeyFile();
        file.loaded = true;
        return true;
    }
    struct stat opened;
    if (::fstat(descriptor, &opened) != 0)
    {
        ::close(descriptor);
        return false;
    }
    KeyFile fresh;
    fresh.loaded = true;
    fresh.identity = IdentityOf(opened);
    if (!S_ISREG(opened.st_mode) || std::uint64_t(opened.st_size) > kMaximumFileSize)
    {
        fresh.state = kFileUntouchable;
        ReportFileOnce(path, "is not a preferences file this player can read");
    }
    else
    {
        fresh.image.resize(std::size_t(opened.st_size));
        std::size_t done = 0;
        while (done < fresh.image.size())
        {
            const ssize_t count = ::read(descriptor, fresh.image.data() + done, fresh.image.size() - done);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            done += std::size_t(count);
        }
        // A file that ends before its own size is as unreadable as one cut short on disk.
        fresh.image.resize(done);
        fresh.state = IndexImage(fresh.image, fresh.records);
        if (fresh.state != kFileReadable)
        {
            fresh.image.clear();
            fresh.records.clear();
            ReportFileOnce(path, fresh.state == kFileDamaged ? "is damaged or cut short"
                                                             : "was written by another version of the player");
        }
    }
    ::close(descriptor);
    file = std::move(fresh);
    return true;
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

// Writes the cached image as the key's new values file: a whole new file renamed over the old one, its modification
// time above the old one's. Called under the lock; on failure the cache is dropped, so the next call reads the disk.
bool WriteKeyFile(const std::string& folder, KeyFile& file)
{
    const std::string path = folder + "/" + kValuesFileName;
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0 && errno == ENOENT && CreateFolders(folder)) // the key was deleted meanwhile
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
    {
        ReportMessage("Failed to write preferences file '" + path + "': " + ErrorText(errno));
        file = KeyFile();
        return false;
    }
    const std::string& image = file.image;
    bool written = true;
    int error = 0;
    std::size_t done = 0;
    while (done < image.size())
    {
        const ssize_t count = ::write(descriptor, image.data() + done, image.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
        {
            written = false;
            error = count < 0 ? errno : ENOSPC;
            break;
        }
        done += std::size_t(count);
    }

    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::int64_t modified = Nanoseconds(now);
    if (file.identity.exists && modified <= file.identity.modifiedNanoseconds)
        modified = file.identity.modifiedNanoseconds + 1;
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
        ReportMessage("Failed to write preferences file '" + path + "': " + ErrorText(error));
        file = KeyFile();
        return false;
    }
    file.identity = IdentityOf(info);
    return true;
}

// Removes the value's record from the cached image and its index.
void EraseRecord(KeyFile& file, std::unordered_map<std::string, std::size_t>::iterator found)
{
    const std::size_t position = found->second;
    const char* record = file.image.data() + position;
    const std::size_t size = kRecordHeaderSize + ReadUInt32(record + 4) + ReadUInt32(record + 8);
    file.image.erase(position, size);
    WriteUInt32(file.image.data() + 12, ReadUInt32(file.image.data() + 12) - 1);
    file.records.erase(found);
    for (auto& entry : file.records)
    {
        if (entry.second > position)
            entry.second -= size;
    }
}
} // namespace

struct PlatformRegistryKey
{
    std::string root;
    std::string folder;
};

void SetPlatformRegistryHooks(const PlatformRegistryHooks* hooks)
{
    s_Hooks.store(hooks);
}

static PlatformRegistryKey* OpenKey(const std::string& keyPath, bool create)
{
    const std::string root = ConfigRoot();
    if (root.empty())
        return nullptr;
    std::string folder = root;
    if (!AppendKeyPath(folder, keyPath))
        return nullptr;
    if (!IsDirectory(folder) && (!create || !CreateFolders(folder)))
        return nullptr;
    return new PlatformRegistryKey{root, folder};
}

PlatformRegistryKey* PlatformOpenRegistryKey(const std::string& keyPath)
{
    return OpenKey(keyPath, false);
}

PlatformRegistryKey* PlatformCreateRegistryKey(const std::string& keyPath)
{
    return OpenKey(keyPath, true);
}

void PlatformCloseRegistryKey(PlatformRegistryKey* key)
{
    delete key;
}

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
    const int lock = AcquireLock(key->root);
    if (lock < 0)
    {
        ReportMessage("Failed to lock the preferences store '" + key->root + "': " + ErrorText(errno));
        return kPlatformRegistryFailed;
    }
    KeyFile& file = s_Files[key->folder];
    PlatformRegistryResult result = kPlatformRegistryFailed;
    if (!RefreshKeyFile(key->folder, file))
        ReportMessage("Failed to read preferences file in '" + key->folder + "': " + ErrorText(errno));
    else if (file.state != kFileUntouchable)
    {
        if (file.state == kFileDamaged || file.image.empty())
        {
            // A damaged file gives way to one holding what is written from now on.
            file.image = EmptyImage();
            file.records.clear();
            file.state = kFileReadable;
        }
        auto found = file.records.find(name);
        const std::uint64_t replaced = found == file.records.end()
                                           ? 0
                                           : kRecordHeaderSize + ReadUInt32(file.image.data() + found->second + 4) +
                                                 ReadUInt32(file.image.data() + found->second + 8);
        if (file.image.size() - replaced + kRecordHeaderSize + name.size() + size > kMaximumFileSize)
            ReportMessage("Refused to store a value in '" + key->folder + "': the key's file would grow too large");
        else
        {
            if (found != file.records.end())
                EraseRecord(file, found);
            file.records[name] = file.image.size();
            AppendUInt32(file.image, type);
            AppendUInt32(file.image, std::uint32_t(name.size()));
            AppendUInt32(file.image, std::uint32_t(size));
            file.image.append(name);
            file.image.append(static_cast<const char*>(data), size);
            WriteUInt32(file.image.data() + 12, ReadUInt32(file.image.data() + 12) + 1);
            if (WriteKeyFile(key->folder, file))
                result = kPlatformRegistryOK;
        }
    }
    ReleaseLock(lock);
    return result;
}

PlatformRegistryResult PlatformQueryRegistryValue(PlatformRegistryKey* key, const std::string& name,
                                                  std::uint32_t* type, void* buffer, std::size_t* size)
{
    if (key == nullptr || size == nullptr)
        return kPlatformRegistryFailed;
    std::lock_guard<std::mutex> guard(s_Mutex);
    KeyFile& file = s_Files[key->folder];
    if (!RefreshKeyFile(key->folder, file))
        return kPlatformRegistryFailed;
    auto found = file.records.find(name);
    if (found == file.records.end())
        return kPlatformRegistryNotFound;
    const char* record = file.image.data() + found->second;
    const std::size_t stored = ReadUInt32(record + 8);
    const std::size_t capacity = *size;
    *size = stored;
    if (type != nullptr)
        *type = ReadUInt32(record);
    if (buffer == nullptr)
        return kPlatformRegistryOK;
    if (capacity < stored)
        return kPlatformRegistryMoreData;
    std::memcpy(buffer, record + kRecordHeaderSize + ReadUInt32(record + 4), stored);
    return kPlatformRegistryOK;
}

PlatformRegistryResult PlatformDeleteRegistryValue(PlatformRegistryKey* key, const std::string& name)
{
    if (key == nullptr)
        return kPlatformRegistryFailed;
    std::lock_guard<std::mutex> guard(s_Mutex);
    KeyFile& file = s_Files[key->folder];
    // Without the lock first: a value that is not there needs no write.
    if (!RefreshKeyFile(key->folder, file))
        return kPlatformRegistryFailed;
    if (file.records.find(name) == file.records.end())
        return kPlatformRegistryNotFound;
    const int lock = AcquireLock(key->root);
    if (lock < 0)
    {
        ReportMessage("Failed to lock the preferences store '" + key->root + "': " + ErrorText(errno));
        return kPlatformRegistryFailed;
    }
    PlatformRegistryResult result = kPlatformRegistryFailed;
    if (RefreshKeyFile(key->folder, file))
    {
        auto found = file.records.find(name);
        if (found == file.records.end())
            result = kPlatformRegistryNotFound;
        else
        {
            EraseRecord(file, found);
            if (WriteKeyFile(key->folder, file))
                result = kPlatformRegistryOK;
        }
    }
    ReleaseLock(lock);
    return result;
}

PlatformRegistryResult PlatformDeleteRegistryKey(PlatformRegistryKey* key, const std::string& subKey)
{
    std::string folder = key != nullptr ? key->folder : std::string();
    if (key == nullptr || subKey.empty() || !AppendKeyPath(folder, subKey))
        return kPlatformRegistryFailed;
    std::lock_guard<std::mutex> guard(s_Mutex);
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
    for (auto it = s_Files.begin(); it != s_Files.end();)
    {
        const std::string& cached = it->first;
        if (cached == folder || cached.compare(0, folder.size() + 1, folder + "/") == 0)
            it = s_Files.erase(it);
        else
            ++it;
    }
    ReleaseLock(lock);
    return result;
}
