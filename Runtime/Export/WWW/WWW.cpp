#include "Runtime/Export/WWW/WWW.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Export/WWW/WWWCached.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Misc/AssetBundleCreation.h"
#include "Runtime/Misc/TavixWebStream.h"

// --- The base's shared operations ---

void WWW::SetThreadPriority(int priority)
{
    m_ThreadPriority = priority;
    if (TavixWebStream* stream = GetWebStream())
        stream->GetFeederThread().ApplyPriority(priority);
    ApplyThreadPriority(priority);
}

namespace
{
struct DoneWait
{
    WWW* www;
    WWW::DoneCallback callback;
    void* userData;
    WWW::DoneCleanup cleanup;
    SInt32 object;
};

bool IsWait(void* callData, void* wanted)
{
    return callData == wanted;
}

void CheckDone(Object* object, void* userData)
{
    DoneWait* wait = static_cast<DoneWait*>(userData);
    if (!wait->www->IsDone())
        return;
    wait->callback(object, wait->userData);
    // Cancelling ends the repeating check and runs its clean-up, which frees the wait.
    if (DelayedCallManager* manager = DelayedCallManager::Instance())
        manager->CancelCalls(wait->object, &CheckDone, &IsWait, wait);
}

void EndWait(void* userData)
{
    DoneWait* wait = static_cast<DoneWait*>(userData);
    if (wait->cleanup != nullptr)
        wait->cleanup(wait->userData);
    wait->www->Release();
    TAVIX_DELETE(wait, kMemFile);
}
} // namespace

void WWW::CallWhenDone(WWW* www, DoneCallback callback, Object* object, void* userData, DoneCleanup cleanup)
{
    www->Retain();
    DoneWait* wait = TAVIX_NEW(DoneWait, kMemFile)();
    wait->www = www;
    wait->callback = callback;
    wait->userData = userData;
    wait->cleanup = cleanup;
    wait->object = object != nullptr ? object->GetInstanceID() : 0;
    CallDelayed(&CheckDone, wait->object, 0.0f, wait, -1.0f, &EndWait, kRunDynamicFrameRate | kWaitForNextFrame);
}

AssetBundle* GetWWWAssetBundle(WWW& www)
{
    if (!www.CheckDownloadedData())
        return nullptr;
    www.BlockUntilDone();
    if (www.GetType() == WWW::kCached)
        return static_cast<WWWCached&>(www).GetAssetBundle();
    return CreateAssetBundleFromWebStream(www.GetWebStream(), www.GetUrl());
}
