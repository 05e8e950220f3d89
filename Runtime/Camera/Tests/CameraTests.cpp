#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/Camera.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Shaders/Material.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The layout of files before version 2, written by our own writer so the name-matching reader has real bytes.
struct OldViewport
{
    static const char* GetTypeString() { return "Viewport"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The reader matches these strings, not the member names, so they must stay exactly as old
        // files spell them, including the spaces inside "is ortho graphic".
        transfer.Transfer(nearClip, "nearClip");
        transfer.Transfer(farClip, "farClip");
        transfer.Transfer(fov, "fov");
        transfer.Transfer(aspect, "aspect");
        transfer.Transfer(orthographic, "is ortho graphic");
        // The bool before this takes one byte; aligning here lets the float m_Depth that follows
        // the block in OldCamera start on an aligned offset.
        transfer.Align();
    }
    float nearClip = 0.5f;
    float farClip = 300.0f;
    float fov = 35.0f;
    // A value the loaded camera must not pick up: the old-form test reads this block and still
    // expects an aspect of 1.
    float aspect = 3.0f;
    bool orthographic = true;
};
struct OldBitField
{
    static const char* GetTypeString() { return "BitField"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The version decides how the mask is read. Under version 1 a set bit 5 also turns on bits
        // 16 to 31, while the current camera writes its mask as version 2.
        transfer.SetVersion(1);
        transfer.Transfer(m_Bits, "m_Bits");
    }
    UInt32 m_Bits = 0;
};
// Writes camera data in layouts the real class no longer produces. It is stored under the type
// name "Camera" so the real Camera accepts the tree, while its own class ID 1400 lets both classes
// be registered side by side.
class OldCamera : public StoredStandIn<Object, 1400, "Camera", kConcreteClass, OldCamera>
{
public:
    using StoredStandIn::StoredStandIn;
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // One object can produce both old layouts, because the version is a plain member that the
        // test changes between writes. The type tree must be taken again after such a change, or
        // tree and bytes disagree.
        transfer.SetVersion(m_StoredVersion);
        if (m_StoredVersion == 2)
        {
            // The current layout from before "orthographic" got its name.
            transfer.Transfer(m_Viewport.orthographic, "is ortho graphic");
            // Stops after the single renamed field, so a version 2 tree from this class has one
            // child and the read depends on that old name alone.
            return;
        }
        transfer.Transfer(m_ClearFlags, "m_ClearFlags");
        transfer.Transfer(m_Rect, "m_NormalizedViewPortRect");
        transfer.Transfer(m_Color, "m_BackGroundColor");
        // Near, far, field of view and the orthographic flag sit nested in this block, whereas the
        // current layout has them as direct children of the camera. The reader has to go one level
        // down to find them.
        transfer.Transfer(m_Viewport, "m_Viewport");
        transfer.Transfer(m_Depth, "m_Depth");
        transfer.Transfer(m_CullingMask, "m_CullingMask");
    }
    SInt32 m_StoredVersion = 1;
    // Like the rectangle, the near, far and fov values and the depth, this differs from a new
    // camera's default (1 here), so a field the reader skipped cannot pass by accident.
    UInt32 m_ClearFlags = 16640;
    Rectf m_Rect{0.25f, 0.0f, 0.5f, 1.0f};
    ColorRGBA m_Color{0.1f, 0.2f, 0.3f, 0.4f};
    OldViewport m_Viewport;
    float m_Depth = 4.0f;
    OldBitField m_CullingMask;
};

// The render settings' class without its start-up, which would generate the built-in textures.
void DeclareRenderSettings()
{
    RegisterClassCallbacks(RenderSettings::kClassID, &RenderSettings::DeclareClass, nullptr, nullptr);
}

// Gives each component test its own class records, message handling, device, render manager and
// hooks. Class records come first because objects of those classes are created later, and TearDown
// removes objects before the records that describe them.
class CameraComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Behaviour,
                                &RegisterClass_GameManager, &RegisterClass_GlobalGameManager,
                                &RegisterClass_RenderManager, &RegisterClass_Camera, &RegisterClass_Texture,
                                &RegisterClass_RenderTexture, &RegisterClass_Material, &RegisterClass_PlayerSettings,
                                &RegisterClass_Skybox, &OldCamera::Register, &DeclareRenderSettings});
        StartTestMessageHandling();
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        // GetDeviceCaps gives access to one shared object, and the rendering path and HDR tests
        // overwrite its fields. The copy taken here lets TearDown undo that, so results do not
        // depend on which test ran before.
        m_SavedCaps = GetDeviceCaps();
        m_Manager.Make(6);
        m_Hooks = CameraHooks{};
        SetCameraHooks(&m_Hooks);
    }
    void TearDown() override
    {
        // The hooks pointer refers to a member of this fixture, which dies after the test. It is
        // cleared first so nothing that runs during the rest of the teardown, or in a later test,
        // reaches it.
        SetCameraHooks(nullptr);
        m_Manager.Reset();
        // Passing the root class takes in objects of its derived classes too, so tests can create
        // cameras, textures and materials without deleting them. It has to run while the class
        // records still exist, hence before the next line.
        DestroyObjectsOfClassForTests(Object::kClassID);
        CleanupAllClassRecords();
        GetDeviceCaps() = m_SavedCaps;
        // The device made in SetUp is released through the global slot it was installed in.
        // m_Device is just a typed pointer to it and must not be deleted separately.
        DestroyGfxDevice();
    }

    // An active game object with a Transform at the position and rotation and a reset camera.
    Camera* NewCamera(const Vector3f& position = Vector3f::zero, const Quaternionf& rotation = Quaternionf::identity(),
                      bool orthographic = false)
    {
        GameObject* gameObject = NewTestGameObject("Camera", false);
        Transform* transform = NewResetObject<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetLocalPosition(position);
        transform->SetLocalRotation(rotation);
        Camera* camera = NewResetObject<Camera>();
        camera->SetOrthographic(orthographic);
        gameObject->AttachComponent(*camera);
        // Activation comes last, when transform and camera are both attached and the projection
        // mode is set. A camera made this way is in the render manager's onscreen list straight
        // afterwards, which several tests count on.
        gameObject->MakeActive();
        return camera;
    }

    RecordingGfxDevice* m_Device = nullptr;
    DeviceCaps m_SavedCaps;
    ScopedManager<RenderManager> m_Manager;
    CameraHooks m_Hooks{};
};

bool Near(const Vector3f& a, const Vector3f& b, float tolerance)
{
    // Compares axis by axis, so the tolerance is a box and not a radius: offsets of 0.9 times the
    // tolerance on all three axes still pass. A NaN in any component makes a comparison false, so
    // it fails instead of slipping through.
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

TEST_F(CameraComponentTest, NewCameraHasTheDefaultsAndJoinsTheRenderManager)
{
    Camera* camera = NewCamera();
    EXPECT_EQ(camera->GetNormalizedViewportRect(), Rectf(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(camera->GetNear(), 0.3f);
    EXPECT_FLOAT_EQ(camera->GetFar(), 1000.0f);
    EXPECT_FLOAT_EQ(camera->GetFov(), 60.0f);
    EXPECT_FLOAT_EQ(camera->GetOrthographicSize(), 100.0f);
    EXPECT_FLOAT_EQ(camera->GetDepth(), 0.0f);
    EXPECT_EQ(camera->GetClearFlags(), 1u);
    EXPECT_FLOAT_EQ(camera->GetBackgroundColor().r, 49.0f / 255.0f);
    EXPECT_FLOAT_EQ(camera->GetBackgroundColor().g, 77.0f / 255.0f);
    EXPECT_FLOAT_EQ(camera->GetBackgroundColor().b, 121.0f / 255.0f);
    EXPECT_FLOAT_EQ(camera->GetBackgroundColor().a, 5.0f / 255.0f);
    EXPECT_EQ(camera->GetCullingMask(), 0xFFFFFFFFu);
    // -1 is not a path of its own. It defers to the player settings, as the -1 case in the
    // rendering path test shows.
    EXPECT_EQ(camera->GetRenderingPath(), -1);
    EXPECT_TRUE(camera->GetUseOcclusionCulling());
    EXPECT_EQ(camera->GetCubemapFace(), -1);
    ASSERT_EQ(m_Manager->GetOnscreenCameras().size(), 1u);
    EXPECT_EQ(m_Manager->GetOnscreenCameras().front().Get(), camera);

    // Membership follows the active state: deactivating the object takes the camera out of the
    // list without destroying it.
    camera->GetGameObject().MakeInactive(kDeactivateByCode);
    EXPECT_TRUE(m_Manager->GetOnscreenCameras().empty());
}

// The cases pin three rules. A perspective near below 0.01 is raised to 0.01, while an
// orthographic near may be negative (-5 stays). Far must exceed near, or it becomes near + 0.01:
// near 2 with far 1 gives 2.01, and 0.3 with 0.3 gives 0.31. The path is clamped to -1..2, so 7
// becomes 2 and -9 becomes -1.
TEST_F(CameraComponentTest, ConsistencyClampsNearFarAndPath)
{
    struct Case
    {
        bool orthographic;
        float nearClip, farClip;
        int path;
        float expectedNear, expectedFar;
        int expectedPath;
    };
    const Case cases[] = {
        {false, 0.0f, 1000.0f, 1, 0.01f, 1000.0f, 1}, {false, 0.01f, 0.005f, 0, 0.01f, 0.02f, 0},
        {true, -5.0f, 10.0f, 7, -5.0f, 10.0f, 2},     {true, 2.0f, 1.0f, -9, 2.0f, 2.01f, -1},
        {false, 0.3f, 0.3f, 2, 0.3f, 0.31f, 2},
    };
    for (const Case& c : cases)
    {
        Camera* camera = NewResetObject<Camera>();
        camera->SetOrthographic(c.orthographic);
        camera->SetNear(c.nearClip);
        camera->SetFar(c.farClip);
        camera->SetRenderingPath(c.path);
        // The clamping needs this call. The setters let a near of 0 through, which the viewport
        // validity test relies on to get an invalid camera.
        camera->CheckConsistency();
        EXPECT_FLOAT_EQ(camera->GetNear(), c.expectedNear) << c.nearClip;
        EXPECT_FLOAT_EQ(camera->GetFar(), c.expectedFar) << c.farClip;
        EXPECT_EQ(camera->GetRenderingPath(), c.expectedPath) << c.path;
    }
}

TEST_F(CameraComponentTest, LegacyClearFlagsBecomeOneOfTheFour)
{
    const struct
    {
        // 16640 is 16384 + 256, and it maps to 2 just as 16384 alone does, so the 16384 bit
        // outranks the 256 bit. The values 1 to 4 are already in the new form and stay, 0 becomes
        // 4, and the unlisted combination 7 ends up as 1.
        UInt32 stored;
        UInt32 expected;
    } cases[] = {{16640, 2}, {16384, 2}, {256, 3}, {0, 4}, {7, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
    for (const auto& c : cases)
    {
        Camera* camera = NewCamera();
        camera->SetClearFlags(c.stored);
        // Conversion happens on awake, not in the setter or the reader: the old-form test reads
        // 16640 and still sees 16640, because it never wakes the camera.
        camera->AwakeObject(kAwakeReadOnMainThread);
        EXPECT_EQ(camera->GetClearFlags(), c.expected) << c.stored;
    }

    // A set-up skybox (enabled component and a render-settings material) wins for perspective cameras only.
    ScopedManager<RenderSettings> settings(kRenderSettingsSlot);
    // The settings are created after the first loop, so the plain conversions above run with no
    // skybox material around to influence them.
    settings->SetSkyboxMaterial(static_cast<Material*>(
        Object::CreateObjectOfClass(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
    for (bool orthographic : {false, true})
    {
        Camera* camera = NewCamera(Vector3f::zero, Quaternionf::identity(), orthographic);
        Skybox* skybox = NewResetObject<Skybox>();
        camera->GetGameObject().AttachComponent(*skybox);
        // 256 on its own converts to 3. With the skybox in place the perspective camera gets 1
        // instead, and the orthographic one keeps 3.
        camera->SetClearFlags(256);
        camera->AwakeObject(kAwakeReadOnMainThread);
        EXPECT_EQ(camera->GetClearFlags(), orthographic ? 3u : 1u);

        skybox->SetEnabled(false);
        // The raw value has to be set again, because the previous awake replaced it with a
        // converted one. The material is still assigned at this point, so the 3 shows that it does
        // not count without an enabled component.
        camera->SetClearFlags(256);
        camera->AwakeObject(kAwakeReadOnMainThread);
        EXPECT_EQ(camera->GetClearFlags(), 3u);
    }
}

// The rectangle must keep some area inside the 0..1 square. From x = -0.5, a width of 0.5 ends
// exactly at 0 and is invalid, while 0.6 leaves a strip of 0.1 and is valid. Near must differ from
// far and, in perspective, be above 0. A field of view of 0 spoils perspective but is ignored in
// orthographic mode, where a size of 0 is invalid.
TEST_F(CameraComponentTest, ViewportValidity)
{
    struct Case
    {
        Rectf rect;
        bool orthographic;
        float nearClip, farClip, fov, size;
        bool valid;
    };
    const Case cases[] = {
        {{0, 0, 1, 1}, false, 0.3f, 1000, 60, 100, true},
        {{0, 0, 0.00001f, 1}, false, 0.3f, 1000, 60, 100, false},
        {{0, 0, 1, 0.00001f}, false, 0.3f, 1000, 60, 100, false},
        {{1, 0, 0.5f, 1}, false, 0.3f, 1000, 60, 100, false},
        {{-0.5f, 0, 0.5f, 1}, false, 0.3f, 1000, 60, 100, false},
        {{-0.5f, 0, 0.6f, 1}, false, 0.3f, 1000, 60, 100, true},
        {{0, 1, 1, 1}, false, 0.3f, 1000, 60, 100, false},
        {{0, 0, 1, 1}, false, 5, 5, 60, 100, false},
        {{0, 0, 1, 1}, false, 0, 10, 60, 100, false},
        {{0, 0, 1, 1}, false, 0.3f, 10, 0, 100, false},
        {{0, 0, 1, 1}, true, -1, 10, 0, 100, true},
        {{0, 0, 1, 1}, true, 0.3f, 10, 60, 0, false},
    };
    // One camera serves all the cases, so the loop must set each property a case lists; one left
    // out would carry over from the previous row.
    Camera* camera = NewResetObject<Camera>();
    for (const Case& c : cases)
    {
        camera->SetNormalizedViewportRect(c.rect);
        camera->SetOrthographic(c.orthographic);
        camera->SetNear(c.nearClip);
        camera->SetFar(c.farClip);
        camera->SetFov(c.fov);
        camera->SetOrthographicSize(c.size);
        EXPECT_EQ(camera->IsViewportValid(), c.valid)
            << c.rect.x << " " << c.rect.y << " " << c.rect.width << " " << c.rect.height << " near " << c.nearClip;
    }
}

TEST_F(CameraComponentTest, ExplicitProjectionAndAspectStickUntilReset)
{
    m_Manager->SetWindowRect(Rectf(0, 0, 200, 100));
    Camera* camera = NewCamera();
    // The implicit aspect is the pixel width over the pixel height of the camera's area, here 200
    // / 100.
    EXPECT_FLOAT_EQ(camera->GetAspect(), 2.0f);

    camera->SetAspect(3.0f);
    m_Manager->SetWindowRect(Rectf(0, 0, 100, 100));
    EXPECT_FLOAT_EQ(camera->GetAspect(), 3.0f);
    camera->ResetAspect();
    EXPECT_FLOAT_EQ(camera->GetAspect(), 1.0f);
    m_Manager->SetWindowRect(Rectf(0, 0, 400, 100));
    // After the reset the aspect follows its sources again without further calls: 400 / 100 gives
    // 4 for the new window, and halving the viewport width below gives 200 / 100 = 2.
    EXPECT_FLOAT_EQ(camera->GetAspect(), 4.0f);
    camera->SetNormalizedViewportRect(Rectf(0, 0, 0.5f, 1));
    EXPECT_FLOAT_EQ(camera->GetAspect(), 2.0f);

    Matrix4x4f explicitProjection;
    explicitProjection.MakePerspective(45.0f, 1.5f, 2.0f, 50.0f);
    camera->SetProjectionMatrix(explicitProjection);
    // These setters still store their values while the explicit matrix is active. They do not
    // disturb it, and they take effect after the reset, where a field of view of 20 and a near of
    // 1 are expected.
    camera->SetFov(20.0f);
    camera->SetNear(1.0f);
    EXPECT_TRUE(CompareApproximately(camera->GetProjectionMatrix(), explicitProjection));
    // The distances are read back from the explicit matrix.
    EXPECT_NEAR(camera->GetProjectionNear(), 2.0f, 1e-3f);
    EXPECT_NEAR(camera->GetProjectionFar(), 50.0f, 1e-2f);
    // The settings-based projections ignore it.
    Matrix4x4f fromSettings;
    // Field of view 20 and aspect 2 come from the camera's settings, 0.5 from the argument and
    // 1000 from the default far, so neither the explicit matrix nor the stored near of 1 plays a
    // part.
    fromSettings.MakePerspective(20.0f, 2.0f, 0.5f, 1000.0f);
    EXPECT_TRUE(CompareApproximately(camera->GetProjectionMatrixWithNear(0.5f), fromSettings));

    camera->ResetProjectionMatrix();
    Matrix4x4f expected;
    expected.MakePerspective(20.0f, 2.0f, 1.0f, 1000.0f);
    EXPECT_TRUE(CompareApproximately(camera->GetProjectionMatrix(), expected));
    EXPECT_FLOAT_EQ(camera->GetProjectionNear(), 1.0f);
}

TEST_F(CameraComponentTest, ExplicitViewIgnoresTheTransformUntilReset)
{
    Camera* camera = NewCamera(Vector3f(1, 2, 3));
    Transform& transform = *camera->GetGameObject().FindComponent<Transform>();
    // Looking down -z from (1, 2, 3): the view flips z of the inverse pose.
    EXPECT_TRUE(Near(camera->GetWorldToCameraMatrix().TransformPoint(Vector3f(1, 2, -2)), Vector3f(0, 0, 5), 1e-5f));

    Matrix4x4f view;
    view.MakeTranslation(Vector3f(0, 0, -10));
    camera->SetWorldToCameraMatrix(view);
    transform.SetLocalPosition(Vector3f(7, 7, 7));
    EXPECT_TRUE(CompareApproximately(camera->GetWorldToCameraMatrix(), view));
    // The clip matrix is projection times view, in that order, and an explicit view must reach it
    // as well, so a cached product may not outlive the override.
    EXPECT_TRUE(CompareApproximately(camera->GetWorldToClipMatrix(), camera->GetProjectionMatrix() * view));

    camera->ResetWorldToCameraMatrix();
    // The transform moved to (7, 7, 7) while the override was active. The reset has to pick up
    // that position rather than the pose from before: z goes 2 - 7 = -5, flipped to 5.
    EXPECT_TRUE(Near(camera->GetWorldToCameraMatrix().TransformPoint(Vector3f(7, 7, 2)), Vector3f(0, 0, 5), 1e-5f));
    // Moving the transform dirties the cached view through the transform-changed message.
    transform.SetLocalPosition(Vector3f(0, 0, 0));
    EXPECT_TRUE(Near(camera->GetWorldToCameraMatrix().TransformPoint(Vector3f(0, 0, -5)), Vector3f(0, 0, 5), 1e-5f));
}

TEST_F(CameraComponentTest, ProjectAndUnprojectRoundTrip)
{
    m_Manager->SetWindowRect(Rectf(0, 0, 320, 200));
    // Turning about all three axes makes a swapped axis or a wrong sign show up, which an identity
    // rotation could hide.
    const Quaternionf turned = QuaternionFromEulerAngles(Vector3f(0.3f, 1.1f, 0.2f));
    for (bool orthographic : {false, true})
    {
        Camera* camera = NewCamera(Vector3f(3, -2, 5), turned, orthographic);
        camera->SetOrthographicSize(20.0f);
        const Transform& transform = *camera->GetGameObject().FindComponent<Transform>();
        const Matrix4x4f cameraToWorld = camera->GetCameraToWorldMatrix();
        // View space has its z flipped, so the direction the camera looks in is the negated z axis
        // of its camera-to-world matrix.
        const Vector3f forward = -cameraToWorld.GetAxisZ();

        // A point straight ahead lands in the middle of the screen at its distance.
        const Vector3f ahead = transform.GetPosition() + forward * 12.0f;
        bool ok = false;
        const Vector3f centre = camera->WorldToScreenPoint(ahead, &ok);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(Near(centre, Vector3f(160, 100, 12), 1e-3f)) << centre.x << " " << centre.y << " " << centre.z;

        // Here z is a distance in world units along the view direction, not a normalised depth.
        // All three values lie beyond the default near of 0.3.
        for (const Vector3f& screen : {Vector3f(10, 20, 3), Vector3f(300, 180, 40), Vector3f(160, 100, 0.5f)})
        {
            const Vector3f world = camera->ScreenToWorldPoint(screen);
            // The world point lies screen.z in front of the camera plane and projects back to the pixel.
            EXPECT_NEAR(Dot(forward, world - transform.GetPosition()), screen.z, 1e-3f);
            // The allowed error grows with distance, since the same relative float error becomes
            // larger in absolute terms: z = 40 permits 0.08, and z = 0.5 permits 0.002.
            EXPECT_TRUE(Near(camera->WorldToScreenPoint(world), screen, 2e-3f * std::max(1.0f, screen.z)))
                << orthographic << " " << screen.x << " " << screen.y;
        }
        const Vector3f viewport = camera->WorldToViewportPoint(camera->ViewportToWorldPoint(Vector3f(0.25f, 0.75f, 9)));
        EXPECT_TRUE(Near(viewport, Vector3f(0.25f, 0.75f, 9), 1e-3f));

        // Rays start on the near plane and run through the pixel.
        const Ray ray = camera->ScreenPointToRay(160, 100);
        // The origin is measured along the view direction, so it should be one near distance (0.3
        // by default) from the camera position, not at the position itself.
        EXPECT_NEAR(Dot(forward, ray.GetOrigin() - transform.GetPosition()), camera->GetNear(), 1e-3f);
        EXPECT_TRUE(Near(ray.GetDirection(), forward, 1e-4f));
    }
}

TEST_F(CameraComponentTest, SingularMatricesFallBack)
{
    Camera* camera = NewCamera(Vector3f(4, 5, 6));
    // The test counts on a default-constructed matrix having no inverse. Unprojecting is then
    // impossible, and the ray falls back to the camera's position and forward direction, while
    // ScreenToWorldPoint returns zero.
    camera->SetProjectionMatrix(Matrix4x4f());
    const Ray ray = camera->ScreenPointToRay(10, 10);
    EXPECT_TRUE(Near(ray.GetOrigin(), Vector3f(4, 5, 6), 1e-6f));
    EXPECT_TRUE(Near(ray.GetDirection(), Vector3f(0, 0, 1), 1e-7f));
    EXPECT_TRUE(Near(camera->ScreenToWorldPoint(Vector3f(10, 10, 5)), Vector3f::zero, 1e-7f));

    // A point on the camera plane does not project.
    camera->ResetProjectionMatrix();
    // Starts as true so that the false below must have been written by the call. The point shares
    // z = 6 with the camera, so its view depth is 0 and the perspective divide has nothing to
    // divide by.
    bool ok = true;
    EXPECT_TRUE(Near(camera->WorldToScreenPoint(Vector3f(5, 5, 6), &ok), Vector3f::zero, 1e-7f));
    EXPECT_FALSE(ok);
}

TEST_F(CameraComponentTest, PixelAndRenderRectangles)
{
    m_Manager->SetWindowRect(Rectf(0, 0, 400, 300), Rectf(10, 20, 200, 100));
    Camera* camera = NewCamera();
    camera->SetNormalizedViewportRect(Rectf(0.5f, -0.5f, 1.0f, 1.0f));
    // The normalized rectangle is first cut to the 0..1 square, leaving (0.5, 0, 0.5, 0.5), and
    // then scaled by the 400 x 300 window.
    EXPECT_EQ(camera->GetPixelRect(), Rectf(200, 0, 200, 150));
    // The same cut rectangle is scaled by the second window rectangle and moved by its origin: x =
    // 10 + 0.5 * 200 = 110, y = 20 + 0, size 100 x 50.
    EXPECT_EQ(camera->GetRenderRectangle(), Rectf(110, 20, 100, 50));
    EXPECT_EQ(camera->GetCameraRect(), camera->GetRenderRectangle());
    // Relative to the pixel rectangle (200, 0, 200, 150): (300 - 200) / 200 = 0.5 and 75 / 150 =
    // 0.5. The z value passes through untouched.
    EXPECT_EQ(camera->ScreenToViewportPoint(Vector3f(300, 75, 2)), Vector3f(0.5f, 0.5f, 2));
    EXPECT_EQ(camera->ViewportToScreenPoint(Vector3f(0.5f, 0.5f, 2)), Vector3f(300, 75, 2));

    camera->SetPixelRect(Rectf(100, 30, 200, 150));
    // The inverse scaling by the window size: 100 / 400, 30 / 300, 200 / 400 and 150 / 300.
    EXPECT_EQ(camera->GetNormalizedViewportRect(), Rectf(0.25f, 0.1f, 0.5f, 0.5f));

    RenderTexture* target = NewResetObject<RenderTexture>();
    target->SetWidth(64);
    target->SetHeight(32);
    camera->SetTargetTexture(target);
    // With a target texture the texture's 64 x 32 replaces the window, and the result is not
    // rounded: 0.1 * 32 stays 3.2. The window's offset no longer applies either, so both
    // rectangles agree.
    EXPECT_EQ(camera->GetPixelRect(), Rectf(16, 3.2f, 32, 16));
    EXPECT_EQ(camera->GetRenderRectangle(), camera->GetPixelRect());
    EXPECT_TRUE(m_Manager->GetOnscreenCameras().empty());
    EXPECT_EQ(m_Manager->GetOffscreenCameras().size(), 1u);
}

TEST_F(CameraComponentTest, DepthAndTargetChangesRefileTheCamera)
{
    Camera* first = NewCamera();
    Camera* second = NewCamera();
    // Depths run against the creation order, so the list can only come out right if changing a
    // depth sorts the camera again, lowest first.
    second->SetDepth(1.0f);
    first->SetDepth(2.0f);
    const RenderManager::CameraContainer& onscreen = m_Manager->GetOnscreenCameras();
    ASSERT_EQ(onscreen.size(), 2u);
    EXPECT_EQ(onscreen.front().Get(), second);
    EXPECT_EQ(onscreen.back().Get(), first);

    // Moving between two textures keeps a current camera current.
    RenderTexture* a = NewResetObject<RenderTexture>();
    RenderTexture* b = NewResetObject<RenderTexture>();
    first->SetTargetTexture(a);
    m_Manager->SetCurrentCamera(first);
    first->SetTargetTexture(b);
    EXPECT_EQ(m_Manager->GetCurrentCamera(), first);
    // The camera is moved, not added a second time, when it goes from one texture to the other.
    EXPECT_EQ(m_Manager->GetOffscreenCameras().size(), 1u);
    // An intermediate target is drawn whole.
    RenderTexture* intermediate = NewResetObject<RenderTexture>();
    intermediate->SetWidth(50);
    intermediate->SetHeight(40);
    first->SetCurrentTargetTexture(intermediate);
    EXPECT_EQ(first->GetCameraRect(), Rectf(0, 0, 50, 40));
    first->SetCurrentTargetTexture(nullptr);
}

TEST_F(CameraComponentTest, FarPlaneWidthAndViewportToCameraPoint)
{
    m_Manager->SetWindowRect(Rectf(0, 0, 100, 100));
    // The x offset of 3 must not appear in the results, since ViewportToCameraPoint answers in
    // camera space.
    Camera* camera = NewCamera(Vector3f(3, 0, 0));
    camera->SetFov(90.0f);
    camera->SetNear(1.0f);
    camera->SetFar(10.0f);
    // At 90 degrees the half-height equals the distance, so at far = 10 the plane is 20 high and,
    // with aspect 1, 20 wide.
    EXPECT_NEAR(camera->GetFarPlaneWorldWidth(), 20.0f, 1e-3f);
    // The depth term divides by far, not by far - near: depth 10 lands at view depth 100 / 19, not at 10.
    const Vector3f p = camera->ViewportToCameraPoint(Vector3f(1.0f, 0.5f, 10.0f));
    // Trace with near 1 and far 10: (10 - 1) / 10 = 0.9, which maps to 0.8 in the -1..1 depth
    // range. Solving 11/9 - 20/(9d) = 0.8 gives d = 100/19. The right edge at 90 degrees has x
    // equal to d, while the returned z is simply the input 10.
    EXPECT_NEAR(p.x, 100.0f / 19.0f, 1e-3f);
    EXPECT_NEAR(p.y, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(p.z, 10.0f);
}

// Path 2 needs a perspective camera, shader level 30 rather than 20, render textures, the depth
// format, packed depth-stencil and two-sided stencil; lacking any of these it drops to 1. Path 1
// in turn drops to 0 without fragment programs or at level 10. Fragment programs matter only at
// that second step, so path 2 stays 2 without them.
TEST_F(CameraComponentTest, RenderingPathFallsBackOverTheDevice)
{
    struct Case
    {
        int path;
        bool orthographic;
        int shaderLevel;
        bool renderTextures, depthFormat, packedDepthStencil, twoSidedStencil, fragmentPrograms;
        int expected;
    };
    const Case cases[] = {
        {2, false, 30, true, true, true, true, true, 2},  {2, true, 30, true, true, true, true, true, 1},
        {2, true, 20, true, true, true, true, true, 1},   {2, true, 10, true, true, true, true, true, 0},
        {2, false, 20, true, true, true, true, true, 1},  {2, false, 30, false, true, true, true, true, 1},
        {2, false, 30, true, false, true, true, true, 1}, {2, false, 30, true, true, false, true, true, 1},
        {2, false, 30, true, true, true, false, true, 1}, {2, false, 30, true, true, true, true, false, 2},
        {2, false, 20, true, true, true, true, false, 0}, {1, false, 20, false, false, false, false, true, 1},
        {1, false, 30, true, true, true, true, false, 0}, {0, false, 30, true, true, true, true, true, 0},
        {-1, false, 30, true, true, true, true, true, 2}, {5, false, 30, true, true, true, true, true, 5},
    };
    ScopedManager<PlayerSettings> playerSettings(kPlayerSettingsSlot);
    // Supplies the answer for the -1 case, which is expected to resolve to 2. The value 5 in the
    // last row comes back as it is, because this test never runs CheckConsistency.
    playerSettings->m_RenderingPath = kRenderingPathPrePass;
    Camera* camera = NewResetObject<Camera>();
    for (const Case& c : cases)
    {
        DeviceCaps& caps = GetDeviceCaps();
        caps.graphicsShaderLevel = c.shaderLevel;
        caps.supportsRenderTextures = c.renderTextures;
        caps.supportsRenderTextureFormat[kRTFormatDepth] = c.depthFormat;
        caps.supportsPackedDepthStencil = c.packedDepthStencil;
        caps.supportsTwoSidedStencil = c.twoSidedStencil;
        caps.supportsFragmentPrograms = c.fragmentPrograms;
        camera->SetOrthographic(c.orthographic);
        camera->SetRenderingPath(c.path);
        EXPECT_EQ(camera->GetActualRenderingPath(), c.expected)
            << "path " << c.path << " ortho " << c.orthographic << " level " << c.shaderLevel;
    }
}

TEST_F(CameraComponentTest, HDRWarnsWhereItCannotWork)
{
    // The format is asked from the device instead of being fixed here, so the flag cleared is the
    // one for the format the device would use for HDR.
    GetDeviceCaps().supportsRenderTextureFormat[m_Device->DefaultHDRRenderTextureFormat()] = false;
    Camera* camera = NewResetObject<Camera>();
    camera->SetHDR(true);
    LogCapture log;
    // The capture must already exist when the camera wakes, as that is when the warning is logged.
    // Searching for the text leaves room for other messages.
    camera->AwakeObject(kAwakeFromCode);
    EXPECT_NE(log.Text().find("HDR RenderTexture format is not supported on this platform."), std::string::npos);
}

TEST_F(CameraComponentTest, CopyFromTakesPoseAndSettingsButNotPathOrHDR)
{
    Camera* source = NewCamera(Vector3f(1, 2, 3), QuaternionFromEulerAngles(Vector3f(0, 1, 0)));
    source->GetGameObject().SetLayer(5);
    source->SetFov(33.0f);
    source->SetClearFlags(3);
    source->SetDepth(7.0f);
    // The path, HDR and occlusion settings are set away from their defaults on the source on
    // purpose. The copy must still show -1, false and true at the end, which proves they were left
    // alone.
    source->SetRenderingPath(0);
    source->SetHDR(true);
    source->SetAspect(2.5f);
    source->SetDepthTextureMode(1);
    source->SetUseOcclusionCulling(false);
    Camera* copy = NewCamera();
    copy->CopyFrom(*source);

    const Transform& copied = *copy->GetGameObject().FindComponent<Transform>();
    EXPECT_TRUE(Near(copied.GetPosition(), Vector3f(1, 2, 3), 1e-5f));
    EXPECT_EQ(copy->GetGameObject().GetLayer(), 5u);
    EXPECT_FLOAT_EQ(copy->GetFov(), 33.0f);
    EXPECT_EQ(copy->GetClearFlags(), 3u);
    EXPECT_FLOAT_EQ(copy->GetDepth(), 7.0f);
    EXPECT_FLOAT_EQ(copy->GetAspect(), 2.5f);
    // Copying the number is not enough: the copy must also remember that its aspect was set
    // explicitly, or it would go back to following the window.
    EXPECT_FALSE(copy->IsImplicitAspect());
    EXPECT_EQ(copy->GetDepthTextureMode(), 1);
    EXPECT_EQ(copy->GetRenderingPath(), -1);
    EXPECT_FALSE(copy->GetHDR());
    EXPECT_TRUE(copy->GetUseOcclusionCulling());
}

TEST_F(CameraComponentTest, StoredFormThroughEveryBackEnd)
{
    using namespace transfertest;
    Camera* source = NewResetObject<Camera>();
    source->SetClearFlags(2);
    source->SetBackgroundColor(ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    source->SetNormalizedViewportRect(Rectf(0.1f, 0.2f, 0.3f, 0.4f));
    source->SetNear(0.7f);
    source->SetFar(77.0f);
    source->SetFov(40.0f);
    source->SetOrthographic(true);
    source->SetOrthographicSize(12.0f);
    source->SetDepth(-3.0f);
    source->SetCullingMask(0x12345678u);
    source->SetRenderingPath(2);
    source->SetHDR(true);

    // The factory supplies a new, reset camera for each reader, so a value missed by one reader
    // cannot be hidden by what another had loaded.
    const RoundTrip<Camera> trip = RoundTripThroughEveryReader(*source, [&] { return NewResetObject<Camera>(); });
    const TypeTree& tree = trip.stored.tree;
    EXPECT_EQ(tree.m_Type, "Camera");
    EXPECT_EQ(tree.m_Version, 2);
    // Names and their order are part of the stored form. Renaming, moving or inserting a field in
    // the camera's Transfer changes the file layout and must fail here.
    const char* const order[] = {
        "m_GameObject",    "m_Enabled",      "m_ClearFlags",    "m_BackGroundColor", "m_NormalizedViewPortRect",
        "near clip plane", "far clip plane", "field of view",   "orthographic",      "orthographic size",
        "m_Depth",         "m_CullingMask",  "m_RenderingPath", "m_TargetTexture",   "m_HDR"};
    // Has to be an ASSERT: the loop below advances the child iterator once per name and would run
    // past the end of a shorter list.
    ASSERT_EQ(tree.m_Children.size(), std::size(order));
    auto child = tree.m_Children.begin();
    for (const char* name : order)
        EXPECT_EQ((child++)->m_Name, name);
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_ClearFlags")->m_MetaFlags & 0x800u, 0x800u);
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "field of view")->m_MetaFlags & 0x800u, 0x800u);
    // The one-byte flag is padded so the float "orthographic size" after it is aligned. m_HDR is
    // the last field and has no such padding.
    EXPECT_TRUE(FindTypeTreeNodeByPath(tree, "orthographic")->AlignsAfter());
    EXPECT_FALSE(FindTypeTreeNodeByPath(tree, "m_HDR")->AlignsAfter());
    const TypeTree* mask = FindTypeTreeNodeByPath(tree, "m_CullingMask");
    EXPECT_EQ(mask->m_Type, "BitField");
    EXPECT_EQ(mask->m_Version, 2);
    const TypeTree* bits = FindTypeTreeNodeByPath(tree, "m_CullingMask.m_Bits");
    EXPECT_EQ(bits->m_Type, "UInt32");
    EXPECT_EQ(bits->m_MetaFlags & 0x400001u, 0x400001u);
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_TargetTexture")->m_Type, "PPtr<RenderTexture>");

    trip.ForEachCopy(
        [](Camera& read)
        {
            EXPECT_EQ(read.GetClearFlags(), 2u);
            EXPECT_FLOAT_EQ(read.GetBackgroundColor().b, 0.3f);
            EXPECT_EQ(read.GetNormalizedViewportRect(), Rectf(0.1f, 0.2f, 0.3f, 0.4f));
            EXPECT_FLOAT_EQ(read.GetNear(), 0.7f);
            EXPECT_FLOAT_EQ(read.GetFar(), 77.0f);
            EXPECT_FLOAT_EQ(read.GetFov(), 40.0f);
            EXPECT_TRUE(read.GetOrthographic());
            EXPECT_FLOAT_EQ(read.GetOrthographicSize(), 12.0f);
            EXPECT_FLOAT_EQ(read.GetDepth(), -3.0f);
            EXPECT_EQ(read.GetCullingMask(), 0x12345678u);
            EXPECT_EQ(read.GetRenderingPath(), 2);
            EXPECT_TRUE(read.GetHDR());
        });
    // Writing the copy that was read by name must give back the original bytes, which also covers
    // fields the checks above do not compare.
    EXPECT_EQ(Written(trip.Loaded(Reader::kByName)), trip.stored.bytes);
}

TEST_F(CameraComponentTest, OldStoredFormIsReadByName)
{
    using namespace transfertest;
    OldCamera* old = static_cast<OldCamera*>(
        Object::CreateObjectOfClass(OldCamera::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // 0x21 has bits 0 and 5 set, 0x1 has bit 0 alone. The pair shows that the upgrade to
    // 0xFFFF0021 hangs on bit 5 and leaves other version 1 masks unchanged.
    for (UInt32 storedMask : {0x21u, 0x1u})
    {
        old->m_CullingMask.m_Bits = storedMask;
        const TypeTree oldTree = TreeOf(*old);
        Camera* camera = NewResetObject<Camera>();
        ASSERT_TRUE(SafeRead(*camera, oldTree, Written(*old)));
        EXPECT_EQ(camera->GetClearFlags(), 16640u);
        EXPECT_EQ(camera->GetNormalizedViewportRect(), Rectf(0.25f, 0.0f, 0.5f, 1.0f));
        EXPECT_FLOAT_EQ(camera->GetBackgroundColor().a, 0.4f);
        EXPECT_FLOAT_EQ(camera->GetNear(), 0.5f);
        EXPECT_FLOAT_EQ(camera->GetFar(), 300.0f);
        EXPECT_FLOAT_EQ(camera->GetFov(), 35.0f);
        EXPECT_TRUE(camera->GetOrthographic());
        // The block had no size: that era's default.
        EXPECT_FLOAT_EQ(camera->GetOrthographicSize(), 100.0f);
        EXPECT_FLOAT_EQ(camera->GetAspect(), 1.0f);
        EXPECT_FLOAT_EQ(camera->GetDepth(), 4.0f);
        // Layer 5 in a version 1 mask brings layers 16 to 31.
        EXPECT_EQ(camera->GetCullingMask(), storedMask == 0x21u ? 0xFFFF0021u : 0x1u);
    }

    // From here the same object writes its one-field version 2 layout. Tree and bytes are both
    // produced again below so that they describe the same version.
    old->m_StoredVersion = 2;
    Camera* renamed = NewResetObject<Camera>();
    ASSERT_TRUE(SafeRead(*renamed, TreeOf(*old), Written(*old)));
    EXPECT_TRUE(renamed->GetOrthographic());
}

TEST(CameraUtilTest, RoundingAndPixelMatrices)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int limit = kPixelCoordinateLimit;
    const struct
    {
        Rectf in;
        // Position and size are rounded separately and differently below zero. As an x, -0.6
        // becomes -1; as a width, -0.7 becomes 0. Halves go up in both: 2.5 gives 3, -0.5 gives 0
        // and 10.5 gives 11.
        RectInt out;
    } cases[] = {{{0.4f, 0.5f, 10.4f, 10.5f}, {0, 1, 10, 11}},
                 {{-0.6f, -0.5f, 3.49f, 0.2f}, {-1, 0, 3, 0}},
                 {{2.5f, -1.4f, -0.7f, 1.0f}, {3, -1, 0, 1}},
                 // Script rectangles may hold anything: NaN counts as 0, the rest saturates.
                 {{nan, nan, nan, nan}, {0, 0, 0, 0}},
                 {{inf, -inf, inf, -inf}, {limit, -limit, limit, -limit}},
                 {{1e30f, -1e30f, 3e9f, -3e9f}, {limit, -limit, limit, -limit}},
                 {{1048576.0f, -1048576.0f, 1048576.0f, 0.0f}, {1048576, -1048576, 1048576, 0}}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundRectToInt(c.in), c.out) << c.in.x << " " << c.in.y << " " << c.in.width;

    const Matrix4x4f pixel = MakeOrthoPixelMatrix(Rectf(10, 20, 100, 50));
    Vector3f corner;
    ASSERT_TRUE(pixel.TransformPointProjective(Vector3f(10, 20, 0), corner));
    // The z given is the result's own z, so just x and y are checked: the rectangle's origin (10,
    // 20) maps to the clip corner (-1, -1), and (110, 70), its origin plus its size, to (1, 1)
    // below.
    EXPECT_TRUE(Near(corner, Vector3f(-1, -1, corner.z), 1e-6f));
    ASSERT_TRUE(pixel.TransformPointProjective(Vector3f(110, 70, 0), corner));
    EXPECT_TRUE(Near(corner, Vector3f(1, 1, corner.z), 1e-6f));
}

TEST(CameraUtilTest, ProjectionPlanesBoundTheFrustum)
{
    Matrix4x4f projection;
    projection.MakePerspective(90.0f, 1.0f, 1.0f, 100.0f);
    Plane planes[6];
    ExtractProjectionPlanes(projection, planes);
    for (const Plane& plane : planes)
        EXPECT_NEAR(Magnitude(plane.normal), 1.0f, 1e-5f);
    // Near at z = -1 and far at z = -100 in camera space, both facing inwards.
    EXPECT_NEAR(planes[4].GetDistanceToPoint(Vector3f(0, 0, -1)), 0.0f, 1e-4f);
    EXPECT_NEAR(planes[5].GetDistanceToPoint(Vector3f(0, 0, -100)), 0.0f, 1e-3f);
    // Positive means inside. Index 4 is the near plane, 5 the far, 0 the side at negative x, 1 the
    // side at positive x and 3 the side at positive y.
    EXPECT_GT(planes[4].GetDistanceToPoint(Vector3f(0, 0, -2)), 0.0f);
    // The 90-degree sides pass through (±z, ±z).
    EXPECT_NEAR(planes[0].GetDistanceToPoint(Vector3f(-5, 0, -5)), 0.0f, 1e-4f);
    EXPECT_NEAR(planes[3].GetDistanceToPoint(Vector3f(0, 5, -5)), 0.0f, 1e-4f);
    // At depth 5 the frustum reaches x = 5, so 6 is just outside the positive-x plane and its
    // distance is negative.
    EXPECT_LT(planes[1].GetDistanceToPoint(Vector3f(6, 0, -5)), 0.0f);
    const Plane nearPlane = ExtractNearPlane(projection);
    EXPECT_FLOAT_EQ(nearPlane.d, planes[4].d);
}
} // namespace

namespace
{
// A device that counts rows from the top and samples texels at their corners, with a back buffer of known height.
class TopLeftDevice : public RecordingGfxDevice
{
public:
    TopLeftDevice(bool openGL, bool halfTexel, int height) : m_Height(height)
    {
        m_UsesOpenGLConventions = openGL;
        m_NeedsHalfTexelOffset = halfTexel;
    }
    // Reports the height given to the constructor. This is the back buffer height the flipping
    // tests work against, and 0 stands for an unknown one.
    int GetRenderTargetState() const override { return m_Height; }

private:
    int m_Height;
};

class CameraUtilDeviceTest : public ::testing::Test
{
protected:
    // Replaces the current device, so a test can go through several conventions in turn. A
    // reference from an earlier call, or from CurrentGfxDevice, dangles after the next call and
    // must not be used again.
    TopLeftDevice& Install(bool openGL, bool halfTexel, int height)
    {
        if (HasGfxDevice())
            DestroyGfxDevice();
        auto* device = TAVIX_NEW(TopLeftDevice, kMemRenderer)(openGL, halfTexel, height);
        SetGfxDevice(device);
        return *device;
    }
    void TearDown() override { DestroyGfxDevice(); }
};

TEST_F(CameraUtilDeviceTest, FlipsRectanglesOnlyForTopLeftBackBuffers)
{
    const RectInt rect{10, 20, 30, 40};
    // The flipped y is height minus y minus rectangle height: 100 - 20 - 40 = 40.
    EXPECT_EQ(FlipRectToDeviceOrigin(Install(false, false, 100), rect), (RectInt{10, 40, 30, 40}));
    // A rectangle reaching past the top keeps only the part inside.
    EXPECT_EQ(FlipRectToDeviceOrigin(CurrentGfxDevice(), RectInt{0, 90, 10, 30}), (RectInt{0, 0, 10, 10}));
    EXPECT_EQ(FlipRectToDeviceOrigin(Install(true, false, 100), rect), rect);
    // No known height (and no screen): nothing to flip against.
    EXPECT_EQ(FlipRectToDeviceOrigin(Install(false, false, 0), rect), rect);

    Install(false, false, 100);
    // Rounding comes first and gives (10, 20, 30, 40), the rectangle used above; flipping then
    // moves y to 40.
    SetViewportFromRect(Rectf(10.4f, 19.6f, 29.6f, 40.2f));
    int viewport[4];
    CurrentGfxDevice().GetViewport(viewport);
    EXPECT_EQ((RectInt{viewport[0], viewport[1], viewport[2], viewport[3]}), (RectInt{10, 40, 30, 40}));
}

TEST_F(CameraUtilDeviceTest, HalfTexelOffsetsAndFullScreenMatrix)
{
    Install(false, true, 100);
    Matrix4x4f plain = MakeOrthoPixelMatrix(Rectf(0, 0, 100, 50));
    Matrix4x4f shifted = plain;
    ApplyHalfTexelOffset(false, shifted);
    // Half a pixel in clip space, where the full range is 2: 0.5 * 2 / 100 = 0.01 in x and 0.5 * 2
    // / 50 = 0.02 in y. Passing true reverses the direction of the y shift.
    EXPECT_FLOAT_EQ(shifted.Get(0, 3), plain.Get(0, 3) - 0.01f);
    EXPECT_FLOAT_EQ(shifted.Get(1, 3), plain.Get(1, 3) - 0.02f);
    shifted = plain;
    ApplyHalfTexelOffset(true, shifted);
    EXPECT_FLOAT_EQ(shifted.Get(1, 3), plain.Get(1, 3) + 0.02f);

    GfxDevice& device = CurrentGfxDevice();
    device.SetViewport(0, 0, 200, 100);
    LoadFullScreenOrthoMatrix(-1.0f, 100.0f);
    Matrix4x4f expected;
    // The full-screen matrix spans 0..1, so half a texel is 0.5 / 200 = 0.0025 across and 0.5 /
    // 100 = 0.005 down, taken from the viewport set above. With the extra argument true, the shift
    // is left out.
    expected.MakeOrtho(0.0025f, 1.0025f, 0.005f, 1.005f, -1.0f, 100.0f);
    EXPECT_TRUE(CompareApproximately(Matrix4x4f(device.ReadProjectionMatrix()), expected, 1e-6f));
    EXPECT_TRUE(Matrix4x4f(device.ReadViewMatrix()).IsIdentity());
    LoadFullScreenOrthoMatrix(-1.0f, 100.0f, true);
    expected.MakeOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
    EXPECT_TRUE(CompareApproximately(Matrix4x4f(device.ReadProjectionMatrix()), expected, 1e-6f));

    // A device without the need leaves the pixel matrix alone.
    Install(true, false, 100);
    shifted = plain;
    ApplyHalfTexelOffset(false, shifted);
    EXPECT_TRUE(CompareApproximately(shifted, plain, 1e-7f));
}

TEST_F(CameraUtilDeviceTest, MatrixStatesRestoreWhatTheySaved)
{
    GfxDevice& device = Install(true, false, 100);
    Matrix4x4f view, world, projection;
    view.MakeTranslation(Vector3f(1, 2, 3));
    world.MakeScale(Vector3f(2, 2, 2));
    projection.MakePerspective(60.0f, 1.0f, 0.3f, 100.0f);
    device.LoadViewMatrix(view.GetPtr());
    device.LoadWorldMatrix(world.GetPtr());
    device.LoadProjectionMatrix(projection.GetPtr(), false);
    DeviceMatrixState all;
    // Both states are saved while the three matrices hold distinct values, so a mix-up between
    // them would be noticed on restoring.
    all.Save(device);
    ViewProjectionState viewProjection;
    viewProjection.Save(device);

    LoadPixelMatrix(Rectf(0, 0, 10, 10), device, true, false);
    // The world matrix is changed on purpose. It must still be identity after the view-projection
    // restore, which shows that state leaves it alone, and the full state then brings the scale of
    // 2 back.
    device.LoadWorldMatrix(Matrix4x4f::identity.GetPtr());
    viewProjection.Restore(device);
    EXPECT_TRUE(CompareApproximately(Matrix4x4f(device.ReadViewMatrix()), view, 1e-7f));
    EXPECT_TRUE(CompareApproximately(Matrix4x4f(device.ReadProjectionMatrix()), projection, 1e-7f));
    EXPECT_TRUE(Matrix4x4f(device.ReadWorldMatrix()).IsIdentity());
    all.Restore(device);
    EXPECT_TRUE(CompareApproximately(Matrix4x4f(device.ReadWorldMatrix()), world, 1e-7f));
}
} // namespace
