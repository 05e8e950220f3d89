// A stand-in runtime library for the binding tests: it exports every name of the function table (a build may rename
// some away to make them missing), refuses to create a root domain, and records what the player hands it.

#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/Tests/Fakes/FakeMonoRecord.h"

#include <string>
#include <type_traits>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
template <typename T> T ZeroValue()
{
    if constexpr (!std::is_void_v<T>)
        return T{};
}
} // namespace

namespace
{
FakeMonoRecord gRecord;
}

// The calls with behaviour of their own are defined by hand below.
#define mono_set_commandline_arguments generated_mono_set_commandline_arguments
#define mono_set_dirs generated_mono_set_dirs
#define mono_set_assemblies_path generated_mono_set_assemblies_path
#define mono_jit_init_version generated_mono_jit_init_version

#define FAKE_DEFINE_ENTRY(returnType, name, parameters)                                                                \
    FAKE_EXPORT returnType name parameters                                                                             \
    {                                                                                                                  \
        return ZeroValue<returnType>();                                                                                \
    }
TAVIX_MONO_FUNCTIONS(FAKE_DEFINE_ENTRY)

#undef mono_set_commandline_arguments
#undef mono_set_dirs
#undef mono_set_assemblies_path
#undef mono_jit_init_version

FAKE_EXPORT void mono_set_commandline_arguments(int argc, const char* argv[], const char*)
{
    gRecord.arguments.assign(argv, argv + argc);
}

FAKE_EXPORT void mono_set_dirs(const char* assemblyRoot, const char* configurationFolder)
{
    gRecord.assemblyRoot = assemblyRoot;
    gRecord.configurationFolder = configurationFolder;
}

FAKE_EXPORT void mono_set_assemblies_path(const char* path)
{
    gRecord.assembliesPath = path;
}

FAKE_EXPORT MonoDomain* mono_jit_init_version(const char*, const char*)
{
    ++gRecord.jitInitCalls;
    return nullptr;
}

FAKE_EXPORT const FakeMonoRecord* FakeMonoRecording()
{
    return &gRecord;
}
