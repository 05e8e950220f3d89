/*
 * Drives the script-side texture calls through the probe methods of BindingProbes.dll and checks
 * the native state and managed answers they leave. A test hands Call the addresses of its value
 * arguments; the managed result comes back, or null with the exception's text in m_LastException,
 * and array results are copied into vectors for comparison. Refusals show in two ways, as a raised
 * exception or as an error in the log, so tests of the second kind open a LogCapture before the
 * call. One fixture works without a graphics device; the other derives from it, adds a recording
 * device and edits the global device caps, which it must put back.
 */
#include "Runtime/Export/Tests/BindingTestFixture.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/Export/ScriptBindingSupport.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"

#include <png.h>

#include <cstring>

namespace bindingtest
{
namespace
{
// The format numbers cross to the scripts as plain ints, and TextureFacts answers with the same
// number, so a test can compare it directly.
constexpr int kARGB32 = 5;
constexpr int kRGB24 = 3;

// Copies a managed array's elements out byte for byte, so T must have exactly the element's size
// and layout: a Color32 array read as UInt8 would give a quarter of its bytes. Here the length
// counts the array's own elements. A null result gives an empty vector, the same as an empty
// array, which is why callers print m_LastException when the size is wrong.
template <class T> std::vector<T> Values(MonoObject* result)
{
    std::vector<T> values;
    if (result == nullptr)
        return values;
    MonoArray* array = reinterpret_cast<MonoArray*>(result);
    values.resize(static_cast<std::size_t>(GetManagedArrayLength(array)));
    std::memcpy(values.data(), ManagedArrayData(array), values.size() * sizeof(T));
    return values;
}

// An independent decode of a PNG file to 8-bit RGBA, rows top first.
bool DecodePNG(const std::vector<UInt8>& file, int& width, int& height, std::vector<UInt8>& rgba)
{
    // libpng's simplified reader wants the struct zeroed and its version set before the first
    // call; otherwise it refuses the image.
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return false;
    // The header read has filled in the width and height. The output format must be chosen before
    // the buffer is sized, because PNG_IMAGE_SIZE depends on it: 3 x 2 in RGBA is 24 bytes.
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    width = int(image.width);
    height = int(image.height);
    // A row stride of 0 means tightly packed rows, top row first, which is what the sized buffer
    // holds.
    return png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
}
} // namespace

// The binding fixture with the real texture classes in place of the stand-in Texture; no device, so uploads are
// skipped and the pixels stay on the CPU side.
class TextureBindingTest : public BindingTest
{
protected:
    // Starts the script runtime with only the classes listed here, so a test that needs another
    // native class has to add it to the list. The two managers fill their slots before the probe
    // assembly loads.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(
            StartScriptTest({.installer = &InstallInternalCallTables,
                             .classes = {&RegisterClass_TimeManager, &RegisterClass_BuildSettings,
                                         &RegisterClass_Texture2D, &RegisterClass_Cubemap, &RegisterClass_GameObject,
                                         &RegisterClass_Component, &RegisterClass_Transform},
                             .messages = true}));
        m_Time.Make(kTimeManagerSlot);
        m_Settings.Make(kBuildSettingsSlot);
        ASSERT_NO_FATAL_FAILURE(LoadScripts({"BindingProbes.dll"}));
    }

    // Returns the managed wrapper, or null when the constructor raises. The parameters are copies
    // local to this method, and their addresses only need to last for the call.
    MonoObject* NewTexture(int width, int height, int format = kARGB32, bool mipmap = false)
    {
        return Call("NewTexture", {&width, &height, &format, &mipmap});
    }
    // Gives the native object behind a wrapper, for what the tests do past the scripts: naming it,
    // changing its readable flag or destroying it.
    static Texture2D* Native(MonoObject* wrapper) { return ScriptWrapperToObject<Texture2D>(wrapper); }

    // The message quotes the texture's name, so a test that compares against it must first name
    // its texture Pixels.
    static constexpr const char* kNotReadable =
        "TavixEngine.TavixException: Texture 'Pixels' is not readable, the texture memory can not be accessed from "
        "scripts. You can make the texture readable in the Texture Import Settings.";
};

TEST_F(TextureBindingTest, CreatedTexturesAndTheirRefusals)
{
    MonoObject* texture = NewTexture(8, 4, kARGB32, true);
    ASSERT_NE(texture, nullptr) << m_LastException;
    // Width, height, format, mip count and the size of one texel. 8 x 4 with mipmaps goes 8 x 4, 4
    // x 2, 2 x 1, 1 x 1, hence 4 levels; the texel sizes are powers of two, so exact comparison
    // holds.
    EXPECT_EQ(Floats("TextureFacts", {texture}), (std::vector<float>{8, 4, kARGB32, 4, 1 / 8.0f, 1 / 4.0f}));
    EXPECT_EQ(Native(texture)->GetStoredColorSpace(), 1);

    // Taken after the good texture exists, so an equal count after the loop shows that a refused
    // construction leaves no native texture behind.
    const SInt32 before = Object::FindObjectsOfClass(kClassIDTexture2D, nullptr, false);
    // A zero side, a negative side, a side that is too large and an unknown format must each be
    // refused with the same message.
    for (auto [width, height, format] : {std::tuple{0, 4, kARGB32}, {4, -1, kARGB32}, {20000, 4, kARGB32}, {4, 4, 999}})
    {
        EXPECT_EQ(NewTexture(width, height, format), nullptr);
        EXPECT_EQ(m_LastException,
                  "TavixEngine.TavixException: Failed to create texture because of invalid parameters.")
            << width << " x " << height << " format " << format;
    }
    EXPECT_EQ(Object::FindObjectsOfClass(kClassIDTexture2D, nullptr, false), before);

    EXPECT_EQ(Call("Width", {nullptr}), nullptr);
    EXPECT_NE(m_LastException.find("System.NullReferenceException"), std::string::npos) << m_LastException;
    // Only the native half goes; the managed wrapper lives on and must raise instead of reaching
    // the freed object. Native(texture) must not be used after this.
    DestroyObjectInstance(Native(texture));
    EXPECT_EQ(Call("TextureFacts", {texture}), nullptr);
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}

TEST_F(TextureBindingTest, PixelsWrittenAndReadBack)
{
    MonoObject* texture = NewTexture(4, 4);
    ASSERT_NE(texture, nullptr) << m_LastException;
    int x = 1, y = 2;
    float r = 1, g = 0.5f, b = 0.25f, a = 0;
    const std::vector<float> pixel = Floats("SetAndGetPixel", {texture, &x, &y, &r, &g, &b, &a});
    ASSERT_EQ(pixel.size(), 4u);
    // The channels are stored as bytes, so 0.5 becomes 127 or 128 depending on rounding; the
    // tolerance of one step accepts either.
    EXPECT_NEAR(pixel[0], 1, 1 / 255.0);
    EXPECT_NEAR(pixel[1], 128 / 255.0, 1 / 255.0);
    EXPECT_NEAR(pixel[2], 64 / 255.0, 1 / 255.0);
    EXPECT_NEAR(pixel[3], 0, 1 / 255.0);

    // A block of 2 x 2 at (2, 1): greys 0..3 land there and nowhere else.
    x = 2, y = 1;
    int w = 2, h = 2, count = 4;
    // The probe writes the block and answers the whole texture, 16 pixels of 4 floats each, so
    // pixels around the block can be checked too.
    const std::vector<float> all = Floats("PixelsBlock", {texture, &x, &y, &w, &h, &count});
    ASSERT_EQ(all.size(), 16u * 4);
    // The pixel (px, py) starts at float (py * 4 + px) * 4. The last one, (3, 2), is grey number
    // (2 - 1) * 2 + (3 - 2) = 3, so 3 / 255.
    for (int py = 1; py <= 2; ++py)
        for (int px = 2; px <= 3; ++px)
            EXPECT_NEAR(all[(py * 4 + px) * 4], ((py - 1) * 2 + (px - 2)) / 255.0, 1e-6) << px << "," << py;
    // Pixel (1, 2) lies just left of the block, whose columns start at 2; this reads its green,
    // written as 0.5 above.
    EXPECT_NEAR(all[(2 * 4 + 1) * 4 + 1], 128 / 255.0, 1 / 255.0); // the single pixel is kept

    // SetPixels32 over the whole level, read back with GetPixels32.
    int level = 0;
    count = 16;
    std::vector<UInt8> bytes = Values<UInt8>(Call("Pixels32RoundTrip", {texture, &count, &level}));
    ASSERT_EQ(bytes.size(), 64u);
    // The probe's pattern gives every pixel its own colour: pixel 15 is (150, 185, 15, 255). All
    // values fit a byte, so a shifted or swapped channel shows.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ((std::vector<UInt8>(bytes.begin() + i * 4, bytes.begin() + i * 4 + 4)),
                  (std::vector<UInt8>{UInt8(i * 10), UInt8(200 - i), UInt8(i), 255}))
            << i;

    // Bilinear halfway between texels 0 and 1 of row 0 (the texture samples at u x width, v x height).
    float u = 0.125f, v = 0;
    // 0.125 x 4 = 0.5, so the red of texel 0 (0) and of texel 1 (10) average to 5. This relies on
    // the pattern the round trip above left in the texture.
    const std::vector<float> bilinear = Floats("GetPixelBilinear", {texture, &u, &v});
    ASSERT_EQ(bilinear.size(), 4u);
    EXPECT_NEAR(bilinear[0], 5 / 255.0, 1 / 255.0);
}

// A short colour array is refused before any pixel is read from it; the texture keeps its pixels.
TEST_F(TextureBindingTest, ShortArraysAndBadLevelsAreRefused)
{
    MonoObject* texture = NewTexture(4, 4, kARGB32, true);
    ASSERT_NE(texture, nullptr) << m_LastException;
    int level = 0, count = 16;
    // The reference for the whole test: every refused call below must leave level 0 equal to these
    // bytes.
    const std::vector<UInt8> filled = Values<UInt8>(Call("Pixels32RoundTrip", {texture, &count, &level}));
    struct Case
    {
        int count, level;
        const char* message;
    };
    // Level 0 needs 16 colours and level 1, being 2 x 2, needs 4, so 15 and 3 are each one short.
    // The chain of a 4 x 4 texture ends at level 2; the case at level 3 names no message, so only
    // the unchanged pixels are checked for it.
    for (const Case& c : {Case{15, 0, "Array size must be at least width*height"},
                          Case{3, 1, "Array size must be at least width*height"},
                          Case{0, 0, "Array size must be at least width*height"}, Case{16, 3, nullptr},
                          Case{16, 5, "Invalid mip level"}, Case{16, -1, "Invalid mip level"}})
    {
        // A capture for each round, so that a message logged by an earlier case cannot satisfy a
        // later one.
        LogCapture log;
        count = c.count;
        level = c.level;
        Call("Pixels32RoundTrip", {texture, &count, &level});
        if (c.message != nullptr)
            EXPECT_NE(log.Text().find(c.message), std::string::npos) << c.count << " at " << c.level;
        // The same variable carried the case's level into the call; it goes back to 0 because the
        // comparison is with the top level.
        level = 0;
        EXPECT_EQ(Values<UInt8>(Call("GetPixels32", {texture, &level})), filled) << c.count << " at " << c.level;
    }

    // GetPixels32 of a level past 4 x 4's sides answers one pixel per side at least.
    level = 2;
    // Level 2 has sides of 4 >> 2 = 1, so one pixel of 4 bytes.
    EXPECT_EQ(Values<UInt8>(Call("GetPixels32", {texture, &level})).size(), 4u);

    // SetPixels with a block larger than its array, or outside the texture.
    int x = 0, y = 0, w = 4, h = 4;
    count = 15;
    {
        LogCapture log;
        Call("PixelsBlock", {texture, &x, &y, &w, &h, &count});
        EXPECT_NE(log.Text().find("Array size must be at least width*height"), std::string::npos);
    }
    x = 2, count = 16;
    {
        LogCapture log;
        Call("PixelsBlock", {texture, &x, &y, &w, &h, &count});
        // The array is now long enough, so only the position is wrong: columns 2 to 5 of a texture
        // 4 wide.
        EXPECT_NE(log.Text().find("Texture rectangle is out of bounds"), std::string::npos);
    }
    level = 0;
    EXPECT_EQ(Values<UInt8>(Call("GetPixels32", {texture, &level})), filled);
}

TEST_F(TextureBindingTest, GetPixelsBlockSizes)
{
    MonoObject* texture = NewTexture(4, 4, kARGB32, true);
    ASSERT_NE(texture, nullptr) << m_LastException;
    struct Case
    {
        int w, h, level, length;
    };
    // 65536 x 65536 is 2 to the 32nd, which wraps to 0 in 32 bits, and so does the product with
    // one side negative. The expected -1 keeps both apart from the truly empty 0 x 4 block, which
    // answers 0.
    for (const Case& c : {Case{4, 4, 0, 16}, Case{2, 3, 0, 6}, Case{1, 1, 2, 1}, Case{65536, 65536, 0, -1},
                          Case{-65536, 65536, 0, -1}, Case{0, 4, 0, 0}})
    {
        int w = c.w, h = c.h, level = c.level;
        MonoObject* result = Call("GetPixelsLength", {texture, &w, &h, &level});
        ASSERT_NE(result, nullptr) << m_LastException;
        // The probe's int comes back boxed; unboxing gives a pointer to the value inside the
        // managed object.
        EXPECT_EQ(*static_cast<int*>(gMono.mono_object_unbox(result)), c.length) << c.w << " x " << c.h;
    }
    // Negative sides make an empty block that the texture refuses; nothing is read or written.
    int w = -3, h = -3, level = 0;
    LogCapture log;
    MonoObject* result = Call("GetPixelsLength", {texture, &w, &h, &level});
    ASSERT_NE(result, nullptr) << m_LastException;
    // -3 x -3 multiplies to a positive 9, so a length taken from the product alone would look
    // valid; the answer must still be 0.
    EXPECT_EQ(*static_cast<int*>(gMono.mono_object_unbox(result)), 0);
}

TEST_F(TextureBindingTest, ApplyCanMakeTheTextureUnreadable)
{
    MonoObject* texture = NewTexture(4, 4);
    ASSERT_NE(texture, nullptr) << m_LastException;
    Native(texture)->SetName("Pixels");
    bool updateMipmaps = false, makeNoLongerReadable = false;
    // With both flags false, Apply leaves the texture readable; only the second call, with the
    // last flag set, takes that away.
    Call("Apply", {texture, &updateMipmaps, &makeNoLongerReadable});
    EXPECT_EQ(m_LastException, "");
    EXPECT_TRUE(Native(texture)->IsReadable());
    makeNoLongerReadable = true;
    Call("Apply", {texture, &updateMipmaps, &makeNoLongerReadable});
    EXPECT_FALSE(Native(texture)->IsReadable());

    int x = 0, y = 0, level = 0, w = 1;
    float c = 1;
    // From here each pixel access, encode, resize and further Apply must raise the same exception.
    // Reading m_LastException straight after each call matters, as the next call replaces it.
    EXPECT_EQ(Call("SetAndGetPixel", {texture, &x, &y, &c, &c, &c, &c}), nullptr);
    EXPECT_EQ(m_LastException, kNotReadable);
    Call("GetPixels32", {texture, &level});
    EXPECT_EQ(m_LastException, kNotReadable);
    Call("EncodeToPNG", {texture});
    EXPECT_EQ(m_LastException, kNotReadable);
    Call("Resize", {texture, &w, &w});
    EXPECT_EQ(m_LastException, kNotReadable);
    Call("Apply", {texture, &updateMipmaps, &makeNoLongerReadable});
    EXPECT_EQ(m_LastException, kNotReadable);
}

TEST_F(TextureBindingTest, PackTexturesPlacesReadableTexturesOnly)
{
    MonoObject* unreadable = NewTexture(8, 8);
    ASSERT_NE(unreadable, nullptr) << m_LastException;
    // The flag is cleared on the native object directly, so the texture is unreadable without
    // having gone through Apply.
    Native(unreadable)->SetIsReadable(false);
    LogCapture log;
    const std::vector<float> packed = Floats("PackFive", {unreadable});
    ASSERT_EQ(packed.size(), 2u + 5 * 4) << m_LastException;
    EXPECT_EQ(packed[0], 16);
    EXPECT_EQ(packed[1], 8);
    // Five rectangles of x, y, width and height as shares of the 16 x 8 atlas: a width of 0.5 is 8
    // texels. The first and fourth entries share one place, the second takes the other half, and
    // the third and fifth get empty rectangles.
    const std::vector<float> expected = {0, 0, 0.5f, 1, 0.5f, 0, 0.5f, 1, 0, 0, 0, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<float>(packed.begin() + 2, packed.end()), expected);
    EXPECT_NE(log.Text().find("Texture atlas needs textures to have Readable flag set!"), std::string::npos);

    Call("PackNull");
    EXPECT_EQ(m_LastException, "System.NullReferenceException: (null)");
}

// The PNG file decodes, with an independent decoder, to the pixels the script wrote; LoadImage reads it back.
TEST_F(TextureBindingTest, EncodeToPNGAndLoadImage)
{
    // Unequal sides make a swapped width and height visible, and six pixels give 24 bytes, 12 to a
    // row.
    MonoObject* texture = NewTexture(3, 2);
    ASSERT_NE(texture, nullptr) << m_LastException;
    int level = 0, count = 6;
    const std::vector<UInt8> written = Values<UInt8>(Call("Pixels32RoundTrip", {texture, &count, &level}));
    const std::vector<UInt8> file = Values<UInt8>(Call("EncodeToPNG", {texture}));
    ASSERT_FALSE(file.empty()) << m_LastException;
    int width = 0, height = 0;
    std::vector<UInt8> rgba;
    ASSERT_TRUE(DecodePNG(file, width, height, rgba));
    // The sides are asserted before the rows are compared, because the iterators below assume 24
    // decoded bytes.
    ASSERT_EQ(width, 3);
    ASSERT_EQ(height, 2);
    // Texture rows run bottom up, the file's top down.
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(std::vector<UInt8>(rgba.begin() + row * 12, rgba.begin() + row * 12 + 12),
                  std::vector<UInt8>(written.begin() + (1 - row) * 12, written.begin() + (1 - row) * 12 + 12))
            << row;

    // Starts as a single pixel, so reading back all 24 written bytes shows that LoadImage also
    // took over the file's size.
    MonoObject* loaded = NewTexture(1, 1, kRGB24);
    MonoArray* bytes = ManagedByteArrayFromBytes(file.data(), file.size());
    MonoObject* ok = Call("LoadImage", {loaded, bytes});
    ASSERT_NE(ok, nullptr) << m_LastException;
    EXPECT_TRUE(*static_cast<bool*>(gMono.mono_object_unbox(ok)));
    EXPECT_EQ(Values<UInt8>(Call("GetPixels32", {loaded, &level})), written);

    // Bytes no decoder takes: false, and the texture holds the failure picture.
    const UInt8 junk[] = {1, 2, 3};
    // Failure is an answer here, not an exception: the call still returns a boxed bool, and it
    // holds false. A null array is treated the same way.
    ok = Call("LoadImage", {loaded, ManagedByteArrayFromBytes(junk, sizeof(junk))});
    ASSERT_NE(ok, nullptr) << m_LastException;
    EXPECT_FALSE(*static_cast<bool*>(gMono.mono_object_unbox(ok)));
    ok = Call("LoadImage", {loaded, nullptr});
    ASSERT_NE(ok, nullptr) << m_LastException;
    EXPECT_FALSE(*static_cast<bool*>(gMono.mono_object_unbox(ok)));
}

TEST_F(TextureBindingTest, SamplerSettingsAndResize)
{
    MonoObject* texture = NewTexture(4, 4);
    ASSERT_NE(texture, nullptr) << m_LastException;
    int filter = 2, aniso = 5, wrap = 1;
    float bias = -0.5f;
    // -0.5 is exact in binary, so the bias can be compared without a tolerance along with the
    // other settings.
    EXPECT_EQ(Floats("FilterSettings", {texture, &filter, &aniso, &wrap, &bias}), (std::vector<float>{2, 5, 1, -0.5f}));
    int w = 8, h = 2;
    MonoObject* ok = Call("Resize", {texture, &w, &h});
    ASSERT_NE(ok, nullptr) << m_LastException;
    EXPECT_TRUE(*static_cast<bool*>(gMono.mono_object_unbox(ok)));
    // The format survives the resize and the texture still has its one level; the texel size
    // follows the new sides.
    EXPECT_EQ(Floats("TextureFacts", {texture}), (std::vector<float>{8, 2, kARGB32, 1, 1 / 8.0f, 1 / 2.0f}));
}

TEST_F(TextureBindingTest, CubemapFaces)
{
    int size = 4, format = kARGB32;
    bool mipmap = false;
    MonoObject* cubemap = Call("NewCubemap", {&size, &format, &mipmap});
    ASSERT_NE(cubemap, nullptr) << m_LastException;
    const std::vector<float> read = Floats("CubemapFaces", {cubemap});
    // Sixteen pixels of a written face followed by two single pixels, 4 floats each.
    ASSERT_EQ(read.size(), (16u + 2) * 4);
    // Face 0 was never written: only its presence is read.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(read[i * 4], i / 255.0, 1e-6) << i;
    // Floats 64 to 67 are the first single pixel, opaque green. The last four floats come from the
    // unwritten face, so their values are left unchecked.
    EXPECT_EQ(std::vector<float>(read.begin() + 64, read.begin() + 68), (std::vector<float>{0, 1, 0, 1}));

    {
        LogCapture log;
        int count = 15, face = 2;
        Call("CubemapSetPixels", {cubemap, &count, &face});
        EXPECT_NE(log.Text().find("Array size must be at least width*height"), std::string::npos);
        // The count is now right for a 4 x 4 face, so the error can only come from the face: a
        // cubemap's six are numbered 0 to 5.
        count = 16, face = 6;
        Call("CubemapSetPixels", {cubemap, &count, &face});
        EXPECT_NE(log.Text().find("SetPixels called on an undefined image"), std::string::npos) << log.Text();
    }

    size = 3; // not a power of two
    EXPECT_EQ(Call("NewCubemap", {&size, &format, &mipmap}), nullptr);
    EXPECT_EQ(m_LastException, "TavixEngine.TavixException: Failed to create texture because of invalid parameters.");
}

// Render textures on a recording device that can make every surface, with the pool of temporary ones.
class RenderTextureBindingTest : public TextureBindingTest
{
protected:
    // Replaces the base fixture's setup instead of calling it, because the runtime is started with
    // RenderTexture in its class list and without Texture2D and Cubemap. Tests here therefore
    // create their textures with NewRenderTexture, not with the inherited NewTexture.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartScriptTest(
            {.installer = &InstallInternalCallTables,
             .classes = {&RegisterClass_TimeManager, &RegisterClass_BuildSettings, &RegisterClass_RenderTexture,
                         &RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Transform},
             .messages = true}));
        m_Time.Make(kTimeManagerSlot);
        m_Settings.Make(kBuildSettingsSlot);
        SetGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
        // A copy by value, taken before the edits: the reference below changes the global caps
        // themselves.
        m_SavedCaps = GetDeviceCaps();
        DeviceCaps& caps = GetDeviceCaps();
        caps.supportsRenderTextures = true;
        caps.maxRenderTextureSize = 4096;
        caps.npotSupport = 2;
        for (bool& supported : caps.supportsRenderTextureFormat)
            supported = true;
        // The pool comes up once the device and its caps are in place, and TearDown takes it down
        // first.
        RenderBufferManager::InitRenderBufferManager();
        ASSERT_NO_FATAL_FAILURE(LoadScripts({"BindingProbes.dll"}));
    }
    // Undoes the setup backwards: the pool and the remaining render textures are released while
    // the device still exists, then the device goes, and the caps are restored before the base
    // fixture shuts the scripts down.
    void TearDown() override
    {
        RenderBufferManager::CleanupRenderBufferManager();
        RenderTexture::ReleaseAll();
        DestroyGfxDevice();
        GetDeviceCaps() = m_SavedCaps;
        TextureBindingTest::TearDown();
    }
    MonoObject* NewRenderTexture(int width, int height, int depth = 24)
    {
        return Call("NewRenderTexture", {&width, &height, &depth});
    }
    // Builds a managed Int32 array for a probe argument; the raw copy works because int and Int32
    // are both 4 bytes.
    MonoArray* IntArray(const std::vector<int>& values)
    {
        MonoArray* array = gMono.mono_array_new(gMono.mono_domain_get(), CorlibClass("System", "Int32"), values.size());
        std::memcpy(ManagedArrayData(array), values.data(), values.size() * sizeof(int));
        return array;
    }
    // The global device caps as they stood before this fixture's edits, kept so that later tests
    // do not inherit them.
    DeviceCaps m_SavedCaps;
};

TEST_F(RenderTextureBindingTest, DepthBitsAndPowerOfTwo)
{
    MonoObject* rt = NewRenderTexture(256, 100);
    ASSERT_NE(rt, nullptr) << m_LastException;
    // Depth bits round up to 16 or 24: 1 gives 16, 17 gives 24. Anything larger, such as 32, is
    // held at 24, and zero or less means no depth.
    EXPECT_EQ(Ints("DepthRoundTrip", {rt, IntArray({1, 16, 17, 32, 0, -5})}), (std::vector<int>{16, 16, 24, 24, 0, 0}));
    // The first two answers follow the sides: 100 is no power of two, so they are 0 here and 1 for
    // the 64 x 64 texture below. The third stays 0 until the texture is created.
    EXPECT_EQ(Ints("RenderTextureFacts", {rt}), (std::vector<int>{0, 0, 0, 256, 100}));
    MonoObject* square = NewRenderTexture(64, 64);
    EXPECT_EQ(Ints("RenderTextureFacts", {square}), (std::vector<int>{1, 1, 0, 64, 64}));
}

TEST_F(RenderTextureBindingTest, BuffersCreateTheTextureAndCreatedOnesKeepTheirSize)
{
    MonoObject* rt = NewRenderTexture(32, 16);
    ASSERT_NE(rt, nullptr) << m_LastException;
    // Asking for the buffers is what creates the texture here; the refused resize below depends on
    // that.
    EXPECT_EQ(Ints("Buffers", {rt}), (std::vector<int>{1, 1, 1, 1}));
    {
        LogCapture log;
        int width = 64;
        Call("SetRenderTextureWidth", {rt, &width});
        EXPECT_NE(log.Text().find("Resizing of render texture that is loaded not supported!"), std::string::npos)
            << log.Text();
    }
    // The third value is now 1, and the width is still 32 after the attempt to set 64.
    EXPECT_EQ(Ints("RenderTextureFacts", {rt}), (std::vector<int>{1, 1, 1, 32, 16}));
    // Compares managed pointers: the active texture must come back as the very same wrapper, not
    // as a second one for the same native object.
    EXPECT_EQ(Call("ActiveRoundTrip", {rt}), rt);

    EXPECT_EQ(Call("CreateRenderTexture", {nullptr}), nullptr);
    EXPECT_NE(m_LastException.find("NullReferenceException"), std::string::npos);
}

TEST_F(RenderTextureBindingTest, TexelOffsetAndTemporaries)
{
    // Without the half-texel offset the answer is zero, even for a null texture.
    EXPECT_EQ(Floats("TexelOffset", {nullptr}), (std::vector<float>{0, 0}));

    int width = 64, height = 32, depth = 16;
    // The first three values are the requested width, height and depth; 16 is a depth that the
    // rounding leaves as it is.
    EXPECT_EQ(Ints("Temporary", {&width, &height, &depth}), (std::vector<int>{64, 32, 16, 1}));
}
// This player plays no movies: a movie texture's calls raise instead of pretending to play.
TEST_F(TextureBindingTest, MovieTextureCallsRaise)
{
    for (const char* probe : {"MovieIsPlaying", "PlayMovie"})
    {
        Call(probe);
        EXPECT_EQ(m_LastException, "System.NullReferenceException: ") << probe;
    }
}
} // namespace bindingtest
