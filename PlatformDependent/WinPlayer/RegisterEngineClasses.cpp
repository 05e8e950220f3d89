/*
 * Fills the class registry for the player: it sets the size of the class table, then makes one
 * registration call per class, and ends with a single call that brings in the audio classes. There
 * are no branches and no results, so the lines of the function alone decide what it registers. It
 * keeps no state of its own; what it changes belongs to the registry, and after the registry is
 * reset it has to run again before classes are looked up. Adding a class means a line at its place
 * in the order and a header that declares its registration function.
 */
#include "PlatformDependent/WinPlayer/RegisterEngineClasses.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Audio/AudioClasses.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/LODGroup.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/OcclusionArea.h"
#include "Runtime/Camera/OcclusionPortal.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ClothRendering/ClothRenderer.h"
#include "Runtime/Dynamics/ClothRendering/SkinnedCloth.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/GameCode/TextAsset.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/LightProbeGroup.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/ParticleSystem/EllipsoidParticleEmitter.h"
#include "Runtime/Graphics/ParticleSystem/MeshParticleEmitter.h"
#include "Runtime/Graphics/ParticleSystem/ParticleAnimator.h"
#include "Runtime/Graphics/ParticleSystem/ParticleEmitter.h"
#include "Runtime/Graphics/ParticleSystem/ParticleRenderer.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/Graphics/ParticleSystem/WorldParticleCollider.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Persistence/ResourceManager.h"
#include "Runtime/Shaders/CGProgram.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/Tree.h"
#include "Runtime/Terrain/WindZone.h"

// Takes nothing and returns nothing, so its address can be handed over as a plain hook. The
// additive lightmap tests pass it to StartTestClassRegistry in that way, to have the classes
// registered before they make the objects for their scene files.
void RegisterEngineClasses()
{
    // The size is set before the first class registers. It is an exclusive bound: 220 is the
    // highest ID that fits, so a class with ID 221 needs a larger kPlayerMaximumClassID as well as
    // a line below.
    SetRegisteredMaximumClassID(kPlayerMaximumClassID);
    // The engine's order; a class joins at its place when its subsystem is built.
    RegisterClass_GameObject();
    // The order is neither alphabetical nor by header folder, so do not sort or regroup these
    // lines when adding to them.
    RegisterClass_Component();
    RegisterClass_LevelGameManager();
    RegisterClass_Transform();
    RegisterClass_TimeManager();
    RegisterClass_GlobalGameManager();
    RegisterClass_Behaviour();
    RegisterClass_Camera();
    // General names do not all come ahead of specific ones: GameManager follows LevelGameManager
    // and GlobalGameManager, while Texture comes before Texture2D. Do not work out a class's place
    // from its name.
    RegisterClass_GameManager();
    RegisterClass_InputManager();
    RegisterClass_EditorExtension();
    RegisterClass_Material();
    // No header above carries this class's name; its registration function is declared through one
    // of the others. The same goes for several more, such as GUIElement, Pipeline, Joint and
    // Cloth, so an include that seems to match no line here may still be needed.
    RegisterClass_Texture();
    RegisterClass_Texture2D();
    RegisterClass_RenderTexture();
    RegisterClass_Cubemap();
    RegisterClass_Texture3D();
    RegisterClass_Mesh();
    RegisterClass_MeshFilter();
    RegisterClass_Renderer();
    // The additive lightmap tests find the loaded renderers by this class's ID, and write
    // renderers of this class into their scenes.
    RegisterClass_MeshRenderer();
    RegisterClass_SkinnedMeshRenderer();
    RegisterClass_GUILayer();
    RegisterClass_TextMesh();
    RegisterClass_Font();
    RegisterClass_GUITexture();
    RegisterClass_GUIText();
    RegisterClass_GUIElement();
    RegisterClass_ParticleSystem();
    RegisterClass_ParticleSystemRenderer();
    RegisterClass_LineRenderer();
    RegisterClass_ParticleEmitter();
    RegisterClass_EllipsoidParticleEmitter();
    RegisterClass_MeshParticleEmitter();
    RegisterClass_ParticleAnimator();
    RegisterClass_ParticleRenderer();
    RegisterClass_WorldParticleCollider();
    RegisterClass_TrailRenderer();
    RegisterClass_TerrainData();
    // This collider stands with the terrain classes, apart from the other colliders further down.
    RegisterClass_TerrainCollider();
    RegisterClass_WindZone();
    RegisterClass_Tree();
    RegisterClass_Pipeline();
    RegisterClass_Shader();
    RegisterClass_TextAsset();
    RegisterClass_NotificationManager();
    RegisterClass_AnimationClip();
    RegisterClass_Animation();
    RegisterClass_AnimationManager();
    RegisterClass_NetworkManager();
    RegisterClass_NetworkView();
    // Declared under a header of another name, as is DelayedCallManager on the next line: the
    // includes offer Tags.h and CallDelayed.h for them.
    RegisterClass_TagManager();
    RegisterClass_DelayedCallManager();
    // ScriptMapper and CGProgram come from the same header folder as Shader but hold later places
    // in the order.
    RegisterClass_ScriptMapper();
    RegisterClass_CGProgram();
    RegisterClass_ResourceManager();
    RegisterClass_MonoScript();
    RegisterClass_MonoManager();
    RegisterClass_MonoBehaviour();
    RegisterClass_NamedObject();
    // One of the six global managers that the additive lightmap tests store in "mainData"; the
    // others are TimeManager, ResourceManager, RenderManager, PlayerSettings and QualitySettings.
    RegisterClass_BuildSettings();
    RegisterClass_AssetBundle();
    RegisterClass_RenderManager();
    RegisterClass_RenderSettings();
    RegisterClass_Skybox();
    RegisterClass_LightmapSettings();
    RegisterClass_LightProbes();
    RegisterClass_LightProbeGroup();
    RegisterClass_TavixScene();
    RegisterClass_LODGroup();
    RegisterClass_OcclusionArea();
    RegisterClass_OcclusionPortal();
    RegisterClass_Light();
    RegisterClass_Halo();
    RegisterClass_HaloLayer();
    RegisterClass_HaloManager();
    RegisterClass_Projector();
    RegisterClass_Flare();
    RegisterClass_LensFlare();
    RegisterClass_FlareLayer();
    // From here to PhysicMaterial the lines are the classes of the Dynamics headers, joints and
    // cloth included.
    RegisterClass_PhysicsManager();
    RegisterClass_Rigidbody();
    RegisterClass_Collider();
    RegisterClass_BoxCollider();
    RegisterClass_SphereCollider();
    RegisterClass_MeshCollider();
    RegisterClass_CapsuleCollider();
    RegisterClass_ConstantForce();
    RegisterClass_Joint();
    RegisterClass_HingeJoint();
    RegisterClass_FixedJoint();
    RegisterClass_SpringJoint();
    RegisterClass_CharacterJoint();
    RegisterClass_ConfigurableJoint();
    RegisterClass_CharacterController();
    RegisterClass_RaycastCollider();
    RegisterClass_WheelCollider();
    RegisterClass_Cloth();
    RegisterClass_InteractiveCloth();
    RegisterClass_ClothRenderer();
    RegisterClass_SkinnedCloth();
    RegisterClass_PhysicMaterial();
    RegisterClass_PlayerSettings();
    RegisterClass_QualitySettings();
    RegisterClass_PreloadData();
    // One call stands for the whole audio group, so its classes are not named in this list and a
    // search for one of them here finds nothing.
    RegisterAudioClasses();
}
