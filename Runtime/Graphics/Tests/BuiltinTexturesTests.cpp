/*
 * Checks the generated built-in textures on a device that records its calls. SetUp installs that
 * device, a known set of capabilities and a hook that notes each name with its texture; the tests
 * then call GenerateBuiltinTextures and read pixels back. Named textures are found through
 * s_Assigned, the unnamed defaults by class or texture ID. Capabilities have to be set before
 * generation, and generating again needs ReleaseBuiltinTextures first, since the call does nothing
 * while the textures exist.
 */
#include "Runtime/Graphics/BuiltinTextures.h"

#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/LightAttenuation.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// What the shader library would receive: every built-in name, in order, with its texture.
std::vector<std::pair<std::string, Texture*>> s_Assigned;

// The pointers are not owned and dangle once ReleaseBuiltinTextures has run, so a test that
// generates again and looks names up clears the list first.
void RecordAssignment(const char* name, Texture& texture)
{
    s_Assigned.emplace_back(name, &texture);
}

const BuiltinTextureHooks kRecordingHooks = {&RecordAssignment};

class BuiltinTexturesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_Texture2D, &RegisterClass_Cubemap, &RegisterClass_Texture3D});
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        // Saved before SetCaps writes to the shared capabilities, which later tests would
        // otherwise inherit altered.
        m_SavedCaps = GetDeviceCaps();
        SetCaps(true, true, true);
        s_Assigned.clear();
        SetBuiltinTextureHooks(&kRecordingHooks);
    }
    void TearDown() override
    {
        ReleaseBuiltinTextures();
        SetBuiltinTextureHooks(nullptr);
        DestroyObjectsOfClassForTests(kClassIDTexture);
        DestroyGfxDevice();
        GetDeviceCaps() = m_SavedCaps;
    }
    // Takes effect at the next generation: cube adds the default cube map, volume the default 3D
    // texture and the dither mask, and alpha16 picks Alpha16 over Alpha8 for the attenuation
    // texture.
    static void SetCaps(bool cube, bool volume, bool alpha16)
    {
        GetDeviceCaps().supportsCubeMaps = cube;
        GetDeviceCaps().supports3DTextures = volume;
        GetDeviceCaps().supportsTextureFormat[kTexFormatAlpha16] = alpha16;
    }
    // Answers the first match, so entries left from an earlier generation would hide newer ones.
    // Null means the name was not assigned, which the dimension test relies on for the dither
    // mask.
    static Texture* Named(const std::string& name)
    {
        for (const auto& [assignedName, texture] : s_Assigned)
            if (assignedName == name)
                return texture;
        return nullptr;
    }
    static std::size_t TextureCount()
    {
        dynamic_array<Object*> textures;
        Object::FindObjectsOfClass(kClassIDTexture, &textures, false);
        return textures.size();
    }

    RecordingGfxDevice* m_Device = nullptr;
    DeviceCaps m_SavedCaps;
};

TEST_F(BuiltinTexturesTest, GeneratesOnceAndRegistersTheBuiltinNamesInOrder)
{
    EXPECT_EQ(GetBuiltinWhiteTexture(), nullptr);
    EXPECT_EQ(GetBuiltinBlackTextureID(), 0);
    GenerateBuiltinTextures();

    std::vector<std::string> names;
    for (const auto& assigned : s_Assigned)
        names.push_back(assigned.first);
    EXPECT_EQ(names,
              (std::vector<std::string>{"bump", "white", "black", "lightmap", "tavix_Lightmap", "tavix_LightmapInd",
                                        "tavix_LightmapThird", "tavix_RandomRotation16", "red", "gray", "grey",
                                        "grayscaleRamp", "greyscaleRamp", "_DitherMaskLOD"}));
    EXPECT_EQ(Named("white"), GetBuiltinWhiteTexture());
    EXPECT_EQ(Named("lightmap"), GetBuiltinBlackTexture());
    EXPECT_EQ(GetBuiltinBlackTextureID(), GetBuiltinBlackTexture()->GetTextureID());
    EXPECT_EQ(Named("gray"), Named("grey"));
    ASSERT_NE(GetBuiltinAttenuationTexture(), nullptr);
    ASSERT_NE(GetBuiltinRadialFalloffTexture(), nullptr);

    // Thirteen textures, each hidden, unsaved, without anisotropy, uploaded and still readable.
    dynamic_array<Object*> textures;
    Object::FindObjectsOfClass(kClassIDTexture, &textures, false);
    EXPECT_EQ(textures.size(), 13u);
    for (Object* object : textures)
    {
        auto* texture = static_cast<Texture2D*>(object);
        EXPECT_EQ(texture->GetHideFlags(), 13);
        EXPECT_EQ(texture->GetAnisoLevel(), 0);
        EXPECT_TRUE(texture->IsUploaded());
        EXPECT_NE(texture->GetRawImageData(), nullptr);
    }
    // The ten are bump, white, black, rotations, red, grey, ramp, the 2D default, attenuation and
    // radial falloff. That leaves no room for separate copies behind aliases such as
    // tavix_Lightmap or greyscaleRamp.
    EXPECT_EQ(m_Device->CallsNamed("SendTexture2D").size(), 10u);
    EXPECT_EQ(m_Device->CallsNamed("SendTexture3D").size(), 2u);
    EXPECT_EQ(m_Device->CallsNamed("SendTextureCube").size(), 1u);

    // A second call makes nothing and sends nothing.
    m_Device->ClearCalls();
    s_Assigned.clear();
    GenerateBuiltinTextures();
    EXPECT_EQ(TextureCount(), 13u);
    EXPECT_TRUE(m_Device->Calls().empty());
    EXPECT_TRUE(s_Assigned.empty());
}

TEST_F(BuiltinTexturesTest, DefaultTexturesByDimensionFollowTheDeviceCapabilities)
{
    const struct
    {
        bool cube, volume;
    } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    // Each round ends with a release; without it the next generation would keep the textures made
    // for the previous capabilities.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("cube ") + (c.cube ? "yes" : "no") + ", 3D " + (c.volume ? "yes" : "no"));
        SetCaps(c.cube, c.volume, true);
        s_Assigned.clear();
        GenerateBuiltinTextures();

        EXPECT_EQ(GetBuiltinTextureByIndex(kTexDimNone), 0);
        EXPECT_EQ(GetBuiltinTextureByIndex(kTexDim1D), 0);
        const TextureID default2D = GetBuiltinTextureByIndex(kTexDim2D);
        EXPECT_NE(default2D, 0);
        EXPECT_EQ(GetBuiltinTextureByIndex(kTexDimAny), default2D);
        EXPECT_EQ(GetBuiltinTextureByIndex(kTexDim3D) != 0, c.volume);
        EXPECT_EQ(GetBuiltinTextureByIndex(kTexDimCUBE) != 0, c.cube);
        EXPECT_EQ(Named("_DitherMaskLOD") != nullptr, c.volume);
        // The ten 2D textures are there in every case: 13 textures with both capabilities, 11 with
        // cube maps alone, 12 with 3D alone and 10 with neither.
        EXPECT_EQ(TextureCount(), 10u + (c.cube ? 1 : 0) + (c.volume ? 2 : 0));
        ReleaseBuiltinTextures();
        EXPECT_EQ(TextureCount(), 0u);
        EXPECT_EQ(GetBuiltinTextureByIndex(kTexDim2D), 0);
    }
}

TEST_F(BuiltinTexturesTest, DefaultCubeAndVolumeAreNeutralGrey)
{
    GenerateBuiltinTextures();
    dynamic_array<Object*> cubes;
    Object::FindObjectsOfClass(kClassIDCubemap, &cubes, false);
    ASSERT_EQ(cubes.size(), 1u);
    auto* cube = static_cast<Cubemap*>(cubes[0]);
    EXPECT_EQ(cube->GetTextureID(), GetBuiltinTextureByIndex(kTexDimCUBE));
    EXPECT_EQ(cube->GetDataWidth(), 1);
    EXPECT_EQ(cube->GetWrapMode(), kTexWrapClamp);
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(std::vector<UInt8>(cube->GetRawImageData(face), cube->GetRawImageData(face) + 4),
                  (std::vector<UInt8>{128, 128, 128, 128}))
            << "face " << face;

    dynamic_array<Object*> volumes;
    Object::FindObjectsOfClass(kClassIDTexture3D, &volumes, false);
    ASSERT_EQ(volumes.size(), 2u);
    for (Object* object : volumes)
    {
        auto* volume = static_cast<Texture3D*>(object);
        // The other 3D texture is the dither mask, told apart by its ID.
        if (volume->GetTextureID() != GetBuiltinTextureByIndex(kTexDim3D))
            continue;
        EXPECT_EQ(volume->GetDepth(), 1);
        EXPECT_EQ(std::vector<UInt8>(volume->GetRawImageData(), volume->GetRawImageData() + 4),
                  (std::vector<UInt8>{128, 128, 128, 128}));
    }
}

TEST_F(BuiltinTexturesTest, PlainTexturesHoldTheirColourInEveryPixel)
{
    GenerateBuiltinTextures();
    const struct
    {
        const char* name;
        int width, height;
        bool mipMap;
        UInt8 rgba[4];
    } plain[] = {
        {"bump", 4, 4, false, {127, 127, 255, 127}}, {"white", 4, 4, false, {255, 255, 255, 255}},
        {"black", 4, 4, false, {0, 0, 0, 0}},        {"red", 4, 4, true, {255, 0, 0, 0}},
        {"grey", 4, 4, false, {127, 127, 127, 127}},
    };
    for (const auto& p : plain)
    {
        SCOPED_TRACE(p.name);
        auto* texture = static_cast<Texture2D*>(Named(p.name));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetDataWidth(), p.width);
        EXPECT_EQ(texture->GetDataHeight(), p.height);
        EXPECT_EQ(texture->GetTextureFormat(), kTexFormatRGBA32);
        EXPECT_EQ(texture->HasMipMap(), p.mipMap);
        // Every level, so the rebuilt levels of the red one count too.
        const UInt8* bytes = texture->GetRawImageData();
        // A 4x4 RGBA32 image takes 64 bytes, and a full mip chain brings the red one to 64 + 16 +
        // 4 = 84. Averaging equal pixels keeps their colour, so the smaller levels must match as
        // well.
        for (int i = 0; i < texture->GetCompleteImageSize(); i += 4)
            ASSERT_EQ(std::memcmp(bytes + i, p.rgba, 4), 0) << "byte " << i;
    }

    dynamic_array<Object*> textures;
    Object::FindObjectsOfClass(kClassIDTexture2D, &textures, false);
    int defaults = 0;
    for (Object* object : textures)
    {
        auto* texture = static_cast<Texture2D*>(object);
        // The 2D default has no registered name. The count after the loop proves that the ID
        // matched one texture and the byte checks ran.
        if (texture->GetTextureID() != GetBuiltinTextureByIndex(kTexDim2D))
            continue;
        ++defaults;
        EXPECT_EQ(texture->GetDataWidth(), 16);
        EXPECT_EQ(texture->GetDataHeight(), 16);
        for (int i = 0; i < 16 * 16 * 4; ++i)
            ASSERT_EQ(texture->GetRawImageData()[i], 128);
    }
    EXPECT_EQ(defaults, 1);
}

TEST_F(BuiltinTexturesTest, GreyRampAndRadialFalloff)
{
    GenerateBuiltinTextures();
    auto* ramp = static_cast<Texture2D*>(Named("grayscaleRamp"));
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp->GetDataWidth(), 256);
    EXPECT_EQ(ramp->GetDataHeight(), 2);
    EXPECT_EQ(ramp->GetWrapMode(), kTexWrapClamp);
    // All four channels, alpha included, equal the column number in both rows. Row 1, column 200
    // starts at byte (256 + 200) x 4 = 1824.
    for (int y = 0; y < 2; ++y)
        for (int x : {0, 1, 127, 200, 255})
        {
            const UInt8* pixel = ramp->GetRawImageData() + (y * 256 + x) * 4;
            EXPECT_EQ(std::vector<UInt8>(pixel, pixel + 4), std::vector<UInt8>(4, UInt8(x))) << x << "," << y;
        }

    Texture2D* falloff = GetBuiltinRadialFalloffTexture();
    EXPECT_EQ(falloff->GetDataWidth(), 64);
    EXPECT_EQ(falloff->GetTextureFormat(), kTexFormatAlpha8);
    EXPECT_EQ(falloff->GetWrapMode(), kTexWrapClamp);
    // The samples fit 255 x (1 - dx x dx - dy x dy), with dx = (x - 32) / 32 and dy likewise,
    // rounded to the nearest and held at 0. The corner has dx = dy = -1 and would give -255. The
    // last sample pins the rounding: cutting off 111.56 would give 111, not 112.
    const struct
    {
        int x, y;
        UInt8 alpha;
    } samples[] = {
        {32, 32, 255}, // the centre
        {0, 32, 0},    // the edge of the circle
        {0, 0, 0},     // outside it
        {48, 32, 191}, // dx 0.5: 255 x 0.75 = 191.25
        {40, 40, 223}, // dx = dy = 0.25: 255 x 0.875 = 223.125
        {32, 8, 112},  // dy -0.75: 255 x 0.4375 = 111.56
    };
    for (const auto& s : samples)
        EXPECT_EQ(falloff->GetRawImageData()[s.y * 64 + s.x], s.alpha) << s.x << "," << s.y;
}

TEST_F(BuiltinTexturesTest, RandomRotationsAreUnitRotationsFromTheSeededSequence)
{
    GenerateBuiltinTextures();
    auto* rotations = static_cast<Texture2D*>(Named("tavix_RandomRotation16"));
    ASSERT_NE(rotations, nullptr);
    EXPECT_EQ(rotations->GetDataWidth(), 16);
    EXPECT_EQ(rotations->GetDataHeight(), 16);

    // The xorshift sequence from seed 0, stepped once per pixel.
    UInt32 x = 0, y = 1, z = 1812433254u, w = z * 1812433253u + 1u;
    const auto toByte = [](double v) { return int(std::min(1.0, std::max(0.0, v)) * 255.0 + 0.5); };
    // Each starting word is the one before it times 1812433253 plus 1, wrapping at 32 bits: 0
    // gives 1, and 1 gives 1812433254. The state steps before each pixel, so a changed seed or a
    // skipped step shows up as wrong colours.
    for (int i = 0; i < 256; ++i)
    {
        const UInt32 t = x ^ (x << 11);
        x = y, y = z, z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        // The low 23 bits divided by 2 to the 23rd give a fraction from 0 up to but not including
        // 1, taken as part of a full turn.
        const double angle = double(w & 0x7FFFFF) / 8388608.0 * 2.0 * 3.14159265358979323846;
        // The channels hold cos, -sin, sin and cos of a 2x2 rotation, moved from [-1, 1] to [0,
        // 1]. An angle of 0 gives 255, 128, 128, 255.
        const int expected[4] = {toByte(0.5 + 0.5 * std::cos(angle)), toByte(0.5 - 0.5 * std::sin(angle)),
                                 toByte(0.5 + 0.5 * std::sin(angle)), toByte(0.5 + 0.5 * std::cos(angle))};
        const UInt8* pixel = rotations->GetRawImageData() + i * 4;
        for (int c = 0; c < 4; ++c)
            ASSERT_LE(std::abs(int(pixel[c]) - expected[c]), 1) << "pixel " << i << " channel " << c;
        ASSERT_EQ(pixel[0], pixel[3]);
    }
}

TEST_F(BuiltinTexturesTest, AttenuationFollowsTheLightCurveInEitherPrecision)
{
    // 1 / (1 + 25t) fits the first two values, as 1 + 25 x 0.5 = 13.5. It would still be 1/26 at t
    // = 1, so the 0 expected there shows that the curve is brought down towards its end.
    EXPECT_EQ(LightAttenuationCurve(0.0f), 1.0f);
    EXPECT_EQ(LightAttenuationCurve(0.5f), 1.0f / 13.5f);
    EXPECT_EQ(LightAttenuationCurve(1.0f), 0.0f);
    EXPECT_EQ(LightAttenuationCurve(2.0f), 0.0f);

    SetCaps(true, true, false);
    GenerateBuiltinTextures();
    Texture2D* narrow = GetBuiltinAttenuationTexture();
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->GetTextureFormat(), kTexFormatAlpha8);
    EXPECT_EQ(narrow->GetDataWidth(), 1024);
    EXPECT_EQ(narrow->GetDataHeight(), 1);
    EXPECT_EQ(narrow->GetWrapMode(), kTexWrapClamp);
    // The values fit t = column / 1024: column 1 gives 255 / 1.0244 = 248.9, so 249, and column
    // 100 gives 255 / 3.441 = 74.1. At column 1000 the plain formula would give 10; the expected 1
    // comes from the fade.
    const std::map<int, int> narrowValues = {{0, 255}, {1, 249}, {100, 74}, {1000, 1}, {1023, 0}};
    for (const auto& [column, value] : narrowValues)
        EXPECT_EQ(narrow->GetRawImageData()[column], value) << "column " << column;
    // Copied because the release below destroys the texture that owns these bytes.
    std::vector<UInt8> narrowRow(narrow->GetRawImageData(), narrow->GetRawImageData() + 1024);
    ReleaseBuiltinTextures();

    SetCaps(true, true, true);
    GenerateBuiltinTextures();
    Texture2D* wide = GetBuiltinAttenuationTexture();
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->GetTextureFormat(), kTexFormatAlpha16);
    UInt16 values[1024];
    std::memcpy(values, wide->GetRawImageData(), sizeof(values));
    EXPECT_EQ(values[0], 65535);
    EXPECT_EQ(values[1023], 7);
    // The same curve: never rising, and within rounding of the 8-bit one.
    for (int column = 0; column < 1024; ++column)
    {
        if (column > 0)
            ASSERT_LE(values[column], values[column - 1]) << "column " << column;
        // Dividing by 257 brings 65535 to 255, the 8-bit scale. Rounding to 8 bits is off by up to
        // 0.5 and rounding to 16 bits by about 0.002 on that scale, hence 0.51.
        ASSERT_LE(std::abs(values[column] / 257.0 - narrowRow[column]), 0.51) << "column " << column;
    }
}

TEST_F(BuiltinTexturesTest, DitherMaskSlicesShowMorePixelsTowardsTheMiddleThenMirror)
{
    GenerateBuiltinTextures();
    auto* dither = static_cast<Texture3D*>(Named("_DitherMaskLOD"));
    ASSERT_NE(dither, nullptr);
    EXPECT_EQ(dither->GetDataWidth(), 4);
    EXPECT_EQ(dither->GetDataHeight(), 4);
    EXPECT_EQ(dither->GetDepth(), 16);
    EXPECT_EQ(dither->GetTextureFormat(), kTexFormatAlpha8);
    EXPECT_EQ(dither->GetFilterMode(), kTexFilterNearest);

    // A pixel is lit in slice k when its threshold is below k; 9 is out of reach, since k ends at
    // 7. Thresholds 0 to 7 occur once each, so slice k lights exactly k pixels: slice 3 lights
    // pixels 0, 8 and 10.
    const int thresholds[16] = {0, 9, 3, 9, 9, 4, 9, 7, 2, 9, 1, 9, 9, 6, 9, 5};
    for (int k = 0; k < 8; ++k)
    {
        const UInt8* low = dither->GetRawImageData(k);
        // Slice 15 - k is the inverse and lights 16 - k pixels, so the counts run from 0 to 7 over
        // the first eight slices and from 9 to 16 over the rest.
        const UInt8* high = dither->GetRawImageData(15 - k);
        for (int i = 0; i < 16; ++i)
        {
            ASSERT_EQ(low[i], thresholds[i] < k ? 255 : 0) << "slice " << k << " pixel " << i;
            ASSERT_EQ(high[i], thresholds[i] < k ? 0 : 255) << "slice " << 15 - k << " pixel " << i;
        }
    }
    EXPECT_EQ(std::vector<UInt8>(dither->GetRawImageData(0), dither->GetRawImageData(0) + 16),
              std::vector<UInt8>(16, 0));
    EXPECT_EQ(std::vector<UInt8>(dither->GetRawImageData(15), dither->GetRawImageData(15) + 16),
              std::vector<UInt8>(16, 255));
}
} // namespace
