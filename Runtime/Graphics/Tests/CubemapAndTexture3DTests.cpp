/*
 * Checks how cube maps and volume textures validate their size, upload to the graphics device and
 * survive being stored and read back. The fixture installs a recording device, so a test typically
 * sets up a texture in CPU memory, clears the recorded calls, triggers an upload and compares what
 * was recorded as text. Captured log messages tell which check refused an input. Device
 * capabilities are global state: the fixture saves them, tests may change them, and the teardown
 * puts them back. Tests leave their textures for the teardown to destroy.
 */
#include "Runtime/BaseClasses/NewObject.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace transfertest;

namespace
{
const char* const kCubemapSource = "Runtime/Graphics/CubemapTexture";
const char* const kTexture3DSource = "Runtime/Graphics/Texture3D";
const char* const kTexture2DSource = "Runtime/Graphics/Texture2D";

class CubemapAndTexture3DTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_Texture2D, &RegisterClass_Cubemap, &RegisterClass_Texture3D});
        // The device is installed before the capabilities are saved, so the saved copy describes
        // the state with this device in place. Both flags are then forced on, which keeps the
        // upload tests independent of the values found there.
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        m_SavedCaps = GetDeviceCaps();
        GetDeviceCaps().supportsCubeMaps = true;
        GetDeviceCaps().supports3DTextures = true;
    }
    void TearDown() override
    {
        // Textures go first, while a device is still installed, because releasing a texture on the
        // device goes through that device. The capabilities are restored last.
        DestroyObjectsOfClassForTests(kClassIDTexture);
        DestroyGfxDevice();
        GetDeviceCaps() = m_SavedCaps;
    }
    // Gives back a named texture that has no image yet. The caller does not delete it; the sweep
    // in TearDown does.
    template <class T> static T* Create()
    {
        T* texture = NewResetObject<T>(kMemTexture);
        texture->SetName("tex");
        return texture;
    }
    // Builds the text to compare with a recorded call: "FreeTexture" and "7" give
    // "FreeTexture(7)". Arguments must be separated by a comma and one space to match.
    std::string Expected(const char* name, const std::string& arguments) const
    {
        return std::string(name) + "(" + arguments + ")";
    }

    // Handed to SetGfxDevice and destroyed through DestroyGfxDevice, so the fixture must not
    // delete it as well.
    RecordingGfxDevice* m_Device = nullptr;
    DeviceCaps m_SavedCaps;
};

TEST_F(CubemapAndTexture3DTest, SetUpRefusesSizesTheDeviceCannotTake)
{
    const struct
    {
        // Selects the class under test: a Cubemap when true, a Texture3D when false.
        bool cube;
        int width, height, depth;
        const char* message;
    } refused[] = {
        {true, 128, 64, 6, "Cubemap faces must be square"},     {true, 96, 96, 6, "Texture has non-power of two size"},
        {true, 64, 48, 6, "Texture has non-power of two size"}, {true, 0, 0, 6, "Texture has non-power of two size"},
        {false, 4, 4, 3, "Texture has non-power of two size"},  {false, 12, 4, 4, "Texture has non-power of two size"},
        {false, 4, 4, 0, "Texture has non-power of two size"},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.depth));
        LogCapture log;
        // Both kinds are handled through their common base; InitTexture is virtual, so the size
        // rules of the derived class still apply. 128 x 64 consists of powers of two and gets the
        // square message, while 64 x 48 breaks both rules and gets the power-of-two one, so that
        // rule has to be tested first.
        Texture2D* texture =
            c.cube ? static_cast<Texture2D*>(Create<Cubemap>()) : static_cast<Texture2D*>(Create<Texture3D>());
        EXPECT_FALSE(texture->InitTexture(c.width, c.height, kTexFormatRGBA32, 0, c.depth));
        EXPECT_TRUE(log.Holds(c.message, c.cube ? kCubemapSource : kTexture3DSource)) << log.Text();
        // One refusal must log exactly one message, and it must leave no pixel buffer behind.
        EXPECT_EQ(log.Entries(), 1u);
        EXPECT_EQ(texture->GetRawImageData(), nullptr);
    }

    // Accepted: a cube map always has six faces, a volume as many slices as its depth.
    Cubemap* cube = Create<Cubemap>();
    // The requested image count of 1 is overridden: the cube still ends up with six faces.
    ASSERT_TRUE(cube->InitTexture(8, 8, kTexFormatRGBA32, kInitTextureMipMap, 1));
    EXPECT_EQ(cube->GetImageCount(), 6);
    // The size covers one face with its level chain, not the whole cube: 85 pixels of 4 bytes are
    // 340 bytes.
    EXPECT_EQ(cube->GetCompleteImageSize(), (64 + 16 + 4 + 1) * 4);
    EXPECT_EQ(cube->GetDimension(), kTexDimCUBE);
    Texture3D* volume = Create<Texture3D>();
    ASSERT_TRUE(volume->InitTexture(4, 2, kTexFormatAlpha8, 0, 8));
    EXPECT_EQ(volume->GetDepth(), 8);
    EXPECT_EQ(volume->GetDimension(), kTexDim3D);
}

TEST_F(CubemapAndTexture3DTest, CubeUploadSendsSixFacesAndForcesClamp)
{
    Cubemap* cube = Create<Cubemap>();
    ASSERT_TRUE(cube->InitTexture(4, 4, kTexFormatRGBA32, kInitTextureMipMap, 6));
    // Repeat is set on purpose, so that the clamp mode seen after the upload can only come from
    // the upload itself.
    cube->GetSettings().m_WrapMode = kTexWrapRepeat;
    m_Device->ClearCalls();
    cube->UpdateImageData();

    // The total and the per-face size in the expected call follow from 21 pixels a face: 21 * 4 =
    // 84 bytes, and six faces make 504.
    const std::string id = std::to_string(cube->GetTextureID());
    // 4 x 4 + 2 x 2 + 1 x 1 pixels of 4 bytes per face, three levels.
    EXPECT_EQ(m_Device->CallsNamed("SendTextureCube"),
              std::vector<std::string>{Expected("SendTextureCube", id + ", ptr, 504, 84, 4, 4, 3, 0, 0")});
    EXPECT_EQ(cube->GetWrapMode(), kTexWrapClamp);
    EXPECT_EQ(m_Device->CallsNamed("SetSamplerParams"),
              std::vector<std::string>{Expected("SetSamplerParams", id + ", 4, 1, 1, 1, true, 0")});
    EXPECT_TRUE(cube->IsUploaded());
    EXPECT_TRUE(m_Device->CallsNamed("SendTexture2D").empty());

    // The CPU copy stays even for an unreadable cube map, and a reload sends the faces again in full.
    cube->SetIsReadable(false);
    // Clearing again separates the reload from the first upload. The reload frees the texture and
    // sends it under the same name; the expected arguments differ from the first upload just in
    // the next to last one, 1 instead of 0.
    m_Device->ClearCalls();
    cube->ReloadToGfxDevice();
    EXPECT_NE(cube->GetRawImageData(), nullptr);
    EXPECT_EQ(m_Device->CallsNamed("FreeTexture"), std::vector<std::string>{Expected("FreeTexture", id)});
    EXPECT_EQ(m_Device->CallsNamed("SendTextureCube"),
              std::vector<std::string>{Expected("SendTextureCube", id + ", ptr, 504, 84, 4, 4, 3, 1, 0")});
}

TEST_F(CubemapAndTexture3DTest, CubeWithoutDeviceSupportSendsNothingAndSaysNothing)
{
    GetDeviceCaps().supportsCubeMaps = false;
    Cubemap* cube = Create<Cubemap>();
    // Missing device support does not stop the CPU side: the set-up still succeeds, and the upload
    // is what gets skipped.
    ASSERT_TRUE(cube->InitTexture(4, 4, kTexFormatRGBA32, 0, 6));
    m_Device->ClearCalls();
    LogCapture log;
    cube->UpdateImageData();
    // Waking the object is a second route that could upload, so it has to stay silent too. The
    // check below covers every recorded call, sampler settings included.
    cube->AwakeObject(kAwakeReadOnMainThread);
    EXPECT_TRUE(m_Device->Calls().empty());
    EXPECT_EQ(log.Entries(), 0u) << log.Text();
    EXPECT_FALSE(cube->IsUploaded());
}

TEST_F(CubemapAndTexture3DTest, CubeDataThatIsNotSixSquareFacesIsNotSent)
{
    // What a damaged file can hand over: the base set-up accepts any image count and size.
    const struct
    {
        // Two shapes have the wrong number of faces and one is not square. The last is square with
        // six images, yet its size of 6 is no power of two, and it must be refused with the same
        // text.
        int width, height, images;
    } shapes[] = {{4, 4, 1}, {4, 4, 5}, {4, 8, 6}, {6, 6, 6}};
    for (const auto& s : shapes)
    {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " x" + std::to_string(s.images));
        Cubemap* cube = Create<Cubemap>();
        // The qualified name bypasses the virtual call, and with it the cube map's own size
        // checks, which would refuse or correct these shapes.
        ASSERT_TRUE(cube->Texture2D::InitTexture(s.width, s.height, kTexFormatRGBA32, 0, s.images));
        m_Device->ClearCalls();
        LogCapture log;
        cube->UpdateImageData();
        EXPECT_TRUE(log.Holds("GetGLWidth() != GetGLHeight() || m_ImageCount != 6", kCubemapSource)) << log.Text();
        EXPECT_TRUE(m_Device->CallsNamed("SendTextureCube").empty());
        EXPECT_FALSE(cube->IsUploaded());
    }
}

TEST_F(CubemapAndTexture3DTest, FacesAreImagesOfThePixelOperations)
{
    Cubemap* cube = Create<Cubemap>();
    ASSERT_TRUE(cube->InitTexture(2, 2, kTexFormatRGBA32, 0, 6));
    // GetCompleteImageSize counts one face, so clearing the whole cube takes six times that.
    // Without it the zero expected from face 4 below would rest on uninitialised bytes.
    std::memset(cube->GetRawImageData(), 0, std::size_t(6) * cube->GetCompleteImageSize());
    cube->SetPixel(5, 1, 0, ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f));
    const UInt8* face5 = cube->GetRawImageData(5);
    // Pixel (1, 0) is the second pixel of the first row, so its four bytes start at offset 4 of
    // the face.
    EXPECT_EQ(std::vector<UInt8>(face5 + 4, face5 + 8), (std::vector<UInt8>{255, 0, 0, 255}));
    EXPECT_EQ(cube->GetPixel(5, 1, 0).r, 1.0f);
    EXPECT_EQ(cube->GetPixel(4, 1, 0).r, 0.0f);

    LogCapture log;
    // Face 6 is one past the last. The message comes from the Texture2D source because the range
    // check sits in the base class.
    cube->SetPixel(6, 0, 0, ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_TRUE(log.Holds("SetPixel called on an undefined image (valid values are 0 - 5", kTexture2DSource))
        << log.Text();
}

TEST_F(CubemapAndTexture3DTest, ScriptCreateAndApply)
{
    Cubemap* cube = Cubemap::CreateFromScript(2, kTexFormatRGBA32, true);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetImageCount(), 6);
    EXPECT_EQ(cube->GetDataWidth(), 2);
    EXPECT_EQ(cube->GetTextureFormat(), kTexFormatRGBA32);

    // Apply with levels rebuilds them from level 0 of every face before the upload.
    for (int face = 0; face < 6; ++face)
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y)
                cube->SetPixel(face, x, y, ColorRGBA(face / 5.0f, 0.0f, 0.0f, 1.0f));
    m_Device->ClearCalls();
    cube->ApplyFromScript(true);
    EXPECT_EQ(m_Device->CallsNamed("SendTextureCube").size(), 1u);
    // Level 0 of a 2 x 2 face takes 16 bytes, so byte 16 is the red value of the single level 1
    // pixel. Face 5 was filled with 5 / 5 = 1.0, hence 255, and face 0 with 0.
    EXPECT_EQ(cube->GetRawImageData(5)[16], 255); // level 1 of face 5
    EXPECT_EQ(cube->GetRawImageData(0)[16], 0);

    // Refused parameters leave no object behind.
    LogCapture log;
    EXPECT_EQ(Cubemap::CreateFromScript(48, kTexFormatRGBA32, false), nullptr);
    EXPECT_EQ(Cubemap::CreateFromScript(0, kTexFormatRGBA32, false), nullptr);
    dynamic_array<Object*> cubes;
    Object::FindObjectsOfClass(kClassIDCubemap, &cubes, false);
    // The one cube map found is the one created at the start of this test; the two refused calls
    // must not add to it.
    EXPECT_EQ(cubes.size(), 1u);
}

TEST_F(CubemapAndTexture3DTest, VolumeUploadSendsEverySlice)
{
    // The first argument is the total size: 4 * 2 * 8 = 64 bytes without levels, and 2 slices of
    // 16 + 4 + 1 bytes = 42 with them. The next to last is the level count, 1 and 3.
    const struct
    {
        bool mipMap;
        int width, height, depth;
        std::string arguments; // after the texture name and data pointer
    } cases[] = {
        {false, 4, 2, 8, "64, 4, 2, 8, 1, 1, 0"},
        // Every slice carries its own level chain; the level count shrinks in depth too.
        {true, 4, 4, 2, "42, 4, 4, 2, 1, 3, 0"},
    };
    for (const auto& c : cases)
    {
        Texture3D* volume = Create<Texture3D>();
        ASSERT_TRUE(
            volume->InitTexture(c.width, c.height, kTexFormatAlpha8, c.mipMap ? kInitTextureMipMap : 0, c.depth));
        m_Device->ClearCalls();
        volume->UpdateImageData();
        const std::string id = std::to_string(volume->GetTextureID());
        EXPECT_EQ(m_Device->CallsNamed("SendTexture3D"),
                  std::vector<std::string>{Expected("SendTexture3D", id + ", ptr, " + c.arguments)});
        EXPECT_EQ(m_Device->CallsNamed("SetSamplerParams").size(), 1u);
        EXPECT_TRUE(volume->IsUploaded());
    }

    // Slices of a size the device would pad are not sent.
    Texture3D* odd = Create<Texture3D>();
    // Calling the base set-up directly gets a width of 3 past the volume's own check, so the
    // upload has to catch it.
    ASSERT_TRUE(odd->Texture2D::InitTexture(3, 4, kTexFormatAlpha8, 0, 2));
    m_Device->ClearCalls();
    LogCapture log;
    odd->UpdateImageData();
    EXPECT_TRUE(log.Holds("Texture has non-power of two size", kTexture3DSource)) << log.Text();
    EXPECT_TRUE(m_Device->CallsNamed("SendTexture3D").empty());
}

TEST_F(CubemapAndTexture3DTest, StoredFormsKeepTheTextureFieldsUnderTheirOwnRoot)
{
    Cubemap* cube = Create<Cubemap>();
    ASSERT_TRUE(cube->InitTexture(2, 2, kTexFormatAlpha8, 0, 6));
    // Six faces of 2 x 2 one-byte pixels make 24 bytes, and the largest value, 230, still fits a
    // byte. All values differ, so swapped faces would show.
    for (int i = 0; i < 24; ++i)
        cube->GetRawImageData()[i] = UInt8(i * 10);
    EXPECT_EQ(std::string(TreeOf(*cube).m_Type.c_str()), "Cubemap");
    Texture3D* volume = Create<Texture3D>();
    EXPECT_EQ(std::string(TreeOf(*volume).m_Type.c_str()), "Texture3D");

    // The copy gets no InitTexture call, so its face count and pixels can only come from the
    // stored data.
    Cubemap* copy = Create<Cubemap>();
    Read(*copy, Written(*cube));
    EXPECT_EQ(copy->GetImageCount(), 6);
    ASSERT_NE(copy->GetRawImageData(5), nullptr);
    EXPECT_EQ(std::memcmp(copy->GetRawImageData(), cube->GetRawImageData(), 24), 0);
}
} // namespace
