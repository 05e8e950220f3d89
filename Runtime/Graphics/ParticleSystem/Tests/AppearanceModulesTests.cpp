#include "Runtime/Graphics/ParticleSystem/Tests/ParticleSystemTestSupport.h"

#include "Runtime/Graphics/ParticleSystem/AppearanceModules.h"
#include "Runtime/Graphics/ParticleSystem/ParticleArrays.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemGeometry.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <cstring>
#include <limits>

namespace
{
// n particles half-way through a two-second life, white, of size 2, with the given speeds along x and random values.
void Particles(ParticleArrays& p, std::initializer_list<float> speeds, std::initializer_list<float> randoms = {})
{
    const std::uint32_t n = std::uint32_t(speeds.size());
    ASSERT_TRUE(p.Resize(n));
    for (std::uint32_t i = 0; i < n; ++i)
    {
        p.position[i] = p.animatedVelocity[i] = Vector3f::zero;
        p.velocity[i] = Vector3f(speeds.begin()[i], 0.0f, 0.0f);
        p.lifetime[i] = 1.0f;
        p.startLifetime[i] = 2.0f;
        p.size[i] = 2.0f;
        p.color[i] = ColorRGBA32(255, 255, 255, 255);
        p.rotationalSpeed[i] = 0.0f;
        p.randomValue[i] = i < randoms.size() ? randoms.begin()[i] : 0.5f;
    }
}

// A curve whose value is its time: two keys (0, 0) and (1, 1) with unit tangents.
void SetLinear(MinMaxCurve& curve, float scale = 1.0f)
{
    curve.minMaxState = kMMCCurve;
    curve.scalar = scale;
    Keyframe keys[] = {Keyframe(0, 0), Keyframe(1, 1)};
    keys[0].outSlope = keys[1].inSlope = 1.0f;
    curve.maxCurve.Assign(keys, keys + 2);
    curve.UpdateOptimizedCurve();
}

// A gradient of one colour over the whole time.
void SetSolid(MinMaxGradient& gradient, ColorRGBA32 color)
{
    gradient.minMaxState = kMMGColor;
    gradient.maxColor = color;
}
} // namespace

TEST(AppearanceModulesTest, ValidateKeepsRangesApartAndTheSheetOnItsTiles)
{
    SizeBySpeedModule size;
    ColorBySpeedModule color;
    RotationBySpeedModule rotation;
    size.SetRange(Vector2f(5, 5));
    color.SetRange(Vector2f(5, 5));
    rotation.SetRange(Vector2f(5, 5));
    size.Validate();
    color.Validate();
    rotation.Validate();
    EXPECT_EQ(Vector2f(4.999f, 5), size.GetRange());
    EXPECT_EQ(Vector2f(4.999f, 5), color.GetRange());
    EXPECT_EQ(Vector2f(5, 5.001f), rotation.GetRange());

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        int tilesX, tilesY, type, row;
        float cycles, scalar;
        int wantX, wantY, wantType, wantRow;
        float wantCycles, wantScalar;
    } const cases[] = {
        {4, 4, 1, 2, 2.7f, 0.5f, 4, 4, 1, 2, 2.0f, 0.5f},   // cycles truncated
        {0, -3, 7, 9, 0.4f, 3.0f, 1, 1, 1, 0, 1.0f, 1.0f},  // everything raised or lowered into range
        {2, 4, -1, 9, nan, nan, 2, 4, 0, 3, 1.0f, 0.0f},    // NaN cycles and scalar; row past the last
        {3, 2, 0, -5, 1e9f, -2.0f, 3, 2, 0, 0, 1e9f, 0.0f}, // a large whole number of cycles stays
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cycles);
        UVModule uv;
        uv.SetTiles(c.tilesX, c.tilesY);
        uv.SetAnimationType(c.type);
        uv.SetRowIndex(c.row);
        uv.SetCycles(c.cycles);
        uv.GetFrameOverTime().scalar = c.scalar;
        uv.Validate();
        EXPECT_EQ(c.wantX, uv.GetTilesX());
        EXPECT_EQ(c.wantY, uv.GetTilesY());
        EXPECT_EQ(c.wantType, uv.GetAnimationType());
        EXPECT_EQ(c.wantRow, uv.GetRowIndex());
        EXPECT_EQ(c.wantCycles, uv.GetCycles());
        EXPECT_EQ(c.wantScalar, uv.GetFrameOverTime().scalar);
    }
}

TEST(AppearanceModulesTest, SheetPositionsOfTheWholeSheetAndOfOneRow)
{
    // Half-way through their lives, with a frame curve equal to the age: frame 0.5, three cycles give 1.5, so 0.5.
    ParticleArrays p;
    Particles(p, {0, 0, 0, 0}, {0.0f, 0.3f, 0.99f, 1.0f});
    dynamic_array<float> frames(kMemTempAlloc);
    ASSERT_TRUE(frames.resize_raw(4));
    UVModule uv;
    SetLinear(uv.GetFrameOverTime());
    uv.SetCycles(3.0f);
    uv.SetTiles(2, 4);
    uv.Validate();
    uv.UpdateForRender(p, frames);
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(0.5f, frames[i]);

    // One fixed row of four: row 2 covers [0.5, 0.75), whatever the random values.
    uv.SetAnimationType(kParticleSheetSingleRow);
    uv.SetRandomRow(false);
    uv.SetRowIndex(2);
    uv.SetCycles(1.0f);
    uv.Validate();
    for (float age : {0.0f, 0.25f, 0.5f, 0.99f})
    {
        for (std::uint32_t i = 0; i < 4; ++i)
            p.lifetime[i] = 2.0f * (1.0f - age);
        uv.UpdateForRender(p, frames);
        for (std::uint32_t i = 0; i < 4; ++i)
        {
            EXPECT_GE(frames[i], 0.5f);
            EXPECT_LT(frames[i], 0.75f);
        }
    }

    // A random row per particle: the row of its random value, and a random value of exactly 1 on the last row,
    // not past the sheet.
    uv.SetRandomRow(true);
    for (std::uint32_t i = 0; i < 4; ++i)
        p.lifetime[i] = 1.0f;
    uv.UpdateForRender(p, frames);
    const float rowStart[] = {0.0f, 0.25f, 0.75f, 0.75f};
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(rowStart[i] + 0.25f * 0.5f, frames[i]) << i;

    ParticleSystemState state;
    uv.UpdateMaxValues(state);
    EXPECT_EQ(2, state.tilesX);
    EXPECT_EQ(4, state.tilesY);
}

TEST(AppearanceModulesTest, SizeAndColourScaleTheDrawingValuesOnly)
{
    // Speeds 0, 1 and 3 over the range (1, 3): s = 0, 0 and 1.
    ParticleArrays p;
    Particles(p, {0, 1, 3});
    dynamic_array<float> sizes(kMemTempAlloc);
    dynamic_array<ColorRGBA32> colors(kMemTempAlloc);
    ASSERT_TRUE(sizes.resize_raw(3));
    ASSERT_TRUE(colors.resize_raw(3));
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        sizes[i] = p.size[i];
        colors[i] = p.color[i];
    }

    // Half grey halves each channel, truncating; white keeps it.
    ColorModule color;
    SetSolid(color.GetGradient(), ColorRGBA32(128, 128, 128, 255));
    color.UpdateForRender(p, colors);
    EXPECT_EQ(ColorRGBA32(128, 128, 128, 255), colors[0]);
    SetSolid(color.GetGradient(), ColorRGBA32(255, 255, 255, 255));
    color.UpdateForRender(p, colors);
    EXPECT_EQ(ColorRGBA32(128, 128, 128, 255), colors[0]);

    // By speed: a gradient from black at s = 0 to white at s = 1.
    ColorBySpeedModule bySpeed;
    bySpeed.GetGradient().minMaxState = kMMGGradient;
    bySpeed.GetGradient().maxGradient.m_Keys[0] = ColorRGBA32(0, 0, 0, 255);
    bySpeed.SetRange(Vector2f(1, 3));
    bySpeed.UpdateForRender(p, colors);
    EXPECT_EQ(ColorRGBA32(0, 0, 0, 255), colors[0]);
    EXPECT_EQ(ColorRGBA32(0, 0, 0, 255), colors[1]);
    EXPECT_EQ(ColorRGBA32(128, 128, 128, 255), colors[2]);

    // A size curve that is negative draws size 0; the particle keeps its own size.
    SizeModule size;
    size.GetCurve().scalar = -1.0f;
    size.UpdateForRender(p, sizes);
    EXPECT_EQ(0.0f, sizes[0]);
    EXPECT_EQ(2.0f, p.size[0]);
    SizeBySpeedModule sizeBySpeed;
    SetLinear(sizeBySpeed.GetCurve(), 4.0f);
    sizeBySpeed.SetRange(Vector2f(1, 3));
    for (std::uint32_t i = 0; i < 3; ++i)
        sizes[i] = 2.0f;
    sizeBySpeed.UpdateForRender(p, sizes);
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f, 8.0f}), std::vector<float>(sizes.begin(), sizes.end()));
}

TEST(AppearanceModulesTest, RotationModulesAddToTheRotationalSpeed)
{
    ParticleArrays p;
    Particles(p, {0, 2});
    RotationModule rotation;
    SetLinear(rotation.GetCurve(), 3.0f); // age 0.5: 1.5
    rotation.Update(p, 0, 2);
    RotationBySpeedModule bySpeed;
    SetLinear(bySpeed.GetCurve(), 10.0f);
    bySpeed.SetRange(Vector2f(0, 4)); // speeds 0 and 2: 0 and 5
    bySpeed.Update(p, 0, 2);
    EXPECT_FLOAT_EQ(1.5f, p.rotationalSpeed[0]);
    EXPECT_FLOAT_EQ(6.5f, p.rotationalSpeed[1]);
}

TEST_F(ParticleSystemTest, SystemRunsTheLookModulesInTheirOrders)
{
    ParticleSystem* system = NewSystem();
    InitialModule& initial = system->GetInitialModule();
    initial.GetSizeCurve().scalar = 2.0f;
    initial.GetSpeedCurve().scalar = 0.0f;
    initial.GetLifeTimeCurve().scalar = 10.0f;
    initial.GetRotationCurve().scalar = 0.0f;
    system->GetRotationModule().SetEnabled(true);
    system->GetRotationModule().GetCurve().scalar = 2.0f;
    system->GetSizeModule().SetEnabled(true);
    system->GetSizeModule().GetCurve().scalar = 3.0f;
    system->GetSizeBySpeedModule().SetEnabled(true);
    system->GetSizeBySpeedModule().GetCurve().scalar = 0.5f;
    system->GetUVModule().SetEnabled(true);
    system->GetUVModule().SetTiles(3, 5);
    system->GetColorModule().SetEnabled(true);
    SetSolid(system->GetColorModule().GetGradient(), ColorRGBA32(255, 0, 255, 255));
    system->GetColorBySpeedModule().SetEnabled(true);
    SetSolid(system->GetColorBySpeedModule().GetGradient(), ColorRGBA32(128, 128, 128, 128));
    system->Emit(1);
    for (int frame = 0; frame < 3; ++frame)
        Frame(0.02f);

    // Rotation turned the particle at 2 radians a second through the two steps after its birth.
    const ParticleArrays& p = system->GetParticleArrays();
    ASSERT_EQ(1, system->GetParticleCount());
    EXPECT_NEAR(0.08f, p.rotation[0], 1e-6f);
    // The bounds' margin took every size factor: 2 × 3 × 0.5.
    EXPECT_FLOAT_EQ(3.0f, system->GetState().maxSizeScale);
    EXPECT_FLOAT_EQ(3.0f * 1.42f * 0.5f, system->GetState().boundsMax.x);
    EXPECT_EQ(3, system->GetState().tilesX);
    EXPECT_EQ(5, system->GetState().tilesY);

    // Drawing values: colour then colour by speed, size then size by speed, and sheet positions.
    ParticleRenderValues values;
    ASSERT_TRUE(system->ComputeRenderValues(p, values));
    EXPECT_EQ(ColorRGBA32(128, 0, 128, 128), values.colors[0]);
    EXPECT_FLOAT_EQ(2.0f * 3.0f * 0.5f, values.sizes[0]);
    ASSERT_EQ(1u, values.frames.size());
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), p.color[0]);
    EXPECT_EQ(2.0f, p.size[0]);

    system->GetUVModule().SetEnabled(false);
    ASSERT_TRUE(system->ComputeRenderValues(p, values));
    EXPECT_TRUE(values.frames.empty());
}

TEST_F(ParticleSystemTest, StoredLookModulesRoundTripAndAreValidated)
{
    ParticleSystem* source = NewSystem();
    source->GetSizeModule().SetEnabled(true);
    source->GetSizeModule().GetCurve().scalar = 1.5f;
    source->GetRotationModule().GetCurve().scalar = 2.5f;
    SetSolid(source->GetColorModule().GetGradient(), ColorRGBA32(1, 2, 3, 4));
    UVModule& uv = source->GetUVModule();
    uv.SetEnabled(true);
    uv.SetTiles(4, 3);
    uv.SetAnimationType(kParticleSheetSingleRow);
    uv.SetRowIndex(2);
    uv.SetCycles(6.0f);
    uv.SetRandomRow(false);
    source->GetSizeBySpeedModule().SetRange(Vector2f(2, 9));
    source->GetRotationBySpeedModule().SetEnabled(true);
    source->GetRotationBySpeedModule().SetRange(Vector2f(7, 7)); // validated as it is read
    source->GetColorBySpeedModule().GetGradient().maxColor = ColorRGBA32(9, 8, 7, 6);
    transfertest::StoredForm stored = transfertest::Store(*source);
    for (transfertest::Reader reader : transfertest::kEveryReader)
    {
        SCOPED_TRACE(transfertest::NameOf(reader));
        ParticleSystem* copy = NewResetObject<ParticleSystem>();
        ASSERT_TRUE(transfertest::ReadThrough(reader, *copy, stored));
        EXPECT_TRUE(copy->GetSizeModule().GetEnabled());
        EXPECT_EQ(1.5f, copy->GetSizeModule().GetCurve().scalar);
        EXPECT_EQ(2.5f, copy->GetRotationModule().GetCurve().scalar);
        const UVModule& read = copy->GetUVModule();
        EXPECT_TRUE(read.GetEnabled());
        EXPECT_EQ(4, read.GetTilesX());
        EXPECT_EQ(3, read.GetTilesY());
        EXPECT_EQ(kParticleSheetSingleRow, read.GetAnimationType());
        EXPECT_EQ(2, read.GetRowIndex());
        EXPECT_EQ(6.0f, read.GetCycles());
        EXPECT_FALSE(read.GetRandomRow());
        EXPECT_EQ(Vector2f(2, 9), copy->GetSizeBySpeedModule().GetRange());
        EXPECT_TRUE(copy->GetRotationBySpeedModule().GetEnabled());
        EXPECT_EQ(Vector2f(7, 7.001f), copy->GetRotationBySpeedModule().GetRange());
        // The generic big-endian twin reverses colour words too, where a real big-endian file keeps them in order.
        if (reader != transfertest::Reader::kSwapped)
        {
            EXPECT_EQ(ColorRGBA32(1, 2, 3, 4), copy->GetColorModule().GetGradient().maxColor);
            EXPECT_EQ(ColorRGBA32(9, 8, 7, 6), copy->GetColorBySpeedModule().GetGradient().maxColor);
        }
    }
}
