/*
 * Tests the sampler and upload behaviour of textures through the calls they make on a recording
 * device. A test builds textures with the fixture, clears the recorded calls, changes one setting
 * or process-wide value, and compares the recorded text with what it expects. The process-wide
 * state outlives a test, so SetUp puts it back before each one.
 */
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
class TextureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_Texture2D});
        // The process-wide texture state back at its start, before any texture exists to be reapplied.
        Texture::SetAnisotropicFilteringMode(kAnisotropicEnable);
        // Set on its own because SetAnisotropicFilteringMode returns early when the mode is
        // already the wanted one; limits that another test set directly, such as 0 and 17, would
        // otherwise stay.
        TextureSettings::SetAnisoLimits(1, 16);
        Texture::SetMasterTextureLimit(0, false);
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
    }
    void TearDown() override
    {
        // Textures go before the device: their destructors free device textures and hand back
        // texture IDs only while a device exists.
        DestroyObjectsOfClassForTests(kClassIDTexture);
        DestroyGfxDevice();
    }
    // A 4 x 4 ARGB32 mip-mapped texture, uploaded.
    Texture2D* MakeTexture()
    {
        auto* texture = static_cast<Texture2D*>(
            Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemTexture, kCreateObjectDefault));
        texture->Reset();
        EXPECT_TRUE(texture->InitTexture(4, 4, kTexFormatARGB32, kInitTextureMipMap, 1));
        texture->UploadTexture(false);
        return texture;
    }
    // Builds the text the device records for one sampler call. Only the ID, filter, wrap and
    // anisotropy vary; the fixed parts fit the textures that MakeTexture builds.
    std::string Sampler(const Texture& texture, int filter, int wrap, int aniso)
    {
        return "SetSamplerParams(" + std::to_string(texture.GetTextureID()) + ", 2, " + std::to_string(filter) + ", " +
               std::to_string(wrap) + ", " + std::to_string(aniso) + ", true, 0)";
    }

    RecordingGfxDevice* m_Device = nullptr;
};
} // namespace

TEST_F(TextureTest, EffectiveAnisotropyFollowsTheModeTheLevelAndTheFilter)
{
    Texture2D* texture = MakeTexture();
    const struct
    {
        // Mode 2 lifts level 2 to 9, but level 0 stays at 1 in each mode, and so does nearest
        // filtering. In mode 1 the level 40 is cut to the upper limit 16.
        int mode, aniso, filter, expected;
    } cases[] = {
        {0, 2, kTexFilterBilinear, 1},    {1, 2, kTexFilterBilinear, 2}, {2, 2, kTexFilterBilinear, 9},
        {0, 0, kTexFilterBilinear, 1},    {1, 0, kTexFilterBilinear, 1}, {2, 0, kTexFilterBilinear, 1},
        {0, 2, kTexFilterNearest, 1},     {1, 2, kTexFilterNearest, 1},  {2, 2, kTexFilterNearest, 1},
        {1, 40, kTexFilterTrilinear, 16},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " aniso " << c.aniso << " filter " << c.filter);
        Texture::SetAnisotropicFilteringMode(c.mode);
        // Written straight into the settings, past the setters, so nothing reaches the device
        // before the explicit ApplySettings.
        texture->GetSettings().m_Aniso = c.aniso;
        texture->GetSettings().m_FilterMode = c.filter;
        // The mode change above may already have reapplied the texture, so its calls are dropped
        // to leave exactly one to compare.
        m_Device->ClearCalls();
        texture->ApplySettings();
        EXPECT_EQ(m_Device->CallsNamed("SetSamplerParams"),
                  std::vector<std::string>{Sampler(*texture, c.filter, 0, c.expected)});
    }
    int minAniso = 0, maxAniso = 0;
    // The last case left mode 1, so this is a real change and sets the limits anew.
    Texture::SetAnisotropicFilteringMode(2);
    TextureSettings::GetAnisoLimits(minAniso, maxAniso);
    EXPECT_EQ(minAniso, 9);
    EXPECT_EQ(maxAniso, 16);
}

TEST_F(TextureTest, ModeChangesReapplyEveryTextureAndOutOfRangeLimitsAreReportedButKept)
{
    Texture2D* a = MakeTexture();
    Texture2D* b = MakeTexture();
    m_Device->ClearCalls();
    Texture::SetAnisotropicFilteringMode(1); // already the mode: nothing
    EXPECT_TRUE(m_Device->CallsNamed("SetSamplerParams").empty());
    Texture::SetAnisotropicFilteringMode(0);
    auto calls = m_Device->CallsNamed("SetSamplerParams");
    // Both lists are sorted because this test checks which textures are reapplied, not in which
    // order.
    std::sort(calls.begin(), calls.end());
    std::vector<std::string> expected{Sampler(*a, 1, 0, 1), Sampler(*b, 1, 0, 1)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(calls, expected);

    LogCapture log;
    // One call breaks both bounds, and each is reported by its own message; the values read back
    // below are still 0 and 17.
    TextureSettings::SetAnisoLimits(0, 17);
    EXPECT_TRUE(log.Holds("gUserMinAniso < 1", "Runtime/Graphics/TextureSettings"));
    EXPECT_TRUE(log.Holds("gUserMaxAniso > 16", "Runtime/Graphics/TextureSettings"));
    int minAniso = 0, maxAniso = 0;
    TextureSettings::GetAnisoLimits(minAniso, maxAniso);
    EXPECT_EQ(minAniso, 0);
    EXPECT_EQ(maxAniso, 17);
}

TEST_F(TextureTest, ConsistencyCheckClampsFilterAndWrapOnly)
{
    Texture2D* texture = MakeTexture();
    const struct
    {
        // Filter is clamped to 0 - 2 and wrap to 0 - 1: 5 becomes 2 and -3 becomes 0, while -1
        // becomes 0 and 7 becomes 1. The last row is in range and stays.
        int filter, wrap, expectedFilter, expectedWrap;
    } cases[] = {{5, -3, 2, 0}, {-1, 7, 0, 1}, {1, 1, 1, 1}};
    for (const auto& c : cases)
    {
        texture->GetSettings().m_FilterMode = c.filter;
        texture->GetSettings().m_WrapMode = c.wrap;
        // Anisotropy 77 and bias -9 must come through unchanged; out-of-range anisotropy is
        // limited only when the settings are applied.
        texture->GetSettings().m_Aniso = 77;
        texture->GetSettings().m_MipBias = -9.0f;
        texture->CheckConsistency();
        EXPECT_EQ(texture->GetFilterMode(), c.expectedFilter) << c.filter;
        EXPECT_EQ(texture->GetWrapMode(), c.expectedWrap) << c.wrap;
        EXPECT_EQ(texture->GetAnisoLevel(), 77);
        EXPECT_EQ(texture->GetMipBias(), -9.0f);
    }
}

TEST_F(TextureTest, UnchangedSettingsAndMasterLimitSendNothingToTheDevice)
{
    Texture2D* texture = MakeTexture();
    m_Device->ClearCalls();
    texture->SetFilterMode(texture->GetFilterMode());
    texture->SetWrapMode(texture->GetWrapMode());
    texture->SetAnisoLevel(texture->GetAnisoLevel());
    texture->SetMipMapBias(texture->GetMipBias());
    texture->SetLightmapFormat(0);
    texture->SetStoredColorSpace(0);
    // Even with reload asked for, an equal limit returns before any texture is uploaded.
    Texture::SetMasterTextureLimit(Texture::GetMasterTextureLimit(), true);
    EXPECT_EQ(m_Device->Calls(), std::vector<std::string>{});

    texture->SetWrapMode(kTexWrapClamp);
    EXPECT_EQ(m_Device->CallsNamed("SetSamplerParams"), std::vector<std::string>{Sampler(*texture, 1, 1, 1)});

    // A new limit re-uploads every texture with that many top levels dropped.
    m_Device->ClearCalls();
    Texture::SetMasterTextureLimit(2, true);
    ASSERT_EQ(m_Device->CallsNamed("SendTexture2D").size(), 1u);
    // The searched tail reads: 3 mip levels (4x4, 2x2, 1x1), 1 for a full upload, limit 2, then
    // lightmap format 0 and colour space 0. The full chain is still sent; the limit goes along as
    // a separate value.
    EXPECT_NE(m_Device->CallsNamed("SendTexture2D")[0].find(", 3, 1, 2, 0, 0)"), std::string::npos)
        << m_Device->CallsNamed("SendTexture2D")[0];
    // A 4 x 4 texture has power-of-two sides and so no unscaled copy; one device texture is freed
    // before the new upload.
    EXPECT_EQ(m_Device->CallsNamed("FreeTexture").size(), 1u);
    // Without reload the limit waits for the next upload.
    m_Device->ClearCalls();
    Texture::SetMasterTextureLimit(1, false);
    EXPECT_TRUE(m_Device->CallsNamed("SendTexture2D").empty());
}
