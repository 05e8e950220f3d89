#pragma once
// LoadCachedAssetBundleOperation: loads a bundle from its folder in the download cache. The loading thread reads the
// folder's __info, marks the bundle used and registers its serialized files with the persistent manager (all or
// none); the main thread then takes the bundle object of the first file, or makes an empty one, and hands it the
// record of its cache files, so unloading the bundle unregisters them.

#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Utilities/EngineString.h"

#include <vector>

class LoadCachedAssetBundleOperation : public AsyncOperation
{
public:
    LoadCachedAssetBundleOperation(const EngineString& url, SInt32 version) : m_Url(url), m_Version(version) {}

    void Perform() override;
    void IntegrateMainThread() override;
    bool HasIntegrateMainThread() const override { return true; }

    // Valid once done: the bundle's instance ID (0 when none was loaded) and the reason when none was.
    SInt32 GetBundleInstanceID() const { return m_BundleInstanceID.load(); }
    const EngineString& GetError() const { return m_Error; }
    // Whether the load failed because a file of the bundle is loaded already from another bundle.
    bool HadSharingViolation() const { return m_SharingViolation; }

protected:
    ~LoadCachedAssetBundleOperation() override = default;

private:
    EngineString m_Url;
    SInt32 m_Version;
    EngineString m_Error;
    std::vector<EngineString> m_Files;
    std::atomic<SInt32> m_BundleInstanceID{0};
    bool m_SharingViolation = false;
};
