/*
 * Resolves by name the managed classes and methods that engine code needs and stores them in one
 * table of pointers. Engine entries go through MonoManager, while basic system types come straight
 * from the runtime's core library. Four small lambdas choose the lookup and whether a missing
 * engine entry is reported. Users of the table have to cope with null entries.
 */
#include "Runtime/Mono/CommonScriptingClasses.h"

#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"

// Catches an entry added to or removed from the struct without this count being updated: 90
// entries take 720 bytes with 8-byte pointers. It cannot notice two entries that swapped places.
static_assert(sizeof(CommonScriptingClasses) == 90 * sizeof(void*), "one pointer per entry");

// Assigning a fresh value applies the null initializers in the struct, so a newly added pointer is
// cleared here without further code.
void ClearCommonScriptingClasses(CommonScriptingClasses& classes)
{
    classes = CommonScriptingClasses{};
}

// Each assignment stands alone except the last, which reads floatSingle and so must come after it.
// Filling overwrites every entry, including those left from an earlier assembly load.
void FillCommonScriptingClasses(CommonScriptingClasses& c, MonoManager& manager)
{
    // Optional classes belong to engine modules a game need not contain; their absence is not reported.
    auto required = [&](const char* name) { return manager.FindEngineClass(name, false); };
    auto optional = [&](const char* name) { return manager.FindEngineClass(name, true); };
    auto method = [&](const char* klass, const char* name) { return manager.FindEngineMethod(klass, name); };
    // For methods whose absence is acceptable: the entry becomes null without a report, so callers
    // must test it before invoking.
    auto quiet = [&](const char* klass, const char* name) { return manager.FindEngineMethodQuiet(klass, name); };
    MonoImage* corlib = gMono.mono_get_corlib();
    // These lookups bypass MonoManager, so a type the core library lacks gives null here with no
    // message.
    auto system = [&](const char* nameSpace, const char* name)
    { return gMono.mono_class_from_name(corlib, nameSpace, name); };

    c.monoBehaviour = required("MonoBehaviour");
    c.component = required("Component");
    c.scriptableObject = required("ScriptableObject");
    c.vector2 = required("Vector2");
    c.vector3 = required("Vector3");
    c.vector4 = required("Vector4");
    c.rect = required("Rect");
    c.quaternion = required("Quaternion");
    c.matrix4x4 = required("Matrix4x4");
    c.bounds = required("Bounds");
    c.resolution = required("Resolution");
    c.particle = required("Particle");
    c.color = required("Color");
    c.color32 = required("Color32");
    c.raycastHit = optional("RaycastHit");
    c.animationState = optional("AnimationState");
    c.collider = optional("Collider");
    c.camera = required("Camera");
    c.renderTexture = required("RenderTexture");
    c.layerMask = required("LayerMask");
    c.serializeField = required("SerializeField");
    c.enumClass = gMono.mono_get_enum_class();
    c.iEnumerator = system("System.Collections", "IEnumerator");
    c.uInt16 = system("System", "UInt16");
    c.uInt32 = system("System", "UInt32");
    c.int16 = system("System", "Int16");
    c.int32 = system("System", "Int32");
    c.byteClass = system("System", "Byte");
    c.string = system("System", "String");
    c.floatSingle = system("System", "Single");
    c.floatDouble = system("System", "Double");
    // Coroutine::Step compares yielded objects with these three classes to choose when to resume.
    // A null entry matches nothing, so such a yield would just resume at the next frame.
    c.waitForSeconds = required("WaitForSeconds");
    c.waitForFixedUpdate = required("WaitForFixedUpdate");
    c.waitForEndOfFrame = required("WaitForEndOfFrame");
    c.assetBundleCreateRequest = required("AssetBundleCreateRequest");
    // Null when the class is absent; Coroutine::Step then never takes its download branch.
    c.www = optional("WWW");
    // Holds a position in the table, so it still counts towards the 90 entries asserted above.
    c.unused = nullptr;
    c.mesh = optional("Mesh");
    c.coroutine = required("Coroutine");
    c.collision = optional("Collision");
    c.contactPoint = optional("ContactPoint");
    c.controllerColliderHit = optional("ControllerColliderHit");
    c.event = required("Event");
    c.engineObject = required("Object");
    c.hideInInspector = required("HideInInspector");
    c.serializePrivateVariables = required("SerializePrivateVariables");
    c.rpc = optional("RPC");
    c.hostData = optional("HostData");
    c.bitStream = optional("BitStream");
    c.networkPlayer = optional("NetworkPlayer");
    c.networkViewID = optional("NetworkViewID");
    c.networkMessageInfo = optional("NetworkMessageInfo");
    c.guiStyle = required("GUIStyle");
    c.animationCurve = required("AnimationCurve");
    c.keyframe = required("Keyframe");
    c.boneWeight = required("BoneWeight");
    c.invokeMember = method("SetupCoroutine", "InvokeMember");
    c.invokeStatic = method("SetupCoroutine", "InvokeStatic");
    c.getRequiredComponents = method("AttributeHelperEngine", "GetRequiredComponents");
    c.checkIsEditorScript = method("AttributeHelperEngine", "CheckIsEditorScript");
    c.extractStackTrace = method("StackTraceUtility", "ExtractStackTrace");
    c.extractStringFromException = method("StackTraceUtility", "ExtractStringFromExceptionInternal");
    c.postprocessStacktrace = method("StackTraceUtility", "PostprocessStacktrace");
    c.callLogCallback = method("Application", "CallLogCallback");
    // Terrain classes are optional like the prototypes below, so their methods use the quiet
    // lookup too.
    c.cullAllTerrains = quiet("Terrain", "CullAllTerrains");
    c.cullAllTerrainsShadowCaster = quiet("Terrain", "CullAllTerrainsShadowCaster");
    c.detailPrototype = optional("DetailPrototype");
    c.treePrototype = optional("TreePrototype");
    c.treeInstance = optional("TreeInstance");
    c.splatPrototype = optional("SplatPrototype");
    c.animationEvent = required("AnimationEvent");
    c.assetBundleRequest = required("AssetBundleRequest");
    // Coroutine::Step tests yielded objects against this class with subclasses counted, so derived
    // operations are awaited through this one entry.
    c.asyncOperation = required("AsyncOperation");
    c.cacheIndex = required("CacheIndex");
    c.cachedFile = optional("CachedFile");
    c.idList = required("IDList");
    // Same lookup as the event entry above, so both hold the same class.
    c.guiEvent = required("Event");
    c.imageEffectOpaque = required("ImageEffectOpaque");
    c.imageEffectTransformsToLDR = required("ImageEffectTransformsToLDR");
    c.setBeginGUIArguments = quiet("GUIUtility", "SetBeginGUIArguments");
    c.beginGUI = quiet("GUIUtility", "BeginGUI");
    c.endGUI = quiet("GUIUtility", "EndGUI");
    c.beginTabControlSearch = quiet("GUIUtility", "BeginTabControlSearch");
    c.endTabControlSearch = quiet("GUIUtility", "EndTabControlSearch");
    c.getKeyboardControl = method("GUIUtility", "Internal_GetKeyboardControl");
    c.setKeyboardControl = method("GUIUtility", "Internal_SetKeyboardControl");
    c.beginWindows = quiet("GUI", "BeginWindows");
    c.endWindows = quiet("GUI", "EndWindows");
    c.proceduralPropertyDescription = optional("ProceduralPropertyDescription");
    // Rank 1 makes this the class of float[]. The element class must exist before an array class
    // can be built from it, hence the null test.
    c.floatSingleArray = c.floatSingle != nullptr ? gMono.mono_array_class_get(c.floatSingle, 1) : nullptr;
}
