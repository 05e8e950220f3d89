// LightProbesSeedForge: writes the seed inputs of the light-probe fuzz target (Fuzz/LightProbesFuzzer.cpp): the
// stored form of two probe grids and of lightmap settings with three sets, each for the three readers (the
// big-endian one from bytes DataForge swaps).
//
//     LightProbesSeedForge Fuzz/corpus/light_probes
//
// The files are committed; run it again when the stored forms change.

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tools/DataForge/ForgeLightProbes.h"
#include "Tools/DataForge/TypeTreeByteSwap.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace
{
// The object is serialized once and swapped once, and three files come from those two buffers:
// readers 0 and 2 get the plain bytes, reader 1 the swapped ones. A file is one header byte
// followed by the object. A failure returns false at once; files already finished stay in the
// folder and stay counted in written.
bool WriteSeeds(const std::string& folder, const std::string& name, Object& object, UInt8 classBit, int& written)
{
    dynamic_array<UInt8> little(kMemTempAlloc);
    WriteObjectToBuffer(object, little, 0);
    TypeTree tree;
    GenerateTypeTree(object, tree, 0);
    // The swap works in place, so it gets a copy: little must stay unchanged for the other two
    // readers. The tree is generated from the same object as the bytes, which keeps the two in
    // step.
    dynamic_array<UInt8> big = little;
    if (!SwapObjectBytesByTypeTree(tree, big.data(), big.size()))
        return false;
    for (UInt8 reader = 0; reader < 3; ++reader)
    {
        std::ofstream out(folder + "/" + name + "_reader" + std::to_string(reader), std::ios::binary);
        // The reader takes the low bits and classBit the top one: the settings for reader 2 start
        // with 0x80 | 2 = 0x82, a grid for reader 1 with 0x01.
        const UInt8 header = UInt8(classBit | reader);
        const dynamic_array<UInt8>& bytes = reader == 1 ? big : little;
        out.write(reinterpret_cast<const char*>(&header), 1);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out)
            return false;
        ++written;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    for (void (*registerClass)() :
         {&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameManager,
          &RegisterClass_LevelGameManager, &RegisterClass_LightmapSettings, &RegisterClass_LightProbes})
        registerClass();
    InitializeAllClassRecords();

    const ProbeSky sky{ColorRGBA(0.3f, 0.4f, 0.8f, 1), ColorRGBA(0.6f, 0.6f, 0.6f, 1), Vector3f(2, 6, 1),
                       ColorRGBA(4, 3, 2, 1)};
    int written = 0;
    LightProbes* small = ForgeProbeGrid(ProbeGrid{Vector3f(0, 0, 0), Vector3f(1, 1, 1), {2, 2, 2}}, sky);
    LightProbes* wide = ForgeProbeGrid(ProbeGrid{Vector3f(-3, 0, -2), Vector3f(2, 1.5f, 2), {4, 3, 3}}, sky);
    LightmapSettings* settings = NewResetObject<LightmapSettings>();
    LightmapData set;
    set.m_Lightmap.SetInstanceID(2);
    set.m_IndirectLightmap.SetInstanceID(4);
    // Two filled sets around a default one, so the list has an entry with nothing assigned and the
    // same ids twice.
    settings->SetLightmaps({set, LightmapData{}, set});
    settings->SetLightmapsMode(2);
    // The null tests come first because the calls dereference the pointers, and the chain stops at
    // the first failure. A full run counts three objects times three readers, 9 files.
    if (small == nullptr || wide == nullptr || !WriteSeeds(argv[1], "grid_2x2x2", *small, 0, written) ||
        !WriteSeeds(argv[1], "grid_4x3x3", *wide, 0, written) ||
        !WriteSeeds(argv[1], "lightmap_settings", *settings, 0x80, written))
        return 1;
    std::printf("wrote %d seeds\n", written);
    return 0;
}
