// SerializedFileSeedForge: writes the seed inputs of the serialized-file fuzz target with DataForge: a "mainData"
// per engine class that can be stored (each with the managers the player's start-up needs before it reads anything
// else: build, player and quality settings), in both byte orders and without type trees, and the demo game's
// "mainData".
//
//     SerializedFileSeedForge Fuzz/corpus/serialized_file
//
// The files are committed; run it again when a class's stored form changes.

#include "Runtime/Audio/AudioFilters.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Persistence/ResourceManager.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tools/DataForge/DemoGame/ForgeDemoGame.h"
#include "Tools/DataForge/DemoGame/ForgeEngineTables.h"
#include "Tools/DataForge/DemoGame/ForgedObjects.h"
#include "Tools/DataForge/ForgeAnimationClip.h"
#include "Tools/DataForge/ForgeBuiltinGUISkin.h"
#include "Tools/DataForge/ForgeMainData.h"
#include "Tools/DataForge/ForgeScripts.h"
#include "Tools/DataForge/ForgeSkinnedMesh.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace
{
// The objects of one seed; its game objects join the scene of the file.
class SeedObjects : public ForgedObjects
{
public:
    // An active game object with its transform under the parent (null: a root), added to the scene.
    Transform* AddGameObject(MainDataForge& file, const char* name, Transform* parent, const Vector3f& position)
    {
        // The qualified name is needed because this method hides the inherited one. The scale is
        // fixed at one; a seed that wants another sets it on the returned transform. Only the game
        // object and its transform join the file, so a component attached later has to be added to
        // the scene by the caller.
        Transform* transform = ForgedObjects::AddGameObject(name, parent, position, Vector3f(1, 1, 1));
        file.AddSceneObject(transform->GetGameObject());
        file.AddSceneObject(*transform);
        return transform;
    }
};

using SeedContents = std::function<void(SeedObjects& objects, MainDataForge& file)>;

// The managers start-up reads before anything else. The build settings name two levels, so a scene switch has
// somewhere to go; the settings name the game and carry the built-in quality levels.
void AddStartupManagers(SeedObjects& objects, MainDataForge& file)
{
    // These three managers go into every seed, as WriteSeed calls this before the seed's own
    // contents. They are made through objects, which has to stay alive until the file is written.
    BuildSettings* build = objects.Make<BuildSettings>();
    build->m_Levels = {"Assets/First.scene", "Assets/Second.scene"};
    build->m_Version = kSerializedFileEngineVersion;
    file.SetGlobalManager(kBuildSettingsSlot, *build);
    PlayerSettings* player = objects.Make<PlayerSettings>();
    player->companyName = "Seed";
    player->productName = "Seed Game";
    file.SetGlobalManager(kPlayerSettingsSlot, *player);
    // No value is changed, so the quality settings are stored as Make delivers them.
    file.SetGlobalManager(kQualitySettingsSlot, *objects.Make<QualitySettings>());
}

// A script asset of "Game.dll" and a behaviour of it on a new game object; the script manager lists the script.
MonoScript* AddScriptedObject(SeedObjects& objects, MainDataForge& file)
{
    MonoScript* script = ForgeScriptAsset("Spinner", "Seed", "Game.dll", 5);
    // Script and behaviour come from free forge functions and not from objects.Make, so each is
    // handed to objects explicitly. The script has to exist first, because the behaviour is built
    // from it.
    objects.Adopt(script);
    file.AddSceneObject(*script);
    Transform* host = objects.AddGameObject(file, "Spinning", nullptr, {1, 2, 3});
    MonoBehaviour* behaviour = ForgeScriptBehaviour(host->GetGameObject(), *script);
    objects.Adopt(behaviour);
    file.AddSceneObject(*behaviour);
    // The return value is for the script manager's seed, which registers the script; the
    // behaviour's seed ignores it.
    return script;
}

// A quad with every channel, a list and a strip submesh, skin and bind poses, stored raw or compressed at the level.
Mesh* AddSeedMesh(SeedObjects& objects, MainDataForge& file, const char* name, UInt8 compression)
{
    // The four corners of a unit square, counter-clockwise seen from positive z. Every channel
    // array below also has four elements, matching the count passed with it; a change in the
    // number of vertices has to reach all of them.
    const Vector3f positions[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Vector3f normals[] = {{0, 0, 1}, {0, 0.6f, 0.8f}, {0, 0, -1}, {1, 0, 0}};
    const Vector2f uvs[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const Vector4f tangents[] = {{1, 0, 0, 1}, {1, 0, 0, -1}, {0, 1, 0, 1}, {0, 1, 0, -1}};
    const ColorRGBA32 colors[] = {{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}, {130, 140, 150, 160}};
    const UInt16 list[] = {0, 1, 2, 0, 2, 3};
    const UInt16 strip[] = {0, 1, 3, 2};
    BoneInfluence skin[4];
    for (int i = 0; i < 4; ++i)
    {
        // The two weights add up to one. The second bone is i % 2, so vertices 1 and 3 name bone 1
        // and the others bone 0; the index must stay below the two bind poses set up next.
        skin[i].weight[0] = 0.75f;
        skin[i].weight[1] = 0.25f;
        skin[i].boneIndex[1] = i % 2;
    }
    Matrix4x4f poses[2];
    poses[0].SetIdentity();
    poses[1].SetIdentity();
    poses[1].SetPosition(Vector3f(0, 1, 0));

    Mesh* mesh = objects.Make<Mesh>();
    mesh->SetName(name);
    mesh->SetVertices(positions, 4);
    mesh->SetNormals(normals, 4);
    mesh->SetUv(0, uvs, 4);
    mesh->SetUv(1, uvs, 4);
    mesh->SetTangents(tangents, 4);
    mesh->SetColors32(colors, 4);
    // The count is set before the indices, since the calls below fill submeshes 0 and 1. The list
    // 0 1 2, 0 2 3 covers the quad with two triangles, and the strip 0 1 3 2 covers it again with
    // the triangles 0 1 3 and 1 3 2, so both topologies are stored over the same vertices.
    mesh->SetSubMeshCount(2);
    mesh->SetIndices(list, 6, 0, kMeshIndices16Bit);
    mesh->SetIndices(strip, 4, 1, kMeshIndices16Bit | kMeshIndicesStrip);
    mesh->SetBoneWeights(skin, 4);
    mesh->SetBindposes(poses, 2);
    mesh->SetMeshUsageFlags(kMeshUsageCookTriangles);
    // The only difference between the two mesh seeds: level 0 stores the channels raw, level 1
    // takes the compressed form.
    mesh->SetMeshCompression(compression);
    file.AddSceneObject(*mesh);
    return mesh;
}

// A clip with a curve of every kind and an event; a rotation key before 0 takes the compressed form's signed times.
void AddSeedClip(SeedObjects& objects, MainDataForge& file, const char* name, bool compressed)
{
    // Both clip seeds are built from this one description, so they differ only in name and in the
    // compressed flag. The clip is forged after the description is complete, then adopted and
    // added to the scene.
    AnimationClipForge description;
    description.name = name;
    description.compressed = compressed;
    description.wrapMode = kWrapModeLoop;
    // The two rotation curves have the same key times, -0.25 and 1, and differ in their values.
    // The curves after them have three, one and two keys, so several curve lengths are stored, the
    // single key among them.
    description.curves.push_back(
        {EngineString("Arm"), 4, EngineString("localRotation.w"), {Keyframe(-0.25f, 1.0f), Keyframe(1.0f, 0.5f)}});
    description.curves.push_back(
        {EngineString("Arm"), 4, EngineString("localRotation.y"), {Keyframe(-0.25f, 0.0f), Keyframe(1.0f, 0.5f)}});
    description.curves.push_back({EngineString(),
                                  4,
                                  EngineString("localPosition.y"),
                                  {Keyframe(0.0f, 0.0f), Keyframe(0.5f, 1.0f), Keyframe(1.0f, 0.0f)}});
    description.curves.push_back({EngineString(), 4, EngineString("localScale.x"), {Keyframe(0.0f, 1.0f)}});
    description.curves.push_back(
        {EngineString("Lamp"), 108, EngineString("m_Intensity"), {Keyframe(0.0f, 0.5f), Keyframe(1.0f, 1.0f)}});
    AnimationEvent event;
    // Half a second lies within the curves' range, which ends at 1.
    event.time = 0.5f;
    event.functionName = "Step";
    event.data = "left";
    description.events.push_back(event);
    AnimationClip* clip = ForgeAnimationClip(description);
    objects.Adopt(clip);
    file.AddSceneObject(*clip);
}

// A named recipe for one file. WriteSeed runs contents once per layout with fresh objects and a
// fresh file, so a recipe has to build everything anew each time and must not keep pointers from
// an earlier run.
struct Seed
{
    // Becomes part of the file name, so it has to be unique among the seeds, or one would
    // overwrite another's files. It also names the seed in the error message.
    const char* name;
    SeedContents contents;
};

// The first seed adds nothing of its own, so its files hold just the three start-up managers. The
// other seeds add a manager in a slot, scene objects, or both.
const Seed kSeeds[] = {
    {"StartupManagers", [](SeedObjects&, MainDataForge&) {}},
    {"TimeManager",
     [](SeedObjects& objects, MainDataForge& file)
     {
         TimeManager* time = objects.Make<TimeManager>();
         time->ChangeFixedTimestep(0.01f);
         time->ChangeMaximumTimestep(0.2f);
         time->ChangeTimeScale(0.5f);
         file.SetGlobalManager(kTimeManagerSlot, *time);
     }},
    {"TagManager",
     [](SeedObjects& objects, MainDataForge& file)
     {
         // The layer is added through a static call and not on the object made below, so it
         // outlasts this seed's objects. WriteSeed therefore sets up the built-in tags and layers
         // again after each file.
         TagManager::AddBuiltinLayer(8, "Seed Layer");
         file.SetGlobalManager(kTagManagerSlot, *objects.Make<TagManager>());
     }},
    {"DelayedCallManager", [](SeedObjects& objects, MainDataForge& file)
     { file.SetGlobalManager(kDelayedCallManagerSlot, *objects.Make<DelayedCallManager>()); }},
    {"ResourceManager",
     [](SeedObjects& objects, MainDataForge& file)
     {
         Transform* root = objects.AddGameObject(file, "Resource", nullptr, {0, 0, 0});
         Transform* child = objects.AddGameObject(file, "Dependency", root, {0, 1, 0});
         ResourceManager* resources = objects.Make<ResourceManager>();
         // The same path is added twice, once for the game object and once for its transform, so
         // the table holds a repeated key with different objects.
         resources->AddResource("prefabs/resource", PPtr<Object>(&root->GetGameObject()));
         resources->AddResource("prefabs/resource", PPtr<Object>(root));
         ResourceManagerDependency dependency;
         // The dependency links two game objects that are both in this file, so its references can
         // be resolved within it.
         dependency.m_Object = PPtr<Object>(&root->GetGameObject());
         dependency.m_Dependencies.push_back(PPtr<Object>(&child->GetGameObject()));
         resources->AddDependency(dependency);
         file.SetGlobalManager(kResourceManagerSlot, *resources);
     }},
    {"MonoManager",
     [](SeedObjects& objects, MainDataForge& file)
     {
         MonoManager* mono = objects.Make<MonoManager>();
         mono->SetAssemblyNames({"TavixEngine.dll", "", "Game.dll"});
         // The argument does the work: AddScriptedObject puts the script, its host and the
         // behaviour into the scene, and the script it returns is then registered. The manager
         // goes into its slot last, when its list is complete.
         mono->RegisterScript(PPtr<MonoScript>(AddScriptedObject(objects, file)));
         file.SetGlobalManager(kMonoManagerSlot, *mono);
     }},
    {"GameObject",
     [](SeedObjects& objects, MainDataForge& file)
     {
         Transform* shown = objects.AddGameObject(file, "Shown", nullptr, {0, 0, 0});
         Transform* hidden = objects.AddGameObject(file, "Hidden", nullptr, {0, 0, 0});
         // Only the second object is changed in tag, layer and active state; the first stays as
         // AddGameObject made it, so the file holds both an active and an inactive object.
         hidden->GetGameObject().SetTag(1);
         hidden->GetGameObject().SetLayer(4);
         hidden->GetGameObject().MakeInactive(kDeactivateByCode);
         (void)shown;
     }},
    {"Transform",
     [](SeedObjects& objects, MainDataForge& file)
     {
         Transform* sun = objects.AddGameObject(file, "Sun", nullptr, {0, 0, 0});
         Transform* planet = objects.AddGameObject(file, "Planet", sun, {5, 0, 0});
         planet->SetLocalScale({0.5f, 0.5f, 0.5f});
         // A unit quaternion, since 0.7071068 squared is one half and occurs twice. Together with
         // the scale and the offset it gives the planet a local transform in which no part is the
         // identity.
         planet->SetLocalRotation(Quaternionf(0.0f, 0.7071068f, 0.0f, 0.7071068f));
         // Hangs below the planet, so the hierarchy is three levels deep and the middle transform
         // has both a parent and a child.
         objects.AddGameObject(file, "Moon", planet, {2, 0, 0});
     }},
    {"MonoScript",
     [](SeedObjects& objects, MainDataForge& file)
     {
         // Stored without a behaviour that uses it, unlike the script in AddScriptedObject.
         MonoScript* script = ForgeScriptAsset("Settings", "", "Game.dll");
         objects.Adopt(script);
         file.AddSceneObject(*script);
     }},
    {"MonoBehaviour", [](SeedObjects& objects, MainDataForge& file) { AddScriptedObject(objects, file); }},
    {"Texture2D",
     [](SeedObjects& objects, MainDataForge& file)
     {
         // Not a power of two and mip-mapped, so every size rule the reader checks takes part.
         Texture2D* texture = objects.Make<Texture2D>();
         texture->SetName("Seed Texture");
         // Halving and rounding down gives the levels 6x5, 3x2 and 1x1. The texture is set up
         // before its pixels are fetched, because size and format decide how large the image data
         // is.
         texture->InitTexture(6, 5, kTexFormatRGB24, kInitTextureMipMap, 1);
         UInt8* pixels = texture->GetRawImageData();
         // Runs over the complete image, smaller levels included. The product wraps to a byte, for
         // example 7 * 37 = 259 becomes 3; as 37 is odd, 256 successive bytes all differ, so
         // displaced data shows.
         for (int i = 0; i < texture->GetCompleteImageSize(); ++i)
             pixels[i] = UInt8(i * 37);
         file.AddSceneObject(*texture);
     }},
    {"Mesh", [](SeedObjects& objects, MainDataForge& file) { AddSeedMesh(objects, file, "Seed Mesh", 0); }},
    {"CompressedMesh",
     [](SeedObjects& objects, MainDataForge& file) { AddSeedMesh(objects, file, "Seed Compressed Mesh", 1); }},
    {"SkinnedMeshRenderer",
     [](SeedObjects& objects, MainDataForge& file)
     {
         // A tentacle on its chain of bones, skinned with four bones per vertex, with a box of its own.
         TentacleForge tentacle;
         // Matches the quality of 4 set on the renderer below.
         tentacle.bonesPerVertex = 4;
         tentacle.rings = 4;
         tentacle.sides = 4;
         Mesh* mesh = objects.Make<Mesh>();
         mesh->SetName("Seed Tentacle");
         FillTentacleMesh(*mesh, tentacle);
         file.AddSceneObject(*mesh);
         Transform* root = objects.AddGameObject(file, "Tentacle", nullptr, {0, 0, 0});
         SkinnedMeshRenderer::BoneArray bones(kMemRenderer);
         // Moves down the chain: bone 0 hangs from the root object and each later bone from the
         // one before it. The bones are collected in the same order, so a bone's place in the
         // array is its number in the tentacle.
         Transform* parent = root;
         for (int bone = 0; bone < tentacle.boneCount; ++bone)
         {
             parent = objects.AddGameObject(file, TentacleBoneName(bone).c_str(), parent,
                                            TentacleBoneOffset(tentacle, bone));
             bones.push_back(PPtr<Transform>(parent));
         }
         auto* renderer = objects.Make<SkinnedMeshRenderer>();
         root->GetGameObject().AttachComponent(*renderer);
         renderer->SetSharedMesh(PPtr<Mesh>(mesh));
         renderer->SetBones(bones);
         // Needs at least one bone, so boneCount must not be 0.
         renderer->SetRootBone(PPtr<Transform>(bones[0]));
         renderer->SetQuality(4);
         renderer->SetLocalBounds(AABB(Vector3f(0, 1, 0), Vector3f(1, 1.5f, 1)));
         // Added by hand after it is fully set up, because AddGameObject put only the root's game
         // object and transform into the scene.
         file.AddSceneObject(*renderer);
     }},
    {"AnimationClip",
     [](SeedObjects& objects, MainDataForge& file) { AddSeedClip(objects, file, "Seed Clip", false); }},
    {"CompressedAnimationClip",
     [](SeedObjects& objects, MainDataForge& file) { AddSeedClip(objects, file, "Seed Compressed Clip", true); }},
    {"PreloadData",
     [](SeedObjects& objects, MainDataForge& file)
     {
         Transform* asset = objects.AddGameObject(file, "Preloaded", nullptr, {0, 0, 0});
         PreloadData* preload = objects.Make<PreloadData>();
         preload->SetName("Preload");
         // The list names both the game object and its transform, and both are already scene
         // objects of this file.
         preload->m_Assets.push_back(PPtr<Object>(&asset->GetGameObject()));
         preload->m_Assets.push_back(PPtr<Object>(asset));
         file.AddSceneObject(*preload);
     }},
    {"TextAndGUI",
     [](SeedObjects& objects, MainDataForge& file)
     {
         // A glyph-list font with a glyph and a kerning pair, and the text and GUI components that would use it.
         Font* font = objects.Make<Font>();
         font->SetName("Seed Font");
         font->m_GridFont = false;
         font->m_ConvertCase = 1;
         CharacterInfo glyph;
         glyph.index = 33;
         glyph.width = 7;
         glyph.vert = Rectf(0, 0, 6, -8);
         font->m_CharacterRects = {glyph};
         // The pair 65 and 86 shares no number with glyph 33, so the kerning table and the glyph
         // list are filled independently of each other.
         font->m_KerningValues[{65, 86}] = -1.0f;
         file.AddSceneObject(*font);
         Transform* label = objects.AddGameObject(file, "Label", nullptr, {0, 1, 0});
         // The pattern for all three components here: make it, attach it to its own game object,
         // set it up and add it to the scene. None of them is given the font in this code.
         TextMesh* mesh = objects.Make<TextMesh>();
         label->GetGameObject().AttachComponent(*mesh);
         mesh->SetText("Seed");
         file.AddSceneObject(*mesh);
         Transform* title = objects.AddGameObject(file, "Title", nullptr, {0.1f, 0.9f, 0});
         GUIText* text = objects.Make<GUIText>();
         title->GetGameObject().AttachComponent(*text);
         text->SetText("Seed title");
         file.AddSceneObject(*text);
         Transform* badge = objects.AddGameObject(file, "Badge", nullptr, {0.9f, 0.1f, 0});
         GUITexture* texture = objects.Make<GUITexture>();
         badge->GetGameObject().AttachComponent(*texture);
         texture->m_PixelInset = Rectf(-16, -16, 32, 32);
         texture->m_LeftBorder = 4;
         file.AddSceneObject(*texture);
     }},
    {"AudioEffects",
     [](SeedObjects& objects, MainDataForge& file)
     {
         // A zone that reaches nowhere with a preset before the table, and every filter, the reverb's preset
         // before the table too.
         Transform* room = objects.AddGameObject(file, "Room", nullptr, {0, 0, 0});
         AudioReverbZone* zone = objects.Make<AudioReverbZone>();
         room->GetGameObject().AttachComponent(*zone);
         zone->SetMinDistance(0.0f);
         zone->SetMaxDistance(0.0f);
         zone->SetReverbPreset(-1);
         file.AddSceneObject(*zone);
         Transform* effects = objects.AddGameObject(file, "Effects", nullptr, {1, 0, 0});
         // Attaching and adding to the scene are separate steps, and a component needs both. All
         // filters share the one game object. The captures are by reference, which is fine as the
         // lambda is used only within this seed.
         auto attach = [&](AudioFilter* filter)
         {
             effects->GetGameObject().AttachComponent(*filter);
             file.AddSceneObject(*filter);
         };
         attach(objects.Make<AudioChorusFilter>());
         attach(objects.Make<AudioDistortionFilter>());
         AudioEchoFilter* echo = objects.Make<AudioEchoFilter>();
         echo->SetDelay(10.0f);
         attach(echo);
         attach(objects.Make<AudioHighPassFilter>());
         AudioLowPassFilter* lowPass = objects.Make<AudioLowPassFilter>();
         const Keyframe keys[2] = {Keyframe(0.0f, 0.0f), Keyframe(1.0f, 1.0f)};
         // Two keys rising from 0 to 1, so the filter stores a curve as well as plain values.
         lowPass->GetCurve().Assign(keys, keys + 2);
         attach(lowPass);
         AudioReverbFilter* reverb = objects.Make<AudioReverbFilter>();
         reverb->SetReverbPreset(-1);
         attach(reverb);
     }},
    {"GameSkin",
     [](SeedObjects& objects, MainDataForge& file)
     {
         // The game skin as the built-in resources store it: its images, its script asset and the skin behaviour
         // with a style per control in its fields.
         dynamic_array<BuiltinResourceObject> skin(kMemTempAlloc);
         dynamic_array<Object*> made(kMemTempAlloc);
         AddBuiltinGUISkinResources(skin, made);
         // Everything that was made is handed over first, whether or not it is listed in skin; the
         // list then decides what goes into the file.
         for (Object* object : made)
             objects.Adopt(object);
         for (const BuiltinResourceObject& entry : skin)
         {
             file.AddSceneObject(*entry.object);
             // Entries without script fields have a null pointer here and are stored as plain
             // objects. The fields are attached to an object that was already added to the scene.
             if (entry.fields != nullptr)
                 file.SetScriptFields(*entry.object, *entry.fields);
         }
     }},
};

// Each class in the layouts a file may have: little-endian with type trees, big-endian, and without trees (read
// in the engine's own layout).
struct Layout
{
    const char* suffix;
    bool bigEndian;
    bool storeTypeTrees;
};
// Three of the four combinations: the layout without trees is written in little-endian order only.
// Another row would add one more file per seed, and its suffix has to differ from these.
const Layout kLayouts[] = {{"le", false, true}, {"be", true, true}, {"notrees", false, false}};

// Builds the seed again for each layout and does not reuse the objects. A failed write does not
// stop the remaining layouts; it only makes the result false.
bool WriteSeed(const Seed& seed, const EngineString& folder)
{
    bool written = true;
    for (const Layout& layout : kLayouts)
    {
        // Declared before the file, so it is destroyed after it: the objects outlive the file that
        // was given references to them.
        SeedObjects objects;
        MainDataForge file;
        // The managers come before the contents, so a recipe can rely on their slots being filled.
        AddStartupManagers(objects, file);
        seed.contents(objects, file);
        DataForgeOptions options;
        options.bigEndian = layout.bigEndian;
        options.storeTypeTrees = layout.storeTypeTrees;
        // The mesh in big-endian order, for example, becomes seed-Mesh-be.
        const EngineString name = EngineString("seed-") + seed.name + "-" + layout.suffix;
        // The write stands on the left of the and, so it runs even when an earlier layout failed.
        // The other way round, the first failure would skip all later writes.
        written = file.WriteToFile(JoinPath(folder, name), options) && written;
        // Undoes what a seed may have changed in the tag and layer tables, which live outside its
        // objects, before the next file is built.
        TagManager::AddBuiltinTagsAndLayers();
    }
    return written;
}

// The demo game as `make run` plays it, in the layouts a "mainData" may have.
bool WriteDemoSeeds(const EngineString& folder)
{
    std::random_device random;
    // The random number keeps runs at the same time from sharing a scratch folder. The demo's data
    // is forged there because only its mainData is wanted in the corpus.
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("tavix-seeds-" + std::to_string(random()));
    const EngineString dataFolder(scratch.string().c_str());
    bool written = WriteDemoGameData(dataFolder);
    std::error_code error;
    // Copies only after the forging succeeded. An existing seed is overwritten, so that running
    // the tool again replaces the committed file.
    if (written)
        std::filesystem::copy_file((scratch / "mainData").string(), JoinPath(folder, "seed-demo-mainData").c_str(),
                                   std::filesystem::copy_options::overwrite_existing, error);
    std::filesystem::remove_all(scratch, error);
    return written && !error;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: SerializedFileSeedForge <corpus folder>\n");
        return 2;
    }
    // The engine tables have to be up before the first object is made, and the built-in tags and
    // layers are in place before the first seed uses them.
    StartEngineTablesForForging();
    TagManager::AddBuiltinTagsAndLayers();

    const EngineString folder = argv[1];
    // The result is kept and not returned, so a failed demo does not prevent the class seeds from
    // being written.
    bool written = WriteDemoSeeds(folder);
    for (const Seed& seed : kSeeds)
    {
        // Goes on after a failure, so a single run reports every seed that could not be written;
        // the exit code still becomes 1.
        if (!WriteSeed(seed, folder))
        {
            std::fprintf(stderr, "SerializedFileSeedForge: could not write the %s seed\n", seed.name);
            written = false;
        }
    }
    // Comes after the loop, when the objects of all seeds are already gone: each set lives only
    // inside one pass of WriteSeed. Failures above do not return early, so the tables are also
    // stopped after an unsuccessful run.
    StopEngineTablesForForging();
    return written ? 0 : 1;
}
