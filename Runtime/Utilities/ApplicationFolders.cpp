/*
 * Builds the data, persistent-data and temporary-cache folder paths from two sources: values
 * supplied by a registered hook table, and base folders supplied by the platform layer. Nothing
 * but the table pointer is kept, so each call asks the hooks again. The persistent and cache paths
 * differ just in their base and share MakeCompanyProductFolder, which also creates the folder on
 * disk. An empty string stands for a missing value or a failure.
 */
#include "Runtime/Utilities/ApplicationFolders.h"

#include "PlatformDependent/PlatformFileSystem.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <atomic>

namespace
{
std::atomic<const ApplicationFolderHooks*> s_Hooks{nullptr};

// The member pointer picks the table entry, so the checks for a missing table and a null entry
// live here once for the getters. The table pointer is loaded a single time, so the test and the
// call use the same table even when another thread swaps it.
EngineString Provided(EngineString (*ApplicationFolderHooks::*entry)())
{
    const ApplicationFolderHooks* hooks = s_Hooks.load(std::memory_order_acquire);
    auto provider = hooks != nullptr ? hooks->*entry : nullptr;
    return provider != nullptr ? provider() : EngineString();
}

EngineString FromPlatform(const std::string& text)
{
    return EngineString(text.c_str(), text.size());
}

// The company/product folder under the given sanitiser; empty when either name would not stay in its folder.
EngineString SanitizedCompanyProduct(const EngineString& company, const EngineString& product,
                                     void (*sanitize)(EngineString&))
{
    // The sanitisers edit in place, so they work on copies and the caller's names stay intact for
    // a second attempt with the other sanitiser.
    EngineString companyFolder(company);
    EngineString productFolder(product);
    sanitize(companyFolder);
    sanitize(productFolder);
    if (!IsConfinedFolderName(companyFolder) || !IsConfinedFolderName(productFolder))
        return EngineString();
    return JoinPath(companyFolder, productFolder);
}
} // namespace

void SetApplicationFolderHooks(const ApplicationFolderHooks* hooks)
{
    // The release store pairs with the acquire load in Provided: a thread that sees the pointer
    // also sees the entries written before registration. Fill the table first, then register it.
    s_Hooks.store(hooks, std::memory_order_release);
}

EngineString GetDataPath()
{
    return Provided(&ApplicationFolderHooks::DataFolder);
}

EngineString GetStreamingAssetsPath()
{
    return JoinPath(GetDataPath(), "StreamingAssets");
}

EngineString GetPersistentDataPath()
{
    return MakeCompanyProductFolder(FromPlatform(PlatformLocalAppDataFolder()),
                                    Provided(&ApplicationFolderHooks::CompanyName),
                                    Provided(&ApplicationFolderHooks::ProductName));
}

EngineString GetTemporaryCachePath()
{
    return MakeCompanyProductFolder(FromPlatform(PlatformTempFolder()), Provided(&ApplicationFolderHooks::CompanyName),
                                    Provided(&ApplicationFolderHooks::ProductName));
}

EngineString ProjectFolderString()
{
    return Provided(&ApplicationFolderHooks::ProjectFolder);
}

EngineString MakeCompanyProductFolder(const EngineString& base, const EngineString& company,
                                      const EngineString& product)
{
    if (base.empty())
        return EngineString();
    EngineString path;
    // The legacy name is tried first but is used just when that folder is already on disk, so
    // existing data keeps being found. An unusable legacy name is no failure; it falls through to
    // the current sanitising.
    EngineString legacy = SanitizedCompanyProduct(company, product, SanitizeFolderNameLegacy);
    if (!legacy.empty() && PlatformDirectoryExists(JoinPath(base, legacy).c_str()))
        path = JoinPath(base, legacy);
    else
    {
        EngineString current = SanitizedCompanyProduct(company, product, SanitizeFolderName);
        if (current.empty())
            return EngineString();
        path = JoinPath(base, current);
    }
    // Creation is also requested for a legacy folder that was found, so both branches report
    // failure the same way.
    return PlatformCreateDirectoryRecursive(path.c_str()) ? path : EngineString();
}
