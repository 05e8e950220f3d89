/*
 * Builds up to four program objects from one GLSL text, one per fog mode, and uploads their
 * parameters at draw time. The constructor builds slot 0 and reads its uniforms and attributes
 * back from the driver; GetGlslProgramForFog fills slots 1 to 3 on demand from patched copies of
 * the saved text. m_Variants, fogModeValues and appliedValues are indexed by fog mode alike, and
 * DeleteVariant clears the objects, locations and cached values of a slot together. ApplyParams
 * walks a packed byte buffer in parameter list order, so the list must come from the program in
 * use.
 */
#include "Runtime/GfxDevice/opengl/GlslGpuProgram.h"

#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgramParamList.h"
#include "Runtime/GfxDevice/LustrelRecords.h"
#include "Runtime/GfxDevice/ShaderErrors.h"
#include "Runtime/GfxDevice/SubProgram.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/GfxDevice/opengl/GLSLUtilities.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
const int kNameBufferSize = 1024;
// The driver cuts a longer log to 4095 characters and a terminator.
const int kInfoLogSize = 4096;
// Larger arrays are cut to this many elements.
const int kMaxUniformArraySize = 99;

// A row whose channel is -1 still counts as recognized: the attribute gets no binding, but no
// error is reported for it either.
struct BuiltinAttribute
{
    const char* name;
    int target;
    int channel; // mesh channel of the attribute's vertex input name; -1 for none
};

// Matched by prefix, in order. Only the first two texture coordinate sets have a mesh channel of their own.
const BuiltinAttribute kBuiltinAttributes[] = {
    {"gl_Vertex", kVertexTargetVertex, kVertexChannelPosition},
    {"gl_Color", kVertexTargetColor, kVertexChannelColor},
    {"gl_Normal", kVertexTargetNormal, kVertexChannelNormal},
    {"gl__unused__", kVertexTargetTexCoord, -1},
    {"gl_MultiTexCoord0", kVertexTargetTexCoord0 + 0, kVertexChannelTexCoord0},
    {"gl_MultiTexCoord1", kVertexTargetTexCoord0 + 1, kVertexChannelTexCoord1},
    {"gl_MultiTexCoord2", kVertexTargetTexCoord0 + 2, -1},
    {"gl_MultiTexCoord3", kVertexTargetTexCoord0 + 3, -1},
    {"gl_MultiTexCoord4", kVertexTargetTexCoord0 + 4, -1},
    {"gl_MultiTexCoord5", kVertexTargetTexCoord0 + 5, -1},
    {"gl_MultiTexCoord6", kVertexTargetTexCoord0 + 6, -1},
    {"gl_MultiTexCoord7", kVertexTargetTexCoord0 + 7, -1},
};

// A compiled shader object, or 0 with the driver's log reported.
unsigned CompileGlslShader(GLenum type, const EngineString& text, int stage, ShaderErrors& errors)
{
    const GLFunctions& gl = GetGLFunctions();
    const GLhandleARB shader = gl.glCreateShaderObjectARB(type);
    // The GL copies the source during the call and, given no lengths, reads it up to its
    // terminator, so text need not outlive this function.
    const GLcharARB* string = text.c_str();
    gl.glShaderSourceARB(shader, 1, &string, nullptr);
    gl.glCompileShaderARB(shader);
    GLint compiled = 0;
    gl.glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
    if (compiled != 0)
        return shader;
    // Zero-filled so that the report gets a valid empty string if the driver writes nothing.
    char log[kInfoLogSize] = {};
    gl.glGetInfoLogARB(shader, kInfoLogSize, nullptr, log);
    ReportGLSLCompileError(log, stage, errors);
    gl.glDeleteObjectARB(shader);
    return 0;
}
} // namespace

GlslGpuProgram::GlslGpuProgram(GfxDeviceGL& device, SubProgram* owner, const char* text, ShaderErrors& errors)
    : m_Device(device), m_Owner(owner)
{
    // The parameter lists are made before the early returns below, so the owner has them even when
    // no program gets built.
    kind = kCombinedProgram;
    // Each fog variant has uniform locations of its own, hence a list per fog mode.
    m_Owner->MakeFogModeParamLists(true);
    if (*text == '\0')
        return;
    if (!GetDeviceCaps().supportsGLSL)
    {
        notSupported = true;
        return;
    }
    EngineString program(text);
    if (!CreateGlslProgram(0, program, errors))
    {
        notSupported = true;
        return;
    }
    // Saved only once the base program has linked. GetGlslProgramForFog takes an empty source as
    // "no variants", so a failed base program is not patched and compiled again for each fog mode.
    source = program;
    GpuProgramParamList& params = *m_Owner->paramListForFogMode[0];
    CollectGlslUniforms(0, params);
    // Attributes are read from the base program alone; the fog variants draw with the same channel
    // bindings.
    BindGlslVertexAttributes(m_Owner->channels);
    // ApplyParams gives sampler i texture unit i, so the length of the list is the number of units
    // needed. A sampler array counts once per element: an array of four takes four units.
    if (int(params.GetTextureParams().size()) > GetDeviceCaps().maxTextureImageUnits)
        notSupported = true;
}

GlslGpuProgram::~GlslGpuProgram()
{
    for (int mode = 0; mode < 4; ++mode)
        DeleteVariant(mode);
}

// Copes with a slot that was never built or only half built, since zero names are skipped;
// CreateGlslProgram relies on this when a stage fails. The failed flag is left alone, so clearing
// a slot does not make GetGlslProgramForFog try it again.
void GlslGpuProgram::DeleteVariant(int fogMode)
{
    const GLFunctions& gl = GetGLFunctions();
    Variant& variant = m_Variants[fogMode];
    for (UInt32* object : {&fogModeValues[fogMode], &variant.vertexShader, &variant.fragmentShader})
    {
        if (*object != 0)
            gl.glDeleteObjectARB(*object);
        *object = 0;
    }
    // The GL ignores uniform uploads to location -1, so an unset location needs no test before
    // use.
    variant.fogColorLocation = variant.fogParamsLocation = -1;
    // A program made again under this variant starts from the driver's defaults.
    appliedValues[fogMode].Forget();
}

bool GlslGpuProgram::CreateGlslProgram(int fogMode, const EngineString& text, ShaderErrors& errors)
{
    const GLFunctions& gl = GetGLFunctions();
    Variant& variant = m_Variants[fogMode];
    // Stored in the slot before anything can fail, so that DeleteVariant finds it on each failure
    // path.
    fogModeValues[fogMode] = gl.glCreateProgramObjectARB();
    variant.vertexShader = CompileGlslShader(GL_VERTEX_SHADER_ARB, "#define VERTEX\n" + text, kGLSLStageVertex, errors);
    // A failed vertex stage skips the fragment stage, so errors then holds the log of the vertex
    // stage only.
    if (variant.vertexShader != 0)
        variant.fragmentShader =
            CompileGlslShader(GL_FRAGMENT_SHADER_ARB, "#define FRAGMENT\n" + text, kGLSLStageFragment, errors);
    if (variant.vertexShader == 0 || variant.fragmentShader == 0)
    {
        DeleteVariant(fogMode);
        return false;
    }
    const GLhandleARB program = fogModeValues[fogMode];
    gl.glAttachObjectARB(program, variant.vertexShader);
    gl.glAttachObjectARB(program, variant.fragmentShader);
    gl.glLinkProgramARB(program);
    GLint linked = 0;
    gl.glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
    if (linked == 0)
    {
        char log[kInfoLogSize] = {};
        gl.glGetInfoLogARB(program, kInfoLogSize, nullptr, log);
        ReportGLSLCompileError(log, kGLSLStageLink, errors);
        DeleteVariant(fogMode);
        return false;
    }
    return true;
}

void GlslGpuProgram::CollectGlslUniforms(int fogMode, GpuProgramParamList& params)
{
    const GLFunctions& gl = GetGLFunctions();
    const GLhandleARB program = fogModeValues[fogMode];
    Variant& variant = m_Variants[fogMode];
    // A program that does not use one of these uniforms yields -1 here, which makes the later
    // upload a no-op.
    variant.fogColorLocation = gl.glGetUniformLocationARB(program, "_tavix_FogColor");
    variant.fogParamsLocation = gl.glGetUniformLocationARB(program, "_tavix_FogParams");

    GLint count = 0;
    gl.glGetObjectParameterivARB(program, GL_OBJECT_ACTIVE_UNIFORMS_ARB, &count);
    for (GLint i = 0; i < count; ++i)
    {
        char name[kNameBufferSize] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gl.glGetActiveUniformARB(program, GLuint(i), kNameBufferSize, &length, &size, &type, name);
        // Built-in uniforms follow GL state and the fog pair is uploaded by ApplyParams from the
        // device's fog settings. In the list they would claim room in the value buffer.
        if (StartsWithPrefix(name, "gl_") || std::strcmp(name, "_tavix_FogParams") == 0 ||
            std::strcmp(name, "_tavix_FogColor") == 0)
            continue;
        const GLint location = gl.glGetUniformLocationARB(program, name);
        bool endsInZero = false;
        const bool isArray = IsUniformArray(name, int(length), int(size), endsInZero);
        int elements = 1;
        // Used as the "%.*s" precision below, so it is kept inside the name buffer whatever length
        // the driver returns.
        int baseLength = std::clamp(int(length), 0, kNameBufferSize - 1);
        if (isArray)
        {
            if (size > kMaxUniformArraySize)
            {
                AssertString("GLSL: array sizes larger than 99 not supported");
                size = kMaxUniformArraySize;
            }
            elements = size;
            // Drops the "[0]" that the driver appends to an array's name: "_Colors[0]" has length
            // 10, which leaves the 7 characters of "_Colors".
            if (endsInZero)
                baseLength -= 3;
        }
        for (int element = 0; element < elements; ++element)
        {
            // Element names carry their number in decimal: "_Colors[0]" gives "_Colors0", "_Colors1", ...
            char elementName[kNameBufferSize + 8];
            // The longest result fits: 1023 characters of name, two digits (elements stop at 98)
            // and a terminator make 1026 bytes of the 1032.
            if (isArray)
                std::snprintf(elementName, sizeof(elementName), "%.*s%d", baseLength, name, element);
            else
                std::snprintf(elementName, sizeof(elementName), "%.*s", baseLength, name);
            // Element locations are taken as consecutive instead of being looked up one by one:
            // with the array at 12, element 2 gets 14.
            const int index = location + element;
            switch (type)
            {
            case GL_FLOAT:
                params.AddVectorParam(index, 1, elementName);
                break;
            case GL_FLOAT_VEC2_ARB:
                params.AddVectorParam(index, 2, elementName);
                break;
            case GL_FLOAT_VEC3_ARB:
                params.AddVectorParam(index, 3, elementName);
                break;
            case GL_FLOAT_VEC4_ARB:
                params.AddVectorParam(index, 4, elementName);
                break;
            case GL_FLOAT_MAT4_ARB:
                params.AddMatrixParam(index, elementName, 4, 4);
                break;
            // Shadow and rectangle samplers are listed as plain 2D textures.
            case GL_SAMPLER_2D_ARB:
            case GL_SAMPLER_2D_SHADOW_ARB:
            case GL_SAMPLER_2D_RECT_ARB:
                params.AddTextureParam(index, elementName, kTexDim2D);
                break;
            case GL_SAMPLER_3D_ARB:
                params.AddTextureParam(index, elementName, kTexDim3D);
                break;
            case GL_SAMPLER_CUBE_ARB:
                params.AddTextureParam(index, elementName, kTexDimCUBE);
                break;
            // Other types, such as int, bool or mat3, get no parameter, so ApplyParams does not
            // upload them.
            default:
                break;
            }
        }
    }
    params.Finalize();
}

void GlslGpuProgram::BindGlslVertexAttributes(VertexChannelBindings& channels)
{
    const GLFunctions& gl = GetGLFunctions();
    const GLhandleARB program = fogModeValues[0];
    GLint count = 0;
    gl.glGetObjectParameterivARB(program, GL_OBJECT_ACTIVE_ATTRIBUTES_ARB, &count);
    for (GLint i = 0; i < count; ++i)
    {
        char name[kNameBufferSize] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gl.glGetActiveAttribARB(program, GLuint(i), kNameBufferSize, &length, &size, &type, name);
        int target = -1;
        int channel = -1;
        if (!StartsWithPrefix(name, "gl_"))
        {
            // A custom attribute's input is its linked location counted from the first generic
            // one: location 3 gives kVertexTargetAttrib0 + 3. Its channel comes from its name, and
            // a negative result leaves it unbound without an error.
            target = gl.glGetAttribLocationARB(program, name) + kVertexTargetAttrib0;
            channel = ParseVertexChannelName(name);
        }
        else
        {
            for (const BuiltinAttribute& builtin : kBuiltinAttributes)
            {
                if (StartsWithPrefix(name, builtin.name))
                {
                    target = builtin.target;
                    channel = builtin.channel;
                    break;
                }
            }
            // Still -1 when no table row matched, as for "gl_FogCoord". The attribute is reported
            // and skipped, and the remaining ones are still bound.
            if (target < 0)
            {
                ErrorString(EngineString("Unrecognized vertex attribute: ") + name);
                continue;
            }
        }
        if (channel >= 0)
            channels.Bind(channel, target);
    }
}

unsigned GlslGpuProgram::GetGlslProgramForFog(int fogMode)
{
    // Covers the modes without a variant of their own. With no text, or after a failed base build,
    // slot 0 holds 0, so callers can get 0 from here.
    if (fogMode <= 0 || fogMode > 3 || source.empty() || m_Variants[fogMode].failed)
        return fogModeValues[0];
    if (fogModeValues[fogMode] != 0)
        return fogModeValues[fogMode];
    // Patched in place, so this must be a copy: source has to stay unpatched for the other fog
    // modes.
    EngineString text(source);
    // The variant is the same program as far as the shader's author knows: its errors are not theirs.
    ShaderErrors scratch;
    GpuProgramParamList& params = *m_Owner->paramListForFogMode[fogMode];
    // A text that cannot be patched ends the test before any GL object is made; a failed compile
    // or link has already emptied the slot when it returns. Both are then handled alike below.
    if (PatchGLSLFog(text, fogMode) && CreateGlslProgram(fogMode, text, scratch))
    {
        CollectGlslUniforms(fogMode, params);
        return fogModeValues[fogMode];
    }
    m_Variants[fogMode].failed = true;
    // The base program draws this fog mode from now on, so its list must be the one collected for it.
    params = *m_Owner->paramListForFogMode[0];
    return fogModeValues[0];
}

void GlslGpuProgram::ApplyParams(const GpuProgramParamList& params, const UInt8* values)
{
    const GLFunctions& gl = GetGLFunctions();
    const FogParams& fog = m_Device.GetFogParams();
    // One index picks both the uniform locations and the cache of values already uploaded, because
    // each program object keeps uniform values of its own.
    const int variantIndex = VariantForFog(fog.mode);
    GpuProgramValueCache& applied = appliedValues[variantIndex];
    if (variantIndex != 0)
    {
        const Variant& variant = m_Variants[variantIndex];
        // The fog uniforms bypass the value cache and are sent on each call.
        gl.glUniform4fvARB(variant.fogColorLocation, 1, fog.color);
        float linearScale = 0.0f;
        float linearOffset = 0.0f;
        if (fog.mode == kFogLinear)
        {
            const float range = fog.end - fog.start;
            // A zero range would divide by zero: linear fog then contributes nothing.
            if (std::fabs(range) > 0.0001f)
            {
                // Chosen so that z * scale + offset is 1 at the start and 0 at the end. For start
                // 10 and end 60 the range is 50, scale -0.02 and offset 1.2: z = 10 gives 1, z =
                // 60 gives 0.
                linearScale = -1.0f / range;
                linearOffset = fog.end / range;
            }
        }
        // The first two components follow the density in each mode; the last two stay 0 unless the
        // fog is linear. A density of 0.02 gives about 0.0240 and 0.0289.
        const float fogParams[4] = {fog.density * 1.2011224f, fog.density * 1.442695f, linearScale, linearOffset};
        gl.glUniform4fvARB(variant.fogParamsLocation, 1, fogParams);
    }

    const dynamic_array<GpuProgramValueParam>& valueParams = params.GetValueParams();
    // Slot number in the value cache. It runs on through the sampler loop, so the two kinds do not
    // share slots: after 5 value parameters, sampler 0 uses slot 5.
    int position = 0;
    for (std::uint32_t i = 0; i < valueParams.size(); ++i, ++position)
    {
        const GpuProgramValueParam& param = valueParams[i];
        float v[16];
        if (param.rows == 1)
        {
            std::memcpy(v, values, GpuProgramParamList::kVectorValueBytes);
            // Each vector takes a full slot of the buffer, however few columns it has. The step
            // comes before the cache test, since skipping an upload must not shift what later
            // parameters read.
            values += GpuProgramParamList::kVectorValueBytes;
            // Compares just the columns in use, 8 bytes for a two-column vector, so a change in
            // the unused rest causes no upload.
            if (!applied.Update(position, param.index, v, param.columns * int(sizeof(float))))
                continue;
            switch (param.columns)
            {
            case 1:
                gl.glUniform1fvARB(param.index, 1, v);
                break;
            case 2:
                gl.glUniform2fvARB(param.index, 1, v);
                break;
            case 3:
                gl.glUniform3fvARB(param.index, 1, v);
                break;
            default:
                gl.glUniform4fvARB(param.index, 1, v);
                break;
            }
        }
        else
        {
            std::memcpy(v, values, GpuProgramParamList::kMatrixValueBytes);
            values += GpuProgramParamList::kMatrixValueBytes;
            // GL_FALSE means no transposing: the buffer must hold the matrix column by column.
            if (applied.Update(position, param.index, v, GpuProgramParamList::kMatrixValueBytes))
                gl.glUniformMatrix4fvARB(param.index, 1, GL_FALSE, v);
        }
    }

    const dynamic_array<GpuProgramTextureParam>& textures = params.GetTextureParams();
    for (std::uint32_t i = 0; i < textures.size(); ++i, ++position)
    {
        const GLint unit = GLint(i);
        // The unit depends only on the sampler's place in the list, so for an unchanged list the
        // cache spares this upload on later draws.
        if (applied.Update(position, textures[i].index, &unit, int(sizeof(unit))))
            gl.glUniform1ivARB(textures[i].index, 1, &unit);
        TexEnvStageState stage;
        std::memcpy(static_cast<void*>(&stage), values, sizeof(stage));
        ApplyTexEnvStage(int(i), stage);
        // Steps by the buffer's own stride for a stage, not by the size of the struct that was
        // copied.
        values += GpuProgramParamList::kTextureStageBytes;
    }
}
