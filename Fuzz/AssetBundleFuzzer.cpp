// libFuzzer target: arbitrary bytes opened as an uncompressed asset bundle file, every asset of the bundle loaded
// (SerializedFileFuzzEntry.h). Built with TAVIX_FUZZ=ON (clang).
#include "Fuzz/SerializedFileFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzAssetBundleFile(data, size);
}
