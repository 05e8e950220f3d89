#include "External/lustrel/Library/ParsedShader.h"

#include "Runtime/GfxDevice/ShaderKeywords.h"

ParsedSubProgram::ParsedSubProgram()
{
    // Room for the usual parameter counts of one program, so most never grow.
    vectorParams.reserve(8);
    matrixParams.reserve(4);
    textureParams.reserve(4);
}

void ParsedSubProgram::SetKeywords(const EngineVector<EngineString>& names)
{
    ShaderKeywordMask mask;
    for (const EngineString& name : names)
        mask.Enable(ShaderKeywordIndex(name));
    keywords = mask.Bits();
}
