/*
 * Builds small textures in memory from constants and formulas, uploads them, and hands them out in
 * three ways: by built-in name through the hooks, by dimension code through a table of device
 * names, and through getters that look up a remembered instance ID. The Make functions get their
 * object from InitGenerated, which records it for later destruction, and then fill its pixels;
 * GenerateBuiltinTextures uploads the result before passing it on. Hooks have to be registered
 * before generation, because names are announced only then. The shared state is file-level and has
 * no lock, so generation, release and lookups must not overlap.
 */
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/BaseClasses/NewObject.h"

#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/FillTexturePixels.h"
#include "Runtime/Graphics/LightAttenuation.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Math/RandomGenerator.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Indexed directly by dimension code, hence one slot more than the highest code, kTexDimAny.
TextureID s_BuiltinTextures[kTexDimAny + 1] = {};
// Borrowed, not copied: the functions are read through this pointer at each assignment.
const BuiltinTextureHooks* s_Hooks = nullptr;

// Set on entry to generation, so a texture that failed to build is not retried until a release
// clears it.
bool s_Generated = false;
// Every generated texture, for ReleaseBuiltinTextures.
std::vector<SInt32> s_GeneratedIDs;
// Instance IDs rather than pointers, so that a texture destroyed elsewhere is found missing
// instead of leaving a dangling pointer. 0 means there is none.
SInt32 s_WhiteID = 0, s_BlackID = 0, s_AttenuationID = 0, s_RadialFalloffID = 0;

// Hidden, never saved, never unloaded with a scene.
constexpr SInt32 kGeneratedHideFlags = 13;
// Also the divisor that turns a texel's x into the curve's input, so resizing the ramp keeps its
// range.
constexpr int kAttenuationWidth = 1024;
constexpr int kDitherSlices = 16;
// The order in which a 4 x 4 block of pixels drops out of a fading object; 9 never drops before the last slices.
constexpr UInt8 kDitherThresholds[4][4] = {{0, 9, 3, 9}, {9, 4, 9, 7}, {2, 9, 1, 9}, {9, 6, 9, 5}};

// Does nothing without hooks, and the name is not kept for later: hooks registered after
// generation hear of it only once the textures are released and generated again.
void AssignBuiltin(const char* name, Texture& texture)
{
    if (s_Hooks != nullptr && s_Hooks->AssignBuiltinTexture != nullptr)
        s_Hooks->AssignBuiltinTexture(name, texture);
}

UInt8 UnitToByte(float value)
{
    // Adding 0.5 before the truncating cast rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128, and
    // 1 becomes 255.5, cut to 255. The clamp keeps rounding errors in the input from leaving the
    // byte range.
    return UInt8(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Null when the class is not registered (a program that leaves it out).
template <class T> T* CreateGenerated()
{
    T* texture = NewResetObject<T>();
    if (texture == nullptr)
        return nullptr;
    texture->AwakeObject(kAwakeFromCode);
    texture->SetHideFlags(kGeneratedHideFlags);
    // Recorded before set-up, so InitGenerated must take the ID out again if set-up fails.
    s_GeneratedIDs.push_back(texture->GetInstanceID());
    return texture;
}

// A set-up generated texture with anisotropy off, or null (its class missing, or its set-up refused after which it
// is destroyed).
template <class T> T* InitGenerated(int width, int height, TextureFormat format, int flags, int images)
{
    T* texture = CreateGenerated<T>();
    if (texture == nullptr)
        return nullptr;
    if (!texture->InitTexture(width, height, format, flags, images))
    {
        // Removes the right ID because CreateGenerated has just pushed it and nothing has been
        // added since.
        s_GeneratedIDs.pop_back();
        DestroyObjectInstance(texture);
        return nullptr;
    }
    texture->GetSettings().m_Aniso = 0;
    return texture;
}

// Fills the texture with one RGBA colour and leaves the upload to the caller, which must pick the
// mipmap variant if it passed kInitTextureMipMap.
Texture2D* MakeSolid2D(int width, int height, const UInt8 (&rgba)[4], int flags = 0)
{
    Texture2D* texture = InitGenerated<Texture2D>(width, height, kTexFormatRGBA32, flags, 1);
    if (texture != nullptr)
        FillTexturePixels(*texture,
                          [&](Texture2D&, UInt8* pixel, int, int, int, int) { std::copy(rgba, rgba + 4, pixel); });
    return texture;
}

// Each texel holds a random 2 x 2 rotation matrix as cos, -sin, sin, cos, squeezed from -1..1 into
// a byte. A reader undoes this with value * 2 - 1.
Texture2D* MakeRandomRotations()
{
    Texture2D* texture = InitGenerated<Texture2D>(16, 16, kTexFormatRGBA32, 0, 1);
    if (texture == nullptr)
        return nullptr;
    // The fixed seed makes the pattern repeat from run to run; one number is drawn per pixel, so
    // the order of the fill matters too.
    RandomGenerator random(0);
    FillTexturePixels(*texture,
                      [&](Texture2D&, UInt8* pixel, int, int, int, int)
                      {
                          // Keeps the low 23 bits and divides by 2^23, giving 0 up to
                          // 8388607/8388608. That stays below 1 and fits a float exactly, so the
                          // angle never reaches a full second turn.
                          const float r = float(random.Get() & 0x7FFFFF) * (1.0f / 8388608.0f);
                          const float angle = r * 2.0f * 3.14159265358979f;
                          const float c = std::cos(angle), s = std::sin(angle);
                          pixel[0] = UnitToByte(0.5f + 0.5f * c);
                          pixel[1] = UnitToByte(0.5f - 0.5f * s);
                          pixel[2] = UnitToByte(0.5f + 0.5f * s);
                          pixel[3] = UnitToByte(0.5f + 0.5f * c);
                      });
    return texture;
}

Texture2D* MakeGreyRamp()
{
    Texture2D* texture = InitGenerated<Texture2D>(256, 2, kTexFormatRGBA32, 0, 1);
    if (texture == nullptr)
        return nullptr;
    // The width of 256 matches the byte range, so x is the grey level itself, in all four
    // channels: column 0 is 0 and column 255 is 255.
    FillTexturePixels(*texture,
                      [](Texture2D&, UInt8* pixel, int x, int, int, int) { std::fill(pixel, pixel + 4, UInt8(x)); });
    // Clamping stops filtering at the white end from blending in the black end.
    texture->GetSettings().m_WrapMode = kTexWrapClamp;
    return texture;
}

Texture2D* MakeRadialFalloff()
{
    Texture2D* texture = InitGenerated<Texture2D>(64, 64, kTexFormatAlpha8, 0, 1);
    if (texture == nullptr)
        return nullptr;
    FillTexturePixels(*texture,
                      [](Texture2D&, UInt8* pixel, int x, int y, int width, int height)
                      {
                          // The centre lies on texel 32 of 64, not between two texels, so the
                          // picture is slightly lopsided: column 0 is at distance 1, column 63 at
                          // 31/32.
                          const int halfWidth = width / 2, halfHeight = height / 2;
                          const float dx = float(x - halfWidth) / float(halfWidth);
                          const float dy = float(y - halfHeight) / float(halfHeight);
                          // Falls with the squared distance and is held at 0 outside the circle.
                          // For x = 48, y = 32, dx is 0.5, the falloff 0.75 and the stored byte
                          // floor(191.25 + 0.5) = 191.
                          const float falloff = 1.0f - std::min(1.0f, dx * dx + dy * dy);
                          *pixel = UInt8(std::floor(255.0f * falloff + 0.5f));
                      });
    texture->GetSettings().m_WrapMode = kTexWrapClamp;
    return texture;
}

Texture2D* MakeAttenuation()
{
    // Sixteen bits give the ramp finer steps; devices without that format get the same curve in
    // 256 levels. The pixel type of the fill below must match the format chosen here.
    const bool wide = GetDeviceCaps().supportsTextureFormat[kTexFormatAlpha16];
    Texture2D* texture =
        InitGenerated<Texture2D>(kAttenuationWidth, 1, wide ? kTexFormatAlpha16 : kTexFormatAlpha8, 0, 1);
    if (texture == nullptr)
        return nullptr;
    if (wide)
        FillTexturePixels<UInt16>(*texture,
                                  [](Texture2D&, UInt16* pixel, int x, int, int, int)
                                  {
                                      // Sampled at x / 1024, so the inputs run from 0 to 1023/1024
                                      // and the curve is never evaluated at exactly 1.
                                      const float a = LightAttenuationCurve(float(x) / float(kAttenuationWidth));
                                      *pixel = UInt16(std::floor(65535.0f * a + 0.5f));
                                  });
    else
        FillTexturePixels(*texture,
                          [](Texture2D&, UInt8* pixel, int x, int, int, int)
                          {
                              const float a = LightAttenuationCurve(float(x) / float(kAttenuationWidth));
                              *pixel = UInt8(std::floor(255.0f * a + 0.5f));
                          });
    // With repeat, the far end of the ramp would filter into the near end.
    texture->GetSettings().m_WrapMode = kTexWrapClamp;
    return texture;
}

// Slices go from empty to full. Slice 0 lights nothing and slice 7 the seven pixels with
// thresholds 0 to 6.
Texture3D* MakeDitherMask()
{
    Texture3D* texture = InitGenerated<Texture3D>(4, 4, kTexFormatAlpha8, 0, kDitherSlices);
    if (texture == nullptr)
        return nullptr;
    FillTexture3DPixels(*texture,
                        [](Texture3D&, UInt8* pixel, int x, int y, int slice, int, int, int depth)
                        {
                            // Slice k shows the pixels whose threshold is below k; the upper half mirrors it.
                            const int k = slice < depth / 2 ? slice : depth - 1 - slice;
                            // The upper half is the inverse of its mirror slice: slice 8 also has
                            // k = 7 but lights the nine pixels not below it, and slice 15 has k =
                            // 0 and lights all sixteen.
                            const bool below = kDitherThresholds[y][x] < k;
                            *pixel = (below == (slice < depth / 2)) ? 255 : 0;
                        });
    // Filtering between texels would turn the on/off pattern into in-between values.
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    return texture;
}

// Accepts null, so the result of a Make function can be passed straight in.
void Upload(Texture2D* texture)
{
    if (texture != nullptr)
        texture->UpdateImageData();
}

template <class T> T* FindGenerated(SInt32 instanceID)
{
    Object* object = instanceID != 0 ? Object::FindByInstanceID(instanceID) : nullptr;
    // The class check comes before the cast because an ID alone does not prove the type.
    return object != nullptr && Object::ClassDerivesFrom(object, T::kClassID) ? static_cast<T*>(object) : nullptr;
}
} // namespace

TextureID GetBuiltinTextureByIndex(int dimension)
{
    return dimension >= 0 && dimension <= kTexDimAny ? s_BuiltinTextures[dimension] : 0;
}

void SetBuiltinTextureByIndex(int dimension, TextureID texture)
{
    if (dimension >= 0 && dimension <= kTexDimAny)
        s_BuiltinTextures[dimension] = texture;
}

void SetBuiltinTextureHooks(const BuiltinTextureHooks* hooks)
{
    s_Hooks = hooks;
}

// The object is not entered in s_GeneratedIDs, so ReleaseBuiltinTextures leaves it alone. Reset
// comes before the awake call, which therefore sees default values.
Texture2D* CreateTexture2DObject(AwakeMode awakeMode, MemLabel label)
{
    auto* texture =
        static_cast<Texture2D*>(Object::CreateObjectOfClass(kClassIDTexture2D, 0, label, kCreateObjectDefault));
    texture->Reset();
    texture->AwakeObject(awakeMode);
    return texture;
}

void GenerateBuiltinTextures()
{
    if (s_Generated)
        return;
    s_Generated = true;

    // Announces one texture under several names; a texture that could not be made is skipped and
    // its names stay unassigned.
    const auto assign = [](Texture2D* texture, std::initializer_list<const char*> names)
    {
        if (texture == nullptr)
            return;
        for (const char* name : names)
            AssignBuiltin(name, *texture);
    };

    // A normal pointing straight out: decoded as value * 2 - 1, 127 is about 0 and 255 is 1. Alpha
    // repeats red, so a decoder that takes x from alpha gets about 0 too.
    Texture2D* flatNormal = MakeSolid2D(4, 4, {127, 127, 255, 127});
    Upload(flatNormal);
    assign(flatNormal, {"bump"});

    Texture2D* white = MakeSolid2D(4, 4, {255, 255, 255, 255});
    Upload(white);
    assign(white, {"white"});
    s_WhiteID = white != nullptr ? white->GetInstanceID() : 0;

    Texture2D* black = MakeSolid2D(4, 4, {0, 0, 0, 0});
    Upload(black);
    assign(black, {"black", "lightmap", "tavix_Lightmap", "tavix_LightmapInd", "tavix_LightmapThird"});
    s_BlackID = black != nullptr ? black->GetInstanceID() : 0;

    Texture2D* rotations = MakeRandomRotations();
    Upload(rotations);
    assign(rotations, {"tavix_RandomRotation16"});

    // The one solid colour made with a mip chain, hence the upload that also builds the smaller
    // levels.
    Texture2D* red = MakeSolid2D(4, 4, {255, 0, 0, 0}, kInitTextureMipMap);
    if (red != nullptr)
        red->UpdateImageDataWithMipmaps();
    assign(red, {"red"});

    Texture2D* grey = MakeSolid2D(4, 4, {127, 127, 127, 127});
    Upload(grey);
    assign(grey, {"gray", "grey"});

    Texture2D* ramp = MakeGreyRamp();
    Upload(ramp);
    assign(ramp, {"grayscaleRamp", "greyscaleRamp"});

    Texture2D* falloff = MakeRadialFalloff();
    Upload(falloff);
    s_RadialFalloffID = falloff != nullptr ? falloff->GetInstanceID() : 0;

    Texture2D* attenuation = MakeAttenuation();
    Upload(attenuation);
    s_AttenuationID = attenuation != nullptr ? attenuation->GetInstanceID() : 0;

    // One step above the 127 of the named grey texture; shared by the 2D, volume and cube
    // defaults.
    const UInt8 neutralGrey[4] = {128, 128, 128, 128};
    Texture2D* default2D = MakeSolid2D(16, 16, neutralGrey);
    Upload(default2D);
    if (default2D != nullptr)
    {
        // The table takes the device name, not the object, and the same texture answers for both
        // 2D and "any".
        SetBuiltinTextureByIndex(kTexDim2D, default2D->GetTextureID());
        SetBuiltinTextureByIndex(kTexDimAny, default2D->GetTextureID());
    }

    const DeviceCaps& caps = GetDeviceCaps();
    if (caps.supports3DTextures)
    {
        if (Texture3D* default3D = InitGenerated<Texture3D>(1, 1, kTexFormatRGBA32, 0, 1))
        {
            FillTexture3DPixels(*default3D, [&](Texture3D&, UInt8* pixel, int, int, int, int, int, int)
                                { std::copy(neutralGrey, neutralGrey + 4, pixel); });
            default3D->UpdateImageData();
            SetBuiltinTextureByIndex(kTexDim3D, default3D->GetTextureID());
        }
    }
    if (caps.supportsCubeMaps)
    {
        if (Cubemap* defaultCube = InitGenerated<Cubemap>(1, 1, kTexFormatRGBA32, 0, 6))
        {
            FillCubemapPixels(*defaultCube, [&](Cubemap&, UInt8* pixel, int, int, int, int)
                              { std::copy(neutralGrey, neutralGrey + 4, pixel); });
            defaultCube->GetSettings().m_WrapMode = kTexWrapClamp;
            defaultCube->UpdateImageData();
            SetBuiltinTextureByIndex(kTexDimCUBE, defaultCube->GetTextureID());
        }
    }
    if (caps.supports3DTextures)
    {
        // Reaches shaders only by name; the table's 3D entry stays with the grey volume.
        Texture3D* dither = MakeDitherMask();
        Upload(dither);
        if (dither != nullptr)
            AssignBuiltin("_DitherMaskLOD", *dither);
    }
}

void ReleaseBuiltinTextures()
{
    // Looks each ID up again, since an object may already have been destroyed elsewhere.
    for (SInt32 instanceID : s_GeneratedIDs)
    {
        if (Object* object = Object::FindByInstanceID(instanceID))
            DestroyObjectInstance(object);
    }
    s_GeneratedIDs.clear();
    s_WhiteID = s_BlackID = s_AttenuationID = s_RadialFalloffID = 0;
    // Clears entries set by hand as well, so no slot keeps the name of a destroyed texture. The
    // hooks stay registered for the next generation.
    std::fill(std::begin(s_BuiltinTextures), std::end(s_BuiltinTextures), TextureID(0));
    s_Generated = false;
}

Texture2D* GetBuiltinWhiteTexture()
{
    return FindGenerated<Texture2D>(s_WhiteID);
}

Texture2D* GetBuiltinBlackTexture()
{
    return FindGenerated<Texture2D>(s_BlackID);
}

Texture2D* GetBuiltinAttenuationTexture()
{
    return FindGenerated<Texture2D>(s_AttenuationID);
}

Texture2D* GetBuiltinRadialFalloffTexture()
{
    return FindGenerated<Texture2D>(s_RadialFalloffID);
}

TextureID GetBuiltinBlackTextureID()
{
    const Texture2D* black = GetBuiltinBlackTexture();
    return black != nullptr ? black->GetTextureID() : 0;
}
