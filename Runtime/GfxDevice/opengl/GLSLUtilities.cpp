/*
 * Edits GLSL source as plain text to add fog, turns compiler logs into shader errors, and
 * recognises array uniforms. The fog patch works in place and in a fixed order: shared
 * declarations first, then a vertex statement that stores the depth, then a fragment statement
 * that blends with it. Each step searches the text afresh, because every insertion shifts the
 * offsets behind it. The searches match plain substrings and do not parse the GLSL.
 */
#include "Runtime/GfxDevice/opengl/GLSLUtilities.h"

#include "Runtime/GfxDevice/ShaderErrors.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Goes in front of both stage sections, so the varying is declared the same way for the vertex
// code that writes it and the fragment code that reads it.
const char* const kFogDeclarations =
    "uniform vec4 _tavix_FogColor; uniform vec4 _tavix_FogParams;\nvarying float _tavix_FogVar;\n";

bool IsLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

// Where the first non-empty line after a directive starts; npos when the directive or its line end is missing.
std::size_t FindSectionStart(const EngineString& text, const char* directive)
{
    std::size_t at = text.find(directive);
    if (at == EngineString::npos)
        return EngineString::npos;
    at = text.find_first_of("\n\r", at);
    if (at == EngineString::npos)
        return EngineString::npos;
    // Skips a whole run of line breaks, so "\r\n" and empty lines are handled alike: for "#ifdef
    // VERTEX\r\n\r\nvoid" the result is 17, the index of "void". If nothing follows, the result is
    // the text size, and later searches from there find nothing.
    while (at < text.size() && IsLineBreak(text[at]))
        ++at;
    return at;
}

// Just past the ";" that ends the statement starting at from, and past the line breaks after it; npos without one.
std::size_t FindStatementEnd(const EngineString& text, std::size_t from)
{
    std::size_t at = text.find(';', from);
    if (at == EngineString::npos)
        return EngineString::npos;
    ++at;
    // Moving past the line breaks makes the inserted code start on the next line with content: for
    // "a;\nb" searched from 0 the result is 3.
    while (at < text.size() && IsLineBreak(text[at]))
        ++at;
    return at;
}

// Inserts the fog depth right after the first statement in the vertex section that mentions
// gl_Position, because the inserted line reads the value back from gl_Position.
bool PatchVertexFog(EngineString& text)
{
    const std::size_t start = FindSectionStart(text, "#ifdef VERTEX");
    if (start == EngineString::npos)
        return false;
    const std::size_t position = text.find("gl_Position", start);
    if (position == EngineString::npos)
        return false;
    const std::size_t end = FindStatementEnd(text, position);
    if (end == EngineString::npos)
        return false;
    text.insert(end, "_tavix_FogVar = gl_Position.z;\n");
    return true;
}

// Appends the fog blend after the first statement that mentions the colour output. The factor is
// the share of the shader's own colour that is kept: 1 leaves it unchanged, 0 gives pure fog
// colour.
bool PatchFragmentFog(EngineString& text, int fogMode)
{
    const char* fogFactor = nullptr;
    switch (fogMode)
    {
    // Linear fog: with z = -0.1, w = 1.5 and a depth of 10 the factor is 0.5.
    case 1:
        fogFactor =
            "  float _patchFog = clamp (_tavix_FogParams.z * _tavix_FogVar + _tavix_FogParams.w, 0.0, 1.0);\n  ";
        break;
    // Exponential fog: with y = 0.5 and a depth of 4 the factor is exp2(-2) = 0.25, so three
    // quarters of the result is fog colour.
    case 2:
        fogFactor = "  float _patchFog = _tavix_FogParams.y * _tavix_FogVar;\n"
                    "  _patchFog = clamp (exp2(-_patchFog), 0.0, 1.0);\n  ";
        break;
    // Squared exponential fog: the product is squared before exp2, so with x = 0.5 and a depth of
    // 4 the factor is exp2(-4) = 0.0625.
    case 3:
        fogFactor = "  float _patchFog = _tavix_FogParams.x * _tavix_FogVar;\n"
                    "  _patchFog = _patchFog * _patchFog;\n"
                    "  _patchFog = clamp (exp2(-_patchFog), 0.0, 1.0);\n  ";
        break;
    // Any other mode counts as success and adds no blend; the declarations and the vertex
    // statement inserted earlier stay in the text.
    default:
        return true;
    }
    const std::size_t start = FindSectionStart(text, "#ifdef FRAGMENT");
    if (start == EngineString::npos)
        return false;
    // gl_FragData[0] is tried first and gl_FragColor only if it does not occur; target remembers
    // which one matched, so that the blend reads and writes that same output.
    const char* target = "gl_FragData[0]";
    std::size_t write = text.find(target, start);
    if (write == EngineString::npos)
    {
        target = "gl_FragColor";
        write = text.find(target, start);
    }
    if (write == EngineString::npos)
        return false;
    const std::size_t end = FindStatementEnd(text, write);
    if (end == EngineString::npos)
        return false;
    EngineString blend(fogFactor);
    blend += target;
    blend += ".rgb = mix (_tavix_FogColor.rgb, ";
    blend += target;
    blend += ".rgb, _patchFog);\n";
    text.insert(end, blend);
    return true;
}
} // namespace

// A false result does not undo earlier insertions: the declarations, and possibly the vertex
// statement, are then already in the text. The vertex patch must succeed for every mode, even one
// that adds no fragment blend.
bool PatchGLSLFog(EngineString& text, int fogMode)
{
    text.insert(0, kFogDeclarations);
    if (!PatchVertexFog(text))
        return false;
    return PatchFragmentFog(text, fogMode);
}

void ReportGLSLCompileError(const char* log, int stage, ShaderErrors& errors)
{
    // The stage value indexes this array, so its order must follow the kGLSLStage constants.
    static const char* const kPrefixes[3] = {
        "GLSL Error in Vertex Shader: ", "GLSL Error in Fragment Shader: ", "GLSL Error while linking: "};
    if (log == nullptr)
        log = "";
    // A stage outside the known range is reported as a link error, which keeps the index within
    // the array.
    const int prefix = stage >= kGLSLStageVertex && stage <= kGLSLStageLink ? stage : kGLSLStageLink;
    int line = 0;
    if (prefix != kGLSLStageLink)
    {
        // Takes the number after the first "(" as the line: a log starting "0(12) : error" gives
        // 12, as atoi stops at the ")". Without a "(" before the first ")", or without a number
        // there, the line is 0. Link logs skip this and also report 0.
        const char* open = std::strchr(log, '(');
        const char* close = std::strchr(log, ')');
        if (open != nullptr && close != nullptr && open < close)
            line = std::atoi(open + 1);
    }
    EngineString message(kPrefixes[prefix]);
    message += log;
    errors.Add(message, line, false);
}

bool IsUniformArray(const char* name, int nameLength, int size, bool& endsInZero)
{
    // The length test keeps the comparison from starting before the name. nameLength must exclude
    // the terminator: "_Colors[0]" has length 10, and its last three characters are compared.
    // endsInZero is set on every call, so the caller can tell whether there is a suffix to strip;
    // a one-element array is recognised by the suffix alone, and a name without it still counts as
    // an array when size is above 1.
    endsInZero = nameLength >= 3 && std::strncmp(name + nameLength - 3, "[0]", 3) == 0;
    return endsInZero || size > 1;
}
