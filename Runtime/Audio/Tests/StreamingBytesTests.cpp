// Clips fed by a download: the file callbacks over bytes that grow on another thread, a WAV heard while it arrives
// against the whole file's decode, a stream that runs ahead of its data, headerless PCM in the layout the clip
// carries, a loop over a file still arriving, Ogg Vorbis and MPEG heard as they arrive against the codec libraries'
// own decodes, and clips made only once the file is in.

#include "Runtime/Audio/StreamingBytes.h"
#include "Runtime/Audio/Tests/AudioTestSupport.h"
#include "Runtime/Audio/Tests/CodecOracle.h"
#include "Testing/LogCapture.h"
#include "Tools/DataForge/ForgeAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace
{
constexpr int kRate = 48000;

class StreamingClipTest : public AudioTest
{
protected:
    // A clip holding the whole file, rendered as the reference.
    std::vector<float> RenderWhole(const std::vector<UInt8>& file, UInt32 frames)
    {
        AudioClip* clip = NewResetObject<AudioClip>();
        clip->InitWithData(file.data(), file.size(), true, false, kAudioClipDecompressOnLoad, kAudioKitSoundWAV, 0);
        AudioKitChannel channel = Play(clip);
        EXPECT_NE(channel, 0u);
        std::vector<float> out = Render(frames);
        m_Kit.StopChannel(channel);
        EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float v) { return v != 0.0f; }));
        return out;
    }
    // Plays the clip in 2D: a 3D channel with no source to say its roll-off is silent, which would hide any fault.
    AudioKitChannel Play(AudioClip* clip, UInt32 loop = kAudioKitModeLoopOff)
    {
        AudioKitChannel channel = clip->CreateChannel();
        m_Kit.SetChannelMode(channel, kAudioKitMode2D | loop);
        m_Kit.SetChannelPaused(channel, false);
        return channel;
    }
    std::vector<float> Render(UInt32 frames)
    {
        std::vector<float> out(std::size_t(frames) * 2);
        m_Kit.Render(out.data(), frames);
        return out;
    }
};

std::vector<UInt8> ToneWave(int frames)
{
    return ForgeWave(ForgeSine(440.0, 0.5f, kRate, frames, 2), 2, kRate, 16);
}

TEST(StreamingBytes, FileCallbacksAnswerWithWhatHasArrived)
{
    auto bytes = std::make_shared<StreamingBytes>("http://host/a.wav");
    AudioKitCreateSoundInfo info;
    bytes->FillFileCallbacks(info);
    UInt32 size = 0;
    void* handle = nullptr;
    void* user = info.userData;
    EXPECT_EQ(info.fileOpen("a", 0, &size, &handle, &user), kAudioKitErrNotReady);

    // Bytes with progress 0 (a length the server did not give): the size is unknown, not bytes / 0.
    const UInt8 data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    bytes->Append(data, 6, 0.0f);
    ASSERT_EQ(info.fileOpen("a", 0, &size, &handle, &user), kAudioKitOK);
    EXPECT_EQ(size, StreamingBytes::kUnknownSize);
    bytes->Append(data + 6, 2, 0.5f);
    EXPECT_EQ(bytes->GetEstimatedSize(), 16u);

    UInt8 out[16] = {};
    UInt32 read = 0;
    EXPECT_EQ(info.fileRead(handle, out, 5, &read, user), kAudioKitOK);
    EXPECT_EQ(read, 5u);
    // Short of the end while still arriving: what is there, not the end of the file; then nothing yet.
    EXPECT_EQ(info.fileRead(handle, out + 5, 8, &read, user), kAudioKitOK);
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(info.fileRead(handle, out + 8, 8, &read, user), kAudioKitErrNotReady);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(std::memcmp(out, data, 8), 0);
    EXPECT_EQ(info.fileSeek(handle, 0, user), kAudioKitErrFileCouldNotSeek);

    bytes->Append(data + 8, 2, 0.9f);
    bytes->Finish();
    EXPECT_EQ(info.fileRead(handle, out + 8, 8, &read, user), kAudioKitErrFileEOF);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(info.fileSeek(handle, 11, user), kAudioKitErrFileCouldNotSeek);
    EXPECT_EQ(info.fileSeek(handle, 4, user), kAudioKitOK);
    EXPECT_EQ(info.fileRead(handle, out, 2, &read, user), kAudioKitOK);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(info.fileClose(handle, user), kAudioKitOK);
}

TEST_F(StreamingClipTest, WavPlaysWhileAnotherThreadDownloadsItSampleForSample)
{
    StartManager();
    const int frames = 30000;
    const std::vector<UInt8> file = ToneWave(frames);
    const std::vector<float> expected = RenderWhole(file, frames + 1000);

    auto download = std::make_shared<StreamingBytes>("http://host/tone.wav");
    std::jthread producer(
        [&]
        {
            for (std::size_t at = 0; at < file.size(); at += 997)
            {
                std::size_t piece = std::min<std::size_t>(997, file.size() - at);
                download->Append(file.data() + at, piece, float(at + piece) / float(file.size()));
                std::this_thread::yield();
            }
            download->Finish();
        });
    AudioClip* clip = NewResetObject<AudioClip>();
    ASSERT_TRUE(clip->AttachStream(download, true, 0));
    while (!clip->StreamHasEnoughData())
        std::this_thread::yield();
    EXPECT_TRUE(clip->IsStreamed());
    AudioKitChannel channel = Play(clip);
    ASSERT_NE(channel, 0u);

    // Each block is mixed once its bytes (and the kit's read-ahead, well under 32 KiB) are in, so no block starves.
    std::vector<float> heard;
    for (UInt32 done = 0; done < UInt32(frames + 1000); done += 500)
    {
        std::size_t need = std::min<std::size_t>(44 + std::size_t(done + 500) * 4 + 32768, file.size());
        while (download->GetSize() < need)
            std::this_thread::yield();
        std::vector<float> block = Render(500);
        heard.insert(heard.end(), block.begin(), block.end());
    }
    producer.join();
    ASSERT_EQ(heard.size(), expected.size());
    for (std::size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], expected[i]) << "sample " << i;
}

TEST_F(StreamingClipTest, StreamThatRunsAheadOfItsDataWaitsInSilenceAndGoesOn)
{
    StartManager();
    const int frames = 12000;
    const std::vector<UInt8> file = ToneWave(frames);
    const std::vector<float> expected = RenderWhole(file, frames);

    // The header and 1000 frames, with a length the server did not tell (progress 0).
    auto download = std::make_shared<StreamingBytes>("http://host/tone");
    const std::size_t first = 44 + 1000 * 4;
    download->Append(file.data(), first, 0.0f);
    AudioClip* clip = NewResetObject<AudioClip>();
    ASSERT_TRUE(clip->AttachStream(download, true, kAudioKitSoundWAV));
    ASSERT_TRUE(clip->StreamHasEnoughData());
    AudioKitChannel channel = Play(clip);
    ASSERT_NE(channel, 0u);
    std::vector<float> heard = Render(4000);
    for (std::size_t i = 0; i < 2000; ++i)
        ASSERT_EQ(heard[i], expected[i]) << i;
    EXPECT_TRUE(std::all_of(heard.begin() + 2000, heard.end(), [](float v) { return v == 0.0f; }));
    bool playing = false;
    m_Kit.IsChannelPlaying(channel, &playing);
    EXPECT_TRUE(playing);

    // The rest arrives: the sound goes on from the frame where its data ran out, nothing lost.
    download->Append(file.data() + first, file.size() - first, 1.0f);
    std::vector<float> rest = Render(frames);
    for (std::size_t i = 0; i < rest.size(); ++i)
        ASSERT_EQ(rest[i], i + 2000 < expected.size() ? expected[i + 2000] : 0.0f) << i;
}

TEST_F(StreamingClipTest, RawDownloadPlaysInTheLayoutTheClipCarries)
{
    StartManager();
    const int frames = 6000;
    const std::vector<UInt8> file = ToneWave(frames);
    const std::vector<float> expected = RenderWhole(file, frames);
    // The same samples without their header, half of them in.
    const std::vector<UInt8> pcm(file.begin() + 44, file.end());
    auto download = std::make_shared<StreamingBytes>("http://host/tone.pcm");
    download->Append(pcm.data(), pcm.size() / 2, 0.5f);
    AudioClip* clip = NewResetObject<AudioClip>();
    const AudioClip::PCMLayout layout = {2, kRate, kAudioKitFormatPCM16};
    ASSERT_TRUE(clip->AttachStream(download, true, kAudioKitSoundRaw, &layout));
    ASSERT_TRUE(clip->StreamHasEnoughData());
    EXPECT_EQ(clip->GetFrequency(), kRate);
    EXPECT_EQ(clip->GetChannelCount(), 2);
    EXPECT_EQ(clip->GetBits(), 16);
    AudioKitChannel channel = Play(clip);
    ASSERT_NE(channel, 0u);
    download->Append(pcm.data() + pcm.size() / 2, pcm.size() - pcm.size() / 2, 1.0f);
    EXPECT_EQ(Render(frames), expected);

    // A clip given no layout and holding none plays the default one.
    AudioClip* bare = NewResetObject<AudioClip>();
    ASSERT_TRUE(bare->AttachStream(download, true, kAudioKitSoundRaw));
    ASSERT_TRUE(bare->StreamHasEnoughData());
    EXPECT_EQ(bare->GetFrequency(), AudioClip::kDefaultRawLayout.frequency);
    EXPECT_EQ(bare->GetChannelCount(), AudioClip::kDefaultRawLayout.channels);
}

// All of the file is in, but the download has not ended: the loop cannot seek back, so it reads the file again.
TEST_F(StreamingClipTest, LoopOverADownloadStillArrivingStartsAgain)
{
    StartManager();
    const int frames = 5000;
    const std::vector<UInt8> file = ToneWave(frames);
    const std::vector<float> lap = RenderWhole(file, frames);
    auto download = std::make_shared<StreamingBytes>("http://host/tone.wav");
    download->Append(file.data(), file.size(), 0.5f);
    AudioClip* clip = NewResetObject<AudioClip>();
    ASSERT_TRUE(clip->AttachStream(download, true, 0));
    ASSERT_TRUE(clip->StreamHasEnoughData());
    AudioKitChannel channel = Play(clip, kAudioKitModeLoopNormal);
    ASSERT_NE(channel, 0u);
    for (int round = 0; round < 3; ++round)
        ASSERT_EQ(Render(frames), lap) << "lap " << round;
    bool playing = false;
    m_Kit.IsChannelPlaying(channel, &playing);
    EXPECT_TRUE(playing);
}

// Noise keeps the encoders busy, so the file has many pages (or frames) that arrive one after another.
std::vector<float> Noise(int frames, int channels)
{
    std::vector<float> out(std::size_t(frames) * channels);
    UInt32 state = 12345;
    for (float& v : out)
    {
        state = state * 1664525u + 1013904223u;
        v = float(int(state >> 16) - 32768) / 65536.0f;
    }
    return out;
}

// What a stereo clip played at full volume and centred gives: the decoded frames, then silence.
void ExpectHeard(const std::vector<float>& heard, const std::vector<float>& decoded, std::size_t from,
                 std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        const float want = from + i < decoded.size() ? decoded[from + i] : 0.0f;
        ASSERT_EQ(heard[i], want) << "sample " << i << " (decoded sample " << from + i << ")";
    }
}

UInt32 ChannelFrame(AudioKit& kit, AudioKitChannel channel)
{
    UInt32 position = 0;
    kit.GetChannelPosition(channel, &position, kAudioKitTimeUnitPCM);
    return position;
}

// The Vorbis decoder reads a download in order: the clip is ready once the headers are in, plays every page that
// has arrived, waits in silence at the first one that has not, and goes on once it is in; a loop reads it anew.
TEST_F(StreamingClipTest, OggDownloadPlaysEachPageAsItArrives)
{
    StartManager();
    const int frames = 72000;
    const std::vector<UInt8> file = ForgeOggVorbis(Noise(frames, 2), 2, kRate, 0.4f);
    const OracleDecode whole = DecodeVorbisWithLibrary(file);
    ASSERT_EQ(whole.channels, 2);
    ASSERT_EQ(whole.samples.size(), std::size_t(frames) * 2);
    const std::vector<OggPageEnd> pages = ListOggPages(file);
    ASSERT_GE(pages.size(), 6u); // two header pages, then several of audio
    ASSERT_EQ(pages.back().end, file.size());

    auto download = std::make_shared<StreamingBytes>("http://host/noise.ogg");
    download->Append(file.data(), pages[0].end + 10, float(pages[0].end + 10) / float(file.size()));
    AudioClip* clip = NewResetObject<AudioClip>();
    ASSERT_TRUE(clip->AttachStream(download, true, 0));
    EXPECT_FALSE(clip->StreamHasEnoughData());
    EXPECT_EQ(clip->GetLoadState(), 3);

    // Up to the end of an audio page in the middle: what it and the pages before it hold is all there is to hear.
    const OggPageEnd middle = pages[pages.size() / 2];
    ASSERT_GT(middle.granule, 0);
    download->Append(file.data() + pages[0].end + 10, middle.end - pages[0].end - 10,
                     float(middle.end) / float(file.size()));
    ASSERT_TRUE(clip->StreamHasEnoughData());
    EXPECT_EQ(clip->GetFrequency(), kRate);
    EXPECT_EQ(clip->GetChannelCount(), 2);
    AudioKitChannel channel = Play(clip);
    ASSERT_NE(channel, 0u);
    ASSERT_NO_FATAL_FAILURE(ExpectHeard(Render(frames), whole.samples, 0, std::size_t(middle.granule) * 2));
    const std::vector<float> waited = Render(1000);
    EXPECT_TRUE(std::all_of(waited.begin(), waited.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(ChannelFrame(m_Kit, channel), UInt32(middle.granule));
    bool playing = false;
    m_Kit.IsChannelPlaying(channel, &playing);
    EXPECT_TRUE(playing);

    download->Append(file.data() + middle.end, file.size() - middle.end, 1.0f);
    const std::vector<float> rest = Render(frames);
    ASSERT_NO_FATAL_FAILURE(ExpectHeard(rest, whole.samples, std::size_t(middle.granule) * 2, rest.size()));
    m_Kit.IsChannelPlaying(channel, &playing);
    EXPECT_FALSE(playing);

    // A new play reads the file from its start, and each lap of a loop opens it again.
    channel = Play(clip, kAudioKitModeLoopNormal);
    ASSERT_NE(channel, 0u);
    for (int lap = 0; lap < 2; ++lap)
    {
        SCOPED_TRACE(lap);
        ASSERT_NO_FATAL_FAILURE(ExpectHeard(Render(frames), whole.samples, 0, std::size_t(frames) * 2));
    }
}

// MPEG through the decoder's feed mode: ready once the first frame is in, then each frame as it arrives.
TEST_F(StreamingClipTest, MpegDownloadPlaysEachFrameAsItArrives)
{
    StartManager();
    const int frames = 48000;
    const std::vector<UInt8> file = ForgeMp3(Noise(frames, 2), 2, kRate);
    const OracleDecode whole = DecodeMpegWithLibrary(file);
    ASSERT_EQ(whole.channels, 2);
    ASSERT_GE(whole.samples.size(), std::size_t(frames) * 2);
    const std::size_t total = whole.samples.size() / 2;

    // The URL does not tell MPEG, so the type is given. A partial first frame is not enough to start.
    auto download = std::make_shared<StreamingBytes>("http://host/noise");
    download->Append(file.data(), 100, 100.0f / float(file.size()));
    AudioClip* clip = NewResetObject<AudioClip>();
    ASSERT_TRUE(clip->AttachStream(download, true, kAudioKitSoundMPEG));
    EXPECT_FALSE(clip->StreamHasEnoughData());
    const std::size_t half = file.size() / 2;
    download->Append(file.data() + 100, half - 100, 0.5f);
    ASSERT_TRUE(clip->StreamHasEnoughData());
    EXPECT_EQ(clip->GetFrequency(), kRate);
    EXPECT_EQ(clip->GetChannelCount(), 2);
    AudioKitChannel channel = Play(clip);
    ASSERT_NE(channel, 0u);

    // At 128 kbit/s a frame of 1152 samples takes 384 bytes: all but the frame cut in two plays, then silence.
    std::vector<float> heard = Render(UInt32(total));
    const UInt32 stop = ChannelFrame(m_Kit, channel);
    EXPECT_GE(stop, (half / 384 - 2) * 1152);
    EXPECT_LE(stop, (half / 384 + 1) * 1152);
    ASSERT_NO_FATAL_FAILURE(ExpectHeard(heard, whole.samples, 0, std::size_t(stop) * 2));
    EXPECT_TRUE(std::all_of(heard.begin() + std::ptrdiff_t(stop) * 2, heard.end(), [](float v) { return v == 0.0f; }));

    download->Append(file.data() + half, file.size() - half, 1.0f);
    const std::vector<float> rest = Render(UInt32(total));
    ASSERT_NO_FATAL_FAILURE(ExpectHeard(rest, whole.samples, std::size_t(stop) * 2, rest.size()));
    bool playing = true;
    m_Kit.IsChannelPlaying(channel, &playing);
    EXPECT_FALSE(playing);
}

// Clips that are not made until the whole file is in: any that does not stream, and a streamed tracker module, whose
// library loads only whole modules. The last byte is missing, under a progress that says it is not (as float rounding
// of the share that arrived can) or that does not know the length.
TEST_F(StreamingClipTest, ClipThatWaitsForTheWholeFileIsNotReadyBeforeIt)
{
    StartManager();
    std::vector<float> tone = ForgeSine(440.0, 0.5f, 22050, 8000, 1);
    const std::vector<UInt8> module = ForgeModule();
    AudioClip* wholeModule = NewResetObject<AudioClip>();
    wholeModule->InitWithData(module.data(), module.size(), false, false, kAudioClipDecompressOnLoad, kAudioKitSoundMOD,
                              0);
    const UInt32 moduleSamples = wholeModule->GetSamples();
    ASSERT_GT(moduleSamples, 0u);
    const float nearlyAll = std::nextafter(float(double(module.size() - 1) / double(module.size())), 2.0f);
    ASSERT_LE(UInt32(double(module.size() - 1) / nearlyAll), module.size() - 1);
    struct Case
    {
        const char* url;
        std::vector<UInt8> file;
        bool streams;
        float progress; // before the last byte
        UInt32 samples;
    } cases[] = {
        {"http://host/tone.wav", ForgeWave(tone, 1, 22050, 16), false, 0.99f, 8000},
        {"http://host/tone.ogg", ForgeOggVorbis(tone, 1, 22050, 0.4f), false, 0.99f, 8000},
        {"http://host/tune.mod", module, true, nearlyAll, moduleSamples},
        {"http://host/tune.mod?length=unknown", module, true, 0.0f, moduleSamples},
    };
    for (const Case& c : cases)
    {
        auto download = std::make_shared<StreamingBytes>(c.url);
        download->Append(c.file.data(), c.file.size() - 1, c.progress);
        AudioClip* clip = NewResetObject<AudioClip>();
        ASSERT_TRUE(clip->AttachStream(download, c.streams, 0)) << c.url;
        EXPECT_FALSE(clip->StreamHasEnoughData()) << c.url;
        EXPECT_EQ(clip->GetLoadState(), 3) << c.url;
        download->Append(c.file.data() + c.file.size() - 1, 1, 1.0f);
        EXPECT_TRUE(clip->StreamHasEnoughData()) << c.url;
        EXPECT_EQ(clip->GetLoadState(), 0) << c.url;
        EXPECT_EQ(clip->GetSamples(), c.samples) << c.url;
        EXPECT_NE(clip->CreateChannel(), 0u) << c.url;
    }

    LogCapture log;
    AudioClip* clip = NewResetObject<AudioClip>();
    EXPECT_FALSE(clip->AttachStream(std::make_shared<StreamingBytes>("http://host/song.mp3"), false, 0));
    EXPECT_NE(log.Text().find("Unable to determine the audio type from the URL (http://host/song.mp3) . Please "
                              "specify the type."),
              std::string::npos);
}
} // namespace
