// AssetBundleSeedForge: writes the seed inputs of the asset-bundle fuzz target: uncompressed bundle files with a
// text asset, a game object and a texture whose pixels lie in the bundle's resource file, one without the resource
// file, and a game package whose first file holds no bundle object.
//
//     AssetBundleSeedForge Fuzz/corpus/asset_bundle
//
// The files are committed; run it again when a stored layout or the bundle format changes.

#include "PlatformDependent/WinPlayer/RegisterEngineClasses.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/TextAsset.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeWebStream.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Copies a forge output buffer into the std::vector that a web stream entry is built from, so the
// entry holds its own bytes.
std::vector<UInt8> Bytes(const dynamic_array<UInt8>& bytes)
{
    return std::vector<UInt8>(bytes.begin(), bytes.end());
}

// Packs all the given files into one web stream at folder/name, using the default options. A
// failed write is only reported on stderr: the remaining seeds are still written and the exit code
// stays 0.
void WriteSeed(const std::string& folder, const char* name, const std::vector<WebStreamForgeFile>& files)
{
    if (!WriteWebStreamToFile(files, WebStreamForgeOptions(), (folder + "/" + name).c_str()))
        std::fprintf(stderr, "could not write %s\n", name);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: AssetBundleSeedForge <corpus folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // Both calls come before the first NewResetObject, since objects are created from the
    // registered class records.
    RegisterEngineClasses();
    InitializeAllClassRecords();

    TextAsset* notes = NewResetObject<TextAsset>();
    notes->SetName("notes");
    notes->AssignScript("Beacon notes");
    GameObject* beacon = NewResetObject<GameObject>();
    beacon->SetName("Beacon");
    Transform* transform = NewResetObject<Transform>();
    beacon->AttachComponent(*transform);
    Texture2D* texture = NewResetObject<Texture2D>();
    texture->InitTexture(4, 4, kTexFormatRGBA32, 0, 1);
    // 4 x 4 pixels of 4 bytes make 64 bytes. The values step by 5 and wrap at 256: byte 51 is 255,
    // byte 52 is 4 and the last, byte 63, is 59.
    for (int i = 0; i < 4 * 4 * 4; ++i)
        texture->GetRawImageData()[i] = UInt8(i * 5);

    AssetBundle* bundle = NewResetObject<AssetBundle>();
    // index and size select a run of m_PreloadTable, so they must be kept in step with the order
    // of that table.
    auto info = [](Object* asset, SInt32 index, SInt32 size)
    {
        AssetInfo result;
        result.asset = PPtr<Object>(asset);
        result.preloadIndex = index;
        result.preloadSize = size;
        return result;
    };
    // Slot 0 is the transform and slot 1 the texture. "beacon" (0, 2) therefore covers both,
    // "checker" (1, 1) the texture alone, and "notes" (0, 0) nothing.
    bundle->m_PreloadTable = {PPtr<Object>(transform), PPtr<Object>(texture)};
    bundle->m_Container.insert({"beacon", info(beacon, 0, 2)});
    bundle->m_Container.insert({"notes", info(notes, 0, 0)});
    bundle->m_Container.insert({"checker", info(texture, 1, 1)});
    bundle->m_MainAsset = info(beacon, 0, 2);

    DataForge forge;
    forge.AddObject(1, *bundle);
    forge.AddObject(2, *notes);
    forge.AddObject(3, *beacon);
    forge.AddObject(4, *transform);
    forge.AddObject(5, *texture);
    dynamic_array<UInt8> image(kMemTempAlloc);
    DataForgeOptions options;
    // image is filled by the WriteToMemory call that gets these options, so it is read only after
    // that call.
    options.gpuResourceImage = &image;
    dynamic_array<UInt8> withImage(kMemTempAlloc);
    dynamic_array<UInt8> plain(kMemTempAlloc);
    forge.WriteToMemory(options, withImage);
    // The same five objects with default options and no resource image, which gives the
    // single-file seed.
    forge.WriteToMemory(DataForgeOptions(), plain);
    // The resource entry is named after the bundle entry plus ".resG"; rename the two together.
    WriteSeed(folder, "bundle-texture-in-resource-file",
              {{"CustomAssetBundle-seed", Bytes(withImage)}, {"CustomAssetBundle-seed.resG", Bytes(image)}});
    WriteSeed(folder, "bundle", {{"CustomAssetBundle-seed", Bytes(plain)}});

    // A fresh forge, so that the level holds the text asset alone and none of the objects added
    // above.
    DataForge package;
    package.AddObject(7, *notes);
    dynamic_array<UInt8> level(kMemTempAlloc);
    package.WriteToMemory(DataForgeOptions(), level);
    WriteSeed(folder, "package", {{"BuildPlayer-level0", Bytes(level)}});
    return 0;
}
