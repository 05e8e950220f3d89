#pragma once
// The folders that scripts see: the data folder, its streaming assets, and the per-company, per-product folders for
// persistent data (under the user's local application-data folder) and for the temporary cache (under the user's
// temporary folder). The values that higher layers own (the data folder, the base folder of relative paths, the
// company and product names of the player settings) come through ApplicationFolderHooks, which the player registers
// at start-up; with nothing registered (or a null entry) a value answers empty. A library that comes to own some of
// these values registers a table of its own.

#include "Runtime/Utilities/EngineString.h"

struct ApplicationFolderHooks
{
    // The data folder (player shell).
    EngineString (*DataFolder)();
    // The base folder relative paths resolve against (file layer).
    EngineString (*ProjectFolder)();
    // The player settings' "companyName".
    EngineString (*CompanyName)();
    // The player settings' "productName".
    EngineString (*ProductName)();
};
// Registers the hooks (the table must outlive its use); null removes them. Set at start-up, read from any thread.
void SetApplicationFolderHooks(const ApplicationFolderHooks* hooks);

// The data folder.
EngineString GetDataPath();
// The data folder's "StreamingAssets".
EngineString GetStreamingAssetsPath();
// The company/product folder under the local application-data folder, created when missing; empty on failure.
EngineString GetPersistentDataPath();
// The company/product folder under the temporary folder, created when missing; empty on failure.
EngineString GetTemporaryCachePath();
// The base folder against which relative paths are resolved.
EngineString ProjectFolderString();

// base/company/product with both names sanitised, created with its parents; empty when the base is empty, when a
// sanitised name would leave its folder (empty, or holding control characters) or when creation fails. A folder
// that older players made under the legacy sanitising is used when it exists.
EngineString MakeCompanyProductFolder(const EngineString& base, const EngineString& company,
                                      const EngineString& product);
