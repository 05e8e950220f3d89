// Audio clips over the mixer kit: which kit sound a stored clip becomes, its samples through GetData and SetData,
// stream instances, and the stored forms, the old ones included.

#include "Runtime/Audio/Tests/AudioTestSupport.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/StoredLayout.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Tools/DataForge/ForgeAudio.h"

#include <cstring>

using namespace transfertest;

namespace
{
// Builds its clips straight from bytes in memory, so a test picks the load type and the stored
// type without an asset behind them.
class AudioClipTest : public AudioTest
{
protected:
    // The argument after is3D is fixed to false and the last one to 0; a test that needs other
    // values there, as the stored form does, calls InitWithData itself. The bytes may be empty,
    // which is enough for a test that only asks for the mode.
    AudioClip& NewClip(const std::vector<UInt8>& bytes, int loadType, int type, bool is3D = true)
    {
        AudioClip* clip = NewResetObject<AudioClip>();
        clip->InitWithData(bytes.data(), bytes.size(), is3D, false, loadType, type, 0);
        return *clip;
    }
};

// Compressed in memory splits by stored type: WAV and MPEG stay compressed samples, while Ogg
// Vorbis becomes a stream. The other two load types add nothing to the base but the 2D or 3D flag.
TEST_F(AudioClipTest, SoundModeFollowsTheLoadTypeAndTheStoredType)
{
    StartManager();
    const UInt32 base =
        kAudioKitModeSoftware | kAudioKitModeLoopNormal | kAudioKitModeMpegSearch | kAudioKitModeOpenMemory;
    struct Case
    {
        int loadType, type;
        bool is3D;
        UInt32 expected;
    } cases[] = {
        {kAudioClipDecompressOnLoad, kAudioKitSoundOggVorbis, true, base | kAudioKitMode3D},
        {kAudioClipCompressedInMemory, kAudioKitSoundWAV, true, base | kAudioKitMode3D | kAudioKitModeCreateCompressed},
        {kAudioClipCompressedInMemory, kAudioKitSoundMPEG, false,
         base | kAudioKitMode2D | kAudioKitModeCreateCompressed},
        {kAudioClipCompressedInMemory, kAudioKitSoundOggVorbis, false,
         base | kAudioKitMode2D | kAudioKitModeCreateStream},
        {kAudioClipStreamFromDisc, kAudioKitSoundWAV, true, base | kAudioKitMode3D},
    };
    for (const Case& c : cases)
    {
        AudioClip& clip = NewClip({}, c.loadType, c.type, c.is3D);
        EXPECT_EQ(clip.GetSoundMode(), c.expected) << c.loadType << " " << c.type;
    }
}

TEST_F(AudioClipTest, WavClipReportsItsFormatAndConvertsSamplesBothWays)
{
    StartManager();
    std::vector<float> tone = ForgeSine(440.0, 0.5f, 22050, 1000, 2);
    AudioClip& clip = NewClip(ForgeWave(tone, 2, 22050, 16), kAudioClipDecompressOnLoad, kAudioKitSoundWAV);
    ASSERT_NE(clip.GetSound(), nullptr);
    EXPECT_EQ(clip.GetChannelCount(), 2);
    EXPECT_EQ(clip.GetFrequency(), 22050);
    EXPECT_EQ(clip.GetBits(), 16);
    // Samples count frames, not floats: the stereo tone has 1000 frames, which also gives the
    // length of 1000 / 22050, about 0.045 s.
    EXPECT_EQ(clip.GetSamples(), 1000u);
    EXPECT_NEAR(clip.GetLength(), 1000.0f / 22050.0f, 0.001f);

    // 500 frames of a stereo clip are 1000 floats.
    std::vector<float> frames(1000);
    clip.GetData(frames.data(), 500, 0);
    // The tolerance is one 16-bit step, because the wave file holds the tone rounded to 16 bits.
    for (int i = 0; i < 1000; ++i)
        ASSERT_NEAR(frames[i], tone[i], 1.0f / 32768) << i;

    // Writing clamps (1.0 and 2.0 stay the largest sample instead of wrapping) and truncates.
    const float written[] = {1.0f, -1.0f, 0.5f, 2.0f};
    // Both the count and the offset are in frames, so these four floats fill frames 10 and 11 of
    // the stereo clip.
    clip.SetData(written, 2, 10);
    float back[4];
    clip.GetData(back, 2, 10);
    // 1.0 would be 32768, one more than a signed 16-bit sample holds, so it reads back as 32767 /
    // 32768. -1.0 and 0.5 are exactly -32768 and 16384, hence the exact comparisons.
    EXPECT_EQ(back[0], 32767.0f / 32768.0f);
    EXPECT_EQ(back[1], -1.0f);
    EXPECT_EQ(back[2], 0.5f);
    EXPECT_EQ(back[3], 32767.0f / 32768.0f);
}

TEST_F(AudioClipTest, SetDataPastTheEndWritesWhatFitsAndWarns)
{
    StartManager();
    std::vector<float> silence(100, 0.0f);
    AudioClip& clip = NewClip(ForgeWave(silence, 1, 8000, 16), kAudioClipDecompressOnLoad, kAudioKitSoundWAV);
    std::vector<float> ones(10, 0.25f);
    LogCapture log;
    // Of 10 samples written at 95 into a clip of 100, the five at 95 to 99 fit. The other five are
    // 10 bytes at 16 bits, and the warning counts bytes, not samples.
    clip.SetData(ones.data(), 10, 95);
    EXPECT_NE(log.Text().find("Data too long to fit the audioclip. 10 bytes discarded"), std::string::npos);
    std::vector<float> back(5);
    clip.GetData(back.data(), 5, 95);
    for (float v : back)
        EXPECT_EQ(v, 0.25f);
}

TEST_F(AudioClipTest, TwentyFourBitSetDataChangesNothingSilently)
{
    StartManager();
    std::vector<float> tone = ForgeSine(440.0, 0.5f, 8000, 100, 1);
    AudioClip& clip = NewClip(ForgeWave(tone, 1, 8000, 24), kAudioClipDecompressOnLoad, kAudioKitSoundWAV);
    EXPECT_EQ(clip.GetBits(), 24);
    std::vector<float> zeros(10, 0.0f);
    // Capturing starts after the clip is made, so the empty log below speaks for SetData alone.
    LogCapture log;
    clip.SetData(zeros.data(), 10, 0);
    EXPECT_EQ(log.Text(), "");
    std::vector<float> back(10);
    clip.GetData(back.data(), 10, 0);
    // The samples must still be the tone and not the zeros. A 24-bit step is about 1.2e-7, so the
    // tolerance allows some eight steps.
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(back[i], tone[i], 1e-6f);
}

TEST_F(AudioClipTest, StreamedClipRefusesSamplesAndGrowsOneInstancePerSimultaneousPlay)
{
    StartManager();
    std::vector<float> tone = ForgeSine(440.0, 0.5f, 22050, 4000, 1);
    AudioClip& clip =
        NewClip(ForgeOggVorbis(tone, 1, 22050, 0.4f), kAudioClipCompressedInMemory, kAudioKitSoundOggVorbis);
    // An Ogg Vorbis clip compressed in memory gets the stream mode, so it has no sample buffer to
    // read or write and both calls below only log.
    ASSERT_TRUE(clip.IsStreamed());
    LogCapture log;
    float value = 0.0f;
    clip.GetData(&value, 1, 0);
    clip.SetData(&value, 1, 0);
    EXPECT_NE(log.Text().find("Cannot get data from streamed sample"), std::string::npos);
    EXPECT_NE(log.Text().find("Cannot set data on streamed sample"), std::string::npos);

    // One instance exists before anything plays. The first channel takes it and the second,
    // playing at the same time, needs another; once both are stopped, a third play reuses one and
    // the count stays at 2.
    EXPECT_EQ(clip.GetStreamInstanceCount(), 1u);
    AudioKitChannel first = clip.CreateChannel();
    AudioKitChannel second = clip.CreateChannel();
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(clip.GetStreamInstanceCount(), 2u);
    m_Kit.StopChannel(first);
    m_Kit.StopChannel(second);
    EXPECT_NE(clip.CreateChannel(), 0u);
    EXPECT_EQ(clip.GetStreamInstanceCount(), 2u);
}

// Case is ignored and a query after the extension is dropped. A dot in the host is no extension,
// so "h.ogg/noextension" gives 0, the same answer as for .mp3.
TEST(AudioClipURL, TypeComesFromTheExtension)
{
    struct Case
    {
        const char* url;
        int type;
    } cases[] = {{"http://host/a/music.OGG", 14}, {"http://host/b.wav?x=1", 20},  {"file:///s.it", 10},
                 {"http://h/x.xm", 21},           {"http://h/x.s3m", 17},         {"http://h/x.mod", 12},
                 {"http://h/song.mp3", 0},        {"http://h.ogg/noextension", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(AudioTypeFromURL(c.url), c.type) << c.url;
}

TEST_F(AudioClipTest, StoredFormSurvivesEveryReader)
{
    AudioClip* source = NewResetObject<AudioClip>();
    std::vector<UInt8> bytes = {1, 2, 3, 4, 5};
    source->InitWithData(bytes.data(), bytes.size(), false, true, kAudioClipCompressedInMemory, kAudioKitSoundOggVorbis,
                         kAudioKitFormatPCM16);
    const TypeTree tree = TreeOf(*source);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name.c_str());
    // The order matters as well as the names, since it is the order in which the fields are
    // stored.
    EXPECT_EQ(names, (std::vector<std::string>{"m_Name", "m_Format", "m_Type", "m_3D", "m_UseHardware", "m_Stream",
                                               "m_AudioData"}));
    EXPECT_EQ(tree.m_Version, 4);
    auto trip = RoundTripThroughEveryReader(*source, [] { return NewObject<AudioClip>(); });
    trip.ForEachCopy(
        [&](AudioClip& copy)
        {
            EXPECT_EQ(copy.GetType(), kAudioKitSoundOggVorbis);
            EXPECT_EQ(copy.GetLoadType(), kAudioClipCompressedInMemory);
            EXPECT_FALSE(copy.Is3D());
            EXPECT_EQ(std::vector<UInt8>(copy.GetAudioData().begin(), copy.GetAudioData().end()), bytes);
        });
}
} // namespace

// The layout of clips stored before version 3: an old format code, the rate, a byte count and bare PCM.
namespace legacy
{
struct AudioClip
{
    DECLARE_SERIALIZE(AudioClip)
    EngineString name{"old"};
    SInt32 code = 0;
    SInt32 frequency = 8000;
    // Stored apart from the data's own length, so that a test can make the two disagree.
    UInt32 size = 0;
    dynamic_array<UInt8> data;
    bool decompressOnLoad = true;
};
// The order of these calls is the old layout itself; changing it would make the test read
// something that was never version 2.
template <class TransferFunction> void AudioClip::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(name, "m_Name");
    transfer.Align();
    transfer.Transfer(code, "m_Format");
    transfer.Transfer(frequency, "m_Frequency");
    transfer.TransferAsInt(size, "m_Size");
    transfer.TransferTypeless("audio data", data);
    transfer.Transfer(decompressOnLoad, "m_DecompressOnLoad");
    transfer.Align();
}
} // namespace legacy

namespace
{
// The old layout has no 3D flag, so it has to come out of the format code: the mono codes 1 and 2
// give 3D clips and the stereo code 4 a 2D one. Unknown codes are refused, and so is a byte count
// of 4000000 over two bytes of data.
TEST_F(AudioClipTest, OldFormatCodesBecomeWavFilesAndBadOnesAreRefused)
{
    StartManager();
    struct Case
    {
        SInt32 code;
        std::vector<UInt8> pcm;
        UInt32 size;
        bool accepted;
        int channels;
        bool is3D;
        // 16-bit samples are little-endian: 0x00, 0x40 is 16384, and 16384 / 32768 is 0.5. In 8
        // bits 0x40 is 64, and 64 / 128 is 0.5 again, while 0xc0 is -64.
        std::vector<float> samples;
    } cases[] = {
        {4, {0x00, 0x40, 0x00, 0xc0}, 4, true, 2, false, {0.5f, -0.5f}},
        {2, {0x00, 0x40, 0x00, 0xc0}, 4, true, 1, true, {0.5f, -0.5f}},
        // 8-bit data is signed and must play as itself, not as 16-bit noise.
        {1, {0x40, 0xc0, 0x20}, 3, true, 1, true, {0.5f, -0.5f, 0.25f}},
        {9, {0x00, 0x40}, 2, false, 0, true, {}},
        {0, {0x00, 0x40}, 2, false, 0, true, {}},
        {2, {0x00, 0x40}, 4000000, false, 0, true, {}},
    };
    for (const Case& c : cases)
    {
        legacy::AudioClip old;
        old.code = c.code;
        old.size = c.size;
        old.data.assign(c.pcm.data(), c.pcm.data() + c.pcm.size());
        serializetest::StoredLayout stored = serializetest::StoreLayout(old);
        AudioClip* clip = NewObject<AudioClip>();
        LogCapture log;
        // The read succeeds for damaged clips too; the refusal shows only in the missing sound and
        // the log.
        EXPECT_TRUE(SafeRead(*clip, stored.tree, stored.bytes)) << c.code;
        clip->AwakeObject(kAwakeReadOnMainThread);
        if (!c.accepted)
        {
            EXPECT_EQ(clip->GetSound(), nullptr) << c.code;
            EXPECT_NE(log.Text().find("stored data is damaged"), std::string::npos) << c.code;
            // Refused rows must stop here: their channel count is 0, and the frame count below
            // divides by it.
            continue;
        }
        EXPECT_EQ(clip->GetType(), kAudioKitSoundWAV) << c.code;
        EXPECT_EQ(clip->Is3D(), c.is3D) << c.code;
        EXPECT_EQ(clip->GetChannelCount(), c.channels) << c.code;
        std::vector<float> back(c.samples.size());
        // GetData takes frames: two floats of the stereo row are one frame, three of the 8-bit
        // mono row are three.
        clip->GetData(back.data(), int(back.size()) / c.channels, 0);
        EXPECT_EQ(back, c.samples) << c.code;
    }
}
} // namespace
