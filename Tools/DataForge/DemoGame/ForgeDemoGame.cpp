#include "Tools/DataForge/DemoGame/ForgeDemoGame.h"
#include "Runtime/Camera/TavixScene.h"
#include "Tools/DataForge/DemoGame/ForgeDemoVisibility.h"

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilters.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/ClothRendering/ClothRenderer.h"
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/PNGEncoding.h"
#include "Runtime/Graphics/ParticleSystem/EllipsoidParticleEmitter.h"
#include "Runtime/Graphics/ParticleSystem/ParticleAnimator.h"
#include "Runtime/Graphics/ParticleSystem/ParticleRenderer.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/Graphics/ParticleSystem/WorldParticleCollider.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/TaggedGameObjects.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Persistence/SerializedFileFormat.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtility.h"
#include "Tools/DataForge/DemoGame/ForgeBeaconBundle.h"
#include "Tools/DataForge/DemoGame/ForgeDemoFlagAndCart.h"
#include "Tools/DataForge/DemoGame/ForgeDemoHills.h"
#include "Tools/DataForge/DemoGame/ForgeDemoLighting.h"
#include "Tools/DataForge/DemoGame/ForgeDemoVegetation.h"
#include "Tools/DataForge/DemoGame/ForgedObjects.h"
#include "Tools/DataForge/ForgeAnimation.h"
#include "Tools/DataForge/ForgeAnimationClip.h"
#include "Tools/DataForge/ForgeAudio.h"
#include "Tools/DataForge/ForgeBuiltinGUISkin.h"
#include "Tools/DataForge/ForgeBuiltinShaders.h"
#include "Tools/DataForge/ForgeMainData.h"
#include "Tools/DataForge/ForgePhysics.h"
#include "Tools/DataForge/ForgePrimitiveMeshes.h"
#include "Tools/DataForge/ForgeScriptFields.h"
#include "Tools/DataForge/ForgeScripts.h"
#include "Tools/DataForge/ForgeSkinnedMesh.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The demo's own shader, which the Moon glows with: one fixed-function pass in the colour of its material, unlit.
const char kDemoShaderText[] = "Shader \"Demo/Glow\" {\n"
                               "  Properties { _Color (\"Main Color\", Color) = (1, 1, 1, 1) }\n"
                               "  SubShader { Pass { Lighting Off Color [_Color] } }\n"
                               "}\n";

// The lit objects' colours (gamma space).
const ColorRGBA kDemoSunColor(1.0f, 0.78f, 0.3f, 1.0f);
const ColorRGBA kDemoPlanetColor(0.25f, 0.5f, 1.0f, 1.0f);
const ColorRGBA kDemoMoonColor(0.92f, 0.92f, 0.85f, 1.0f);
const ColorRGBA kDemoCapsuleColor(0.85f, 0.25f, 0.2f, 1.0f);
const ColorRGBA kDemoTentacleColor(0.55f, 0.3f, 0.7f, 1.0f);
// The tentacle stands on the Ground left of the capsule and sways 25 degrees each way every three seconds.
const Vector3f kDemoTentacleBase(-5.5f, -0.5f, -1.0f);
constexpr float kDemoTentacleSwayPeriod = 3.0f;
constexpr float kDemoTentacleSwayDegrees = 25.0f;
// A row of posts stands on the Ground right of the ball, batched into one draw by its script at start.
const ColorRGBA kDemoPostColor(0.45f, 0.35f, 0.25f, 1.0f);
const Vector3f kDemoFenceBase(1.0f, -0.5f, -4.5f);
constexpr int kDemoPostCount = 5;
const ColorRGBA kDemoBallColor(0.3f, 0.75f, 0.35f, 1.0f);
const ColorRGBA kDemoCrateColor(0.8f, 0.6f, 0.3f, 1.0f);
const ColorRGBA kDemoLinkColor(0.7f, 0.7f, 0.75f, 1.0f);
const ColorRGBA kDemoPlankColor(0.6f, 0.45f, 0.3f, 1.0f);
// The game's name, also shown in its corner.
constexpr const char* kDemoGameName = "Tavix Demo";
// The checker's two tones and its cells: 8 x 8 cells of 8 texels, repeated this often across the Ground.
const ColorRGBA32 kCheckerLight(230, 226, 218, 255);
const ColorRGBA32 kCheckerDark(92, 96, 104, 255);
constexpr int kCheckerSize = 64;
constexpr int kCheckerCell = 8;
constexpr float kDemoGroundTiling = 5.0f;

// A readable, mipmapped RGB checker, filtered trilinearly so the Ground stays calm towards the horizon.
bool FillCheckerTexture(Texture2D& texture)
{
    if (!texture.InitTexture(kCheckerSize, kCheckerSize, kTexFormatRGB24, kInitTextureMipMap, 1))
        return false;
    std::vector<ColorRGBA32> texels(std::size_t(kCheckerSize) * kCheckerSize);
    for (int y = 0; y < kCheckerSize; ++y)
    {
        for (int x = 0; x < kCheckerSize; ++x)
            texels[std::size_t(y) * kCheckerSize + x] =
                ((x / kCheckerCell + y / kCheckerCell) % 2 == 0) ? kCheckerLight : kCheckerDark;
    }
    texture.SetPixels32(0, texels.data(), int(texels.size()));
    texture.RebuildMipMap();
    texture.GetSettings().m_FilterMode = kTexFilterTrilinear;
    return true;
}

// The Crate's smoke: grey puffs from a small ellipsoid around it, blown down and out so they bounce off the Ground,
// swelling and fading over their two-second life.
void ForgeSmoke(EllipsoidParticleEmitter& emitter, ParticleAnimator& animator, WorldParticleCollider& collider)
{
    emitter.m_MinSize = 0.3f;
    emitter.m_MaxSize = 0.5f;
    emitter.m_MinEnergy = 1.5f;
    emitter.m_MaxEnergy = 2.0f;
    emitter.m_MinEmission = emitter.m_MaxEmission = 40.0f;
    emitter.m_WorldVelocity = Vector3f(0.0f, -1.5f, 0.0f);
    emitter.m_RndVelocity = Vector3f(1.5f, 0.5f, 1.5f);
    emitter.m_RndRotation = true;
    emitter.m_RndAngularVelocity = 45.0f;
    emitter.m_Ellipsoid = Vector3f(0.4f, 0.2f, 0.4f);
    const ColorRGBA32 grey[5] = {
        {200, 200, 200, 40}, {180, 180, 180, 160}, {160, 160, 160, 140}, {140, 140, 140, 80}, {120, 120, 120, 0}};
    std::copy(grey, grey + 5, animator.m_ColorAnimation);
    animator.m_SizeGrow = 0.6f;
    animator.m_Damping = 0.8f;
    animator.m_Force = Vector3f(0.0f, 0.6f, 0.0f);
    collider.m_BounceFactor = 0.6f;
    collider.m_CollisionEnergyLoss = 0.2f;
}

// A curve from a at the start of a particle's life to b at its end, in a straight line.
void SetLifeLine(MinMaxCurve& curve, float a, float b)
{
    curve.minMaxState = kMMCCurve;
    curve.scalar = 1.0f;
    const Keyframe keys[] = {Keyframe(0, a, 0, b - a), Keyframe(1, b, b - a, 0)};
    curve.maxCurve.Assign(keys, keys + 2);
    curve.UpdateOptimizedCurve();
}

// The fountain's sparks: a looping cycle of steady emission and two bursts from a narrow cone, each spark orange to
// pale yellow, thrown up at 3.5 to 5.5 units per second and living 2.4 seconds under the physics gravity, in world
// space so the ones already thrown stay where they fly. Over its life a spark shrinks and reddens as it fades; it
// bounces off the Ground's surface and dies into a few embers. It starts as if it had already run, so the first
// frames show sparks on the Ground.
void ForgeFountain(ParticleSystem& fountain, Transform& surface, ParticleSystem& embers)
{
    ParticleSystemMainSettings& settings = fountain.GetSettings();
    settings.lengthInSec = 5.0f;
    settings.looping = true;
    settings.prewarm = true;
    settings.playOnAwake = true;
    settings.moveWithTransform = false;
    InitialModule& initial = fountain.GetInitialModule();
    MinMaxCurve& speed = initial.GetSpeedCurve();
    speed.minMaxState = kMMCTwoConstants;
    MinMaxCurve::SetConstantCurve(speed.maxCurve, speed.maxPolynomial, 5.5f);
    MinMaxCurve::SetConstantCurve(speed.minCurve, speed.minPolynomial, 3.5f);
    speed.UpdateOptimizedCurve();
    initial.GetLifeTimeCurve().scalar = 2.4f;
    initial.GetSizeCurve().scalar = 0.25f;
    initial.GetRotationCurve().scalar = 0.0f;
    MinMaxGradient& color = initial.GetColor();
    color.minMaxState = kMMGRandomBetweenTwoColors;
    color.minColor = ColorRGBA32(255, 140, 30, 255);
    color.maxColor = ColorRGBA32(255, 240, 150, 255);
    initial.SetGravityModifier(1.0f);
    initial.SetInheritVelocity(1.5f);
    ParticleSystemEmissionData& emission = fountain.GetEmissionModule().GetEmissionData();
    emission.rate.scalar = 60.0f;
    emission.burstCount = 2;
    emission.burstTime[0] = 0.0f;
    emission.burstParticleCount[0] = 40;
    emission.burstTime[1] = 2.5f;
    emission.burstParticleCount[1] = 25;
    ShapeModule& shape = fountain.GetShapeModule();
    shape.SetType(kParticleShapeCone);
    shape.SetRadius(0.1f);
    shape.SetAngle(15.0f);
    SizeModule& size = fountain.GetSizeModule();
    size.SetEnabled(true);
    SetLifeLine(size.GetCurve(), 1.0f, 0.4f);
    ColorModule& fade = fountain.GetColorModule();
    fade.SetEnabled(true);
    fade.GetGradient().minMaxState = kMMGGradient;
    fade.GetGradient().maxGradient.m_Keys[1] = ColorRGBA32(255, 80, 30, 0);
    CollisionModule& collision = fountain.GetCollisionModule();
    collision.SetEnabled(true);
    collision.SetPlane(0, PPtr<Transform>(&surface));
    collision.SetBounce(0.5f);
    collision.SetDampen(0.3f);
    fountain.GetSubModule().SetEnabled(true);
    fountain.GetSubModule().SetSubEmitter(kSubEmitterDeath, PPtr<ParticleSystem>(&embers));
}

// The embers a spark dies into: four small red sparks in all directions, short-lived, drawn by the fountain.
void ForgeEmbers(ParticleSystem& embers)
{
    ParticleSystemMainSettings& settings = embers.GetSettings();
    settings.playOnAwake = false;
    settings.moveWithTransform = false;
    InitialModule& initial = embers.GetInitialModule();
    initial.GetSpeedCurve().scalar = 1.2f;
    initial.GetLifeTimeCurve().scalar = 0.6f;
    initial.GetSizeCurve().scalar = 0.12f;
    initial.GetRotationCurve().scalar = 0.0f;
    initial.GetColor().maxColor = ColorRGBA32(255, 110, 40, 255);
    initial.SetGravityModifier(0.5f);
    ParticleSystemEmissionData& emission = embers.GetEmissionModule().GetEmissionData();
    emission.rate.scalar = 0.0f;
    emission.burstCount = 1;
    emission.burstTime[0] = 0.0f;
    emission.burstParticleCount[0] = 4;
    embers.GetShapeModule().SetType(kParticleShapeSphere);
    embers.GetShapeModule().SetRadius(0.05f);
    ColorModule& fade = embers.GetColorModule();
    fade.SetEnabled(true);
    fade.GetGradient().minMaxState = kMMGGradient;
    fade.GetGradient().maxGradient.m_Keys[1] = ColorRGBA32(255, 255, 255, 0);
}

// The dust the Crate raises when it lands: a puff its script emits, spreading and fading.
void ForgeDust(ParticleSystem& dust)
{
    ParticleSystemMainSettings& settings = dust.GetSettings();
    settings.playOnAwake = false;
    settings.moveWithTransform = false;
    InitialModule& initial = dust.GetInitialModule();
    initial.GetSpeedCurve().scalar = 1.5f;
    initial.GetLifeTimeCurve().scalar = 1.2f;
    initial.GetSizeCurve().scalar = 0.4f;
    initial.GetColor().maxColor = ColorRGBA32(200, 175, 130, 200);
    initial.SetGravityModifier(0.2f);
    dust.GetEmissionModule().GetEmissionData().rate.scalar = 0.0f;
    dust.GetShapeModule().SetType(kParticleShapeHemisphere);
    dust.GetShapeModule().SetRadius(0.6f);
    SizeModule& grow = dust.GetSizeModule();
    grow.SetEnabled(true);
    SetLifeLine(grow.GetCurve(), 0.6f, 1.6f);
    ColorModule& fade = dust.GetColorModule();
    fade.SetEnabled(true);
    fade.GetGradient().minMaxState = kMMGGradient;
    fade.GetGradient().maxGradient.m_Keys[1] = ColorRGBA32(255, 255, 255, 0);
}

// The Sun's bob: up by kDemoSunBobHeight and back over kDemoSunBobPeriod seconds, looping, in place otherwise.
AnimationClip* ForgeSunBob(const Vector3f& rest)
{
    AnimationClipForge bob;
    bob.name = "Bob";
    bob.wrapMode = kWrapModeLoop;
    bob.bounds = AABB(Vector3f(0, 0.5f * kDemoSunBobHeight, 0), Vector3f(1, 1 + 0.5f * kDemoSunBobHeight, 1));
    const float period = kDemoSunBobPeriod;
    bob.curves.push_back(
        {EngineString(), 4, EngineString("localPosition.x"), {Keyframe(0, rest.x), Keyframe(period, rest.x)}});
    bob.curves.push_back(
        {EngineString(),
         4,
         EngineString("localPosition.y"),
         {Keyframe(0, rest.y), Keyframe(0.5f * period, rest.y + kDemoSunBobHeight), Keyframe(period, rest.y)}});
    bob.curves.push_back(
        {EngineString(), 4, EngineString("localPosition.z"), {Keyframe(0, rest.z), Keyframe(period, rest.z)}});
    for (ForgedCurve& curve : bob.curves)
        curve.preWrapMode = curve.postWrapMode = kWrapModeLoop;
    return ForgeAnimationClip(bob);
}

// The demo's sounds, computed here: a short low thud that dies away, and a second of a soft hum of two close tones
// whose beat the loop carries on.
constexpr int kDemoSoundRate = 22050;
constexpr float kDemoHumMinDistance = 4.0f;
// The Planet's reverb zone: a cave's echo, whole within 6 units of the Planet and gone beyond 16, so the camera hears
// more of it as the Planet swings towards it.
constexpr int kDemoZonePreset = 9;
constexpr float kDemoZoneMinDistance = 6.0f;
constexpr float kDemoZoneMaxDistance = 16.0f;

std::vector<float> DemoThud()
{
    std::vector<float> samples(kDemoSoundRate / 4);
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        const float t = float(i) / kDemoSoundRate;
        samples[i] = 0.8f * std::exp(-18.0f * t) * std::sin(2.0f * kPI * 70.0f * t);
    }
    return samples;
}

std::vector<float> DemoHum()
{
    std::vector<float> samples(kDemoSoundRate);
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        const float t = float(i) / kDemoSoundRate;
        samples[i] = 0.2f * (std::sin(2.0f * kPI * 110.0f * t) + std::sin(2.0f * kPI * 111.0f * t));
    }
    return samples;
}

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
    MonoBehaviour* AddScript(Transform& host, MonoScript& script)
    {
        MonoBehaviour* behaviour = ForgeScriptBehaviour(host.GetGameObject(), script);
        Adopt(behaviour);
        m_Scene.push_back(behaviour);
        return behaviour;
    }
    // The script fields the behaviour stores.
    void SetScriptFields(MonoBehaviour& behaviour, const ScriptFieldForge& fields)
    {
        m_ScriptFields.push_back({&behaviour, fields});
    }
    const std::vector<std::pair<MonoBehaviour*, ScriptFieldForge>>& ScriptFields() const { return m_ScriptFields; }
    // A material of the scene on the shader, in the colour given as "_Color".
    Material* AddMaterial(const char* name, Shader& shader, const ColorRGBA& color)
    {
        // Made without the reset of Make, which would bring up the process's default shader first.
        auto* material = static_cast<Material*>(
            Object::CreateObjectOfClass(kClassIDMaterial, 0, kMemBaseObject, kCreateObjectDefault));
        Adopt(material);
        material->SetShader(&shader);
        material->SetName(name);
        material->SetColor(FastPropertyName("_Color"), color);
        m_Scene.push_back(material);
        return material;
    }
    // A mesh filter showing the mesh and a mesh renderer drawing it with the material, on the transform's game
    // object.
    MeshRenderer* AddMeshRenderer(Transform& host, Mesh& mesh, Material& material)
    {
        AddComponent<MeshFilter>(host)->SetSharedMesh(PPtr<Mesh>(&mesh));
        MeshRenderer* renderer = AddComponent<MeshRenderer>(host);
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(PPtr<Material>(&material), 0);
        return renderer;
    }
    // Stands the object (made for the write, not stored) in for the built-in resource of that class and name:
    // pointers to it are written as pointers into the built-in resources file.
    void UseBuiltin(Object& standIn, const char* className, const char* name)
    {
        m_Builtins.push_back({className, name, &standIn});
    }
    const std::vector<BuiltinResourceObject>& Builtins() const { return m_Builtins; }
    // Lists the shader in the game's script mapper under its name, for the engine's lookups by name.
    void AddFindableShader(Shader& shader, const char* name) { m_FindableShaders.push_back({&shader, name}); }
    const std::vector<std::pair<Shader*, EngineString>>& FindableShaders() const { return m_FindableShaders; }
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
    std::vector<std::pair<MonoBehaviour*, ScriptFieldForge>> m_ScriptFields;
    std::vector<BuiltinResourceObject> m_Builtins;
    std::vector<std::pair<Shader*, EngineString>> m_FindableShaders;
    EngineVector<EngineString> m_UserTags;
    EngineMap<int, EngineString> m_UserLayers;
};

// A clip of the scene holding the sound file's bytes.
AudioClip* AddDemoClip(DemoObjects& objects, const char* name, const std::vector<UInt8>& bytes, int loadType, int type)
{
    AudioClip* clip = objects.Make<AudioClip>();
    clip->SetName(name);
    clip->InitWithData(bytes.data(), bytes.size(), true, false, loadType, type, 0);
    objects.AddSceneAsset(*clip);
    return clip;
}

// A tentacle standing on the Ground beside the capsule: a segmented cylinder skinned to a chain of four bones whose
// animation sways it. Its box in the root's space holds every pose of the sway.
bool AddDemoTentacle(DemoObjects& objects, Material& material)
{
    TentacleForge tentacle;
    Mesh* mesh = objects.Make<Mesh>();
    mesh->SetName("Tentacle");
    FillTentacleMesh(*mesh, tentacle);
    objects.AddSceneAsset(*mesh);
    AnimationClip* sway = ForgeTentacleSway(tentacle, kDemoTentacleSwayPeriod, kDemoTentacleSwayDegrees);
    if (sway == nullptr)
    {
        ErrorString("The demo game's tentacle clip cannot be made");
        return false;
    }
    objects.Adopt(sway);
    objects.AddSceneAsset(*sway);

    Transform* root = objects.AddSceneGameObject("Tentacle", nullptr, kDemoTentacleBase, {1, 1, 1});
    SkinnedMeshRenderer::BoneArray bones(kMemRenderer);
    Transform* parent = root;
    for (int bone = 0; bone < tentacle.boneCount; ++bone)
    {
        parent = objects.AddSceneGameObject(TentacleBoneName(bone).c_str(), parent, TentacleBoneOffset(tentacle, bone),
                                            {1, 1, 1});
        bones.push_back(PPtr<Transform>(parent));
    }
    auto* renderer = objects.AddComponent<SkinnedMeshRenderer>(*root);
    renderer->SetMaterial(PPtr<Material>(&material), 0);
    renderer->SetSharedMesh(PPtr<Mesh>(mesh));
    renderer->SetBones(bones);
    const float h = tentacle.height;
    renderer->SetLocalBounds(AABB(Vector3f(0, 0.5f * h, 0), Vector3f(h, 0.5f * h + tentacle.radius, h)));

    AnimationForge animation;
    animation.clip = sway;
    animation.clips.push_back(sway);
    ApplyAnimationForge(animation, *objects.AddComponent<Animation>(*root));
    return true;
}

// The demo's objects as the vegetation of the hills adds to them (ForgeDemoVegetation.h).
class DemoVegetationObjects : public DemoVegetationScene
{
public:
    explicit DemoVegetationObjects(DemoObjects& objects) : m_Objects(objects) {}
    Transform* AddGameObject(const char* name, const Vector3f& position, const Vector3f& scale) override
    {
        return m_Objects.AddSceneGameObject(name, nullptr, position, scale);
    }
    void AddObject(Object& object) override
    {
        m_Objects.Adopt(&object);
        m_Objects.AddSceneAsset(object);
    }
    Material* AddMaterial(const char* name, Shader& shader, const ColorRGBA& color) override
    {
        return m_Objects.AddMaterial(name, shader, color);
    }
    void AddMeshRenderer(Transform& host, Mesh& mesh, Material& material) override
    {
        m_Objects.AddMeshRenderer(host, mesh, material);
    }
    Shader* AddBuiltinShader(const char* resource, const char* name) override
    {
        Shader* shader = m_Objects.Make<Shader>();
        m_Objects.UseBuiltin(*shader, "Shader", resource);
        m_Objects.AddFindableShader(*shader, name);
        return shader;
    }

private:
    DemoObjects& m_Objects;
};

// The hills behind the Ground (ForgeDemoHills.h): the asset with its layer and alpha textures, its grass and trees
// and the wind over them (ForgeDemoVegetation.h), a game object drawing it through the engine assembly's Terrain
// behaviour and colliding through its terrain collider, the ball rolling down its slope and the probe whose script
// logs where its ray meets the hills.
void AddDemoHills(DemoObjects& objects, MonoManager& mono, Mesh& sphere, Shader& diffuse)
{
    // The terrain's materials find their shaders by name: the base map's "Diffuse" and the splat passes, all in the
    // built-in resources.
    objects.AddFindableShader(diffuse, "Diffuse");
    const std::pair<const char*, const char*> passes[] = {
        {kTerrainSplatFirstPassShaderResource, "Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass"},
        {kTerrainSplatAddPassShaderResource, "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass"}};
    for (const auto& [resource, name] : passes)
    {
        Shader* pass = objects.Make<Shader>();
        objects.UseBuiltin(*pass, "Shader", resource);
        objects.AddFindableShader(*pass, name);
    }
    TerrainForge hills = DemoHillsForge();
    Texture2D* grass =
        ForgeCheckerTexture("Grass", 16, 4, ColorRGBA32(70, 140, 50, 255), ColorRGBA32(90, 160, 60, 255));
    Texture2D* rock =
        ForgeCheckerTexture("Rock", 16, 2, ColorRGBA32(130, 125, 120, 255), ColorRGBA32(100, 98, 95, 255));
    Texture2D* earth =
        ForgeCheckerTexture("Earth", 16, 8, ColorRGBA32(120, 90, 60, 255), ColorRGBA32(100, 75, 50, 255));
    hills.layers = {{grass, Vector2f(6, 6)}, {rock, Vector2f(10, 10)}, {earth, Vector2f(4, 4)}};
    DemoVegetationObjects vegetation(objects);
    AddDemoVegetation(vegetation, hills);
    TerrainData* data = ForgeTerrainData(hills);
    for (Texture2D* texture : {grass, rock, earth})
    {
        objects.Adopt(texture);
        objects.AddSceneAsset(*texture);
    }
    // Its alpha textures are objects of their own, stored beside it.
    objects.Adopt(data);
    objects.AddSceneAsset(*data);
    for (int i = 0; i < data->GetSplatDatabase().GetAlphaTextureCount(); ++i)
        if (Texture2D* alpha = data->GetSplatDatabase().GetAlphaTexture(i))
        {
            objects.Adopt(alpha);
            objects.AddSceneAsset(*alpha);
        }

    Transform* ground = objects.AddSceneGameObject("Hills", nullptr, kDemoHillsPosition, {1, 1, 1});
    MonoScript* terrain = objects.AddScriptAsset("Terrain", "TavixEngine", "TavixEngine.dll");
    objects.SetScriptFields(*objects.AddScript(*ground, *terrain),
                            ScriptFieldForge().Reference("m_TerrainData", "TerrainData", data));
    mono.RegisterScript(PPtr<MonoScript>(terrain));
    objects.AddComponent<TerrainCollider>(*ground)->SetTerrainData(data);

    const float diameter = 2.0f * kDemoHillBallRadius;
    Transform* ball =
        objects.AddSceneGameObject("Hill Ball", nullptr, DemoHillBallDrop(), {diameter, diameter, diameter});
    objects.AddMeshRenderer(*ball, sphere, *objects.AddMaterial("Hill Ball", diffuse, ColorRGBA(0.9f, 0.3f, 0.2f, 1)))
        ->SetUseLightProbes(true);
    objects.AddComponent<SphereCollider>(*ball);
    objects.AddComponent<Rigidbody>(*ball);

    Transform* probe = objects.AddSceneGameObject("Hill Probe", nullptr, kDemoHillProbePosition, {1, 1, 1});
    MonoScript* probing = objects.AddScriptAsset("HillProbe", "Demo", kDemoGameAssembly);
    objects.AddScript(*probe, *probing);
    mono.RegisterScript(PPtr<MonoScript>(probing));
}

// The flag and the cart (ForgeDemoFlagAndCart.h): a pole with a cloth hanging from its top that FlagWind blows out,
// and a body on four wheel colliders that CartDriver drives round a loop.
void AddDemoFlagAndCart(DemoObjects& objects, MonoManager& mono, Mesh& cube, Mesh& sphere, Shader& diffuse)
{
    Transform* pole = objects.AddSceneGameObject(
        "Flag Pole", nullptr, kDemoFlagPoleFoot + Vector3f(0.0f, 0.5f * kDemoFlagPoleSize.y, 0.0f), kDemoFlagPoleSize);
    objects.AddMeshRenderer(*pole, cube, *objects.AddMaterial("Flag Pole", diffuse, ColorRGBA(0.8f, 0.8f, 0.75f, 1)));
    BoxCollider* poleCollider = objects.AddComponent<BoxCollider>(*pole);
    Mesh* flagMesh = ForgeDemoFlagMesh();
    objects.Adopt(flagMesh);
    objects.AddSceneAsset(*flagMesh);
    Transform* flag = objects.AddSceneGameObject("Flag", nullptr, DemoFlagPosition(), {1, 1, 1});
    InteractiveCloth* cloth = ForgeInteractiveCloth(DemoFlagClothForge(*flagMesh, *poleCollider));
    objects.Adopt(cloth);
    flag->GetGameObject().AttachComponent(*cloth);
    objects.AddSceneAsset(*cloth);
    ClothRendererForge drawing;
    drawing.material = objects.AddMaterial("Flag", diffuse, ColorRGBA(0.85f, 0.15f, 0.2f, 1));
    ClothRenderer* renderer = ForgeClothRenderer(drawing);
    objects.Adopt(renderer);
    flag->GetGameObject().AttachComponent(*renderer);
    objects.AddSceneAsset(*renderer);
    MonoScript* wind = objects.AddScriptAsset("FlagWind", "Demo", kDemoGameAssembly);
    objects.AddScript(*flag, *wind);
    mono.RegisterScript(PPtr<MonoScript>(wind));

    Transform* cart = objects.AddSceneGameObject("Cart", nullptr, kDemoCartStart, {1, 1, 1});
    objects.AddComponent<BoxCollider>(*cart)->SetSize(Vector3f(1.2f, 0.2f, 2.0f));
    Rigidbody* body = objects.AddComponent<Rigidbody>(*cart);
    body->SetMass(kDemoCartMass);
    Transform* frame = objects.AddSceneGameObject("Cart Body", cart, {0, 0, 0}, {1.2f, 0.2f, 2.0f});
    objects.AddMeshRenderer(*frame, cube, *objects.AddMaterial("Cart", diffuse, ColorRGBA(0.9f, 0.6f, 0.1f, 1)));
    Material* tyre = objects.AddMaterial("Cart Wheel", diffuse, ColorRGBA(0.15f, 0.15f, 0.15f, 1));
    const char* names[] = {"Wheel Rear Left", "Wheel Rear Right", "Wheel Front Left", "Wheel Front Right"};
    int named = 0;
    for (float z : {-kDemoCartHalfBase, kDemoCartHalfBase})
        for (float x : {-kDemoCartHalfTrack, kDemoCartHalfTrack})
        {
            Transform* holder =
                objects.AddSceneGameObject(names[named++], cart, {x, 0, z}, Vector3f(1, 1, 1) * kDemoCartWheelScale);
            objects.AddMeshRenderer(*holder, sphere, *tyre);
            WheelCollider* wheel = objects.AddComponent<WheelCollider>(*holder);
            wheel->SetRadius(0.5f);
            wheel->SetSuspensionDistance(0.5f);
            JointSpring spring;
            spring.spring = 2000.0f;
            spring.damper = 400.0f;
            wheel->SetSuspensionSpring(spring);
        }
    MonoScript* driver = objects.AddScriptAsset("CartDriver", "Demo", kDemoGameAssembly);
    objects.AddScript(*cart, *driver);
    mono.RegisterScript(PPtr<MonoScript>(driver));
}

// Lists the built-in shaders the engine looks up by name (shadow blurs, depth textures) in the game's shader map; each
// entry points into the built-in resources.
void AddHiddenShaders(DemoObjects& objects)
{
    const std::pair<const char*, const char*> entries[] = {
        {kShadowBlurShaderResource, "Hidden/Shadow-ScreenBlur"},
        {kShadowBlurRotatedShaderResource, "Hidden/Shadow-ScreenBlurRotated"},
        {kDepthTextureShaderResource, "Hidden/Camera-DepthTexture"},
        {kDepthNormalsTextureShaderResource, "Hidden/Camera-DepthNormalTexture"}};
    for (const auto& [resource, name] : entries)
    {
        // A stand-in only: the entry is written as a pointer into the built-in resources.
        Shader* shader = objects.Make<Shader>();
        objects.UseBuiltin(*shader, "Shader", resource);
        objects.AddFindableShader(*shader, name);
    }
}

// Writes "mainData" (the demo's managers listing the game's assembly, then the scene the builder adds) and the
// built-in resources file; nothing when the builder answers false (it logs why). With physics, the physics settings
// are among the managers.
template <class SceneBuilder>
bool WriteGameData(const EngineString& dataFolder, const char* gameAssembly, bool withPhysics, SceneBuilder buildScene)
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
    player->productName = kDemoGameName;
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
    AddHiddenShaders(objects);
    if (withPhysics)
    {
        PhysicsManager* physics = ForgePhysicsManager(PhysicsSettingsForge());
        objects.Adopt(physics);
        mainData.SetGlobalManager(kPhysicsManagerSlot, *physics);
        // The demo makes sound too: the audio settings at their defaults.
        mainData.SetGlobalManager(kAudioManagerSlot, *objects.Make<AudioManager>());
    }

    if (!buildScene(objects, *mono))
        return false;
    for (Object* object : objects.Scene())
        mainData.AddSceneObject(*object);
    for (const auto& [behaviour, fields] : objects.ScriptFields())
        mainData.SetScriptFields(*behaviour, fields);
    ScriptMapper* mapper = objects.Make<ScriptMapper>();
    for (const auto& [shader, name] : objects.FindableShaders())
        mapper->GetMap().m_ObjectToName[PPtr<Shader>(shader)] = name;
    mapper->RebuildNameIndex();
    mainData.SetGlobalManager(kScriptMapperSlot, *mapper);
    for (const BuiltinResourceObject& builtin : objects.Builtins())
    {
        if (!mainData.MapBuiltinResource(*builtin.object, builtin.className, builtin.name))
        {
            ErrorString(
                FormatString("The built-in resources have no %s \"%s\"", builtin.className, builtin.name).c_str());
            return false;
        }
    }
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
    if (!WriteEngineBuiltinResources(builtinsPath, dynamic_array<BuiltinResourceObject>(kMemTempAlloc), options,
                                     &AddBuiltinGUIResources))
    {
        ErrorString(FormatString("Could not write %s", builtinsPath.c_str()).c_str());
        return false;
    }
    return true;
}
// The picture the Ball downloads from the data folder: broad stripes of the Ball's green and a pale cream, so the
// download shows on it at a glance.
bool WriteDemoBallTexture(const EngineString& dataFolder)
{
    constexpr int kSize = 64;
    std::vector<UInt8> pixels(kSize * kSize * 4);
    for (int y = 0; y < kSize; ++y)
    {
        for (int x = 0; x < kSize; ++x)
        {
            const bool stripe = ((x + y) / 8) % 2 == 0;
            UInt8* pixel = &pixels[(y * kSize + x) * 4];
            pixel[0] = stripe ? 255 : 40;
            pixel[1] = stripe ? 245 : 160;
            pixel[2] = stripe ? 215 : 60;
            pixel[3] = 255;
        }
    }
    const ImageView image(kSize, kSize, kSize * 4, kTexFormatRGBA32, pixels.data());
    const EngineString path = JoinPath(dataFolder, "BallTexture.png");
    if (!WriteImageToPNGFile(image, path))
    {
        ErrorString(FormatString("Could not write %s", path.c_str()));
        return false;
    }
    return true;
}
} // namespace

// The point light wears a halo, which the scene's halo manager draws.
void AddDemoHalo(DemoObjects& objects, Light& lamp)
{
    lamp.SetDrawHalo(true);
    objects.AddSceneAsset(*objects.Make<HaloManager>());
}

// The Ball's blob shadow: the projector's cookie darkens what lies below by multiplying it, and the falloff, looked up
// by the distance from the projector's near plane, fades the cookie out with depth and keeps it off everything nearer
// than that plane (the Ball itself).
const char kDemoBlobShadowShaderText[] =
    "Shader \"Demo/Blob Shadow\" {\n"
    "  Properties {\n"
    "    _ShadowTex (\"Cookie\", 2D) = \"\" { TexGen ObjectLinear }\n"
    "    _FalloffTex (\"Falloff\", 2D) = \"\" { TexGen ObjectLinear }\n"
    "  }\n"
    "  SubShader { Pass {\n"
    "    ZWrite Off Blend DstColor Zero\n"
    "    SetTexture [_ShadowTex] { combine texture Matrix [_Projector] }\n"
    "    SetTexture [_FalloffTex] { ConstantColor (1, 1, 1, 1) combine previous lerp (texture) constant"
    " Matrix [_ProjectorClip] }\n"
    "  } }\n"
    "}\n";

// A point-sampled, clamped texture of the size filled by the function of the texel's coordinates.
template <class Fill>
Texture2D* MakeDemoTexture(DemoObjects& objects, const char* name, int width, int height, Fill fill)
{
    Texture2D* texture = objects.Make<Texture2D>();
    texture->SetName(name);
    if (!texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1))
        return nullptr;
    std::vector<ColorRGBA32> texels(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            texels[std::size_t(y) * width + x] = fill(x, y);
    texture->SetPixels32(0, texels.data(), int(texels.size()));
    texture->SetFilterMode(kTexFilterNearest);
    texture->SetWrapMode(kTexWrapClamp);
    objects.AddSceneAsset(*texture);
    return texture;
}

// A projector on the Ball looks straight down and lays a soft dark blob on the Ground under it; it goes wherever the
// Ball goes.
bool AddDemoBlobShadow(DemoObjects& objects, Transform& ball)
{
    constexpr int kCookieSize = 64;
    Texture2D* cookie = MakeDemoTexture(objects, "Blob Shadow Cookie", kCookieSize, kCookieSize,
                                        [](int x, int y)
                                        {
                                            const float dx = (float(x) + 0.5f) / kCookieSize * 2.0f - 1.0f;
                                            const float dy = (float(y) + 0.5f) / kCookieSize * 2.0f - 1.0f;
                                            const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
                                            // Dark in the middle, white (no change) from the rim out.
                                            const UInt8 level = UInt8(255.0f * (0.35f + 0.65f * r * r) + 0.5f);
                                            return ColorRGBA32(level, level, level, 255);
                                        });
    // Nothing before the near plane (texel 0), then fading from full to none at the far plane.
    constexpr int kFalloffSize = 64;
    Texture2D* falloff = MakeDemoTexture(objects, "Blob Shadow Falloff", kFalloffSize, 1,
                                         [](int x, int)
                                         {
                                             const float weight = x == 0 ? 0.0f : 1.0f - float(x) / kFalloffSize;
                                             return ColorRGBA32(255, 255, 255, UInt8(255.0f * weight + 0.5f));
                                         });
    Shader* shader = objects.Make<Shader>();
    shader->SetName("Demo/Blob Shadow");
    if (cookie == nullptr || falloff == nullptr || !shader->SetScript(EngineString(kDemoBlobShadowShaderText)))
        return false;
    objects.AddSceneAsset(*shader);
    Material* material = objects.AddMaterial("Blob Shadow", *shader, ColorRGBA(1, 1, 1, 1));
    material->SetTexture(FastPropertyName("_ShadowTex"), cookie);
    material->SetTexture(FastPropertyName("_FalloffTex"), falloff);

    // From the Ball's centre, turned to look down; the near plane lies just above its lowest point.
    Transform* caster = objects.AddSceneGameObject("Ball Shadow", &ball, {0, 0, 0}, {1, 1, 1});
    caster->SetLocalRotation(QuaternionFromEulerAngles(Vector3f(90, 0, 0) * (kPI / 180.0f)));
    Projector* projector = objects.AddComponent<Projector>(*caster);
    projector->SetMaterial(PPtr<Material>(material));
    projector->SetOrthographic(true);
    projector->SetOrthographicSize(0.8f);
    projector->SetNearClipPlane(0.45f);
    projector->SetFarClipPlane(2.0f);
    return true;
}

// The Sun shines a lens flare into the camera; the Planet, solid to rays, hides it as it passes before the Sun, and
// the flare fades out and back in.
bool AddDemoSunFlare(DemoObjects& objects, Transform& sun, Transform& planet, Transform& eye)
{
    // The built-in soft glow serves as every image.
    Texture2D* glow = objects.Make<Texture2D>();
    objects.UseBuiltin(*glow, "Texture2D", kDefaultFlareTextureResource);
    Flare* flare = objects.Make<Flare>();
    flare->Reset();
    flare->SetName("Sun Flare");
    flare->SetTexture(PPtr<Texture>(glow));
    // A one-image grid: every element is the whole glow.
    flare->SetTextureLayout(2);
    flare->SetUseFog(false);
    const struct
    {
        float position, size;
        ColorRGBA color;
    } elements[] = {{0.0f, 60.0f, ColorRGBA(1.0f, 0.9f, 0.7f, 1.0f)},
                    {0.6f, 10.0f, ColorRGBA(0.5f, 0.7f, 1.0f, 1.0f)},
                    {1.4f, 18.0f, ColorRGBA(0.8f, 0.5f, 1.0f, 1.0f)}};
    flare->GetElements().clear();
    for (const auto& e : elements)
    {
        FlareElement element;
        element.m_Position = e.position;
        element.m_Size = e.size;
        element.m_Color = e.color;
        element.m_UseLightColor = false;
        flare->GetElements().push_back(element);
    }
    objects.AddSceneAsset(*flare);
    LensFlare* lensFlare = objects.AddComponent<LensFlare>(sun);
    lensFlare->SetFlare(PPtr<Flare>(flare));
    lensFlare->SetColor(ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f));
    lensFlare->SetBrightness(0.6f);
    objects.AddComponent<FlareLayer>(eye);
    objects.AddComponent<SphereCollider>(planet);
    return true;
}

// The camera grades its picture with a script image effect, and a script on the Planet draws the Moon's orbit after
// each camera's scene.
void AddDemoScriptedDrawing(DemoObjects& objects, MonoManager& mono, Transform& eye, Transform& planet)
{
    MonoScript* grade = objects.AddScriptAsset("ColorGrade", "Demo", kDemoGameAssembly);
    objects.AddScript(eye, *grade);
    mono.RegisterScript(PPtr<MonoScript>(grade));
    MonoScript* lines = objects.AddScriptAsset("OrbitLines", "Demo", kDemoGameAssembly);
    objects.AddScript(planet, *lines);
    mono.RegisterScript(PPtr<MonoScript>(lines));
}

bool WriteDemoGameData(const EngineString& dataFolder)
{
    // The physics settings the kit holds are written from a kit.
    const PhysicsForgeKit physics;
    return WriteGameData(
               dataFolder, kDemoGameAssembly, true,
               [](DemoObjects& objects, MonoManager& mono)
               {
                   // The lit shader every coloured object uses: the built-in "Diffuse", referred to in the built-in
                   // resources rather than copied into the scene.
                   Shader* diffuse = objects.Make<Shader>();
                   if (!diffuse->SetScript(EngineString(FindBuiltinShaderText(kDefaultDiffuseShaderResource))))
                   {
                       ErrorString("The built-in diffuse shader does not build");
                       return false;
                   }
                   objects.UseBuiltin(*diffuse, "Shader", kDefaultDiffuseShaderResource);
                   Mesh* sphere = objects.Make<Mesh>();
                   objects.UseBuiltin(*sphere, "Mesh", "New-Sphere.fbx");
                   Mesh* capsule = objects.Make<Mesh>();
                   objects.UseBuiltin(*capsule, "Mesh", "New-Capsule.fbx");

                   // The Sun, its Planet and the Planet's Moon float above the Ground, each a lit sphere.
                   Transform* sun = objects.AddSceneGameObject("Sun", nullptr, kDemoSunRest, {2, 2, 2});
                   objects.AddMeshRenderer(*sun, *sphere, *objects.AddMaterial("Sun", *diffuse, kDemoSunColor));
                   // The Sun bobs up and down, its animation playing the clip from the start.
                   AnimationClip* bob = ForgeSunBob(kDemoSunRest);
                   if (bob == nullptr)
                   {
                       ErrorString("The demo game's animation clip cannot be made");
                       return false;
                   }
                   objects.Adopt(bob);
                   objects.AddSceneAsset(*bob);
                   AnimationForge sunAnimation;
                   sunAnimation.clip = bob;
                   sunAnimation.clips.push_back(bob);
                   ApplyAnimationForge(sunAnimation, *objects.AddComponent<Animation>(*sun));
                   Transform* planet = objects.AddSceneGameObject("Planet", sun, {3, 0, 0}, {0.5f, 0.5f, 0.5f});
                   objects.AddMeshRenderer(*planet, *sphere,
                                           *objects.AddMaterial("Planet", *diffuse, kDemoPlanetColor));
                   // The Moon carries a tag and a layer of the game's own; Orbit finds it by the tag. It glows in its
                   // own unlit colour, with a shader the scene stores as text.
                   Transform* moonTransform =
                       objects.AddSceneGameObject("Moon", planet, {1.5f, 0, 0}, {0.4f, 0.4f, 0.4f});
                   GameObject& moon = moonTransform->GetGameObject();
                   moon.SetTag(objects.AddUserTag("Satellite"));
                   objects.NameUserLayer(8, "Satellites");
                   moon.SetLayer(8);
                   Shader* glow = objects.Make<Shader>();
                   glow->SetName("Demo/Glow");
                   // The text is ours: a report here is a fault of the demo, better found when it is written than
                   // played.
                   if (!glow->SetScript(EngineString(kDemoShaderText)))
                   {
                       ErrorString("The demo game's shader does not build");
                       return false;
                   }
                   objects.AddSceneAsset(*glow);
                   objects.AddMeshRenderer(*moonTransform, *sphere,
                                           *objects.AddMaterial("Moon", *glow, kDemoMoonColor));
                   // The Moon hums as it goes round, a looping Ogg sound that swells as it passes the camera.
                   AudioSource* hum = objects.AddComponent<AudioSource>(*moonTransform);
                   hum->SetClip(AddDemoClip(objects, "Hum", ForgeOggVorbis(DemoHum(), 1, kDemoSoundRate, 0.2f),
                                            kAudioClipCompressedInMemory, kAudioKitSoundOggVorbis));
                   hum->SetLoop(true);
                   hum->SetMinDistance(kDemoHumMinDistance);
                   // The hum dulls with distance: its low-pass opens fully at the Moon and closes towards the maximum
                   // distance.
                   AudioLowPassFilter* dull = objects.AddComponent<AudioLowPassFilter>(*moonTransform);
                   const Keyframe dullKeys[2] = {Keyframe(0.0f, 0.0f, 0.0f, 0.0f), Keyframe(1.0f, 0.6f, 0.0f, 0.0f)};
                   dull->GetCurve().Assign(dullKeys, dullKeys + 2);
                   // The Planet sits in a cave of its own, which the Moon's hum passes through on every turn.
                   AudioReverbZone* zone = objects.AddComponent<AudioReverbZone>(*planet);
                   zone->SetReverbPreset(kDemoZonePreset);
                   zone->SetMinDistance(kDemoZoneMinDistance);
                   zone->SetMaxDistance(kDemoZoneMaxDistance);
                   // The Moon looks straight down once at its start and logs what lies below it.
                   MonoScript* lookout = objects.AddScriptAsset("Lookout", "Demo", kDemoGameAssembly);
                   objects.AddScript(*moonTransform, *lookout);
                   mono.RegisterScript(PPtr<MonoScript>(lookout));
                   // Lines, trails and particles draw with the built-in particle material, in their own vertex colours.
                   auto* particleMaterial = static_cast<Material*>(
                       Object::CreateObjectOfClass(kClassIDMaterial, 0, kMemBaseObject, kCreateObjectDefault));
                   objects.Adopt(particleMaterial);
                   objects.UseBuiltin(*particleMaterial, "Material", kDefaultParticleMaterialResource);
                   // The Moon leaves a fading trail as it circles, narrowing from its own width to nothing.
                   Transform* trailTransform =
                       objects.AddSceneGameObject("Moon Trail", moonTransform, {0, 0, 0}, {1, 1, 1});
                   TrailRenderer* trail = objects.AddComponent<TrailRenderer>(*trailTransform);
                   trail->SetTime(1.5f);
                   // Points close together, so the trail shows from the first frames on.
                   trail->SetMinVertexDistance(0.02f);
                   trail->SetStartWidth(0.3f);
                   trail->SetEndWidth(0.0f);
                   trail->GetColors().m_Color[0] = ColorRGBA32(255, 250, 220, 255);
                   trail->GetColors().m_Color[4] = ColorRGBA32(120, 160, 255, 0);
                   trail->SetMaterialCount(1);
                   trail->SetMaterial(PPtr<Material>(particleMaterial), 0);
                   // Lookout shows its ray as a line from the Moon down to what the ray meets, every frame.
                   Transform* rayTransform = objects.AddSceneGameObject("Ray", moonTransform, {0, 0, 0}, {1, 1, 1});
                   LineRenderer* ray = objects.AddComponent<LineRenderer>(*rayTransform);
                   ray->SetWidth(0.05f, 0.05f);
                   ray->SetColors(ColorRGBA(1.0f, 0.3f, 0.3f, 1.0f), ColorRGBA(1.0f, 0.9f, 0.2f, 1.0f));
                   ray->SetMaterialCount(1);
                   ray->SetMaterial(PPtr<Material>(particleMaterial), 0);
                   // A fountain of sparks springs from the Planet's upper side: as the Planet turns, the emitter swings
                   // round and its sparks take some of its speed, so they fan out into a spiral while gravity pulls
                   // them down.
                   Transform* fountain = objects.AddSceneGameObject("Fountain", planet, {0.4f, 0.4f, 0.0f}, {1, 1, 1});
                   fountain->SetLocalRotation(QuaternionFromEulerAngles(Vector3f(-90, 0, 0) * (kPI / 180.0f)));
                   // Its sparks die into embers, a system without a renderer of its own: the fountain's draws them.
                   ParticleSystem* fountainSystem = objects.AddComponent<ParticleSystem>(*fountain);
                   Transform* embers = objects.AddSceneGameObject("Embers", fountain, {0, 0, 0}, {1, 1, 1});
                   ParticleSystem* embersSystem = objects.AddComponent<ParticleSystem>(*embers);
                   ForgeEmbers(*embersSystem);
                   ParticleSystemRenderer* sparksRenderer = objects.AddComponent<ParticleSystemRenderer>(*fountain);
                   sparksRenderer->SetMaterialCount(1);
                   sparksRenderer->SetMaterial(PPtr<Material>(particleMaterial), 0);

                   // Orbit turns the Planet at the speed the scene tunes it to, not at its script's default.
                   MonoScript* orbit = objects.AddScriptAsset("Orbit", "Demo", kDemoGameAssembly);
                   MonoBehaviour* orbitBehaviour = objects.AddScript(*planet, *orbit);
                   objects.SetScriptFields(*orbitBehaviour, ScriptFieldForge().Float("orbitSpeed", kDemoOrbitSpeed));
                   mono.RegisterScript(PPtr<MonoScript>(orbit));

                   // The Ground is a slab, the cube mesh scaled by its transform, in a checker texture of the game's
                   // own.
                   Transform* ground = objects.AddSceneGameObject("Ground", nullptr, {0, -1, 0}, {40, 1, 40});
                   Mesh* cube = objects.Make<Mesh>();
                   cube->SetName("Cube");
                   FillCubeMesh(*cube);
                   objects.AddSceneAsset(*cube);
                   Texture2D* checker = objects.Make<Texture2D>();
                   checker->SetName("Checker");
                   if (!FillCheckerTexture(*checker))
                   {
                       ErrorString("The demo game's checker texture cannot be made");
                       return false;
                   }
                   objects.AddSceneAsset(*checker);
                   Material* groundMaterial = objects.AddMaterial("Ground", *diffuse, ColorRGBA(1, 1, 1, 1));
                   groundMaterial->SetTexture(FastPropertyName("_MainTex"), checker);
                   groundMaterial->SetTextureScale(FastPropertyName("_MainTex"),
                                                   Vector2f(kDemoGroundTiling, kDemoGroundTiling));
                   // The Ground draws with its forged lightmap, set 0 of the scene's lightmap settings.
                   DemoLighting lighting;
                   if (!ForgeDemoLighting(objects, *cube, ground->GetLocalPosition(), ground->GetLocalScale(),
                                          lighting))
                       return false;
                   objects.AddSceneAsset(*lighting.groundLightmap);
                   objects.AddSceneAsset(*lighting.probes);
                   objects.AddSceneAsset(*lighting.settings);
                   MeshRenderer* groundRenderer = objects.AddMeshRenderer(*ground, *cube, *groundMaterial);
                   groundRenderer->SetLightmapIndex(0);
                   // The Ground is solid: a mesh collider on its own cube mesh, cooked with its transform's scale.
                   objects.AddComponent<MeshCollider>(*ground)->SetSharedMesh(PPtr<Mesh>(cube));
                   // Its top face is the plane the sparks bounce off.
                   Transform* surface = objects.AddSceneGameObject("Ground Surface", ground, {0, 0.5f, 0}, {1, 1, 1});
                   ForgeFountain(*fountainSystem, *surface, *embersSystem);

                   // The physics moment: a Crate dropped from above the Ground falls, lands and rests there; its script
                   // logs the landing.
                   Transform* crate = objects.AddSceneGameObject("Crate", nullptr, kDemoCrateDropPosition, {1, 1, 1});
                   crate->SetLocalRotation(QuaternionFromEulerAngles(Vector3f(0, 30, 0) * (kPI / 180.0f)));
                   // The moving objects take their light from the probes as they go.
                   MeshRenderer* crateRenderer =
                       objects.AddMeshRenderer(*crate, *cube, *objects.AddMaterial("Crate", *diffuse, kDemoCrateColor));
                   crateRenderer->SetUseLightProbes(true);

                   // A fence of posts on the Ground right of the ball; its script combines the posts into one mesh at
                   // start and draws them in one draw.
                   Material* postMaterial = objects.AddMaterial("Post", *diffuse, kDemoPostColor);
                   Transform* fence = objects.AddSceneGameObject("Fence", nullptr, kDemoFenceBase, {1, 1, 1});
                   objects.AddComponent<MeshFilter>(*fence);
                   MeshRenderer* fenceRenderer = objects.AddComponent<MeshRenderer>(*fence);
                   fenceRenderer->SetMaterialCount(1);
                   fenceRenderer->SetMaterial(PPtr<Material>(postMaterial), 0);
                   for (int post = 0; post < kDemoPostCount; ++post)
                   {
                       const std::string name = "Post" + std::to_string(post);
                       Transform* pole = objects.AddSceneGameObject(name.c_str(), fence, {0.6f * float(post), 0.5f, 0},
                                                                    {0.15f, 1.0f, 0.15f});
                       objects.AddMeshRenderer(*pole, *cube, *postMaterial);
                   }
                   MonoScript* batcher = objects.AddScriptAsset("PostBatcher", "Demo", kDemoGameAssembly);
                   objects.AddScript(*fence, *batcher);
                   objects.AddComponent<BoxCollider>(*crate);
                   Rigidbody* crateBody = objects.AddComponent<Rigidbody>(*crate);
                   crateBody->SetMass(kDemoCrateMass);
                   MonoScript* landing = objects.AddScriptAsset("Landing", "Demo", kDemoGameAssembly);
                   objects.AddScript(*crate, *landing);
                   mono.RegisterScript(PPtr<MonoScript>(landing));
                   // Its landing thuds: the script plays its source's clip once.
                   AudioSource* thud = objects.AddComponent<AudioSource>(*crate);
                   thud->SetClip(AddDemoClip(objects, "Thud", ForgeWave(DemoThud(), 1, kDemoSoundRate, 16),
                                             kAudioClipDecompressOnLoad, kAudioKitSoundWAV));
                   thud->SetPlayOnAwake(false);
                   // And it raises dust: a puff from its base that the script emits, drawn with the sparks' material.
                   Transform* dust = objects.AddSceneGameObject("Dust", crate, {0, -0.5f, 0}, {1, 1, 1});
                   dust->SetLocalRotation(QuaternionFromEulerAngles(Vector3f(-90, 0, 0) * (kPI / 180.0f)));
                   ForgeDust(*objects.AddComponent<ParticleSystem>(*dust));
                   ParticleSystemRenderer* dustRenderer = objects.AddComponent<ParticleSystemRenderer>(*dust);
                   dustRenderer->SetMaterialCount(1);
                   dustRenderer->SetMaterial(PPtr<Material>(particleMaterial), 0);
                   // Smoke puffs from the Crate, an ellipsoid emitter with its animator; a world collider bounces the
                   // puffs off the Ground.
                   Transform* smoke = objects.AddSceneGameObject("Smoke", crate, {0, 0, 0}, {1, 1, 1});
                   auto* smokeEmitter = objects.AddComponent<EllipsoidParticleEmitter>(*smoke);
                   ForgeSmoke(*smokeEmitter, *objects.AddComponent<ParticleAnimator>(*smoke),
                              *objects.AddComponent<WorldParticleCollider>(*smoke));
                   ParticleRenderer* smokeRenderer = objects.AddComponent<ParticleRenderer>(*smoke);
                   smokeRenderer->SetMaterialCount(1);
                   smokeRenderer->SetMaterial(PPtr<Material>(particleMaterial), 0);

                   // Joints: a chain of links hangs from a hinge, starts level and swings down.
                   Material* linkMaterial = objects.AddMaterial("Link", *diffuse, kDemoLinkColor);
                   Rigidbody* previousLink = nullptr;
                   for (int link = 0; link < kDemoChainLinks; ++link)
                   {
                       const std::string name = "Link " + std::to_string(link + 1);
                       Transform* piece = objects.AddSceneGameObject(
                           name.c_str(), nullptr, kDemoChainTop + Vector3f(0.65f * float(link) + 0.3f, 0, 0),
                           {0.6f, 0.15f, 0.15f});
                       objects.AddMeshRenderer(*piece, *cube, *linkMaterial);
                       objects.AddComponent<BoxCollider>(*piece);
                       Rigidbody* linkBody = objects.AddComponent<Rigidbody>(*piece);
                       HingeJoint* hinge = objects.AddComponent<HingeJoint>(*piece);
                       // Each link turns about the end it shares with the one before (the first about the world point).
                       hinge->SetAnchor(Vector3f(-0.55f, 0, 0));
                       hinge->SetAxis(Vector3f(0, 0, 1));
                       hinge->SetConnectedBody(previousLink);
                       previousLink = linkBody;
                   }

                   // A plank held to the world by a breakable fixed joint; a heavy crate lands on it and snaps it, and
                   // the plank's script logs the force that broke it.
                   Transform* plank =
                       objects.AddSceneGameObject("Plank", nullptr, kDemoPlankPosition, {2.0f, 0.1f, 0.8f});
                   MeshRenderer* plankRenderer =
                       objects.AddMeshRenderer(*plank, *cube, *objects.AddMaterial("Plank", *diffuse, kDemoPlankColor));
                   objects.AddComponent<BoxCollider>(*plank);
                   objects.AddComponent<Rigidbody>(*plank);
                   objects.AddComponent<FixedJoint>(*plank)->SetBreakForce(kDemoPlankBreakForce);
                   MonoScript* snap = objects.AddScriptAsset("PlankSnap", "Demo", kDemoGameAssembly);
                   objects.AddScript(*plank, *snap);
                   mono.RegisterScript(PPtr<MonoScript>(snap));
                   Transform* heavy = objects.AddSceneGameObject(
                       "Heavy Crate", nullptr, kDemoPlankPosition + Vector3f(0.4f, 2.5f, 0), {0.5f, 0.5f, 0.5f});
                   MeshRenderer* heavyRenderer = objects.AddMeshRenderer(
                       *heavy, *cube, *objects.AddMaterial("Heavy Crate", *diffuse, kDemoCrateColor));
                   objects.AddComponent<BoxCollider>(*heavy);
                   objects.AddComponent<Rigidbody>(*heavy)->SetMass(kDemoHeavyCrateMass);

                   // A walker: a character controller that follows its path with SimpleMove, climbs a low step on the
                   // way and logs the first thing it touches and the step.
                   Transform* step = objects.AddSceneGameObject("Step", nullptr, kDemoStepPosition, {1.5f, 0.3f, 2.0f});
                   objects.AddMeshRenderer(*step, *cube, *objects.AddMaterial("Step", *diffuse, kDemoPlankColor));
                   objects.AddComponent<BoxCollider>(*step);
                   Transform* walker = objects.AddSceneGameObject("Walker", nullptr, kDemoWalkerStart, {1, 1, 1});
                   objects
                       .AddMeshRenderer(*walker, *capsule, *objects.AddMaterial("Walker", *diffuse, kDemoCapsuleColor))
                       ->SetUseLightProbes(true);
                   CharacterController* controller = objects.AddComponent<CharacterController>(*walker);
                   controller->SetRadius(0.5f);
                   controller->SetHeight(2.0f);
                   MonoScript* walking = objects.AddScriptAsset("Walker", "Demo", kDemoGameAssembly);
                   objects.AddScript(*walker, *walking);
                   mono.RegisterScript(PPtr<MonoScript>(walking));

                   // A capsule and a ball stand on the Ground in front of the Sun.
                   Transform* pillar = objects.AddSceneGameObject("Capsule", nullptr, {-4, 0.5f, -1}, {1, 1, 1});
                   objects.AddMeshRenderer(*pillar, *capsule,
                                           *objects.AddMaterial("Capsule", *diffuse, kDemoCapsuleColor));
                   Transform* ball = objects.AddSceneGameObject("Ball", nullptr, {-1.5f, 0, -4}, {1, 1, 1});
                   objects.AddMeshRenderer(*ball, *sphere, *objects.AddMaterial("Ball", *diffuse, kDemoBallColor));
                   // The Ball downloads its picture, and a beacon through the download cache, at its start.
                   MonoScript* downloads = objects.AddScriptAsset("BallDownloads", "Demo", kDemoGameAssembly);
                   objects.AddScript(*ball, *downloads);
                   mono.RegisterScript(PPtr<MonoScript>(downloads));
                   if (!AddDemoTentacle(objects, *objects.AddMaterial("Tentacle", *diffuse, kDemoTentacleColor)))
                       return false;
                   // Hills behind the Ground, with a ball rolling down them and a probe's ray logging their height.
                   AddDemoHills(objects, mono, *sphere, *diffuse);
                   // A flag blowing from its pole on the left, a cart driving round a loop on the right.
                   AddDemoFlagAndCart(objects, mono, *cube, *sphere, *diffuse);

                   // A warm sun light from high behind the camera, baked with its shadows into the Ground's
                   // lightmap, and a cool point light beside the capsule casting hard shadows in real time.
                   Transform* sunLight =
                       objects.AddSceneGameObject("Directional Light", nullptr, {0, 8, -6}, {1, 1, 1});
                   sunLight->SetLocalRotation(QuaternionFromEulerAngles(kDemoSunLightAngles * (kPI / 180.0f)));
                   Light* directional = objects.AddComponent<Light>(*sunLight);
                   directional->SetType(kLightDirectional);
                   directional->SetColor(kDemoSunLightColor);
                   directional->SetIntensity(kDemoSunLightIntensity);
                   directional->SetShadows(kShadowNone);
                   // Baked into the Ground's lightmap, so lightmapped and probe-lit objects leave it out of their
                   // realtime lights.
                   directional->SetLightmapping(kLightmappingAuto);
                   directional->SetActuallyLightmapped(true);
                   Transform* lamp = objects.AddSceneGameObject("Point Light", nullptr, {-2.5f, 1, -2.5f}, {1, 1, 1});
                   Light* point = objects.AddComponent<Light>(*lamp);
                   point->SetType(kLightPoint);
                   point->SetColor(kDemoLampColor);
                   point->SetRange(kDemoLampRange);
                   point->SetIntensity(kDemoLampIntensity);
                   point->SetShadows(kShadowHard);

                   // Baked visibility data over the Ground binds the Ground, the Plank and the two crates.
                   TavixScene* visibility =
                       ForgeDemoVisibility(objects, {groundRenderer, plankRenderer, crateRenderer, heavyRenderer},
                                           Vector3f(-20, -1.5f, -20), Vector3f(20, 10, 20));
                   if (visibility == nullptr)
                       return false;
                   objects.AddSceneAsset(*visibility);

                   // The scene's look: a modest ambient light, no fog.
                   RenderSettings* settings = objects.Make<RenderSettings>();
                   settings->SetAmbientLight(kDemoAmbientLight);
                   objects.AddSceneAsset(*settings);

                   // The main camera looks down at the scene from above the Ground's front through the deferred
                   // lighting path and clears to a dusk blue.
                   Transform* eye = objects.AddSceneGameObject("Main Camera", nullptr, {1, 4, -10}, {1, 1, 1});
                   eye->SetLocalRotation(QuaternionFromEulerAngles(Vector3f(20, 0, 0) * (kPI / 180.0f)));
                   eye->GetGameObject().SetTag(kMainCameraTag);
                   Camera* camera = objects.AddComponent<Camera>(*eye);
                   camera->SetClearFlags(kCameraClearSolidColor);
                   camera->SetBackgroundColor(kDemoCameraBackground);
                   camera->SetRenderingPath(kRenderingPathPrePass);
                   // The camera hears the scene; its script measures what it hears as a filter on the listener, logs
                   // how loud it is each second, and names the microphones at its start.
                   objects.AddComponent<AudioListener>(*eye);
                   MonoScript* loudness = objects.AddScriptAsset("Loudness", "Demo", kDemoGameAssembly);
                   objects.AddScript(*eye, *loudness);
                   mono.RegisterScript(PPtr<MonoScript>(loudness));

                   // A small camera in the lower-left corner shows the scene from the side through the forward
                   // path, drawn after the main camera.
                   Transform* side = objects.AddSceneGameObject("Side Camera", nullptr, {-9, 3, 1}, {1, 1, 1});
                   side->SetLocalRotation(QuaternionFromEulerAngles(Vector3f(12, 90, 0) * (kPI / 180.0f)));
                   Camera* sideCamera = objects.AddComponent<Camera>(*side);
                   sideCamera->SetClearFlags(kCameraClearSolidColor);
                   sideCamera->SetBackgroundColor(kDemoCameraBackground);
                   sideCamera->SetNormalizedViewportRect(kDemoSideCameraRect);
                   sideCamera->SetDepth(1.0f);
                   sideCamera->SetRenderingPath(kRenderingPathForward);

                   // The in-game window "Demo" shows and sets the Planet's orbit speed and drops the Crate again.
                   Transform* panel = objects.AddSceneGameObject("Demo Panel", nullptr, {0, 0, 0}, {1, 1, 1});
                   MonoScript* panelScript = objects.AddScriptAsset("DemoPanel", "Demo", kDemoGameAssembly);
                   objects.SetScriptFields(*objects.AddScript(*panel, *panelScript),
                                           ScriptFieldForge()
                                               .Reference("orbit", "Orbit", orbitBehaviour)
                                               .Reference("crate", "Rigidbody", crateBody)
                                               .Rect("windowRect", kDemoPanelRect));
                   mono.RegisterScript(PPtr<MonoScript>(panelScript));

                   // Text and overlays: the camera draws the screen-space GUI, the game's name in the top-left corner
                   // and the checker as a badge in the lower-right one; a label floats above the Planet. All of them
                   // use the built-in font.
                   objects.AddComponent<GUILayer>(*eye);
                   Transform* title = objects.AddSceneGameObject("Title", nullptr, {0.02f, 0.97f, 0}, {1, 1, 1});
                   objects.AddComponent<GUIText>(*title)->SetText(kDemoGameName);
                   // FrameCounter adds the number of frames shown to the title, every frame.
                   MonoScript* counter = objects.AddScriptAsset("FrameCounter", "Demo", kDemoGameAssembly);
                   objects.SetScriptFields(*objects.AddScript(*title, *counter),
                                           ScriptFieldForge().String("title", kDemoGameName));
                   mono.RegisterScript(PPtr<MonoScript>(counter));
                   Transform* badge = objects.AddSceneGameObject("Badge", nullptr, {0.93f, 0.1f, 0}, {0, 0, 1});
                   GUITexture* badgeTexture = objects.AddComponent<GUITexture>(*badge);
                   badgeTexture->SetTexture(checker);
                   badgeTexture->m_PixelInset = Rectf(-32, -32, 64, 64);
                   badgeTexture->m_LeftBorder = badgeTexture->m_RightBorder = 8;
                   badgeTexture->m_TopBorder = badgeTexture->m_BottomBorder = 8;
                   Transform* label = objects.AddSceneGameObject("Planet Label", planet, {0, 1.6f, 0}, {1, 1, 1});
                   TextMesh* labelText = objects.AddComponent<TextMesh>(*label);
                   labelText->SetAnchor(7);
                   labelText->SetCharacterSize(0.3f);
                   labelText->SetText("Planet");
                   // The renderer comes after the text, so the mesh the text builds here is not stored with it: the
                   // text builds its own when the scene loads.
                   auto* fontMaterial = static_cast<Material*>(
                       Object::CreateObjectOfClass(kClassIDMaterial, 0, kMemBaseObject, kCreateObjectDefault));
                   objects.Adopt(fontMaterial);
                   objects.UseBuiltin(*fontMaterial, "Material", "Arial.ttf");
                   MeshRenderer* labelRenderer = objects.AddComponent<MeshRenderer>(*label);
                   labelRenderer->SetMaterialCount(1);
                   labelRenderer->SetMaterial(PPtr<Material>(fontMaterial), 0);

                   // Two beacons come from asset bundles beside the data: BeaconLoader loads them and places them
                   // beside the Ground.
                   Transform* beacons = objects.AddSceneGameObject("Beacons", nullptr, {0, 0, 0}, {1, 1, 1});
                   MonoScript* loader = objects.AddScriptAsset("BeaconLoader", "Demo", kDemoGameAssembly);
                   objects.AddScript(*beacons, *loader);
                   mono.RegisterScript(PPtr<MonoScript>(loader));

                   AddDemoHalo(objects, *point);
                   if (!AddDemoBlobShadow(objects, *ball))
                   {
                       ErrorString("The demo game's blob shadow cannot be made");
                       return false;
                   }
                   if (!AddDemoSunFlare(objects, *sun, *planet, *eye))
                   {
                       ErrorString("The demo game's lens flare cannot be made");
                       return false;
                   }
                   AddDemoScriptedDrawing(objects, mono, *eye, *planet);
                   return true;
               }) &&
           WriteDemoBeaconBundles(dataFolder) && WriteDemoBallTexture(dataFolder);
}

bool WriteScriptedGameData(const EngineString& dataFolder, const char* assembly, const char* nameSpace,
                           const std::vector<const char*>& classNames)
{
    return WriteGameData(dataFolder, assembly, false,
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
