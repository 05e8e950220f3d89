#include "Tools/DataForge/DemoGame/ForgeDemoGame.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/TaggedGameObjects.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Persistence/SerializedFileFormat.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtility.h"
#include "Tools/DataForge/DemoGame/ForgedObjects.h"
#include "Tools/DataForge/ForgeBuiltinShaders.h"
#include "Tools/DataForge/ForgeMainData.h"
#include "Tools/DataForge/ForgePrimitiveMeshes.h"
#include "Tools/DataForge/ForgeScripts.h"

#include <vector>

namespace
{
// The demo's own shader: one fixed-function pass in the colour of its material.
const char kDemoShaderText[] = "Shader \"Demo/Planet\" {\n"
                               "  Properties { _Color (\"Main Color\", Color) = (1, 1, 1, 1) }\n"
                               "  SubShader { Pass { Lighting Off Color [_Color] } }\n"
                               "}\n";

// The objects of one write and, in order, those that make up its scene.
class DemoObjects : public ForgedObjects
{
public:
    // A game object of the scene with its transform (ForgedObjects::AddGameObject).
    Transform* AddSceneGameObject(const char* name, Transform* parent, const Vector3f& position, const Vector3f& scale)
    {
        Transform* transform = AddGameObject(name, parent, position, scale);
        m_Scene.push_back(&transform->GetGameObject());
        m_Scene.push_back(transform);
        return transform;
    }
    // A script asset of the game's assembly.
    MonoScript* AddScriptAsset(const char* className, const char* nameSpace, const char* assembly)
    {
        MonoScript* script = ForgeScriptAsset(className, nameSpace, assembly);
        Adopt(script);
        m_Scene.push_back(script);
        return script;
    }
    // An asset of the write (made by Make or adopted) stored with the scene.
    void AddSceneAsset(Object& asset) { m_Scene.push_back(&asset); }
    // A new component of the class, reset, on the game object of the transform.
    template <class T> T* AddComponent(Transform& host)
    {
        T* component = Make<T>();
        host.GetGameObject().AttachComponent(*component);
        m_Scene.push_back(component);
        return component;
    }
    // A behaviour of the script on the game object of the transform.
    void AddScript(Transform& host, MonoScript& script)
    {
        MonoBehaviour* behaviour = ForgeScriptBehaviour(host.GetGameObject(), script);
        Adopt(behaviour);
        m_Scene.push_back(behaviour);
    }
    // A tag of the game's own; returns its number (from 20000, in the order added).
    UInt32 AddUserTag(const char* name)
    {
        m_UserTags.push_back(name);
        return UInt32(kFirstUserTag) + UInt32(m_UserTags.size() - 1);
    }
    // Names a user layer (8..31).
    void NameUserLayer(int layer, const char* name) { m_UserLayers[layer] = name; }
    const std::vector<Object*>& Scene() const { return m_Scene; }
    const EngineVector<EngineString>& UserTags() const { return m_UserTags; }
    const EngineMap<int, EngineString>& UserLayers() const { return m_UserLayers; }

private:
    std::vector<Object*> m_Scene;
    EngineVector<EngineString> m_UserTags;
    EngineMap<int, EngineString> m_UserLayers;
};

// Writes "mainData" (the demo's managers listing the game's assembly, then the scene the builder adds) and the
// built-in resources file; nothing when the builder answers false (it logs why).
template <class SceneBuilder>
bool WriteGameData(const EngineString& dataFolder, const char* gameAssembly, SceneBuilder buildScene)
{
    const EngineString resourcesFolder = JoinPath(dataFolder, "Resources");
    if (!CreateDirectoryChecked(dataFolder) || !CreateDirectoryChecked(resourcesFolder))
    {
        ErrorString(FormatString("Could not create the demo game's folder %s", resourcesFolder.c_str()).c_str());
        return false;
    }

    DemoObjects objects;
    MainDataForge mainData;

    // The names also key the game's preferences.
    PlayerSettings* player = objects.Make<PlayerSettings>();
    player->companyName = "Tavix";
    player->productName = "Tavix Demo";
    // The six built-in quality levels, "Good" current.
    QualitySettings* quality = objects.Make<QualitySettings>();
    TimeManager* time = objects.Make<TimeManager>();
    time->ChangeFixedTimestep(0.02f);
    BuildSettings* build = objects.Make<BuildSettings>();
    build->m_Levels.push_back(kDemoGameScenePath);
    build->m_Version = kSerializedFileEngineVersion;
    // The engine's own assembly, and the empty entry reserved for the editor's.
    MonoManager* mono = objects.Make<MonoManager>();
    mono->SetAssemblyNames({"TavixEngine.dll", "", gameAssembly});
    mainData.SetGlobalManager(kPlayerSettingsSlot, *player);
    mainData.SetGlobalManager(kQualitySettingsSlot, *quality);
    mainData.SetGlobalManager(kTimeManagerSlot, *time);
    mainData.SetGlobalManager(kBuildSettingsSlot, *build);
    mainData.SetGlobalManager(kMonoManagerSlot, *mono);
    // The player loads the render manager with the first settings it reads, before any window exists.
    mainData.SetGlobalManager(kRenderManagerSlot, *objects.Make<RenderManager>());

    if (!buildScene(objects, *mono))
        return false;
    for (Object* object : objects.Scene())
        mainData.AddSceneObject(*object);
    if (!mainData.SetTagsAndLayers(*objects.Make<TagManager>(), objects.UserTags(), objects.UserLayers()))
    {
        ErrorString("The demo game's tags or layers cannot be stored");
        return false;
    }

    const DataForgeOptions options;
    const EngineString mainDataPath = JoinPath(dataFolder, "mainData");
    const EngineString builtinsPath = JoinPath(resourcesFolder, "tavix default resources");
    if (!mainData.WriteToFile(mainDataPath, options))
    {
        ErrorString(FormatString("Could not write %s", mainDataPath.c_str()).c_str());
        return false;
    }
    if (!WriteEngineBuiltinResources(builtinsPath, dynamic_array<BuiltinResourceObject>(kMemTempAlloc), options))
    {
        ErrorString(FormatString("Could not write %s", builtinsPath.c_str()).c_str());
        return false;
    }
    return true;
}
} // namespace

bool WriteDemoGameData(const EngineString& dataFolder)
{
    return WriteGameData(
        dataFolder, kDemoGameAssembly,
        [](DemoObjects& objects, MonoManager& mono)
        {
            Transform* sun = objects.AddSceneGameObject("Sun", nullptr, {0, 0, 0}, {2, 2, 2});
            Transform* planet = objects.AddSceneGameObject("Planet", sun, {5, 0, 0}, {0.5f, 0.5f, 0.5f});
            // The Moon carries a tag and a layer of the game's own; Orbit finds it by the tag.
            GameObject& moon =
                objects.AddSceneGameObject("Moon", planet, {2, 0, 0}, {0.25f, 0.25f, 0.25f})->GetGameObject();
            moon.SetTag(objects.AddUserTag("Satellite"));
            objects.NameUserLayer(8, "Satellites");
            moon.SetLayer(8);
            Transform* ground = objects.AddSceneGameObject("Ground", nullptr, {0, -5, 0}, {50, 1, 50});
            MonoScript* orbit = objects.AddScriptAsset("Orbit", "Demo", kDemoGameAssembly);
            objects.AddScript(*planet, *orbit);
            mono.RegisterScript(PPtr<MonoScript>(orbit));

            // A shader and a material on it, ahead of the renderers that will draw with them.
            Shader* shader = objects.Make<Shader>();
            shader->SetName("Demo/Planet");
            // The text is ours: a report here is a fault of the demo, better found when it is written than played.
            if (!shader->SetScript(EngineString(kDemoShaderText)))
            {
                ErrorString("The demo game's shader does not build");
                return false;
            }
            // Made without the reset of Make, which would bring up the process's default shader first.
            auto* material = static_cast<Material*>(
                Object::CreateObjectOfClass(kClassIDMaterial, 0, kMemBaseObject, kCreateObjectDefault));
            objects.Adopt(material);
            material->SetShader(shader);
            material->SetName("Planet");
            material->SetColor(FastPropertyName("_Color"), ColorRGBA(0.25f, 0.5f, 1.0f, 1.0f));
            objects.AddSceneAsset(*shader);
            objects.AddSceneAsset(*material);

            // The Ground is a slab: the cube mesh, scaled by its transform, ahead of the renderer that will draw it.
            Mesh* cube = objects.Make<Mesh>();
            cube->SetName("Cube");
            FillCubeMesh(*cube);
            objects.AddSceneAsset(*cube);
            objects.AddComponent<MeshFilter>(*ground)->SetSharedMesh(PPtr<Mesh>(cube));

            // The main camera looks at the Sun from behind the Ground's edge and clears to a dusk blue.
            Transform* eye = objects.AddSceneGameObject("Main Camera", nullptr, {0, 2, -20}, {1, 1, 1});
            eye->GetGameObject().SetTag(kMainCameraTag);
            Camera* camera = objects.AddComponent<Camera>(*eye);
            camera->SetClearFlags(kCameraClearSolidColor);
            camera->SetBackgroundColor(kDemoCameraBackground);
            return true;
        });
}

bool WriteScriptedGameData(const EngineString& dataFolder, const char* assembly, const char* nameSpace,
                           const std::vector<const char*>& classNames)
{
    return WriteGameData(dataFolder, assembly,
                         [&](DemoObjects& objects, MonoManager& mono)
                         {
                             for (const char* className : classNames)
                             {
                                 Transform* host = objects.AddSceneGameObject(className, nullptr, {0, 0, 0}, {1, 1, 1});
                                 MonoScript* script = objects.AddScriptAsset(className, nameSpace, assembly);
                                 objects.AddScript(*host, *script);
                                 mono.RegisterScript(PPtr<MonoScript>(script));
                             }
                             return true;
                         });
}
