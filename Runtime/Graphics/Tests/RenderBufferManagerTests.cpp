/*
 * Checks the pool that lends temporary render textures, takes them back and destroys the ones left
 * unused too long. A request goes through GetTempBuffer, which looks for a matching free texture
 * before making one; ReleaseTempBuffer moves it back to the free side, where GarbageCollect ages
 * it by a frame counter. Each test has its own pool in the fixture, apart from the last, which
 * uses the global one. Device capabilities, colour space and camera hooks are global state, so
 * TearDown puts them back.
 */
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Log checks compare this source as well as the text, so the same message from elsewhere would not
// count.
const char* const kSource = "Runtime/Graphics/RenderBufferManager";

// The fractions lie on either side of one half, so rounding to the nearest pixel gives different
// results from cutting off or rounding up.
float s_CameraWidth = 99.6f, s_CameraHeight = 50.2f;
bool CameraPixelSize(float& width, float& height)
{
    width = s_CameraWidth;
    height = s_CameraHeight;
    return true;
}
// Only the size hook is supplied; the other entry stays null.
const RenderTextureHooks kCameraHooks = {nullptr, &CameraPixelSize};

class RenderBufferManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_RenderTexture});
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        // The whole struct is copied before the changes below, so TearDown can restore it in one
        // assignment.
        m_SavedCaps = GetDeviceCaps();
        DeviceCaps& caps = GetDeviceCaps();
        // Everything the requests rely on is switched on, so a null result comes from the request
        // itself and not from a limit of the device.
        caps.supportsRenderTextures = true;
        caps.maxRenderTextureSize = 4096;
        caps.npotSupport = 2;
        caps.supportsCubeMaps = true;
        caps.supportsRenderToCubemap = true;
        for (bool& supported : caps.supportsRenderTextureFormat)
            supported = true;
    }
    void TearDown() override
    {
        // The pool gives up its textures first, while the objects and the device still exist; the
        // sweep then takes those made outside the pool.
        m_Pool.Cleanup();
        DestroyObjectsOfClassForTests(kClassIDTexture);
        DestroyGfxDevice();
        GetDeviceCaps() = m_SavedCaps;
        SetCurrentColorSpace(kGammaColorSpace);
        SetRenderTextureHooks(nullptr);
    }
    // Shortens requests to the parts a test cares about. The surface hint is passed as false here,
    // so a test that wants it must call the pool directly.
    RenderTexture* Get(int width, int height, int depth = 2, RenderTextureFormat color = kRTFormatARGB32,
                       bool cube = false, int readWrite = kRTReadWriteDefault)
    {
        return m_Pool.GetTempBuffer(width, height, depth, color, cube, false, readWrite);
    }
    // Each collection moves the pool's frame counter on by one, so the count stands for elapsed
    // frames.
    void Collect(int times)
    {
        for (int i = 0; i < times; ++i)
            m_Pool.GarbageCollect();
    }

    RecordingGfxDevice* m_Device = nullptr;
    DeviceCaps m_SavedCaps;
    RenderBufferManager m_Pool;
};

TEST_F(RenderBufferManagerTest, ReleasedTexturesAreLentAgainOldestReleaseFirst)
{
    // Both requests are alike, but the first texture is still lent when the second is made, so the
    // two must differ.
    RenderTexture* first = Get(256, 256);
    RenderTexture* second = Get(256, 256);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_STREQ(first->GetName(), "TempBuffer 1");
    EXPECT_STREQ(second->GetName(), "TempBuffer 2");
    EXPECT_EQ(first->GetHideFlags(), 4);
    EXPECT_EQ(first->GetWrapMode(), kTexWrapClamp);
    EXPECT_FALSE(first->IsCreated()); // made on the device on first use
    EXPECT_EQ(m_Pool.GetTakenCount(), 2);

    // A borrower changes the sampler and creates the texture; the next borrower gets the defaults, on the device too.
    ASSERT_TRUE(first->Create());
    first->SetFilterMode(kTexFilterNearest);
    first->SetWrapMode(kTexWrapRepeat);
    first->SetMipMap(true); // not part of the key
    // The release order decides who is lent next: the first one given back is the first one handed
    // out.
    m_Pool.ReleaseTempBuffer(first);
    m_Pool.ReleaseTempBuffer(second);
    EXPECT_EQ(m_Pool.GetFreeCount(), 2);

    // Cleared so that the sampler call found below can only come from lending the texture again,
    // not from the borrower's changes.
    m_Device->ClearCalls();
    // The surface hint differs from the first request, yet the same texture is expected, so the
    // hint is not part of the key and is set anew for each borrower.
    RenderTexture* again = m_Pool.GetTempBuffer(256, 256, 2, kRTFormatARGB32, false, true, kRTReadWriteDefault);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(again->IsCreated());
    EXPECT_EQ(again->GetFilterMode(), kTexFilterBilinear);
    EXPECT_EQ(again->GetWrapMode(), kTexWrapClamp);
    EXPECT_TRUE(again->GetSurfaceHint());
    const std::string id = std::to_string(again->GetTextureID());
    ASSERT_FALSE(m_Device->CallsNamed("SetSamplerParams").empty());
    // rfind with start position 0 matches only at the beginning, so this is a prefix test that
    // leaves the remaining arguments open.
    EXPECT_EQ(m_Device->CallsNamed("SetSamplerParams").back().rfind("SetSamplerParams(" + id + ", 2, 1, 1, ", 0), 0u);
    EXPECT_EQ(Get(256, 256), second);
    EXPECT_EQ(m_Pool.GetFreeCount(), 0);
    // Both free textures are lent again by now, so a new one is made. Its number is 3 because
    // lending an old texture again uses up no number.
    EXPECT_STREQ(Get(256, 256)->GetName(), "TempBuffer 3");
}

TEST_F(RenderBufferManagerTest, ARequestDifferingInAnyPartOfTheKeyGetsANewTexture)
{
    // Linear space is needed for the first row: in gamma space a texture does not keep sRGB, and
    // the two requests would then match.
    SetCurrentColorSpace(kLinearColorSpace);
    // Each row is set against a free 128 x 128 texture with depth 2, ARGB32, no cube and sRGB, and
    // names the part of the key that it changes.
    const struct
    {
        const char* name;
        int width, height, depth;
        RenderTextureFormat color;
        bool cube;
        int readWrite;
    } differing[] = {
        {"sRGB only", 128, 128, 2, kRTFormatARGB32, false, kRTReadWriteLinear},
        {"width", 64, 128, 2, kRTFormatARGB32, false, kRTReadWriteDefault},
        {"height", 128, 64, 2, kRTFormatARGB32, false, kRTReadWriteDefault},
        {"depth", 128, 128, 1, kRTFormatARGB32, false, kRTReadWriteDefault},
        {"colour", 128, 128, 2, kRTFormatRGB565, false, kRTReadWriteDefault},
        {"cube", 128, 128, 2, kRTFormatARGB32, true, kRTReadWriteDefault},
    };
    for (const auto& c : differing)
    {
        SCOPED_TRACE(c.name);
        RenderTexture* kept = Get(128, 128, 2, kRTFormatARGB32, false, kRTReadWriteSRGB);
        ASSERT_NE(kept, nullptr);
        EXPECT_TRUE(kept->GetSRGBReadWrite());
        m_Pool.ReleaseTempBuffer(kept);
        RenderTexture* other = Get(c.width, c.height, c.depth, c.color, c.cube, c.readWrite);
        ASSERT_NE(other, nullptr);
        EXPECT_NE(other, kept);
        // Both textures are free from here on, so the request below has to pick the right one by
        // its key.
        m_Pool.ReleaseTempBuffer(other);
        // The same key again finds the free one.
        EXPECT_EQ(Get(128, 128, 2, kRTFormatARGB32, false, kRTReadWriteSRGB), kept);
        // Empties the pool so that the next row cannot be given a texture left over from this one.
        m_Pool.Cleanup();
    }
}

TEST_F(RenderBufferManagerTest, AnSRGBRequestInGammaSpaceFindsTheTextureItGotBefore)
{
    // In gamma space the texture cannot keep sRGB, so the free one it made is what the same request finds again.
    RenderTexture* first = Get(64, 64, 2, kRTFormatARGB32, false, kRTReadWriteSRGB);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->GetSRGBReadWrite());
    m_Pool.ReleaseTempBuffer(first);
    // Comparing the request as asked would pit sRGB against a texture that reports false, and
    // every such call would make another texture.
    EXPECT_EQ(Get(64, 64, 2, kRTFormatARGB32, false, kRTReadWriteSRGB), first);
}

TEST_F(RenderBufferManagerTest, AFreeTextureLivesFifteenCollectionsAndDiesOnTheSixteenth)
{
    // The counter starts at 10, so the ages below must be measured from the release and not from
    // zero.
    Collect(10);
    RenderTexture* texture = Get(64, 64);
    RenderTexture* reused = Get(32, 32);
    // The texture will be destroyed during the test, so it is followed by id; a lookup that finds
    // nothing shows that it is gone.
    const SInt32 id = texture->GetInstanceID();
    m_Pool.ReleaseTempBuffer(texture);
    m_Pool.ReleaseTempBuffer(reused);
    ASSERT_EQ(m_Pool.GetFrameCounter(), 10);

    // The counter is now 24 and both free textures are 14 collections old.
    Collect(14);
    // Taken again before it expires, it starts over when given back.
    ASSERT_EQ(Get(32, 32), reused);
    m_Pool.ReleaseTempBuffer(reused);

    // At 25 the first texture's age is 25 - 10 = 15, which is still allowed. The next collection
    // makes it 16 and destroys it, while the other is only 2 old.
    Collect(1);
    EXPECT_EQ(m_Pool.GetFrameCounter(), 25);
    EXPECT_NE(Object::FindByInstanceID(id), nullptr);
    EXPECT_EQ(m_Pool.GetFreeCount(), 2);
    Collect(1);
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    EXPECT_EQ(m_Pool.GetFreeCount(), 1);
    // Given back at 24, the other one lasts until 39.
    const SInt32 reusedID = reused->GetInstanceID();
    // From 26 this leads to 39, an age of 39 - 24 = 15. One more makes 16, and the second texture
    // goes too.
    Collect(13);
    EXPECT_NE(Object::FindByInstanceID(reusedID), nullptr);
    Collect(1);
    EXPECT_EQ(Object::FindByInstanceID(reusedID), nullptr);
    EXPECT_EQ(m_Pool.GetFreeCount(), 0);
}

TEST_F(RenderBufferManagerTest, OnlyLentTexturesCanBeGivenBack)
{
    // Made directly through the class registry, so the pool has never lent it.
    auto* own = static_cast<RenderTexture*>(
        Object::CreateObjectOfClass(kClassIDRenderTexture, 0, kMemTexture, kCreateObjectDefault));
    RenderTexture* lent = Get(16, 16);
    LogCapture log;
    // Null is accepted without a message, unlike a texture the pool does not know as lent.
    m_Pool.ReleaseTempBuffer(nullptr);
    EXPECT_EQ(log.Entries(), 0u);
    m_Pool.ReleaseTempBuffer(own);
    EXPECT_TRUE(log.Holds("Attempting to release RenderTexture that were not gotten as a temp buffer", kSource));
    m_Pool.ReleaseTempBuffer(lent);
    // After the first release the texture is no longer lent, so the second is refused. Accepting
    // it would list the texture as free twice, and two borrowers could then get it at once.
    m_Pool.ReleaseTempBuffer(lent);
    // One message belongs to the foreign texture and one to the repeated release.
    EXPECT_EQ(log.Count("Attempting to release RenderTexture that were not gotten as a temp buffer", kSource), 2u);
    EXPECT_EQ(m_Pool.GetFreeCount(), 1);
    // Refusing a texture does not destroy it; it still belongs to whoever made it.
    EXPECT_NE(Object::FindByInstanceID(own->GetInstanceID()), nullptr);
}

TEST_F(RenderBufferManagerTest, SizesComeFromTheCurrentCameraAndCubeMapsMustBeSquarePowersOfTwo)
{
    // No camera is current.
    EXPECT_EQ(Get(-1, -1), nullptr);

    SetRenderTextureHooks(&kCameraHooks);
    // 99.6 x 50.2 is rounded to 100 x 50.
    RenderTexture* screen = Get(-1, -1);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetWidth(), 100);
    EXPECT_EQ(screen->GetHeight(), 50);
    // Each side is resolved by itself, so a camera width can go with a fixed height.
    RenderTexture* half = Get(-1, 16);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->GetWidth(), 100);
    EXPECT_EQ(half->GetHeight(), 16);

    // The three refusals differ: the camera gives 100 x 50, which is not square; 96 x 96 is square
    // but no power of two; 64 x 32 has powers of two but unequal sides.
    EXPECT_EQ(Get(-1, -1, 2, kRTFormatARGB32, true), nullptr);
    EXPECT_EQ(Get(96, 96, 2, kRTFormatARGB32, true), nullptr);
    EXPECT_EQ(Get(64, 32, 2, kRTFormatARGB32, true), nullptr);
    RenderTexture* cube = Get(64, 64, 2, kRTFormatARGB32, true);
    ASSERT_NE(cube, nullptr);
    EXPECT_TRUE(cube->IsCubemap());

    // The device's default formats stand in for 7 and 9, and the default HDR format is never sRGB.
    SetCurrentColorSpace(kLinearColorSpace);
    RenderTexture* color = Get(8, 8, 0, kRTFormatDefault);
    // sRGB is asked for outright and the colour space would allow it, so the false result below
    // comes from the format.
    RenderTexture* hdr = Get(8, 8, 0, kRTFormatDefaultHDR, false, kRTReadWriteSRGB);
    EXPECT_EQ(color->GetColorFormat(), m_Device->DefaultRenderTextureFormat());
    EXPECT_TRUE(color->GetSRGBReadWrite());
    EXPECT_EQ(hdr->GetColorFormat(), m_Device->DefaultHDRRenderTextureFormat());
    EXPECT_FALSE(hdr->GetSRGBReadWrite());
}

TEST_F(RenderBufferManagerTest, CleanupDestroysLentAndFreeTexturesAndSkipsThoseDestroyedElsewhere)
{
    RenderTexture* lent = Get(16, 16);
    RenderTexture* free = Get(32, 32);
    RenderTexture* gone = Get(64, 64);
    const SInt32 lentID = lent->GetInstanceID(), freeID = free->GetInstanceID();
    m_Pool.ReleaseTempBuffer(free);
    m_Pool.ReleaseTempBuffer(gone);
    // Destroyed behind the pool's back after being given back, so the pool still has an entry for
    // an object that no longer exists.
    DestroyObjectInstance(gone);

    // A request that would match the destroyed one makes a new texture.
    RenderTexture* fresh = Get(64, 64);
    ASSERT_NE(fresh, nullptr);
    // The stale entry still counts: the request passed over it without removing it, leaving it
    // beside the free 32 x 32 texture.
    EXPECT_EQ(m_Pool.GetFreeCount(), 2);

    // At this point the pool has two lent textures, one free and one stale entry. TearDown calls
    // Cleanup again, so it must also work on an empty pool.
    m_Pool.Cleanup();
    EXPECT_EQ(Object::FindByInstanceID(lentID), nullptr);
    EXPECT_EQ(Object::FindByInstanceID(freeID), nullptr);
    EXPECT_EQ(m_Pool.GetFreeCount(), 0);
    EXPECT_EQ(m_Pool.GetTakenCount(), 0);
    // Counting all render textures also covers the fresh one, whose id was not saved.
    EXPECT_EQ(Object::FindObjectsOfClass(kClassIDRenderTexture, nullptr, false), 0);
}

TEST_F(RenderBufferManagerTest, TheGlobalPoolLivesFromStartUpToShutdown)
{
    EXPECT_EQ(RenderBufferManager::Instance(), nullptr);
    // Called while no pool exists, which must do nothing.
    RenderBufferManager::CleanupInstance();
    RenderBufferManager::InitRenderBufferManager();
    ASSERT_NE(RenderBufferManager::Instance(), nullptr);
    RenderTexture* texture = RenderBufferManager::Instance()->GetTempBuffer(8, 8, 0, 0, false, false, 0);
    ASSERT_NE(texture, nullptr);
    const SInt32 id = texture->GetInstanceID();
    // This destroys the textures of the global pool, even one still lent; the pool itself is
    // removed by CleanupRenderBufferManager below.
    RenderBufferManager::CleanupInstance();
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    RenderBufferManager::CleanupRenderBufferManager();
    EXPECT_EQ(RenderBufferManager::Instance(), nullptr);
}
} // namespace
