// libFuzzer target: what a download reads from outside. The first byte chooses: even, the rest is a response's
// header lines as a server sends them, each read for a status and a length; odd, the rest is a bundle folder's
// "__info" file as the download cache reads it back. Built with TAVIX_FUZZ=ON (clang); the corpus replay test runs
// the same entry.
#include "Runtime/Export/WWW/WWWTransfer.h"
#include "Runtime/Misc/CachingManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    if ((data[0] & 1) == 0)
    {
        std::size_t start = 0;
        while (start < length)
        {
            const void* newline = std::memchr(text + start, '\n', length - start);
            const std::size_t end =
                newline != nullptr ? std::size_t(static_cast<const char*>(newline) - text) + 1 : length;
            EngineString error;
            std::size_t contentLength = 0;
            ParseHttpStatusError(text + start, end - start, error);
            ParseContentLength(text + start, end - start, contentLength);
            start = end;
        }
        return 0;
    }
    SInt64 time = 0;
    std::vector<EngineString> names;
    ParseBundleInfo(EngineString(text, length), time, &names);
    ParseBundleInfo(EngineString(text, length), time, nullptr);
    return 0;
}
