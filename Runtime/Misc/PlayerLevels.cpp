/*
 * Holds the loaded level's index and the set of kept instance IDs, and runs level changes around
 * them. A level is first resolved to its file names, from a stream or from the build settings. A
 * switch then gathers the kept objects, shields them from the unload, lets the hooks unload the
 * old level and load the new one, and undoes the shielding before objects are told of the new
 * level. The real loading and unloading happen in the hooks, so their order here is what protects
 * the kept objects.
 */
#include "Runtime/Misc/PlayerLevels.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>

namespace
{
// The hide-flag bit that keeps an object out of the level unload.
constexpr SInt32 kDontSaveHideFlag = 4;

const LevelLoadHooks kNoHooks = {};
// Never null: without registered hooks it points to the empty table, so callers test only the
// entry they need.
const LevelLoadHooks* s_Hooks = &kNoHooks;

// The process-wide level state.
int s_LoadedLevelIndex = -1;
// Holds IDs rather than pointers, so an object destroyed in the meantime leaves no dangling
// pointer. IDs leave the set only when LoadFirstLevel clears it.
EngineSet<SInt32> s_KeptObjects;

EngineString StreamedLevelFile(const EngineString& name)
{
    return FormatString("BuildPlayer-%s", name.c_str());
}
} // namespace

void SetLevelLoadHooks(const LevelLoadHooks* hooks)
{
    s_Hooks = hooks != nullptr ? hooks : &kNoHooks;
}

int LevelCountInBuild()
{
    BuildSettings* settings = BuildSettings::Instance();
    return settings != nullptr ? settings->GetLevelCount() : 0;
}

int LoadedLevelIndex()
{
    return s_LoadedLevelIndex;
}

EngineString LoadedLevelName()
{
    BuildSettings* settings = BuildSettings::Instance();
    return settings != nullptr ? settings->LevelName(s_LoadedLevelIndex) : EngineString();
}

bool LevelLoadInProgress()
{
    return s_Hooks->IsPreloadBusy != nullptr && s_Hooks->IsPreloadBusy();
}

bool StreamedLevelAvailable(const EngineString& name)
{
    return s_Hooks->IsStreamLoaded != nullptr && s_Hooks->IsStreamLoaded(StreamedLevelFile(name).c_str());
}

bool GetLevelPathAndAssetPath(const EngineString& name, int index, EngineString& levelFile,
                              EngineString& sharedAssetsFile, int& outIndex)
{
    levelFile.clear();
    sharedAssetsFile.clear();
    outIndex = -1;
    BuildSettings* settings = BuildSettings::Instance();
    // Index -1 asks for a lookup by name; with any other index the name serves only for the error
    // message. A stream returns early and leaves outIndex at -1.
    if (index == -1)
    {
        // A downloaded stream wins over a build level of the same name.
        if (StreamedLevelAvailable(name))
        {
            levelFile = StreamedLevelFile(name);
            sharedAssetsFile = FormatString("BuildPlayer-%s.sharedAssets", name.c_str());
            return true;
        }
        index = settings != nullptr ? settings->LevelIndexFromName(name) : -1;
    }

    EngineString file = settings != nullptr ? settings->LevelFile(index) : EngineString();
    // Without a DataFileExists hook every build level is refused here. The outputs then keep their
    // cleared values.
    if (file.empty() || s_Hooks->DataFileExists == nullptr || !s_Hooks->DataFileExists(file.c_str()))
    {
        EngineString message = FormatString("Level '%s' (%d) couldn't be loaded because it has not been added to "
                                            "the build settings.\nTo add a level to the build settings use the menu "
                                            "File->Build Settings...",
                                            name.c_str(), index);
        ErrorString(message.c_str());
        return false;
    }
    levelFile = file;
    outIndex = index;
    // The shared assets file is named after the index: level 3 gives "sharedassets3.assets".
    sharedAssetsFile = FormatString("sharedassets%d.assets", index);
    return true;
}

void LoadFirstLevel()
{
    s_KeptObjects.clear();
    s_LoadedLevelIndex = 0;
    // The managers are bound before the level is loaded, and the time is reset only after the
    // blocking load has returned.
    if (s_Hooks->ValidateLoadedManagers != nullptr)
        s_Hooks->ValidateLoadedManagers();
    if (s_Hooks->LoadLevelAndWait != nullptr)
        s_Hooks->LoadLevelAndWait("mainData", "sharedassets0.assets", 0, kLoadFirstLevel);
    if (TimeManager* time = TimeManager::Instance())
        time->ResetTime();
}

void LoadLevelFromPreload(int levelIndex, const EngineString& levelFile, PendingAwakeList* objectsToAwake)
{
    PlayerLoadLevel(levelIndex, levelFile, objectsToAwake);
}

void PlayerLoadLevel(int levelIndex, const EngineString& levelFile, PendingAwakeList* objectsToAwake)
{
    // The kept objects and everything they reference.
    dynamic_array<Object*> kept;
    for (SInt32 instanceID : s_KeptObjects)
    {
        Object* object = Object::FindByInstanceID(instanceID);
        // A kept object that is not in memory is loaded again from its ID; if that fails too, it
        // is skipped.
        if (object == nullptr)
            object = LoadObjectByInstanceID(instanceID);
        if (object == nullptr)
            continue;
        if (s_Hooks->CollectReferencedObjects != nullptr)
            s_Hooks->CollectReferencedObjects(*object, kept);
        else if (std::find(kept.begin(), kept.end(), object) == kept.end())
            kept.push_back(object);
    }

    // The unload spares don't-save objects: flag the kept ones for the switch, and deactivate kept game objects
    // so the old level's teardown does not reach them.
    dynamic_array<SInt32> flagged;
    // Both lists record only what this switch changes, so that exactly those changes are undone
    // later. They hold IDs because an object may be gone after the unload.
    dynamic_array<SInt32> deactivated;
    for (Object* object : kept)
    {
        // An object that already has the bit is not recorded and so keeps it afterwards. Flags 1
        // become 5 for the switch and 1 again after it, while flags 6 stay 6 throughout.
        if ((object->GetHideFlags() & kDontSaveHideFlag) == 0)
        {
            object->SetHideFlags(object->GetHideFlags() | kDontSaveHideFlag);
            flagged.push_back(object->GetInstanceID());
        }
        if (Object::ClassDerivesFrom(object, GameObject::kClassID))
        {
            GameObject* gameObject = static_cast<GameObject*>(object);
            // Game objects that are already inactive are not recorded, so the switch does not
            // activate them at the end.
            if (gameObject->IsActive())
            {
                deactivated.push_back(gameObject->GetInstanceID());
                gameObject->MakeInactive(kDeactivateForLevelLoad);
            }
        }
    }

    if (s_Hooks->PauseAllVideoTextures != nullptr)
        s_Hooks->PauseAllVideoTextures();
    if (s_Hooks->UnloadCurrentLevel != nullptr)
        s_Hooks->UnloadCurrentLevel();

    // The bit is needed only during the unload. It is cleared before the new level loads, and IDs
    // that no longer resolve are skipped.
    for (SInt32 instanceID : flagged)
    {
        if (Object* object = Object::FindByInstanceID(instanceID))
            object->SetHideFlags(object->GetHideFlags() & ~kDontSaveHideFlag);
    }

    // Set between unload and load, so code that runs while the new contents load already sees the
    // new index.
    s_LoadedLevelIndex = levelIndex;
    if (s_Hooks->LoadLevelContents != nullptr)
        s_Hooks->LoadLevelContents(levelIndex, levelFile.c_str(), objectsToAwake);

    for (SInt32 instanceID : deactivated)
    {
        Object* object = Object::FindByInstanceID(instanceID);
        // The cast is valid because only IDs of game objects were put in this list. An object that
        // was activated in the meantime is left alone.
        if (object != nullptr && !static_cast<GameObject*>(object)->IsActive())
            static_cast<GameObject*>(object)->MakeActive();
    }

    // Sent after the kept game objects are active again and the new contents are loaded.
    if (s_Hooks->SendMessageToAllObjects != nullptr)
        s_Hooks->SendMessageToAllObjects("OnLevelWasLoaded", levelIndex);
    if (s_Hooks->ReseedLevelRandomGenerators != nullptr)
        s_Hooks->ReseedLevelRandomGenerators();
    if (TimeManager* time = TimeManager::Instance())
        time->NotifyLevelLoaded();
}

void DontDestroyOnLoad(Object* object)
{
    if (object != nullptr)
        s_KeptObjects.insert(object->GetInstanceID());
}

void RegisterRuntimeCreatedObject(Object* object)
{
    // Outside play nothing is recorded, unlike DontDestroyOnLoad, which records the object in
    // either case.
    if (object != nullptr && IsGamePlaying())
        s_KeptObjects.insert(object->GetInstanceID());
}

bool IsKeptAcrossLevels(SInt32 instanceID)
{
    return s_KeptObjects.count(instanceID) != 0;
}

int CompareStringWithCString(const EngineString& text, const char* other)
{
    return CompareIgnoreCase(text.c_str(), other);
}
