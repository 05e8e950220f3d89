/*
 * Exercises render texture creation, activation, release, memory accounting, pixel grabs and
 * serialization against a device that records its calls as text. The fixture installs a fresh
 * device with generous capabilities, and its factory builds a described but not yet created
 * texture. A test then changes the global capabilities, clears the recorded calls, performs one
 * action and compares the call text, the captured log and the texture's own state. The device,
 * capabilities, colour space, hooks and enable switch are process-wide, so teardown puts them back
 * in a fixed order, and tests needing another device must tear down before starting it.
 */
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace transfertest;

namespace
{
const char* const kSource = "Runtime/Graphics/RenderTexture";

// A recording device whose size limit and vertical origin a test chooses; it may refuse every size, as a device
// does that refuses a target for a reason other than its size.
class RenderTargetTestDevice : public RecordingGfxDevice
{
public:
    // The flag is inherited, so it has to be assigned in the body and cannot go in the initializer
    // list.
    explicit RenderTargetTestDevice(bool openGLOrigin) { m_UsesOpenGLConventions = openGLOrigin; }
    // Counts first and decides afterwards, so a refused query is counted too. With the refusal
    // switch off, the answer comes straight from GfxDevice's own check, named explicitly to bypass
    // virtual dispatch.
    bool FitsRenderTargetLimit(int width, int height, int colorFormat, int depthFormat) const override
    {
        ++m_FitQueries;
        return !m_RefuseEverySize && GfxDevice::FitsRenderTargetLimit(width, height, colorFormat, depthFormat);
    }
    bool m_RefuseEverySize = false;
    // Mutable because the query it counts is a const method.
    mutable int m_FitQueries = 0;
};

// Formats numbers the way they appear in the recorded calls, so expected texts can be assembled
// from values. %g keeps six significant digits: 2048 gives "2048", but 1000000 would give "1e+06".
std::string Num(double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// Position and size handed out by the hook below. They match no texture rectangle used here, so a
// recorded viewport of 3, 5, 640, 480 can only have come from the hook.
int s_Viewport[4] = {3, 5, 640, 480};
bool CurrentViewport(int viewport[4])
{
    for (int i = 0; i < 4; ++i)
        viewport[i] = s_Viewport[i];
    return true;
}
// Lives at namespace scope because the hooks are installed by pointer and must outlast the call
// that installs them.
const RenderTextureHooks kViewportHooks = {&CurrentViewport, nullptr};

class RenderTextureTest : public testing::Test
{
protected:
    // Starts with a top-left origin, the case in which rendering to a texture is flipped. Tests
    // that need the other origin restart the device themselves.
    void SetUp() override { StartWithDevice(false); }
    // Also called in the middle of tests that switch devices, so it has to leave a state from
    // which StartWithDevice can run again. Texture pointers made earlier are dead afterwards.
    void TearDown() override
    {
        // A test may end with the static switch off, which would keep later tests from creating
        // any texture.
        RenderTexture::SetEnabled(true);
        // Must come before the device goes: destroying a created texture frees its surfaces
        // through the device.
        DestroyObjectsOfClassForTests(kClassIDTexture);
        DestroyGfxDevice();
        GetDeviceCaps() = m_SavedCaps;
        // Some tests reach this point while still in linear space, which would change the sRGB
        // results of the tests after them.
        SetCurrentColorSpace(kGammaColorSpace);
        SetRenderTextureHooks(nullptr);
    }
    // Installs a new device and opens up the capabilities, so that a test only has to take away
    // the one it is about. Calling it twice without TearDown between would save the test values as
    // if they were the originals.
    void StartWithDevice(bool openGLOrigin)
    {
        StartTestClassRegistry({&RegisterClass_RenderTexture});
        m_Device = TAVIX_NEW(RenderTargetTestDevice, kMemRenderer)(openGLOrigin);
        SetGfxDevice(m_Device);
        // Copied before the assignments below, since GetDeviceCaps returns a reference to the live
        // values.
        m_SavedCaps = GetDeviceCaps();
        DeviceCaps& caps = GetDeviceCaps();
        caps.supportsRenderTextures = true;
        caps.maxRenderTextureSize = 4096;
        caps.npotSupport = 2;
        caps.supportsCubeMaps = true;
        caps.supportsRenderToCubemap = true;
        caps.supportsMipmapGeneration = true;
        caps.nativeDepthTexture = true;
        caps.nativeShadowMap = true;
        for (bool& supported : caps.supportsRenderTextureFormat)
            supported = true;
    }
    // Returns a texture that is described but neither created nor awakened. Tests that rely on
    // ReleaseAll or the enable switch to reach it must call AwakeObject themselves. The default
    // depth format 2 costs 4 bytes per pixel in the memory tests, format 1 costs 2 and format 0
    // nothing.
    RenderTexture* Make(int width, int height, RenderTextureFormat color = kRTFormatARGB32, int depth = 2)
    {
        auto* texture = static_cast<RenderTexture*>(
            Object::CreateObjectOfClass(kClassIDRenderTexture, 0, kMemTexture, kCreateObjectDefault));
        // Reset runs ahead of the setters so that it cannot undo them.
        texture->Reset();
        texture->SetName("rt");
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->SetColorFormat(color);
        texture->SetDepthFormat(depth);
        return texture;
    }

    // Replaced at each device start and dangling once TearDown has destroyed the device.
    RenderTargetTestDevice* m_Device = nullptr;
    DeviceCaps m_SavedCaps;
};

TEST_F(RenderTextureTest, ASizeTheDeviceRefusesIsHalvedUntilItFits)
{
    // Both sides are halved together, but neither drops below 4. 4096x1024 at 2048 needs one
    // halving and gives 2048x512; 64x8 at 16 goes to 32x4 and then 16x4, not 16x2. The limit is
    // inclusive, so 512 at 512 stays.
    const struct
    {
        int width, height, limit;
        int expectedWidth, expectedHeight;
    } cases[] = {
        {4096, 1024, 2048, 2048, 512},
        {4096, 4096, 1024, 1024, 1024},
        {64, 8, 16, 16, 4},
        {512, 512, 512, 512, 512},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " @" + std::to_string(c.limit));
        GetDeviceCaps().maxRenderTextureSize = c.limit;
        RenderTexture* texture = Make(c.width, c.height);
        // Building the texture may record calls of its own; clearing them makes entry 0 below the
        // first call of Create.
        m_Device->ClearCalls();
        LogCapture log;
        ASSERT_TRUE(texture->Create());
        // Shrinking is silent: the caller learns of it only by reading the size back.
        EXPECT_EQ(log.Entries(), 0u);
        EXPECT_EQ(texture->GetWidth(), c.expectedWidth);
        EXPECT_EQ(texture->GetHeight(), c.expectedHeight);
        const std::string size = Num(c.expectedWidth) + ", " + Num(c.expectedHeight);
        EXPECT_EQ(m_Device->Calls().at(0), "NewColorSurface(" + Num(texture->GetTextureID()) + ", " + size + ", 0, 0)");
        // Texel sizes must follow the reduced size, so the first row expects 1/2048 and not
        // 1/4096.
        EXPECT_FLOAT_EQ(texture->GetTexelSizeX(), 1.0f / float(c.expectedWidth));
        EXPECT_FLOAT_EQ(texture->GetTexelSizeY(), 1.0f / float(c.expectedHeight));
    }
}

TEST_F(RenderTextureTest, ADeviceThatRefusesEverySizeStopsAtFourAndKeepsTheRequest)
{
    m_Device->m_RefuseEverySize = true;
    RenderTexture* texture = Make(1024, 64);
    m_Device->ClearCalls();
    LogCapture log;
    EXPECT_FALSE(texture->Create());
    EXPECT_TRUE(log.Holds("RenderTexture.Create failed: requested size is too large.", kSource));
    EXPECT_FALSE(texture->IsCreated());
    // The halved sizes are only tried out: after a failure the texture still holds the request, so
    // a later attempt starts from 1024x64 again.
    EXPECT_EQ(texture->GetWidth(), 1024);
    EXPECT_EQ(texture->GetHeight(), 64);
    // 1024, 512, ..., 4: the first query and eight halvings.
    EXPECT_EQ(m_Device->m_FitQueries, 9);
    EXPECT_TRUE(m_Device->CallsNamed("NewColorSurface").empty());
    EXPECT_EQ(RenderTexture::GetCreatedMemory(), 0);
}

TEST_F(RenderTextureTest, CreationRefusesWhatTheDescriptionOrTheDeviceCannotHave)
{
    // Each row breaks one condition and names the message it must produce. The 3000x100 row shows
    // that halving is reserved for power-of-two sizes: 1500x50 would fit the limit of 2048, yet
    // creation fails. A limit of 2 lies below the smallest side of 4 and has its own message.
    const struct
    {
        const char* name;
        int width, height;
        RenderTextureFormat format;
        bool cube;
        // Edits the live capabilities for one row. The lambdas capture nothing, which is what lets
        // them convert to a plain function pointer.
        void (*caps)(DeviceCaps&);
        const char* message;
    } cases[] = {
        {"npot too large", 3000, 100, kRTFormatARGB32, false, [](DeviceCaps& c) { c.maxRenderTextureSize = 2048; },
         "RenderTexture.Create failed: requested size is too large."},
        {"tiny limit", 256, 256, kRTFormatARGB32, false, [](DeviceCaps& c) { c.maxRenderTextureSize = 2; },
         "RenderTexture.Create failed: maxRenderTextureSize is too small"},
        {"cube not square", 256, 128, kRTFormatARGB32, true, [](DeviceCaps&) {},
         "RenderTexture.Create failed: cube maps must be power of two and width must match height"},
        {"cube of depth", 256, 256, kRTFormatDepth, true, [](DeviceCaps&) {},
         "RenderTexture.Create failed: cubemap not supported."},
        {"no cube targets", 64, 64, kRTFormatARGB32, true, [](DeviceCaps& c) { c.supportsRenderToCubemap = false; },
         "RenderTexture.Create failed: cubemap not supported."},
        {"format", 64, 64, kRTFormatARGB4444, false,
         [](DeviceCaps& c) { c.supportsRenderTextureFormat[kRTFormatARGB4444] = false; },
         "RenderTexture.Create failed: format unsupported."},
        {"npot", 100, 60, kRTFormatARGB32, false, [](DeviceCaps& c) { c.npotSupport = 0; },
         "RenderTexture.Create failed: non-power-of-two sizes not supported."},
        {"zero width", 0, 60, kRTFormatARGB32, false, [](DeviceCaps&) {},
         "RenderTexture.Create failed: width & height must be larger than 0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Saved per row and put back at the end of the loop body; otherwise the limit of 2 from
        // the second row would still apply to the rows after it.
        const DeviceCaps saved = GetDeviceCaps();
        c.caps(GetDeviceCaps());
        RenderTexture* texture = Make(c.width, c.height, c.format);
        texture->SetIsCubemap(c.cube);
        LogCapture log;
        EXPECT_FALSE(texture->Create());
        EXPECT_TRUE(log.Holds(c.message, kSource));
        // Exactly one entry, so a failure gives a single reason and stops there.
        EXPECT_EQ(log.Entries(), 1u);
        EXPECT_FALSE(texture->IsCreated());
        GetDeviceCaps() = saved;
    }

    // Without render textures, or with the switch off, creation fails quietly.
    RenderTexture* texture = Make(64, 64);
    LogCapture log;
    RenderTexture::SetEnabled(false);
    EXPECT_FALSE(texture->Create());
    // Switched back on so that the second failure can only be due to the missing capability.
    RenderTexture::SetEnabled(true);
    GetDeviceCaps().supportsRenderTextures = false;
    EXPECT_FALSE(texture->Create());
    EXPECT_EQ(log.Entries(), 0u);
}

TEST_F(RenderTextureTest, SurfacesCarryTheTextureIDsAndFlagsOfTheDescription)
{
    // The texture ID goes to one surface and the other gets 0. Colour formats put it on the colour
    // surface, native depth and shadow formats on the depth surface. A depth format without native
    // support falls back to the colour surface. The flags are 3 for a cube map with mips and 8 on
    // the depth surface of a shadow map.
    const struct
    {
        const char* name;
        RenderTextureFormat format;
        int depth;
        bool cube, mip, nativeDepth;
        bool colorGetsID;
        UInt32 colorFlags, depthFlags;
    } cases[] = {
        {"plain", kRTFormatARGB32, 2, false, false, true, true, 0, 0},
        {"cube with mips", kRTFormatARGB32, 1, true, true, true, true, 3, 0},
        {"native depth", kRTFormatDepth, 2, false, false, true, false, 0, 0},
        {"depth not native", kRTFormatDepth, 2, false, false, false, true, 0, 0},
        {"shadow map", kRTFormatShadowMap, 2, false, false, true, false, 0, 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set in every row, so no value carries over. Native shadow map support stays on from the
        // fixture.
        GetDeviceCaps().nativeDepthTexture = c.nativeDepth;
        RenderTexture* texture = Make(128, 128, c.format, c.depth);
        texture->SetIsCubemap(c.cube);
        texture->SetMipMap(c.mip);
        m_Device->ClearCalls();
        ASSERT_TRUE(texture->Create());
        const std::string id = Num(texture->GetTextureID());
        const std::vector<std::string> surfaces = {"NewColorSurface(" + (c.colorGetsID ? id : "0") + ", 128, 128, " +
                                                       Num(c.format) + ", " + Num(c.colorFlags) + ")",
                                                   "NewDepthSurface(" + (c.colorGetsID ? "0" : id) + ", 128, 128, " +
                                                       Num(c.depth) + ", " + Num(c.depthFlags) + ")"};
        // The arguments are texture ID, width, height, format and flags, so the plain row expects
        // its ID, then 128, 128, 0, 0.
        EXPECT_EQ(m_Device->CallsNamed("NewColorSurface").at(0), surfaces[0]);
        EXPECT_EQ(m_Device->CallsNamed("NewDepthSurface").at(0), surfaces[1]);
        EXPECT_FALSE(texture->HasSeparateDepth());
        // Depth formats are never filtered anisotropically.
        if (IsDepthRTFormat(c.format))
        {
            EXPECT_EQ(texture->GetAnisoLevel(), 0);
        }
    }

    // sRGB only when rendering in linear space and the format is not the default HDR one.
    SetCurrentColorSpace(kLinearColorSpace);
    RenderTexture* srgb = Make(64, 64);
    srgb->SetSRGBReadWrite(true);
    RenderTexture* hdr = Make(64, 64, kRTFormatARGBHalf);
    hdr->SetSRGBReadWrite(true);
    // Asking for sRGB is not enough: both textures were set to true, but the half-float one reads
    // back false, as does the one made in gamma space below.
    EXPECT_TRUE(srgb->GetSRGBReadWrite());
    EXPECT_FALSE(hdr->GetSRGBReadWrite());
    m_Device->ClearCalls();
    ASSERT_TRUE(srgb->Create());
    // The final 4 is the flag that sRGB adds; the same plain colour format gets 0 in the table
    // above.
    EXPECT_EQ(m_Device->CallsNamed("NewColorSurface").at(0),
              "NewColorSurface(" + Num(srgb->GetTextureID()) + ", 64, 64, 0, 4)");
    EXPECT_EQ(srgb->GetStoredColorSpace(), 1);
    SetCurrentColorSpace(kGammaColorSpace);
    RenderTexture* gamma = Make(64, 64);
    gamma->SetSRGBReadWrite(true);
    EXPECT_FALSE(gamma->GetSRGBReadWrite());
}

TEST_F(RenderTextureTest, AMipMappedNonPowerOfTwoTargetGetsNoMipLevels)
{
    // Width 100 is enough to rule out mips although 64 is a power of two. Creation still succeeds,
    // just with the flags at 0.
    RenderTexture* texture = Make(100, 64);
    texture->SetMipMap(true);
    m_Device->ClearCalls();
    ASSERT_TRUE(texture->Create());
    EXPECT_EQ(m_Device->CallsNamed("NewColorSurface").at(0),
              "NewColorSurface(" + Num(texture->GetTextureID()) + ", 100, 64, 0, 0)");

    // A device without mip-mapped targets stores false, silently.
    GetDeviceCaps().supportsMipmapGeneration = false;
    RenderTexture* plain = Make(64, 64);
    LogCapture log;
    plain->SetMipMap(true);
    EXPECT_FALSE(plain->GetMipMap());
    EXPECT_EQ(log.Entries(), 0u);
}

TEST_F(RenderTextureTest, ACreatedTextureRefusesChangesToItsDescription)
{
    RenderTexture* texture = Make(128, 64);
    ASSERT_TRUE(texture->Create());
    // Each row asks for a value other than the current one, so a setter that logged its message
    // but still stored the value would show up in the checks after the loop.
    const struct
    {
        void (*change)(RenderTexture&);
        const char* message;
    } changes[] = {
        {[](RenderTexture& t) { t.SetWidth(32); }, "Resizing of render texture that is loaded not supported!"},
        {[](RenderTexture& t) { t.SetHeight(32); }, "Resizing of render texture that is loaded not supported!"},
        {[](RenderTexture& t) { t.SetDepthFormat(0); },
         "Setting depth of render texture that is loaded not supported!"},
        {[](RenderTexture& t) { t.SetColorFormat(kRTFormatRGB565); },
         "Changing format of render texture that is loaded not supported!"},
        {[](RenderTexture& t) { t.SetIsCubemap(true); },
         "Setting cubemap mode of render texture that is loaded not supported!"},
        {[](RenderTexture& t) { t.SetMipMap(true); },
         "Setting mipmap mode of render texture that is loaded not supported!"},
        {[](RenderTexture& t) { t.SetSRGBReadWrite(true); },
         "Changing srgb mode of render texture that is loaded not supported!"},
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.message);
        LogCapture log;
        c.change(*texture);
        EXPECT_TRUE(log.Holds(c.message, kSource));
    }
    EXPECT_EQ(texture->GetWidth(), 128);
    EXPECT_EQ(texture->GetHeight(), 64);
    EXPECT_EQ(texture->GetDepthFormat(), 2);
    EXPECT_EQ(texture->GetColorFormat(), kRTFormatARGB32);
    EXPECT_FALSE(texture->IsCubemap());
    EXPECT_FALSE(texture->GetMipMap());

    // A mip-map setting that changes nothing is not a change.
    LogCapture log;
    // The texture already has mips off, so the setter has to compare values before it complains
    // about the created state.
    texture->SetMipMap(false);
    EXPECT_EQ(log.Entries(), 0u);
    // Released, it takes changes again.
    texture->Release();
    texture->SetWidth(32);
    EXPECT_EQ(texture->GetWidth(), 32);
}

TEST_F(RenderTextureTest, AwakeMakesTheDescriptionConsistent)
{
    RenderTexture* npot = Make(100, 64);
    // Written straight into the settings, so that the awake call is what has to correct it. A
    // width of 100 forces clamping, while 128x64 below keeps repeat: the sides must be powers of
    // two but need not be equal.
    npot->GetSettings().m_WrapMode = kTexWrapRepeat;
    npot->AwakeObject(kAwakeFromCode);
    EXPECT_EQ(npot->GetWrapMode(), kTexWrapClamp);

    RenderTexture* pot = Make(128, 64);
    pot->GetSettings().m_WrapMode = kTexWrapRepeat;
    pot->AwakeObject(kAwakeFromCode);
    EXPECT_EQ(pot->GetWrapMode(), kTexWrapRepeat);

    // The setters accept 0 and -3; awakening raises both sides to 1. As 1 is a power of two, the
    // clamped wrap mode expected below comes from the depth format and not from the size.
    RenderTexture* depth = Make(0, -3, kRTFormatDepth);
    depth->GetSettings().m_WrapMode = kTexWrapRepeat;
    depth->SetMipMap(true);
    depth->AwakeObject(kAwakeFromCode);
    EXPECT_EQ(depth->GetWidth(), 1);
    EXPECT_EQ(depth->GetHeight(), 1);
    EXPECT_FALSE(depth->GetMipMap());
    EXPECT_EQ(depth->GetWrapMode(), kTexWrapClamp);

    // A cube map takes its height from its width, so 16 becomes 64, and the vertical texel size
    // must be worked out after that correction.
    RenderTexture* cube = Make(64, 16);
    cube->SetIsCubemap(true);
    cube->AwakeObject(kAwakeFromCode);
    EXPECT_EQ(cube->GetHeight(), 64);
    EXPECT_EQ(cube->GetDimension(), kTexDimCUBE);
    EXPECT_FLOAT_EQ(cube->GetTexelSizeY(), 1.0f / 64.0f);
}

TEST_F(RenderTextureTest, ActivatingBindsTheSurfacesSetsTheViewportAndFlipsOnUpsideDownDevices)
{
    SetRenderTextureHooks(&kViewportHooks);
    for (bool openGLOrigin : {false, true})
    {
        SCOPED_TRACE(openGLOrigin ? "bottom-left origin" : "top-left origin");
        // Each pass replaces the device that is already running. TearDown also clears the hooks,
        // which is why they are installed again after the restart.
        TearDown();
        StartWithDevice(openGLOrigin);
        SetRenderTextureHooks(&kViewportHooks);
        RenderTexture* texture = Make(128, 32);

        m_Device->ClearCalls();
        // No Create call comes first: activating creates the surfaces on demand. The result is
        // true because the target changed.
        EXPECT_TRUE(RenderTexture::SetActive(texture));
        ASSERT_TRUE(texture->IsCreated());
        EXPECT_EQ(RenderTexture::GetActive(), texture);
        EXPECT_EQ(m_Device->ActiveColorSurface(0), texture->GetColorSurface());
        EXPECT_EQ(m_Device->ActiveDepthSurface(), texture->GetDepthSurface());
        // The recorder writes pointers as "ptr" or "null", so the text stays stable between runs;
        // the two lines before this compare the actual surfaces. The last number is SetActive's
        // second argument, -1 when omitted and 2 in the call further down.
        EXPECT_EQ(m_Device->CallsNamed("BindRenderTargets").at(0), "BindRenderTargets(1, ptr, ptr, -1)");
        // The last recorded viewport is checked because that is the one left in effect.
        EXPECT_EQ(m_Device->CallsNamed("SetViewport").back(), "SetViewport(0, 0, 128, 32)");
        EXPECT_EQ(m_Device->CallsNamed("SetFlipProjectionY").back(),
                  openGLOrigin ? "SetFlipProjectionY(false)" : "SetFlipProjectionY(true)");

        // The same surfaces again change nothing.
        m_Device->ClearCalls();
        EXPECT_FALSE(RenderTexture::SetActive(texture));
        EXPECT_TRUE(m_Device->CallsNamed("SetViewport").empty());

        // The back buffer takes the render manager's viewport and is never flipped.
        m_Device->ClearCalls();
        EXPECT_TRUE(RenderTexture::SetActive(nullptr));
        EXPECT_EQ(RenderTexture::GetActive(), nullptr);
        EXPECT_EQ(m_Device->CallsNamed("BindRenderTargets").at(0), "BindRenderTargets(1, null, null, -1)");
        EXPECT_EQ(m_Device->CallsNamed("SetViewport").back(), "SetViewport(3, 5, 640, 480)");
        EXPECT_EQ(m_Device->CallsNamed("SetFlipProjectionY").back(), "SetFlipProjectionY(false)");

        // Keeping the viewport leaves it alone.
        m_Device->ClearCalls();
        EXPECT_TRUE(RenderTexture::SetActive(texture, 2, kRTActiveKeepViewport));
        EXPECT_EQ(m_Device->CallsNamed("BindRenderTargets").at(0), "BindRenderTargets(1, ptr, ptr, 2)");
        EXPECT_TRUE(m_Device->CallsNamed("SetViewport").empty());
        // Goes back to the back buffer so that the next TearDown does not destroy the active
        // texture, which would be reported in the log.
        RenderTexture::SetActive(nullptr);
    }
}

TEST_F(RenderTextureTest, ATextureThatCannotBeCreatedLeavesTheBackBufferActive)
{
    GetDeviceCaps().maxRenderTextureSize = 256;
    // Neither side is a power of two, so this size is refused and not halved down to the limit of
    // 256.
    RenderTexture* tooLarge = Make(1000, 300);
    RenderTexture* fine = Make(64, 64);
    // Awakening makes the texture reachable when the switch is turned off further down.
    fine->AwakeObject(kAwakeFromCode);
    ASSERT_TRUE(RenderTexture::SetActive(fine));

    LogCapture log;
    m_Device->ClearCalls();
    // True although the requested texture failed: the target still changed, from the 64x64 texture
    // to the back buffer.
    EXPECT_TRUE(RenderTexture::SetActive(tooLarge));
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_EQ(m_Device->ActiveColorSurface(0), nullptr);
    EXPECT_EQ(m_Device->CallsNamed("SetFlipProjectionY").back(), "SetFlipProjectionY(false)");

    // With the switch off every texture is released and the back buffer stays the target.
    ASSERT_TRUE(RenderTexture::SetActive(fine));
    RenderTexture::SetEnabled(false);
    EXPECT_FALSE(fine->IsCreated());
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_FALSE(RenderTexture::IsEnabled());
    // With the switch off, activation must not create surfaces on demand as it otherwise does.
    RenderTexture::SetActive(fine);
    EXPECT_FALSE(fine->IsCreated());
    EXPECT_EQ(m_Device->ActiveColorSurface(0), nullptr);
}

TEST_F(RenderTextureTest, ReleasingAndDestroyingFreeTheSurfacesAndTheirMemory)
{
    RenderTexture* a = Make(256, 256);
    RenderTexture* b = Make(64, 32, kRTFormatARGBHalf, 1);
    a->AwakeObject(kAwakeFromCode);
    b->AwakeObject(kAwakeFromCode);
    ASSERT_TRUE(a->Create());
    ASSERT_TRUE(b->Create());
    // Colour plus depth bytes per pixel: 65536 * 8 = 524288 for the first texture and 2048 * 10 =
    // 20480 for the second, 544768 together.
    EXPECT_EQ(RenderTexture::GetCreatedMemory(), 256 * 256 * (4 + 4) + 64 * 32 * (8 + 2));
    // Creating again frees the old surfaces first and counts once.
    ASSERT_TRUE(a->Create());
    EXPECT_EQ(RenderTexture::GetCreatedMemory(), 256 * 256 * (4 + 4) + 64 * 32 * (8 + 2));

    // Releasing the active texture reports it and leaves no texture recorded as active.
    ASSERT_TRUE(RenderTexture::SetActive(a));
    m_Device->ClearCalls();
    {
        LogCapture log;
        a->Release();
        EXPECT_TRUE(log.Holds("Releasing render texture that is set to be RenderTexture.active!", kSource));
    }
    // One call for the colour surface and one for the depth surface.
    EXPECT_EQ(m_Device->CallsNamed("FreeRenderSurface").size(), 2u);
    EXPECT_EQ(m_Device->GetActiveRenderTexture(), nullptr);
    EXPECT_FALSE(a->IsCreated());
    EXPECT_EQ(RenderTexture::GetCreatedMemory(), 64 * 32 * (8 + 2));

    // Destruction releases too; a released texture is created again on demand.
    m_Device->ClearCalls();
    // Destroyed without a Release call before it, so the two frees recorded next come from
    // destruction itself.
    DestroyObjectInstance(b);
    EXPECT_EQ(m_Device->CallsNamed("FreeRenderSurface").size(), 2u);
    EXPECT_EQ(RenderTexture::GetCreatedMemory(), 0);
    // The texture was released above; asking for its surface creates it again, which gives
    // ReleaseAll something to free.
    EXPECT_NE(a->GetColorSurface(), nullptr);

    // ReleaseAll reaches every texture that had its awake call.
    RenderTexture::ReleaseAll();
    EXPECT_FALSE(a->IsCreated());
    EXPECT_EQ(RenderTexture::GetCreatedMemory(), 0);
}

TEST_F(RenderTextureTest, MemoryEstimatesFollowTheFormatTable)
{
    // Indexed by format value, so it needs one entry per format: with a larger format count the
    // loop would read past its end. Format 11, just beyond the table, must cost 0.
    const int bytes[] = {4, 4, 8, 4, 2, 2, 2, 4, 4, 8, 8};
    for (int format = 0; format < kRenderTextureFormatCount; ++format)
        EXPECT_EQ(RenderTextureFormatBytesPerPixel(format), bytes[format]) << format;
    EXPECT_EQ(RenderTextureFormatBytesPerPixel(11), 0);

    DeviceCaps& caps = GetDeviceCaps();
    // Native shadow maps stay off for the whole table; native depth and mip support are set by
    // each row.
    caps.nativeDepthTexture = false;
    caps.nativeShadowMap = false;
    // Six faces multiply only the colour part: 64*64*8*6 + 64*64*4 = 212992. Mips add a third,
    // rounded down: 16384 + 5461 = 21845, and nothing if the device cannot generate them. A native
    // depth format is counted once, at 4 bytes and not 8. The last row's colour part is exactly
    // 2^32, hence the 64-bit casts.
    const struct
    {
        int width, height;
        RenderTextureFormat color;
        int depth;
        bool cube, mip, deviceMips, nativeDepth;
        SInt64 expected;
    } cases[] = {
        {256, 128, kRTFormatARGB32, 0, false, false, true, false, 256 * 128 * 4},
        {256, 128, kRTFormatRGB565, 1, false, false, true, false, 256 * 128 * (2 + 2)},
        {64, 64, kRTFormatARGBHalf, 2, true, false, true, false, 64 * 64 * 8 * 6 + 64 * 64 * 4},
        {64, 64, kRTFormatARGB32, 0, false, true, true, false, 64 * 64 * 4 + 64 * 64 * 4 / 3},
        {64, 64, kRTFormatARGB32, 0, false, true, false, false, 64 * 64 * 4},
        {64, 64, kRTFormatDepth, 2, false, false, true, false, 64 * 64 * (4 + 4)},
        {64, 64, kRTFormatDepth, 2, false, false, true, true, 64 * 64 * 4},
        {8192, 8192, kRTFormatARGB64, 2, true, true, true, false,
         (SInt64(8192) * 8192 * 8 * 6) * 4 / 3 + SInt64(8192) * 8192 * 4},
    };
    for (const auto& c : cases)
    {
        caps.supportsMipmapGeneration = c.deviceMips;
        caps.nativeDepthTexture = c.nativeDepth;
        EXPECT_EQ(EstimateRenderTextureMemory(c.width, c.height, c.color, c.depth, c.cube, c.mip), c.expected)
            << c.width << "x" << c.height << " format " << c.color;
    }
    // A stored size no device can hold gives a large estimate, not an overflow.
    EXPECT_GT(EstimateRenderTextureMemory(0x7FFFFFFF, 0x7FFFFFFF, kRTFormatARGB64, 2, true, true), SInt64(1) << 52);
}

TEST_F(RenderTextureTest, GrabPixelsCopiesTheRectangleCutToTheTexture)
{
    RenderTexture* texture = Make(64, 32);
    // The rectangle is clipped at both edges and its size shrinks with it: -5, -2, 20, 10 becomes
    // 0, 0, 15, 8. In the last row the right edge lies at -30 + 20 = -10, so nothing is left to
    // copy.
    const struct
    {
        int x, y, width, height;
        const char* expected; // null: nothing copied
    } cases[] = {
        {4, 6, 10, 12, "CopyScreenToSurface(ptr, 0, 4, 6, 10, 12)"},
        {-5, -2, 20, 10, "CopyScreenToSurface(ptr, 0, 0, 0, 15, 8)"},
        {0, 0, 500, 400, "CopyScreenToSurface(ptr, 0, 0, 0, 64, 32)"},
        {-30, 0, 20, 10, nullptr},
    };
    for (const auto& c : cases)
    {
        m_Device->ClearCalls();
        texture->GrabPixels(c.x, c.y, c.width, c.height);
        // Filtered by name because the first grab also creates the texture, which records surface
        // calls as well.
        const std::vector<std::string> copies = m_Device->CallsNamed("CopyScreenToSurface");
        if (c.expected == nullptr)
            EXPECT_TRUE(copies.empty());
        else
            EXPECT_EQ(copies.at(0), c.expected);
    }
    EXPECT_TRUE(texture->IsCreated());
}

TEST_F(RenderTextureTest, VerticalTexelSizeAndSRGBWritesFollowTheDevice)
{
    RenderTexture* texture = Make(64, 32);
    ASSERT_TRUE(texture->Create());
    // On a top-left origin device true makes the height negative. False restores the positive
    // value, so the sign is set anew each time and not toggled.
    texture->CorrectVerticalTexelSize(true);
    EXPECT_FLOAT_EQ(texture->GetTexelSizeY(), -1.0f / 32.0f);
    texture->CorrectVerticalTexelSize(false);
    EXPECT_FLOAT_EQ(texture->GetTexelSizeY(), 1.0f / 32.0f);

    m_Device->ClearCalls();
    // Three calls give three results: the back buffer in gamma space is off, the back buffer in
    // linear space is on, and a texture without sRGB is off even in linear space.
    RenderTexture::SetSRGBWrite(nullptr);
    SetCurrentColorSpace(kLinearColorSpace);
    RenderTexture::SetSRGBWrite(nullptr);
    RenderTexture::SetSRGBWrite(texture);
    EXPECT_EQ(m_Device->CallsNamed("EnableSRGBWrite"),
              (std::vector<std::string>{"EnableSRGBWrite(false)", "EnableSRGBWrite(true)", "EnableSRGBWrite(false)"}));

    TearDown();
    StartWithDevice(true);
    RenderTexture* upright = Make(64, 32);
    ASSERT_TRUE(upright->Create());
    // With a bottom-left origin the same request leaves the sign positive.
    upright->CorrectVerticalTexelSize(true);
    EXPECT_FLOAT_EQ(upright->GetTexelSizeY(), 1.0f / 32.0f);
}

TEST_F(RenderTextureTest, TheStoredFormRoundTripsThroughEveryBackEnd)
{
    // The values differ from those of the 1x1 textures being read into, so a field that a reader
    // skips shows up. The texture is neither awakened nor created, so the unequal sides of a cube
    // map are stored as they stand.
    RenderTexture* source = Make(320, 200, kRTFormatARGB4444, 1);
    source->SetIsCubemap(true);
    source->SetMipMap(true);
    source->GetSettings().m_FilterMode = kTexFilterTrilinear;
    source->GetSettings().m_MipBias = -0.5f;

    const RoundTrip<RenderTexture> trip = RoundTripThroughEveryReader(*source, [&] { return Make(1, 1); });
    const TypeTree& tree = trip.stored.tree;
    EXPECT_EQ(tree.m_Type, "RenderTexture");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"m_Name", "string"},     {"m_Width", "int"},       {"m_Height", "int"},
        {"m_DepthFormat", "int"}, {"m_ColorFormat", "int"}, {"m_IsCubemap", "bool"},
        {"m_MipMap", "bool"},     {"m_SRGB", "bool"},       {"m_TextureSettings", "GLTextureSettings"}};
    std::vector<std::pair<std::string, std::string>> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.emplace_back(child.m_Name.c_str(), child.m_Type.c_str());
    // Compares names, types and order together, so moving a field fails here too.
    EXPECT_EQ(fields, expected);
    EXPECT_TRUE(FindTypeTreeNodeByPath(tree, "m_SRGB")->AlignsAfter());

    const Bytes& bytes = trip.stored.bytes;
    // Name, four ints with the depth format before the colour format, three bools padded to 4, the settings.
    Bytes fixed;
    PutString(fixed, "rt", true);
    // Width, height, depth format 1, and 5 as the value of the ARGB4444 colour format.
    for (SInt32 value : {320, 200, 1, 5})
        PutSInt32(fixed, value);
    // Cube map and mips on, sRGB off, then one byte of padding.
    fixed.insert(fixed.end(), {1, 1, 0, 0});
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + SInt64(fixed.size())), fixed);
    // The remaining 16 bytes belong to the texture settings, whose contents are checked through
    // the copies below.
    EXPECT_EQ(bytes.size(), fixed.size() + 16);

    trip.ForEachCopy(
        [](RenderTexture& read)
        {
            EXPECT_EQ(read.GetWidth(), 320);
            // The height stays at 200 though this is a cube map: the copies are compared as read,
            // before an awake call would raise it to 320.
            EXPECT_EQ(read.GetHeight(), 200);
            EXPECT_EQ(read.GetDepthFormat(), 1);
            EXPECT_EQ(read.GetColorFormat(), kRTFormatARGB4444);
            EXPECT_TRUE(read.IsCubemap());
            EXPECT_TRUE(read.GetMipMap());
            EXPECT_EQ(read.GetFilterMode(), kTexFilterTrilinear);
            EXPECT_FLOAT_EQ(read.GetMipBias(), -0.5f);
            EXPECT_STREQ(read.GetName(), "rt");
        });
}
} // namespace
