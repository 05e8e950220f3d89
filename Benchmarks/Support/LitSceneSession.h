#pragma once
// What the GL benchmarks of lit scenes start once the device is up: the classes of a level of cameras, lights,
// mesh renderers and settings, message handling, the shader globals with the error shader, the built-in textures
// and the pool of temporary render textures; and game managers made into their slots.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Testing/TestClassRegistry.h"

inline void StartLitSceneSession()
{
    StartTestClassRegistry({&RegisterClass_EditorExtension,  &RegisterClass_NamedObject,
                            &RegisterClass_GameObject,       &RegisterClass_Component,
                            &RegisterClass_Transform,        &RegisterClass_Behaviour,
                            &RegisterClass_GameManager,      &RegisterClass_GlobalGameManager,
                            &RegisterClass_LevelGameManager, &RegisterClass_RenderManager,
                            &RegisterClass_Camera,           &RegisterClass_TavixScene,
                            &RegisterClass_Renderer,         &RegisterClass_MeshRenderer,
                            &RegisterClass_Pipeline,         &RegisterClass_Mesh,
                            &RegisterClass_MeshFilter,       &RegisterClass_Material,
                            &RegisterClass_Shader,           &RegisterClass_Texture,
                            &RegisterClass_Texture2D,        &RegisterClass_RenderTexture,
                            &RegisterClass_Cubemap,          &RegisterClass_Texture3D,
                            &RegisterClass_PlayerSettings,   &RegisterClass_QualitySettings,
                            &RegisterClass_BuildSettings,    &RegisterClass_Light,
                            &RegisterClass_RenderSettings});
    StartTestMessageHandling();
    CreateGlobalPropertySheet();
    Shader::CreateErrorShader();
    GenerateBuiltinTextures();
    RenderBufferManager::InitRenderBufferManager();
}

// A new manager of the class in the slot.
template <class T> T* NewManager(int slot)
{
    T* manager = NewResetObject<T>();
    SetManagerSlot(slot, manager);
    return manager;
}
