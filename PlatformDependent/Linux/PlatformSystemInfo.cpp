#include "PlatformDependent/PlatformSystemInfo.h"

#include <dlfcn.h>
#include <fstream>
#include <openssl/opensslv.h>
#include <openssl/sha.h>
#include <sys/utsname.h>
#include <unistd.h>

std::string PlatformOperatingSystemName()
{
    struct utsname name;
    if (uname(&name) != 0)
        return std::string();
    return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

std::string PlatformProcessorName()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
    {
        // x86 names the processor in "model name"; other architectures have no such line.
        if (line.compare(0, 10, "model name") != 0)
            continue;
        std::string::size_type colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        return line.substr(colon + 1);
    }
    return std::string();
}

std::uint64_t PlatformPhysicalMemoryBytes()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::string PlatformComputerName()
{
    char name[1025] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return std::string();
    return name;
}

namespace
{
#define TAVIX_STRINGIFY_VALUE(x) #x
#define TAVIX_STRINGIFY(x) TAVIX_STRINGIFY_VALUE(x)

// The crypto library's SHA-1, loaded on the first digest rather than linked: few runs ask for one (the device
// identifier), and a linked library is mapped and initialised at every start, batch mode included. Null when the
// library of the version built against is missing.
decltype(&SHA1) LoadSha1()
{
    static const auto s_Sha1 = []() -> decltype(&SHA1)
    {
        void* library = dlopen("libcrypto.so." TAVIX_STRINGIFY(OPENSSL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        return library != nullptr ? reinterpret_cast<decltype(&SHA1)>(dlsym(library, "SHA1")) : nullptr;
    }();
    return s_Sha1;
}
} // namespace

std::string PlatformSha1Hex(const void* data, std::size_t size)
{
    const auto sha1 = LoadSha1();
    if (sha1 == nullptr)
        return std::string();
    unsigned char digest[SHA_DIGEST_LENGTH];
    sha1(static_cast<const unsigned char*>(data), size, digest);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest)
    {
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 15]);
    }
    return text;
}
