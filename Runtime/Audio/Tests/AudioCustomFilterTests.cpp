// Custom filter units over the mixer kit: what their client sees of each block, what passes through untouched, and
// releasing one while the mixer thread renders.

#include "Runtime/Audio/AudioCustomFilter.h"
#include "Runtime/Audio/Tests/AudioTestSupport.h"

#include <atomic>
#include <memory>
#include <thread>

namespace
{
// A client that halves every sample, or fails every block when told to.
struct Halver
{
    std::atomic<int> calls{0};
    UInt32 largest = 0; // the most floats handed over at once
    bool wholeFrames = true;
    bool fail = false;
};

bool Halve(void* client, const float* in, float* out, UInt32 frames, int channels)
{
    auto* halver = static_cast<Halver*>(client);
    halver->calls.fetch_add(1);
    halver->largest = std::max(halver->largest, frames * UInt32(channels));
    if (halver->fail)
        return false;
    for (UInt32 i = 0; i < frames * UInt32(channels); ++i)
        out[i] = in[i] * 0.5f;
    return true;
}

float Half(int)
{
    return 0.5f;
}

class AudioCustomFilterTest : public AudioSceneTest
{
protected:
    // A looping 2D source of 0.5 everywhere, heard through the master group.
    void PlayHalfLevel()
    {
        AudioSource& source = NewSource(NewObject("Source", Vector3f()), &NewClip(kAudioTestRate, &Half, false));
        source.SetLoop(true);
        source.Play();
        m_Manager->Update();
    }
    void ChainOnMaster(AudioCustomFilter& filter)
    {
        AudioKitDSP* dsp = filter.GetOrCreateDSP();
        ASSERT_NE(dsp, nullptr);
        ASSERT_EQ(m_Kit.AddChannelGroupDSP(m_Manager->GetMasterGroup(), dsp), kAudioKitOK);
    }
};

TEST_F(AudioCustomFilterTest, ClientProcessesActiveBlocksInChunksAndAnythingElsePassesThrough)
{
    PlayHalfLevel();
    struct Case
    {
        const char* name;
        bool active, fail;
        UInt32 maxSamples;
        float heard;
        UInt32 largest;
    } cases[] = {
        {"a 1024-frame stereo block at once", true, false, 4096, 0.25f, 2048},
        {"in chunks of whole frames", true, false, 301, 0.25f, 300},
        {"inactive", false, false, 4096, 0.5f, 0},
        {"failing", true, true, 4096, 0.5f, 2048},
    };
    for (const Case& c : cases)
    {
        Halver halver;
        halver.fail = c.fail;
        AudioCustomFilter filter(&Halve, &halver, c.maxSamples);
        ASSERT_NO_FATAL_FAILURE(ChainOnMaster(filter));
        bool bypass = false;
        m_Kit.GetDSPBypass(filter.GetDSP(), &bypass);
        EXPECT_TRUE(bypass) << c.name; // made bypassed
        filter.SetActive(c.active);
        std::vector<float> out = Render(1024);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], c.heard) << c.name << " sample " << i;
        EXPECT_EQ(halver.largest, c.largest) << c.name;
    }
}

// The unit is released under the DSP lock, so no block reaches a client after its filter is gone: the client is
// freed at once, and a late call would be a use after free.
TEST_F(AudioCustomFilterTest, FilterReleasedWhileTheMixerThreadRendersNeverCallsItsClientAgain)
{
    PlayHalfLevel();
    std::atomic<bool> stop{false};
    std::thread mixer(
        [&]
        {
            std::vector<float> out(2 * 256);
            while (!stop.load())
                m_Kit.Render(out.data(), 256);
        });
    for (int round = 0; round < 20; ++round)
    {
        auto halver = std::make_unique<Halver>();
        auto filter = std::make_unique<AudioCustomFilter>(&Halve, halver.get(), 512);
        ASSERT_NO_FATAL_FAILURE(ChainOnMaster(*filter));
        filter->SetActive(true);
        while (halver->calls.load() == 0)
            std::this_thread::yield();
        filter.reset();
        halver.reset();
    }
    stop.store(true);
    mixer.join();
}
} // namespace
