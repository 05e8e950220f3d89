#pragma once
// The per-user registry: keys named by paths of "\"-separated names ("Software\Company\Product"), each holding typed
// values named by any bytes. On this system it is a store of files under the user's configuration folder
// ($XDG_CONFIG_HOME, else $HOME/.config, then "tavix"): one folder per key, with the key's values in one file there.
//
// Changes are write-back: a set or a deleted value is seen by this process at once and reaches the file at the next
// PlatformFlushRegistry (the player flushes at Save, at the end of every frame and at shutdown). A flush writes each
// changed key under an exclusive lock: it reads the file again, applies this process's changes over it and renames a
// complete new file over the old one, so a reader always sees a whole file and two processes never lose each other's
// values; of two changes to one value, the one flushed last wins. Deleting a key is immediate. A file that is
// damaged, cut short or of another version reads as a key without values; it is reported once per process through
// PlatformRegistryHooks. Each key's file is compared with the disk (device, inode, size, modification time) on its
// first use after each flush, so other processes' flushed changes are seen from the next flush period on, with this
// process's unwritten changes still applied over them.
// Safe to call from any thread.

#include <cstddef>
#include <cstdint>
#include <string>

// Value types (the numbers are the stored ones).
enum PlatformRegistryValueType : std::uint32_t
{
    kPlatformRegistryString = 1, // text with its terminating zero byte
    kPlatformRegistryBinary = 3,
    kPlatformRegistryNumber = 4, // a 32-bit number, little-endian
};

enum PlatformRegistryResult
{
    kPlatformRegistryOK = 0,
    kPlatformRegistryNotFound, // no such key or value
    kPlatformRegistryMoreData, // the buffer is smaller than the value; the size needed was returned
    kPlatformRegistryFailed,   // refused (reported) or a system failure
};

// [Limits: value data <= 1 MiB, value names <= 64 KiB, each name of a key path <= 255 bytes, 1 to 32 names]
constexpr std::size_t kPlatformRegistryMaximumDataSize = 1024 * 1024;
constexpr std::size_t kPlatformRegistryMaximumNameSize = 64 * 1024;
constexpr std::size_t kPlatformRegistryMaximumKeyNameSize = 255;
constexpr std::size_t kPlatformRegistryMaximumKeyDepth = 32;

struct PlatformRegistryHooks
{
    // Receives each message of the store (a damaged file, a refused value, a failed write), one line without a
    // line feed. With no hooks set, messages go to the standard error stream.
    void (*ReportMessage)(const char* message);
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetPlatformRegistryHooks(const PlatformRegistryHooks* hooks);

// An open key; opening does not lock anything, and a key deleted meanwhile simply has no values.
struct PlatformRegistryKey;

// Opens an existing key for reading and writing; null when it does not exist or the path is not a valid key path
// (empty names, "." or "..", a name over 255 bytes, a zero byte, "/").
PlatformRegistryKey* PlatformOpenRegistryKey(const std::string& keyPath);
// Opens the key, creating it and its parents when missing; null when the path is invalid or creation fails.
PlatformRegistryKey* PlatformCreateRegistryKey(const std::string& keyPath);
// Closes a key; null is ignored.
void PlatformCloseRegistryKey(PlatformRegistryKey* key);

// Stores size bytes of data under the name with the type, replacing any value of that name; the key is created
// again at the flush when it was deleted meanwhile. Refuses (with a message) data over 1 MiB and names over 64 KiB.
PlatformRegistryResult PlatformSetRegistryValue(PlatformRegistryKey* key, const std::string& name, std::uint32_t type,
                                                const void* data, std::size_t size);
// Reads the value of the name. On entry *size is the capacity of buffer (buffer may be null to ask for the size
// only); on return it is the stored size, and *type (when type is not null) the stored type. A buffer too small
// gives kPlatformRegistryMoreData and is left unchanged.
PlatformRegistryResult PlatformQueryRegistryValue(PlatformRegistryKey* key, const std::string& name,
                                                  std::uint32_t* type, void* buffer, std::size_t* size);
// Deletes the value of the name; kPlatformRegistryNotFound when there was none.
PlatformRegistryResult PlatformDeleteRegistryValue(PlatformRegistryKey* key, const std::string& name);
// Deletes the sub-key (one or more "\"-separated names below the key) with all its values, sub-keys and unwritten
// changes; kPlatformRegistryNotFound when it does not exist. An empty sub-key is refused: a key never deletes itself.
PlatformRegistryResult PlatformDeleteRegistryKey(PlatformRegistryKey* key, const std::string& subKey);
// Writes every key with unwritten changes; true when all of them landed. A key that failed keeps its changes for the
// next flush (its first failure is reported). With nothing to write it only starts a new flush period.
bool PlatformFlushRegistry();
