#include "Runtime/Mono/MonoRuntimeBinding.h"

#include "PlatformDependent/PlatformDynamicLibrary.h"
#include "PlatformDependent/PlatformProcess.h"
#include "Runtime/Mono/CoreLibraryCheck.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtility.h"

MonoFunctionTable gMono = {};

namespace
{
// The export names in binding order, the table's entries in the same order.
const char* const kMonoFunctionNames[] = {
#define TAVIX_MONO_ENTRY_NAME(returnType, name, parameters) #name,
    TAVIX_MONO_FUNCTIONS(TAVIX_MONO_ENTRY_NAME)
#undef TAVIX_MONO_ENTRY_NAME
};
static_assert(sizeof(kMonoFunctionNames) / sizeof(kMonoFunctionNames[0]) == kMonoFunctionCount);

struct MonoEntryBinder
{
    // Stores the export in the entry; false when the library lacks it.
    template <typename Signature> static bool Bind(void* library, const char* name, MonoRuntimeExport<Signature>& entry)
    {
        using Function = typename MonoRuntimeExport<Signature>::Function;
        entry.Bind(reinterpret_cast<Function>(PlatformDynamicLibrarySymbol(library, name)));
        return entry.IsBound();
    }
};

// Longest command-line argument handed to the runtime, terminator included; a longer one is passed empty.
constexpr std::size_t kMaxArgumentBytes = 999;

const MonoStartupHooks* gStartupHooks = nullptr;

void ReportStartupError(const char* message)
{
    if (gStartupHooks != nullptr && gStartupHooks->ReportStartupError != nullptr)
        gStartupHooks->ReportStartupError(message);
    else
        ErrorString(message);
}

// The first of the paths handed to the runtime that is not UTF-8 text; null when all are.
const EngineString* FindPathThatIsNotUtf8(const EngineVector<EngineString>& assemblyFolders,
                                          const EngineString& configurationFolder, const EngineString& libraryPath)
{
    for (const EngineString& folder : assemblyFolders)
        if (!PlatformIsUtf8Text(std::string(folder.c_str(), folder.size())))
            return &folder;
    for (const EngineString* path : {&configurationFolder, &libraryPath})
        if (!PlatformIsUtf8Text(std::string(path->c_str(), path->size())))
            return path;
    return nullptr;
}

void ReleaseRuntimeLibrary()
{
    PlatformFreeDynamicLibrary(gMono.module);
    gMono.module = nullptr;
}
} // namespace

void SetMonoStartupHooks(const MonoStartupHooks* hooks)
{
    gStartupHooks = hooks;
}

bool LoadMonoRuntime(const EngineVector<EngineString>& assemblyFolders, const EngineString& configurationFolder,
                     const EngineString& libraryPath)
{
    // The runtime turns the paths it is given into text and ends the process on bytes that are not UTF-8, so such
    // a game is refused before the runtime sees it.
    const EngineString* notUtf8 = FindPathThatIsNotUtf8(assemblyFolders, configurationFolder, libraryPath);
    if (notUtf8 != nullptr)
    {
        ReportStartupError(FormatString("Unable to load mono library from %s", libraryPath.c_str()).c_str());
        ReportStartupError(
            FormatString("The managed runtime takes UTF-8 paths only, and '%s' is not UTF-8 text", notUtf8->c_str())
                .c_str());
        return false;
    }
    // Paths may come with either separator; the system takes '/'.
    const EngineString systemPath = Utf8PathToSystem(libraryPath);
    void* library = systemPath.empty() ? nullptr : PlatformLoadDynamicLibrary(systemPath.c_str());
    if (library == nullptr)
    {
        ReportStartupError(FormatString("Unable to load mono library from %s", libraryPath.c_str()).c_str());
        const std::string reason = PlatformDynamicLibraryError();
        if (!reason.empty())
            ReportStartupError(reason.c_str());
        return false;
    }
    gMono.module = library;

    // Every missing export is reported, so one run names them all.
    bool allFound = true;
    int index = 0;
#define TAVIX_MONO_BIND_ENTRY(returnType, name, parameters)                                                            \
    if (!MonoEntryBinder::Bind(library, kMonoFunctionNames[index], gMono.name))                                        \
    {                                                                                                                  \
        ReportStartupError("mono: function " #name " not found");                                                      \
        allFound = false;                                                                                              \
    }                                                                                                                  \
    ++index;
    TAVIX_MONO_FUNCTIONS(TAVIX_MONO_BIND_ENTRY)
#undef TAVIX_MONO_BIND_ENTRY
    if (!allFound)
    {
        ReleaseRuntimeLibrary();
        return false;
    }

    // The runtime sees the process's own command line.
    std::vector<std::string> processArguments = PlatformProcessArguments();
    EngineVector<EngineString> arguments;
    arguments.reserve(processArguments.size());
    for (const std::string& argument : processArguments)
        arguments.emplace_back(argument.size() < kMaxArgumentBytes ? argument.c_str() : "");
    EngineVector<const char*> argumentVector;
    argumentVector.reserve(arguments.size() + 1);
    for (const EngineString& argument : arguments)
        argumentVector.push_back(argument.c_str());
    argumentVector.push_back(nullptr);

    // A damaged or foreign core library ends the runtime's start in an abort: it is refused first.
    EngineString coreLibraryProblem;
    if (!CheckCoreLibrary(assemblyFolders, coreLibraryProblem))
    {
        ReportStartupError(coreLibraryProblem.c_str());
        ReportStartupError("mono: initialization failed");
        ReleaseRuntimeLibrary();
        return false;
    }
    if (!InitializeMonoRuntime(assemblyFolders, configurationFolder, int(arguments.size()), argumentVector.data()))
    {
        ReportStartupError("mono: initialization failed");
        ReleaseRuntimeLibrary();
        return false;
    }
    return true;
}

void UnloadMonoRuntime()
{
    void* library = gMono.module;
    gMono = MonoFunctionTable{};
    PlatformFreeDynamicLibrary(library);
}
