#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Camera/SpriteVertex.h"

#include "Runtime/Camera/Tests/LitSceneTestSupport.h"
#include "Runtime/Camera/Tests/SpriteGLTestSupport.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Testing/StandInClasses.h"

#include <vector>

namespace
{
// The physics manager's raycast, answering what the test says.
class OccludingPhysics : public StandIn<GlobalGameManager, 1152, "OccludingPhysics", kConcreteClass, OccludingPhysics>
{
public:
    using StandIn::StandIn;
    // Notes the cast and then answers with m_Hit, whatever the ray, so a test can switch blocking
    // on and off between frames and still look at what was asked.
    bool RaycastAny(const Ray& ray, float maxDistance, SInt32 layerMask) override
    {
        m_Casts.push_back({ray, maxDistance, layerMask});
        return m_Hit;
    }
    struct Cast
    {
        Ray ray;
        float distance;
        SInt32 mask;
    };
    // Grows until a test clears it, so a count covers everything since the last clear.
    std::vector<Cast> m_Casts;
    bool m_Hit = false;
};

class FlareTest : public ::testing::Test, protected litscene::LitLevel
{
protected:
    void SetUp() override
    {
        // The classes come first because the level, its camera and the components are created from
        // them, and the device is installed before the level starts.
        StartTestClassRegistry({&litscene::RegisterLitSceneClasses, &RegisterClass_Flare, &RegisterClass_LensFlare,
                                &RegisterClass_FlareLayer, &OccludingPhysics::Register});
        StartTestMessageHandling();
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        StartLevel(64.0f, 32.0f);
        m_Camera = litscene::NewCameraAtOrigin();
        FlareManager::Get().Clear();
    }
    void TearDown() override
    {
        // Objects are destroyed while their class records still exist, and the device is taken out
        // of the global slot before it is deleted.
        FlareManager::Get().Clear();
        SetManagerSlot(kPhysicsManagerSlot, nullptr);
        EndLevel();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        SetGfxDevice(nullptr);
        TAVIX_DELETE(m_Device, kMemRenderer);
        CleanupAllClassRecords();
    }

    // A flare record at the position on layer 0, hidden by nothing but layers 1 and 2.
    int AddRecord(const Vector3f& position, UInt32 ignoreLayers = 6u, bool directional = false)
    {
        // 6u is binary 110, the bits of layers 1 and 2. The flare is null, which is enough here:
        // the tests using this read fades and casts and draw no elements.
        FlareManager& manager = FlareManager::Get();
        const int index = manager.AddFlare();
        manager.UpdateFlare(index, nullptr, position, directional, 1.0f, ColorRGBA(1, 1, 1, 1), 1u, ignoreLayers);
        return index;
    }
    // Steps the visibility the given number of times and collects one record's fade after each
    // step. The camera must have been added first, because GetFades gives null for one that is not
    // and the result is dereferenced. The fade lives in the manager, so a second call carries on
    // where the first stopped.
    std::vector<float> Fades(int frames, int index, float dt = 0.1f)
    {
        std::vector<float> fades;
        for (int i = 0; i < frames; ++i)
        {
            FlareManager::Get().UpdateFlareVisibility(*m_Camera, dt);
            fades.push_back((*FlareManager::Get().GetFades(*m_Camera))[index]);
        }
        return fades;
    }

    RecordingGfxDevice* m_Device = nullptr;
    Camera* m_Camera = nullptr;
};

// The fades are sums of float steps, hence the tolerance. A length mismatch ends just this helper
// and not the calling test, but it does so before the loop could read past the shorter vector.
void ExpectFades(const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "frame " << i;
}
} // namespace

// In the rows below, layouts 0 and 1 have images of differing sizes, while 3 and 4 are grids of 2
// by 2 and 3 by 3. Image 4 of layout 4 is column 1 of row 1 (4 = 1 * 3 + 1), so it spans 1/3 to
// 2/3 both ways.
TEST(FlareElementUV, LayoutsDivideTheAtlasAndInsetByHalfATexel)
{
    // Different values in x and y, so that swapped axes would show.
    const Vector2f half(0.01f, 0.02f);
    const struct
    {
        int layout;
        UInt32 image;
        float low[2], high[2];
        // Whether the low corner moves inwards too; the high corner does in each row.
        bool insetLow;
    } cases[] = {
        {0, 0, {0, 0}, {1, 0.5f}, true},
        {0, 3, {0, 0.75f}, {0.5f, 1}, true},
        {1, 0, {0, 0}, {1, 0.5f}, false},
        {1, 2, {0, 0.75f}, {0.5f, 1}, false},
        {1, 4, {0.75f, 0.5f}, {1, 0.625f}, true},
        {3, 3, {0.5f, 0.5f}, {1, 1}, true},
        {4, 4, {1 / 3.0f, 1 / 3.0f}, {2 / 3.0f, 2 / 3.0f}, true},
    };
    for (const auto& c : cases)
    {
        Vector2f low, high;
        // The image comes before the layout here, the other way round than in the table. Image 3
        // of layout 3 gives low (0.5 + 0.01, 0.5 + 0.02) = (0.51, 0.52) and high (1 - 0.01, 1 -
        // 0.02) = (0.99, 0.98).
        ComputeFlareElementUV(c.image, c.layout, half, low, high);
        const Vector2f inset = c.insetLow ? half : Vector2f(0, 0);
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " image " << c.image);
        EXPECT_NEAR(low.x, c.low[0] + inset.x, 1e-6f);
        EXPECT_NEAR(low.y, c.low[1] + inset.y, 1e-6f);
        EXPECT_NEAR(high.x, c.high[0] - half.x, 1e-6f);
        EXPECT_NEAR(high.y, c.high[1] - half.y, 1e-6f);
    }
}

TEST_F(FlareTest, AVisibleFlareFadesInOverFourFramesAndOutOverSeven)
{
    FlareManager::Get().AddCamera(*m_Camera);
    const int index = AddRecord(Vector3f(0.0f, 0.0f, 10.0f));
    // Each 0.1 s step adds 0.3, a rate of 3 per second; the fourth would reach 1.2 and stops at 1.
    ExpectFades(Fades(4, index), {0.3f, 0.6f, 0.9f, 1.0f});
    // Behind the camera it is off screen.
    FlareManager::Get().UpdateFlare(index, nullptr, Vector3f(0.0f, 0.0f, -10.0f), false, 1.0f, ColorRGBA(), 1u, 6u);
    // Fading out takes 0.15 a step, half the speed of fading in; the seventh step would go from
    // 0.1 to -0.05 and stops at 0.
    ExpectFades(Fades(7, index), {0.85f, 0.7f, 0.55f, 0.4f, 0.25f, 0.1f, 0.0f});
    // Beyond the far plane, too.
    FlareManager::Get().UpdateFlare(index, nullptr, Vector3f(0.0f, 0.0f, 10.0f), false, 1.0f, ColorRGBA(), 1u, 6u);
    ExpectFades(Fades(1, index), {0.3f});
    FlareManager::Get().UpdateFlare(index, nullptr, Vector3f(0.0f, 0.0f, 150.0f), false, 1.0f, ColorRGBA(), 1u, 6u);
    // One hidden step takes 0.15 off the 0.3 just gained.
    ExpectFades(Fades(1, index), {0.15f});
}

TEST_F(FlareTest, ADirectionalFlareShowsOnlyForLightComingFromInFront)
{
    FlareManager::Get().AddCamera(*m_Camera);
    // Light travelling towards the camera (along -z) comes from in front of it.
    const int index = AddRecord(Vector3f(0.0f, 0.0f, -1.0f), 6u, true);
    ExpectFades(Fades(1, index), {0.3f});
    // For a directional flare the position argument carries the direction in which the light
    // travels. Turned to +z the light comes from behind the camera, and the fade drops from 0.3 to
    // 0.15.
    FlareManager::Get().UpdateFlare(index, nullptr, Vector3f(0.0f, 0.0f, 1.0f), true, 1.0f, ColorRGBA(), 1u, 6u);
    ExpectFades(Fades(1, index), {0.15f});
}

TEST_F(FlareTest, ACollidersRaycastHidesTheFlareAndItsOwnIgnoredLayerFreezesIt)
{
    // Fills the physics slot for this test; the other tests of the fixture install no physics, so
    // there the view alone decides.
    ScopedManager<OccludingPhysics> physics(kPhysicsManagerSlot);
    FlareManager::Get().AddCamera(*m_Camera);
    const int index = AddRecord(Vector3f(0.0f, 0.0f, 10.0f));
    physics->m_Hit = true;
    // The flare is on screen, so the blocked cast alone keeps it at 0, where fading out has
    // nothing left to take.
    ExpectFades(Fades(2, index), {0.0f, 0.0f});
    // back() on an empty vector is undefined, so the test stops here if nothing was cast.
    ASSERT_FALSE(physics->m_Casts.empty());
    // From the camera towards the flare, as far as the flare, on every layer but the ignored ones.
    EXPECT_NEAR(physics->m_Casts.back().distance, 10.0f, 1e-5f);
    EXPECT_NEAR(physics->m_Casts.back().ray.m_Direction.z, 1.0f, 1e-5f);
    EXPECT_EQ(physics->m_Casts.back().mask, SInt32(~6u));
    physics->m_Hit = false;
    // The first unblocked frame gains the full 0.3: the blocked frames leave no delay behind.
    ExpectFades(Fades(1, index), {0.3f});

    // A flare whose own layer is ignored keeps its fade and casts nothing.
    const int frozen = AddRecord(Vector3f(0.0f, 0.0f, 10.0f), 1u);
    // The new record's own layer bit 1 is also in its ignore mask 1, which is the case tested.
    // Dropping the earlier casts makes the count below cover just the next three frames.
    physics->m_Casts.clear();
    ExpectFades(Fades(3, frozen), {0.0f, 0.0f, 0.0f});
    // Three frames with one cast each from the first flare, whose record is still there.
    EXPECT_EQ(physics->m_Casts.size(), 3u) << "only the other flare casts";
}

TEST_F(FlareTest, RecordsAreReusedWithTheirFadesStartingAgain)
{
    FlareManager& manager = FlareManager::Get();
    manager.AddCamera(*m_Camera);
    const int first = AddRecord(Vector3f(0.0f, 0.0f, 10.0f));
    const int second = AddRecord(Vector3f(0.0f, 0.0f, 10.0f));
    // Two steps bring both records to 0.6, so that a fade left over in the reused slot would be
    // seen.
    Fades(2, first);
    manager.DeleteFlare(first);
    // The freed index is handed out again instead of a third one.
    EXPECT_EQ(manager.AddFlare(), first);
    EXPECT_EQ((*manager.GetFades(*m_Camera))[first], 0.0f);
    EXPECT_NE((*manager.GetFades(*m_Camera))[second], 0.0f);
    // A camera that stops drawing flares keeps no fades; one that starts again has them all at 0.
    manager.RemoveCamera(*m_Camera);
    EXPECT_EQ(manager.GetFades(*m_Camera), nullptr);
    manager.AddCamera(*m_Camera);
    // Two entries, one for each slot; the second record has lost its 0.6 along with the camera's
    // removal.
    EXPECT_EQ(*manager.GetFades(*m_Camera), (EngineVector<float>{0.0f, 0.0f}));
}

TEST_F(FlareTest, ElementsLieAlongTheLineThroughTheScreenCentre)
{
    Flare* flare = NewResetObject<Flare>();
    EngineVector<FlareElement>& elements = flare->GetElements();
    elements.resize(3);
    // An element at position t lands at p * (1 - t): with p = (2, 1), t = 0 gives (2, 1), t = 1
    // the centre and t = 2 the mirrored point (-2, -1).
    elements[0].m_Position = 0.0f;
    elements[1].m_Position = 1.0f;
    elements[2].m_Position = 2.0f;
    // Four vertices for each of the three elements.
    std::vector<SpriteVertex> quads(12);
    const Vector3f p(2.0f, 1.0f, -10.0f);
    flare->WriteQuads(p, 1.0f, ColorRGBA(1, 1, 1, 1), 0.0f, false, quads.data());
    // Averages an element's four corners, which cancels its size and leaves the point it is
    // centred on.
    auto centre = [&](int element)
    {
        float x = 0.0f, y = 0.0f;
        for (int k = 0; k < 4; ++k)
        {
            x += quads[element * 4 + k].x / 4.0f;
            y += quads[element * 4 + k].y / 4.0f;
        }
        return Vector2f(x, y);
    };
    EXPECT_NEAR(centre(0).x, 2.0f, 1e-5f);
    EXPECT_NEAR(centre(1).x, 0.0f, 1e-5f);
    EXPECT_NEAR(centre(1).y, 0.0f, 1e-5f);
    EXPECT_NEAR(centre(2).x, -2.0f, 1e-5f);
    EXPECT_NEAR(centre(2).y, -1.0f, 1e-5f);

    // At the exact centre a rotating element turns as if the line ran along x: A = 1.4 s, B = 0.
    elements.resize(1);
    // Default values again, so nothing set for the first half of the test carries over.
    elements[0] = FlareElement();
    elements[0].m_Rotate = true;
    elements[0].m_Zoom = false;
    flare->WriteQuads(Vector3f(0.0f, 0.0f, -10.0f), 1.0f, ColorRGBA(1, 1, 1, 1), 0.0f, false, quads.data());
    // s already contains the factor 1.4: 0.01 * 0.5 * -10 * 1.4 = -0.07. It is negative because
    // the depth is, so corner 0 is expected at x = 0.07 and corner 1 at y = 0.07.
    const float s = 0.01f * 0.5f * -10.0f * 1.4f;
    EXPECT_NEAR(quads[0].x, -s, 1e-6f);
    EXPECT_NEAR(quads[0].y, 0.0f, 1e-6f);
    EXPECT_NEAR(quads[1].x, 0.0f, 1e-6f);
    EXPECT_NEAR(quads[1].y, -s, 1e-6f);
}

TEST_F(FlareTest, ALensFlareHoldsARecordOnlyWhileEnabled)
{
    GameObject* gameObject = litscene::NewPlacedObject("Glint", Vector3f(1.0f, 2.0f, 3.0f));
    gameObject->SetLayer(4);
    LensFlare* lensFlare = NewResetObject<LensFlare>();
    // Disabled before it is attached, so making the game object active must not take a record; -1
    // is the handle of a component without one.
    lensFlare->SetEnabled(false);
    gameObject->AttachComponent(*lensFlare);
    gameObject->MakeActive();
    EXPECT_EQ(lensFlare->GetHandle(), -1);
    lensFlare->SetEnabled(true);
    ASSERT_NE(lensFlare->GetHandle(), -1);
    // The handle is an index into the manager's records.
    const FlareRecord& record = FlareManager::Get().GetRecords()[lensFlare->GetHandle()];
    EXPECT_EQ(record.position, Vector3f(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(record.layerMask, 1u << 4);
    // The test sets no ignore mask: layers 1 and 2 are what a reset component starts with.
    EXPECT_EQ(record.ignoreLayers, 6u);
    lensFlare->SetBrightness(0.25f);
    // The setter must write through to the record at once, with no frame or update in between.
    EXPECT_EQ(FlareManager::Get().GetRecords()[lensFlare->GetHandle()].brightness, 0.25f);
    // Kept because disabling resets the component's own handle. The slot stays in the list and is
    // marked unused, so the old index can still be read.
    const int handle = lensFlare->GetHandle();
    lensFlare->SetEnabled(false);
    EXPECT_EQ(lensFlare->GetHandle(), -1);
    EXPECT_FALSE(FlareManager::Get().GetRecords()[handle].used);
}

// --- On the OpenGL device ---

namespace
{
// Flares on the OpenGL device. The manager is emptied after the sprites are started and again
// before the base teardown, so no record is carried from one test into the next.
class FlareGLTest : public SpriteGLTest
{
protected:
    void SetUp() override
    {
        StartSprites({&RegisterClass_Flare, &RegisterClass_LensFlare, &RegisterClass_FlareLayer});
        FlareManager::Get().Clear();
    }
    void TearDown() override
    {
        FlareManager::Get().Clear();
        SpriteGLTest::TearDown();
    }
};
} // namespace

TEST_F(FlareGLTest, AnElementAddsItsAtlasImageTimesTheLightColour)
{
    Camera* camera = NewOrthographicCamera();

    auto* atlas = static_cast<Texture2D*>(
        Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    // The texels are all given the same colour, so neither texture coordinates nor filtering
    // influence the result.
    ASSERT_TRUE(atlas->InitTexture(2, 2, kTexFormatRGBA32, 0, 1));
    const ColorRGBA texel(0.5f, 1.0f, 1.0f, 1.0f);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            atlas->SetPixel(0, x, y, texel);
    atlas->UpdateImageData();
    Flare* flare = NewResetObject<Flare>();
    flare->SetTexture(PPtr<Texture>(atlas));
    flare->SetUseFog(false);
    // One element large enough at this depth to cover the surface.
    flare->GetElements()[0].m_Size = 200.0f;
    flare->GetElements()[0].m_Color = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);

    FlareManager& manager = FlareManager::Get();
    manager.AddCamera(*camera);
    const int index = manager.AddFlare();
    const ColorRGBA light(0.8f, 0.4f, 0.2f, 1.0f);
    manager.UpdateFlare(index, flare, Vector3f(0.0f, 0.0f, 10.0f), false, 1.0f, light, 1u, 6u);
    // One second at 3 per second is more than enough for the full fade of 1; without this step the
    // fade would still be 0 and nothing would be added.
    manager.UpdateFlareVisibility(*camera, 1.0f);

    // A clear colour other than black tells adding from replacing. Red is 0.1 + 0.5 * 0.8 = 0.5,
    // green 0.1 + 1 * 0.4 = 0.5 and blue 0.1 + 1 * 0.2 = 0.3, that is about 128, 128 and 77 of
    // 255.
    const float clear[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    ClearSurface(clear);
    manager.RenderFlares(*camera);
    const std::vector<UInt8> pixels = ReadSurface();
    // Rows of kSize pixels with four bytes each: this is the pixel in the middle of the surface.
    const UInt8* p = &pixels[(std::size_t(kSize / 2) * kSize + kSize / 2) * 4];
    const float expected[3] = {clear[0] + texel.r * light.r, clear[1] + texel.g * light.g,
                               clear[2] + texel.b * light.b};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(p[c], expected[c] * 255.0f, 3.0) << "channel " << c;
}

// Flares in record order set the atlas and the pass up again only when the atlas changes.
TEST_F(FlareTest, FlaresSharingAnAtlasSetThePassUpOnce)
{
    // Makes a flare with an atlas of its own, so the two flares differ in texture. The check is an
    // EXPECT because ASSERT needs a function returning void. The texels stay unset, as the test
    // reads no pixels.
    auto newFlare = []
    {
        auto* atlas = static_cast<Texture2D*>(
            Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
        EXPECT_TRUE(atlas->InitTexture(2, 2, kTexFormatRGBA32, 0, 1));
        Flare* flare = NewResetObject<Flare>();
        flare->SetTexture(PPtr<Texture>(atlas));
        return flare;
    };
    Flare* const flares[2] = {newFlare(), newFlare()};
    const struct
    {
        std::vector<int> order; // which flare each record shows
        // One set-up for the first record and one for each change between neighbours: 0, 0, 1
        // changes once and needs 2, while 0, 1, 0 changes twice and needs 3, since returning to an
        // earlier atlas counts as well.
        std::size_t passes;
    } cases[] = {{{0, 0, 1}, 2}, {{0, 1, 0}, 3}, {{1, 1, 1, 1}, 1}};
    FlareManager& manager = FlareManager::Get();
    for (const auto& c : cases)
    {
        manager.Clear();
        manager.AddCamera(*m_Camera);
        for (int which : c.order)
            manager.UpdateFlare(manager.AddFlare(), flares[which], Vector3f(0.0f, 0.0f, 10.0f), false, 1.0f,
                                ColorRGBA(1, 1, 1, 1), 1u, 6u);
        // Brings the new records from fade 0 to 1, so that there is something to draw.
        manager.UpdateFlareVisibility(*m_Camera, 1.0f);
        // Calls made during preparation are dropped, so the count belongs to RenderFlares alone.
        m_Device->ClearCalls();
        manager.RenderFlares(*m_Camera);
        SCOPED_TRACE(testing::Message() << "case of " << c.order.size() << " records");
        EXPECT_EQ(m_Device->CallsNamed("ApplyCombiners").size(), c.passes);
        // The global sheet still holds the atlas bound last, which must be that of the last
        // record.
        const TexEnv* bound = GlobalPropertySheet->GetTexEnv(FastPropertyName("_FlareTexture"));
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(bound->GetAssignedTextureID(), flares[c.order.back()]->GetTexture()->GetTextureID());
    }
}
