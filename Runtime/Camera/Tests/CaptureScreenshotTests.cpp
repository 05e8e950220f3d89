// The screenshot step on the OpenGL device on Mesa: what the cameras drew reaches a PNG file through the writer
// thread, decoded back with the engine's own decoder and compared with colours the tests compute; super-size tiles
// hold renders shifted by their sub-pixel offsets and everything the capture changes is put back. The failures use
// a device whose reads fail; the writer runs without GL in the thread tests.

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CaptureScreenshot.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/opengl/Tests/GfxDeviceGLTestSupport.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageDecoding.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Persistence/ScreenshotRequest.h"
#include "Runtime/Utilities/File.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

using Colour = std::array<int, 3>;

constexpr const char* kSource = "Runtime/Camera/CaptureScreenshot";

// A folder of its own per test, removed afterwards.
class TempFolder
{
public:
    TempFolder()
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        m_Path = fs::temp_directory_path() /
                 ("tavix-screenshot-" + std::string(test->test_suite_name()) + "-" + test->name());
        fs::remove_all(m_Path);
        fs::create_directories(m_Path);
    }
    ~TempFolder() { fs::remove_all(m_Path); }
    std::string File(const char* name) const { return (m_Path / name).string(); }

private:
    fs::path m_Path;
};

// Decodes into an RGBA32 image, rows bottom first.
class DecodedImage : public ImageDecodeTarget
{
public:
    bool PrepareImage(int width, int height, TextureFormat format, ImageView& destination) override
    {
        m_Image.ReformatStorage(width, height, format, true);
        destination = m_Image;
        return true;
    }
    Image m_Image;
};

std::vector<UInt8> ReadBytes(const std::string& path)
{
    std::vector<UInt8> bytes(fs::file_size(path));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    return bytes;
}

// The PNG file decoded, after checking that it holds 8-bit RGB without alpha.
std::unique_ptr<DecodedImage> DecodeScreenshot(const std::string& path)
{
    if (!fs::exists(path))
    {
        ADD_FAILURE() << "no file " << path;
        return nullptr;
    }
    const std::vector<UInt8> bytes = ReadBytes(path);
    // IHDR: bit depth at byte 24, colour type at byte 25 (2: RGB).
    EXPECT_GT(bytes.size(), 26u);
    if (bytes.size() > 26)
    {
        EXPECT_EQ(bytes[24], 8);
        EXPECT_EQ(bytes[25], 2);
    }
    auto decoded = std::make_unique<DecodedImage>();
    EXPECT_TRUE(DecodePNGImage(bytes.data(), bytes.size(), kTexFormatRGBA32, *decoded));
    return decoded;
}

Colour PixelAt(const Image& image, int x, int y)
{
    const UInt8* p = image.GetRowPtr(y) + x * 4;
    return {p[0], p[1], p[2]};
}

testing::AssertionResult Near(const Colour& actual, const Colour& expected)
{
    for (int c = 0; c < 3; ++c)
    {
        if (std::abs(actual[c] - expected[c]) > 1)
            return testing::AssertionFailure()
                   << "(" << actual[0] << " " << actual[1] << " " << actual[2] << ") expected (" << expected[0] << " "
                   << expected[1] << " " << expected[2] << ")";
    }
    return testing::AssertionSuccess();
}

int ToByte(float value)
{
    return int(std::lround(value * 255.0f));
}

// What the painter sees while its camera renders.
struct PaintRecord
{
    float texturedBias = 0.0f;
    float plainBias = 0.0f;
    int minAniso = 0, maxAniso = 0;
    int paints = 0;
};

// Draws, after its camera cleared, a quad from far outside the view to a corner, as a colour with depth test off,
// and notes the texture state in force.
class ScreenshotPainter : public StandIn<Behaviour, 1320, "ScreenshotPainter", kConcreteClass, ScreenshotPainter>
{
public:
    using StandIn::StandIn;
    void JoinUpdateLists() override {}
    void LeaveUpdateLists() override {}

    static Vector3f s_Corner, s_Far;
    static Colour s_Colour;
    static Texture* s_Textured;
    static Texture* s_Plain;
    static PaintRecord s_Record;

    static void OnPostRender(Object*, int, MessageArgument*)
    {
        GfxDevice& device = CurrentGfxDevice();
        device.ApplyDepthState(device.MakeDepthState(DepthStateDesc{false, kFuncDisabled}));
        device.ApplyBlendState(device.MakeBlendState(BlendStateDesc()), 0);
        device.SetFixedLighting(false, false, 0);
        device.DisableFog();
        // Uploads leave the last texture bound; the colour alone is drawn.
        device.BindTextureUnit(0, 0, kTexDimNone);
        SetDeviceWorldMatrix(Matrix4x4f::identity, 0);
        const float z = s_Corner.z;
        for (int winding = 0; winding < 2; ++winding)
        {
            device.ImmBegin(kPrimitiveTriangles);
            device.ImmColor(s_Colour[0] / 255.0f, s_Colour[1] / 255.0f, s_Colour[2] / 255.0f, 1.0f);
            const Vector3f corners[4] = {Vector3f(s_Far.x, s_Far.y, z), Vector3f(s_Corner.x, s_Far.y, z),
                                         Vector3f(s_Corner.x, s_Corner.y, z), Vector3f(s_Far.x, s_Corner.y, z)};
            const int order[2][6] = {{0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2}};
            for (int index : order[winding])
                device.ImmVertex(corners[index].x, corners[index].y, corners[index].z);
            device.ImmEnd();
        }
        ++s_Record.paints;
        if (s_Textured != nullptr)
            s_Record.texturedBias = s_Textured->GetSettings().m_MipBias;
        if (s_Plain != nullptr)
            s_Record.plainBias = s_Plain->GetSettings().m_MipBias;
        TextureSettings::GetAnisoLimits(s_Record.minAniso, s_Record.maxAniso);
    }
};
Vector3f ScreenshotPainter::s_Corner, ScreenshotPainter::s_Far;
Colour ScreenshotPainter::s_Colour;
Texture* ScreenshotPainter::s_Textured = nullptr;
Texture* ScreenshotPainter::s_Plain = nullptr;
PaintRecord ScreenshotPainter::s_Record;

class CaptureScreenshotGLTest : public gltest::GfxDeviceGLTest
{
protected:
    void SetUp() override
    {
        GfxDeviceGLTest::SetUp();
        StartTestClassRegistry({&RegisterClass_GameObject, &RegisterClass_Transform, &RegisterClass_Camera,
                                &RegisterClass_RenderManager, &RegisterClass_RenderTexture, &RegisterClass_Texture2D,
                                &ScreenshotPainter::Register});
        StartTestMessageHandling(
            []
            {
                AddClassMessageHandler(ScreenshotPainter::kClassID, kOnPostRender, &ScreenshotPainter::OnPostRender,
                                       MessageIdentifier::kNoParameter);
            });
        m_Manager.Make(kRenderManagerSlot);
        m_Manager->SetWindowRect(Rectf(0.0f, 0.0f, float(kSize), float(kSize)));
        TextureSettings::SetAnisoLimits(1, 16);
        ScreenshotPainter::s_Textured = ScreenshotPainter::s_Plain = nullptr;
        ScreenshotPainter::s_Record = PaintRecord();
    }

    void TearDown() override
    {
        WaitForScreenshotThread();
        ReleaseScreenshotRequestPath();
        RenderTexture::SetActive(nullptr);
        m_Manager.Reset();
        DestroyObjectsOfClassForTests(Object::kClassID);
        TextureSettings::SetAnisoLimits(1, 16);
        GfxDeviceGLTest::TearDown();
    }

    // A camera at the origin looking along its identity rotation, clearing to the colour.
    Camera* NewCamera(const Colour& background, bool withPainter = false)
    {
        GameObject* gameObject = NewTestGameObject("Camera", false);
        gameObject->AttachComponent(*NewResetObject<Transform>());
        Camera* camera = NewResetObject<Camera>();
        gameObject->AttachComponent(*camera);
        if (withPainter)
            gameObject->AttachComponent(*NewResetObject<ScreenshotPainter>());
        gameObject->MakeActive();
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(
            ColorRGBA(background[0] / 255.0f, background[1] / 255.0f, background[2] / 255.0f, 1.0f));
        return camera;
    }

    // Requests, runs the step, and waits until the file is written.
    void Capture(const std::string& path, int superSize)
    {
        RequestScreenshot(EngineString(path.c_str()), superSize);
        CaptureScreenshot();
        WaitForScreenshotThread();
    }

    ScopedManager<RenderManager> m_Manager;
    TempFolder m_Folder;
};

const Colour kBottom = {ToByte(0.2f), ToByte(0.4f), ToByte(0.6f)};
const Colour kTop = {ToByte(0.8f), ToByte(0.6f), ToByte(0.0f)};

TEST_F(CaptureScreenshotGLTest, AWindowSizedCaptureStoresTheFrameAsRGBWithTheTopRowFirst)
{
    NewCamera(kBottom)->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 1.0f, 0.5f));
    NewCamera(kTop)->SetNormalizedViewportRect(Rectf(0.0f, 0.5f, 1.0f, 0.5f));
    for (int superSize : {0, 1})
    {
        m_Manager->DrawOnscreenCameras();
        const std::string path = m_Folder.File(("shot" + std::to_string(superSize) + ".jpg").c_str());
        LogCapture log;
        Capture(path, superSize);
        EXPECT_EQ(log.Text(), "");
        EXPECT_EQ(GetScreenshotRequest().path, nullptr);

        // PNG whatever the name says; the decoder turns the file's first row into the image's last.
        std::unique_ptr<DecodedImage> decoded = DecodeScreenshot(path);
        ASSERT_NE(decoded, nullptr);
        const Image& image = decoded->m_Image;
        ASSERT_EQ(image.GetWidth(), kSize);
        ASSERT_EQ(image.GetHeight(), kSize);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                ASSERT_TRUE(Near(PixelAt(image, x, y), y < kSize / 2 ? kBottom : kTop))
                    << x << "," << y << " super size " << superSize;
    }
}

TEST_F(CaptureScreenshotGLTest, SuperSizeInterleavesShiftedRendersAndPutsEverythingBack)
{
    constexpr int n = 2;
    // A corner of the painted quad between pixel centres: (16.25, 8.75) in window pixels.
    constexpr float kEdgeX = 16.25f, kEdgeY = 8.75f;
    const Colour kBlack = {0, 0, 0};
    const Colour kPaint = {ToByte(1.0f), ToByte(0.5f), ToByte(0.25f)};

    Texture2D* textured = NewResetObject<Texture2D>();
    ASSERT_TRUE(textured->InitTexture(4, 4, kTexFormatRGBA32, kInitTextureMipMap, 1));
    textured->UploadTexture(false);
    textured->SetMipMapBias(0.25f);
    Texture2D* plain = NewResetObject<Texture2D>();
    ASSERT_TRUE(plain->InitTexture(4, 4, kTexFormatRGBA32, 0, 1));
    plain->UploadTexture(false);
    plain->SetMipMapBias(0.5f);
    ScreenshotPainter::s_Textured = textured;
    ScreenshotPainter::s_Plain = plain;
    TextureSettings::SetAnisoLimits(2, 9);

    for (bool orthographic : {true, false})
    {
        SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
        Camera* camera = NewCamera(kBlack, true);
        camera->SetOrthographic(orthographic);
        camera->SetOrthographicSize(4.0f);
        const Rectf viewport(0.0f, 0.0f, 1.0f, 1.0f);
        camera->SetNormalizedViewportRect(viewport);
        const Matrix4x4f computed = camera->GetProjectionMatrix();
        ScreenshotPainter::s_Corner = camera->ScreenToWorldPoint(Vector3f(kEdgeX, kEdgeY, 5.0f));
        ScreenshotPainter::s_Far = camera->ScreenToWorldPoint(Vector3f(-100.0f, -100.0f, 5.0f));
        ScreenshotPainter::s_Colour = kPaint;
        // An explicit projection before the capture gives way to the computed one.
        Matrix4x4f explicitProjection = computed;
        explicitProjection.Get(0, 0) *= 2.0f;
        camera->SetProjectionMatrix(explicitProjection);
        ScreenshotPainter::s_Record = PaintRecord();

        const std::string path = m_Folder.File(orthographic ? "ortho.png" : "perspective.png");
        Capture(path, n);
        EXPECT_EQ(ScreenshotPainter::s_Record.paints, n * n);

        std::unique_ptr<DecodedImage> decoded = DecodeScreenshot(path);
        ASSERT_NE(decoded, nullptr);
        const Image& image = decoded->m_Image;
        ASSERT_EQ(image.GetWidth(), kSize * n);
        ASSERT_EQ(image.GetHeight(), kSize * n);
        // Result pixel (c * n + j, r * n + i) is tile (j, i)'s pixel (c, r); that tile's image moved by
        // (0.5 - j / n, 0.5 - i / n) pixels, so its pixel centre saw the scene at (c + j / n, r + i / n).
        for (int y = 0; y < kSize * n; ++y)
        {
            for (int x = 0; x < kSize * n; ++x)
            {
                const float sampleX = float(x / n) + float(x % n) / n;
                const float sampleY = float(y / n) + float(y % n) / n;
                const bool painted = sampleX < kEdgeX && sampleY < kEdgeY;
                ASSERT_TRUE(Near(PixelAt(image, x, y), painted ? kPaint : kBlack)) << x << "," << y;
            }
        }

        // During the tiles: a bias lowered by log2(n) + 1 on the mip-mapped texture only, anisotropy forced to 16.
        EXPECT_FLOAT_EQ(ScreenshotPainter::s_Record.texturedBias, 0.25f - 2.0f);
        EXPECT_EQ(ScreenshotPainter::s_Record.plainBias, 0.5f);
        EXPECT_EQ(ScreenshotPainter::s_Record.minAniso, 16);
        EXPECT_EQ(ScreenshotPainter::s_Record.maxAniso, 16);
        // Afterwards everything as it was, the projection computed from the camera's settings.
        EXPECT_EQ(textured->GetMipBias(), 0.25f);
        EXPECT_EQ(plain->GetMipBias(), 0.5f);
        int minAniso = 0, maxAniso = 0;
        TextureSettings::GetAnisoLimits(minAniso, maxAniso);
        EXPECT_EQ(minAniso, 2);
        EXPECT_EQ(maxAniso, 9);
        EXPECT_EQ(camera->GetNormalizedViewportRect(), viewport);
        EXPECT_TRUE(camera->IsImplicitProjection());
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(camera->GetProjectionMatrix().GetPtr()[k], computed.GetPtr()[k]) << k;
        DestroyObjectImmediately(&camera->GetGameObject());
    }
}

// Draws the GUI of the test: the whole window in one colour over whatever the cameras drew; counts its calls.
struct TileGUI
{
    static void Repaint()
    {
        ++s_Repaints;
        const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        CurrentGfxDevice().Clear(kGfxClearColor, colour, 1.0f, 0);
    }
    static int s_Repaints;
};
int TileGUI::s_Repaints = 0;

TEST_F(CaptureScreenshotGLTest, SuperSizeRepaintsTheGUIOverEachTileOnly)
{
    static const ScreenshotHooks kHooks = {&TileGUI::Repaint};
    SetScreenshotHooks(&kHooks);
    struct Unhook
    {
        ~Unhook() { SetScreenshotHooks(nullptr); }
    } unhook;
    TileGUI::s_Repaints = 0;
    NewCamera({0, 0, 0});
    // Each of the 2 x 2 tiles is the cameras' image with the GUI over it.
    const std::string path = m_Folder.File("tiles.png");
    Capture(path, 2);
    EXPECT_EQ(TileGUI::s_Repaints, 4);
    std::unique_ptr<DecodedImage> decoded = DecodeScreenshot(path);
    ASSERT_NE(decoded, nullptr);
    for (int y = 0; y < kSize * 2; ++y)
        for (int x = 0; x < kSize * 2; ++x)
            ASSERT_TRUE(Near(PixelAt(decoded->m_Image, x, y), Colour{0, 255, 0})) << x << "," << y;
}

TEST_F(CaptureScreenshotGLTest, AnUnwritableFileIsReportedByTheWriterAndTheRequestIsGone)
{
    NewCamera(kBottom);
    m_Manager->DrawOnscreenCameras();
    const std::string path = m_Folder.File("missing-folder/shot.png");
    LogCapture log;
    Capture(path, 1);
    EXPECT_TRUE(log.Holds("Failed to store screen shot", kSource)) << log.Text();
    EXPECT_EQ(log.Text().find("Failed to capture screen shot"), std::string::npos);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(GetScreenshotRequest().path, nullptr);
}

// A device whose reads fail.
class FailingReadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_GameObject, &RegisterClass_Transform, &RegisterClass_Camera,
                                &RegisterClass_RenderManager, &RegisterClass_RenderTexture});
        SetGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
        m_Manager.Make(kRenderManagerSlot);
        m_Manager->SetWindowRect(Rectf(0.0f, 0.0f, 8.0f, 8.0f));
    }
    void TearDown() override
    {
        WaitForScreenshotThread();
        ReleaseScreenshotRequestPath();
        m_Manager.Reset();
        DestroyObjectsOfClassForTests(Object::kClassID);
        DestroyGfxDevice();
    }

    ScopedManager<RenderManager> m_Manager;
    TempFolder m_Folder;
};

TEST_F(FailingReadTest, AFailedReadLogsAndWritesNothingAtAnySize)
{
    // Super-size tiles are checked too: a tile that was not read would put stale memory in the file.
    for (int superSize : {1, 3})
    {
        const std::string path = m_Folder.File(("shot" + std::to_string(superSize) + ".png").c_str());
        LogCapture log;
        RequestScreenshot(EngineString(path.c_str()), superSize);
        CaptureScreenshot();
        WaitForScreenshotThread();
        EXPECT_TRUE(log.Holds("Failed to capture screen shot", kSource)) << log.Text();
        EXPECT_FALSE(fs::exists(path)) << superSize;
        EXPECT_EQ(GetScreenshotRequest().path, nullptr) << superSize;
    }
    // With nothing pending the step does nothing.
    LogCapture log;
    CaptureScreenshot();
    EXPECT_EQ(log.Text(), "");
}

// A device whose reads succeed with a pattern that tells the frames apart: pixel (x, y) of read k is
// (x, y, k, 255).
class PatternDevice : public RecordingGfxDevice
{
public:
    bool ReadScreenRGBA32(int, int, int width, int height, UInt8* out) override
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                UInt8* p = out + (y * width + x) * 4;
                p[0] = UInt8(x), p[1] = UInt8(y), p[2] = UInt8(m_Reads), p[3] = 255;
            }
        ++m_Reads;
        return true;
    }
    int m_Reads = 0;
};

class ScreenshotWriterThreadTest : public FailingReadTest
{
protected:
    void SetUp() override
    {
        FailingReadTest::SetUp();
        DestroyGfxDevice();
        m_Device = TAVIX_NEW(PatternDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
    }
    PatternDevice* m_Device = nullptr;
};

TEST_F(ScreenshotWriterThreadTest, ConsecutiveFramesWriteOneFileEachAndALaterRequestReplacesAnEarlierOne)
{
    const std::string replaced = m_Folder.File("replaced.png");
    const std::string first = m_Folder.File("first.png");
    const std::string second = m_Folder.File("second.png");
    RequestScreenshot(EngineString(replaced.c_str()), 1);
    RequestScreenshot(EngineString(first.c_str()), 1);
    CaptureScreenshot();
    // The next frame's capture waits for the first writer before it starts its own.
    RequestScreenshot(EngineString(second.c_str()), 1);
    CaptureScreenshot();
    WaitForScreenshotThread();

    EXPECT_FALSE(fs::exists(replaced));
    for (int frame = 0; frame < 2; ++frame)
    {
        std::unique_ptr<DecodedImage> decoded = DecodeScreenshot(frame == 0 ? first : second);
        ASSERT_NE(decoded, nullptr);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_TRUE(Near(PixelAt(decoded->m_Image, x, y), Colour{x, y, frame})) << x << "," << y;
    }
}
} // namespace
