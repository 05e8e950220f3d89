#include "Runtime/Utilities/ApplicationFolders.h"

#include "PlatformDependent/PlatformFileSystem.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <mutex>

namespace
{
std::mutex s_ProvidersLock;
ApplicationFolderProviders s_Providers;

EngineString Provided(ApplicationStringProvider ApplicationFolderProviders::*which)
{
    ApplicationStringProvider provider;
    {
        std::lock_guard<std::mutex> lock(s_ProvidersLock);
        provider = s_Providers.*which;
    }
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
    EngineString companyFolder(company);
    EngineString productFolder(product);
    sanitize(companyFolder);
    sanitize(productFolder);
    if (!IsConfinedFolderName(companyFolder) || !IsConfinedFolderName(productFolder))
        return EngineString();
    return JoinPath(companyFolder, productFolder);
}
} // namespace

void SetApplicationFolderProviders(const ApplicationFolderProviders& providers)
{
    std::lock_guard<std::mutex> lock(s_ProvidersLock);
    s_Providers = providers;
}

EngineString GetDataPath()
{
    return Provided(&ApplicationFolderProviders::dataFolder);
}

EngineString GetStreamingAssetsPath()
{
    return JoinPath(GetDataPath(), "StreamingAssets");
}

EngineString GetPersistentDataPath()
{
    return MakeCompanyProductFolder(FromPlatform(PlatformLocalAppDataFolder()),
                                    Provided(&ApplicationFolderProviders::companyName),
                                    Provided(&ApplicationFolderProviders::productName));
}

EngineString GetTemporaryCachePath()
{
    return MakeCompanyProductFolder(FromPlatform(PlatformTempFolder()),
                                    Provided(&ApplicationFolderProviders::companyName),
                                    Provided(&ApplicationFolderProviders::productName));
}

EngineString ProjectFolderString()
{
    return Provided(&ApplicationFolderProviders::projectFolder);
}

EngineString MakeCompanyProductFolder(const EngineString& base, const EngineString& company,
                                      const EngineString& product)
{
    if (base.empty())
        return EngineString();
    EngineString path;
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
    return PlatformCreateDirectoryRecursive(path.c_str()) ? path : EngineString();
}
