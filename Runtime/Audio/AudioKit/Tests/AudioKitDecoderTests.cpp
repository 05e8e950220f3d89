// The kit's decoders against files forged from computed PCM: the PCM containers give the quantized samples back
// exactly, the lossy codecs give the same tone back, and damaged files are refused or cut short, never over-read.

#include "Runtime/Audio/AudioKit/MixerAudioKit.h"
#include "Tools/DataForge/ForgeAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
// GoogleTest builds a new fixture for each test, so every test has its own kit and no sound
// carries over to the next.
class AudioKitDecoderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The no-sound output is chosen before Init, so the tests need no sound card.
        kit.SetOutput(kAudioKitOutputNoSound);
        kit.SetManualClock(true);
        ASSERT_EQ(kit.Init(8, 0), kAudioKitOK);
    }

    AudioKitResult Create(const std::vector<UInt8>& bytes, AudioKitSound** sound, UInt32 mode = 0)
    {
        // A bare memory pointer has no end, so the byte count travels in the info struct; the
        // damaged-file cases depend on it being the real buffer size.
        AudioKitCreateSoundInfo info;
        info.length = UInt32(bytes.size());
        return kit.CreateSound(reinterpret_cast<const char*>(bytes.data()), kAudioKitModeOpenMemory | mode, &info,
                               sound);
    }

    // The sound's samples as the kit holds them, read back through a locked float view.
    std::vector<float> Decoded(AudioKitSound* sound)
    {
        int channels = 0;
        kit.GetSoundFormat(sound, nullptr, nullptr, &channels, nullptr);
        UInt32 frames = 0;
        kit.GetSoundLength(sound, &frames, kAudioKitTimeUnitPCM);
        std::vector<float> out;
        void *first = nullptr, *second = nullptr;
        UInt32 firstLength = 0, secondLength = 0;
        int format = 0;
        kit.GetSoundFormat(sound, nullptr, &format, nullptr, nullptr);
        // The lock asks for far more bytes than any of these sounds holds and relies on the kit to
        // clip it. Starting at offset 0, the whole sound should come back in the first part; the
        // second is not read, and the size check at the end would expose a shortfall.
        EXPECT_EQ(kit.LockSound(sound, 0, 0xffffffffu, &first, &second, &firstLength, &secondLength), kAudioKitOK);
        int bytes = AudioKitFormatBytes(format);
        out.resize(firstLength / bytes);
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            const UInt8* p = static_cast<const UInt8*>(first) + i * bytes;
            // Integer formats are divided by 2 to the power of bits minus one, so the lowest value
            // maps to exactly -1. The 24-bit branch loads its bytes into the top of a 32-bit word
            // and shifts back by 8 to carry the sign: 00 00 C0 becomes 0xC0000000, then -4194304,
            // which gives -0.5.
            if (format == kAudioKitFormatPCM16)
            {
                SInt16 v;
                std::memcpy(&v, p, 2);
                out[i] = v / 32768.0f;
            }
            else if (format == kAudioKitFormatPCMFloat)
                std::memcpy(&out[i], p, 4);
            else if (format == kAudioKitFormatPCM8)
                out[i] = SInt8(*p) / 128.0f;
            else if (format == kAudioKitFormatPCM24)
                out[i] = float(SInt32(UInt32(p[0]) << 8 | UInt32(p[1]) << 16 | UInt32(p[2]) << 24) >> 8) / 8388608.0f;
            else
            {
                // Whatever format is left is read as 32-bit integer PCM. The division runs in
                // double, so rounding happens once, in the final cast.
                SInt32 v;
                std::memcpy(&v, p, 4);
                out[i] = float(v / 2147483648.0);
            }
        }
        kit.UnlockSound(sound, first, second, firstLength, secondLength);
        EXPECT_EQ(out.size(), std::size_t(frames) * channels);
        return out;
    }

    MixerAudioKit kit;
};

// Root mean square over samples from (included) to to (excluded). The range must not be empty, as
// its length is the divisor.
float Rms(const std::vector<float>& v, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(v[i]) * v[i];
    return float(std::sqrt(sum / double(to - from)));
}

TEST_F(AudioKitDecoderTest, PCMContainersGiveTheirQuantizedSamplesBack)
{
    std::vector<float> tone = ForgeSine(440.0, 0.5f, 22050, 2000, 2);
    tone[1] = 0.5f; // a positive 8-bit sample must stay positive (8-bit WAV is stored unsigned)
    struct Case
    {
        const char* name;
        std::vector<UInt8> bytes;
        int type;
        // About one quantization step for 8 and 16 bits, a looser 1e-6 for 24 and 32 bits (a
        // 24-bit step is about 1.2e-7), and zero for float, which must match exactly.
        float tolerance;
    } cases[] = {
        {"WAV 8-bit", ForgeWave(tone, 2, 22050, 8), kAudioKitSoundWAV, 1.0f / 128},
        {"WAV 16-bit", ForgeWave(tone, 2, 22050, 16), kAudioKitSoundWAV, 1.0f / 32768},
        {"WAV 24-bit", ForgeWave(tone, 2, 22050, 24), kAudioKitSoundWAV, 1e-6f},
        {"WAV 32-bit", ForgeWave(tone, 2, 22050, 32), kAudioKitSoundWAV, 1e-6f},
        {"WAV float", ForgeWave(tone, 2, 22050, -32), kAudioKitSoundWAV, 0.0f},
        {"AIFF 16-bit", ForgeAIFF(tone, 2, 22050, 16), kAudioKitSoundAIFF, 1.0f / 32768},
        {"AIFF 24-bit", ForgeAIFF(tone, 2, 22050, 24), kAudioKitSoundAIFF, 1e-6f},
    };
    for (const Case& c : cases)
    {
        AudioKitSound* sound = nullptr;
        ASSERT_EQ(Create(c.bytes, &sound), kAudioKitOK) << c.name;
        int type = 0, channels = 0;
        float frequency = 0.0f;
        kit.GetSoundFormat(sound, &type, nullptr, &channels, nullptr);
        kit.GetSoundDefaultFrequency(sound, &frequency);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(channels, 2) << c.name;
        EXPECT_EQ(frequency, 22050.0f) << c.name;
        std::vector<float> back = Decoded(sound);
        // Must stop the test on a mismatch, because the loop below indexes back by tone's size.
        ASSERT_EQ(back.size(), tone.size()) << c.name;
        for (std::size_t i = 0; i < tone.size(); ++i)
            ASSERT_NEAR(back[i], tone[i], c.tolerance) << c.name << " sample " << i;
        kit.ReleaseSound(sound);
    }
}

TEST_F(AudioKitDecoderTest, CompressedFormatsGiveTheToneBack)
{
    std::vector<float> tone = ForgeSine(440.0, 0.5f, 44100, 44100, 1);
    // A sine's RMS is its amplitude over the square root of two, here about 0.354.
    const float toneRms = 0.5f / std::sqrt(2.0f);
    struct Case
    {
        const char* name;
        std::vector<UInt8> bytes;
        int type;
    } cases[] = {
        {"Ogg Vorbis", ForgeOggVorbis(tone, 1, 44100, 0.5f), kAudioKitSoundOggVorbis},
        {"MPEG", ForgeMp3(tone, 1, 44100), kAudioKitSoundMPEG},
    };
    for (const Case& c : cases)
    {
        // Catches a failed encode here, before it could pass for a decoder error.
        ASSERT_FALSE(c.bytes.empty()) << c.name;
        for (UInt32 mode : {UInt32(kAudioKitModeCreateSample), UInt32(kAudioKitModeCreateStream)})
        {
            AudioKitSound* sound = nullptr;
            ASSERT_EQ(Create(c.bytes, &sound, mode), kAudioKitOK) << c.name;
            int type = 0;
            kit.GetSoundFormat(sound, &type, nullptr, nullptr, nullptr);
            EXPECT_EQ(type, c.type);
            UInt32 frames = 0;
            kit.GetSoundLength(sound, &frames, kAudioKitTimeUnitPCM);
            // Lossy codecs work in blocks and may pad the end, but must not lose frames. At 1152
            // samples per MPEG frame, 44100 needs 39 frames, or 44928 samples, within the limit.
            EXPECT_GE(frames, 44100u) << c.name;
            EXPECT_LT(frames, 44100u + 4096u) << c.name;
            if (mode == kAudioKitModeCreateSample)
            {
                std::vector<float> back = Decoded(sound);
                // RMS ignores phase, so a codec delay does not matter, and the window stays clear
                // of both ends, where delay and padding would lower the level.
                EXPECT_NEAR(Rms(back, 8000, 36000), toneRms, toneRms * 0.1f) << c.name;
            }
            kit.ReleaseSound(sound);
        }
    }
    // Vorbis keeps the samples' positions: the decoded tone lines up with the original.
    AudioKitSound* sound = nullptr;
    ASSERT_EQ(Create(cases[0].bytes, &sound), kAudioKitOK);
    std::vector<float> back = Decoded(sound);
    // The bound is tight enough to catch a shift of a single sample: at 440 Hz and amplitude 0.5
    // that alone leaves a difference of about 0.022 RMS.
    std::vector<float> difference(20000);
    for (std::size_t i = 0; i < difference.size(); ++i)
        difference[i] = back[10000 + i] - tone[10000 + i];
    EXPECT_LT(Rms(difference, 0, difference.size()), 0.02f);
}

TEST_F(AudioKitDecoderTest, TrackerModulePlaysItsSample)
{
    std::vector<UInt8> module = ForgeModule();
    AudioKitSound* sound = nullptr;
    ASSERT_EQ(Create(module, &sound), kAudioKitOK);
    int type = 0, channels = 0;
    kit.GetSoundFormat(sound, &type, nullptr, &channels, nullptr);
    EXPECT_EQ(type, kAudioKitSoundMOD);
    EXPECT_EQ(channels, 2);
    std::vector<float> back = Decoded(sound);
    // Guards the RMS below, which reads the first 44100 values, or 22050 stereo frames. That check
    // only asks that the module is not silent.
    ASSERT_GT(back.size(), 44100u);
    EXPECT_GT(Rms(back, 0, 44100), 0.01f);
}

TEST_F(AudioKitDecoderTest, DamagedOrUnknownDataIsRefusedOrCutShort)
{
    std::vector<float> tone = ForgeSine(440.0, 0.5f, 8000, 100, 1);
    std::vector<UInt8> wav = ForgeWave(tone, 1, 8000, 16);
    // Takes the bytes by value, so wav stays intact for the other cases. It overwrites four bytes:
    // 16 is the format chunk's size, 40 the data chunk's size, and 22 covers the channel count
    // plus the low half of the sample rate.
    auto patched = [](std::vector<UInt8> bytes, std::size_t at, UInt32 value)
    {
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    std::vector<UInt8> adpcm = wav;
    adpcm[20] = 2; // format tag 2: ADPCM
    // Has the Ogg signature but no usable stream behind it, so it must fail as a bad file, while
    // bytes with no known signature fail as an unknown format.
    std::vector<UInt8> oggGarbage = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case
    {
        const char* name;
        std::vector<UInt8> bytes;
        AudioKitResult expected;
        // The header takes 44 bytes and the mono 16-bit data 200. An oversized claim is clipped to
        // those 200 bytes, giving 100 frames; 101 remaining bytes give 50, the odd byte being
        // dropped.
        UInt32 frames; // of an accepted sound
    } cases[] = {
        {"header only", std::vector<UInt8>(wav.begin(), wav.begin() + 12), kAudioKitErrFileBad, 0},
        {"format chunk larger than the file", patched(wav, 16, 0x7ffffff0), kAudioKitErrFileBad, 0},
        {"format chunk too small", patched(wav, 16, 8), kAudioKitErrFileBad, 0},
        {"no channels", patched(wav, 22, 0), kAudioKitErrFileBad, 0},
        {"data claims more than is there", patched(wav, 40, 0xfffffff0), kAudioKitOK, 100},
        {"data cut in the middle", std::vector<UInt8>(wav.begin(), wav.begin() + 44 + 101), kAudioKitOK, 50},
        {"ADPCM", adpcm, kAudioKitErrFormat, 0},
        {"damaged Ogg", oggGarbage, kAudioKitErrFileBad, 0},
        {"unknown bytes", std::vector<UInt8>(64, 0x11), kAudioKitErrFormat, 0},
    };
    for (const Case& c : cases)
    {
        // Starts null, so the check after a refusal shows that a failed create handed out no
        // sound.
        AudioKitSound* sound = nullptr;
        ASSERT_EQ(Create(c.bytes, &sound), c.expected) << c.name;
        if (c.expected == kAudioKitOK)
        {
            UInt32 frames = 0;
            kit.GetSoundLength(sound, &frames, kAudioKitTimeUnitPCM);
            EXPECT_EQ(frames, c.frames) << c.name;
            kit.ReleaseSound(sound);
        }
        else
            EXPECT_EQ(sound, nullptr) << c.name;
    }
}
} // namespace
