/*
 * Drives the camera and screen bindings from the script side with Call and Floats, then checks the
 * outcome on the engine's camera, in the returned floats, in the last exception, in captured log
 * text or in the calls a recording graphics device has noted. The fixture puts that device and a
 * render manager with a 200 x 100 window in place before a test makes its cameras. Settings,
 * rectangles and matrices cross the border as flat float arrays, so the tests address values by
 * index and a changed layout has to be followed here. Teardown undoes the set-up with the device
 * last.
 */
#include "Runtime/Export/Tests/BindingTestFixture.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Misc/TaggedGameObjects.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace bindingtest
{
namespace
{
// A screen of a fixed size.
class FixedScreen : public ScreenManager
{
public:
    // 320 x 200 differs from the fixture's 200 x 100 window, so a size read from here cannot be
    // mistaken for the window's.
    int GetWidth() override { return 320; }
    int GetHeight() override { return 200; }
};

// Copies the references out of a managed array. A null result and an empty array both give an
// empty vector, so a test that cares about the difference has to check for null first.
std::vector<MonoObject*> Elements(MonoObject* result)
{
    std::vector<MonoObject*> elements;
    if (result == nullptr)
        return elements;
    MonoArray* array = reinterpret_cast<MonoArray*>(result);
    elements.resize(static_cast<std::size_t>(GetManagedArrayLength(array)));
    // The elements start behind the array's header, hence the byte offset from the object's
    // address. An empty vector may have a null data pointer, which memcpy must not be given even
    // for zero bytes.
    if (!elements.empty())
        std::memcpy(elements.data(), reinterpret_cast<const char*>(array) + MonoObjectLayout::kArrayDataOffset,
                    elements.size() * sizeof(MonoObject*));
    return elements;
}

// Compares three consecutive floats, starting at the index, with a vector. For the last slice of a
// 30 float result the index is 27, which needs exactly 30 values.
void ExpectNear(const std::vector<float>& values, std::size_t at, const Vector3f& expected, const char* what)
{
    // A fatal assertion leaves only this helper: it prevents reading past the end, but the calling
    // test goes on.
    ASSERT_GE(values.size(), at + 3) << what;
    EXPECT_NEAR(values[at], expected.x, 1e-3f) << what;
    EXPECT_NEAR(values[at + 1], expected.y, 1e-3f) << what;
    EXPECT_NEAR(values[at + 2], expected.z, 1e-3f) << what;
}
} // namespace

// Set-up order matters here: device, base fixture, render manager, window, and only then cameras,
// which a test makes itself. TearDown goes back through the same things in reverse.
class CameraBindingTest : public BindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_Behaviour();
        RegisterClass_RenderManager();
        RegisterClass_Camera();
        RegisterClass_Shader();
    }
    void SetUp() override
    {
        // The raw pointer is kept for reading and clearing the recorded calls. The device's life
        // ends in DestroyGfxDevice, not through this pointer.
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        BindingTest::SetUp();
        m_Manager.Make(kRenderManagerSlot);
        // A 200 x 100 window: cameras measure their pixel rectangles against it.
        m_Manager->SetWindowRect(Rectf(0.0f, 0.0f, 200.0f, 100.0f));
    }
    void TearDown() override
    {
        // One test hands over the address of a local hooks struct, which no longer exists once the
        // test body has returned. The hooks are therefore cleared before any other teardown step
        // runs.
        SetCameraHooks(nullptr);
        m_Manager.Reset();
        BindingTest::TearDown();
        Shader::CleanupClass();
        // Comes last, so the device is still there while the base fixture and the shader class
        // clean up.
        DestroyGfxDevice();
    }

    // An active game object with a transform at the position and a reset camera of the depth.
    Camera* NewCamera(const char* name, const Vector3f& position, float depth = 0.0f, UInt32 tag = 0)
    {
        Transform* transform = NewTransform(name, nullptr, position);
        GameObject& gameObject = transform->GetGameObject();
        // The object stays inactive while its tag, depth and component are put in place, so
        // activation meets a finished camera rather than one with default values.
        gameObject.MakeInactive(kDeactivateByCode);
        gameObject.SetTag(tag);
        Camera* camera = static_cast<Camera*>(
            Object::CreateObjectOfClass(Camera::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        // Reset fills in the defaults and so has to come before SetDepth, or it could overwrite
        // the requested depth.
        camera->Reset();
        camera->SetDepth(depth);
        gameObject.AttachComponent(*camera);
        gameObject.MakeActive();
        return camera;
    }
    MonoObject* W(Object* object) { return GetScriptWrapper(object); }
    // Looks for a substring, so whatever else the log puts around the message does not matter.
    bool Logged(LogCapture& log, const char* message) { return log.Text().find(message) != std::string::npos; }

    RecordingGfxDevice* m_Device = nullptr;
    ScopedManager<RenderManager> m_Manager;
};

TEST_F(CameraBindingTest, MainCurrentAndAllCameras)
{
    // Without cameras: an empty array, no main camera, no current one.
    MonoObject* none = Call("AllCameras");
    // Elements turns null into an empty vector, so only this check proves that the binding
    // returned a real array.
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(Elements(none).empty());
    EXPECT_EQ(Call("MainCamera"), nullptr);
    EXPECT_EQ(Call("CurrentCamera"), nullptr);

    // The depths run against the order of creation: this camera comes first with depth 2, the
    // enabled main camera last with depth 1. A list in creation order would fail the test.
    Camera* plain = NewCamera("Plain", Vector3f::zero, 2.0f);
    Camera* disabledMain = NewCamera("DisabledMain", Vector3f::zero, 0.0f, kMainCameraTag);
    // With the main tag and the lowest depth, 0, this camera would win both lookups if its
    // disabled state were ignored.
    disabledMain->SetEnabled(false);
    Camera* main = NewCamera("Main", Vector3f::zero, 1.0f, kMainCameraTag);
    EXPECT_EQ(Call("MainCamera"), W(main));
    // Enabled cameras in ascending depth.
    EXPECT_EQ(Elements(Call("AllCameras")), (std::vector<MonoObject*>{W(main), W(plain)}));
    // Setting the depth re-sorts.
    std::vector<float> settings = Floats("CameraSettings", {W(main)});
    // Index 5 is the depth. Raising it from 1 to 3 takes the main camera past the plain one at 2,
    // which reverses the list. The setter takes the whole array, so the other values are read
    // first and sent back unchanged.
    settings[5] = 3.0f;
    Call("SetCameraSettings", {W(main), FloatArray(settings)});
    EXPECT_EQ(Elements(Call("AllCameras")), (std::vector<MonoObject*>{W(plain), W(main)}));

    Call("SetupCurrent", {W(main)});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    EXPECT_EQ(Call("CurrentCamera"), W(main));
    // Null leaves no current camera and binds the back buffer.
    m_Device->ClearCalls();
    Call("SetupCurrent", {nullptr});
    EXPECT_EQ(Call("CurrentCamera"), nullptr);
    // The engine's own state is checked too, not just what the binding reports.
    EXPECT_EQ(m_Manager->GetCurrentCamera(), nullptr);
    const std::vector<std::string> binds = m_Device->CallsNamed("BindRenderTargets");
    ASSERT_FALSE(binds.empty());
    // Only the last bind tells what is left bound, as others may come before it.
    EXPECT_NE(binds.back().find("(1, null"), std::string::npos) << binds.back();

    // A wrapper whose camera is gone raises.
    MonoObject* gone = W(plain);
    // The wrapper had to be fetched while the camera was alive. It outlives the camera, which is
    // the state a script is in when it holds on to a destroyed object.
    DestroyObjectInstance(plain);
    Call("SetupCurrent", {gone});
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}

TEST_F(CameraBindingTest, SettingsRoundTripThroughTheEngine)
{
    Camera* camera = NewCamera("Camera", Vector3f::zero);
    // fov, near, far, orthographic size, orthographic, depth, aspect, mask, path, clear, hdr, occlusion,
    // spherical, depth texture mode.
    const std::vector<float> set = {45, 0.5f, 300, 7, 1, 4, 1.5f, -1, 1, 2, 1, 0, 1, 3};
    Call("SetCameraSettings", {W(camera), FloatArray(set)});
    EXPECT_FLOAT_EQ(camera->GetFov(), 45.0f);
    EXPECT_TRUE(camera->GetOrthographic());
    // The mask travels as the float -1 and has to arrive with all 32 bits set.
    EXPECT_EQ(camera->GetCullingMask(), 0xFFFFFFFFu);
    // Setting an aspect of 1.5 ends the automatic one, until ResetCamera below brings it back.
    EXPECT_FALSE(camera->IsImplicitAspect());
    EXPECT_TRUE(camera->GetHDR());
    const std::vector<float> read = Floats("CameraSettings", {W(camera)});
    // One value more than was set: the last one, the rendering path in use, is only read.
    ASSERT_EQ(read.size(), 15u);
    for (std::size_t i = 0; i < set.size(); ++i)
    {
        // HDR asked for reads false until a render set-up finds it usable.
        EXPECT_FLOAT_EQ(read[i], i == 10 ? 0.0f : set[i]) << i;
    }
    EXPECT_FLOAT_EQ(read[14], float(camera->GetActualRenderingPath()));

    // Resetting the aspect follows the pixel rectangle again: 200 x 100.
    Call("ResetCamera", {W(camera)});
    EXPECT_TRUE(camera->IsImplicitAspect());
    // Index 6 is the aspect: 200 / 100 = 2 replaces the 1.5 set above.
    EXPECT_FLOAT_EQ(Floats("CameraSettings", {W(camera)})[6], 2.0f);
}

TEST_F(CameraBindingTest, RectanglesMeasureAgainstTheWindow)
{
    Camera* camera = NewCamera("Camera", Vector3f::zero);
    Call("SetCameraRects", {W(camera), FloatArray({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0, 0.5f, 1})});
    std::vector<float> read = Floats("CameraRects", {W(camera)});
    ASSERT_EQ(read.size(), 17u);
    // The viewport (0.5, 0, 0.5, 1) sits at indices 4 to 7. In a 200 x 100 window it covers x =
    // 0.5 * 200 = 100, y = 0, width 0.5 * 200 = 100 and height 100, which are the values at 8 to
    // 11.
    const std::vector<float> expected = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0, 0.5f, 1, 100, 0, 100, 100, 100, 100, 0, 0, 0};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(read[i], expected[i], 1e-5f) << i;

    // A pixel rectangle is stored as fractions of the window.
    Call("SetCameraRects", {W(camera), FloatArray({0, 0, 0, 1, 0, 0, 1, 1, 20, 10, 40, 50})});
    // The four extra values are the pixel rectangle, and they win over the full viewport sent
    // before them: 20 / 200 = 0.1, 10 / 100 = 0.1, 40 / 200 = 0.2 and 50 / 100 = 0.5.
    const Rectf& rect = camera->GetNormalizedViewportRect();
    EXPECT_NEAR(rect.x, 0.1f, 1e-6f);
    EXPECT_NEAR(rect.y, 0.1f, 1e-6f);
    EXPECT_NEAR(rect.width, 0.2f, 1e-6f);
    EXPECT_NEAR(rect.height, 0.5f, 1e-6f);

    FixedScreen screen;
    // With no screen manager installed, width and height read as zero instead of raising.
    EXPECT_EQ(Floats("ScreenFacts"), (std::vector<float>{0, 0, 1}));
    SetScreenManagerInstance(&screen);
    EXPECT_EQ(Floats("ScreenFacts"), (std::vector<float>{320, 200, 1}));
    // The screen is a local object, so its pointer has to be taken back before the test returns.
    SetScreenManagerInstance(nullptr);
}

TEST_F(CameraBindingTest, ConversionsMatchAPinholeCamera)
{
    // At (0, 0, -10) looking down +z with a 60 degree vertical field of view over a 200 x 100 window.
    Camera* camera = NewCamera("Camera", Vector3f(0, 0, -10));
    // Half the visible height at distance 10 is 10 * tan(30 degrees), about 5.77. The window's
    // aspect of 2 makes half the width about 11.55.
    const float halfHeight = 10.0f * std::tan(30.0f * kPI / 180.0f);
    const float halfWidth = 2.0f * halfHeight;
    // Halfway from the centre to the right and upper edges. That is 0.5 + 0.25 = 0.75 in the
    // viewport and 0.75 * 200 = 150 by 0.75 * 100 = 75 on the screen, with the distance 10 as z.
    const Vector3f world(halfWidth / 2, halfHeight / 2, 0);
    const Vector3f viewport(0.75f, 0.75f, 10);
    const Vector3f screen(150, 75, 10);

    float x = world.x, y = world.y, z = world.z;
    // One call runs every conversion on the same three numbers, so only the slices whose input
    // space fits the point are meaningful. The test calls again with the viewport point and the
    // screen point to cover the others.
    std::vector<float> values = Floats("CameraConversions", {W(camera), &x, &y, &z});
    ASSERT_EQ(values.size(), 30u);
    ExpectNear(values, 0, screen, "WorldToScreenPoint");
    ExpectNear(values, 3, viewport, "WorldToViewportPoint");

    x = viewport.x, y = viewport.y, z = viewport.z;
    values = Floats("CameraConversions", {W(camera), &x, &y, &z});
    ExpectNear(values, 6, world, "ViewportToWorldPoint");
    ExpectNear(values, 15, screen, "ViewportToScreenPoint");
    // Rays start on the near plane and point through the viewport point.
    const Vector3f direction = Normalize(world - Vector3f(0, 0, -10));
    // Dividing by direction.z stretches the step so that it advances by exactly the near distance
    // along z, which puts the origin on the near plane and not on a sphere around the camera.
    const Vector3f origin = Vector3f(0, 0, -10) + direction * (camera->GetNear() / direction.z);
    ExpectNear(values, 18, origin, "ViewportPointToRay origin");
    ExpectNear(values, 21, direction, "ViewportPointToRay direction");

    x = screen.x, y = screen.y, z = screen.z;
    values = Floats("CameraConversions", {W(camera), &x, &y, &z});
    ExpectNear(values, 9, world, "ScreenToWorldPoint");
    ExpectNear(values, 12, viewport, "ScreenToViewportPoint");
    ExpectNear(values, 24, origin, "ScreenPointToRay origin");
    ExpectNear(values, 27, direction, "ScreenPointToRay direction");
}

TEST_F(CameraBindingTest, ExplicitMatricesStayUntilReset)
{
    Camera* camera = NewCamera("Camera", Vector3f(1, 2, 3));
    const std::vector<float> implicit = Floats("CameraMatrices", {W(camera)});
    // Three matrices of 16 floats in a row: camera-to-world from 0, world-to-camera from 16 and
    // projection from 32.
    ASSERT_EQ(implicit.size(), 48u);
    // The implicit view looks down -z of the camera's own space: camera-to-world is the inverse view.
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(implicit[16 + i], camera->GetWorldToCameraMatrix()[i], 1e-5f) << i;
        EXPECT_NEAR(implicit[32 + i], camera->GetProjectionMatrix()[i], 1e-5f) << i;
    }
    // The translation is in elements 12 to 14, so camera-to-world shows the camera's position (1,
    // 2, 3) there.
    EXPECT_NEAR(implicit[12], 1.0f, 1e-5f);
    EXPECT_NEAR(implicit[13], 2.0f, 1e-5f);
    EXPECT_NEAR(implicit[14], 3.0f, 1e-5f);

    // A view that moves the world by (5, 6, 7) and a scaled projection.
    std::vector<float> matrices(32, 0.0f);
    for (int i = 0; i < 4; ++i)
        matrices[i * 5] = matrices[16 + i * 5] = 1.0f;
    // The loop above filled both diagonals, as i * 5 gives 0, 5, 10 and 15. These elements now add
    // the view's translation, and element 16, the first of the projection, its scale.
    matrices[12] = 5, matrices[13] = 6, matrices[14] = 7;
    matrices[16] = 3;
    Call("SetCameraMatrices", {W(camera), FloatArray(matrices)});
    EXPECT_FALSE(camera->IsImplicitView());
    EXPECT_FALSE(camera->IsImplicitProjection());
    // Only view and projection are written, 32 floats, while reading gives 48 with camera-to-world
    // in front. The comparison is therefore shifted by 16.
    const std::vector<float> explicitRead = Floats("CameraMatrices", {W(camera)});
    for (int i = 0; i < 32; ++i)
        EXPECT_FLOAT_EQ(explicitRead[16 + i], matrices[i]) << i;
    // Camera-to-world is derived from the explicit view: the inverse of a move by 5 is a move by
    // -5.
    EXPECT_NEAR(explicitRead[12], -5.0f, 1e-5f);

    Call("ResetCamera", {W(camera)});
    EXPECT_TRUE(camera->IsImplicitView());
    EXPECT_TRUE(camera->IsImplicitProjection());
    // The transform has not moved since the first read, so a complete reset has to reproduce all
    // 48 values.
    const std::vector<float> again = Floats("CameraMatrices", {W(camera)});
    for (int i = 0; i < 48; ++i)
        EXPECT_NEAR(again[i], implicit[i], 1e-5f) << i;
}

TEST_F(CameraBindingTest, LayerCullDistancesNeedExactly32)
{
    Camera* camera = NewCamera("Camera", Vector3f::zero);
    std::vector<float> distances(32);
    // Each layer gets its own distance, 0 to 310, so a shifted or partial copy would show.
    for (int i = 0; i < 32; ++i)
        distances[i] = float(i * 10);
    Call("SetLayerCullDistances", {W(camera), FloatArray(distances)});
    EXPECT_EQ(Floats("LayerCullDistances", {W(camera)}), distances);

    for (std::size_t count : {31u, 33u})
    {
        Call("SetLayerCullDistances", {W(camera), FloatArray(std::vector<float>(count, 1.0f))});
        EXPECT_EQ(m_LastException,
                  "TavixEngine.TavixException:  Array needs to contain exactly 32 floats for layerCullDistances.")
            << count;
        // Read from the camera itself: a refused array must leave the earlier distances whole, not
        // half overwritten.
        EXPECT_EQ(std::vector<float>(camera->GetLayerCullDistances(), camera->GetLayerCullDistances() + 32), distances);
    }
    Call("SetLayerCullDistances", {W(camera), nullptr});
    // A null array raises with the text (null), whereas a destroyed camera raises with an empty
    // message. The tests keep the two apart.
    EXPECT_EQ(m_LastException, "System.NullReferenceException: (null)");
}

TEST_F(CameraBindingTest, CopyFromAndReplacementShader)
{
    Camera* camera = NewCamera("Camera", Vector3f::zero);
    Camera* other = NewCamera("Other", Vector3f(4, 5, 6));
    other->SetFov(20.0f);
    {
        LogCapture log;
        Call("CopyCamera", {W(camera), nullptr});
        EXPECT_TRUE(Logged(log, "Camera to copy from must not be null"));
        // 60 is the field of view the camera had after its reset, so the refused copy changed
        // nothing.
        EXPECT_FLOAT_EQ(camera->GetFov(), 60.0f);
    }
    Call("CopyCamera", {W(camera), W(other)});
    EXPECT_FLOAT_EQ(camera->GetFov(), 20.0f);
    // Copying also moves the camera's transform to the other's position.
    EXPECT_EQ(camera->GetGameObject().FindComponent<Transform>()->GetPosition(), Vector3f(4, 5, 6));

    Call("SetReplacement", {W(camera), nullptr, CreateManagedString("RenderType")});
    // The tag is stored even though no shader came with it.
    EXPECT_EQ(camera->GetReplacementTag(), "RenderType");
    Call("ResetReplacement", {W(camera)});
    EXPECT_TRUE(camera->GetReplacementTag().empty());
    EXPECT_TRUE(camera->GetReplacementShader().IsNull());
}

// A script's replacement render and a camera's own replacement shader both draw the scene with that shader and tag.
TEST_F(CameraBindingTest, ReplacementShadersReachTheCamerasDrawing)
{
    // Static because the hook is a lambda without captures, which could not reach a local. It
    // keeps its contents when the test is repeated in one process, hence the clear.
    static std::vector<std::pair<Shader*, std::string>> s_Draws;
    s_Draws.clear();
    CameraHooks hooks = {};
    hooks.DrawReplacementShader = [](Camera&, Shader& shader, const EngineString& tag)
    { s_Draws.emplace_back(&shader, tag.c_str()); };
    SetCameraHooks(&hooks);
    Camera* camera = NewCamera("Camera", Vector3f::zero);
    auto* shader =
        static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(shader->SetScript(EngineString("Shader \"Replace\" { SubShader { Pass { } } }")));

    Call("RenderWith", {W(camera), W(shader), CreateManagedString("Kind")});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    using Draws = std::vector<std::pair<Shader*, std::string>>;
    // RenderWith draws with the shader and tag of the call, without the camera having a
    // replacement of its own yet.
    EXPECT_EQ(s_Draws, (Draws{{shader, "Kind"}}));

    Call("SetReplacement", {W(camera), W(shader), CreateManagedString("Look")});
    EXPECT_EQ(camera->GetReplacementShader(), PPtr<Shader>(shader));
    const int render = 0;
    Call("RenderCamera", {W(camera), const_cast<int*>(&render)});
    EXPECT_EQ(s_Draws, (Draws{{shader, "Kind"}, {shader, "Look"}}));

    Call("ResetReplacement", {W(camera)});
    Call("RenderCamera", {W(camera), const_cast<int*>(&render)});
    // Still two: after the reset the camera renders without reaching the replacement hook.
    EXPECT_EQ(s_Draws.size(), 2u);
}

TEST_F(CameraBindingTest, ScriptRendersClearWithTheCamerasColour)
{
    Camera* camera = NewCamera("Camera", Vector3f::zero);
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBA(0.25f, 0.5f, 0.75f, 1.0f));
    for (int how = 0; how < 4; ++how)
    {
        // The record is emptied for each way of rendering, so the first clear found below belongs
        // to this round.
        m_Device->ClearCalls();
        Call("RenderCamera", {W(camera), &how});
        EXPECT_TRUE(m_LastException.empty()) << how << ": " << m_LastException;
        const std::vector<std::string> clears = m_Device->CallsNamed("Clear");
        ASSERT_FALSE(clears.empty()) << how;
        // 0.25 is the red part of the background colour set above.
        EXPECT_NE(clears.front().find("0.25"), std::string::npos) << how << ": " << clears.front();
    }
}

TEST_F(CameraBindingTest, NaNAndInfiniteRectsRenderAndClearWithinWholePixels)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Camera* camera = NewCamera("Camera", Vector3f::zero);
    camera->SetClearFlags(kCameraClearSolidColor);
    // Not a number, infinities, finite values far beyond any window, and a mix that starts with a
    // valid origin.
    const std::vector<float> rects[] = {{nan, nan, nan, nan},
                                        {inf, inf, inf, inf},
                                        {-inf, -inf, inf, inf},
                                        {1e30f, -1e30f, 1e30f, 1e30f},
                                        {0, 0, -inf, nan}};
    for (const std::vector<float>& rect : rects)
    {
        // Four leading values put the rectangle at index 4, so it is taken as the viewport in
        // window fractions and not as a pixel rectangle.
        std::vector<float> values = {0, 0, 0, 1};
        values.insert(values.end(), rect.begin(), rect.end());
        Call("SetCameraRects", {W(camera), FloatArray(values)});
        for (int how = 0; how < 4; ++how)
        {
            m_Device->ClearCalls();
            Call("RenderCamera", {W(camera), &how});
            EXPECT_TRUE(m_LastException.empty()) << how << ": " << m_LastException;
            std::vector<std::string> calls = m_Device->CallsNamed("SetViewport");
            const std::vector<std::string> scissors = m_Device->CallsNamed("SetScissorRect");
            calls.insert(calls.end(), scissors.begin(), scissors.end());
            for (const std::string& call : calls)
            {
                double v[4] = {};
                // Parsing starts at the bracket behind the call's name. All four numbers have to
                // be read, otherwise untouched zeros in v would pass the limit check.
                ASSERT_EQ(
                    std::sscanf(call.c_str() + call.find('('), "(%lf, %lf, %lf, %lf)", &v[0], &v[1], &v[2], &v[3]), 4)
                    << call;
                // A NaN fails here as well, since a comparison with NaN is false.
                for (double value : v)
                    EXPECT_LE(std::abs(value), kPixelCoordinateLimit) << how << ": " << call;
            }
        }
    }
}

TEST_F(CameraBindingTest, DestroyedCamerasRaiseButMissingCubeTargetsOnlyLog)
{
    Camera* camera = NewCamera("Camera", Vector3f::zero);
    Camera* other = NewCamera("Other", Vector3f::zero);
    MonoObject* gone = W(camera);
    DestroyObjectInstance(camera);
    float x = 0, y = 0, z = 1;
    // The camera comes first in each entry. The other arguments are valid, so the destroyed camera
    // is the only cause for an exception.
    const std::vector<std::pair<const char*, std::vector<void*>>> calls = {
        {"CameraSettings", {gone}},
        {"CameraRects", {gone}},
        {"CameraMatrices", {gone}},
        {"ResetCamera", {gone}},
        {"LayerCullDistances", {gone}},
        {"TargetTexture", {gone}},
        {"CameraConversions", {gone, &x, &y, &z}},
        {"CopyCamera", {gone, W(other)}},
        {"ResetReplacement", {gone}},
    };
    for (const auto& [name, arguments] : calls)
    {
        Call(name, arguments);
        EXPECT_EQ(m_LastException, "System.NullReferenceException: ") << name;
    }
    // A destroyed source is a missing one: logged, nothing raised.
    {
        LogCapture log;
        Call("CopyCamera", {W(other), gone});
        // The loop above left an exception text behind, so an empty one shows that this call
        // completed without raising.
        EXPECT_TRUE(m_LastException.empty()) << m_LastException;
        EXPECT_TRUE(Logged(log, "Camera to copy from must not be null"));
    }
    // The target is tested first, so even a destroyed camera only logs.
    for (const char* name : {"RenderToCubeTexture", "RenderToCubemap"})
    {
        LogCapture log;
        MonoObject* result = Call(name, {gone, nullptr});
        EXPECT_TRUE(m_LastException.empty()) << name << ": " << m_LastException;
        ASSERT_NE(result, nullptr) << name;
        // The result is a boxed boolean, whose payload has to be false.
        EXPECT_EQ(*static_cast<mono_byte*>(ManagedObjectPayload(result)), 0) << name;
        EXPECT_TRUE(Logged(log, "Cubemap must not be null")) << name;
    }
}
} // namespace bindingtest
