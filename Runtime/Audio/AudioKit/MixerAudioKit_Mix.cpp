// The mixer: each block, every running channel resamples its source into its group's buffer with its gains; then the
// group tree is processed from the leaves up (chain, volume, sum into the parent) and the master's output is handed
// out. Everything here runs under the DSP lock.

#include "Runtime/Audio/AudioKit/MixerAudioKit.h"
#include "Runtime/Audio/AudioKit/MixerAudioKitObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Turns the playing channels into interleaved float frames for the output device. Render takes the
// DSP lock and cuts a request into blocks; for each one MixBlock clears the group buffers, has
// MixChannel add to them, runs ProcessGroup from the root and lays the reverbs over a copy of the
// result. ComputeGains gives a channel its level per output and its doppler rate. m_Scratch is
// shared in two parts, the first for a channel's own output, the second for a group's chain.
constexpr int kMaxOutputChannels = 8;

// The kit's own roll-off when the engine installs none: inverse distance from the minimum distance, held beyond the
// maximum.
float InverseRolloff(float distance, float minDistance, float maxDistance, float scale)
{
    float d = std::min(distance, maxDistance);
    if (d <= minDistance || minDistance <= 0.0f)
        return 1.0f;
    // With a minimum of 2, a scale of 1 and a distance of 10 this is 2 / (2 + 8) = 0.2; a scale of
    // 2 gives 2 / 18, about 0.11.
    return minDistance / (minDistance + scale * (d - minDistance));
}
} // namespace

void MixerAudioKit::RenderFromDevice(void* user, float* out, UInt32 frames)
{
    static_cast<MixerAudioKit*>(user)->Render(out, frames);
}

void MixerAudioKit::Render(float* out, UInt32 frames)
{
    Mutex::AutoLock dspLock(m_DSPLock);
    if (!m_Initialized)
    {
        std::memset(out, 0, std::size_t(frames) * m_OutputChannels * sizeof(float));
        return;
    }
    while (frames > 0)
    {
        // The two parts of m_Scratch are laid out by m_BlockLength, so a block must not be longer.
        // With a length of 1024, a request for 2500 frames is mixed as 1024, 1024 and 452.
        UInt32 n = std::min(frames, m_BlockLength);
        MixBlock(out, n);
        out += std::size_t(n) * m_OutputChannels;
        frames -= n;
    }
}

void MixerAudioKit::SkipClock(UInt64 frames)
{
    // Nothing is mixed for the skipped span. A channel due to start within it begins at the first
    // frame of the next block, where MixChannel finds its startClock already past.
    Mutex::AutoLock dspLock(m_DSPLock);
    m_Clock += frames;
}

void MixerAudioKit::MixBlock(float* out, UInt32 frames)
{
    std::size_t samples = std::size_t(frames) * m_OutputChannels;
    for (auto& group : m_Groups)
        group->buffer.assign(samples, 0.0f);
    for (MixerChannel& channel : m_Channels)
        if (channel.active)
            MixChannel(channel, frames);
    AudioKitChannelGroup* root = m_Groups.front().get();
    ProcessGroup(root, frames);
    std::memcpy(out, root->buffer.data(), samples * sizeof(float));
    MixReverbs(out, frames);
    // Moved only after the block, because MixChannel measures start times against the clock of the
    // block's first frame.
    m_Clock += frames;
}

void MixerAudioKit::MixReverbs(float* out, UInt32 frames)
{
    const std::size_t samples = std::size_t(frames) * m_OutputChannels;
    const float* dry = m_Groups.front()->buffer.data();
    for (auto& reverb : m_Reverbs)
    {
        if (!reverb->active)
            continue;
        Vector3f toListener = m_Listener.position - reverb->position;
        float distance = std::sqrt(Dot(toListener, toListener));
        // Falls in a straight line between the two distances: with 10 and 30, a distance of 20
        // gives 0.5. Equal distances never reach the division, as one of the first two cases takes
        // them.
        float weight = distance <= reverb->minDistance ? 1.0f
                       : distance >= reverb->maxDistance
                           ? 0.0f
                           : (reverb->maxDistance - distance) / (reverb->maxDistance - reverb->minDistance);
        // Run even when unheard, so that a tail is there when the listener walks in.
        reverb->wet.resize(samples);
        reverb->effect->Process(dry, reverb->wet.data(), frames, m_OutputChannels, m_SampleRate);
        if (weight > 0.0f)
            for (std::size_t i = 0; i < samples; ++i)
                out[i] += weight * reverb->wet[i];
    }
}

void MixerAudioKit::ComputeGains(MixerChannel& channel, float* gains, double& rateScale) const
{
    // Mute only zeroes the gains; the channel goes on advancing, so unmuting picks it up where it
    // would have been.
    float volume = channel.mute ? 0.0f : channel.volume;
    float pan = channel.pan;
    rateScale = 1.0;
    if (channel.mode & kAudioKitMode3D)
    {
        Vector3f toSource = channel.position3D - m_Listener.position;
        float distance = std::sqrt(Dot(toSource, toSource));
        // The handle needs the slot, taken from the channel's place in m_Channels, so channel must
        // be an element of that vector and not a copy.
        float attenuation = m_RolloffCallback
                                ? m_RolloffCallback(channel.Handle(UInt32(&channel - m_Channels.data())), distance)
                                : InverseRolloff(distance, channel.minDistance, channel.maxDistance, m_RolloffScale);
        // The clamp would let a NaN through, and it would spread through the group buffers to the
        // output.
        if (!std::isfinite(attenuation))
            attenuation = 0.0f;
        volume *= std::clamp(attenuation, 0.0f, 1.0f);
        float pan3D = 0.0f;
        if (distance > 1e-6f)
        {
            Vector3f direction = toSource * (1.0f / distance);
            Vector3f right = Cross(m_Listener.up, m_Listener.forward);
            float rightLength = std::sqrt(Dot(right, right));
            if (rightLength > 1e-6f)
                pan3D = std::clamp(Dot(direction, right) / rightLength, -1.0f, 1.0f);
            // Spread widens the image towards both speakers: 180 degrees is centred, 360 swaps the sides.
            pan3D *= 1.0f - channel.spread / 180.0f;
            // Doppler: the speeds along the line from listener to source, kept below the speed of sound.
            float speedOfSound = 340.0f * m_DistanceFactor;
            float scale = m_DopplerScale * channel.dopplerLevel;
            float listenerSpeed = std::min(Dot(m_Listener.velocity, direction) * scale, speedOfSound * 0.9f);
            float sourceSpeed = std::min(Dot(channel.velocity3D, direction) * scale, speedOfSound * 0.9f);
            // direction points away from the listener, so a source coming closer has a negative
            // speed here: at 34 against a speed of sound of 340 the rate is 340 / 306, about 1.11;
            // moving away it is 340 / 374, about 0.91.
            rateScale = std::clamp((speedOfSound + listenerSpeed) / (speedOfSound + sourceSpeed), 0.1f, 10.0f);
        }
        pan = pan * (1.0f - channel.panLevel) + pan3D * channel.panLevel;
    }
    // Balance panning: the centre keeps both sides at full level, so a centred sound is heard at its own volume.
    float left = volume * (pan <= 0.0f ? 1.0f : 1.0f - pan);
    float right = volume * (pan >= 0.0f ? 1.0f : 1.0f + pan);
    for (int c = 0; c < m_OutputChannels; ++c)
        gains[c] = m_OutputChannels == 1 ? volume : (c == 0 ? left : c == 1 ? right : 0.0f);
}

void MixerAudioKit::MixChannel(MixerChannel& channel, UInt32 frames)
{
    // A paused channel keeps its position and its startClock; if the start passes meanwhile, it
    // begins at a block's first frame once resumed.
    if (channel.paused)
        return;
    UInt32 offset = 0;
    if (channel.startClock != 0)
    {
        // With the clock at 1000 and 512 frames, a start at 1200 gives an offset of 200 and 312
        // frames to mix, while a start at 1512 belongs to the next block.
        if (channel.startClock >= m_Clock + frames)
            return;
        if (channel.startClock > m_Clock)
            offset = UInt32(channel.startClock - m_Clock);
        channel.startClock = 0;
    }
    const int outChannels = m_OutputChannels;
    float gains[kMaxOutputChannels];
    double rateScale = 1.0;
    ComputeGains(channel, gains, rateScale);
    UInt32 count = frames - offset;
    float* dest = channel.group->buffer.data() + std::size_t(offset) * outChannels;
    // A channel with a history stays out, because mixing straight into the group leaves no output
    // of its own to record.
    if (channel.sound != nullptr && !channel.sound->IsStream() && channel.sound->channels == 1 && outChannels == 2 &&
        !channel.history)
    {
        // The common case, a decoded mono sound on stereo output that nobody inspects, mixes straight into its group.
        MixMonoSampleIntoStereo(channel, dest, count, gains[0], gains[1], rateScale);
        return;
    }
    float* own = m_Scratch.data(); // the channel's own output, for its wave data
    std::fill(own, own + std::size_t(count) * outChannels, 0.0f);

    if (channel.dsp)
    {
        // A played unit makes its signal from silence.
        AudioKitDSP* dsp = channel.dsp;
        int unitChannels = dsp->description.channels > 0 ? dsp->description.channels : outChannels;
        std::vector<float> in(std::size_t(count) * unitChannels, 0.0f);
        std::vector<float> unitOut(in.size(), 0.0f);
        // The result is not needed: a bypassed unit leaves unitOut at zero, which is silence. A
        // unit has no length, so this branch never ends the channel.
        RunDSP(dsp, in.data(), unitOut.data(), count, unitChannels);
        for (UInt32 i = 0; i < count; ++i)
            for (int c = 0; c < outChannels; ++c)
                own[i * outChannels + c] = unitOut[i * unitChannels + (c % unitChannels)] * gains[c];
    }
    else
    {
        AudioKitSound& sound = *channel.sound;
        const int inChannels = sound.channels;
        const double step = double(channel.frequency) * rateScale / m_SampleRate;
        const UInt64 length = sound.frames;
        const bool loop = (channel.mode & (kAudioKitModeLoopNormal | kAudioKitModeLoopBidi)) != 0;
        double position = channel.position;
        bool ended = false;
        for (UInt32 i = 0; i < count && !ended; ++i)
        {
            UInt64 index = UInt64(position);
            float fraction = float(position - double(index));
            const float* a;
            const float* b;
            if (sound.IsStream())
            {
                // Keep the frame and its successor in the window, refilling it from the source as it is used up.
                if (index < channel.windowBase)
                {
                    sound.stream->Seek(index);
                    channel.windowBase = index;
                    channel.windowFrames = 0;
                }
                // Testing index + 1 brings in the successor that interpolation needs. With 4096
                // frames from base 0 and index 4095, that last frame moves to the front, the base
                // becomes 4095 and up to 4095 more frames are read in behind it.
                while (index + 1 >= channel.windowBase + channel.windowFrames)
                {
                    UInt64 keepFrom = std::max<UInt64>(index, channel.windowBase);
                    UInt32 keep = UInt32(channel.windowBase + channel.windowFrames - keepFrom);
                    std::memmove(channel.window.data(),
                                 channel.window.data() + (keepFrom - channel.windowBase) * inChannels,
                                 std::size_t(keep) * inChannels * sizeof(float));
                    channel.windowBase = keepFrom;
                    channel.windowFrames = keep;
                    UInt32 got = sound.stream->Read(channel.window.data() + std::size_t(keep) * inChannels,
                                                    MixerChannel::kStreamWindowFrames - keep);
                    if (got == 0)
                        break;
                    channel.windowFrames += got;
                }
                if (index >= channel.windowBase + channel.windowFrames)
                {
                    // Its data has not arrived yet: the stream keeps its place, silent until it does.
                    if (sound.stream->IsWaiting())
                        break;
                    // The source ran dry before its length: a looping stream starts over, another one ends.
                    if (loop && index > 0)
                    {
                        // The decrement cancels the loop's increment, so the same output frame is
                        // tried again and no gap is left; at i = 0 the unsigned value wraps and
                        // comes back. Without the index > 0 test an empty source would restart
                        // forever.
                        position = 0.0;
                        --i;
                        continue;
                    }
                    ended = true;
                    break;
                }
                a = channel.window.data() + (index - channel.windowBase) * inChannels;
                b = index + 1 < channel.windowBase + channel.windowFrames ? a + inChannels : a;
            }
            else
            {
                a = sound.samples.data() + index * inChannels;
                // A loop interpolates its last frame towards its first, so that the seam does not
                // step; otherwise the last frame is held.
                b = index + 1 < length ? a + inChannels : (loop ? sound.samples.data() : a);
            }
            float* o = own + std::size_t(i) * outChannels;
            for (int c = 0; c < outChannels; ++c)
            {
                int source = inChannels == 1 ? 0 : c % inChannels;
                float value = a[source] + (b[source] - a[source]) * fraction;
                o[c] = value * gains[c];
            }
            position += step;
            if (position >= double(length) || position < 0.0)
            {
                if (loop && length > 0)
                {
                    // The overshoot is kept so that the timing holds across the seam: with 1000
                    // frames, 1002.5 becomes 2.5. A negative frequency runs below zero, where -0.5
                    // becomes 999.5.
                    position = std::fmod(position, double(length));
                    if (position < 0.0)
                        position += double(length);
                }
                else
                    ended = true;
            }
        }
        channel.position = position;
        if (ended)
        {
            for (UInt32 i = 0; i < std::size_t(count) * outChannels; ++i)
                dest[i] += own[i];
            if (channel.history)
                channel.history->Write(own, count);
            EndChannel(channel);
            return;
        }
    }
    for (std::size_t i = 0; i < std::size_t(count) * outChannels; ++i)
        dest[i] += own[i];
    if (channel.history)
        channel.history->Write(own, count);
}

void MixerAudioKit::MixMonoSampleIntoStereo(MixerChannel& channel, float* dest, UInt32 count, float left, float right,
                                            double rateScale)
{
    // Needs a decoded one-channel sound and two outputs, as MixChannel checks. Once a channel gets
    // a history it moves to the general loop, so both must advance and wrap the position alike.
    const AudioKitSound& sound = *channel.sound;
    const float* data = sound.samples.data();
    const UInt64 length = sound.frames;
    const double end = double(length);
    const double step = double(channel.frequency) * rateScale / m_SampleRate;
    const bool loop = (channel.mode & (kAudioKitModeLoopNormal | kAudioKitModeLoopBidi)) != 0;
    double position = channel.position;
    bool ended = false;
    for (UInt32 i = 0; i < count; ++i)
    {
        const UInt64 index = UInt64(position);
        const float fraction = float(position - double(index));
        const float a = data[index];
        const float b = index + 1 < length ? data[index + 1] : (loop ? data[0] : a);
        const float value = a + (b - a) * fraction;
        dest[i * 2] += value * left;
        dest[i * 2 + 1] += value * right;
        position += step;
        if (position >= end || position < 0.0)
        {
            if (!loop)
            {
                ended = true;
                break;
            }
            position = std::fmod(position, end);
            if (position < 0.0)
                position += end;
        }
    }
    channel.position = position;
    if (ended)
        EndChannel(channel);
}

bool MixerAudioKit::RunDSP(AudioKitDSP* dsp, const float* in, float* out, UInt32 frames, int channels)
{
    // False tells the caller not to use out. A built-in effect wins over a read callback, and a
    // unit with neither counts as failed.
    if (dsp->bypass)
        return false;
    if (dsp->effect)
    {
        dsp->effect->Process(in, out, frames, channels, m_SampleRate);
        return true;
    }
    return dsp->description.read && dsp->description.read(dsp, in, out, frames, channels, channels) == kAudioKitOK;
}

void MixerAudioKit::ProcessGroup(AudioKitChannelGroup* group, UInt32 frames)
{
    const int outChannels = m_OutputChannels;
    std::size_t samples = std::size_t(frames) * outChannels;
    for (AudioKitChannelGroup* child : group->children)
    {
        ProcessGroup(child, frames);
        for (std::size_t i = 0; i < samples; ++i)
            group->buffer[i] += child->buffer[i];
    }
    // The recursion above is over by now, so groups of every depth can share this one area.
    float* out = m_Scratch.data() + std::size_t(m_BlockLength) * outChannels;
    for (AudioKitDSP* dsp : group->dsps)
    {
        std::fill(out, out + samples, 0.0f);
        if (RunDSP(dsp, group->buffer.data(), out, frames, outChannels))
            std::memcpy(group->buffer.data(), out, samples * sizeof(float));
    }
    // Applied after the chain, so the units work on the level before the group's volume, while the
    // history and the parent get the level after it.
    if (group->volume != 1.0f)
        for (std::size_t i = 0; i < samples; ++i)
            group->buffer[i] *= group->volume;
    group->history.Write(group->buffer.data(), frames);
}

// --- Wave history and spectra ---

void AudioKitWaveHistory::Reset(int channels)
{
    m_Channels = channels;
    // Until Reset has run, m_Channels is 0 and Read refuses every channel. The zeros make a ring
    // that is not yet full read as silence before its first frame.
    m_Ring.assign(std::size_t(kHistoryFrames) * channels, 0.0f);
    m_Next = 0;
}

void AudioKitWaveHistory::Write(const float* frames, UInt32 count)
{
    for (UInt32 i = 0; i < count; ++i)
    {
        std::memcpy(m_Ring.data() + std::size_t(m_Next) * m_Channels, frames + std::size_t(i) * m_Channels,
                    m_Channels * sizeof(float));
        m_Next = (m_Next + 1) % kHistoryFrames;
    }
}

bool AudioKitWaveHistory::Read(float* values, int numValues, int channelOffset) const
{
    if (numValues <= 0 || numValues > kHistoryFrames || channelOffset < 0 || channelOffset >= m_Channels)
        return false;
    // m_Next is the slot written next, so the newest frame lies just before it. With m_Next at 100
    // and 256 values the start is 16228: 156 values up to the ring's end, then 100 from its
    // beginning. Adding kHistoryFrames first keeps the unsigned difference from going below zero.
    UInt32 start = (m_Next + kHistoryFrames - UInt32(numValues)) % kHistoryFrames;
    for (int i = 0; i < numValues; ++i)
        values[i] = m_Ring[std::size_t((start + i) % kHistoryFrames) * m_Channels + channelOffset];
    return true;
}
