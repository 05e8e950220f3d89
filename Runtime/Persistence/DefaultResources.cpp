/*
 * Turns a fixed list of built-in resources into a sorted table and serves objects from it by name
 * and class. Initialize resolves class names to class IDs and local IDs to instance IDs, then
 * sorts; Find does a binary search with the same ordering; GetResource takes the entry's instance
 * ID and returns the live object or loads it. The classes have to be registered before Initialize
 * runs, because unknown ones are dropped from the table. Until it has run, and again after Clear,
 * lookups through GetResource return null.
 */
#include "Runtime/Persistence/DefaultResources.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
// Passed to the persistent manager together with a local ID; the pair identifies the stored
// object.
constexpr const char* kDefaultResourcesFileName = "Library/tavix default resources";

// A name alone is not a key: "Arial.ttf" is listed as a Material, a Font and a Texture2D with
// three different local IDs. The local ID has to match the object stored in the resources file, so
// an entry can be moved within the list but not renumbered on its own. The strings are literals,
// which lets the table entries keep plain pointers to them.
const BuiltinResourceDescription kBuiltinResources[] = {
    {"Shader", "Normal-VertexLit.shader", 6},
    {"Shader", "Normal-DiffuseFast.shader", 1},
    {"Shader", "Normal-Diffuse.shader", 7},
    {"Shader", "Normal-Bumped.shader", 2},
    {"Shader", "Normal-Glossy.shader", 3},
    {"Shader", "Normal-BumpSpec.shader", 4},
    {"Shader", "Normal-DiffuseDetail.shader", 5},
    {"Shader", "Illumin-VertexLit.shader", 14},
    {"Shader", "Illumin-Diffuse.shader", 10},
    {"Shader", "Illumin-Bumped.shader", 11},
    {"Shader", "Illumin-Glossy.shader", 12},
    {"Shader", "Illumin-BumpSpec.shader", 13},
    {"Shader", "Reflect-VertexLit.shader", 24},
    {"Shader", "Reflect-BumpNolight.shader", 25},
    {"Shader", "Reflect-Diffuse.shader", 20},
    {"Shader", "Reflect-Bumped.shader", 21},
    {"Shader", "Reflect-BumpVertexLit.shader", 26},
    {"Shader", "Reflect-Glossy.shader", 22},
    {"Shader", "Reflect-BumpSpec.shader", 23},
    {"Shader", "Alpha-VertexLit.shader", 34},
    {"Shader", "Alpha-Diffuse.shader", 30},
    {"Shader", "Alpha-Bumped.shader", 31},
    {"Shader", "Alpha-Glossy.shader", 32},
    {"Shader", "Alpha-BumpSpec.shader", 33},
    {"Shader", "AlphaTest-VertexLit.shader", 50},
    {"Shader", "AlphaTest-Diffuse.shader", 51},
    {"Shader", "AlphaTest-Bumped.shader", 52},
    {"Shader", "AlphaTest-Glossy.shader", 53},
    {"Shader", "AlphaTest-BumpSpec.shader", 54},
    {"Shader", "Normal-Parallax.shader", 8},
    {"Shader", "Normal-ParallaxSpec.shader", 9},
    {"Shader", "Illumin-Parallax.shader", 15},
    {"Shader", "Illumin-ParallaxSpec.shader", 16},
    {"Shader", "Reflect-Parallax.shader", 27},
    {"Shader", "Reflect-ParallaxSpec.shader", 28},
    {"Shader", "Alpha-Parallax.shader", 35},
    {"Shader", "Alpha-ParallaxSpec.shader", 36},
    {"Shader", "Shadow-ScreenBlur.shader", 60},
    {"Shader", "Camera-DepthTexture.shader", 61},
    {"Shader", "Camera-DepthNormalTexture.shader", 62},
    {"Shader", "Internal-PrePassLighting.shader", 63},
    {"Shader", "Internal-PrePassCollectShadows.shader", 64},
    {"Shader", "Internal-CombineDepthNormals.shader", 65},
    {"Shader", "Internal-BlitCopy.shader", 66},
    {"Shader", "Shadow-ScreenBlurRotated.shader", 67},
    {"Shader", "Decal.shader", 100},
    {"Shader", "Flare.shader", 101},
    {"Shader", "Internal-Flare.shader", 102},
    {"Shader", "skybox cubed.shader", 103},
    {"Shader", "skybox.shader", 104},
    {"Shader", "Internal-Halo.shader", 105},
    {"Shader", "Particle Add.shader", 200},
    {"Shader", "Particle AddMultiply.shader", 201},
    {"Shader", "Particle AddSmooth.shader", 202},
    {"Shader", "Particle Alpha Blend.shader", 203},
    {"Shader", "Particle Multiply.shader", 205},
    {"Shader", "Particle MultiplyDouble.shader", 206},
    {"Shader", "Particle Premultiply Blend.shader", 207},
    {"Shader", "Particle VertexLit Blended.shader", 208},
    {"Shader", "Internal-GUITextureClip.shader", 9000},
    {"Shader", "Internal-GUITextureClipText.shader", 9001},
    {"Shader", "Internal-GUITexture.shader", 9002},
    {"Shader", "Internal-GUITextureBlit.shader", 9003},
    {"Shader", "Font.shader", 10101},
    {"Shader", "TerrainShaders/Details/VertexLit.shader", 10500},
    {"Shader", "TerrainShaders/Details/WavingGrass.shader", 10501},
    {"Shader", "TerrainShaders/Details/WavingGrassBillboard.shader", 10502},
    {"Shader", "TerrainShaders/Splats/FirstPass.shader", 10505},
    {"Shader", "TerrainShaders/Splats/AddPass.shader", 10503},
    {"Shader", "TerrainShaders/Trees/BillboardTree.shader", 10507},
    // Terrain trees drawn as meshes, and the shader their billboard images are rendered with.
    {"Shader", "TerrainShaders/Trees/SoftOcclusion.shader", 10508},
    {"Shader", "TerrainShaders/Trees/SoftOcclusionRendertex.shader", 10509},
    {"Shader", "AlphaTest-SoftEdgeUnlit.shader", 10512},
    {"Material", "Arial.ttf", 10100},
    {"Material", "Default-Particle.mat", 10301},
    {"Material", "Default-Diffuse.mat", 10302},
    // The material GUI texts copy for scripts that ask for theirs; the other entries never named it.
    {"Material", "Font.mat", 10104},
    {"Font", "Arial.ttf", 10102},
    {"Texture2D", "Soft.psd", 10001},
    {"Texture2D", "Arial.ttf", 10103},
    {"Texture2D", "Default-Particle.psd", 10300},
    // A soft glow for lens flares that bring no atlas of their own.
    {"Texture2D", "Default-Flare.psd", 10303},
    {"Texture2D", "EscToExit_back.png", 10401},
    {"Texture2D", "EscToExit_text.png", 10402},
    {"Texture2D", "WarningSign.psd", 10411},
    {"Texture2D", "GameSkin/box.png", 11001},
    {"Texture2D", "GameSkin/button active.png", 11002},
    {"Texture2D", "GameSkin/button hover.png", 11003},
    {"Texture2D", "GameSkin/button on hover.png", 11004},
    {"Texture2D", "GameSkin/button on.png", 11005},
    {"Texture2D", "GameSkin/button.png", 11006},
    {"Texture2D", "GameSkin/horizontal scrollbar thumb.png", 11007},
    {"Texture2D", "GameSkin/horizontal scrollbar.png", 11008},
    {"Texture2D", "GameSkin/horizontalslider.png", 11009},
    {"Texture2D", "GameSkin/slider thumb active.png", 11010},
    {"Texture2D", "GameSkin/slider thumb.png", 11011},
    {"Texture2D", "GameSkin/slidert humb hover.png", 11012},
    {"Texture2D", "GameSkin/toggle active.png", 11013},
    {"Texture2D", "GameSkin/toggle hover.png", 11014},
    {"Texture2D", "GameSkin/toggle on hover.png", 11015},
    {"Texture2D", "GameSkin/toggle on.png", 11016},
    {"Texture2D", "GameSkin/toggle on active.png", 11017},
    {"Texture2D", "GameSkin/toggle.png", 11018},
    {"Texture2D", "GameSkin/vertical scrollbar thumb.png", 11019},
    {"Texture2D", "GameSkin/vertical scrollbar.png", 11020},
    {"Texture2D", "GameSkin/verticalslider.png", 11021},
    {"Texture2D", "GameSkin/window on.png", 11022},
    {"Texture2D", "GameSkin/window.png", 11023},
    {"Texture2D", "GameSkin/textfield.png", 11024},
    {"Texture2D", "GameSkin/textfield on.png", 11025},
    {"Texture2D", "GameSkin/textfield hover.png", 11026},
    {"Mesh", "Cube.fbx", 10202},
    {"Mesh", "New-Cylinder.fbx", 10206},
    {"Mesh", "New-Sphere.fbx", 10207},
    {"Mesh", "New-Capsule.fbx", 10208},
    {"Mesh", "New-Plane.fbx", 10209},
    {"Mesh", "Sphere.fbx", 10200},
    {"Mesh", "Cylinder.fbx", 10203},
    {"Mesh", "Plane.fbx", 10204},
    {"Mesh", "Capsule.fbx", 10205},
    {"MonoBehaviour", "GameSkin/GameSkin.guiskin", 11000},
    {"MonoScript", "UserAuthorizationDialog", 11999},
    {"MonoScript", "Terrain", 12000},
    {"MonoScript", "GUISkin", 12001},
};

// Byte-wise by name as unsigned bytes, then by class ID.
bool EntryBefore(const DefaultResources::Entry& a, const DefaultResources::Entry& b)
{
    // The sort and the binary search both rely on this order, so a change here affects both alike.
    // The three "Arial.ttf" entries end up side by side, ordered by class ID, and "Particle
    // Add.shader" comes before "Particle AddMultiply.shader" because '.' is a smaller byte than
    // 'M'.
    const int byName = std::strcmp(a.name, b.name);
    if (byName != 0)
        return byName < 0;
    return a.classID < b.classID;
}
} // namespace

// Returns the complete static list, including resources whose class is not registered and which
// the built table therefore lacks. The pointer stays valid for the whole run and must not be
// freed.
const BuiltinResourceDescription* GetBuiltinResourceDescriptions(std::size_t& count)
{
    count = std::size(kBuiltinResources);
    return kBuiltinResources;
}

DefaultResources& DefaultResources::Instance()
{
    // Constructed on the first call, so it does not depend on the order of static initialization.
    // It starts out empty and unbuilt.
    static DefaultResources table;
    return table;
}

void DefaultResources::Initialize()
{
    m_FileName = kDefaultResourcesFileName;
    m_Built = true;
    // Emptied first, so that running Initialize again rebuilds the table instead of doubling its
    // entries.
    m_Entries.clear();
    PersistentManager* manager = PersistentManager::Instance();
    for (const BuiltinResourceDescription& resource : kBuiltinResources)
    {
        // A class this player does not register has nothing to load; leaving it out keeps (name, class) unique.
        const SInt32 classID = Object::ClassIDFromName(resource.className);
        // Unregistered classes would all share the ID -1. With Material, Font and Texture2D
        // missing, three entries would become ("Arial.ttf", -1) and a lookup could not tell them
        // apart.
        if (classID == -1)
            continue;
        // Asks for an ID without loading the object. Without a persistent manager the entry is
        // still listed, with instance ID 0.
        const SInt32 instanceID =
            manager != nullptr ? manager->GetInstanceIDFromPathAndLocalID(m_FileName, resource.localID) : 0;
        m_Entries.push_back({resource.name, classID, resource.localID, instanceID});
    }
    // Sorted once after the last entry is in, since Find depends on the order and the table does
    // not change until the next Initialize or Clear.
    std::sort(m_Entries.begin(), m_Entries.end(), &EntryBefore);
}

void DefaultResources::Clear()
{
    m_Entries.clear();
    // clear keeps the storage, and the table itself lives until the process ends, so the memory is
    // asked back explicitly.
    m_Entries.shrink_to_fit();
    m_FileName = EngineString();
    m_Built = false;
}

// Name must not be null, as it goes to strcmp. The returned pointer refers into m_Entries and is
// invalid after the next Initialize or Clear.
const DefaultResources::Entry* DefaultResources::Find(const char* name, SInt32 classID) const
{
    // The two zeros are fillers: the ordering looks at name and class ID alone.
    const Entry key = {name, classID, 0, 0};
    auto found = std::lower_bound(m_Entries.begin(), m_Entries.end(), key, &EntryBefore);
    // lower_bound gives the first entry that is not before the key, which may be a neighbour.
    // Looking for "Box.fbx" lands on a later name such as "Camera-DepthNormalTexture.shader"; the
    // key sorts before that entry, so the result is null. If neither sorts before the other, name
    // and class are both equal.
    if (found == m_Entries.end() || EntryBefore(key, *found))
        return nullptr;
    return &*found;
}

Object* DefaultResources::GetResource(SInt32 classID, const char* name) const
{
    if (!m_Built)
        return nullptr;
    const Entry* entry = Find(name, classID);
    if (entry == nullptr)
        return nullptr;
    // A resource that is already in memory is found here, so repeated requests return the same
    // object and do not go back to the file.
    Object* object = Object::FindByInstanceID(entry->instanceID);
    if (object == nullptr)
        object = LoadObjectByInstanceID(entry->instanceID);
    // Checks what the file really delivered. Find wants the exact class ID, but the object itself
    // may be of a derived class. A failed load and an object of an unrelated class both fall
    // through to the error.
    if (object != nullptr && Object::ClassDerivesFrom(object, classID))
        return object;
    // Reached just for listed resources, so the message points to a problem with the resource file
    // and not to a misspelled name.
    ErrorString((EngineString("The resource ") + name + " could not be loaded from the resource file!").c_str());
    return nullptr;
}

// InitializeEngineGraphics calls this once the classes are registered. Run before that,
// ClassIDFromName would know none of the classes and the table would stay empty.
void InitializeDefaultResources()
{
    DefaultResources::Instance().Initialize();
}

Object* GetDefaultResourceMesh(const char* name)
{
    // GetResource has checked the class, so a non-null result can be cast to the mesh type. An
    // unknown name gives null without an error.
    return DefaultResources::Instance().GetResource(kClassIDMesh, name);
}
