// libFuzzer target: arbitrary bytes read as the player reads "mainData" and scene files (SerializedFileFuzzEntry.h).
// Built with TAVIX_FUZZ=ON (clang).
#include "Fuzz/SerializedFileFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzSerializedFile(data, size);
}
