// Clips fed by a download: the file callbacks over bytes that grow on another thread, a WAV heard while it arrives
// against the whole file's decode, a stream that runs ahead of its data, headerless PCM in the layout the clip
// carries, a loop over a file still arriving, and clips made only once the file is in.

#include "Runtime/Audio/StreamingBytes.h"
#include "Runtime/Audio/Tests/AudioTestSupport.h"
#include "Testing/LogCapture.h"
#include "Tools/DataForge/ForgeAudio.h"

#include <algorithm>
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

TEST_F(StreamingClipTest, ClipThatWaitsForTheWholeFileIsNotReadyBeforeIt)
{
    StartManager();
    std::vector<float> tone = ForgeSine(440.0, 0.5f, 22050, 8000, 1);
    struct Case
    {
        const char* url;
        std::vector<UInt8> file;
        bool streams;
    } cases[] = {
        {"http://host/tone.wav", ForgeWave(tone, 1, 22050, 16), false},
        {"http://host/tone.ogg", ForgeOggVorbis(tone, 1, 22050, 0.4f), false},
        // The Ogg decoder takes whole files, so even a stream waits for the last byte.
        {"http://host/tone.ogg?v=2", ForgeOggVorbis(tone, 1, 22050, 0.4f), true},
    };
    for (const Case& c : cases)
    {
        auto download = std::make_shared<StreamingBytes>(c.url);
        download->Append(c.file.data(), c.file.size() - 1, 0.99f);
        AudioClip* clip = NewResetObject<AudioClip>();
        ASSERT_TRUE(clip->AttachStream(download, c.streams, 0)) << c.url;
        EXPECT_FALSE(clip->StreamHasEnoughData()) << c.url;
        EXPECT_EQ(clip->GetLoadState(), 3) << c.url;
        download->Append(c.file.data() + c.file.size() - 1, 1, 1.0f);
        EXPECT_TRUE(clip->StreamHasEnoughData()) << c.url;
        EXPECT_EQ(clip->GetLoadState(), 0) << c.url;
        EXPECT_EQ(clip->GetSamples(), 8000u) << c.url;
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
