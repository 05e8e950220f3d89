// DataForge: writes serialized files from the command line.
//
//     DataForge <output file> [--format N] [--big-endian] [--no-type-trees] [--objects N]
//
// Writes N (default 16) fixture items and one worked example object in format N (default 9). Later the demo game's data
// is made here too.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/TransferExample.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Turns the command line into DataForgeOptions and an object count, builds that many linked
// ForgeItem objects plus one TransferExample, and hands them to a DataForge under consecutive IDs.
// The objects are made only after the classes are registered, and destroyed only after the write.
// Exit codes are 0 for success, 1 for a failed write and 2 for bad usage.
int Usage()
{
    std::fprintf(stderr,
                 "usage: DataForge <output file> [--format N] [--big-endian] [--no-type-trees] [--objects N]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    DataForgeOptions options;
    long objectCount = 16;
    for (int i = 2; i < argc; ++i)
    {
        // An option with a value matches only when another argument follows, so a trailing
        // "--format" falls through to Usage().
        if (std::strcmp(argv[i], "--format") == 0 && i + 1 < argc)
            options.formatVersion = UInt32(std::strtoul(argv[++i], nullptr, 10));
        else if (std::strcmp(argv[i], "--objects") == 0 && i + 1 < argc)
            objectCount = std::strtol(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--big-endian") == 0)
            options.bigEndian = true;
        else if (std::strcmp(argv[i], "--no-type-trees") == 0)
            options.storeTypeTrees = false;
        else
            return Usage();
    }
    // Signed parsing lets a negative count be rejected here; the upper bound keeps objectCount + 1
    // within SInt32.
    if (objectCount < 0 || objectCount > 1000000)
        return Usage();

    RegisterForgeFixtureClasses();
    InitializeAllClassRecords();

    DataForge forge;
    std::vector<Object*> objects;
    for (long i = 0; i < objectCount; ++i)
    {
        auto* item = static_cast<ForgeItem*>(
            Object::CreateObjectOfClass(ForgeItem::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        item->m_Value = SInt32(i);
        item->m_Flag = UInt8(i & 1);
        item->m_Short = SInt16(-i);
        item->m_Scale = float(i) * 0.5f;
        // The shift puts every non-zero stamp above the low 32 bits, so both halves of the 64-bit
        // field matter.
        item->m_Stamp = UInt64(i) << 33;
        item->m_Name = "item";
        // Lengths cycle through 0 to 3: item 7 holds 0, 1000 and 2000, item 8 none.
        for (long n = 0; n < i % 4; ++n)
            item->m_Numbers.push_back(SInt32(n * 1000));
        // Links each item to the one before; item 0 keeps its link unset.
        if (!objects.empty())
            item->m_Link.SetInstanceID(objects.back()->GetInstanceID());
        forge.AddObject(SInt32(i + 1), *item);
        objects.push_back(item);
    }
    // Every other field shape: strings, maps, sets, structures and a raw byte block.
    auto* example = static_cast<TransferExample*>(
        Object::CreateObjectOfClass(TransferExample::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    example->m_Title = "example";
    example->m_Ranges = {{1.0f, 2.0f}};
    example->m_Tags = {"a", "bc"};
    example->m_Lookup = {{"key", 3}};
    example->m_Ids = {4, 5};
    example->m_Bytes.push_back(1);
    if (!objects.empty())
        example->m_Target.SetInstanceID(objects.front()->GetInstanceID());
    // Takes the next free ID: 16 items use 1 to 16, the example 17.
    forge.AddObject(SInt32(objectCount + 1), *example);
    objects.push_back(example);

    const bool written = forge.WriteToFile(argv[1], options);
    for (Object* object : objects)
        DestroyObjectInstance(object);
    if (!written)
    {
        std::fprintf(stderr, "DataForge: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
