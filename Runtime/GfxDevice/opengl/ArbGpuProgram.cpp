/*
 * Loads ARB assembly programs into GL and feeds them their parameters. The constructor loads the
 * plain text as entry 0 of fogModeValues, or marks the program as not supported; entries 1 to 3
 * are fog variants, made on first request by patching the kept source. Any variant that cannot be
 * made falls back to the plain program. ApplyParams reads one packed buffer in the order of the
 * parameter list and skips values that the current variant already has.
 */
#include "Runtime/GfxDevice/opengl/ArbGpuProgram.h"

#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GpuProgramParamList.h"
#include "Runtime/GfxDevice/LustrelRecords.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <cstring>

namespace
{
bool IsLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

// Searching resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. from must not be empty.
void ReplaceAll(EngineString& text, const char* from, const char* to)
{
    const std::size_t fromLength = std::strlen(from);
    const std::size_t toLength = std::strlen(to);
    for (std::size_t at = text.find(from); at != EngineString::npos; at = text.find(from, at + toLength))
        text.replace(at, fromLength, to);
}
} // namespace

// Puts the fog option on its own line below the header: with mode 2, "!!ARBfp1.0\nMOV ..." becomes
// "!!ARBfp1.0\nOPTION ARB_fog_exp;\nMOV ...". When it returns false the text is unchanged.
bool InsertArbFogOption(EngineString& text, int fogMode)
{
    static const char* const kOptions[4] = {nullptr, "OPTION ARB_fog_linear;\n", "OPTION ARB_fog_exp;\n",
                                            "OPTION ARB_fog_exp2;\n"};
    if (fogMode < 1 || fogMode > 3)
        return false;
    // A program that picks its own fog mode cannot take a second option.
    if (text.find("OPTION ARB_fog_") != EngineString::npos)
        return false;
    const char* const header = "!!ARBfp1.0";
    std::size_t at = text.find(header);
    if (at == EngineString::npos)
        return false;
    at = text.find_first_of("\n\r", at + std::strlen(header));
    if (at == EngineString::npos)
        return false;
    // Passing the whole run of breaks keeps a "\r\n" pair together and skips blank lines.
    while (at < text.size() && IsLineBreak(text[at]))
        ++at;
    if (at >= text.size())
        return false;
    text.insert(at, kOptions[fogMode]);
    return true;
}

// Repeats the line of the first position write with the fog coordinate as its destination, so fog
// depth follows the position's z. A line that writes z alone is preferred: "MOV result.position.z,
// r0.z;" gains the copy "MOV result.fogcoord, r0.z;". Returns false, with the text untouched, when
// there is nothing to copy or fog is already written.
bool AddArbVertexFogOutput(EngineString& text)
{
    if (text.find("result.fogcoord") != EngineString::npos)
        return false;
    bool writesZ = true;
    std::size_t at = text.find("result.position.z");
    if (at == EngineString::npos)
    {
        writesZ = false;
        at = text.find("result.position");
        if (at == EngineString::npos)
            return false;
    }
    const std::size_t previousBreak = text.find_last_of("\n\r", at);
    const std::size_t lineStart = previousBreak == EngineString::npos ? 0 : previousBreak + 1;
    const std::size_t lineEnd = text.find_first_of("\n\r", at);
    // The copy goes after the line's break; a position write on the last line has none to follow.
    if (lineEnd == EngineString::npos)
        return false;
    EngineString line = text.substr(lineStart, lineEnd - lineStart);
    if (writesZ)
    {
        ReplaceAll(line, "result.position.z", "result.fogcoord");
    }
    else
    {
        // "MOV result.position, r0;" becomes "MOV result.fogcoord, r0.z;": the whole vector was written, only its
        // z is the fog coordinate.
        ReplaceAll(line, "result.position", "result.fogcoord");
        // Takes off the last character, expected to be the semicolon, so that the swizzle attaches
        // to the final operand.
        line.pop_back();
        line += ".z;";
    }
    line += "\n";
    // If the break ends the text, this position equals the size, which insert accepts as an
    // append.
    text.insert(lineEnd + 1, line);
    return true;
}

ArbGpuProgram::ArbGpuProgram(GfxDeviceGL& device, const char* text, int slot, int kind) : m_Device(device), m_Slot(slot)
{
    this->kind = kind;
    const DeviceCaps& caps = GetDeviceCaps();
    // A "3.0-" text uses instructions that only shader level 3.0 hardware runs; the driver never sees the prefix.
    if (StartsWithPrefix(text, "3.0-!!"))
    {
        if (caps.graphicsShaderLevel < 30)
        {
            notSupported = true;
            return;
        }
        // The test covers six characters but only four are dropped: the "!!" belongs to the
        // program header and must reach the driver.
        text += 4;
    }
    const bool kindSupported = (kind == kVertexProgram && caps.supportsVertexPrograms) ||
                               (kind == kFragmentProgram && caps.supportsFragmentPrograms);
    if (!kindSupported)
    {
        notSupported = true;
        return;
    }
    fogModeValues[0] = LoadProgram(text, true);
    if (fogModeValues[0] == 0)
    {
        notSupported = true;
        return;
    }
    // Set only after the plain program has loaded. GetArbProgramForFog takes an empty source to
    // mean that no variants can be built.
    source = text;
}

ArbGpuProgram::~ArbGpuProgram()
{
    const GLFunctions& gl = GetGLFunctions();
    for (UInt32& program : fogModeValues)
    {
        if (program != 0)
            gl.glDeleteProgramsARB(1, &program);
        program = 0;
    }
}

unsigned ArbGpuProgram::GetTarget() const
{
    return kind == kVertexProgram ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
}

// Returns the new GL name, which stays bound to the target, or 0 after a failed load. Text errors
// are printed only when report is set; fog variants load silently because their failure has a
// fallback.
unsigned ArbGpuProgram::LoadProgram(const char* text, bool report)
{
    const GLFunctions& gl = GetGLFunctions();
    const GLenum target = GetTarget();
    GLuint program = 0;
    gl.glGenProgramsARB(1, &program);
    gl.glBindProgramARB(target, program);
    // The target's binding changed behind the slot cache.
    m_Device.ForgetGLProgramSlot(m_Slot);
    gl.glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(text)), text);
    // GL reports -1 when the last program string was accepted, otherwise the offset of the error.
    GLint errorPosition = -1;
    gl.glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorPosition);
    if (errorPosition == -1)
        return program;
    if (report)
    {
        const GLubyte* message = gl.glGetString(GL_PROGRAM_ERROR_STRING_ARB);
        ConsolePrintf("ARB shader compile error: %s for %s\n",
                      message != nullptr ? reinterpret_cast<const char*>(message) : "", text);
    }
    // The failed load leaves errors queued; a lost context may report forever, hence the bound.
    for (int i = 0; i < 10 && gl.glGetError() != GL_NO_ERROR; ++i)
    {
    }
    // Deleting the bound name unbinds it: nothing of the failed program stays on the target.
    gl.glDeleteProgramsARB(1, &program);
    return 0;
}

unsigned ArbGpuProgram::GetArbProgramForFog(int fogMode)
{
    // Fog off, an unknown mode, a program that never loaded and a variant that failed before all
    // get the plain program.
    if (fogMode <= 0 || fogMode > 3 || source.empty() || m_VariantFailed[fogMode])
        return fogModeValues[0];
    if (fogModeValues[fogMode] != 0)
        return fogModeValues[fogMode];
    // Patching works on a copy, so each mode starts from the plain text.
    EngineString text(source);
    // The vertex patch does not depend on the mode, so modes 1 to 3 load the same text under
    // separate GL names. For fragment programs the option differs by mode.
    const bool patched = kind == kVertexProgram ? AddArbVertexFogOutput(text) : InsertArbFogOption(text, fogMode);
    const unsigned program = patched ? LoadProgram(text.c_str(), false) : 0;
    if (program == 0)
    {
        // Remembering the failure avoids patching and compiling again at every later request.
        m_VariantFailed[fogMode] = true;
        return fogModeValues[0];
    }
    fogModeValues[fogMode] = program;
    return program;
}

// values must hold the value parameters in list order, followed for fragment programs by the
// texture stages. The GL calls act on whichever program is bound to the target, so the variant for
// the current fog mode has to be bound beforehand.
void ArbGpuProgram::ApplyParams(const GpuProgramParamList& params, const UInt8* values)
{
    const GLFunctions& gl = GetGLFunctions();
    const GLenum target = GetTarget();
    // Local parameters belong to the GL program object, so each variant needs its own record of
    // what was sent.
    GpuProgramValueCache& applied = appliedValues[VariantForFog(m_Device.GetFogParams().mode)];
    const dynamic_array<GpuProgramValueParam>& valueParams = params.GetValueParams();
    for (std::uint32_t i = 0; i < valueParams.size(); ++i)
    {
        const GpuProgramValueParam& param = valueParams[i];
        if (param.rows == 1)
        {
            float v[4];
            std::memcpy(v, values, sizeof(v));
            if (applied.Update(int(i), param.index, v, int(sizeof(v))))
                gl.glProgramLocalParameter4fvARB(target, param.index, v);
            // Moves on even when the upload was skipped; otherwise every later parameter would be
            // read from the wrong place.
            values += GpuProgramParamList::kVectorValueBytes;
        }
        else
        {
            // Column-major in the buffer; each local parameter takes one row.
            float m[16];
            std::memcpy(m, values, sizeof(m));
            // Has to come before the continue below, or an unchanged matrix would be read again as
            // the next parameter.
            values += GpuProgramParamList::kMatrixValueBytes;
            if (!applied.Update(int(i), param.index, m, int(sizeof(m))))
                continue;
            for (int row = 0; row < 4; ++row)
            {
                // Row 0 gathers m[0], m[4], m[8] and m[12]. A matrix at index 5 therefore fills
                // local parameters 5 to 8.
                const float v[4] = {m[row], m[row + 4], m[row + 8], m[row + 12]};
                gl.glProgramLocalParameter4fvARB(target, param.index + row, v);
            }
        }
    }
    // Vertex programs have no texture stages in the buffer, so their data ends here.
    if (kind != kFragmentProgram)
        return;
    const dynamic_array<GpuProgramTextureParam>& textures = params.GetTextureParams();
    for (std::uint32_t i = 0; i < textures.size(); ++i)
    {
        TexEnvStageState stage;
        std::memcpy(static_cast<void*>(&stage), values, sizeof(stage));
        ApplyTexEnvStage(textures[i].index, stage);
        // Stages are consumed in list order, while the index of each entry decides which stage
        // receives the state.
        values += GpuProgramParamList::kTextureStageBytes;
    }
}
