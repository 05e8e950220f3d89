#include "PlatformDependent/WinPlayer/PlayerInitEngine.h"

#include "PlatformDependent/Win/ScreenManagerWin.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "PlatformDependent/WinPlayer/NativePlugins.h"
#include "PlatformDependent/WinPlayer/PlayerApplicationState.h"
#include "PlatformDependent/WinPlayer/PlayerLoop.h"
#include "PlatformDependent/WinPlayer/RegisterEngineClasses.h"
#include "PlatformDependent/WinPlayer/WindowMessageInput.h"
#include "Runtime/Audio/AudioKit/MixerAudioKit.h"
#include "Runtime/Audio/AudioKit/PlatformAudioKitCaptureDevice.h"
#include "Runtime/Audio/AudioKit/PlatformAudioKitOutputDevice.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/AdditiveSceneLightmaps.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/CaptureScreenshot.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLoops/ReplacementShaderPath.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Dynamics/Bullet/BulletPhysKit.h"
#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/PhysicsHooks.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsSimulation.h"
#include "Runtime/Export/PhysicsScriptHooks.h"
#include "Runtime/Export/PlayerBindingHooks.h"
#include "Runtime/Export/ScriptAudioFilter.h"
#include "Runtime/Export/ScriptRenderHooks.h"
#include "Runtime/Export/TerrainScriptHooks.h"
#include "Runtime/Export/WWW/ScriptWWW.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/Stripifier.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/ParticleSystem/ParticleEmitter.h"
#include "Runtime/Graphics/ParticleSystem/WorldParticleCollider.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/TextureHooks.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLevels.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/SceneLoadHooks.h"
#include "Runtime/Mono/EventQueue.h"
#include "Runtime/Mono/ManagedThreadState.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Persistence/DefaultResources.h"
#include "Runtime/Persistence/EngineInitialization.h"
#include "Runtime/Persistence/GlobalManagers.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Visibility/VisibilitySceneHooks.h"

namespace
{
constexpr const char* kMainDataName = "mainData";

PlayerPersistentManager* s_PersistentManager = nullptr;
// The sound card the audio kit plays through.
PlatformAudioKitOutputDevice s_AudioOutput;
PlatformAudioKitCaptureDevice s_AudioCapture;

// The loading thread attaches to the managed runtime when one is loaded.
thread_local bool s_LoadingThreadAttached = false;

void* ManagedDomainForLoading()
{
    return gMono.module != nullptr ? gMono.mono_domain_get() : nullptr;
}

void AttachLoadingThread(void* domain)
{
    if (domain == nullptr)
        return;
    gMono.mono_thread_attach(static_cast<MonoDomain*>(domain));
    // The loading thread idles in engine code for most of its life; collections must not wait for it.
    EnterEngineCodeOnThread();
    s_LoadingThreadAttached = true;
}

void DetachLoadingThread()
{
    if (!s_LoadingThreadAttached)
        return;
    LeaveEngineCodeOnThread();
    gMono.mono_thread_detach(gMono.mono_thread_current());
    s_LoadingThreadAttached = false;
}

void InvalidateDeviceState()
{
    if (HasGfxDevice())
        CurrentGfxDevice().InvalidateState();
}

// Unreadable textures keep their pixels only in their file and read themselves again to re-upload.
bool ReloadObjectFromDisk(Object& object)
{
    PersistentManager* manager = PersistentManager::Instance();
    return manager != nullptr && manager->ReloadObjectFromDisk(object);
}

// A scene switch and shutdown destroy game objects with their components and hierarchies.
void DestroySceneObjectImmediately(Object* object)
{
    DestroyObjectImmediately(object);
}

// Terrains of an added scene move their own lightmap indices when their built-in script gets the offset.
void SendShiftLightmapIndexToTerrains(const dynamic_array<SInt32>& loadedObjectIDs, int offset)
{
    for (SInt32 id : loadedObjectIDs)
    {
        Object* object = Object::FindByInstanceID(id);
        if (!Object::ClassDerivesFrom(object, MonoBehaviour::kClassID))
            continue;
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(object);
        if (behaviour->GetScriptFullClassName() != "TavixEngine.Terrain")
            continue;
        MessageArgument argument = MessageArgument::Int(offset);
        HandleMessageIfSupported(*behaviour, kShiftLightmapIndex, argument);
    }
}

void TakeOverAdditiveLightmaps(const dynamic_array<SInt32>& loadedObjectIDs)
{
    TakeOverAdditiveSceneLightmaps(loadedObjectIDs, &SendShiftLightmapIndexToTerrains);
}

const SceneLoadHooks kSceneLoadHooks = {
    &ManagedDomainForLoading,       &AttachLoadingThread,       &DetachLoadingThread,      &InvalidateDeviceState,
    &DestroySceneObjectImmediately, &TextMeshGenerator2::Flush, &TakeOverAdditiveLightmaps};

// The generators each level load starts afresh: the legacy particles' and the one every cloth draws from.
void ReseedLevelRandomGenerators()
{
    ReseedLegacyParticleGenerators();
    Cloth::SeedRandom(1);
}

// The lower libraries reach the player's plug-ins, class list and scene loading through these.
void InstallPlayerHooks()
{
    // Scene loading, plus the re-seeding of the engine's generators after each level load.
    static const LevelLoadHooks kLevelLoadHooks = []
    {
        LevelLoadHooks hooks = SceneLoadingLevelHooks();
        hooks.ReseedLevelRandomGenerators = &ReseedLevelRandomGenerators;
        return hooks;
    }();
    SetLevelLoadHooks(&kLevelLoadHooks);
    SetSceneLoadHooks(&kSceneLoadHooks);
    static const PlayerBindingHooks kBindingHooks = {
        .RunInBackground = &RunInBackground,
        .AssignRunInBackground = &AssignRunInBackground,
        .TargetFrameRateValue = &TargetFrameRateValue,
        .AssignTargetFrameRate = &AssignTargetFrameRate,
        .GetJoystickNames =
            [](EngineVector<EngineString>& names)
        {
            std::vector<EngineString> found;
            GetJoystickNames(found);
            names.assign(found.begin(), found.end());
        },
        .ResetInputAxes = &ResetInputAxes,
    };
    SetPlayerBindingHooks(&kBindingHooks);
    // Scripts' collision messages receive the physics library's contact records as managed collisions.
    InstallPhysicsScriptHooks();
    // Coroutines that yield a download wait until it is done.
    InstallDownloadScriptHooks();
    // Scripts with "OnAudioFilterRead" filter the sound of their game object's source or listener.
    InstallScriptAudioFilterHooks();
    // Scripts with "OnRenderImage" filter their camera's picture; those with "OnRenderObject" draw after the scene.
    InstallScriptRenderHooks();
    // Scenes load their baked visibility data and bind its static objects and portals.
    InstallVisibilityHooks();
    // A collider added to a game object fits the bounds of what it draws: its renderer's, else its mesh's; character
    // controllers' hits reach scripts as managed records.
    static const PhysicsHooks kPhysicsHooks = {&ComputeLocalAABBFromRenderer, &ControllerHitToManaged};
    SetPhysicsHooks(&kPhysicsHooks);
    static const EngineStartupHooks kStartupHooks = []
    {
        EngineStartupHooks hooks{};
        hooks.RegisterAllClasses = &RegisterEngineClasses;
        hooks.InitScreenManager = &InitScreenManager;
        hooks.DestroyScreenManager = &DestroyScreenManager;
        hooks.CreateEventQueue = &EventQueue::Create;
        hooks.DestroyEventQueue = &EventQueue::Destroy;
        hooks.CreateGUIClipState = &CreateGUIClipState;
        hooks.DestroyGUIClipState = &DestroyGUIClipState;
        hooks.DestroyObjectImmediately = &DestroySceneObjectImmediately;
        // Laid-out GUI texts give back their meshes before the objects go.
        hooks.FlushTextMeshGenerator = &TextMeshGenerator2::Flush;
        hooks.CreateGlobalPropertySheet = &CreateGlobalPropertySheet;
        // Shaders are built for the device; start-up without one (its own tests) has no shader to build.
        hooks.BuildDefaultShader = []
        {
            if (HasGfxDevice())
                Shader::DefaultShader();
        };
        // The generated textures go with the shader system that shows them under the built-in names, while the
        // device that holds them still exists.
        hooks.ShaderSystemCleanup = []
        {
            ReleaseBuiltinTextures();
            Shader::CleanupClass();
        };
        hooks.CreateRenderBufferManager = &RenderBufferManager::InitRenderBufferManager;
        hooks.CleanupRenderBuffers = &RenderBufferManager::CleanupInstance;
        hooks.DestroyRenderBufferManager = &RenderBufferManager::CleanupRenderBufferManager;
        return hooks;
    }();
    SetEngineStartupHooks(&kStartupHooks);
    static const GfxDevicePluginHooks kPluginHooks = {&SendRenderEventToPlugins, &SendDeviceEventToPlugins};
    SetGfxDevicePluginHooks(&kPluginHooks);
    static const NativePluginHooks kNativePluginHooks = {&LoadNativePluginByName};
    SetNativePluginHooks(&kNativePluginHooks);
    static const TextureHooks kTextureHooks = {nullptr, &ReloadObjectFromDisk, nullptr};
    SetTextureHooks(&kTextureHooks);
    // After a device reset the device-side copies of textures and shader programs are made again, and skinned cloth
    // takes its skin anew.
    static const GfxDeviceSetupHooks kDeviceSetupHooks = []
    {
        GfxDeviceSetupHooks hooks{};
        hooks.ReloadAllTextures = &Texture::ReloadAllToGfxDevice;
        hooks.RecreateAllShaderPrograms = &RecreateAllShaderPrograms;
        hooks.ReleaseAllRenderTextures = &RenderTexture::ReleaseAll;
        // Skinned cloth writes into the renderers' skin memory, which a reset may have replaced.
        hooks.RefreshSkinnedClothBindings = &PhysicsManager::RefreshExtraSceneCloths;
        return hooks;
    }();
    SetGfxDeviceSetupHooks(&kDeviceSetupHooks);
    // A quality level sets the texture filtering and resolution and the LOD groups' bias and highest level.
    static const QualitySettingsHooks kQualityHooks = {[](int anisotropicMode, int masterTextureLimit)
                                                       {
                                                           Texture::SetAnisotropicFilteringMode(anisotropicMode);
                                                           Texture::SetMasterTextureLimit(masterTextureLimit, true);
                                                       },
                                                       &ApplyQualityLODSettings};
    SetQualitySettingsHooks(&kQualityHooks);
    // A super-size screenshot draws the GUI over each of its tiles, as the frame does over its cameras.
    static const ScreenshotHooks kScreenshotHooks = {&SendGUIRepaint};
    SetScreenshotHooks(&kScreenshotHooks);
    // Render textures bind themselves to global shader properties through the shader system's global sheet.
    static const RenderTextureShaderHooks kRenderTextureShaderHooks = {
        [](const FastPropertyName& name, Texture* texture) -> TexEnv*
        { return GlobalPropertySheet != nullptr ? GlobalPropertySheet->SetTexture(name, texture) : nullptr; }};
    SetRenderTextureShaderHooks(&kRenderTextureShaderHooks);
    // A renderer without a material takes a copy of the built-in default material, which lives in the resources.
    static const MaterialHooks kMaterialHooks = {
        []
        {
            return static_cast<Material*>(
                DefaultResources::Instance().GetResource(kClassIDMaterial, kDefaultDiffuseMaterialResource));
        }};
    SetMaterialHooks(&kMaterialHooks);
    // Mesh optimization turns triangle lists into strips through the geometry code's builder.
    InstallMeshStripifier();
    // Cameras measure their viewports against the window, whose size only the screen manager knows.
    static const ScreenManagerWinHooks kScreenHooks = {[](const Rectf& rect)
                                                       {
                                                           if (RenderManager* manager = RenderManager::Instance())
                                                               manager->SetWindowRect(rect);
                                                       }};
    SetScreenManagerWinHooks(&kScreenHooks);
    // Cameras draw the screen-space GUI of their game object after the scene.
    static const CameraHooks kCameraHooks = []
    {
        CameraHooks hooks = {};
        hooks.RenderGUILayer = &RenderCameraGUILayer;
        // Replacement shaders and depth textures draw the camera's culled renderers with another shader.
        hooks.DrawReplacementShader = &ReplacementShaderPath::DrawCulled;
        FillImageFilterCameraHooks(hooks);
        hooks.RenderLensFlares = &RenderCameraLensFlares;
        FillTerrainCameraHooks(hooks);
        return hooks;
    }();
    SetCameraHooks(&kCameraHooks);
}
} // namespace

bool PlayerInitEngineNoGraphics(const EngineString& dataFolder, const EngineString& resourcesFolder)
{
    if (!FileExists(JoinPath(dataFolder, kMainDataName)))
    {
        ConsolePrintf("No mainData file was found, quitting player!\n");
        return false;
    }

    if (s_PersistentManager == nullptr)
        s_PersistentManager = TAVIX_NEW(PlayerPersistentManager, kMemSerialization)(2);
    SetBaseFolder(dataFolder);
    s_PersistentManager->SetPathRemap(kBuiltinResourcesPath,
                                      JoinPath(resourcesFolder, "Resources/tavix default resources"));

    InstallPlayerHooks();
    // The physics kit lives for the whole run; the physics classes' start-up makes its scenes. Without it the game
    // plays without physics.
    if (GetPhysKit() == nullptr)
    {
        PhysKit* kit = CreateBulletPhysKit();
        if (kit == nullptr)
            ErrorString("Couldn't load physics");
        SetPhysKit(kit);
    }
    // The audio kit lives for the whole run too; the audio settings start it, on the sound card or, without one, on
    // the no-sound output.
    if (GetAudioKit() == nullptr)
        SetAudioKit(new MixerAudioKit(&s_AudioOutput, &s_AudioCapture));
    if (!InitializeEngine())
    {
        ConsolePrintf("PlayerInitEngineNoGraphics: InitializeEngine failed\n");
        return false;
    }

    const EngineString error = PreloadGlobalManagers(kMainDataName);
    if (!error.empty())
    {
        ReportError("%s", error.c_str());
        ConsolePrintf("PlayerInitEngineNoGraphics settings: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool PlayerInitEngineGraphics(bool)
{
    if (!InitializeEngineGraphics())
    {
        ReportError("InitializeEngineGraphics failed");
        ConsolePrintf("PlayerInitEngineGraphics: InitializeEngineGraphics failed\n");
        return false;
    }
    // The render settings' built-in textures, made once now that the classes have started on a device and the
    // shader system can show them by name, before any scene asks for them; start-up without a device (its own
    // tests) has nothing to upload them to.
    if (HasGfxDevice())
        GenerateBuiltinTextures();

    const EngineString error = PlayerLoadGlobalManagers(kMainDataName);
    if (!error.empty())
    {
        ConsolePrintf("PlayerInitEngineGraphics: %s\n", error.c_str());
        return false;
    }
    return true;
}

void DestroyPlayerPersistentManager()
{
    TAVIX_DELETE(s_PersistentManager, kMemSerialization);
    s_PersistentManager = nullptr;
}

void ShutdownPlayerAudio()
{
    AudioKit* kit = GetAudioKit();
    if (kit == nullptr)
        return;
    if (AudioManager* audio = AudioManager::Instance())
        audio->CloseAudioSystem();
    SetAudioKit(nullptr);
    delete kit;
}

void ShutdownPlayerPhysics()
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr)
        return;
    // The scenes go with everything in them; components still holding kit objects see no kit afterwards.
    PhysicsManager::CleanupClass();
    UninstallPhysicsReports();
    ClearPhysicsSimulationState();
    SetPhysKit(nullptr);
    delete kit;
}
