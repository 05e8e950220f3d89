#include "Runtime/Export/WWW/ScriptWWW.h"

#include "Runtime/Export/ScriptBindingSupport.h"
#include "Runtime/Export/WWW/WWW.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"

#include <atomic>
#include <unordered_set>

namespace
{
std::atomic<bool> s_ScreenReadAllowed{true};

// The downloads script objects hold. The collector's heap is not where the leak checker looks, so a download whose
// object the runtime never finalizes (it keeps some objects to the end) is still known here. Never destroyed: a
// finalizer may release a download while the process ends.
Mutex s_HeldLock;
std::unordered_set<WWW*>& HeldDownloads()
{
    static auto* downloads = new std::unordered_set<WWW*>();
    return *downloads;
}

WWW*& DownloadSlot(MonoObject* self)
{
    return *reinterpret_cast<WWW**>(reinterpret_cast<unsigned char*>(self) + MonoObjectLayout::kNativeRecordOffset);
}

void ReleaseHeldDownload(void* download)
{
    {
        Mutex::AutoLock lock(s_HeldLock);
        HeldDownloads().erase(static_cast<WWW*>(download));
    }
    static_cast<WWW*>(download)->Release();
}
} // namespace

WWW* ScriptDownload(MonoObject* self)
{
    return self != nullptr ? DownloadSlot(self) : nullptr;
}

WWW& ScriptDownloadRequired(MonoObject* self)
{
    WWW* download = ScriptDownload(self);
    if (download == nullptr)
        ThrowScriptNullReferenceMsg("WWW class has already been disposed.");
    return *download;
}

void AttachScriptDownload(MonoObject* self, WWW* download)
{
    download->Retain();
    {
        Mutex::AutoLock lock(s_HeldLock);
        HeldDownloads().insert(download);
    }
    WWW*& slot = DownloadSlot(self);
    // A second construction on the same object gives the first download back.
    if (WWW* old = slot)
        ReleaseHeldDownload(old);
    slot = download;
}

void DestroyScriptDownload(MonoObject* self, bool cancel)
{
    WWW* download = ScriptDownload(self);
    if (download == nullptr)
        return;
    DownloadSlot(self) = nullptr;
    if (cancel)
        download->Cancel();
    if (Thread::IsMainThread())
        ReleaseHeldDownload(download);
    else
        DeferWrapperRelease(&ReleaseHeldDownload, download);
}

bool IsScreenReadAllowed()
{
    return s_ScreenReadAllowed.load();
}

void ForbidScreenRead()
{
    s_ScreenReadAllowed = false;
}

void AllowScreenReadForTests()
{
    s_ScreenReadAllowed = true;
}

void InstallDownloadScriptHooks()
{
    static const CoroutineHooks kHooks = {
        [](void* download, WWW::DoneCallback callback, Object* object, void* userData, WWW::DoneCleanup cleanup)
        { WWW::CallWhenDone(static_cast<WWW*>(download), callback, object, userData, cleanup); },
    };
    SetCoroutineHooks(&kHooks);
}
