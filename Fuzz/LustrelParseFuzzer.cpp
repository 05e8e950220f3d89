// libFuzzer target: arbitrary bytes parsed as a shader text. An input whose first byte is 0 to 10 names the
// renderer code with it (so SubPrograms are kept and skipped for every renderer) and the text follows; any other
// input is all text, parsed for renderer 0. Shader texts never start with those bytes but for a tab or a line feed,
// so the seeds, plain shader files, parse as they are. Built with TAVIX_FUZZ=ON (clang).
#include "External/lustrel/Library/ShaderParseDriver.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/ShaderErrors.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/GfxDevice/ShaderNameRegistry.h"

#include <cstddef>
#include <cstdint>

namespace
{
constexpr int kRendererCodeCount = 11;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int rendererCode = 0;
    if (size > 0 && data[0] < kRendererCodeCount)
    {
        rendererCode = data[0];
        ++data;
        --size;
    }
    {
        ShaderErrors errors;
        ParsedShaderPtr parsed = ShaderParseDriver(reinterpret_cast<const char*>(data), size, rendererCode, errors);
    }
    // The parse interns every tag, property and keyword name it reads; without these the registries would grow with
    // every input and hide leaks among their own entries.
    ClearShaderTags();
    CleanupFastPropertyNames();
    CleanupShaderKeywords();
    return 0;
}
