#include "Runtime/Persistence/GlobalManagers.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Persistence/SerializedFile.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace
{
const int kPreloadedSlots[] = {kPlayerSettingsSlot, kInputManagerSlot, kBuildSettingsSlot, kRenderManagerSlot,
                               kQualitySettingsSlot};

SInt32 RequiredClassID(int slot)
{
    return GetManagerTable().m_ClassIDs[slot];
}

SInt32 InstanceIDOfSlot(const EngineString& path, int slot)
{
    PersistentManager* manager = PersistentManager::Instance();
    return manager != nullptr ? manager->GetInstanceIDFromPathAndLocalID(path, slot + 1) : 0;
}

// The class's name, or its ID when no class of that ID is registered.
EngineString ClassNameForMessage(SInt32 classID)
{
    const char* name = Object::ClassNameOf(classID);
    return name != nullptr && name[0] != '\0' ? EngineString(name) : FormatString("class ID %d", int(classID));
}

// Why the slot's manager could not be taken from the file, naming the file: the refusal's own text names only the
// slot, and the cause lies in the file.
void LogManagerFailure(const EngineString& path, int slot, SInt32 required)
{
    const SInt32 localID = slot + 1;
    const EngineString manager =
        FormatString("global game manager #%i (%s)", slot, ClassNameForMessage(required).c_str());
    PersistentManager* persistent = PersistentManager::Instance();
    SerializedFile* file = persistent != nullptr ? persistent->GetSerializedFile(path) : nullptr;
    EngineString reason;
    if (file == nullptr)
        reason = FormatString("The file \"%s\", which should hold %s, could not be opened: it is truncated, or its "
                              "header or object table is damaged.",
                              path.c_str(), manager.c_str());
    else if (!file->HasObject(localID))
        reason = FormatString("The file \"%s\" has no object with local ID %d, where it should hold %s.", path.c_str(),
                              int(localID), manager.c_str());
    else if (!ClassDerivesFromClassID(file->GetClassID(localID), required))
        reason = FormatString("The file \"%s\" holds a %s at local ID %d, where it should hold %s.", path.c_str(),
                              ClassNameForMessage(file->GetClassID(localID)).c_str(), int(localID), manager.c_str());
    else
        reason = FormatString("The file \"%s\" holds %s at local ID %d, but it could not be read.", path.c_str(),
                              manager.c_str(), int(localID));
    ErrorString(reason.c_str());
}

// True when the file opens but holds no object where the slot's manager belongs.
bool StoresNothingInSlot(const EngineString& path, int slot)
{
    PersistentManager* manager = PersistentManager::Instance();
    if (manager == nullptr || manager->GetSerializedFile(path) == nullptr)
        return false;
    return manager->GetClassIDOfLocalID(path, slot + 1) == -1;
}

// Only managers go into the table; anything else leaves the slot empty.
void StoreInSlot(int slot, Object* object)
{
    SetManagerSlot(slot, Object::ClassDerivesFrom(object, GameManager::kClassID) ? static_cast<GameManager*>(object)
                                                                                 : nullptr);
}
} // namespace

EngineString PreloadGlobalManagers(const EngineString& path)
{
    for (int slot : kPreloadedSlots)
    {
        const SInt32 required = RequiredClassID(slot);
        if (required == -1)
        {
            SetManagerSlot(slot, nullptr);
            continue;
        }
        // Global settings without input bindings still make a playable game: the full load gives it an input
        // manager with the default axes.
        if (slot == kInputManagerSlot && StoresNothingInSlot(path, slot))
        {
            SetManagerSlot(slot, nullptr);
            continue;
        }
        // The stored class is checked before anything loads: no graphics device exists yet, and an object of
        // another class (a shader, a texture) would build device state while loading.
        PersistentManager* manager = PersistentManager::Instance();
        const SInt32 stored = manager != nullptr ? manager->GetClassIDOfLocalID(path, slot + 1) : -1;
        Object* object = stored != -1 && ClassDerivesFromClassID(stored, required)
                             ? DereferencePPtr(InstanceIDOfSlot(path, slot))
                             : nullptr;
        // An object of another class never sits in the slot, not even while start-up is failing.
        StoreInSlot(slot, Object::ClassDerivesFrom(object, required) ? object : nullptr);
        if (GetManagerSlot(slot) == nullptr)
        {
            LogManagerFailure(path, slot, required);
            return FormatString("Could not preload global game manager #%i", slot);
        }
    }
    return EngineString();
}

Object* CreateDefaultManager(SInt32 classID)
{
    Object* object = Object::CreateObjectOfClass(classID, 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    object->Reset();
    object->AwakeObject(kAwakeLoadFinished);
    object->SetName(Object::ClassNameOf(classID));
    return object;
}

EngineString PlayerLoadGlobalManagers(const EngineString& path)
{
    PersistentManager* manager = PersistentManager::Instance();
    for (int slot = 0; slot < kGlobalManagerCount; ++slot)
    {
        const SInt32 required = RequiredClassID(slot);
        if (required == -1)
        {
            SetManagerSlot(slot, nullptr);
            continue;
        }
        const SInt32 stored = manager != nullptr ? manager->GetClassIDOfLocalID(path, slot + 1) : -1;
        if (stored == -1 || !ClassDerivesFromClassID(stored, GlobalGameManager::kClassID))
        {
            StoreInSlot(slot, CreateDefaultManager(required));
            continue;
        }
        Object* object = DereferencePPtr(InstanceIDOfSlot(path, slot));
        if (!Object::ClassDerivesFrom(object, required))
        {
            LogManagerFailure(path, slot, required);
            return FormatString("Could not load global game manager #%i\n", slot);
        }
        StoreInSlot(slot, object);
    }
    const EngineString errors = CollectGlobalManagers();
    if (!errors.empty())
        return FormatString("PlayerLoadGlobalManagers: %s\n", errors.c_str());
    if (manager != nullptr)
        manager->ReserveLowInstanceIDs();
    else
        Object::LowerInstanceIDCounter();
    return EngineString();
}

EngineString CollectGlobalManagers()
{
    dynamic_array<Object*> managers(kMemTempAlloc);
    // Sorted by instance ID, so the outcome never depends on where objects happen to live in memory.
    Object::FindObjectsOfClass(GameManager::kClassID, &managers, true);
    EngineString errors;
    for (int slot = 0; slot < kManagerCount; ++slot)
    {
        SetManagerSlot(slot, nullptr);
        const SInt32 required = RequiredClassID(slot);
        if (required == -1)
            continue;
        GameManager* found = nullptr;
        int count = 0;
        for (Object* object : managers)
        {
            if (Object::ClassDerivesFrom(object, required))
            {
                found = static_cast<GameManager*>(object);
                ++count;
            }
        }
        if (count == 1)
            SetManagerSlot(slot, found);
        else if (slot < kGlobalManagerCount && count == 0)
            errors += EngineString(" Missing ") + Object::ClassNameOf(required);
        else if (slot < kGlobalManagerCount)
            errors += EngineString(" Too many instances of ") + Object::ClassNameOf(required);
    }
    return errors;
}
