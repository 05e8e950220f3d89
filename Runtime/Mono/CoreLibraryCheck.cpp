/*
 * Inspects the core library on disk before the runtime loads it, going from cheap tests to
 * specific ones: find the file, read it whole, check its structure, look for the built-in types,
 * then check the native helper. The first failure writes one message and stops the check.
 */
#include "Runtime/Mono/CoreLibraryCheck.h"

#include "PlatformDependent/PlatformDynamicLibrary.h"
#include "Runtime/Mono/AssemblyImageCheck.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtility.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace
{
// The types of namespace System the runtime looks up as it starts; a missing one ends the process.
const char* const kBuiltInTypes[] = {"Object",    "ValueType",
                                     "Enum",      "Void",
                                     "Boolean",   "Char",
                                     "SByte",     "Byte",
                                     "Int16",     "UInt16",
                                     "Int32",     "UInt32",
                                     "Int64",     "UInt64",
                                     "Single",    "Double",
                                     "IntPtr",    "UIntPtr",
                                     "String",    "Array",
                                     "Delegate",  "MulticastDelegate",
                                     "Exception", "Type"};

// The error_code overload makes a missing or inaccessible path answer false instead of throwing.
bool IsRegularFile(const EngineString& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(path.c_str()), error);
}
} // namespace

bool CheckCoreLibrary(const EngineVector<EngineString>& assemblyFolders, EngineString& problem)
{
    EngineString path;
    // Folder order decides: the search ends at the first match, so a damaged copy there is
    // reported even if a later folder holds a good one.
    for (const EngineString& folder : assemblyFolders)
    {
        EngineString candidate = JoinPath(folder, kCoreLibraryFileName);
        if (IsRegularFile(candidate))
        {
            path = candidate;
            break;
        }
    }
    if (path.empty())
        return true;

    const std::uint32_t size = FileSizeOf(path);
    EngineVector<char> bytes(size);
    // An empty file counts as unreadable, and the size test comes first so that no read of zero
    // bytes is attempted.
    if (size == 0 || !ReadFileRange(path, bytes.data(), 0, size))
    {
        problem = FormatString("The core library '%s' cannot be read", path.c_str());
        return false;
    }
    AssemblyImageCheck check(bytes.data(), bytes.size());
    // Structure comes before content: types are looked up only in an image that passed this test.
    if (!check.IsSound())
    {
        problem = FormatString("The core library '%s' is damaged: %s", path.c_str(), check.GetProblem());
        return false;
    }
    // Stops at the first missing type. A well-formed assembly that merely bears the library's name
    // and defines none of these fails at System.Object.
    for (const char* type : kBuiltInTypes)
    {
        if (!check.DefinesType("System", type))
        {
            problem = FormatString("'%s' is not a core library: it does not define System.%s", path.c_str(), type);
            return false;
        }
    }
    // The helper is sought only beside the library that was chosen: for "Managed/mscorlib.dll"
    // that is "Managed/libmono-native.so".
    const EngineString helper = JoinPath(DeleteLastPathComponent(path), kCoreLibraryNativeHelperName);
    std::string helperProblem;
    // A missing helper is accepted; only one that exists and fails the platform's check blocks the
    // start.
    if (IsRegularFile(helper) && !PlatformCheckDynamicLibraryFile(helper.c_str(), helperProblem))
    {
        problem =
            FormatString("The runtime's native library '%s' is damaged: %s", helper.c_str(), helperProblem.c_str());
        return false;
    }
    return true;
}
