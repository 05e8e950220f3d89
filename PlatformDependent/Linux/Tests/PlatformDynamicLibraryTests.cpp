/*
 * Feeds damaged copies of a shared library to the platform's file check and loader, and expects
 * each to be refused with a fitting reason while an intact copy loads. The bytes come from the SDL
 * library this executable links; each case edits a fresh copy in memory through accessors that
 * point into the string, so the edit is part of what is then written out. Files go into a
 * temporary folder named after the process id, which keeps parallel runs apart.
 */
#include "PlatformDependent/PlatformDynamicLibrary.h"

#include <SDL.h>
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path)
{
    // A file that cannot be opened yields an empty string, which the size assertion in the test
    // catches.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A library this test executable links, which a second, private copy can be loaded beside.
fs::path SystemLibrary()
{
    // The file is found from the address of a function inside it, so no install path is needed
    // here.
    Dl_info info{};
    EXPECT_NE(dladdr(reinterpret_cast<void*>(&SDL_GetVersion), &info), 0);
    return info.dli_fname;
}

// The reference points into the string's own buffer: it ends with the next resize, and the string
// must already hold a whole header.
Elf64_Ehdr& Header(std::string& bytes)
{
    return *reinterpret_cast<Elf64_Ehdr*>(bytes.data());
}

Elf64_Phdr* Segments(std::string& bytes)
{
    // e_phoff counts bytes from the start of the file, so it is added to the char pointer before
    // the cast.
    return reinterpret_cast<Elf64_Phdr*>(bytes.data() + Header(bytes).e_phoff);
}

Elf64_Phdr& FirstLoad(std::string& bytes)
{
    // The loop stops only at a loadable segment, so it must be given the bytes of a library that
    // has one.
    for (int i = 0;; ++i)
        if (Segments(bytes)[i].p_type == PT_LOAD)
            return Segments(bytes)[i];
}

// Where the file's last loaded byte ends; what follows (section headers and names) the loader never reads.
std::size_t LoadedEnd(std::string& bytes)
{
    std::size_t end = 0;
    // File size counts here, not memory size, because a zero-filled tail has no bytes in the file.
    // A segment at offset 0x2000 with 0x300 file bytes ends at 0x2300.
    for (int i = 0; i < Header(bytes).e_phnum; ++i)
        if (Segments(bytes)[i].p_type == PT_LOAD)
            end = std::max<std::size_t>(end, Segments(bytes)[i].p_offset + Segments(bytes)[i].p_filesz);
    return end;
}

// Damaged copies of a real library: the system loader maps what their headers name and faults on parts past the
// end of the file, so each must be refused before it gets there, with a reason, and the intact copy still loads.
TEST(PlatformDynamicLibraryTest, DamagedLibrariesAreRefusedBeforeTheSystemLoaderSeesThem)
{
    const std::string intact = ReadBytes(SystemLibrary());
    ASSERT_GT(intact.size(), 4096u);
    struct Case
    {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* reason;
    };
    // The far offsets sit just below 2^64 so that adding a size wraps: 2^64 - 9 plus one 56-byte
    // program header gives 47, which a plain sum would take for a place inside the file.
    const Case cases[] = {
        {"empty", [](std::string& b) { b.clear(); }, "shorter than a library header"},
        {"cut in its header", [](std::string& b) { b.resize(40); }, "shorter than a library header"},
        {"cut in its program headers", [](std::string& b) { b.resize(sizeof(Elf64_Ehdr) + 8); },
         "program headers lie past the end"},
        {"cut in its segments", [](std::string& b) { b.resize(b.size() / 2); }, "segment lies past the end"},
        {"one byte short of its last segment", [](std::string& b) { b.resize(LoadedEnd(b) - 1); },
         "segment lies past the end"},
        {"no signature", [](std::string& b) { b[1] = 'X'; }, "no ELF signature"},
        {"32-bit", [](std::string& b) { b[EI_CLASS] = ELFCLASS32; }, "not a 64-bit library for this machine"},
        {"another machine", [](std::string& b) { Header(b).e_machine = EM_SPARC; }, "for this machine"},
        {"an executable", [](std::string& b) { Header(b).e_type = ET_EXEC; }, "not a shared library"},
        {"program headers far away", [](std::string& b) { Header(b).e_phoff = ~0ull - 8; },
         "program headers lie past the end"},
        {"too many program headers", [](std::string& b) { Header(b).e_phnum = 0xFFFE; },
         "program headers lie past the end"},
        {"odd program header size", [](std::string& b) { Header(b).e_phentsize = 12; }, "no program headers"},
        {"segment far away", [](std::string& b) { FirstLoad(b).p_offset = ~0ull - 16; }, "segment lies past the end"},
        {"segment longer than the file", [](std::string& b) { FirstLoad(b).p_filesz = b.size() + 1; },
         "segment lies past the end"},
        {"segment holding more than it maps", [](std::string& b) { FirstLoad(b).p_memsz = FirstLoad(b).p_filesz - 1; },
         "more bytes than it maps"},
    };
    const fs::path folder = fs::temp_directory_path() / ("tavix-elf-" + std::to_string(getpid()));
    fs::create_directories(folder);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string bytes = intact;
        c.damage(bytes);
        const fs::path path = folder / "libdamaged.so";
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the check opens the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
        std::string problem;
        EXPECT_FALSE(PlatformCheckDynamicLibraryFile(path.c_str(), problem));
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
        EXPECT_EQ(PlatformLoadDynamicLibrary(path.c_str()), nullptr);
        // The loader must refuse by itself, with the same reason as the check and the path in
        // front of it.
        EXPECT_EQ(PlatformDynamicLibraryError(), path.string() + ": " + problem);
    }

    const fs::path copy = folder / "libintact.so";
    fs::copy_file(SystemLibrary(), copy);
    std::string problem;
    EXPECT_TRUE(PlatformCheckDynamicLibraryFile(copy.c_str(), problem)) << problem;
    void* library = PlatformLoadDynamicLibrary(copy.c_str());
    EXPECT_NE(library, nullptr) << PlatformDynamicLibraryError();
    PlatformFreeDynamicLibrary(library);
    fs::remove_all(folder);
}
} // namespace
