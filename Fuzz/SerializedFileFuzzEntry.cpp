#include "Fuzz/SerializedFileFuzzEntry.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/MemoryBlockCacheReader.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Utilities/LogFile.h"
#include "Tools/DataForge/ForgeFixtures.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Once per process: the fixture classes, and a log that goes nowhere (damaged input logs on almost every run).
void SetUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterForgeFixtureClasses();
    InitializeAllClassRecords();
    static std::FILE* sink = std::fopen("/dev/null", "w");
    if (sink != nullptr)
        SetLogOutputOverride(sink);
}

void ReadEveryObject(SerializedFile& file)
{
    const SerializedFile::ObjectTable& objects = file.GetObjects();
    for (std::uint32_t i = 0; i < objects.size(); ++i)
    {
        Object* object = nullptr;
        bool converted = false;
        const TypeTree* stored = nullptr;
        file.ReadObject(objects[i].m_PathID, 0, kCreateObjectDefault, false, &stored, &converted, object);
        DestroyObjectInstance(object);
    }
}
} // namespace

int FuzzSerializedFile(const std::uint8_t* data, std::size_t size)
{
    SetUpOnce();
    // The bytes in blocks as a decompressed stream holds them; a copy, so reads past the input are the sanitizer's.
    const std::uint32_t blockSize = MemoryBlockCacheReader::kWebStreamBlockSize;
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<std::uint8_t*> pointers;
    for (std::size_t at = 0; at < size; at += blockSize)
    {
        const std::size_t n = std::min<std::size_t>(blockSize, size - at);
        blocks.emplace_back(data + at, data + at + n);
        pointers.push_back(blocks.back().data());
    }
    std::uint8_t* none = nullptr;
    SerializedFile file;
    if (file.InitializeReadFromMemoryBlocks("fuzz", pointers.empty() ? &none : pointers.data(), size, 0, 0))
        ReadEveryObject(file);
    return 0;
}
