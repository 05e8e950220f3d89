/*
 * Drives the fixed-function texture units through a per-unit cache, so that binds, enables,
 * texture matrices, coordinate generation, mip bias and combine words reach GL only when they
 * differ from what the unit is known to hold. ApplyGLTextureStages runs a whole pass: for each
 * usable unit with a stage it binds, sets transform, bias and colour, then sends the combine words
 * as DecodeGLCombineWord translates them. The setters act on the active unit, so a bind of the
 * same unit must come before them. Code that changes this state behind the cache must call
 * Invalidate, or later calls may be skipped as already done.
 */
#include "Runtime/GfxDevice/opengl/GLTextureUnits.h"

#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"

#include <algorithm>

namespace
{
// Program stages of GfxDevice::IsGpuProgramBound.
const int kVertexStage = 1;
const int kFragmentStage = 2;

const unsigned kSources[4] = {GL_PREVIOUS_ARB, GL_TEXTURE, GL_CONSTANT_ARB, GL_PRIMARY_COLOR_ARB};
// The order matters: bit 0 picks alpha and bit 1 the inverted form, so OR-ing 1 into a colour
// operand yields its alpha twin (2, one minus colour, becomes 3, one minus alpha).
const unsigned kOperands[4] = {GL_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA};
const unsigned kTwoArgumentOps[8] = {GL_REPLACE,      GL_MODULATE,        GL_ADD,          GL_ADD_SIGNED_ARB,
                                     GL_SUBTRACT_ARB, GL_INTERPOLATE_ARB, GL_DOT3_RGB_ARB, GL_DOT3_RGBA_ARB};
// Indexed by the three-argument kind. Only the first entry belongs to the plain combine extension;
// the others exist only with combine3.
const unsigned kThreeArgumentOps[4] = {GL_INTERPOLATE_ARB, GL_MODULATE_ADD_ATI, GL_MODULATE_SIGNED_ADD_ATI,
                                       GL_MODULATE_SUBTRACT_ATI};
// Indexed by TextureDimension 1-4.
const unsigned kTargets[5] = {0, GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP_ARB};

const unsigned kCombineParam[2] = {GL_COMBINE_RGB_ARB, GL_COMBINE_ALPHA_ARB};
const unsigned kSourceParams[2][4] = {
    {GL_SOURCE0_RGB_ARB, GL_SOURCE1_RGB_ARB, GL_SOURCE2_RGB_ARB, GL_SOURCE3_RGB_NV},
    {GL_SOURCE0_ALPHA_ARB, GL_SOURCE1_ALPHA_ARB, GL_SOURCE2_ALPHA_ARB, GL_SOURCE3_ALPHA_NV}};
const unsigned kOperandParams[2][4] = {
    {GL_OPERAND0_RGB_ARB, GL_OPERAND1_RGB_ARB, GL_OPERAND2_RGB_ARB, GL_OPERAND3_RGB_NV},
    {GL_OPERAND0_ALPHA_ARB, GL_OPERAND1_ALPHA_ARB, GL_OPERAND2_ALPHA_ARB, GL_OPERAND3_ALPHA_NV}};

// The two-argument test comes first: only those words index kTwoArgumentOps, where the dot3
// operations are the last entries.
bool IsDot3(UInt32 word)
{
    return !CombineWord::IsThreeArgument(word) && (CombineWord::Operation(word) & 7) >= kCombOpDot3RGB;
}

bool IsValidUnit(int unit)
{
    return unit >= 0 && unit < GLTextureUnits::kMaxUnits;
}

// The first units of the capabilities, no more than the cache holds.
int UsableUnits()
{
    return std::clamp(GetDeviceCaps().maxTextureUnits, 1, int(GLTextureUnits::kMaxUnits));
}

// Disables every target a stale unit may have on, except keep.
void DisableAllTargets(unsigned keep)
{
    // Works on the active unit, so the caller selects it first; keep 0 turns everything off. The
    // 3D and cube targets are guarded because GL raises an error for a target it does not know.
    const GLFunctions& gl = GetGLFunctions();
    const DeviceCaps& caps = GetDeviceCaps();
    if (keep != GL_TEXTURE_1D)
        gl.glDisable(GL_TEXTURE_1D);
    if (keep != GL_TEXTURE_2D)
        gl.glDisable(GL_TEXTURE_2D);
    if (caps.supports3DTextures && keep != GL_TEXTURE_3D)
        gl.glDisable(GL_TEXTURE_3D);
    if (caps.supportsCubeMaps && keep != GL_TEXTURE_CUBE_MAP_ARB)
        gl.glDisable(GL_TEXTURE_CUBE_MAP_ARB);
}
} // namespace

GLCombineSetup DecodeGLCombineWord(UInt32 word, bool alpha, bool supportsCombine3)
{
    // Alpha arguments can only read alpha. The operand field is six bits wide but names one of four operands;
    // larger values from a damaged word are read modulo the table rather than past it.
    const unsigned operandBit = alpha ? 1u : 0u;
    const unsigned sourceA = kSources[CombineWord::SourceA(word)];
    const unsigned operandA = kOperands[(CombineWord::OperandA(word) | operandBit) & 3];
    const unsigned sourceB = kSources[CombineWord::SourceB(word)];
    const unsigned operandB = kOperands[(CombineWord::OperandB(word) | operandBit) & 3];

    GLCombineSetup setup;
    setup.envMode = GL_COMBINE_ARB;
    setup.scale = float(CombineWord::Scale(word));
    if (!CombineWord::IsThreeArgument(word))
    {
        setup.combine = kTwoArgumentOps[CombineWord::Operation(word) & 7];
        setup.argumentCount = 2;
        setup.sources[0] = sourceA;
        setup.operands[0] = operandA;
        setup.sources[1] = sourceB;
        setup.operands[1] = operandB;
        return setup;
    }
    const int kind = CombineWord::ThreeArgumentKind(word);
    const unsigned sourceC = kSources[CombineWord::SourceC(word)];
    const unsigned operandC = CombineWord::OperandC(word) != 0 ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    if (kind != kCombOp3Lerp && kind != kCombOp3MultiplySubtract && !supportsCombine3)
    {
        // combine4 adds its four arguments in pairs: A x C + B x (1 - 0).
        setup.envMode = GL_COMBINE4_NV;
        // GL_ADD under combine4 gives arg0 x arg1 + arg2 x arg3. The last argument is zero read
        // inverted, thus 1, so A = 0.5, C = 0.5, B = 0.25 yields 0.25 + 0.25 = 0.5; the signed
        // form then subtracts 0.5.
        setup.combine = kind == kCombOp3MultiplyAdd ? GL_ADD : GL_ADD_SIGNED_ARB;
        setup.argumentCount = 4;
        const unsigned sources[4] = {sourceA, sourceC, sourceB, GL_ZERO};
        const unsigned operands[4] = {operandA, operandC, operandB,
                                      alpha ? unsigned(GL_ONE_MINUS_SRC_ALPHA) : unsigned(GL_ONE_MINUS_SRC_COLOR)};
        std::copy(sources, sources + 4, setup.sources);
        std::copy(operands, operands + 4, setup.operands);
        return setup;
    }
    // Here GL takes the factor as the third argument: interpolation is A x C + B x (1 - C) and
    // multiply-add is A x C + B, so the order is A, B, C and not combine4's A, C, B.
    // Multiply-subtract gets here even without combine3, so a caller must ask
    // IsGLCombinerSupported first.
    setup.combine = kThreeArgumentOps[kind];
    setup.argumentCount = 3;
    const unsigned sources[3] = {sourceA, sourceB, sourceC};
    const unsigned operands[3] = {operandA, operandB, operandC};
    std::copy(sources, sources + 3, setup.sources);
    std::copy(operands, operands + 3, setup.operands);
    return setup;
}

// Has to agree with the choices in DecodeGLCombineWord: interpolation makes no extra demand,
// multiply-add and its signed form need combine3 or combine4, and multiply-subtract needs combine3
// because it has no combine4 form there.
bool IsGLCombinerSupported(UInt32 word, const DeviceCaps& caps)
{
    if (!CombineWord::IsThreeArgument(word))
        return !IsDot3(word) || caps.supportsDot3;
    const int kind = CombineWord::ThreeArgumentKind(word);
    return kind == kCombOp3Lerp || caps.supportsCombine3 || (caps.supportsCombine4 && kind != kCombOp3MultiplySubtract);
}

GLTextureUnits::GLTextureUnits(const GfxDevice& device) : m_Device(device) {}

void GLTextureUnits::Invalidate()
{
    for (GLTextureUnitCache& unit : m_Units)
        unit = GLTextureUnitCache();
}

void GLTextureUnits::SelectUnit(int unit)
{
    const GLFunctions& gl = GetGLFunctions();
    if (GetDeviceCaps().maxTextureUnits > 1 && gl.glActiveTextureARB != nullptr)
        gl.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

void GLTextureUnits::BindTextureUnit(int unit, TextureID texture, TextureDimension dimension)
{
    if (!IsValidUnit(unit))
        return;
    if (dimension < kTexDim1D || dimension > kTexDimCUBE)
    {
        // Nothing to sample: the unit must not keep sampling what it had.
        DisableGLTextureUnit(unit);
        return;
    }
    const GLFunctions& gl = GetGLFunctions();
    GLTextureUnitCache& cache = m_Units[unit];
    // Done even if texture and target already match, because the setters called afterwards write
    // to whichever unit is active.
    SelectUnit(unit);
    const unsigned target = kTargets[dimension];
    if (m_Device.IsGpuProgramBound(kFragmentStage))
    {
        // The program decides what is sampled; enables are left as they are, so they are unknown afterwards.
        cache.target = kTargetStale;
    }
    else if (cache.target != dimension)
    {
        if (cache.target == kTargetStale)
            DisableAllTargets(target);
        else if (cache.target != kTexDimNone)
            gl.glDisable(kTargets[cache.target]);
        gl.glEnable(target);
        cache.target = dimension;
    }
    if (cache.texture != texture)
    {
        gl.glBindTexture(target, texture);
        cache.texture = texture;
    }
}

void GLTextureUnits::DisableGLTextureUnit(int unit)
{
    if (!IsValidUnit(unit))
        return;
    GLTextureUnitCache& cache = m_Units[unit];
    if (cache.target == kTexDimNone)
        return;
    if (m_Device.IsGpuProgramBound(kFragmentStage))
    {
        cache.target = kTargetStale;
        return;
    }
    SelectUnit(unit);
    if (cache.target == kTargetStale)
        DisableAllTargets(0);
    else
        GetGLFunctions().glDisable(kTargets[cache.target]);
    // The texture stays in the cache since disabling a target does not unbind it: binding the same
    // name again costs just a glEnable.
    cache.target = kTexDimNone;
}

void GLTextureUnits::SetSamplerParams(TextureID texture, TextureDimension dimension, int filter, int wrap,
                                      int anisoLevel, bool hasMipMaps)
{
    if (dimension < kTexDim1D || dimension > kTexDimCUBE)
        return;
    const GLFunctions& gl = GetGLFunctions();
    const DeviceCaps& caps = GetDeviceCaps();
    // Going through the cache keeps it true: unit 0 is left active and holding this texture, so
    // the next stage that needs another one binds it again.
    BindTextureUnit(0, texture, dimension);
    const unsigned target = kTargets[dimension];
    if (caps.supportsAnisotropy && target != GL_TEXTURE_3D)
        gl.glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(anisoLevel, caps.maxAnisotropy));

    const int wrapMode = wrap == 0 ? GL_REPEAT : caps.supportsEdgeClamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
    gl.glTexParameteri(target, GL_TEXTURE_WRAP_S, wrapMode);
    gl.glTexParameteri(target, GL_TEXTURE_WRAP_T, wrapMode);
    if (target == GL_TEXTURE_3D || target == GL_TEXTURE_CUBE_MAP_ARB)
        gl.glTexParameteri(target, GL_TEXTURE_WRAP_R, wrapMode);

    if (!hasMipMaps && filter == 2)
        filter = 1; // trilinear without levels to blend is bilinear
    static const int kMipFilters[3] = {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
    const int magFilter = filter == 0 ? GL_NEAREST : GL_LINEAR;
    gl.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magFilter);
    // A minification filter that uses mipmaps would make a texture without them incomplete, so
    // such a texture takes the magnification filter. Filter 2 without mipmaps thus ends as
    // GL_LINEAR for both; with them it is GL_LINEAR_MIPMAP_LINEAR and GL_LINEAR.
    gl.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, hasMipMaps ? kMipFilters[std::clamp(filter, 0, 2)] : magFilter);
}

void GLTextureUnits::SetUnitMipBias(int unit, float bias)
{
    if (!IsValidUnit(unit))
        return;
    GLTextureUnitCache& cache = m_Units[unit];
    if (cache.mipBias != bias && GetDeviceCaps().supportsMipLodBias)
        GetGLFunctions().glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, bias);
    cache.mipBias = bias;
}

void GLTextureUnits::SetUnitTexTransform(int unit, TextureDimension, TexGenMode texGen, bool, const float matrix[16])
{
    if (!IsValidUnit(unit) || unit >= UsableUnits())
        return;
    const GLFunctions& gl = GetGLFunctions();
    GLTextureUnitCache& cache = m_Units[unit];
    // Compared with what the unit holds rather than skipped for the identity: the unit may hold another pass's
    // matrix. A matrix change makes the driver revalidate its transform state, so an equal one sends nothing.
    if (!cache.matrixKnown || !std::equal(matrix, matrix + 16, cache.matrix))
    {
        gl.glMatrixMode(GL_TEXTURE);
        gl.glLoadMatrixf(matrix);
        // The mode is left at GL_MODELVIEW, not at whatever it was before.
        gl.glMatrixMode(GL_MODELVIEW);
        std::copy(matrix, matrix + 16, cache.matrix);
        cache.matrixKnown = true;
    }

    // A vertex program writes its own coordinates.
    int mode = m_Device.IsGpuProgramBound(kVertexStage) ? int(kTexGenDisabled) : int(texGen);
    // The cached mode is the effective one. When a vertex program goes away, the stage's own mode
    // differs from the cached disabled mode and is sent again.
    if (cache.texGen == mode)
        return;
    cache.texGen = mode;
    // Sphere mapping defines only S and T, and GL rejects it for R, so withR false must also
    // switch off an R generator left by an earlier mode.
    auto generate = [&gl](int genMode, bool withR)
    {
        gl.glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, genMode);
        gl.glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, genMode);
        if (withR)
            gl.glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, genMode);
        gl.glEnable(GL_TEXTURE_GEN_S);
        gl.glEnable(GL_TEXTURE_GEN_T);
        if (withR)
            gl.glEnable(GL_TEXTURE_GEN_R);
        else
            gl.glDisable(GL_TEXTURE_GEN_R);
    };
    switch (mode)
    {
    case kTexGenDisabled:
        gl.glDisable(GL_TEXTURE_GEN_S);
        gl.glDisable(GL_TEXTURE_GEN_T);
        gl.glDisable(GL_TEXTURE_GEN_R);
        break;
    case kTexGenSphereMap:
        generate(GL_SPHERE_MAP, false);
        break;
    case kTexGenObject:
    {
        // GL's default object plane for R is all zeros, which would give r = 0 everywhere. With
        // this plane r is the object's z: under the default S and T planes, vertex (2, 3, 5) gets
        // coordinates (2, 3, 5).
        const float planeR[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        gl.glTexGenfv(GL_R, GL_OBJECT_PLANE, planeR);
        generate(GL_OBJECT_LINEAR, true);
        break;
    }
    case kTexGenEyeLinear:
        generate(GL_EYE_LINEAR, true);
        break;
    case kTexGenCubeReflect:
        generate(GL_REFLECTION_MAP_ARB, true);
        break;
    case kTexGenCubeNormal:
        generate(GL_NORMAL_MAP_ARB, true);
        break;
    default:
        break; // only cached
    }
}

// GL may hand out a deleted name again; a unit that still cached it would take the new texture as
// already bound and skip the bind. The whole entry goes stale, so that unit's matrix, words and
// bias are sent again too.
void GLTextureUnits::FreeTexture(TextureID texture)
{
    GetGLFunctions().glDeleteTextures(1, &texture);
    for (GLTextureUnitCache& unit : m_Units)
    {
        if (unit.texture == texture)
            unit = GLTextureUnitCache();
    }
}

void GLTextureUnits::ApplyGLTextureStages(const GLCombinerSet& set, const TexEnvStageState* states,
                                          const Vector4f* colors)
{
    const GLFunctions& gl = GetGLFunctions();
    const int units = UsableUnits();
    for (int unit = 0; unit < units; ++unit)
    {
        // With two stages on a four-unit device, units 0 and 1 are set up and 2 and 3 turned off.
        // Stages beyond the usable units are dropped, so states and colors need entries just for
        // the smaller of the two counts.
        if (unit >= set.count)
        {
            DisableGLTextureUnit(unit);
            continue;
        }
        const TexEnvStageState& state = states[unit];
        // The bind must come first: the calls below write to the active unit and none of them
        // selects one.
        BindTextureUnit(unit, state.textureID, state.Dimension());
        // Fixed-function texture matrices exist for the first eight units only.
        if (unit < 8)
            SetUnitTexTransform(unit, state.Dimension(), state.TexGen(), state.IsIdentity(), state.matrix.m_Data);
        SetUnitMipBias(unit, state.mipBias);
        m_Units[unit].constantColor = colors[unit];
        gl.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colors[unit].GetPtr());
        ApplyGLCombinerWords(unit, set.stages[unit].colorCombiner, set.stages[unit].alphaCombiner);
    }
    if (units > 1 && gl.glActiveTextureARB != nullptr)
        gl.glActiveTextureARB(GL_TEXTURE0_ARB);
}

void GLTextureUnits::SendCombineWord(UInt32 word, bool alpha)
{
    const GLFunctions& gl = GetGLFunctions();
    const GLCombineSetup setup = DecodeGLCombineWord(word, alpha, GetDeviceCaps().supportsCombine3);
    const int channel = alpha ? 1 : 0;
    // The colour word sets the mode; an alpha word changes it only when it needs combine4's.
    if (!alpha || setup.envMode != GL_COMBINE_ARB)
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, int(setup.envMode));
    gl.glTexEnvi(GL_TEXTURE_ENV, kCombineParam[channel], int(setup.combine));
    for (int i = 0; i < setup.argumentCount; ++i)
    {
        gl.glTexEnvi(GL_TEXTURE_ENV, kSourceParams[channel][i], int(setup.sources[i]));
        gl.glTexEnvi(GL_TEXTURE_ENV, kOperandParams[channel][i], int(setup.operands[i]));
    }
    gl.glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE_ARB, setup.scale);
}

void GLTextureUnits::ApplyGLCombinerWords(int unit, UInt32 colorWord, UInt32 alphaWord)
{
    if (!IsValidUnit(unit))
        return;
    GLTextureUnitCache& cache = m_Units[unit];
    // The colour word goes before the alpha word because it sets the unit's environment mode.
    if (cache.colorCombiner != colorWord)
    {
        SendCombineWord(colorWord, false);
        cache.colorCombiner = colorWord;
        if (IsDot3(colorWord))
        {
            // A dot3 result fills alpha too (or ignores it); the alpha word would only be overridden.
            cache.alphaCombiner = alphaWord;
            return;
        }
    }
    if (cache.alphaCombiner != alphaWord)
    {
        SendCombineWord(alphaWord, true);
        cache.alphaCombiner = alphaWord;
    }
}
