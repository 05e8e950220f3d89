/*
 * Writes a particle system to its stored form, reads it back and compares the values.
 * DistinctSystem fills in the values and ExpectDistinct checks the same ones, so a change to one
 * needs the matching change in the other. The round trip also fixes the order of the stored nodes,
 * and a second test covers big-endian data. The last test edits the stored bytes in place, at
 * offsets found by searching for marker floats, and checks what the readers make of out-of-range
 * values and of missing nodes.
 */
#include "Runtime/Graphics/ParticleSystem/Tests/ParticleSystemTestSupport.h"

#include "Testing/Serialize/TransferRoundTrip.h"
#include "Tools/DataForge/TypeTreeByteSwap.h"

#include <algorithm>
#include <cstring>

using namespace transfertest;

namespace
{
// The offset of the first occurrence of the float's bytes in the data.
std::size_t FindFloat(const Bytes& bytes, float value)
{
    UInt8 pattern[4];
    std::memcpy(pattern, &value, 4);
    // The search compares raw bytes at each offset, so a marker must have a bit pattern that does
    // not turn up earlier in the data.
    const auto at = std::search(bytes.begin(), bytes.end(), pattern, pattern + 4);
    EXPECT_NE(at, bytes.end()) << value;
    return std::size_t(at - bytes.begin());
}

void PutFloat(Bytes& bytes, std::size_t offset, float value)
{
    // The value goes in with the host's byte order and the same size, so the offsets of the fields
    // behind it stay valid.
    std::memcpy(&bytes[offset], &value, 4);
}

// A system with a value of its own in every field the stored form holds.
ParticleSystem* DistinctSystem()
{
    ParticleSystem* system = NewResetObject<ParticleSystem>();
    ParticleSystemMainSettings& s = system->GetSettings();
    // The floats here are exact binary fractions, which lets ExpectDistinct compare them with
    // EXPECT_EQ. ReadersClampWhatFilesHold also uses 7.25 to find this field in the bytes.
    s.lengthInSec = 7.25f;
    s.startDelay = 0.75f;
    s.speed = 3.5f;
    // Four different bytes, so a wrong byte order changes the value.
    s.randomSeed = 0xA1B2C3D4u;
    s.looping = false;
    s.prewarm = true;
    s.playOnAwake = false;
    s.moveWithTransform = false;
    InitialModule& initial = system->GetInitialModule();
    MinMaxCurve& lifetime = initial.GetLifeTimeCurve();
    lifetime.minMaxState = kMMCCurve;
    lifetime.scalar = 2.5f;
    const Keyframe keys[] = {Keyframe(0, 1), Keyframe(0.5f, 3), Keyframe(1, 2)};
    lifetime.maxCurve.Assign(keys, keys + 3);
    lifetime.isOptimized = false; // the read must rebuild it
    MinMaxGradient& color = initial.GetColor();
    // This mode blends the two colours, but a gradient key is set below as well, because the
    // stored form has to carry the fields the current mode does not use.
    color.minMaxState = kMMGRandomBetweenTwoColors;
    color.minColor = ColorRGBA32(10, 20, 30, 40);
    color.maxColor = ColorRGBA32(50, 60, 70, 80);
    color.maxGradient.m_Keys[1] = ColorRGBA32(1, 2, 3, 4);
    // Above 32767, so a detour through a signed 16-bit number would show.
    color.maxGradient.m_ColorTimes[1] = 40000;
    initial.SetGravityModifier(0.25f);
    initial.SetInheritVelocity(0.125f);
    initial.SetMaxNumParticles(321);
    ParticleSystemEmissionData& emission = system->GetEmissionModule().GetEmissionData();
    system->GetEmissionModule().SetEnabled(false);
    emission.type = kEmissionTypeDistance;
    emission.rate.scalar = 123.5f;
    emission.burstCount = 2;
    // Index 1 is the last burst that a count of 2 covers.
    emission.burstTime[1] = 1.5f;
    emission.burstParticleCount[1] = 77;
    return system;
}

// Colours are checked unless the bytes came from the generic big-endian twin, which reverses every word, colours
// included, where a real big-endian file keeps their bytes in order (BigEndianFileKeepsColourBytesInFileOrder).
void ExpectDistinct(ParticleSystem& system, bool checkColours = true)
{
    const ParticleSystemMainSettings& s = system.GetSettings();
    EXPECT_EQ(7.25f, s.lengthInSec);
    EXPECT_EQ(0.75f, s.startDelay);
    EXPECT_EQ(3.5f, s.speed);
    EXPECT_EQ(0xA1B2C3D4u, s.randomSeed);
    EXPECT_FALSE(s.looping);
    EXPECT_TRUE(s.prewarm);
    EXPECT_FALSE(s.playOnAwake);
    EXPECT_FALSE(s.moveWithTransform);
    InitialModule& initial = system.GetInitialModule();
    const MinMaxCurve& lifetime = initial.GetLifeTimeCurve();
    EXPECT_EQ(3, lifetime.maxCurve.GetKeyCount());
    EXPECT_TRUE(lifetime.isOptimized); // three keys at 0, 0.5 and 1: optimised at once
    // The key at 0.5 has the value 3 and the scalar multiplies it, giving 2.5 * 3 = 7.5.
    EXPECT_FLOAT_EQ(2.5f * 3.0f, lifetime.Evaluate(0.5f, 1.0f));
    const MinMaxGradient& color = initial.GetColor();
    if (checkColours)
    {
        EXPECT_EQ(ColorRGBA32(10, 20, 30, 40), color.minColor);
        EXPECT_EQ(ColorRGBA32(50, 60, 70, 80), color.maxColor);
        EXPECT_EQ(ColorRGBA32(1, 2, 3, 4), color.maxGradient.m_Keys[1]);
    }
    EXPECT_EQ(40000, color.maxGradient.m_ColorTimes[1]);
    EXPECT_EQ(kMMGRandomBetweenTwoColors, color.minMaxState);
    EXPECT_EQ(0.25f, initial.GetGravityModifier());
    EXPECT_EQ(0.125f, initial.GetInheritVelocity());
    EXPECT_EQ(321, initial.GetMaxNumParticles());
    EXPECT_FALSE(system.GetEmissionModule().GetEnabled());
    const ParticleSystemEmissionData& emission = system.GetEmissionModule().GetEmissionData();
    EXPECT_EQ(kEmissionTypeDistance, emission.type);
    EXPECT_EQ(123.5f, emission.rate.scalar);
    EXPECT_EQ(2, emission.burstCount);
    EXPECT_EQ(1.5f, emission.burstTime[1]);
    EXPECT_EQ(77, emission.burstParticleCount[1]);
}
} // namespace

TEST_F(ParticleSystemTest, StoredFormRoundTripsThroughEveryReader)
{
    ParticleSystem* source = DistinctSystem();
    // The lambda makes the object to read into, so a copy starts from reset values and cannot pass
    // by sharing state with the source.
    const RoundTrip<ParticleSystem> trip =
        RoundTripThroughEveryReader(*source, [] { return NewResetObject<ParticleSystem>(); });
    trip.ForEachCopy([](ParticleSystem& copy, Reader reader) { ExpectDistinct(copy, reader != Reader::kSwapped); });

    // The stored order: the main settings, then the module nodes named after the modules.
    std::vector<std::string> names;
    for (const TypeTree& child : trip.stored.tree.m_Children)
        names.push_back(child.m_Name.c_str());
    // Eight settings and fifteen modules make 23. Only the tail is compared, which leaves the
    // nodes before the particle system's own out of the test. A new stored field needs both this
    // number and the list changed.
    const std::vector<std::string> tail(names.end() - 23, names.end());
    EXPECT_EQ((std::vector<std::string>{"lengthInSec",
                                        "startDelay",
                                        "speed",
                                        "randomSeed",
                                        "looping",
                                        "prewarm",
                                        "playOnAwake",
                                        "moveWithTransform",
                                        "InitialModule",
                                        "ShapeModule",
                                        "EmissionModule",
                                        "SizeModule",
                                        "RotationModule",
                                        "ColorModule",
                                        "UVModule",
                                        "VelocityModule",
                                        "ForceModule",
                                        "ClampVelocityModule",
                                        "SizeBySpeedModule",
                                        "RotationBySpeedModule",
                                        "ColorBySpeedModule",
                                        "CollisionModule",
                                        "SubModule"}),
              tail);
}

TEST_F(ParticleSystemTest, BigEndianFileKeepsColourBytesInFileOrder)
{
    // A big-endian file as the data tool writes one: numbers reversed, colours in r, g, b, a order.
    ParticleSystem* source = DistinctSystem();
    StoredForm stored = Store(*source);
    // The swap works in place, so it gets a copy of the bytes.
    Bytes big = stored.bytes;
    ASSERT_TRUE(SwapObjectBytesByTypeTree(stored.tree, big.data(), big.size()));
    ParticleSystem* copy = NewResetObject<ParticleSystem>();
    ASSERT_TRUE(ReadBigEndian(*copy, big));
    ExpectDistinct(*copy);
    // The same bytes again, this time read with the type tree at hand and the byte swap requested
    // by a flag. Both ways must also get the colours right, so ExpectDistinct keeps its colour
    // checks on.
    ParticleSystem* byName = NewResetObject<ParticleSystem>();
    ASSERT_TRUE(SafeRead(*byName, stored.tree, big, kSwapEndianess));
    ExpectDistinct(*byName);
}

TEST_F(ParticleSystemTest, ReadersClampWhatFilesHold)
{
    ParticleSystem* source = DistinctSystem();
    // Below 0.05, the smallest lifetime scalar the read lets through.
    source->GetInitialModule().GetLifeTimeCurve().scalar = 0.01f;
    source->GetEmissionModule().GetEmissionData().rate.scalar = 9.5f;   // marks where the emission node's rate is
    source->GetEmissionModule().GetEmissionData().burstTime[3] = 2.75f; // and its last burst time
    StoredForm stored = Store(*source);
    // The fields behind the length are reached by counting: startDelay at 4, speed at 8,
    // randomSeed at 12, then four one-byte flags at 16 to 19, which puts the first byte of
    // InitialModule at 20. Inserting or reordering a main setting breaks these offsets.
    const std::size_t lengthAt = FindFloat(stored.bytes, 7.25f);
    PutFloat(stored.bytes, lengthAt, 0.0f);      // lengthInSec 0
    PutFloat(stored.bytes, lengthAt + 4, -2.0f); // startDelay -2
    PutFloat(stored.bytes, lengthAt + 8, -1.0f); // speed -1
    stored.bytes[lengthAt + 20] = 0;             // InitialModule "enabled" false
    // The offset is kept because the marker is overwritten next, and the cut further down needs it
    // again.
    const std::size_t rateAt = FindFloat(stored.bytes, 9.5f);
    PutFloat(stored.bytes, rateAt, -4.0f);                // a negative rate
    stored.bytes[FindFloat(stored.bytes, 2.75f) + 4] = 9; // "m_BurstCount", after the times, 9 of four bursts

    // The same bytes go through the different readers, so the limits must hold whichever way a
    // file is loaded. The initial module comes back enabled although the file says otherwise, and
    // the burst count drops from 9 to 4.
    for (Reader reader : kEveryReader)
    {
        SCOPED_TRACE(NameOf(reader));
        ParticleSystem* copy = NewResetObject<ParticleSystem>();
        ASSERT_TRUE(ReadThrough(reader, *copy, stored));
        EXPECT_EQ(0.1f, copy->GetSettings().lengthInSec);
        EXPECT_EQ(0.0f, copy->GetSettings().startDelay);
        EXPECT_EQ(0.0f, copy->GetSettings().speed);
        EXPECT_TRUE(copy->GetInitialModule().GetEnabled());
        EXPECT_EQ(0.05f, copy->GetInitialModule().GetLifeTimeCurve().scalar);
        EXPECT_EQ(0.0f, copy->GetEmissionModule().GetEmissionData().rate.scalar);
        EXPECT_EQ(4, copy->GetEmissionModule().GetEmissionData().burstCount);
    }

    // A file without module nodes leaves those modules as they were: here the emission module and the ones after it
    // of a new system.
    StoredForm withoutEmission = stored;
    TypeTree::TypeTreeList& children = withoutEmission.tree.m_Children;
    // The tree loses the emission node and the nodes after it, and the bytes are cut at the same
    // place below, so the two still describe each other.
    children.erase(std::find_if(children.begin(), children.end(),
                                [](const TypeTree& child) { return child.m_Name == "EmissionModule"; }),
                   children.end());
    withoutEmission.bytes.resize(rateAt - 8); // its "enabled" and "m_Type" precede the rate
    // The source had emission disabled, by distance and with a negative rate. The values expected
    // below are those of a new system, so they differ from the source in all three.
    ParticleSystem* copy = NewResetObject<ParticleSystem>();
    ASSERT_TRUE(SafeRead(*copy, withoutEmission.tree, withoutEmission.bytes));
    EXPECT_EQ(0.1f, copy->GetSettings().lengthInSec);
    EXPECT_TRUE(copy->GetEmissionModule().GetEnabled());
    EXPECT_EQ(1.0f, copy->GetEmissionModule().GetEmissionData().rate.scalar);
    EXPECT_EQ(kEmissionTypeTime, copy->GetEmissionModule().GetEmissionData().type);
}
