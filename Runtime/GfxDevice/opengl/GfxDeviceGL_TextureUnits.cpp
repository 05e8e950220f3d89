// GfxDeviceGL's texture-unit operations: they hand over to the device's GLTextureUnits, and resolve a pass's
// stages against its property sheet through the shader system's hooks.

#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"

#include <algorithm>

namespace
{
// Turns a pass's combiner stages into a GLCombinerSet behind an opaque handle, and later applies
// that set through m_TextureUnits. BuildCombiners rejects what the device can't do, ApplyCombiners
// fills in per-stage state and colours from the property sheet at each call, and ReleaseCombiners
// ends the set's life. The remaining texture calls forward to the same m_TextureUnits, while
// CountTextureBytes keeps a size per texture so that the total stays right when one is replaced or
// freed.
const GLCombinerSet* ToSet(TextureCombinersHandle handle)
{
    return reinterpret_cast<const GLCombinerSet*>(handle);
}

// Only 3D and cube textures depend on a capability; other values pass.
bool IsDimensionSupported(int dimension, const DeviceCaps& caps)
{
    if (dimension == kTexDim3D)
        return caps.supports3DTextures;
    if (dimension == kTexDimCUBE)
        return caps.supportsCubeMaps;
    return true;
}
} // namespace

TextureCombinersHandle GfxDeviceGL::BuildCombiners(int count, const CombinerStage* stages,
                                                   const RuntimePropertySheet* props, bool, bool)
{
    const DeviceCaps& caps = GetDeviceCaps();
    if (count < 0 || count > caps.maxTextureUnits || (count > 0 && stages == nullptr))
        return nullptr;
    for (int i = 0; i < count; ++i)
    {
        if (!IsGLCombinerSupported(stages[i].colorCombiner, caps))
            return nullptr;
    }
    const GfxDeviceShaderHooks& hooks = GetGfxDeviceShaderHooks();
    // Without a property sheet or the hook the dimensions can't be known here, so this check is
    // skipped and the set is still built.
    if (props != nullptr && hooks.ResolveTextureDimension != nullptr)
    {
        for (int i = 0; i < count; ++i)
        {
            if (!IsDimensionSupported(hooks.ResolveTextureDimension(props, stages[i].texture), caps))
                return nullptr;
        }
    }
    GLCombinerSet* set = new GLCombinerSet;
    set->count = count;
    // Only the pointer is stored, so the caller's stage array must outlive the set.
    // ReleaseCombiners deletes the set and not the array.
    set->stages = stages;
    return reinterpret_cast<TextureCombinersHandle>(set);
}

void GfxDeviceGL::ReleaseCombiners(TextureCombinersHandle* handle)
{
    delete ToSet(*handle);
    *handle = nullptr;
}

void GfxDeviceGL::ApplyCombiners(TextureCombinersHandle combiners, const RuntimePropertySheet* props)
{
    const GLCombinerSet* set = ToSet(combiners);
    if (set == nullptr)
        return;
    const GfxDeviceShaderHooks& hooks = GetGfxDeviceShaderHooks();
    // At most 16 units, so the scratch records always fit on the stack.
    TexEnvStageState states[GLTextureUnits::kMaxUnits];
    Vector4f colors[GLTextureUnits::kMaxUnits];
    // The count is limited again so that the loop can't run past the two scratch arrays: a set of
    // 20 stages on a device reporting 32 units gives n = 16.
    const int n = std::min({set->count, GetDeviceCaps().maxTextureUnits, int(GLTextureUnits::kMaxUnits)});
    for (int i = 0; i < n; ++i)
    {
        const CombinerStage& stage = set->stages[i];
        if (hooks.PrepareCombinerStage != nullptr)
            hooks.PrepareCombinerStage(stage, i, props, states[i]);
        if (hooks.EvaluateVector != nullptr)
            colors[i] = hooks.EvaluateVector(stage.constantColor, props);
    }
    // The clamped count goes into a copy, which leaves the shared set behind the handle unchanged.
    GLCombinerSet applied = *set;
    applied.count = n;
    m_TextureUnits->ApplyGLTextureStages(applied, states, colors);
}

bool GfxDeviceGL::IsCombinerSupported(UInt32 combineWord) const
{
    return IsGLCombinerSupported(combineWord, GetDeviceCaps());
}

void GfxDeviceGL::ApplyPreparedTextureStages(TextureCombinersHandle combiners, const TexEnvStageState* states,
                                             const Vector4f* constantColors)
{
    // The states and colours arrive already resolved, so no hook runs here. A null handle changes
    // nothing.
    if (const GLCombinerSet* set = ToSet(combiners))
        m_TextureUnits->ApplyGLTextureStages(*set, states, constantColors);
}

void GfxDeviceGL::BindTextureUnit(int unit, TextureID texture, TextureDimension dim)
{
    m_TextureUnits->BindTextureUnit(unit, texture, dim);
}

void GfxDeviceGL::SetSamplerParams(TextureID texture, TextureDimension dim, int filter, int wrap, int anisoLevel,
                                   bool hasMipMaps, int)
{
    m_TextureUnits->SetSamplerParams(texture, dim, filter, wrap, anisoLevel, hasMipMaps);
}

void GfxDeviceGL::SetUnitMipBias(int unit, float bias)
{
    m_TextureUnits->SetUnitMipBias(unit, bias);
}

void GfxDeviceGL::SetUnitTexTransform(int unit, TextureDimension dim, TexGenMode texGen, bool identity,
                                      const float matrix[16])
{
    m_TextureUnits->SetUnitTexTransform(unit, dim, texGen, identity, matrix);
}

void GfxDeviceGL::FreeTexture(TextureID texture)
{
    m_TextureUnits->FreeTexture(texture);
    // A size of zero removes the texture's entry and takes its bytes off the total.
    CountTextureBytes(texture, 0);
}

// Replaces a texture's recorded size instead of adding to it: the old entry comes off first, so a
// texture counted at 1000 bytes and sent again at 400 lowers the total by 600. Zero or negative
// sizes leave no entry, and freeing a texture that was never counted is harmless to the total.
void GfxDeviceGL::CountTextureBytes(TextureID texture, SInt64 bytes)
{
    const auto found = m_TextureBytes.find(texture);
    if (found != m_TextureBytes.end())
    {
        m_MemoryStats.textureBytes -= found->second;
        m_TextureBytes.erase(found);
    }
    if (bytes > 0)
    {
        m_TextureBytes.emplace(texture, bytes);
        m_MemoryStats.textureBytes += bytes;
    }
}
