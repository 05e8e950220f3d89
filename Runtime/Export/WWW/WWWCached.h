#pragma once
// WWWCached: a download of an asset bundle by URL and version that goes through the download cache. It first loads
// the bundle from its cache folder on the loading thread; when it is not cached it downloads it with a transfer whose
// web stream writes the files into the cache (when the cache has finished its scan), then loads them from there;
// when writing the cache fails it downloads again without it. Only the bundle is offered: the byte accessors refuse.
//
// The request advances only inside IsDone (scripts, coroutines through CallWhenDone and BlockUntilDone poll it);
// Cancel ends it. Main thread only.

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Export/WWW/WWW.h"
#include "Runtime/Threads/Mutex.h"

class LoadCachedAssetBundleOperation;
class WWWTransfer;

class WWWCached : public WWW
{
public:
    WWWCached(const char* url, SInt32 version);

    void Retain() override;
    void Release() override;
    const UInt8* GetData() override;
    const UInt8* GetPartialData() const override { return nullptr; }
    std::size_t GetSize() override;
    std::size_t GetPartialSize() const override { return 0; }
    double GetETA() override;
    void LockPartialData() override {}
    void UnlockPartialData() override {}
    void Cancel() override;
    bool IsDone() override;
    float GetProgress() override;
    float GetUploadProgress() override { return 0.0f; }
    EngineString GetError() override;
    const EngineString& GetUrl() const override { return m_Url; }
    bool CheckDownloadedData() override;
    void BlockUntilDone() override;
    Type GetType() const override { return kCached; }
    TavixWebStream* GetWebStream() const override { return nullptr; }
    void SetThreadPriority(int priority) override;

    // The bundle: waits for the end, then the one loaded from the cache or made from a plain download; null for none.
    AssetBundle* GetAssetBundle();

protected:
    ~WWWCached() override;
    friend void DeleteWithLabel<WWWCached>(WWWCached*, MemLabel);

private:
    void StartDownload(bool useCache);
    void ReleaseInner();
    void DropLoad();
    bool LoadHasBundle() const;
    // Serves the loading thread until the load operation is done.
    void WaitForLoad();

    EngineString m_Url;
    SInt32 m_Version;
    Mutex m_ReferenceMutex;
    SInt32 m_ReferenceCount = 0;
    WWWTransfer* m_Inner = nullptr;
    LoadCachedAssetBundleOperation* m_Load = nullptr;
    EngineString m_Error;
    bool m_Done = false;
    bool m_TriedCache = false;
    bool m_BundleHandedOut = false;
};
