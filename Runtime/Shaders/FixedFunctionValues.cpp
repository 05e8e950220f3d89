/*
 * Resolves shader property names to values and turns parsed render state into the fixed block of a
 * pass. The Find functions share one template, FindThroughChain, and differ only in the built-in
 * candidate, the default and the sheet lookup they give it. The Evaluate functions sit on top and
 * choose between a literal and a lookup. BuildPassFixedState copies the state, collects the
 * property indices it refers to and asks the current device for state objects, so a device must
 * exist before it runs.
 */
#include "Runtime/Shaders/FixedFunctionValues.h"

#include "External/lustrel/Library/ShaderState.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"

#include <cmath>

int GlobalFogMode = 0;

namespace
{
// Lookups return the addresses of these defaults, so they need static storage; a local would be
// gone when the caller reads it.
const float kZeroFloat = 0.0f;
const Vector4f kZeroVector(0.0f, 0.0f, 0.0f, 0.0f);

// The device's built-in vector of a vector-tagged name; null for other tags or without a device.
const Vector4f* BuiltinVector(FastPropertyName name)
{
    // The index is checked against the table size before the device is touched, so a name out of
    // range yields null instead of a read past the table.
    if (!name.IsBuiltinVector() || name.BuiltinIndex() >= kBuiltinVectorCount || !HasGfxDevice())
        return nullptr;
    return &CurrentGfxDevice().GetBuiltinParamValues().GetVector(name.BuiltinIndex());
}

// The caller works out builtin beforehand and passes null when it has none. fallback must not be
// null: that is what lets callers dereference the result without a check.
template <typename T, typename Find>
const T* FindThroughChain(const RuntimePropertySheet* sheet, FastPropertyName name, int* outSource, const T* builtin,
                          const T* fallback, Find find)
{
    // These start as the not-found result, so a branch that finds nothing needs no code. The order
    // of the branches decides who wins: with 0.3 in the material's sheet and 0.8 in the global
    // one, the result is 0.3 with source 0. A built-in name ends at its own branch and never
    // reaches either sheet.
    int source = kPropertySourceNotFound;
    const T* value = fallback;
    if (!name.IsValid())
        source = kPropertySourceUnset;
    else if (name.IsBuiltin())
    {
        // A built-in name of another table (a texture name in a float slot) has no value of this kind.
        if (builtin != nullptr)
            value = builtin, source = kPropertySourceBuiltin;
    }
    else if (const T* own = sheet != nullptr ? find(*sheet, name) : nullptr)
        value = own, source = kPropertySourceMaterial;
    else if (const T* global = GlobalPropertySheet != nullptr ? find(*GlobalPropertySheet, name) : nullptr)
        value = global, source = kPropertySourceGlobal;
    if (outSource != nullptr)
        *outSource = source;
    return value;
}
} // namespace

const float* FindFloatProperty(const RuntimePropertySheet* sheet, FastPropertyName name, int* outSource)
{
    // A float read of a built-in vector yields its x component: (5, 6, 7, 8) reads as 5.
    const Vector4f* builtin = BuiltinVector(name);
    return FindThroughChain<float>(sheet, name, outSource, builtin != nullptr ? &builtin->x : nullptr, &kZeroFloat,
                                   [](const RuntimePropertySheet& s, FastPropertyName n) { return s.FindFloat(n); });
}

const Vector4f* FindVectorProperty(const RuntimePropertySheet* sheet, FastPropertyName name, int* outSource)
{
    return FindThroughChain<Vector4f>(sheet, name, outSource, BuiltinVector(name), &kZeroVector,
                                      [](const RuntimePropertySheet& s, FastPropertyName n)
                                      { return s.FindVector(n); });
}

const Matrix4x4f* FindMatrixProperty(const RuntimePropertySheet* sheet, FastPropertyName name, int* outSource)
{
    // Stays null for a name of another table, an index out of range or a missing device; a
    // built-in name then resolves to identity.
    const Matrix4x4f* builtin = nullptr;
    if (name.IsBuiltinMatrix() && name.BuiltinIndex() < kBuiltinMatrixCount && HasGfxDevice())
        builtin = &CurrentGfxDevice().GetBuiltinParamValues().GetMatrix(name.BuiltinIndex());
    return FindThroughChain<Matrix4x4f>(sheet, name, outSource, builtin, &Matrix4x4f::identity,
                                        [](const RuntimePropertySheet& s, FastPropertyName n)
                                        { return s.FindMatrix(n); });
}

const float* FindFloatPropertyAnySource(const RuntimePropertySheet* sheet, FastPropertyName name)
{
    return FindFloatProperty(sheet, name, nullptr);
}

const Vector4f* FindVectorPropertyAnySource(const RuntimePropertySheet* sheet, FastPropertyName name)
{
    return FindVectorProperty(sheet, name, nullptr);
}

const Matrix4x4f* FindMatrixPropertyAnySource(const RuntimePropertySheet* sheet, FastPropertyName name)
{
    return FindMatrixProperty(sheet, name, nullptr);
}

float EvaluateLustrelFloat(const LustrelFloat& value, const RuntimePropertySheet* sheet)
{
    return value.property.IsValid() ? *FindFloatPropertyAnySource(sheet, value.property) : value.value;
}

Vector4f EvaluateLustrelVector(const LustrelVector& value, const RuntimePropertySheet* sheet)
{
    // A whole-vector reference wins over the components. Otherwise each component resolves by
    // itself, so literals and properties can mix: 0.5, a property holding 2, 0 and 1 give (0.5, 2,
    // 0, 1).
    if (value.wholeVector.IsValid())
        return *FindVectorPropertyAnySource(sheet, value.wholeVector);
    return Vector4f(EvaluateLustrelFloat(value.x, sheet), EvaluateLustrelFloat(value.y, sheet),
                    EvaluateLustrelFloat(value.z, sheet), EvaluateLustrelFloat(value.w, sheet));
}

const Matrix4x4f* EvaluateLustrelMatrix(const LustrelMatrix& value, const RuntimePropertySheet* sheet)
{
    // For a fixed value the pointer leads into the argument itself, so value must outlive the use
    // of the result.
    return value.property.IsValid() ? FindMatrixPropertyAnySource(sheet, value.property) : &value.value;
}

LustrelVector LustrelVectorFromParsed(const LustrelVector& parsed)
{
    LustrelVector result;
    // Zero literals go in first, so that a whole-vector result, which returns early, still has
    // defined components.
    for (int i = 0; i < 4; ++i)
        result.Component(i).SetLiteral(0.0f);
    if (parsed.wholeVector.IsValid())
    {
        result.wholeVector = parsed.wholeVector;
        return result;
    }
    for (int i = 0; i < 4; ++i)
    {
        const LustrelFloat& from = parsed.Component(i);
        if (from.property.IsValid())
            result.Component(i).SetProperty(from.property);
        else
            result.Component(i).SetLiteral(from.value);
    }
    return result;
}

void AddUniqueProperty(FastPropertyName name, dynamic_array<int>& list)
{
    // RebuildFloat and RebuildVector pass names on without checking them; the invalid names of
    // literals end here.
    if (!name.IsValid())
        return;
    for (int listed : list)
        if (listed == name.index)
            return;
    // Indices keep the order of first use: names 5, 9, 5 leave the list 5, 9.
    list.push_back(name.index);
}

namespace
{
LustrelFloat RebuildFloat(const LustrelFloat& from, dynamic_array<int>& referenced)
{
    LustrelFloat result;
    if (from.property.IsValid())
        result.SetProperty(from.property);
    else
        result.SetLiteral(from.value);
    AddUniqueProperty(result.property, referenced);
    return result;
}

LustrelVector RebuildVector(const LustrelVector& from, dynamic_array<int>& referenced)
{
    LustrelVector result = LustrelVectorFromParsed(from);
    if (result.wholeVector.IsValid())
        AddUniqueProperty(result.wholeVector, referenced);
    else
        for (int i = 0; i < 4; ++i)
            AddUniqueProperty(result.Component(i).property, referenced);
    return result;
}
} // namespace

void BuildPassFixedState(PassFixedState& pass, const ShaderState& s, dynamic_array<int>& referenced)
{
    pass.shininess = RebuildFloat(s.shininess, referenced);
    pass.lighting = s.lighting;
    pass.alphaToMask = s.alphaToMask;
    pass.color = RebuildVector(s.color, referenced);
    pass.diffuse = RebuildVector(s.diffuse, referenced);
    pass.ambient = RebuildVector(s.ambient, referenced);
    pass.specular = RebuildVector(s.specular, referenced);
    pass.emission = RebuildVector(s.emission, referenced);
    pass.separateSpecular = s.separateSpecular;
    pass.fogStart = RebuildFloat(s.fogStart, referenced);
    pass.fogEnd = RebuildFloat(s.fogEnd, referenced);
    pass.fogDensity = RebuildFloat(s.fogDensity, referenced);
    pass.fogColor = RebuildVector(s.fogColor, referenced);
    pass.fogMode = s.fogMode;
    pass.colorMaterial = s.colorMaterial;
    pass.alphaRef = RebuildFloat(s.alphaRef, referenced);

    // The pass keeps only the pointers the device returns for these descriptions, so they last no
    // longer than this device.
    GfxDevice& device = CurrentGfxDevice();
    BlendStateDesc blend;
    blend.srcBlend = s.srcBlend;
    blend.dstBlend = s.dstBlend;
    blend.srcBlendAlpha = s.srcBlendAlpha;
    blend.dstBlendAlpha = s.dstBlendAlpha;
    blend.blendOp = s.blendOp;
    blend.blendOpAlpha = s.blendOpAlpha;
    blend.renderTargetWriteMask = UInt32(s.colorMask);
    blend.alphaTest = s.alphaTest;
    blend.alphaToMask = s.alphaToMask;
    pass.blendState = device.MakeBlendState(blend);
    DepthStateDesc depth;
    depth.depthWrite = s.zWrite;
    depth.depthFunc = s.zTest;
    pass.depthState = device.MakeDepthState(depth);
    RasterStateDesc raster;
    raster.cullMode = s.cull;
    // Shader text can hold any number: an out-of-range bias saturates instead of overflowing the conversion.
    const float units = std::isnan(s.offsetUnits) ? 0.0f : std::trunc(s.offsetUnits);
    // 2147483520 is the largest float below 2^31, so whatever passes both tests fits the
    // conversion. 2.9 becomes 2, -2.9 becomes -2 and 3e9 becomes 2147483647; NaN has already
    // become 0.
    raster.depthBias = units >= 2147483520.0f    ? 2147483647
                       : units <= -2147483648.0f ? SInt32(-2147483647 - 1)
                                                 : SInt32(units);
    raster.slopeScaledDepthBias = s.offsetFactor;
    pass.rasterState = device.MakeRasterState(raster);
}
