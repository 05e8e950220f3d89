/*
 * Builds one striped prefab in memory and stores it three times as an asset bundle, once plain and
 * twice compressed. MakeBeacon makes the live objects a single time; ForgeBundleFiles then writes
 * them through a new DataForge for each bundle, giving a serialized file and a resource file with
 * the pixels; WriteDemoBeaconBundles puts each pair into one web stream file. The three writes
 * share the objects, so these have to outlive the last of them.
 */
#include "Tools/DataForge/DemoGame/ForgeBeaconBundle.h"

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtility.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/DemoGame/ForgedObjects.h"
#include "Tools/DataForge/ForgeMainData.h"
#include "Tools/DataForge/ForgePrimitiveMeshes.h"
#include "Tools/DataForge/ForgeWebStream.h"

#include <vector>

namespace
{
// The beacon's stripes: amber and near-black bands, four texels each, across a 32 x 32 texture.
constexpr int kStripeSize = 32;
const ColorRGBA32 kStripeLight(255, 176, 40, 255);
const ColorRGBA32 kStripeDark(30, 30, 36, 255);

// The prefab's objects under the path IDs of its file, the bundle object first.
struct BeaconObjects
{
    ForgedObjects owned;
    AssetBundle* bundle = nullptr;
    std::vector<Object*> assets;
    Shader* diffuse = nullptr;
};

// On false, made is only partly filled and its bundle is still null, so nothing can be written
// from it.
bool MakeBeacon(BeaconObjects& made)
{
    // Stands in for the built-in "Diffuse", which the bundle refers to rather than holds.
    made.diffuse = made.owned.Make<Shader>();
    if (!made.diffuse->SetScript(EngineString(FindBuiltinShaderText(kDefaultDiffuseShaderResource))))
        return false;
    Transform* transform = made.owned.AddGameObject("Beacon", nullptr, {0, 0.5f, 0}, {0.6f, 2.0f, 0.6f});
    GameObject& beacon = transform->GetGameObject();
    Mesh* cube = made.owned.Make<Mesh>();
    cube->SetName("Beacon Cube");
    FillCubeMesh(*cube);
    Texture2D* stripes = made.owned.Make<Texture2D>();
    stripes->SetName("Beacon Stripes");
    if (!stripes->InitTexture(kStripeSize, kStripeSize, kTexFormatRGBA32, 0, 1))
        return false;
    std::vector<ColorRGBA32> texels(std::size_t(kStripeSize) * kStripeSize);
    // The colour depends on the row alone: y / 4 numbers the band, so row 3 is in band 0 and
    // amber, row 4 in band 1 and dark, and the 32 rows make eight bands.
    for (int y = 0; y < kStripeSize; ++y)
        for (int x = 0; x < kStripeSize; ++x)
            texels[std::size_t(y) * kStripeSize + x] = (y / 4) % 2 == 0 ? kStripeLight : kStripeDark;
    stripes->SetPixels32(0, texels.data(), int(texels.size()));
    // Made without the reset of Make, which would bring up the process's default shader first.
    auto* material =
        static_cast<Material*>(Object::CreateObjectOfClass(kClassIDMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    made.owned.Adopt(material);
    material->SetShader(made.diffuse);
    material->SetName("Beacon");
    material->SetColor(FastPropertyName("_Color"), ColorRGBA(1, 1, 1, 1));
    material->SetTexture(FastPropertyName("_MainTex"), stripes);
    MeshFilter* filter = made.owned.Make<MeshFilter>();
    beacon.AttachComponent(*filter);
    filter->SetSharedMesh(PPtr<Mesh>(cube));
    MeshRenderer* renderer = made.owned.Make<MeshRenderer>();
    beacon.AttachComponent(*renderer);
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(PPtr<Material>(material), 0);

    made.bundle = made.owned.Make<AssetBundle>();
    // This order decides the path IDs ForgeBundleFiles gives out: the game object gets 2, its
    // transform 3, and so on to the texture at 8. The diffuse shader is left out, or it would be
    // stored in the bundle as well.
    made.assets = {&beacon, transform, filter, renderer, cube, material, stripes};
    // Everything the prefab needs is loaded with it: its slice of the preload table is the whole table.
    for (Object* asset : made.assets)
        made.bundle->m_PreloadTable.push_back(PPtr<Object>(asset));
    AssetInfo info;
    info.asset = PPtr<Object>(&beacon);
    info.preloadIndex = 0;
    info.preloadSize = SInt32(made.assets.size());
    made.bundle->m_Container.insert({"beacon", info});
    // Copied while the record still describes the prefab, with a slice of seven entries from index
    // 0; the lines below reuse it for the texture, with an empty slice.
    made.bundle->m_MainAsset = info;
    info.asset = PPtr<Object>(stripes);
    info.preloadSize = 0;
    made.bundle->m_Container.insert({"beacon stripes", info});
    return true;
}

// The bundle's serialized file and its resource file, under the file name given.
bool ForgeBundleFiles(const BeaconObjects& made, const char* fileName, std::vector<WebStreamForgeFile>& files)
{
    DataForge forge;
    forge.AddObject(1, *made.bundle);
    SInt32 pathID = 2;
    for (Object* asset : made.assets)
        forge.AddObject(pathID++, *asset);
    ExternalFileReference builtins;
    builtins.m_PathName = kBuiltinResourcesPath;
    // The first external added is file ID 1, the number the shader's mapping below has to use.
    forge.AddExternal(builtins);
    const SInt32 diffuseID = FindBuiltinLocalID("Shader", kDefaultDiffuseShaderResource);
    // Zero is taken as no such resource, which leaves the material's shader pointer without a
    // target.
    if (diffuseID == 0)
        return false;
    // Without this mapping the forge would store the material's shader pointer as null, because
    // the shader is not one of its objects.
    forge.MapExternalObject(made.diffuse->GetInstanceID(), 1, diffuseID);
    dynamic_array<UInt8> image(kMemTempAlloc);
    dynamic_array<UInt8> file(kMemTempAlloc);
    DataForgeOptions options;
    options.gpuResourceImage = &image;
    if (!forge.WriteToMemory(options, file))
        return false;
    files.push_back({fileName, std::vector<UInt8>(file.begin(), file.end())});
    // The suffix is the one DataForgeOptions names for the image kept beside a file. Both arrays
    // are copied out because they end with this call.
    files.push_back({EngineString(fileName) + ".resG", std::vector<UInt8>(image.begin(), image.end())});
    return true;
}
} // namespace

bool WriteDemoBeaconBundles(const EngineString& dataFolder)
{
    BeaconObjects made;
    if (!MakeBeacon(made))
    {
        ErrorString("The demo game's beacon cannot be made");
        return false;
    }
    // The two bundles may be loaded together, so their files have names of their own.
    std::vector<WebStreamForgeFile> plain;
    std::vector<WebStreamForgeFile> packed;
    std::vector<WebStreamForgeFile> download;
    // All three pairs are forged before any stream is written, so a failure here leaves no new
    // bundle on disk.
    if (!ForgeBundleFiles(made, "CustomAssetBundle-Beacon", plain) ||
        !ForgeBundleFiles(made, "CustomAssetBundle-BeaconStream", packed) ||
        !ForgeBundleFiles(made, "CustomAssetBundle-BeaconDownload", download))
    {
        ErrorString("The demo game's beacon bundles cannot be written");
        return false;
    }
    WebStreamForgeOptions compressed;
    compressed.compressed = true;
    const EngineString plainPath = JoinPath(dataFolder, "Beacon.bundle");
    const EngineString packedPath = JoinPath(dataFolder, "Beacon.stream");
    const EngineString downloadPath = JoinPath(dataFolder, "BeaconDownload.stream");
    // The chain stops at the first failure, and streams already written stay in the folder.
    if (!WriteWebStreamToFile(plain, WebStreamForgeOptions(), plainPath) ||
        !WriteWebStreamToFile(packed, compressed, packedPath) ||
        !WriteWebStreamToFile(download, compressed, downloadPath))
    {
        ErrorString(FormatString("Could not write %s and %s", plainPath.c_str(), packedPath.c_str()));
        return false;
    }
    return true;
}
