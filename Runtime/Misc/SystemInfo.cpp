/*
 * Turns raw platform answers about the machine into display texts and a stable identifier. Each
 * platform text that comes back empty is replaced by a fixed fallback. DeviceModel is built from
 * the processor and memory functions, and DeviceUniqueIdentifier hashes what
 * InstallationIdentifier reads or creates in the registry. Name, model and hash are function-local
 * statics, computed on the first call and returned by reference afterwards.
 */
#include "Runtime/Misc/SystemInfo.h"

#include "PlatformDependent/PlatformRandom.h"
#include "PlatformDependent/PlatformRegistry.h"
#include "PlatformDependent/PlatformSystemInfo.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{
const char kDeviceIdKey[] = "Software\\Tavix Technologies";
const char kDeviceIdValue[] = "DeviceId";
const char kZeroIdentifier[] = "{00000000-0000-0000-0000-000000000000}";

bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

EngineString ToEngine(const std::string& text)
{
    return EngineString(text.data(), text.size());
}

// A new random identifier in braces, upper-case hexadecimal as the registry has always held it; empty when the
// system has no randomness to give.
std::string NewGuidText()
{
    unsigned char bytes[16];
    if (!PlatformRandomBytes(bytes, sizeof(bytes)))
        return std::string();
    // These two lines set the version 4 and variant bits of a random UUID and leave the other 122
    // bits random: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    // The text takes 38 characters (32 digits, 4 hyphens, 2 braces) and a terminator, so 40 bytes
    // hold it.
    char text[40];
    std::snprintf(text, sizeof(text), "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
                  bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}
} // namespace

namespace SystemInfo
{
EngineString TidyProcessorName(const EngineString& name)
{
    EngineString tidy;
    std::size_t begin = 0;
    std::size_t end = name.size();
    while (begin < end && IsWhiteSpace(name[begin]))
        ++begin;
    while (end > begin && IsWhiteSpace(name[end - 1]))
        --end;
    // Looking one character ahead stays in range, because trimming left a character at end - 1
    // that is not white space. A space followed by a tab between two words comes out as the tab
    // alone.
    for (std::size_t i = begin; i < end; ++i)
    {
        // Of a run of white space only its last character stays.
        if (IsWhiteSpace(name[i]) && IsWhiteSpace(name[i + 1]))
            continue;
        tidy.push_back(name[i]);
    }
    return tidy;
}

int MegabytesRoundedUp(UInt64 bytes)
{
    // Adding one less than a megabyte before the shift rounds up: 0 gives 0, 1 and 1048576 give 1,
    // and 1048577 gives 2.
    return static_cast<int>((bytes + 0xFFFFF) >> 20);
}

EngineString OperatingSystem()
{
    std::string name = PlatformOperatingSystemName();
    return name.empty() ? EngineString("unknown operating system") : ToEngine(name);
}

EngineString ProcessorType()
{
    EngineString name = TidyProcessorName(ToEngine(PlatformProcessorName()));
    return name.empty() ? EngineString("Unknown") : name;
}

int SystemMemorySize()
{
    return MegabytesRoundedUp(PlatformPhysicalMemoryBytes());
}

const EngineString& DeviceName()
{
    // The fallback is kept too: if the first read fails, "." is the answer until exit.
    static const EngineString s_Name = []
    {
        std::string name = PlatformComputerName();
        return name.empty() ? EngineString(".") : ToEngine(name);
    }();
    return s_Name;
}

const EngineString& DeviceModel()
{
    static const EngineString s_Model = FormatString("%s (%d MB)", ProcessorType().c_str(), SystemMemorySize());
    return s_Model;
}

EngineString InstallationIdentifier()
{
    PlatformRegistryKey* key = PlatformCreateRegistryKey(kDeviceIdKey);
    if (key == nullptr)
        return kZeroIdentifier;
    char stored[256];
    // Goes in as the buffer's capacity and is then read as the number of bytes stored.
    std::size_t size = sizeof(stored);
    std::uint32_t type = 0;
    EngineString identifier;
    if (PlatformQueryRegistryValue(key, kDeviceIdValue, &type, stored, &size) == kPlatformRegistryOK &&
        type == kPlatformRegistryString && size > 1)
    {
        // Stops at the first terminator, or takes all the bytes when the value was stored without
        // one. The size test above has already sent a value holding nothing but a terminator to
        // the creation branch.
        identifier.assign(stored, std::find(stored, stored + size, '\0'));
    }
    else
    {
        // The new identifier is returned only if it was generated, written and flushed; if any
        // step fails, the fixed zero text is returned instead, so the caller does not hash a value
        // that may be gone on the next run.
        std::string created = NewGuidText();
        // Kept on disk at once: an identifier that a crash could lose would not be stable.
        if (!created.empty() &&
            PlatformSetRegistryValue(key, kDeviceIdValue, kPlatformRegistryString, created.c_str(),
                                     created.size() + 1) == kPlatformRegistryOK &&
            PlatformFlushRegistry())
            identifier = ToEngine(created);
        else
            identifier = kZeroIdentifier;
    }
    PlatformCloseRegistryKey(key);
    return identifier;
}

const EngineString& DeviceUniqueIdentifier()
{
    // This system gives no hardware serials to an ordinary user, so the installation identifier is what is hashed.
    static const EngineString s_Identifier = []
    {
        EngineString text = InstallationIdentifier();
        return ToEngine(PlatformSha1Hex(text.data(), text.size()));
    }();
    return s_Identifier;
}
} // namespace SystemInfo
