#pragma once
// The manager table: the 23 fixed slots through which the engine finds its manager singletons. Slots 0..17 hold the
// global managers, set up at start-up from the global settings and kept for the run; slots 18..22 hold the level
// managers of the current scene, replaced with each scene. A destroyed manager clears its own slot. Written on the
// main thread only; other threads may read the references.

#include <atomic>
#include <cstdint>

class GameManager;

enum ManagerSlot
{
    kPlayerSettingsSlot = 0,
    kInputManagerSlot = 1,
    kTagManagerSlot = 2,
    kAudioManagerSlot = 3,
    kScriptMapperSlot = 4,
    kMonoManagerSlot = 5,
    kRenderManagerSlot = 6,
    kTimeManagerSlot = 7,
    kAnimationManagerSlot = 8,
    kDelayedCallManagerSlot = 9,
    kPhysicsManagerSlot = 10,
    kBuildSettingsSlot = 11,
    kNotificationManagerSlot = 12,
    kQualitySettingsSlot = 13,
    kResourceManagerSlot = 14,
    kNetworkManagerSlot = 15,
    kMasterServerInterfaceSlot = 16,
    kNavMeshLayersSlot = 17,
    kSceneSlot = 18,
    kRenderSettingsSlot = 19,
    kHaloManagerSlot = 20,
    kLightmapSettingsSlot = 21,
    kNavMeshSettingsSlot = 22,

    kGlobalManagerCount = 18, // slots 0..17
    kManagerCount = 23,
};

// The managers by slot, and the class ID each slot expects.
struct GameManagerTable
{
    // Sets every slot's class ID from its class name; -1 for a name that is not registered.
    void ResolveClassIDs();

    std::atomic<GameManager*> m_Managers[kManagerCount] = {};
    std::int32_t m_ClassIDs[kManagerCount] = {};
};

// The class name expected in a slot (slot 0..22).
const char* GetManagerSlotClassName(int slot);

// The process-wide table.
GameManagerTable& GetManagerTable();
// Resolves the process-wide table's class IDs; run once at start-up after the class records exist.
void ResolveManagerClassIDs();

// The manager in a slot (0..22 by contract), or null.
inline GameManager* GetManagerSlot(int slot)
{
    return GetManagerTable().m_Managers[slot].load(std::memory_order_acquire);
}
// Stores a manager (or null) in a slot (0..22 by contract).
inline void SetManagerSlot(int slot, GameManager* manager)
{
    GetManagerTable().m_Managers[slot].store(manager, std::memory_order_release);
}
