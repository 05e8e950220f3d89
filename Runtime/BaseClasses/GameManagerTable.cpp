/*
 * Owns the process-wide manager table and the class name expected in each slot, from which
 * ResolveClassIDs looks up the class IDs. The classes must be declared first, because an unknown
 * name resolves to -1.
 */
#include "Runtime/BaseClasses/GameManagerTable.h"

#include "Runtime/BaseClasses/BaseObject.h"

namespace
{
// The order must match ManagerSlot: index 10, PhysicsManager, is kPhysicsManagerSlot.
const char* const kSlotClassNames[kManagerCount] = {
    "PlayerSettings",        "InputManager",       "TagManager",      "AudioManager",
    "ScriptMapper",          "MonoManager",        "RenderManager",   "TimeManager",
    "AnimationManager",      "DelayedCallManager", "PhysicsManager",  "BuildSettings",
    "NotificationManager",   "QualitySettings",    "ResourceManager", "NetworkManager",
    "MasterServerInterface", "NavMeshLayers",      "Scene",           "RenderSettings",
    "HaloManager",           "LightmapSettings",   "NavMeshSettings",
};
} // namespace

const char* GetManagerSlotClassName(int slot)
{
    // The slot is not range-checked; callers must keep it within 0..22.
    return kSlotClassNames[slot];
}

void GameManagerTable::ResolveClassIDs()
{
    for (std::int32_t& classID : m_ClassIDs)
        classID = -1;
    for (int slot = 0; slot < kManagerCount; ++slot)
        m_ClassIDs[slot] = Object::ClassIDFromName(kSlotClassNames[slot]);
}

GameManagerTable& GetManagerTable()
{
    static GameManagerTable table;
    return table;
}

void ResolveManagerClassIDs()
{
    GetManagerTable().ResolveClassIDs();
}
