// libFuzzer target: arbitrary bytes checked as an assembly image before any runtime would see them; a sound one is
// also asked for a type by name, the query that reads its strings. Built with TAVIX_FUZZ=ON (clang); the corpus
// replay test runs the same entry.
#include "Runtime/Mono/AssemblyImageCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    AssemblyImageCheck check(data, size);
    if (check.IsSound())
        check.DefinesType("System", "Object");
    return 0;
}
