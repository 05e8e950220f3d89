/*
 * Holds what all downloads share: the security policy answer, thread priority, waiting for the
 * end, and the step from a finished download to its asset bundle. The policy is one atomic value
 * for the whole process, so a change reaches all downloads that use the base's answer.
 */
#include "Runtime/Export/WWW/WWW.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Export/WWW/WWWCached.h"
#include "Runtime/GameCode/CallWhenDone.h"
#include "Runtime/Misc/AssetBundleCreation.h"
#include "Runtime/Misc/TavixWebStream.h"

namespace
{
std::atomic<int> s_SecurityPolicy{1};
} // namespace

// --- The base's shared operations ---

int WWW::GetSecurityPolicy() const
{
    return s_SecurityPolicy.load();
}

void SetWWWSecurityPolicyForTests(int policy)
{
    s_SecurityPolicy = policy;
}

void WWW::SetThreadPriority(int priority)
{
    // Stored first, so the priority is kept even when no stream exists yet to apply it to.
    m_ThreadPriority = priority;
    if (TavixWebStream* stream = GetWebStream())
        stream->GetFeederThread().ApplyPriority(priority);
    ApplyThreadPriority(priority);
}

void WWW::CallWhenDone(WWW* www, DoneCallback callback, Object* object, void* userData, DoneCleanup cleanup)
{
    // Taken before the wait is registered; subject.release gives this reference back.
    www->Retain();
    WaitSubject subject;
    subject.isDone = [](void* download) { return static_cast<WWW*>(download)->IsDone(); };
    subject.release = [](void* download) { static_cast<WWW*>(download)->Release(); };
    subject.subject = www;
    ::CallWhenDone(subject, callback, object != nullptr ? object->GetInstanceID() : 0, userData, cleanup);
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
