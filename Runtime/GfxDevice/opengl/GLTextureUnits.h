#pragma once
// GLTextureUnits: the OpenGL device's fixed-function texture units. It caches, per unit, the bound texture, the
// enabled target, the last combine words, the constant colour, the texture matrix, the texture-coordinate generation
// and the mip bias, so that a stage equal to what the unit already has sends nothing; and it turns the shared combine
// words into texture-environment combine state (two-argument operations through the combine extension, three-argument
// ones through the combine3 extension or, failing that, combine4's A x C + B form). The device owns one.
//
// A cached value may be stale (texture, words and texgen -1, colour -1, mip bias 1000000, target kTargetStale, matrix
// not known); a stale value never equals a real one, so the next call reaches the API. Needs a current context for
// everything but construction and the decoding functions.
//
//     GLTextureUnits units(device);
//     units.BindTextureUnit(0, texture, kTexDim2D);   // enables GL_TEXTURE_2D on unit 0 and binds the name
//     units.ApplyGLCombinerWords(0, kDefaultColorCombiner, kDefaultAlphaCombiner);

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/LustrelRecords.h"
#include "Runtime/Math/Vector4.h"

class GfxDevice;
struct DeviceCaps;

// The combiner set of a pass: its stages, owned by the pass.
struct GLCombinerSet
{
    int count = 0;
    const CombinerStage* stages = nullptr;
};

// One combine word decoded to texture-environment values.
struct GLCombineSetup
{
    unsigned envMode = 0;  // GL_COMBINE_ARB, or GL_COMBINE4_NV
    unsigned combine = 0;  // the GL_COMBINE_RGB / GL_COMBINE_ALPHA value
    int argumentCount = 0; // 2, 3, or 4 (combine4)
    unsigned sources[4] = {};
    unsigned operands[4] = {};
    float scale = 1.0f;
};

// Decodes a colour (alpha false) or alpha word; supportsCombine3 picks the three-argument form.
GLCombineSetup DecodeGLCombineWord(UInt32 word, bool alpha, bool supportsCombine3);
// Whether the capabilities can run a stage with this colour word.
bool IsGLCombinerSupported(UInt32 word, const DeviceCaps& caps);

struct GLTextureUnitCache
{
    TextureID texture = ~0u;
    int target = -1; // a TextureDimension; kTexDimNone for nothing enabled, -1 stale (any target may be on)
    UInt32 colorCombiner = ~0u;
    UInt32 alphaCombiner = ~0u;
    Vector4f constantColor{-1.0f, -1.0f, -1.0f, -1.0f};
    int texGen = -1;
    float mipBias = 1000000.0f;
    bool matrixKnown = false; // whether matrix holds the unit's texture matrix
    float matrix[16] = {};
};

class GLTextureUnits
{
public:
    static constexpr int kMaxUnits = 16;
    static constexpr int kTargetStale = -1;

    // The device answers whether programs are bound, which decides what a bind may enable.
    explicit GLTextureUnits(const GfxDevice& device);
    GLTextureUnits(const GLTextureUnits&) = delete;
    GLTextureUnits& operator=(const GLTextureUnits&) = delete;

    // Every unit stale.
    void Invalidate();
    // Selects the unit, enables the dimension's target (unless a fragment program is bound) and binds the name.
    // A dimension without a target (none, any) disables the unit.
    void BindTextureUnit(int unit, TextureID texture, TextureDimension dimension);
    // Disables the unit's enabled target; a bound fragment program only makes it stale.
    void DisableGLTextureUnit(int unit);
    // Sampler state of a texture, bound on unit 0: filter 0-2, wrap 0-1; not cached.
    void SetSamplerParams(TextureID texture, TextureDimension dimension, int filter, int wrap, int anisoLevel,
                          bool hasMipMaps);
    // The LOD bias of the unit selected by the last bind.
    void SetUnitMipBias(int unit, float bias);
    // Texture matrix and coordinate generation of the unit selected by the last bind.
    void SetUnitTexTransform(int unit, TextureDimension dimension, TexGenMode texGen, bool identity,
                             const float matrix[16]);
    // Deletes the texture name; units that had it bound become stale.
    void FreeTexture(TextureID texture);
    // Applies prepared stages to the units: stages past the set's count disable their unit.
    void ApplyGLTextureStages(const GLCombinerSet& set, const TexEnvStageState* states, const Vector4f* colors);
    // Sends the combine state of the unit selected by the last bind, skipping words the unit already has.
    void ApplyGLCombinerWords(int unit, UInt32 colorWord, UInt32 alphaWord);

    // A unit's cache; unit 0-15.
    const GLTextureUnitCache& Unit(int unit) const { return m_Units[unit]; }

private:
    void SelectUnit(int unit);
    void SendCombineWord(UInt32 word, bool alpha);

    const GfxDevice& m_Device;
    GLTextureUnitCache m_Units[kMaxUnits];
};
