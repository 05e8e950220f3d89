// The mixer kit against samples computed here: the no-sound output's clock is stepped by hand, so every rendered
// frame is known exactly.

#include "Runtime/Audio/AudioKit/AudioKitPCM.h"
#include "Runtime/Audio/AudioKit/MixerAudioKit.h"
#include "Runtime/Audio/AudioKit/Tests/NullAudioKit.h"
#include "Runtime/Audio/AudioKit/Tests/RecordingAudioKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{
// Steps a mixer by hand and checks the samples it puts out against values worked out from the same
// wave functions that filled its sounds. The fixture opens the kit on the no-sound output with a
// manual clock; a test then usually starts a sound paused, sets pan, gain, pitch, delay or group,
// unpauses it and renders. Render calls follow on from each other, so a second block is compared
// from the frame where the first one stopped. The tests at the end do without the fixture: they
// cover settings made before Init, rendering after Close, PCM conversion, and the two other kits,
// one that answers success and one that records calls.
constexpr int kRate = 48000;

// The phase is worked out in double from the frame number and rounded once at the end, so no error
// builds up over a long sound. Sounds and expected values both come from here, which allows
// near-exact comparison.
float Sine(double frequency, int frame)
{
    return float(std::sin(2.0 * std::numbers::pi * frequency * frame / kRate));
}

class MixerAudioKitTest : public ::testing::Test
{
protected:
    // Output and clock are chosen before Init opens the kit. GoogleTest builds a new fixture for
    // each test, so the clock and channels start afresh, and a failed ASSERT here keeps the test
    // body from running.
    void SetUp() override
    {
        ASSERT_EQ(kit.SetOutput(kAudioKitOutputNoSound), kAudioKitOK);
        kit.SetManualClock(true);
        ASSERT_EQ(kit.Init(100, 0), kAudioKitOK);
        ASSERT_EQ(kit.GetMasterChannelGroup(&master), kAudioKitOK);
    }

    // A mono float sound of frames samples made by wave, played paused so the test sets it up first.
    AudioKitSound* MakeSound(int frames, float (*wave)(int), UInt32 mode = kAudioKitMode2D | kAudioKitModeLoopOff,
                             int channels = 1)
    {
        std::vector<float> samples(std::size_t(frames) * channels);
        // Samples are interleaved: the first channel gets the wave and the others its negative.
        // With two channels, index 5 is frame 2 of the second channel and holds -wave(2).
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = wave(int(i / channels)) * (i % channels == 0 ? 1.0f : -1.0f);
        AudioKitCreateSoundInfo info;
        // The length is in bytes, not frames: 48000 mono frames make 192000.
        info.length = UInt32(samples.size() * sizeof(float));
        info.numChannels = channels;
        info.defaultFrequency = kRate;
        info.format = kAudioKitFormatPCMFloat;
        AudioKitSound* sound = nullptr;
        // EXPECT is used because ASSERT returns without a value, which a function returning a
        // pointer cannot do. The samples vector dies on return, so playing the sound later relies
        // on the kit holding its own copy of the bytes.
        EXPECT_EQ(kit.CreateSound(reinterpret_cast<const char*>(samples.data()),
                                  mode | kAudioKitModeOpenMemory | kAudioKitModeOpenRaw | kAudioKitModeCreateSample,
                                  &info, &sound),
                  kAudioKitOK);
        return sound;
    }

    std::vector<float> Render(UInt32 frames)
    {
        // The output is stereo, left at i * 2 and right at i * 2 + 1. The filler of 123 makes
        // samples that Render leaves unwritten show up, where a buffer of zeros would pass them
        // off as silence.
        std::vector<float> out(std::size_t(frames) * 2, 123.0f);
        kit.Render(out.data(), frames);
        return out;
    }

    MixerAudioKit kit;
    AudioKitChannelGroup* master = nullptr;
};

float Sine440(int frame)
{
    return Sine(440.0, frame);
}
// Each frame has its own value, so a sample tells which source frame it came from, and a point
// halfway between two frames is exactly their mean. The divisor keeps a one-second sound below
// 0.48, far from clipping.
float Ramp(int frame)
{
    return float(frame) / 100000.0f;
}

TEST_F(MixerAudioKitTest, PannedSineAtHalfVolumeMixesToComputedSamples)
{
    AudioKitSound* sound = MakeSound(kRate, Sine440);
    AudioKitChannel channel = 0;
    ASSERT_EQ(kit.PlaySound(sound, true, &channel), kAudioKitOK);
    kit.SetChannelVolume(channel, 0.5f);
    // Panning to the left only lowers the right side: left keeps the volume of 0.5, right gets 0.5
    // * (1 - 0.5) = 0.25.
    kit.SetChannelPan(channel, -0.5f);
    kit.SetChannelPaused(channel, false);
    std::vector<float> out = Render(3000);
    for (int i = 0; i < 3000; ++i)
    {
        ASSERT_FLOAT_EQ(out[i * 2], 0.5f * Sine440(i)) << i;
        ASSERT_FLOAT_EQ(out[i * 2 + 1], 0.25f * Sine440(i)) << i;
    }
}

TEST_F(MixerAudioKitTest, ThreeDSourceAtDistanceTwoIsHeardAtHalfGain)
{
    // With the kit's inverse roll-off (minimum distance 1) and with an installed callback answering the same.
    for (bool callback : {false, true})
    {
        // The unary plus turns the lambda into a function pointer, which gives both arms of the
        // conditional a common type. A null callback leaves the kit's own roll-off in charge.
        kit.Set3DRolloffCallback(callback ? +[](AudioKitChannel, float d) { return 1.0f / d; } : nullptr);
        AudioKitSound* sound = MakeSound(kRate, Sine440, kAudioKitMode3D);
        AudioKitChannel channel = 0;
        ASSERT_EQ(kit.PlaySound(sound, true, &channel), kAudioKitOK);
        // Straight ahead, the source reaches both speakers alike, at minimum distance over
        // distance: 1 / 2 = 0.5.
        Vector3f ahead(0, 0, 2);
        kit.SetChannel3DAttributes(channel, &ahead, nullptr);
        kit.SetChannel3DMinMaxDistance(channel, 1.0f, 500.0f);
        kit.SetChannelPaused(channel, false);
        std::vector<float> out = Render(1000);
        for (int i = 0; i < 1000; ++i)
        {
            ASSERT_FLOAT_EQ(out[i * 2], 0.5f * Sine440(i)) << i;
            ASSERT_FLOAT_EQ(out[i * 2 + 1], 0.5f * Sine440(i)) << i;
        }
        // The sound lasts 48000 frames and only 1000 were rendered, so it is released before the
        // next pass, which expects to hear one source alone.
        kit.ReleaseSound(sound);
    }
}

TEST_F(MixerAudioKitTest, ThreeDSourceOnTheRightIsPannedRight)
{
    AudioKitSound* sound = MakeSound(kRate, Sine440, kAudioKitMode3D);
    AudioKitChannel channel = 0;
    kit.PlaySound(sound, true, &channel);
    // Fully to the side, the source is silent on the left and keeps its whole level on the right.
    Vector3f right(1, 0, 0);
    kit.SetChannel3DAttributes(channel, &right, nullptr);
    kit.SetChannelPaused(channel, false);
    std::vector<float> out = Render(500);
    for (int i = 0; i < 500; ++i)
    {
        ASSERT_FLOAT_EQ(out[i * 2], 0.0f) << i;
        ASSERT_FLOAT_EQ(out[i * 2 + 1], Sine440(i)) << i;
    }
}

TEST_F(MixerAudioKitTest, PitchTwoSkipsEveryOtherSampleAndLinearResamplingInterpolates)
{
    // One sound plays on two channels panned hard to opposite sides, so a single render checks
    // both speeds: the fast one on the left, the slow one on the right.
    AudioKitSound* sound = MakeSound(kRate, Ramp);
    AudioKitChannel fast = 0, slow = 0;
    kit.PlaySound(sound, true, &fast);
    // The frequency is a playback rate in Hz. 96000 against an output of 48000 moves on two source
    // frames per output frame; the 24000 below moves on half a frame.
    kit.SetChannelFrequency(fast, 2.0f * kRate);
    kit.SetChannelPan(fast, -1.0f);
    kit.SetChannelPaused(fast, false);
    kit.PlaySound(sound, true, &slow);
    kit.SetChannelFrequency(slow, 0.5f * kRate);
    kit.SetChannelPan(slow, 1.0f);
    kit.SetChannelPaused(slow, false);
    std::vector<float> out = Render(2000);
    for (int i = 0; i < 2000; ++i)
    {
        ASSERT_NEAR(out[i * 2], Ramp(2 * i), 1e-6f) << i;
        // Output frame i lies at source position i / 2. For even i both terms are the same frame;
        // for i = 5 they are frames 2 and 3, whose mean is the ramp at 2.5.
        ASSERT_NEAR(out[i * 2 + 1], 0.5f * (Ramp(i / 2) + Ramp((i + 1) / 2)), 1e-6f) << i;
    }
}

TEST_F(MixerAudioKitTest, ScheduledStartBeginsOnItsSampleAcrossTheLowWordCarry)
{
    // From clock 0, and from just below the carry into the high word.
    for (UInt64 skip : {UInt64(0), UInt64(0xffffffffu) - 700})
    {
        kit.SkipClock(skip);
        UInt32 high = 0, low = 0;
        kit.GetDSPClock(&high, &low);
        // The sum is made in 64 bits so that a carry out of the low word is kept, then split again
        // for SetChannelDelay. A low word of 0xffffff00 plus 1234 gives 0x1000003d2: high 1, low
        // 0x3d2.
        UInt64 start = AudioKitJoinClock(high, low) + 1234;
        AudioKitSound* sound = MakeSound(kRate, Sine440);
        AudioKitChannel channel = 0;
        kit.PlaySound(sound, true, &channel);
        kit.SetChannelDelay(channel, UInt32(start >> 32), UInt32(start));
        kit.SetChannelPaused(channel, false);
        std::vector<float> out = Render(3000);
        // The wave must begin with its own frame 0 at output frame 1234; starting late must not
        // skip into the sound.
        for (int i = 0; i < 3000; ++i)
            ASSERT_FLOAT_EQ(out[i * 2], i < 1234 ? 0.0f : Sine440(i - 1234)) << i << " after " << skip;
        kit.ReleaseSound(sound);
    }
    UInt32 high = 0, low = 0;
    kit.GetDSPClock(&high, &low);
    EXPECT_EQ(high, 1u);
}

TEST_F(MixerAudioKitTest, SampleEndEndsTheChannelWhileALoopWrapsAround)
{
    AudioKitSound* once = MakeSound(1000, Ramp);
    AudioKitSound* looped = MakeSound(1000, Ramp, kAudioKitMode2D | kAudioKitModeLoopNormal);
    AudioKitChannel a = 0, b = 0;
    // Both channels start unpaused, but nothing is mixed until Render is called, so the pans set
    // afterwards hold from the first frame.
    kit.PlaySound(once, false, &a);
    kit.PlaySound(looped, false, &b);
    kit.SetChannelPan(a, -1.0f);
    kit.SetChannelPan(b, 1.0f);
    std::vector<float> out = Render(2500);
    for (int i = 0; i < 2500; ++i)
    {
        ASSERT_FLOAT_EQ(out[i * 2], i < 1000 ? Ramp(i) : 0.0f) << i;
        ASSERT_FLOAT_EQ(out[i * 2 + 1], Ramp(i % 1000)) << i;
    }
    // Set to true beforehand, so the check for false shows that the call writes the flag even when
    // it answers that the handle is invalid.
    bool playing = true;
    EXPECT_EQ(kit.IsChannelPlaying(a, &playing), kAudioKitErrInvalidHandle);
    EXPECT_FALSE(playing);
    EXPECT_EQ(kit.SetChannelVolume(a, 1.0f), kAudioKitErrInvalidHandle);
    EXPECT_EQ(kit.IsChannelPlaying(b, &playing), kAudioKitOK);
    EXPECT_TRUE(playing);
    // A new channel in the freed slot does not answer to the old handle.
    AudioKitChannel c = 0;
    kit.PlaySound(once, true, &c);
    EXPECT_NE(c, a);
    EXPECT_EQ(kit.StopChannel(a), kAudioKitErrInvalidHandle);
}

TEST_F(MixerAudioKitTest, GroupTreeVolumesMultiplyAndDSPChainsRunInOrderUnlessBypassed)
{
    AudioKitChannelGroup *parent = nullptr, *child = nullptr;
    ASSERT_EQ(kit.CreateChannelGroup("parent", &parent), kAudioKitOK);
    ASSERT_EQ(kit.CreateChannelGroup("child", &child), kAudioKitOK);
    ASSERT_EQ(kit.AddChannelGroup(parent, child), kAudioKitOK);
    EXPECT_EQ(kit.AddChannelGroup(child, parent), kAudioKitErrInvalidParam); // would make a cycle
    // The master group stays the root of the tree: it cannot be put under another group.
    EXPECT_EQ(kit.AddChannelGroup(child, master), kAudioKitErrInvalidParam);
    kit.SetChannelGroupVolume(parent, 0.5f);
    kit.SetChannelGroupVolume(child, 0.5f);

    // Two units: add 0.25, then double. Order matters: (x + 0.25) * 2.
    auto add = +[](AudioKitDSP*, const float* in, float* out, UInt32 n, int inCh, int)
    {
        // The count n is in frames and the buffers are interleaved, so 100 stereo frames are 200
        // samples.
        for (UInt32 i = 0; i < n * UInt32(inCh); ++i)
            out[i] = in[i] + 0.25f;
        return kAudioKitOK;
    };
    auto twice = +[](AudioKitDSP*, const float* in, float* out, UInt32 n, int inCh, int)
    {
        for (UInt32 i = 0; i < n * UInt32(inCh); ++i)
            out[i] = in[i] * 2.0f;
        return kAudioKitOK;
    };
    AudioKitDSPDescription first, second;
    first.read = add;
    second.read = twice;
    AudioKitDSP *addUnit = nullptr, *twiceUnit = nullptr;
    kit.CreateDSP(&first, &addUnit);
    kit.CreateDSP(&second, &twiceUnit);
    kit.AddChannelGroupDSP(child, addUnit);
    // Units run in the order they were added. A sample of 0 becomes (0 + 0.25) * 2 = 0.5 here; the
    // other way round it would be 0.25.
    kit.AddChannelGroupDSP(child, twiceUnit);

    AudioKitSound* sound = MakeSound(kRate, Sine440);
    AudioKitChannel channel = 0;
    kit.PlaySound(sound, true, &channel);
    kit.SetChannelGroup(channel, child);
    kit.SetChannelPaused(channel, false);
    // The group volumes give 0.5 * 0.5 = 0.25, applied after the child's units. A child volume
    // applied before them would scale the sine but not the added 0.25, and the sums would differ.
    std::vector<float> out = Render(100);
    for (int i = 0; i < 100; ++i)
        ASSERT_FLOAT_EQ(out[i * 2], (Sine440(i) + 0.25f) * 2.0f * 0.25f) << i;

    // A bypassed unit stays in the chain but hands its input on, so only the doubling is left. The
    // sine carries on at frame 100.
    kit.SetDSPBypass(addUnit, true);
    out = Render(100);
    for (int i = 0; i < 100; ++i)
        ASSERT_FLOAT_EQ(out[i * 2], Sine440(100 + i) * 2.0f * 0.25f) << i;

    // Releasing the child hands its channel to the parent.
    ASSERT_EQ(kit.ReleaseChannelGroup(child), kAudioKitOK);
    EXPECT_EQ(kit.ReleaseChannelGroup(master), kAudioKitErrInvalidParam);
    // The child's volume and its units went with it, leaving the parent's 0.5. The channel goes on
    // at frame 200 without a gap.
    out = Render(100);
    for (int i = 0; i < 100; ++i)
        ASSERT_FLOAT_EQ(out[i * 2], Sine440(200 + i) * 0.5f) << i;
}

TEST_F(MixerAudioKitTest, BuiltInEffectUnitRunsInAGroupChainWithClampedParameters)
{
    AudioKitDSP* echo = nullptr;
    EXPECT_EQ(kit.CreateDSPByType(99, &echo), kAudioKitErrUnsupported);
    ASSERT_EQ(kit.CreateDSPByType(kAudioKitDSPEcho, &echo), kAudioKitOK);
    // Wet only, no repeats; a delay below the unit's range is raised to its 1 ms (48 frames).
    EXPECT_EQ(kit.SetDSPParameter(echo, 0, 0.001f), kAudioKitOK);
    EXPECT_EQ(kit.SetDSPParameter(echo, 1, 0.0f), kAudioKitOK);
    // Parameter 3 is the dry level and 4 the wet level, which stays at its default of 1, so the
    // output is the input moved 48 frames later.
    EXPECT_EQ(kit.SetDSPParameter(echo, 3, 0.0f), kAudioKitOK);
    // The echo's parameters are numbered 0 to 4. A value out of range is clamped and accepted,
    // whereas an index out of range is refused.
    EXPECT_EQ(kit.SetDSPParameter(echo, 5, 1.0f), kAudioKitErrInvalidParam); // past the echo's table
    ASSERT_EQ(kit.AddChannelGroupDSP(master, echo), kAudioKitOK);

    AudioKitSound* sound = MakeSound(kRate, Sine440);
    AudioKitChannel channel = 0;
    kit.PlaySound(sound, false, &channel);
    std::vector<float> out = Render(1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_FLOAT_EQ(out[i * 2], i < 48 ? 0.0f : Sine440(i - 48)) << i;

    // Bypassed, the unit passes the sound on as it is.
    kit.SetDSPBypass(echo, true);
    // The sound comes through undelayed at its current position, frame 1000; the 48 frames still
    // waiting in the echo are not heard.
    out = Render(100);
    for (int i = 0; i < 100; ++i)
        ASSERT_FLOAT_EQ(out[i * 2 + 1], Sine440(1000 + i)) << i;
    // The unit can be released while it is still in the master group's chain.
    EXPECT_EQ(kit.ReleaseDSP(echo), kAudioKitOK);
}

// A single full-scale sample, so what follows it in the output is the response of the effects
// alone.
float Click(int frame)
{
    return frame == 0 ? 1.0f : 0.0f;
}

TEST_F(MixerAudioKitTest, ThreeDReverbIsWeightedByTheListenerDistanceBetweenItsMinimumAndMaximum)
{
    // Reflections alone, 10 ms on: the first reflection of a click is the reverb's weight at the listener.
    AudioKitReverbProperties room = *AudioKitReverbPreset(1);
    // This is a copy, so the preset itself stays unchanged. Levels are in hundredths of a decibel:
    // 0 is full level, and -10000 switches the late reverb off.
    room.room = 0;
    room.roomHF = 0; // a click is mostly highs: keep them whole
    room.reflections = 0;
    // 0.01 s at 48 kHz is 480 frames, the frame checked below.
    room.reflectionsDelay = 0.01f;
    room.reverb = -10000;
    AudioKitReverb* reverb = nullptr;
    ASSERT_EQ(kit.CreateReverb(&reverb), kAudioKitOK);
    ASSERT_EQ(kit.SetReverbProperties(reverb, &room), kAudioKitOK);
    Vector3f centre(0, 0, 0);
    ASSERT_EQ(kit.SetReverb3DAttributes(reverb, &centre, 10.0f, 20.0f), kAudioKitOK);
    // A refused call changes nothing: the weights below still come from the distances 10 and 20.
    EXPECT_EQ(kit.SetReverb3DAttributes(reverb, &centre, -1.0f, 20.0f), kAudioKitErrInvalidParam);
    // The sound is exactly as long as one Render call, so each click has played out before the
    // next one starts.
    AudioKitSound* click = MakeSound(1000, Click);

    // Pairs of listener distance and expected weight: whole up to the minimum, nothing from the
    // maximum on, linear between, as in (20 - 15) / (20 - 10) = 0.5.
    const std::pair<float, float> weights[] = {
        {5.0f, 1.0f}, {10.0f, 1.0f}, {15.0f, 0.5f}, {20.0f, 0.0f}, {30.0f, 0.0f}};
    for (bool active : {false, true})
    {
        kit.SetReverbActive(reverb, active);
        for (auto [distance, weight] : weights)
        {
            Vector3f at(distance, 0, 0);
            // The listener moves, not the source. The click is a 2D sound, so its dry level stays
            // 1 at every distance and only the reverb's weight changes.
            kit.Set3DListenerAttributes(0, &at, nullptr, nullptr, nullptr);
            AudioKitChannel channel = 0;
            kit.PlaySound(click, false, &channel);
            std::vector<float> out = Render(1000);
            EXPECT_EQ(out[0], 1.0f) << distance; // the dry click
            EXPECT_NEAR(out[480 * 2], active ? weight : 0.0f, 1e-5) << distance << " active " << active;
            EXPECT_NEAR(out[479 * 2], 0.0f, 1e-6) << distance;
        }
    }
    EXPECT_EQ(kit.ReleaseReverb(reverb), kAudioKitOK);
    EXPECT_EQ(kit.SetReverbActive(reverb, true), kAudioKitErrInvalidParam);
}

TEST_F(MixerAudioKitTest, PlayedDSPUnitIsHeardAsAChannel)
{
    AudioKitDSPDescription description;
    // This unit is a source: it ignores its input and fills outCh channels by itself. At channel
    // volume 0.5 its 0.125 is heard as 0.0625 on both sides.
    description.read = +[](AudioKitDSP*, const float*, float* out, UInt32 n, int, int outCh)
    {
        for (UInt32 i = 0; i < n * UInt32(outCh); ++i)
            out[i] = 0.125f;
        return kAudioKitOK;
    };
    AudioKitDSP* unit = nullptr;
    kit.CreateDSP(&description, &unit);
    AudioKitChannel channel = 0;
    ASSERT_EQ(kit.PlayDSP(unit, false, &channel), kAudioKitOK);
    kit.SetChannelVolume(channel, 0.5f);
    std::vector<float> out = Render(10);
    for (float v : out)
        ASSERT_FLOAT_EQ(v, 0.0625f);
    ASSERT_EQ(kit.ReleaseDSP(unit), kAudioKitOK);
    // Releasing the unit also ended the channel that played it, so the handle is no longer valid.
    bool playing = true;
    EXPECT_EQ(kit.IsChannelPlaying(channel, &playing), kAudioKitErrInvalidHandle);
}

TEST_F(MixerAudioKitTest, WaveDataAndSpectrumDescribeTheMasterOutput)
{
    // A sine on the centre of bin 20 of a 1024-bin spectrum (2048 samples at 48 kHz).
    static const double frequency = 20.0 * kRate / 2048.0;
    // MakeSound takes a plain function pointer, which a capturing lambda cannot become; frequency
    // is static so that the lambda can use it without a capture.
    AudioKitSound* sound = MakeSound(
        kRate, +[](int i) { return 0.5f * Sine(frequency, i); });
    AudioKitChannel channel = 0;
    kit.PlaySound(sound, false, &channel);
    // 4096 frames are more than the 2048 that the spectrum looks at, so its window holds nothing
    // but the sine.
    std::vector<float> out = Render(4096);
    std::vector<float> wave(256);
    // Wave data is the newest stretch of one channel, oldest sample first: entry 0 of the right
    // channel is output frame 4096 - 256 = 3840.
    ASSERT_EQ(kit.GetChannelGroupWaveData(master, wave.data(), 256, 1), kAudioKitOK);
    for (int i = 0; i < 256; ++i)
        ASSERT_FLOAT_EQ(wave[i], out[(4096 - 256 + i) * 2 + 1]);
    std::vector<float> spectrum(1024);
    // At 468.75 Hz exactly 20 cycles fit in 2048 samples, so even the rectangular window leaks
    // nothing: bin 20 holds the amplitude of 0.5 and bin 40 about zero.
    ASSERT_EQ(kit.GetChannelGroupSpectrum(master, spectrum.data(), 1024, 0, kAudioKitWindowRect), kAudioKitOK);
    EXPECT_NEAR(spectrum[20], 0.5f, 1e-3f);
    EXPECT_NEAR(spectrum[40], 0.0f, 1e-3f);
    // 1000 is not a power of two and is refused. Below, channel 2 does not exist in a stereo
    // output.
    EXPECT_EQ(kit.GetChannelGroupSpectrum(master, spectrum.data(), 1000, 0, 0), kAudioKitErrInvalidParam);
    EXPECT_EQ(kit.GetChannelGroupWaveData(master, wave.data(), 256, 2), kAudioKitErrInvalidParam);
}

// A user stream whose callback counts its frames; heard as a ramp through a stream window refill.
struct Counter
{
    // The frame the read callback hands out next; the position callback overwrites it.
    int next = 0;
};

TEST_F(MixerAudioKitTest, UserStreamCallbackIsHeardAndLoops)
{
    // The callbacks are plain function pointers and reach the counter without a capture because it
    // is static. It would also outlive a repeated run, hence the reset.
    static Counter counter;
    counter.next = 0;
    AudioKitCreateSoundInfo info;
    info.numChannels = 1;
    info.defaultFrequency = kRate;
    info.format = kAudioKitFormatPCMFloat;
    info.length = 6000 * sizeof(float);
    info.pcmReadCallback = +[](AudioKitSound*, void* data, UInt32 bytes)
    {
        float* out = static_cast<float*>(data);
        // A mono float frame is 4 bytes. The remainder keeps the ramp in step with the 6000-frame
        // loop even when reading runs past the end without a change of position.
        for (UInt32 i = 0; i < bytes / 4; ++i)
            out[i] = Ramp(counter.next++ % 6000);
        return kAudioKitOK;
    };
    info.pcmSetPosCallback = +[](AudioKitSound*, int, UInt32 position, UInt32)
    {
        counter.next = int(position);
        return kAudioKitOK;
    };
    AudioKitSound* sound = nullptr;
    ASSERT_EQ(kit.CreateSound(nullptr, kAudioKitModeOpenUser | kAudioKitModeCreateStream | kAudioKitModeLoopNormal,
                              &info, &sound),
              kAudioKitOK);
    AudioKitChannel channel = 0;
    kit.PlaySound(sound, false, &channel);
    // 15000 frames are two and a half rounds of the 6000-frame stream, so the seam is crossed
    // twice.
    std::vector<float> out = Render(15000);
    for (int i = 0; i < 15000; ++i)
        ASSERT_FLOAT_EQ(out[i * 2], Ramp(i % 6000)) << i;
}

TEST_F(MixerAudioKitTest, LockedBytesConvertBothWaysAndStayInsideTheSound)
{
    // Six 16-bit values in two channels: 3 frames, 12 bytes.
    std::vector<SInt16> pcm = {0, 16384, -16384, 32767, -32768, 100};
    AudioKitCreateSoundInfo info;
    info.length = UInt32(pcm.size() * 2);
    info.numChannels = 2;
    info.defaultFrequency = 22050;
    info.format = kAudioKitFormatPCM16;
    AudioKitSound* sound = nullptr;
    ASSERT_EQ(kit.CreateSound(reinterpret_cast<const char*>(pcm.data()),
                              kAudioKitModeOpenMemory | kAudioKitModeOpenRaw | kAudioKitModeCreateSample, &info,
                              &sound),
              kAudioKitOK);
    UInt32 length = 0;
    kit.GetSoundLength(sound, &length, kAudioKitTimeUnitPCM);
    EXPECT_EQ(length, 3u);
    kit.GetSoundLength(sound, &length, kAudioKitTimeUnitPCMBytes);
    EXPECT_EQ(length, 12u);
    void *first = nullptr, *second = nullptr;
    UInt32 firstLength = 0, secondLength = 0;
    // A range past the end is cut to the data; an offset past it or inside a sample is refused.
    ASSERT_EQ(kit.LockSound(sound, 4, 100, &first, &second, &firstLength, &secondLength), kAudioKitOK);
    // From offset 4 only 12 - 4 = 8 of the 100 bytes asked for are left, and they begin at the
    // third value.
    ASSERT_EQ(firstLength, 8u);
    EXPECT_EQ(std::memcmp(first, pcm.data() + 2, 8), 0);
    SInt16 changed[4] = {1, 2, 3, 4};
    std::memcpy(first, changed, 8);
    ASSERT_EQ(kit.UnlockSound(sound, first, second, firstLength, secondLength), kAudioKitOK);
    ASSERT_EQ(kit.LockSound(sound, 0, 12, &first, &second, &firstLength, &secondLength), kAudioKitOK);
    const SInt16* back = static_cast<const SInt16*>(first);
    // Value 1 lies before the range that was locked and is untouched; values 2 to 5 are the ones
    // written, read back after unlocking.
    EXPECT_EQ(back[1], 16384);
    EXPECT_EQ(back[2], 1);
    EXPECT_EQ(back[5], 4);
    kit.UnlockSound(sound, first, second, firstLength, secondLength);
    // Offset 14 is past the 12 bytes, and offset 3 below falls inside a 2-byte sample.
    EXPECT_EQ(kit.LockSound(sound, 14, 2, &first, &second, &firstLength, &secondLength), kAudioKitErrInvalidParam);
    EXPECT_EQ(kit.LockSound(sound, 3, 2, &first, &second, &firstLength, &secondLength), kAudioKitErrInvalidParam);
}

TEST_F(MixerAudioKitTest, BadArgumentsAreRefusedWithTheKitsResult)
{
    // A non-null address that CreateSound never gave out, to be answered with an error like any
    // other bad argument.
    AudioKitSound* bogus = reinterpret_cast<AudioKitSound*>(&kit);
    AudioKitChannel channel = 0;
    UInt32 length = 0;
    AudioKitSound* sound = nullptr;
    AudioKitCreateSoundInfo noFormat;
    noFormat.length = 16;
    // The kit calls run while the array is being filled, in the order written; the loop afterwards
    // only compares their stored results.
    struct Case
    {
        const char* what;
        AudioKitResult result;
        AudioKitResult expected;
    } cases[] = {
        {"play an unknown sound", kit.PlaySound(bogus, false, &channel), kAudioKitErrInvalidParam},
        {"length of an unknown sound", kit.GetSoundLength(bogus, &length, kAudioKitTimeUnitPCM),
         kAudioKitErrInvalidParam},
        {"buffer size once initialised", kit.SetDSPBufferSize(1024, 4), kAudioKitErrInitialized},
        {"speaker mode once initialised", kit.SetSpeakerMode(kAudioKitSpeakerMono), kAudioKitErrInitialized},
        {"init twice", kit.Init(100, 0), kAudioKitErrInitialized},
        {"raw sound without a format",
         kit.CreateSound("x", kAudioKitModeOpenMemory | kAudioKitModeOpenRaw, &noFormat, &sound),
         kAudioKitErrInvalidParam},
        {"undecodable memory", kit.CreateSound("abcdefghijklmnop", kAudioKitModeOpenMemory, &noFormat, &sound),
         kAudioKitErrFormat},
        {"missing file", kit.CreateSound("/nonexistent/sound.wav", 0, nullptr, &sound), kAudioKitErrFileBad},
        {"built-in effect unit", kit.CreateDSPByType(kAudioKitDSPEcho, nullptr), kAudioKitErrInvalidParam},
        {"a non-finite 3D setting", kit.Set3DSettings(1.0f, NAN, 1.0f), kAudioKitErrInvalidParam},
        {"a channel never made", kit.SetChannelPaused(AudioKitChannel(5) << 32, false), kAudioKitErrInvalidHandle},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    // The failed CreateSound calls left the caller's pointer null.
    EXPECT_EQ(sound, nullptr);
}

TEST(MixerAudioKitSetUp, ChannelCountFollowsTheSpeakerModeAndClosedKitRendersSilence)
{
    // A kit of its own rather than the fixture's, because the speaker mode can only be set before
    // Init.
    MixerAudioKit kit;
    int drivers = -1;
    kit.GetNumDrivers(&drivers);
    EXPECT_EQ(drivers, 0); // no output device given
    EXPECT_EQ(kit.SetDSPBufferSize(32, 4), kAudioKitErrInvalidParam);
    EXPECT_EQ(kit.SetSoftwareFormat(4000, 0, 0, 0, 0), kAudioKitErrInvalidParam);
    ASSERT_EQ(kit.SetSpeakerMode(kAudioKitSpeakerQuad), kAudioKitOK);
    kit.SetOutput(kAudioKitOutputNoSound);
    kit.SetManualClock(true);
    ASSERT_EQ(kit.Init(4, 0), kAudioKitOK);
    int rate = 0, channels = 0;
    kit.GetSoftwareFormat(&rate, &channels, nullptr);
    // The refused 4000 Hz left the default rate in place; the four channels come from the quad
    // speaker mode.
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 4);
    kit.Close();
    // 10 frames of 4 channels, filled with ones so that the zeros must have been written by the
    // closed kit.
    std::vector<float> out(40, 1.0f);
    kit.Render(out.data(), 10);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

TEST(AudioKitPCM, FloatsSaturateInsteadOfWrapping)
{
    // One value above the range, one below, one inside it and one that is not a number, which
    // becomes 0. In 16 bits 0.5 is 0.5 * 32768 = 16384.
    const float in[] = {2.0f, -2.0f, 0.5f, NAN};
    SInt16 out16[4];
    AudioKitFloatToPCM(in, kAudioKitFormatPCM16, out16, 4);
    EXPECT_EQ(out16[0], 32767);
    EXPECT_EQ(out16[1], -32768);
    EXPECT_EQ(out16[2], 16384);
    EXPECT_EQ(out16[3], 0);
    // 24-bit samples are packed without padding: 4 values of 3 bytes each.
    UInt8 out24[12];
    AudioKitFloatToPCM(in, kAudioKitFormatPCM24, out24, 4);
    float back[4];
    AudioKitPCMToFloat(out24, kAudioKitFormatPCM24, back, 4);
    // The top 24-bit value is 8388607 / 8388608, just short of 1, hence the tolerance; -1 has an
    // exact code.
    EXPECT_NEAR(back[0], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(back[1], -1.0f);
    EXPECT_NEAR(back[2], 0.5f, 1e-6f);
}

TEST(NullAudioKit, AnswersEveryOperationWithSuccess)
{
    NullAudioKit kit;
    AudioKitChannel channel = 0;
    EXPECT_EQ(kit.PlaySound(nullptr, false, &channel), kAudioKitOK);
    EXPECT_EQ(channel, 0u);
}

// The recording double writes down what changes the kit, with its arguments, and leaves reads out; the mix still
// happens.
TEST(RecordingAudioKit, RecordsEveryChangeWithItsArgumentsButNoRead)
{
    RecordingAudioKit kit;
    kit.SetOutput(kAudioKitOutputNoSound);
    kit.Init(16, 0);
    int drivers = 0;
    kit.GetNumDrivers(&drivers);
    AudioKitChannelGroup* master = nullptr;
    kit.GetMasterChannelGroup(&master);
    const Vector3f position(1, 2, 3);
    kit.Set3DListenerAttributes(0, &position, nullptr, nullptr, nullptr);
    kit.SetChannelGroupVolume(master, 0.5f);
    // No channel was ever started, yet the call is written down: the record holds what was asked,
    // whatever the outcome.
    kit.SetChannelPaused(7, true);
    using Call = RecordingAudioKit::Call;
    // TakeCalls hands over the list and starts a new one, which is why the last check finds it
    // empty. Pointers are written as ptr or null, so the text is the same on every run.
    EXPECT_EQ(kit.TakeCalls(), (std::vector<Call>{{"SetOutput", "1"},
                                                  {"Init", "16, 0"},
                                                  {"Set3DListenerAttributes", "0, (1, 2, 3), null, null, null"},
                                                  {"SetChannelGroupVolume", "ptr, 0.5"},
                                                  {"SetChannelPaused", "7, true"}}));
    float volume = 0.0f;
    // The volume reads back as set, so the recorded call also reached the kit, and this read adds
    // no entry.
    kit.GetChannelGroupVolume(master, &volume);
    EXPECT_EQ(volume, 0.5f);
    EXPECT_TRUE(kit.TakeCalls().empty());
}
} // namespace
