#pragma once
// For scene-loading tests and benchmarks: the classes of the data a scene load reads (game objects with Transforms,
// the global and level managers, preload lists and the forge's fixture assets), and objects made as code makes them.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PreloadData.h"
#include "Tools/DataForge/ForgeFixtures.h"

inline void RegisterSceneTestClasses()
{
    RegisterClass_EditorExtension();
    RegisterClass_NamedObject();
    RegisterClass_GameObject();
    RegisterClass_Component();
    RegisterClass_Transform();
    RegisterClass_GameManager();
    RegisterClass_GlobalGameManager();
    RegisterClass_LevelGameManager();
    RegisterClass_TimeManager();
    RegisterClass_BuildSettings();
    RegisterClass_PreloadData();
    RegisterForgeFixtureClasses();
}
