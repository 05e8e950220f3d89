#include "Runtime/Audio/AudioKit/AudioKitEffects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A delay line per channel, interleaved; reads go back from the last written frame.
class DelayLine
{
public:
    void Reset(UInt32 frames, int channels)
    {
        m_Frames = std::max<UInt32>(frames, 1);
        m_Channels = channels;
        m_Data.assign(std::size_t(m_Frames) * channels, 0.0f);
        m_Next = 0;
    }
    // The sample written delay frames before the next write (1..frames).
    float Read(UInt32 delay, int channel) const
    {
        UInt32 index = (m_Next + m_Frames - delay) % m_Frames;
        return m_Data[std::size_t(index) * m_Channels + channel];
    }
    // Linear interpolation between whole-frame delays; delay in [1, frames - 1].
    float ReadFraction(double delay, int channel) const
    {
        UInt32 whole = UInt32(delay);
        float t = float(delay - whole);
        float a = Read(whole, channel);
        return t == 0.0f ? a : a + (Read(whole + 1, channel) - a) * t;
    }
    void Write(int channel, float value) { m_Data[std::size_t(m_Next) * m_Channels + channel] = value; }
    void Advance() { m_Next = (m_Next + 1) % m_Frames; }
    UInt32 Frames() const { return m_Frames; }

private:
    std::vector<float> m_Data;
    UInt32 m_Frames = 1;
    int m_Channels = 1;
    UInt32 m_Next = 0;
};

// --- Chorus: three taps whose delays swing around the base delay, a third of a cycle apart ---

const AudioKitEffectParameter kChorusParameters[] = {
    {"Dry mix", 0.0f, 1.0f, 0.5f},       {"Wet mix tap 1", 0.0f, 1.0f, 0.5f}, {"Wet mix tap 2", 0.0f, 1.0f, 0.5f},
    {"Wet mix tap 3", 0.0f, 1.0f, 0.5f}, {"Delay", 0.1f, 100.0f, 40.0f},      {"Rate", 0.0f, 20.0f, 0.8f},
    {"Depth", 0.0f, 1.0f, 0.03f},        {"Feedback", 0.0f, 1.0f, 0.0f},
};

class ChorusEffect : public AudioKitEffect
{
public:
    ChorusEffect() : AudioKitEffect(kChorusParameters, 8) {}

private:
    void Configure() override
    {
        // Room for the longest delay at full depth plus the interpolation's second frame.
        m_Line.Reset(UInt32(std::ceil(2.0 * 100.0 * m_SampleRate / 1000.0)) + 2, m_Channels);
        m_Phase = 0.0;
    }
    void Run(const float* in, float* out, UInt32 frames) override
    {
        const float dry = m_Values[0];
        const double base = m_Values[4] * m_SampleRate / 1000.0, depth = m_Values[6];
        const double step = kTwoPi * m_Values[5] / m_SampleRate;
        const double longest = m_Line.Frames() - 2;
        for (UInt32 i = 0; i < frames; ++i)
        {
            double delays[3];
            for (int tap = 0; tap < 3; ++tap)
                delays[tap] = std::clamp(base * (1.0 + depth * std::sin(m_Phase + tap * kTwoPi / 3.0)), 1.0, longest);
            for (int c = 0; c < m_Channels; ++c)
            {
                const std::size_t s = std::size_t(i) * m_Channels + c;
                float wet = 0.0f, sum = 0.0f;
                for (int tap = 0; tap < 3; ++tap)
                {
                    float value = m_Line.ReadFraction(delays[tap], c);
                    wet += m_Values[1 + tap] * value;
                    sum += value;
                }
                out[s] = dry * in[s] + wet;
                m_Line.Write(c, in[s] + m_Values[7] * sum / 3.0f);
            }
            m_Line.Advance();
            m_Phase = std::fmod(m_Phase + step, kTwoPi);
        }
    }

    DelayLine m_Line;
    double m_Phase = 0.0;
};

// --- Distortion: a soft-clipping waveshaper whose knee hardens with the level ---

const AudioKitEffectParameter kDistortionParameters[] = {{"Level", 0.0f, 1.0f, 0.5f}};

class DistortionEffect : public AudioKitEffect
{
public:
    DistortionEffect() : AudioKitEffect(kDistortionParameters, 1) {}

private:
    void Configure() override {}
    void Update() override
    {
        // Level 1 would divide by zero: the curve is already a near step at 0.999.
        float level = std::min(m_Values[0], 0.999f);
        m_Drive = 2.0f * level / (1.0f - level);
    }
    void Run(const float* in, float* out, UInt32 frames) override
    {
        for (std::size_t s = 0, n = std::size_t(frames) * m_Channels; s < n; ++s)
            out[s] = (1.0f + m_Drive) * in[s] / (1.0f + m_Drive * std::fabs(in[s]));
    }

    float m_Drive = 0.0f;
};

// --- Echo: one delay line fed back through the decay ratio ---

const AudioKitEffectParameter kEchoParameters[] = {
    {"Delay", 1.0f, 5000.0f, 500.0f}, {"Decay", 0.0f, 1.0f, 0.5f},  {"Max channels", 0.0f, 16.0f, 0.0f},
    {"Drymix", 0.0f, 1.0f, 1.0f},     {"Wetmix", 0.0f, 1.0f, 1.0f},
};

class EchoEffect : public AudioKitEffect
{
public:
    EchoEffect() : AudioKitEffect(kEchoParameters, 5) {}

private:
    UInt32 DelayFrames() const
    {
        return std::max<UInt32>(1, UInt32(std::lround(double(m_Values[0]) * m_SampleRate / 1000.0)));
    }
    void Configure() override { m_Line.Reset(DelayFrames(), m_Channels); }
    void Update() override
    {
        if (m_Line.Frames() != DelayFrames())
            Configure();
    }
    void Run(const float* in, float* out, UInt32 frames) override
    {
        const float decay = m_Values[1], dry = m_Values[3], wet = m_Values[4];
        const UInt32 delay = m_Line.Frames();
        for (UInt32 i = 0; i < frames; ++i)
        {
            for (int c = 0; c < m_Channels; ++c)
            {
                const std::size_t s = std::size_t(i) * m_Channels + c;
                float echo = m_Line.Read(delay, c);
                out[s] = dry * in[s] + wet * echo;
                m_Line.Write(c, in[s] + decay * echo);
            }
            m_Line.Advance();
        }
    }

    DelayLine m_Line;
};

// --- Low- and high-pass: resonant biquads (the usual bilinear-transform design), state in double ---

const AudioKitEffectParameter kPassParameters[] = {
    {"Cutoff freq", 10.0f, 22000.0f, 5000.0f},
    {"Resonance", 1.0f, 10.0f, 1.0f},
};

class BiquadEffect : public AudioKitEffect
{
public:
    explicit BiquadEffect(bool highPass) : AudioKitEffect(kPassParameters, 2), m_HighPass(highPass) {}

private:
    void Configure() override { m_State.assign(std::size_t(m_Channels) * 2, 0.0); }
    void Update() override
    {
        // A cutoff at or above Nyquist has no digital equivalent: keep it just below.
        double cutoff = std::min<double>(m_Values[0], 0.49 * m_SampleRate);
        double w0 = kTwoPi * cutoff / m_SampleRate, cosine = std::cos(w0);
        double alpha = std::sin(w0) / (2.0 * m_Values[1]);
        double a0 = 1.0 + alpha;
        double b1 = m_HighPass ? -(1.0 + cosine) : 1.0 - cosine;
        m_B0 = m_B2 = std::fabs(b1) / 2.0 / a0;
        m_B1 = b1 / a0;
        m_A1 = -2.0 * cosine / a0;
        m_A2 = (1.0 - alpha) / a0;
    }
    void Run(const float* in, float* out, UInt32 frames) override
    {
        for (UInt32 i = 0; i < frames; ++i)
            for (int c = 0; c < m_Channels; ++c)
            {
                // Transposed direct form II.
                const std::size_t s = std::size_t(i) * m_Channels + c;
                double* z = &m_State[std::size_t(c) * 2];
                double x = in[s], y = m_B0 * x + z[0];
                z[0] = m_B1 * x - m_A1 * y + z[1];
                z[1] = m_B2 * x - m_A2 * y;
                out[s] = float(y);
            }
    }

    bool m_HighPass;
    double m_B0 = 1, m_B1 = 0, m_B2 = 0, m_A1 = 0, m_A2 = 0;
    std::vector<double> m_State;
};

// --- Reverb: tone shelves, a pre-delay with early-reflection taps, then diffusers into a four-line network ---

const AudioKitEffectParameter kReverbParameters[] = {
    {"Dry Level", -10000.0f, 0.0f, 0.0f}, {"Room", -10000.0f, 0.0f, -10000.0f},
    {"Room HF", -10000.0f, 0.0f, 0.0f},   {"Decay Time", 0.1f, 20.0f, 1.0f},
    {"Decay HF Ratio", 0.1f, 2.0f, 0.5f}, {"Reflections", -10000.0f, 1000.0f, -10000.0f},
    {"Reflect Delay", 0.0f, 0.3f, 0.02f}, {"Reverb", -10000.0f, 2000.0f, 0.0f},
    {"Reverb Delay", 0.0f, 0.1f, 0.04f},  {"Diffusion", 0.0f, 100.0f, 100.0f},
    {"Density", 0.0f, 100.0f, 100.0f},    {"HF Reference", 20.0f, 20000.0f, 5000.0f},
    {"Room LF", -10000.0f, 0.0f, 0.0f},   {"LF Reference", 20.0f, 1000.0f, 250.0f},
};

// The coefficient a of y = (1 - a) x + a y[-1] whose gain at w (radians per sample) is ratio (0 < ratio <= 1).
double OnePoleForGain(double ratio, double w)
{
    if (ratio >= 1.0)
        return 0.0;
    // ratio^2 (1 - 2a cos w + a^2) = (1 - a)^2, solved for the root in [0, 1).
    double r2 = ratio * ratio, c = std::cos(w);
    double qa = r2 - 1.0, qb = 2.0 - 2.0 * r2 * c;
    double root = std::sqrt(std::max(0.0, qb * qb - 4.0 * qa * qa));
    double a = (-qb + root) / (2.0 * qa);
    if (a < 0.0 || a >= 1.0)
        a = (-qb - root) / (2.0 * qa);
    return std::clamp(a, 0.0, 0.9999);
}

// The coefficient of a one-pole low-pass whose corner lies at frequency.
double OnePoleCorner(double frequency, int sampleRate)
{
    return std::exp(-kTwoPi * std::min(frequency, 0.49 * sampleRate) / sampleRate);
}

class ReverbEffect : public AudioKitEffect
{
public:
    ReverbEffect() : AudioKitEffect(kReverbParameters, 14) {}

private:
    static constexpr int kLines = 4;
    static constexpr int kTaps = 4;
    static constexpr int kDiffusers = 2;
    // Lengths at 48 kHz and full density, mutually prime so the echoes do not line up.
    static constexpr int kLineFrames[kLines] = {1693, 1847, 2029, 2207};
    static constexpr int kDiffuserFrames[kDiffusers] = {241, 163};
    static constexpr double kTapSeconds[kTaps] = {0.0, 0.0047, 0.0109, 0.0173};
    static constexpr float kTapGains[kTaps] = {1.0f, 0.75f, 0.55f, 0.4f};

    double Scale() const { return m_SampleRate / 48000.0; }

    void Configure() override
    {
        // The pre-delay holds the longest reflections delay plus reverb delay plus the last tap.
        m_PreDelay.Reset(UInt32(std::ceil((0.3 + 0.1 + kTapSeconds[kTaps - 1]) * m_SampleRate)) + 2, 1);
        for (int d = 0; d < kDiffusers; ++d)
            m_Diffuser[d].Reset(UInt32(std::ceil(kDiffuserFrames[d] * Scale())) + 1, 1);
        for (int l = 0; l < kLines; ++l)
        {
            m_Lines[l].Reset(UInt32(std::ceil(kLineFrames[l] * Scale())) + 1, 1);
            m_Damping[l] = 0.0;
        }
        m_HighShelf = m_LowShelf = 0.0;
    }

    void Update() override
    {
        m_Dry = AudioKitMillibelsToGain(m_Values[0]);
        m_Room = AudioKitMillibelsToGain(m_Values[1]);
        m_RoomHF = AudioKitMillibelsToGain(m_Values[2]);
        m_RoomLF = AudioKitMillibelsToGain(m_Values[12]);
        m_Reflections = AudioKitMillibelsToGain(m_Values[5]);
        m_Reverb = AudioKitMillibelsToGain(m_Values[7]);
        m_HighCoefficient = OnePoleCorner(m_Values[11], m_SampleRate);
        m_LowCoefficient = OnePoleCorner(m_Values[13], m_SampleRate);
        for (int t = 0; t < kTaps; ++t)
            m_TapFrames[t] = UInt32(std::lround((m_Values[6] + kTapSeconds[t]) * m_SampleRate)) + 1;
        m_LateFrames = UInt32(std::lround((m_Values[6] + m_Values[8]) * m_SampleRate)) + 1;
        m_Diffusion = 0.7 * m_Values[9] / 100.0;
        // Density shortens the lines down to half, which thins the echoes.
        const double density = 0.5 + 0.5 * m_Values[10] / 100.0;
        const double decay = m_Values[3], decayHF = decay * m_Values[4];
        const double hfW = kTwoPi * std::min<double>(m_Values[11], 0.49 * m_SampleRate) / m_SampleRate;
        for (int l = 0; l < kLines; ++l)
        {
            m_LineDelay[l] =
                std::clamp<UInt32>(UInt32(std::lround(kLineFrames[l] * Scale() * density)), 1, m_Lines[l].Frames());
            // Each pass through a line loses what gives -60 dB after the decay time; the high band after the decay
            // time times the HF ratio (only shorter: a ratio above 1 leaves the highs as long as the rest).
            m_LineGain[l] = std::pow(10.0, -3.0 * m_LineDelay[l] / (decay * m_SampleRate));
            double gainHF = std::pow(10.0, -3.0 * m_LineDelay[l] / (decayHF * m_SampleRate));
            m_DampingCoefficient[l] = OnePoleForGain(std::min(1.0, gainHF / m_LineGain[l]), hfW);
        }
    }

    void Run(const float* in, float* out, UInt32 frames) override
    {
        const float lateGain = m_Room * m_Reverb / float(kLines);
        const float earlyGain = m_Room * m_Reflections;
        for (UInt32 i = 0; i < frames; ++i)
        {
            const float* frame = in + std::size_t(i) * m_Channels;
            double mono = 0.0;
            for (int c = 0; c < m_Channels; ++c)
                mono += frame[c];
            mono /= m_Channels;
            // Shelves: the highs above the HF reference scaled by Room HF, the lows below the LF reference by Room LF.
            m_HighShelf = (1.0 - m_HighCoefficient) * mono + m_HighCoefficient * m_HighShelf;
            double toned = m_HighShelf + m_RoomHF * (mono - m_HighShelf);
            m_LowShelf = (1.0 - m_LowCoefficient) * toned + m_LowCoefficient * m_LowShelf;
            toned += (m_RoomLF - 1.0) * m_LowShelf;
            m_PreDelay.Write(0, float(toned));
            m_PreDelay.Advance();

            double early = 0.0;
            for (int t = 0; t < kTaps; ++t)
                early += kTapGains[t] * m_PreDelay.Read(m_TapFrames[t], 0);

            double late = m_PreDelay.Read(m_LateFrames, 0);
            for (int d = 0; d < kDiffusers; ++d)
            {
                // Schroeder all-pass: spreads each echo into many without colouring the level.
                UInt32 length = m_Diffuser[d].Frames() - 1;
                double delayed = m_Diffuser[d].Read(length, 0);
                double v = late + m_Diffusion * delayed;
                m_Diffuser[d].Write(0, float(v));
                m_Diffuser[d].Advance();
                late = delayed - m_Diffusion * v;
            }

            double taps[kLines], sum = 0.0;
            for (int l = 0; l < kLines; ++l)
            {
                double value = m_Lines[l].Read(m_LineDelay[l], 0);
                m_Damping[l] = (1.0 - m_DampingCoefficient[l]) * value + m_DampingCoefficient[l] * m_Damping[l];
                taps[l] = m_Damping[l] * m_LineGain[l];
                sum += taps[l];
            }
            // Householder feedback: energy-preserving, every line feeds every other.
            for (int l = 0; l < kLines; ++l)
            {
                m_Lines[l].Write(0, float(taps[l] - 0.5 * sum + late));
                m_Lines[l].Advance();
            }

            for (int c = 0; c < m_Channels; ++c)
            {
                // Alternate signs per channel decorrelate the late sound between speakers.
                double spread =
                    (c % 2 == 0) ? taps[0] + taps[1] - taps[2] + taps[3] : taps[0] - taps[1] + taps[2] + taps[3];
                out[std::size_t(i) * m_Channels + c] =
                    m_Dry * frame[c] + float(earlyGain * early) + float(lateGain * spread);
            }
        }
    }

    DelayLine m_PreDelay, m_Diffuser[kDiffusers], m_Lines[kLines];
    double m_Damping[kLines] = {}, m_DampingCoefficient[kLines] = {}, m_LineGain[kLines] = {};
    UInt32 m_LineDelay[kLines] = {}, m_TapFrames[kTaps] = {}, m_LateFrames = 1;
    double m_HighShelf = 0.0, m_LowShelf = 0.0, m_HighCoefficient = 0.0, m_LowCoefficient = 0.0;
    double m_Diffusion = 0.0;
    float m_Dry = 1.0f, m_Room = 0.0f, m_RoomHF = 1.0f, m_RoomLF = 1.0f, m_Reflections = 0.0f, m_Reverb = 1.0f;
};
} // namespace

float AudioKitMillibelsToGain(float millibels)
{
    return millibels <= -10000.0f ? 0.0f : std::pow(10.0f, millibels / 2000.0f);
}

AudioKitEffect::AudioKitEffect(const AudioKitEffectParameter* table, int count)
    : m_Table(table), m_ParameterCount(count)
{
    for (int i = 0; i < count; ++i)
        m_Values[i] = table[i].defaultValue;
}

bool AudioKitEffect::SetParameter(int index, float value)
{
    if (index < 0 || index >= m_ParameterCount || !std::isfinite(value))
        return false;
    m_Values[index] = std::clamp(value, m_Table[index].minimum, m_Table[index].maximum);
    m_Changed = true;
    return true;
}

void AudioKitEffect::Process(const float* in, float* out, UInt32 frames, int channels, int sampleRate)
{
    if (channels != m_Channels || sampleRate != m_SampleRate)
    {
        m_Channels = channels;
        m_SampleRate = sampleRate;
        Configure();
        m_Changed = true;
    }
    if (m_Changed)
    {
        Update();
        m_Changed = false;
    }
    Run(in, out, frames);
}

std::unique_ptr<AudioKitEffect> MakeAudioKitEffect(int type)
{
    switch (type)
    {
    case kAudioKitDSPChorus:
        return std::make_unique<ChorusEffect>();
    case kAudioKitDSPDistortion:
        return std::make_unique<DistortionEffect>();
    case kAudioKitDSPEcho:
        return std::make_unique<EchoEffect>();
    case kAudioKitDSPLowPass:
        return std::make_unique<BiquadEffect>(false);
    case kAudioKitDSPHighPass:
        return std::make_unique<BiquadEffect>(true);
    case kAudioKitDSPSfxReverb:
        return std::make_unique<ReverbEffect>();
    default:
        return nullptr;
    }
}
