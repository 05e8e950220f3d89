/*
 * Brings up the class, message and tag tables in a fixed order, then makes sure a graphics device
 * exists; the stop function undoes the class records and device. Call them as a pair, with engine
 * objects made in between.
 */
#include "Tools/DataForge/DemoGame/ForgeEngineTables.h"

#include "PlatformDependent/WinPlayer/RegisterEngineClasses.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// Remembers whether the start created the device, so a device that already existed is left alone;
// clearing it on stop prevents a second destroy.
bool s_MadeDevice = false;
} // namespace

void StartEngineTablesForForging()
{
    Thread::RecordCurrentThreadAsMainThread();
    RegisterEngineClasses();
    InitializeAllClassRecords();
    InitializeMessageHandler();
    ResolveManagerClassIDs();
    TagManager::AddBuiltinTagsAndLayers();
    RunClassInitializeCallbacks();
    GetGlobalMessageHandler().FinishRegistration();
    // Shaders build their passes' device states as they parse, also when they are only made to be written.
    s_MadeDevice = !HasGfxDevice();
    if (s_MadeDevice)
        SetGfxDevice(TAVIX_NEW(NullGfxDevice, kMemRenderer)());
}

void StopEngineTablesForForging()
{
    CleanupAllClassRecords();
    if (s_MadeDevice)
        DestroyGfxDevice();
    s_MadeDevice = false;
}
