/*
 * Loads, looks up and frees shared libraries through the system loader, with a check of the file's
 * headers in front of it. A load by a path with a slash goes through that check first; a refusal
 * is stored in a per-thread string and the loader is not called. The error query answers the
 * stored text before it turns to dlerror, so ask on the thread that made the load and before its
 * next load clears the text.
 */
#include "PlatformDependent/PlatformDynamicLibrary.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace
{
// Why the last load on this thread was refused before the system loader saw the file; empty when it was not.
thread_local std::string t_RefusedLoad;

#if defined(__x86_64__)
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#else
#error "Name the ELF machine of this architecture"
#endif

// True when [offset, offset + size) lies within a file of fileSize bytes, without overflowing.
bool WithinFile(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize)
{
    // Comparing against the remainder avoids a sum that could wrap. With fileSize 100, offset 90
    // and size 20, 20 <= 10 fails; the first test keeps the subtraction from going below zero.
    return offset <= fileSize && size <= fileSize - offset;
}

bool Refuse(std::string& problem, const char* reason)
{
    problem = reason;
    return false;
}
} // namespace

void* PlatformLoadDynamicLibrary(const char* path)
{
    t_RefusedLoad.clear();
    // The loader maps what the headers name and faults on parts past the file's end, so those are refused first.
    std::string problem;
    // A name without a slash is looked up by the loader along its search path, so there is no
    // known file to check yet.
    if (std::strchr(path, '/') != nullptr && !PlatformCheckDynamicLibraryFile(path, problem))
    {
        t_RefusedLoad = std::string(path) + ": " + problem;
        return nullptr;
    }
    // Resolve everything at once so a library with an unresolvable import fails here, not at its first call.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* PlatformDynamicLibrarySymbol(void* library, const char* name)
{
    return library != nullptr ? dlsym(library, name) : nullptr;
}

void PlatformFreeDynamicLibrary(void* library)
{
    if (library != nullptr)
        dlclose(library);
}

std::string PlatformDynamicLibraryError()
{
    // Handing the text over empties it, so a second call falls through to dlerror, which also
    // forgets its message once read.
    if (!t_RefusedLoad.empty())
    {
        std::string refused;
        refused.swap(t_RefusedLoad);
        return refused;
    }
    const char* error = dlerror();
    return error != nullptr ? std::string(error) : std::string();
}

bool PlatformCheckDynamicLibraryFile(const char* path, std::string& problem)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return Refuse(problem, "it cannot be read");
    const std::streamoff end = file.tellg();
    if (end < 0)
        return Refuse(problem, "its size cannot be read");
    const std::uint64_t fileSize = std::uint64_t(end);

    Elf64_Ehdr header;
    if (fileSize < sizeof(header) || !file.seekg(0) || !file.read(reinterpret_cast<char*>(&header), sizeof(header)))
        return Refuse(problem, "it is shorter than a library header");
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return Refuse(problem, "it is not a library (no ELF signature)");
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT || header.e_machine != kMachine)
        return Refuse(problem, "it is not a 64-bit library for this machine");
    if (header.e_type != ET_DYN)
        return Refuse(problem, "it is not a shared library");
    // The entry size must match because the table is read straight into an array of Elf64_Phdr.
    // PN_XNUM means the real count is stored elsewhere, in the first section header.
    if (header.e_ehsize != sizeof(Elf64_Ehdr) || header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 ||
        header.e_phnum == PN_XNUM)
        return Refuse(problem, "its header describes no program headers of this format");
    if (!WithinFile(header.e_phoff, std::uint64_t(header.e_phnum) * sizeof(Elf64_Phdr), fileSize))
        return Refuse(problem, "its program headers lie past the end of the file");

    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!file.seekg(std::streamoff(header.e_phoff)) ||
        !file.read(reinterpret_cast<char*>(segments.data()), std::streamsize(segments.size() * sizeof(Elf64_Phdr))))
        return Refuse(problem, "its program headers cannot be read");
    bool loads = false;
    for (const Elf64_Phdr& segment : segments)
    {
        // The other fields of an unused entry have no defined meaning, so they must not cause a
        // refusal.
        if (segment.p_type == PT_NULL)
            continue;
        if (!WithinFile(segment.p_offset, segment.p_filesz, fileSize))
            return Refuse(problem, "a segment lies past the end of the file");
        if (segment.p_type == PT_LOAD)
        {
            loads = true;
            // The opposite is normal: a segment with 0x200 bytes in the file and 0x300 in memory
            // gets its last 0x100 bytes zero-filled.
            if (segment.p_filesz > segment.p_memsz)
                return Refuse(problem, "a segment holds more bytes than it maps");
        }
    }
    if (!loads)
        return Refuse(problem, "it has nothing to load");
    return true;
}
