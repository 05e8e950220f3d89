#pragma once
// CommonScriptingClasses: the managed classes and methods that engine code uses by name, looked up once after every
// assembly load (MonoManager) and cleared before one, so per-frame code indexes this table instead of searching.
// Entries are in table order; an entry whose class or method the loaded assemblies lack is null.

#include "Runtime/Mono/MonoTypes.h"

struct CommonScriptingClasses
{
    MonoClass* monoBehaviour = nullptr;
    MonoClass* component = nullptr;
    MonoClass* scriptableObject = nullptr;
    MonoClass* vector2 = nullptr;
    MonoClass* vector3 = nullptr;
    MonoClass* vector4 = nullptr;
    MonoClass* rect = nullptr;
    MonoClass* quaternion = nullptr;
    MonoClass* matrix4x4 = nullptr;
    MonoClass* bounds = nullptr;
    MonoClass* resolution = nullptr;
    MonoClass* particle = nullptr;
    MonoClass* color = nullptr;
    MonoClass* color32 = nullptr;
    MonoClass* raycastHit = nullptr;
    MonoClass* animationState = nullptr;
    MonoClass* collider = nullptr;
    MonoClass* camera = nullptr;
    MonoClass* renderTexture = nullptr;
    MonoClass* layerMask = nullptr;
    MonoClass* serializeField = nullptr;
    MonoClass* enumClass = nullptr;
    MonoClass* iEnumerator = nullptr;
    MonoClass* uInt16 = nullptr;
    MonoClass* uInt32 = nullptr;
    MonoClass* int16 = nullptr;
    MonoClass* int32 = nullptr;
    MonoClass* byteClass = nullptr;
    MonoClass* string = nullptr;
    MonoClass* floatSingle = nullptr;
    MonoClass* floatDouble = nullptr;
    MonoClass* waitForSeconds = nullptr;
    MonoClass* waitForFixedUpdate = nullptr;
    MonoClass* waitForEndOfFrame = nullptr;
    MonoClass* assetBundleCreateRequest = nullptr;
    MonoClass* www = nullptr;
    MonoClass* unused = nullptr; // never filled
    MonoClass* mesh = nullptr;
    MonoClass* coroutine = nullptr;
    MonoClass* collision = nullptr;
    MonoClass* contactPoint = nullptr;
    MonoClass* controllerColliderHit = nullptr;
    MonoClass* event = nullptr;
    MonoClass* engineObject = nullptr;
    MonoClass* hideInInspector = nullptr;
    MonoClass* serializePrivateVariables = nullptr;
    MonoClass* rpc = nullptr;
    MonoClass* hostData = nullptr;
    MonoClass* bitStream = nullptr;
    MonoClass* networkPlayer = nullptr;
    MonoClass* networkViewID = nullptr;
    MonoClass* networkMessageInfo = nullptr;
    MonoClass* guiStyle = nullptr;
    MonoClass* animationCurve = nullptr;
    MonoClass* keyframe = nullptr;
    MonoClass* boneWeight = nullptr;
    MonoMethod* invokeMember = nullptr;
    MonoMethod* invokeStatic = nullptr;
    MonoMethod* getRequiredComponents = nullptr;
    MonoMethod* checkIsEditorScript = nullptr;
    MonoMethod* extractStackTrace = nullptr;
    MonoMethod* extractStringFromException = nullptr;
    MonoMethod* postprocessStacktrace = nullptr;
    MonoMethod* callLogCallback = nullptr;
    MonoMethod* cullAllTerrains = nullptr;
    MonoMethod* cullAllTerrainsShadowCaster = nullptr;
    MonoClass* detailPrototype = nullptr;
    MonoClass* treePrototype = nullptr;
    MonoClass* treeInstance = nullptr;
    MonoClass* splatPrototype = nullptr;
    MonoClass* animationEvent = nullptr;
    MonoClass* assetBundleRequest = nullptr;
    MonoClass* asyncOperation = nullptr;
    MonoClass* cacheIndex = nullptr;
    MonoClass* cachedFile = nullptr;
    MonoClass* idList = nullptr;
    MonoClass* guiEvent = nullptr; // the Event class again
    MonoClass* imageEffectOpaque = nullptr;
    MonoClass* imageEffectTransformsToLDR = nullptr;
    MonoMethod* setBeginGUIArguments = nullptr;
    MonoMethod* beginGUI = nullptr;
    MonoMethod* endGUI = nullptr;
    MonoMethod* beginTabControlSearch = nullptr;
    MonoMethod* endTabControlSearch = nullptr;
    MonoMethod* getKeyboardControl = nullptr;
    MonoMethod* setKeyboardControl = nullptr;
    MonoMethod* beginWindows = nullptr;
    MonoMethod* endWindows = nullptr;
    MonoClass* proceduralPropertyDescription = nullptr;
    MonoClass* floatSingleArray = nullptr;
};

class MonoManager;

// Fills the table from the loaded assemblies, in table order, logging the missing entries that are not optional.
void FillCommonScriptingClasses(CommonScriptingClasses& classes, MonoManager& manager);
// Sets every entry to null.
void ClearCommonScriptingClasses(CommonScriptingClasses& classes);
