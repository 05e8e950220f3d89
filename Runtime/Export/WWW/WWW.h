#pragma once
// WWW: one download, the object behind the script class of the same name. It fetches a URL (GET, or POST with a
// body and headers) over http, https or file on a worker thread of its own, keeps the bytes, the response headers
// and an error text, and reports progress. When the first bytes are a web stream they are fed to a TavixWebStream
// while they arrive, and the download is done once the stream is ready, possibly before the transfer ends.
//
// WWWTransfer does the transfer; WWWCached (a URL and a version) serves a bundle from the download cache or downloads
// it into the cache. Reference counted: the creator retains it, and so does every waiter (a coroutine through
// CallWhenDone); the last Release deletes it.

#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

#include <atomic>

class AssetBundle;
class Object;
class TavixWebStream;

using WWWHeaders = EngineMap<EngineString, EngineString>;

class WWW
{
public:
    enum Type
    {
        kTransfer = 0,
        kCached = 2,
    };
    using DoneCallback = void (*)(Object* object, void* userData);
    using DoneCleanup = void (*)(void* userData);

    WWW(bool cached, SInt32 cacheVersion) : m_Cached(cached), m_CacheVersion(cacheVersion) {}
    WWW(const WWW&) = delete;
    WWW& operator=(const WWW&) = delete;

    virtual void Retain() = 0;
    // Deletes the download when this was the last reference.
    virtual void Release() = 0;
    // The bytes, once the download has ended (waits for it).
    virtual const UInt8* GetData() = 0;
    // The bytes so far; the caller holds LockPartialData.
    virtual const UInt8* GetPartialData() const = 0;
    // The byte count, once the download has ended (waits for it).
    virtual std::size_t GetSize() = 0;
    virtual std::size_t GetPartialSize() const = 0;
    // Seconds left by the rate so far; 0 when done.
    virtual double GetETA() = 0;
    virtual void LockPartialData() = 0;
    virtual void UnlockPartialData() = 0;
    // Ends the request with "WWW request was cancelled".
    virtual void Cancel() = 0;
    virtual bool IsDone() = 0;
    virtual float GetProgress() = 0;
    virtual float GetUploadProgress() = 0;
    // The error text; empty when there is none.
    virtual EngineString GetError() = 0;
    virtual void SetError(const EngineString& error) { (void)error; }
    virtual const EngineString& GetUrl() const = 0;
    virtual EngineString GetResponseHeaders() { return m_ResponseHeaders; }
    // Whether the data may be read now; logs why not.
    virtual bool CheckDownloadedData() = 0;
    // Waits until the download is done (or has failed).
    virtual void BlockUntilDone() = 0;
    // 1: access allowed. The player has no cross-domain policy files to consult, so that is its only policy (tests
    // choose another with SetWWWSecurityPolicyForTests to reach the refusals).
    virtual int GetSecurityPolicy() const;
    virtual Type GetType() const = 0;
    // The stream the bytes are fed to; null until they parse as one (and always for plain data).
    virtual TavixWebStream* GetWebStream() const { return m_WebStream.load(); }
    virtual void SetThreadPriority(int priority);

    int GetThreadPriority() const { return m_ThreadPriority.load(); }
    bool IsCached() const { return m_Cached; }
    SInt32 GetCacheVersion() const { return m_CacheVersion; }

    // Calls callback(object, userData) in the after-Update pass once the download is done (checked every frame),
    // holding a reference meanwhile; cleanup(userData) runs when the check ends, called or cancelled. object (not
    // null) is the behaviour that waits: its destruction ends the wait uncalled.
    static void CallWhenDone(WWW* www, DoneCallback callback, Object* object, void* userData, DoneCleanup cleanup);

protected:
    virtual ~WWW() = default;
    // The worker or feeder threads this download has, for priority changes.
    virtual void ApplyThreadPriority(int priority) { (void)priority; }

    std::atomic<TavixWebStream*> m_WebStream{nullptr};
    bool m_Cached;
    SInt32 m_CacheVersion;
    std::atomic<int> m_ThreadPriority{Thread::kNormalPriority};
    EngineString m_ResponseHeaders;
};

// A new transfer with no reference yet: the caller retains it. postLength -1 is a GET; cached writes a web-stream
// body into the download cache under (URL, cacheVersion).
WWW* CreateWWW(const char* url, const UInt8* postData, SInt32 postLength, const WWWHeaders& headers, bool cached,
               SInt32 cacheVersion);

// The policy every download answers from now on; 1 restores the player's own.
void SetWWWSecurityPolicyForTests(int policy);

// A CA certificate file trusted beside the system's (tests use a local CA); empty for none.
void SetWWWExtraCAFile(const EngineString& path);

// The asset bundle of a finished download: a cached download's own, else the one made from its web stream (one per
// stream); null, with the reason logged, when there is none.
AssetBundle* GetWWWAssetBundle(WWW& www);
