/*
 * Checks how halo records are kept, turned into vertex strips and drawn. The first fixture wakes a
 * HaloManager inside a level with a recording device; its tests work on the manager's records or
 * hand a list of their own to the static WriteHaloStrip. One test follows a component from
 * enabling to disabling through the record it holds. The last test renders a halo on OpenGL and
 * compares pixels with a computed falloff. The manager must be made and awake before halos are
 * added, and is reset before the level or the sprite fixture is taken down.
 */
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/SpriteVertex.h"

#include "Runtime/Camera/Tests/LitSceneTestSupport.h"
#include "Runtime/Camera/Tests/SpriteGLTestSupport.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Testing/ScopedManager.h"

#include <cstring>
#include <vector>

namespace
{
class HaloTest : public ::testing::Test, protected litscene::LitLevel
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&litscene::RegisterLitSceneClasses, &RegisterClass_Halo, &RegisterClass_HaloLayer,
                                &RegisterClass_HaloManager});
        StartTestMessageHandling();
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        StartLevel(64.0f, 32.0f);
        // After StartLevel, because the awake manager is expected among the renderables of the
        // level's render manager.
        m_Halos.Make(kHaloManagerSlot);
        m_Halos->AwakeObject(kAwakeFromCode);
    }
    void TearDown() override
    {
        // Components go first, while the manager holding their records is still there; the manager
        // in turn goes before the level it is registered with.
        DestroyObjectsOfClassForTests(Halo::kClassID);
        m_Halos.Reset();
        EndLevel();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        SetGfxDevice(nullptr);
        TAVIX_DELETE(m_Device, kMemRenderer);
        CleanupAllClassRecords();
    }

    // The handles in record order. New records go to the end with a handle above the last one, so
    // the list is ascending.
    std::vector<int> Handles() const
    {
        std::vector<int> handles;
        for (const HaloRecord& record : m_Halos->GetHalos())
            handles.push_back(record.handle);
        return handles;
    }
    // The strip of the records seen from the identity view (camera at the origin looking down -z).
    std::vector<SpriteVertex> Strip(const EngineVector<HaloRecord>& halos, UInt32 mask, int* written)
    {
        // Room for the case that no record is skipped. The writer reports halos and not vertices,
        // so the strip is cut to written * kVerticesPerHalo afterwards.
        std::vector<SpriteVertex> vertices(halos.size() * HaloManager::kVerticesPerHalo);
        *written = HaloManager::WriteHaloStrip(halos, Matrix4x4f::identity, mask, false, vertices.data());
        vertices.resize(std::size_t(*written) * HaloManager::kVerticesPerHalo);
        return vertices;
    }

    RecordingGfxDevice* m_Device = nullptr;
    ScopedManager<HaloManager> m_Halos;
};

// A record on the view axis for the strip tests; under the identity view a negative z lies in
// front of the camera. The default layer mask 1 is layer 0.
HaloRecord Record(float z, float size, ColorRGBA32 color = ColorRGBA32(200, 100, 50, 255), UInt32 layers = 1)
{
    HaloRecord record;
    record.position = Vector3f(0.0f, 0.0f, z);
    record.size = size;
    record.color = color;
    record.layerMask = layers;
    return record;
}
} // namespace

TEST_F(HaloTest, HandlesGrowFromTheLastRecordAndUnknownOnesChangeNothing)
{
    // A new handle is the last record's plus one, or 1 in an empty list. Deleting 3 leaves 2 at
    // the end, so 3 is given again; deleting 2 leaves 3 at the end, so the next is 4 and the gap
    // stays.
    EXPECT_EQ(m_Halos->AddHalo(), 1);
    EXPECT_EQ(m_Halos->AddHalo(), 2);
    EXPECT_EQ(m_Halos->AddHalo(), 3);
    m_Halos->DeleteHalo(3);
    EXPECT_EQ(m_Halos->AddHalo(), 3);
    m_Halos->DeleteHalo(2);
    EXPECT_EQ(Handles(), (std::vector<int>{1, 3}));
    EXPECT_EQ(m_Halos->AddHalo(), 4);
    m_Halos->DeleteHalo(99);
    m_Halos->UpdateHalo(99, Vector3f(1, 2, 3), ColorRGBA32(1, 2, 3, 4), 7.0f, 8);
    EXPECT_EQ(Handles(), (std::vector<int>{1, 3, 4}));
    // A new record's defaults.
    const HaloRecord& fresh = m_Halos->GetHalos().back();
    EXPECT_EQ(fresh.size, 1.0f);
    EXPECT_EQ(fresh.layerMask, 1u);
    EXPECT_EQ(fresh.color.a, 255);
    // The manager is the renderable of queue 3000.
    const auto& renderables = m_Manager->GetRenderables();
    EXPECT_EQ(renderables.count(HaloManager::kRenderQueue), 1u);
}

// The scale grows from 0 at one size away to 256 at two sizes: at distance 1.5 with size 1 it is
// (1.5 - 1) * 256 = 128. Nearer than one size, or behind the camera, the halo is left out
// altogether, while at exactly one size it is still written, with all four bytes 0.
TEST_F(HaloTest, HalosFadeOutAsTheyComeWithinTwiceTheirSizeOfTheCamera)
{
    const struct
    {
        float z;
        bool drawn;
        int scale; // bytes times scale / 256, or 256 for unchanged
    } cases[] = {{-1.0f, true, 0},    {-1.5f, true, 128}, {-2.0f, true, 256},
                 {-10.0f, true, 256}, {-0.99f, false, 0}, {3.0f, false, 0}};
    for (const auto& c : cases)
    {
        EngineVector<HaloRecord> halos;
        halos.push_back(Record(c.z, 1.0f));
        int written = 0;
        const std::vector<SpriteVertex> strip = Strip(halos, ~0u, &written);
        ASSERT_EQ(written, c.drawn ? 1 : 0) << c.z;
        if (!c.drawn)
            continue;
        const int expected[4] = {200, 100, 50, 255};
        // The scaled bytes are rounded down: at scale 128 the values 200, 100, 50, 255 become 100,
        // 50, 25, 127. Alpha fades with the colour, and the 21 vertices share one value.
        for (const SpriteVertex& vertex : strip)
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ(vertex.color[i], c.scale == 256 ? expected[i] : expected[i] * c.scale / 256) << c.z;
    }
}

TEST_F(HaloTest, EachHaloIsTwentyOneStripVerticesAroundItsCentre)
{
    EngineVector<HaloRecord> halos;
    halos.push_back(Record(-10.0f, 2.0f));
    int written = 0;
    const std::vector<SpriteVertex> strip = Strip(halos, ~0u, &written);
    ASSERT_EQ(strip.size(), 21u);
    // Rim corners in order L, BL, B, BR, R, TR, T, TL, L with their texture coordinates; every other vertex the
    // centre, pulled a third of the size towards the camera.
    const float rim[9][4] = {{-2, 0, 0, 0.5f}, {-2, -2, 0, 0},  {0, -2, 0.5f, 0}, {2, -2, 1, 0},   {2, 0, 1, 0.5f},
                             {2, 2, 1, 1},     {0, 2, 0.5f, 1}, {-2, 2, 0, 1},    {-2, 0, 0, 0.5f}};
    for (std::size_t i = 0; i < strip.size(); ++i)
    {
        const SpriteVertex& v = strip[i];
        // Even indices from 2 to 18 are the nine rim corners, L coming twice to close the ring;
        // the other twelve are the centre. The doubled centres at 0, 1 and at 19, 20 give
        // triangles without area, so one halo can follow another in the same strip without a
        // visible join.
        const bool isRim = i >= 2 && i <= 18 && i % 2 == 0;
        if (isRim)
        {
            // Index 2 maps to entry 0 and index 18 to entry 8.
            const float* r = rim[(i - 2) / 2];
            EXPECT_FLOAT_EQ(v.x, r[0]) << i;
            EXPECT_FLOAT_EQ(v.y, r[1]) << i;
            EXPECT_FLOAT_EQ(v.z, -10.0f) << i;
            EXPECT_FLOAT_EQ(v.u, r[2]) << i;
            EXPECT_FLOAT_EQ(v.v, r[3]) << i;
        }
        else
        {
            EXPECT_FLOAT_EQ(v.x, 0.0f) << i;
            // For size 2 this is -10 + 0.666 = -9.334, while the rim stays at the halo's own
            // depth.
            EXPECT_NEAR(v.z, -10.0f + 0.333f * 2.0f, 1e-5f) << i;
            EXPECT_FLOAT_EQ(v.u, 0.5f) << i;
            EXPECT_FLOAT_EQ(v.v, 0.5f) << i;
        }
    }
}

TEST_F(HaloTest, CamerasDrawOnlyTheLayersTheyCullAndAtMost3120Halos)
{
    EngineVector<HaloRecord> halos;
    halos.push_back(Record(-10.0f, 1.0f, ColorRGBA32(1, 1, 1, 1), 1u << 3));
    halos.push_back(Record(-10.0f, 1.0f, ColorRGBA32(2, 2, 2, 2), 1u << 4));
    int written = 0;
    Strip(halos, 1u << 3, &written);
    EXPECT_EQ(written, 1);
    std::vector<SpriteVertex> strip = Strip(halos, 1u << 4, &written);
    ASSERT_EQ(written, 1);
    // Colour 2 marks the record of layer 4. It starts the strip although a skipped record comes
    // before it, so skipping leaves no gap.
    EXPECT_EQ(strip[0].color[0], 2);

    // One record more than is drawn, the last in another colour. The cut falls on the end of the
    // list: had that record been written, the final vertex would carry 9.
    EngineVector<HaloRecord> many(HaloManager::kMaxHalos + 1, Record(-10.0f, 1.0f));
    many.back().color = ColorRGBA32(9, 9, 9, 9);
    strip = Strip(many, ~0u, &written);
    EXPECT_EQ(written, int(HaloManager::kMaxHalos));
    EXPECT_NE(strip.back().color[0], 9) << "the record with the highest handle is the one left out";
}

TEST_F(HaloTest, AHaloComponentHoldsARecordOnlyWhileEnabled)
{
    GameObject* gameObject = litscene::NewPlacedObject("Glow", Vector3f(1.0f, 2.0f, 3.0f));
    gameObject->SetLayer(5);
    Halo* halo = NewResetObject<Halo>();
    // Colour and size are set while the component is disabled and has no record; they must still
    // reach the record that enabling creates.
    halo->SetEnabled(false);
    halo->SetColor(ColorRGBA32(10, 20, 30, 40));
    halo->SetSize(2.5f);
    gameObject->AttachComponent(*halo);
    gameObject->MakeActive();
    halo->AwakeObject(kAwakeFromCode);
    // 0 means no record, as handles begin at 1. Waking a disabled component must not take one.
    EXPECT_EQ(halo->GetHandle(), 0);
    EXPECT_TRUE(m_Halos->GetHalos().empty());

    halo->SetEnabled(true);
    ASSERT_EQ(m_Halos->GetHalos().size(), 1u);
    const HaloRecord& record = m_Halos->GetHalos()[0];
    EXPECT_EQ(record.handle, halo->GetHandle());
    EXPECT_EQ(record.position, Vector3f(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(record.color.g, 20);
    EXPECT_EQ(record.size, 2.5f);
    EXPECT_EQ(record.layerMask, 1u << 5);

    // Moving the game object moves the record.
    gameObject->FindComponent<Transform>()->SetLocalPosition(Vector3f(4.0f, 5.0f, 6.0f));
    // Nothing is called on the halo in between: the change of the transform alone must reach the
    // manager.
    EXPECT_EQ(m_Halos->GetHalos()[0].position, Vector3f(4.0f, 5.0f, 6.0f));

    halo->SetEnabled(false);
    EXPECT_EQ(halo->GetHandle(), 0);
    EXPECT_TRUE(m_Halos->GetHalos().empty());
}

// --- On the OpenGL device ---

namespace
{
// Halos on the OpenGL device. SetUp goes no further once starting the sprites has failed. TearDown
// runs even then, so it resets m_Halos whether or not the manager was made.
class HaloGLTest : public SpriteGLTest
{
protected:
    void SetUp() override
    {
        StartSprites({&RegisterClass_Halo, &RegisterClass_HaloLayer, &RegisterClass_HaloManager});
        if (HasFatalFailure())
            return;
        m_Halos.Make(kHaloManagerSlot);
        m_Halos->AwakeObject(kAwakeFromCode);
    }
    void TearDown() override
    {
        m_Halos.Reset();
        SpriteGLTest::TearDown();
    }

    ScopedManager<HaloManager> m_Halos;
};
} // namespace

TEST_F(HaloGLTest, AHaloAddsItsColourWeightedByTheFalloffFromCentreToRim)
{
    // 8 units across the 32-pixel surface.
    NewOrthographicCamera();

    // A falloff whose alpha is the horizontal texture coordinate.
    constexpr int kFalloffWidth = 64;
    auto* falloff = static_cast<Texture2D*>(
        Object::CreateObjectOfClass(kClassIDTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_TRUE(falloff->InitTexture(kFalloffWidth, 2, kTexFormatRGBA32, 0, 1));
    // Both rows are alike, so the vertical coordinate has no effect on the result.
    for (int x = 0; x < kFalloffWidth; ++x)
        for (int y = 0; y < 2; ++y)
            falloff->SetPixel(0, x, y, ColorRGBA(1, 1, 1, (float(x) + 0.5f) / kFalloffWidth));
    falloff->UpdateImageData();
    // Set by name in the global sheet, where drawing the halos picks it up; it has to be there
    // before RenderHalos.
    GlobalPropertySheet->SetTexture(FastPropertyName("_HaloFalloff"), falloff);

    // The square reaches 2 units to each side of the centre, pixels 8 to 23. At distance 10 the
    // halo is beyond twice its size, so the fade near the camera stays out of the result.
    const float size = 2.0f;
    const int handle = m_Halos->AddHalo();
    m_Halos->UpdateHalo(handle, Vector3f(0.0f, 0.0f, 10.0f), ColorRGBA32(200, 160, 80, 255), size, 1);
    ClearSurface();
    m_Halos->RenderHalos();

    const std::vector<UInt8> pixels = ReadSurface();
    // The middle row runs from the left rim through the centre to the right rim, where the
    // horizontal texture coordinate goes evenly from 0 to 1.
    const int row = kSize / 2;
    for (int x : {9, 12, 16, 19, 22})
    {
        // The pixel's centre in world units, 4 pixels to a unit. Pixel 9 is at 9.5 / 32 * 8 - 4 =
        // -1.625, so alpha is 0.5 + 0.5 * -1.625 / 2 = 0.094 and red about 19; pixel 22 is at
        // 1.625 with alpha 0.906 and red about 181.
        const float worldX = (float(x) + 0.5f) / kSize * 8.0f - 4.0f;
        const float alpha = 0.5f + 0.5f * worldX / size;
        const UInt8* p = &pixels[(std::size_t(row) * kSize + std::size_t(x)) * 4];
        SCOPED_TRACE(testing::Message() << "pixel " << x);
        EXPECT_NEAR(p[0], 200 * alpha, 3.0);
        EXPECT_NEAR(p[1], 160 * alpha, 3.0);
        EXPECT_NEAR(p[2], 80 * alpha, 3.0);
    }
    // Outside the square nothing is added.
    for (int x : {2, 29})
        EXPECT_EQ(pixels[(std::size_t(row) * kSize + std::size_t(x)) * 4], 0) << x;
}
