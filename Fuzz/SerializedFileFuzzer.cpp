// libFuzzer target: arbitrary bytes opened as a serialized file. Built with TAVIX_FUZZ=ON (clang).
#include "Fuzz/SerializedFileFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzSerializedFile(data, size);
}
