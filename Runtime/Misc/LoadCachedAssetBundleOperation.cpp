/*
 * Loads a cached bundle in two steps that share m_Error and m_Files. Perform does the file work
 * and registration, and each way it can fail leaves a message in m_Error. IntegrateMainThread must
 * come after it: it makes or finds the bundle object only when there is no error and at least one
 * file was registered, then publishes the bundle's instance ID.
 */
#include "Runtime/Misc/LoadCachedAssetBundleOperation.h"

#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleCreation.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/PlayerLevels.h"

void LoadCachedAssetBundleOperation::Perform()
{
    CachingManager* manager = CachingManager::InstanceIfExists();
    const EngineString folder =
        manager != nullptr ? manager->GetCurrentCache().GetBundleFolder(m_Url, m_Version) : EngineString();
    // An empty folder stands for no caching manager as well as for a bundle that is not found, so
    // past this check manager is not null.
    if (folder.empty())
    {
        m_Error = "Cannot find cache folder for " + m_Url;
        return;
    }
    SInt64 time = 0;
    std::vector<EngineString> names;
    if (!ReadBundleInfo(folder, time, &names))
    {
        m_Error = "Could not read __info file.";
        return;
    }
    // One time value goes to both __info and the cache entry, so the two agree on the last use.
    const SInt64 now = CacheTimeNow();
    WriteBundleInfo(folder, names, UInt64(now));
    manager->GetCurrentCache().TouchEntry(folder, now);
    switch (RegisterCachedBundleFiles(folder, names, m_Files))
    {
    case kCachedBundleRegistered:
        break;
    case kCachedBundleSharingViolation:
        m_Error = "Cannot load cached AssetBundle. A file of the same name is already loaded from another AssetBundle.";
        m_SharingViolation = true;
        return;
    case kCachedBundleFailed:
        m_Error = "Cannot load cached AssetBundle.";
        return;
    }
}

void LoadCachedAssetBundleOperation::IntegrateMainThread()
{
    if (m_Error.empty() && !m_Files.empty())
    {
        // Objects are made on the main thread: the bundle object of the first file, else an empty bundle that keeps
        // the files registered.
        AssetBundle* bundle = FindAssetBundleInFile(m_Files.front());
        if (bundle == nullptr)
        {
            bundle = static_cast<AssetBundle*>(
                Object::CreateObjectOfClass(kClassIDAssetBundle, 0, kMemBaseObject, kCreateObjectDefault));
            bundle->Reset();
            bundle->AwakeObject(kAwakeFromCode);
        }
        bundle->SetCachedFiles(m_Version, m_Files);
        RegisterRuntimeCreatedObject(bundle);
        m_BundleInstanceID.store(bundle->GetInstanceID());
    }
    // Reached after a failed load too, so the operation still ends. The ID is stored before
    // SetDone because callers may read it once the operation is done.
    SetProgress(1.0f);
    SetDone();
}
