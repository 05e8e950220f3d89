#include "External/lustrel/Library/ShaderParseDriver.h"

#include "External/lustrel/Library/LustrelParser.h"
#include "External/lustrel/Library/LustrelScanner.h"

#include <cstring>

ParsedShaderPtr ShaderParseDriver(const char* text, std::size_t length, int rendererCode, ShaderErrors& errors)
{
    LustrelParseValues& values = LustrelParserValues();
    values.rendererCode = rendererCode;
    values.errors = &errors;
    BeginStateStack();
    ParsedShaderPtr shader = MakeParsedRecord<ParsedShader>();
    values.shader = shader.get();

    LustrelScanner::SetInput(text, length);
    const int result = LustrelParse();
    LustrelScanner::ReleaseInput();

    values = LustrelParseValues();
    // After a syntax error the states of the blocks left open are still stacked.
    EndStateStack();
    if (result != 0)
        shader.reset();
    return shader;
}

bool SubProgramPlatformSkip(int rendererCode, const char* platformString)
{
    // Renderer code to the name its SubPrograms carry; trailing spaces keep "gles " from matching "glesdesktop".
    static const char* const kRendererNames[] = {"opengl",  "d3d9",  "d3d11", "ps3",   nullptr,       nullptr,
                                                 "xbox360", nullptr, "gles ", "flash", "glesdesktop "};
    if (rendererCode == 5)
        return true;
    if (rendererCode < 0 || rendererCode >= int(sizeof(kRendererNames) / sizeof(kRendererNames[0])))
        return false;
    const char* name = kRendererNames[rendererCode];
    return name != nullptr && std::strstr(platformString, name) == nullptr;
}
