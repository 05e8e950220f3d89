/*
 * Runs a client's processing function as an effect unit inside the kit's mixer. The main thread
 * makes the unit with the filter's own address as user data; on the mixer thread Read finds the
 * filter again through that pointer, cuts the block into chunks that fit the scratch buffer and
 * passes them to the client through ProcessChunk. The threads share the user data and the live and
 * active flags, and teardown clears the first two and releases the unit within one hold of the DSP
 * lock. When the kit closes, Forget takes the place of that release.
 */
#include "Runtime/Audio/AudioCustomFilter.h"

#include "Runtime/Audio/AudioKit/AudioKit.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace
{
// Null without a manager or while audio is off; callers take that as having no kit to call.
AudioKit* Kit()
{
    AudioManager* manager = AudioManager::Instance();
    return manager != nullptr && manager->IsAudioOn() ? GetAudioKit() : nullptr;
}

// Frames of inChannels become frames of outChannels: extra output channels repeat the input's, and each output
// channel of fewer takes the mean of the input channels that fold onto it.
void Remix(const float* in, float* out, UInt32 frames, int inChannels, int outChannels)
{
    if (inChannels == outChannels)
    {
        std::memcpy(out, in, std::size_t(frames) * inChannels * sizeof(float));
        return;
    }
    for (UInt32 f = 0; f < frames; ++f)
    {
        const float* source = in + std::size_t(f) * inChannels;
        float* target = out + std::size_t(f) * outChannels;
        if (outChannels > inChannels)
        {
            // Stereo into six channels gives inputs 0, 1, 0, 1, 0, 1.
            for (int c = 0; c < outChannels; ++c)
                target[c] = source[c % inChannels];
            continue;
        }
        // Six channels into two: output 0 is the mean of inputs 0, 2 and 4, output 1 that of 1, 3
        // and 5. Here c stays below inChannels, so count is at least 1 when it divides.
        for (int c = 0; c < outChannels; ++c)
        {
            float sum = 0.0f;
            int count = 0;
            for (int k = c; k < inChannels; k += outChannels, ++count)
                sum += source[k];
            target[c] = sum / float(count);
        }
    }
}
} // namespace

AudioCustomFilter::AudioCustomFilter(ProcessFunction process, void* client, UInt32 maxSamples)
    : m_Process(process), m_Client(client), m_Scratch(std::max<UInt32>(maxSamples, 1))
{
}

AudioCustomFilter::~AudioCustomFilter()
{
    AudioKit* kit = Kit();
    if (m_DSP == nullptr || kit == nullptr)
        return;
    kit->LockDSP();
    m_Live.store(false);
    kit->SetDSPUserData(m_DSP, nullptr);
    AudioKitResult result = kit->ReleaseDSP(m_DSP);
    kit->UnlockDSP();
    if (result != kAudioKitOK)
        ErrorString(AudioKitErrorString(result));
    m_DSP = nullptr;
}

AudioKitDSP* AudioCustomFilter::GetOrCreateDSP()
{
    AudioKit* kit = Kit();
    if (m_DSP != nullptr || kit == nullptr)
        return m_DSP;
    AudioKitDSPDescription description;
    description.read = &AudioCustomFilter::Read;
    description.userData = this;
    AudioKitResult result = kit->CreateDSP(&description, &m_DSP);
    if (result != kAudioKitOK)
    {
        ErrorString(AudioKitErrorString(result));
        m_DSP = nullptr;
        return nullptr;
    }
    // SetActive may have been called before the unit existed, so the bypass comes from the stored
    // flag.
    kit->SetDSPBypass(m_DSP, !IsActive());
    return m_DSP;
}

void AudioCustomFilter::SetActive(bool active)
{
    m_Active.store(active, std::memory_order_relaxed);
    if (m_DSP != nullptr)
        if (AudioKit* kit = Kit())
            kit->SetDSPBypass(m_DSP, !active);
}

void AudioCustomFilter::Forget()
{
    m_DSP = nullptr;
}

void AudioCustomFilter::ProcessChunk(const float* in, float* out, UInt32 frames, int channels)
{
    // The copy also replaces whatever a failing client had already written to the chunk.
    if (!m_Process(m_Client, in, out, frames, channels))
        std::memcpy(out, in, std::size_t(frames) * channels * sizeof(float));
}

AudioKitResult AudioCustomFilter::Read(AudioKitDSP* dsp, const float* in, float* out, UInt32 frames, int inChannels,
                                       int outChannels)
{
    if (inChannels <= 0 || outChannels <= 0)
        return kAudioKitOK;
    void* user = nullptr;
    if (AudioKit* kit = GetAudioKit())
        kit->GetDSPUserData(dsp, &user);
    auto* filter = static_cast<AudioCustomFilter*>(user);
    // Rounded down to whole frames: 2048 floats hold 341 frames of 6 channels, so a block of 1000
    // frames goes as 341, 341 and 318. A limit smaller than one frame gives 0 and must take the
    // pass-through below, since the loop would never advance.
    const UInt32 chunkFrames = filter != nullptr ? filter->GetMaxSamples() / UInt32(inChannels) : 0;
    if (filter == nullptr || !filter->m_Live.load() || !filter->IsActive() || chunkFrames == 0)
    {
        Remix(in, out, frames, inChannels, outChannels);
        return kAudioKitOK;
    }
    float* scratch = filter->m_Scratch.data();
    for (UInt32 done = 0; done < frames;)
    {
        const UInt32 count = std::min(chunkFrames, frames - done);
        const float* chunkIn = in + std::size_t(done) * inChannels;
        float* chunkOut = out + std::size_t(done) * outChannels;
        if (inChannels == outChannels)
        {
            filter->ProcessChunk(chunkIn, chunkOut, count, inChannels);
        }
        else
        {
            // The client works with one channel count for input and output, so the result waits in
            // the scratch buffer at the input's count. It fits because count times inChannels
            // never exceeds GetMaxSamples().
            filter->ProcessChunk(chunkIn, scratch, count, inChannels);
            Remix(scratch, chunkOut, count, inChannels, outChannels);
        }
        done += count;
    }
    return kAudioKitOK;
}
