// The built-in effect units run directly on buffers, against samples computed here from each effect's definition.

#include "Runtime/Audio/AudioKit/AudioKitEffects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
constexpr int kRate = 48000;

std::unique_ptr<AudioKitEffect> Make(int type, std::initializer_list<std::pair<int, float>> parameters = {})
{
    std::unique_ptr<AudioKitEffect> effect = MakeAudioKitEffect(type);
    EXPECT_NE(effect, nullptr);
    for (auto [index, value] : parameters)
        EXPECT_TRUE(effect->SetParameter(index, value)) << index;
    return effect;
}

// Runs frames of channels through the effect in blocks of block frames, so state must carry across calls.
std::vector<float> Render(AudioKitEffect& effect, const std::vector<float>& in, int channels, UInt32 block = 1000)
{
    std::vector<float> out(in.size(), 123.0f);
    const UInt32 frames = UInt32(in.size() / channels);
    for (UInt32 at = 0; at < frames; at += block)
    {
        UInt32 count = std::min(block, frames - at);
        effect.Process(in.data() + std::size_t(at) * channels, out.data() + std::size_t(at) * channels, count, channels,
                       kRate);
    }
    return out;
}

std::vector<float> Impulse(UInt32 frames, int channels = 1)
{
    std::vector<float> in(std::size_t(frames) * channels, 0.0f);
    for (int c = 0; c < channels; ++c)
        in[c] = 1.0f;
    return in;
}

// Frames of out (one channel) that are not zero.
std::vector<std::pair<int, float>> NonZero(const std::vector<float>& out, int channels = 1, int channel = 0)
{
    std::vector<std::pair<int, float>> found;
    for (std::size_t i = channel; i < out.size(); i += channels)
        if (out[i] != 0.0f)
            found.emplace_back(int(i / channels), out[i]);
    return found;
}

TEST(AudioKitEffectsTest, UnitsStartAtTheirDefaultsAndClampWhatTheyAreGiven)
{
    EXPECT_EQ(MakeAudioKitEffect(kAudioKitDSPMixer), nullptr);
    EXPECT_EQ(MakeAudioKitEffect(99), nullptr);

    auto echo = Make(kAudioKitDSPEcho);
    ASSERT_EQ(echo->GetParameterCount(), 5);
    const float echoDefaults[] = {500.0f, 0.5f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(echo->GetParameter(i), echoDefaults[i]) << echo->GetParameterInfo(i).name;

    struct Case
    {
        int type, index;
        float value, stored;
    };
    const Case cases[] = {
        {kAudioKitDSPEcho, 0, 0.0f, 1.0f},
        {kAudioKitDSPEcho, 0, 9000.0f, 5000.0f},
        {kAudioKitDSPEcho, 1, -1.0f, 0.0f},
        {kAudioKitDSPChorus, 4, 0.0f, 0.1f},
        {kAudioKitDSPChorus, 5, 50.0f, 20.0f},
        {kAudioKitDSPDistortion, 0, 2.0f, 1.0f},
        {kAudioKitDSPLowPass, 0, 1.0f, 10.0f},
        {kAudioKitDSPHighPass, 1, 40.0f, 10.0f},
        {kAudioKitDSPSfxReverb, 13, 5000.0f, 1000.0f},
        {kAudioKitDSPSfxReverb, 6, 1.0f, 0.3f},
        {kAudioKitDSPSfxReverb, 1, -20000.0f, -10000.0f},
        {kAudioKitDSPSfxReverb, 7, 2500.0f, 2000.0f},
    };
    for (const Case& c : cases)
    {
        auto effect = Make(c.type);
        EXPECT_TRUE(effect->SetParameter(c.index, c.value));
        EXPECT_EQ(effect->GetParameter(c.index), c.stored) << c.type << " " << effect->GetParameterInfo(c.index).name;
    }

    // Outside the table and values that are not numbers are refused and change nothing.
    EXPECT_FALSE(echo->SetParameter(5, 1.0f));
    EXPECT_FALSE(echo->SetParameter(-1, 1.0f));
    EXPECT_FALSE(echo->SetParameter(0, std::nanf("")));
    EXPECT_FALSE(echo->SetParameter(0, INFINITY));
    EXPECT_EQ(echo->GetParameter(0), 500.0f);
    EXPECT_EQ(Make(kAudioKitDSPSfxReverb)->GetParameterCount(), 14);
    EXPECT_EQ(Make(kAudioKitDSPChorus)->GetParameterCount(), 8);
}

TEST(AudioKitEffectsTest, EchoRepeatsAtItsDelayToTheSampleAndDecays)
{
    // 333 ms at 48 kHz is 15984 frames; the blocks of 1000 frames do not divide it.
    auto echo = Make(kAudioKitDSPEcho, {{0, 333.0f}, {1, 0.5f}, {3, 0.8f}, {4, 0.6f}});
    std::vector<float> in = Impulse(40000, 2);
    in[1] = -0.5f; // the channels echo separately
    std::vector<float> out = Render(*echo, in, 2);
    std::vector<std::pair<int, float>> left = NonZero(out, 2, 0), right = NonZero(out, 2, 1);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0], std::make_pair(0, 0.8f));
    EXPECT_EQ(left[1], std::make_pair(15984, 0.6f));
    EXPECT_EQ(left[2], std::make_pair(31968, 0.3f));
    ASSERT_EQ(right.size(), 3u);
    EXPECT_EQ(right[1], std::make_pair(15984, -0.3f));

    // A new delay takes effect at the next block, from silence.
    echo->SetParameter(0, 10.0f);
    out = Render(*echo, Impulse(1000), 1);
    EXPECT_EQ(NonZero(out), (std::vector<std::pair<int, float>>{{0, 0.8f}, {480, 0.6f}, {960, 0.3f}}));
}

// The resonant biquad from the bilinear transform, its difference equation run in double.
std::vector<double> ReferenceBiquad(bool highPass, double cutoff, double q, const std::vector<float>& in)
{
    double w0 = 2.0 * std::numbers::pi * cutoff / kRate, cs = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    double a0 = 1.0 + alpha, a1 = -2.0 * cs / a0, a2 = (1.0 - alpha) / a0;
    double b0 = (highPass ? (1.0 + cs) / 2.0 : (1.0 - cs) / 2.0) / a0;
    double b1 = (highPass ? -(1.0 + cs) : 1.0 - cs) / a0, b2 = b0;
    std::vector<double> y(in.size());
    for (std::size_t n = 0; n < in.size(); ++n)
    {
        double x1 = n >= 1 ? in[n - 1] : 0.0, x2 = n >= 2 ? in[n - 2] : 0.0;
        double y1 = n >= 1 ? y[n - 1] : 0.0, y2 = n >= 2 ? y[n - 2] : 0.0;
        y[n] = b0 * in[n] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    }
    return y;
}

TEST(AudioKitEffectsTest, HighPassStepResponseFollowsTheBiquad)
{
    auto highPass = Make(kAudioKitDSPHighPass, {{0, 1000.0f}, {1, 2.0f}});
    std::vector<float> step(2000, 1.0f);
    std::vector<float> out = Render(*highPass, step, 1, 256);
    std::vector<double> expected = ReferenceBiquad(true, 1000.0, 2.0, step);
    for (std::size_t n = 0; n < step.size(); ++n)
        ASSERT_NEAR(out[n], expected[n], 1e-5) << n;
    // The step passes at first, rings below zero with a Q of 2, and settles at nothing (no gain at DC).
    EXPECT_NEAR(out[0],
                (1.0 + std::cos(2.0 * std::numbers::pi / 48.0)) / 2.0 /
                    (1.0 + std::sin(2.0 * std::numbers::pi / 48.0) / 4.0),
                1e-6);
    EXPECT_LT(*std::min_element(out.begin(), out.end()), -0.1f);
    EXPECT_NEAR(out.back(), 0.0f, 1e-4);
}

TEST(AudioKitEffectsTest, BiquadsPassTheirResonanceAtTheCutoffAndBlockTheFarSide)
{
    // At its cutoff either filter's gain is its Q; a decade beyond, the low-pass lets through about 1 %.
    struct Case
    {
        int type;
        float cutoff, q, toneFrequency;
        double gain, tolerance;
    };
    const Case cases[] = {
        {kAudioKitDSPLowPass, 2000.0f, 1.0f, 2000.0f, 1.0, 0.01},
        {kAudioKitDSPLowPass, 2000.0f, 4.0f, 2000.0f, 4.0, 0.04},
        {kAudioKitDSPHighPass, 3000.0f, 2.0f, 3000.0f, 2.0, 0.02},
        {kAudioKitDSPLowPass, 1000.0f, 1.0f, 10000.0f, 0.0, 0.015},
        {kAudioKitDSPHighPass, 10000.0f, 1.0f, 1000.0f, 0.0, 0.015},
    };
    for (const Case& c : cases)
    {
        auto filter = Make(c.type, {{0, c.cutoff}, {1, c.q}});
        std::vector<float> tone(kRate / 2);
        for (std::size_t n = 0; n < tone.size(); ++n)
            tone[n] = float(std::sin(2.0 * std::numbers::pi * c.toneFrequency * double(n) / kRate));
        std::vector<float> out = Render(*filter, tone, 1);
        float peak = 0.0f;
        for (std::size_t n = tone.size() / 2; n < tone.size(); ++n)
            peak = std::max(peak, std::fabs(out[n]));
        EXPECT_NEAR(peak, c.gain, c.tolerance) << c.type << " at " << c.toneFrequency;
    }
}

TEST(AudioKitEffectsTest, ChorusTapsSumAtTheDelaySwingWithDepthAndFeedBack)
{
    // Still taps: all three read the input 10 ms (480 frames) ago; feedback sends their mean round again.
    auto chorus = Make(kAudioKitDSPChorus,
                       {{0, 0.5f}, {1, 0.2f}, {2, 0.3f}, {3, 0.4f}, {4, 10.0f}, {5, 0.0f}, {6, 0.0f}, {7, 0.5f}});
    std::vector<float> out = Render(*chorus, Impulse(1500), 1);
    std::vector<std::pair<int, float>> found = NonZero(out);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].first, 0);
    EXPECT_FLOAT_EQ(found[0].second, 0.5f);
    EXPECT_EQ(found[1].first, 480);
    EXPECT_FLOAT_EQ(found[1].second, 0.9f);
    EXPECT_EQ(found[2].first, 960);
    EXPECT_FLOAT_EQ(found[2].second, 0.45f);
    EXPECT_EQ(found[3].first, 1440);

    // With depth and a stopped LFO the second tap sits a third of a cycle on: 480 (1 + 0.5 sin 120°) frames, a
    // fraction shared between the two frames around it.
    auto swung = Make(kAudioKitDSPChorus,
                      {{0, 0.0f}, {1, 0.0f}, {2, 1.0f}, {3, 0.0f}, {4, 10.0f}, {5, 0.0f}, {6, 0.5f}, {7, 0.0f}});
    out = Render(*swung, Impulse(1000), 1);
    double delay = 480.0 * (1.0 + 0.5 * std::sin(2.0 * std::numbers::pi / 3.0));
    int whole = int(delay);
    double fraction = delay - whole;
    found = NonZero(out);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].first, whole);
    EXPECT_NEAR(found[0].second, 1.0 - fraction, 1e-5);
    EXPECT_EQ(found[1].first, whole + 1);
    EXPECT_NEAR(found[1].second, fraction, 1e-5);
}

TEST(AudioKitEffectsTest, DistortionIsCleanAtZeroAndClipsHarderWithLevel)
{
    std::vector<float> in;
    for (int i = -20; i <= 20; ++i)
        in.push_back(float(i) / 20.0f);
    EXPECT_EQ(Render(*Make(kAudioKitDSPDistortion, {{0, 0.0f}}), in, 1), in);

    // Level 0.5: y = 3x / (1 + 2|x|).
    std::vector<float> half = Render(*Make(kAudioKitDSPDistortion), in, 1);
    EXPECT_FLOAT_EQ(half[30], 0.75f);
    EXPECT_FLOAT_EQ(half[10], -0.75f);
    std::vector<float> full = Render(*Make(kAudioKitDSPDistortion, {{0, 1.0f}}), in, 1);
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        // Odd, rising, full scale stays full scale, and everything between is pushed out, the more with the level.
        EXPECT_FLOAT_EQ(full[i], -full[in.size() - 1 - i]) << i;
        if (i > 0)
        {
            EXPECT_GE(full[i], full[i - 1]) << i;
        }
        EXPECT_GE(std::fabs(full[i]), std::fabs(half[i]) - 1e-6f) << i;
        EXPECT_GE(std::fabs(half[i]), std::fabs(in[i]) - 1e-6f) << i;
    }
    EXPECT_FLOAT_EQ(full.back(), 1.0f);
    EXPECT_GT(full[21], 0.9f); // 0.05 in is nearly full scale out
}

TEST(AudioKitEffectsTest, ReverbIsDryWhenTheRoomIsOffAndReflectsAfterItsDelay)
{
    // The default room of -10000 mB switches the wet path off: only the dry level is heard.
    auto off = Make(kAudioKitDSPSfxReverb, {{0, -2000.0f}});
    std::vector<float> noise(4000);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = float(std::sin(double(i) * 0.37) * std::cos(double(i) * 0.011));
    std::vector<float> out = Render(*off, noise, 2);
    for (std::size_t i = 0; i < noise.size(); ++i)
        ASSERT_FLOAT_EQ(out[i], 0.1f * noise[i]) << i;

    // Reflections alone, 10 ms on: nothing before frame 480, then the first tap at full level.
    auto early = Make(kAudioKitDSPSfxReverb, {{0, -10000.0f}, {1, 0.0f}, {5, 0.0f}, {6, 0.01f}, {7, -10000.0f}});
    out = Render(*early, Impulse(2000, 2), 2);
    std::vector<std::pair<int, float>> found = NonZero(out, 2, 0);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].first, 480);
    EXPECT_NEAR(found[0].second, 1.0f, 1e-6);
    for (std::size_t i = 0; i < out.size(); i += 2)
        ASSERT_EQ(out[i], out[i + 1]) << i / 2; // reflections reach both speakers alike
}

// Energy of one channel over [from, to) seconds.
double Energy(const std::vector<float>& out, int channels, double from, double to)
{
    double sum = 0.0;
    for (std::size_t n = std::size_t(from * kRate); n < std::size_t(to * kRate); ++n)
        sum += double(out[n * channels]) * out[n * channels];
    return sum;
}

TEST(AudioKitEffectsTest, LateReverbFallsSixtyDecibelsOverTheDecayTime)
{
    // Late sound only, no high damping (HF ratio 1): half a decay time apart the level falls by 30 dB.
    for (float decay : {0.8f, 2.0f})
    {
        auto reverb = Make(kAudioKitDSPSfxReverb,
                           {{0, -10000.0f}, {1, 0.0f}, {3, decay}, {4, 1.0f}, {5, -10000.0f}, {7, 0.0f}, {8, 0.02f}});
        std::vector<float> out = Render(*reverb, Impulse(UInt32(kRate * (0.5 + decay)), 2), 2, 512);
        // Nothing of the late sound before the reverb delay.
        for (std::size_t n = 0; n < 960; ++n)
            ASSERT_EQ(out[n * 2], 0.0f) << n;
        const double start = 0.2, window = 0.1;
        double drop = 10.0 * std::log10(Energy(out, 2, start, start + window) /
                                        Energy(out, 2, start + decay / 2, start + decay / 2 + window));
        EXPECT_NEAR(drop, 30.0, 3.0) << "decay " << decay;
        // The speakers hear differently mixed late sound.
        EXPECT_NE(out[kRate / 2 * 2], out[kRate / 2 * 2 + 1]);
    }

    // An HF ratio below 1 makes the highs die sooner: the output's high band falls faster than with ratio 1.
    auto bright = Make(kAudioKitDSPSfxReverb, {{0, -10000.0f}, {1, 0.0f}, {3, 1.5f}, {4, 1.0f}, {5, -10000.0f}});
    auto dark = Make(kAudioKitDSPSfxReverb, {{0, -10000.0f}, {1, 0.0f}, {3, 1.5f}, {4, 0.2f}, {5, -10000.0f}});
    auto highBand = [](const std::vector<float>& out)
    {
        double sum = 0.0;
        for (std::size_t n = kRate / 2; n + 1 < out.size() / 2; ++n)
        {
            double difference = double(out[(n + 1) * 2]) - out[n * 2]; // a first difference keeps the highs
            sum += difference * difference;
        }
        return sum;
    };
    EXPECT_LT(highBand(Render(*dark, Impulse(kRate, 2), 2)), 0.1 * highBand(Render(*bright, Impulse(kRate, 2), 2)));
}
} // namespace
