/*
 * Carries out the operations of the software mixer: it checks arguments, then changes the
 * settings, channels, groups, units and reverbs that rendering works from. The mixer owns its
 * objects and hands out raw pointers, while a channel is a slot in an array, named by slot and
 * serial. Output, speaker mode, software format and block size must be set before Init, which
 * builds the channels and groups and then opens the device. Without an open device, Update does
 * the rendering. Close stops the device before it frees anything.
 */
#include "Runtime/Audio/AudioKit/MixerAudioKit.h"

#include "Runtime/Audio/AudioKit/AudioKitOutputDevice.h"
#include "Runtime/Audio/AudioKit/AudioKitPCM.h"
#include "Runtime/Audio/AudioKit/MixerAudioKitObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

// Every operation takes the DSP lock for its whole length: the mixer thread holds it while it mixes a block.
#define AUDIOKIT_LOCKED Mutex::AutoLock dspLock(m_DSPLock)
// Resolves a channel handle or answers the invalid-handle result.
#define AUDIOKIT_CHANNEL(variable, handle)                                                                             \
    MixerChannel* variable = FindChannel(handle);                                                                      \
    if (variable == nullptr)                                                                                           \
        return kAudioKitErrInvalidHandle;
// Leaves the enclosing function, so it fits only where an AudioKitResult is returned. The
// condition is evaluated once, so a call with an effect, such as Seek or SetParameter, may stand
// in it.
#define AUDIOKIT_REQUIRE(condition, result)                                                                            \
    if (!(condition))                                                                                                  \
        return result;

namespace
{
constexpr int kMaxChannelsLimit = 4093;
// Setters ask this before they clamp, because std::clamp hands a NaN back unchanged and it would
// be stored.
bool IsFinite(float v)
{
    return std::isfinite(v);
}
} // namespace

MixerAudioKit::MixerAudioKit(AudioKitOutputDevice* device, AudioKitCaptureDevice* capture)
    : m_Device(device), m_Capture(capture)
{
}

MixerAudioKit::~MixerAudioKit()
{
    Close();
}

// --- System ---

AudioKitResult MixerAudioKit::SetDebugLevel(int)
{
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetOutput(int output)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(!m_Initialized, kAudioKitErrInitialized);
    AUDIOKIT_REQUIRE(output == kAudioKitOutputAutodetect || output == kAudioKitOutputNoSound, kAudioKitErrInvalidParam);
    m_Output = output;
    m_Driver = 0;
    return kAudioKitOK;
}

// The no-sound output reports 0 drivers even when a device exists. Init takes that 0 to mean there
// is nothing to open, and Update then does the mixing.
AudioKitResult MixerAudioKit::GetNumDrivers(int* count) const
{
    AUDIOKIT_REQUIRE(count != nullptr, kAudioKitErrInvalidParam);
    *count = (m_Output == kAudioKitOutputAutodetect && m_Device != nullptr) ? m_Device->GetDriverCount() : 0;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetDriver(int* driver) const
{
    AUDIOKIT_REQUIRE(driver != nullptr, kAudioKitErrInvalidParam);
    *driver = m_Driver;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetDriver(int driver)
{
    AUDIOKIT_LOCKED;
    int count = 0;
    GetNumDrivers(&count);
    // With no drivers the range is widened to one, so driver 0 is still accepted: a count of 0 or
    // 1 allows only 0, a count of 3 allows 0 to 2.
    AUDIOKIT_REQUIRE(driver >= 0 && driver < std::max(count, 1), kAudioKitErrInvalidParam);
    m_Driver = driver;
    return kAudioKitOK;
}

// Each out pointer may be null and is then skipped. The frequency range is the one
// SetSoftwareFormat accepts, whatever the driver is.
AudioKitResult MixerAudioKit::GetDriverCaps(int driver, int* caps, int* minFrequency, int* maxFrequency,
                                            int* speakerMode) const
{
    int count = 0;
    GetNumDrivers(&count);
    AUDIOKIT_REQUIRE(driver >= 0 && driver < std::max(count, 1), kAudioKitErrInvalidParam);
    if (caps)
        *caps = 0; // a software mixer: no hardware voices or effects
    if (minFrequency)
        *minFrequency = 8000;
    if (maxFrequency)
        *maxFrequency = 192000;
    if (speakerMode)
        // Mixing into nothing has no speakers to be short of: whatever mode is asked for is taken.
        *speakerMode = count > 0 ? m_Device->GetDriverSpeakerMode(driver) : kAudioKitSpeaker7Point1;
    return kAudioKitOK;
}

// The speaker mode decides the output channel count. Init sizes the wave histories and the scratch
// buffer by it, so neither may change while the mixer is open.
AudioKitResult MixerAudioKit::SetSpeakerMode(int mode)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(!m_Initialized, kAudioKitErrInitialized);
    AUDIOKIT_REQUIRE(mode >= 0 && mode < kAudioKitSpeakerModeCount, kAudioKitErrInvalidParam);
    m_SpeakerMode = mode;
    m_OutputChannels = AudioKitSpeakerModeChannels(mode);
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetSpeakerMode(int* mode) const
{
    AUDIOKIT_REQUIRE(mode != nullptr, kAudioKitErrInvalidParam);
    *mode = m_SpeakerMode;
    return kAudioKitOK;
}

// Of the arguments, only the sample rate and the input channel limit are kept. A limit of 0 leaves
// the earlier one in place, and format None passes although it has no sample size.
AudioKitResult MixerAudioKit::SetSoftwareFormat(int sampleRate, int format, int outputChannels, int maxInputChannels,
                                                int)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(!m_Initialized, kAudioKitErrInitialized);
    AUDIOKIT_REQUIRE(sampleRate >= 8000 && sampleRate <= 192000, kAudioKitErrInvalidParam);
    AUDIOKIT_REQUIRE(format == kAudioKitFormatNone || AudioKitFormatBytes(format) != 0, kAudioKitErrInvalidParam);
    AUDIOKIT_REQUIRE(outputChannels >= 0 && outputChannels <= 8, kAudioKitErrInvalidParam);
    AUDIOKIT_REQUIRE(maxInputChannels >= 0 && maxInputChannels <= 16, kAudioKitErrInvalidParam);
    m_SampleRate = sampleRate;
    if (maxInputChannels > 0)
        m_MaxInputChannels = maxInputChannels;
    // The channel count follows the speaker mode; a caller asking for another one is told no by the output later.
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetSoftwareFormat(int* sampleRate, int* outputChannels, int* maxInputChannels) const
{
    if (sampleRate)
        *sampleRate = m_SampleRate;
    if (outputChannels)
        *outputChannels = m_OutputChannels;
    if (maxInputChannels)
        *maxInputChannels = m_MaxInputChannels;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetDSPBufferSize(UInt32 length, int count)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(!m_Initialized, kAudioKitErrInitialized);
    AUDIOKIT_REQUIRE(length >= 64 && length <= 8192 && count >= 2 && count <= 16, kAudioKitErrInvalidParam);
    m_BlockLength = length;
    m_BlockCount = count;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetDSPBufferSize(UInt32* length, int* count) const
{
    if (length)
        *length = m_BlockLength;
    if (count)
        *count = m_BlockCount;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetStreamBufferSize(UInt32 bytes)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(bytes > 0, kAudioKitErrInvalidParam);
    m_StreamBufferBytes = bytes;
    return kAudioKitOK;
}

// Sets up under the lock, then lets it go to open the device. If the device will not open,
// everything made here is freed again and the mixer is left closed, so Init may be called again.
AudioKitResult MixerAudioKit::Init(int maxChannels, UInt32)
{
    {
        AUDIOKIT_LOCKED;
        AUDIOKIT_REQUIRE(!m_Initialized, kAudioKitErrInitialized);
        AUDIOKIT_REQUIRE(maxChannels >= 1 && maxChannels <= kMaxChannelsLimit, kAudioKitErrInvalidParam);
        m_Channels.clear();
        m_Channels.resize(maxChannels);
        // The output sums a hidden root: the master group and the groups made later hang under it side by side, so
        // a group can be kept out of the master's volume and chain.
        auto root = std::make_unique<AudioKitChannelGroup>();
        root->name = "ChannelGroup output";
        root->history.Reset(m_OutputChannels);
        auto master = std::make_unique<AudioKitChannelGroup>();
        master->name = "ChannelGroup master";
        master->history.Reset(m_OutputChannels);
        master->parent = root.get();
        root->children.push_back(master.get());
        // The root must go in first: CreateChannelGroup, AddChannelGroup and ReleaseChannelGroup
        // take m_Groups.front() to be the output's root.
        m_Groups.push_back(std::move(root));
        m_Groups.push_back(std::move(master));
        m_Scratch.assign(std::size_t(m_BlockLength) * std::max(m_OutputChannels, m_MaxInputChannels) * 2, 0.0f);
        m_Clock = 0;
        m_LastUpdate = std::chrono::steady_clock::now();
        m_Initialized = true;
    }
    // The device is opened outside the lock: its thread may already be waiting for the lock to render.
    int drivers = 0;
    GetNumDrivers(&drivers);
    if (drivers > 0)
    {
        if (!m_Device->Open(m_Driver, m_SampleRate, m_OutputChannels, m_BlockLength, &RenderFromDevice, this))
        {
            FreeEverything();
            return kAudioKitErrOutputInit;
        }
        m_DeviceOpen = true;
    }
    return kAudioKitOK;
}

// The device is closed without the DSP lock, because its thread may be waiting for that lock in
// order to render, and closing has to outlast that call. Once the device is closed it renders no
// more, and the objects can be freed.
AudioKitResult MixerAudioKit::Close()
{
    StopAllRecordings();
    if (m_DeviceOpen)
    {
        m_Device->Close();
        m_DeviceOpen = false;
    }
    FreeEverything();
    return kAudioKitOK;
}

// Channels go first, since they hold plain pointers to sounds, units and groups. Object pointers
// handed out before are dead afterwards, and channel handles fail because no slot is left.
void MixerAudioKit::FreeEverything()
{
    AUDIOKIT_LOCKED;
    m_Channels.clear();
    m_DSPs.clear();
    m_Reverbs.clear();
    m_Sounds.clear();
    m_Groups.clear();
    m_Initialized = false;
}

// With a device open, this only notes the time. Otherwise, unless the clock is manual, it mixes
// the elapsed time in pieces no longer than a block: 20 ms at 48000 Hz is 960 frames, which with a
// block of 512 becomes 512 and then 448.
AudioKitResult MixerAudioKit::Update()
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(m_Initialized, kAudioKitErrInitialized);
    auto now = std::chrono::steady_clock::now();
    if (m_Output == kAudioKitOutputNoSound || !m_DeviceOpen)
    {
        if (!m_ManualClock)
        {
            // Mix what the time since the last update would have played, at most a second, into nothing, so that
            // sounds end and scheduled starts come as they would with a device.
            double seconds = std::chrono::duration<double>(now - m_LastUpdate).count();
            UInt32 frames = UInt32(std::min(seconds, 1.0) * m_SampleRate);
            std::vector<float> discard(std::size_t(std::min<UInt32>(frames, m_BlockLength)) * m_OutputChannels);
            while (frames > 0)
            {
                UInt32 n = std::min<UInt32>(frames, m_BlockLength);
                Render(discard.data(), n);
                frames -= n;
            }
        }
    }
    // Kept up to date under the manual clock too, so that leaving it does not mix the time that
    // passed meanwhile.
    m_LastUpdate = now;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetSystemCallback(AudioKitSystemCallback callback)
{
    AUDIOKIT_LOCKED;
    m_SystemCallback = callback;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::Set3DRolloffCallback(AudioKit3DRolloffCallback callback)
{
    AUDIOKIT_LOCKED;
    m_RolloffCallback = callback;
    return kAudioKitOK;
}

// The distance factor must be above 0, while a Doppler or roll-off scale of 0 is allowed. One bad
// value refuses the call, and all three settings stay as they were.
AudioKitResult MixerAudioKit::Set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(IsFinite(dopplerScale) && dopplerScale >= 0.0f && IsFinite(distanceFactor) &&
                         distanceFactor > 0.0f && IsFinite(rolloffScale) && rolloffScale >= 0.0f,
                     kAudioKitErrInvalidParam);
    m_DopplerScale = dopplerScale;
    m_DistanceFactor = distanceFactor;
    m_RolloffScale = rolloffScale;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::Get3DSettings(float* dopplerScale, float* distanceFactor, float* rolloffScale) const
{
    AUDIOKIT_LOCKED;
    if (dopplerScale)
        *dopplerScale = m_DopplerScale;
    if (distanceFactor)
        *distanceFactor = m_DistanceFactor;
    if (rolloffScale)
        *rolloffScale = m_RolloffScale;
    return kAudioKitOK;
}

// There is one listener, number 0. A null vector keeps the value set before, so a caller can move
// the listener without repeating its direction.
AudioKitResult MixerAudioKit::Set3DListenerAttributes(int listener, const Vector3f* position, const Vector3f* velocity,
                                                      const Vector3f* forward, const Vector3f* up)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(listener == 0, kAudioKitErrInvalidParam);
    if (position)
        m_Listener.position = *position;
    if (velocity)
        m_Listener.velocity = *velocity;
    if (forward)
        m_Listener.forward = *forward;
    if (up)
        m_Listener.up = *up;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetMasterChannelGroup(AudioKitChannelGroup** group) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(group != nullptr, kAudioKitErrInvalidParam);
    AUDIOKIT_REQUIRE(m_Initialized, kAudioKitErrInitialized);
    *group = Master();
    return kAudioKitOK;
}

// Lets a caller make several changes between two blocks. Operations called meanwhile take the same
// lock again on the same thread, so m_DSPLock must allow that, and each LockDSP needs its own
// UnlockDSP.
AudioKitResult MixerAudioKit::LockDSP()
{
    m_DSPLock.Lock();
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::UnlockDSP()
{
    m_DSPLock.Unlock();
    return kAudioKitOK;
}

// Both halves are read under one lock, so they belong to the same moment. A clock of 0x100000005
// gives high 1 and low 5.
AudioKitResult MixerAudioKit::GetDSPClock(UInt32* high, UInt32* low) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(high != nullptr && low != nullptr, kAudioKitErrInvalidParam);
    *high = UInt32(m_Clock >> 32);
    *low = UInt32(m_Clock);
    return kAudioKitOK;
}

// --- Ownership checks: handles from callers are looked up, never trusted ---

bool MixerAudioKit::OwnsGroup(const AudioKitChannelGroup* group) const
{
    // Only addresses are compared and the pointer is not followed, so a released one can be asked
    // about. The lookups for sounds, units and reverbs work the same way.
    return group != nullptr &&
           std::any_of(m_Groups.begin(), m_Groups.end(), [group](const auto& g) { return g.get() == group; });
}

bool MixerAudioKit::OwnsSound(const AudioKitSound* sound) const
{
    return sound != nullptr &&
           std::any_of(m_Sounds.begin(), m_Sounds.end(), [sound](const auto& s) { return s.get() == sound; });
}

bool MixerAudioKit::OwnsDSP(const AudioKitDSP* dsp) const
{
    return dsp != nullptr && std::any_of(m_DSPs.begin(), m_DSPs.end(), [dsp](const auto& d) { return d.get() == dsp; });
}

// A handle has the slot in its low 32 bits and the serial in the high ones: 0x0000000300000005 is
// slot 5 with serial 3. A reused slot gets a new serial, so a handle kept from an earlier play
// finds nothing. Serial 0 means no channel, which makes handle 0 invalid.
MixerChannel* MixerAudioKit::FindChannel(AudioKitChannel handle) const
{
    UInt32 slot = UInt32(handle);
    UInt32 serial = UInt32(handle >> 32);
    if (serial == 0 || slot >= m_Channels.size())
        return nullptr;
    const MixerChannel& channel = m_Channels[slot];
    if (!channel.active || channel.serial != serial)
        return nullptr;
    // The cast lets the const getters start a channel's wave history. The pointer goes into
    // m_Channels, so it must not be kept past the lock.
    return const_cast<MixerChannel*>(&channel);
}

// --- Making things ---

AudioKitResult MixerAudioKit::CreateChannelGroup(const char* name, AudioKitChannelGroup** group)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(group != nullptr, kAudioKitErrInvalidParam);
    AUDIOKIT_REQUIRE(m_Initialized, kAudioKitErrInitialized);
    auto made = std::make_unique<AudioKitChannelGroup>();
    made->name = name ? name : "";
    made->parent = m_Groups.front().get(); // beside the master group, under the output's root
    made->history.Reset(m_OutputChannels);
    made->parent->children.push_back(made.get());
    *group = made.get();
    m_Groups.push_back(std::move(made));
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::CreateDSP(const AudioKitDSPDescription* description, AudioKitDSP** dsp)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(description != nullptr && dsp != nullptr, kAudioKitErrInvalidParam);
    AUDIOKIT_REQUIRE(description->channels >= 0 && description->channels <= 16, kAudioKitErrInvalidParam);
    auto made = std::make_unique<AudioKitDSP>();
    // The record is copied, so the caller's own need not outlive the call. The last byte of the
    // name is overwritten with a terminator: a name that fills all 32 bytes keeps 31.
    made->description = *description;
    made->description.name[sizeof(made->description.name) - 1] = '\0';
    made->userData = description->userData;
    *dsp = made.get();
    m_DSPs.push_back(std::move(made));
    return kAudioKitOK;
}

// The mixer type has no effect and is let through by its number; another type for which no effect
// is made is unsupported. The effect's starting values are copied, so the unit's parameters match
// it before the first SetDSPParameter.
AudioKitResult MixerAudioKit::CreateDSPByType(int type, AudioKitDSP** dsp)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(dsp != nullptr, kAudioKitErrInvalidParam);
    std::unique_ptr<AudioKitEffect> effect = MakeAudioKitEffect(type);
    AUDIOKIT_REQUIRE(type == kAudioKitDSPMixer || effect != nullptr, kAudioKitErrUnsupported);
    auto made = std::make_unique<AudioKitDSP>();
    made->type = type;
    if (effect)
        for (int i = 0; i < effect->GetParameterCount(); ++i)
            made->parameters[i] = effect->GetParameter(i);
    made->effect = std::move(effect);
    *dsp = made.get();
    m_DSPs.push_back(std::move(made));
    return kAudioKitOK;
}

// Expects the lock to be held and exactly one of sound and dsp to be set; PlaySound and PlayDSP
// see to both. The new channel starts in the master group, with the sound's own frequency and
// mode, or for a unit as a 2D channel at the output rate.
AudioKitResult MixerAudioKit::StartChannel(AudioKitSound* sound, AudioKitDSP* dsp, bool paused,
                                           AudioKitChannel* channel)
{
    AUDIOKIT_REQUIRE(m_Initialized, kAudioKitErrInitialized);
    if (sound != nullptr && sound->IsStream())
    {
        // A stream has one read position, so it plays on one channel at a time: a new play takes it over.
        if (MixerChannel* previous = FindChannel(sound->streamChannel))
            EndChannel(*previous);
        if (!sound->stream->Seek(0))
            return kAudioKitErrFileCouldNotSeek;
    }
    // The search comes after the takeover, so a stream can be restarted even when all slots were
    // taken: its old slot has just come free.
    auto freeSlot = std::find_if(m_Channels.begin(), m_Channels.end(), [](const auto& c) { return !c.active; });
    AUDIOKIT_REQUIRE(freeSlot != m_Channels.end(), kAudioKitErrChannelAlloc);
    MixerChannel& made = *freeSlot;
    // The serial outlives the slot's reset and skips 0 when it wraps: 0xFFFFFFFF is followed by 1,
    // because FindChannel takes 0 for no channel.
    UInt32 serial = made.serial + 1 == 0 ? 1 : made.serial + 1;
    // Rebuilt in place, so that nothing of the last play remains, such as its volume, pan or start
    // clock. The serial has to be read before this and written back after it.
    made.~MixerChannel();
    new (&made) MixerChannel();
    made.serial = serial;
    made.active = true;
    made.sound = sound;
    made.dsp = dsp;
    made.group = Master();
    made.paused = paused;
    if (sound)
    {
        made.frequency = sound->frequency;
        made.mode = sound->mode;
        if (sound->IsStream())
        {
            made.window.assign(std::size_t(MixerChannel::kStreamWindowFrames) * sound->channels, 0.0f);
            sound->streamChannel = made.Handle(UInt32(freeSlot - m_Channels.begin()));
        }
    }
    else
    {
        made.frequency = float(m_SampleRate);
        made.mode = kAudioKitMode2D;
        dsp->channel = made.Handle(UInt32(freeSlot - m_Channels.begin()));
    }
    *channel = made.Handle(UInt32(freeSlot - m_Channels.begin()));
    return kAudioKitOK;
}

// The channel must be an element of m_Channels, because its slot is found from its address. The
// serial is left alone, so the next start in this slot counts on from it. A stream's streamChannel
// is not cleared; FindChannel refuses the old handle because the slot is inactive or has a newer
// serial.
void MixerAudioKit::EndChannel(MixerChannel& channel)
{
    if (channel.dsp && channel.dsp->channel == channel.Handle(UInt32(&channel - m_Channels.data())))
        channel.dsp->channel = 0;
    channel.active = false;
    channel.sound = nullptr;
    channel.dsp = nullptr;
    channel.history.reset();
    channel.window = {};
}

AudioKitResult MixerAudioKit::PlaySound(AudioKitSound* sound, bool paused, AudioKitChannel* channel)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(channel != nullptr && OwnsSound(sound), kAudioKitErrInvalidParam);
    return StartChannel(sound, nullptr, paused, channel);
}

// A unit played by itself leaves its group's chain, and a play of it still running is ended, so
// dsp->channel has one live channel to name.
AudioKitResult MixerAudioKit::PlayDSP(AudioKitDSP* dsp, bool paused, AudioKitChannel* channel)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(channel != nullptr && OwnsDSP(dsp), kAudioKitErrInvalidParam);
    if (dsp->group)
        DetachDSP(dsp);
    if (MixerChannel* previous = FindChannel(dsp->channel))
        EndChannel(*previous);
    return StartChannel(nullptr, dsp, paused, channel);
}

// --- Channels ---

AudioKitResult MixerAudioKit::StopChannel(AudioKitChannel handle)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    EndChannel(*channel);
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetChannelPaused(AudioKitChannel handle, bool paused)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    channel->paused = paused;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetChannelPaused(AudioKitChannel handle, bool* paused) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(paused != nullptr, kAudioKitErrInvalidParam);
    *paused = channel->paused;
    return kAudioKitOK;
}

// The answer is set to false before the lookup, so a caller gets it even for a handle that has
// ended, along with the invalid-handle result. A paused channel counts as playing, since it keeps
// its slot.
AudioKitResult MixerAudioKit::IsChannelPlaying(AudioKitChannel handle, bool* playing) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(playing != nullptr, kAudioKitErrInvalidParam);
    *playing = false;
    AUDIOKIT_CHANNEL(channel, handle);
    *playing = true;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetChannelDelay(AudioKitChannel handle, UInt32 startHigh, UInt32 startLow)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    channel->startClock = AudioKitJoinClock(startHigh, startLow);
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetChannelDelay(AudioKitChannel handle, UInt32* startHigh, UInt32* startLow) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(startHigh != nullptr && startLow != nullptr, kAudioKitErrInvalidParam);
    *startHigh = UInt32(channel->startClock >> 32);
    *startLow = UInt32(channel->startClock);
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetChannelVolume(AudioKitChannel handle, float volume)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(IsFinite(volume), kAudioKitErrInvalidParam);
    channel->volume = std::clamp(volume, 0.0f, 1.0f);
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetChannelVolume(AudioKitChannel handle, float* volume) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(volume != nullptr, kAudioKitErrInvalidParam);
    *volume = channel->volume;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetChannelFrequency(AudioKitChannel handle, float frequency)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(IsFinite(frequency), kAudioKitErrInvalidParam);
    // A stream cannot read backwards; it holds still instead.
    channel->frequency = (channel->sound && channel->sound->IsStream()) ? std::max(frequency, 0.0f) : frequency;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetChannelFrequency(AudioKitChannel handle, float* frequency) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(frequency != nullptr, kAudioKitErrInvalidParam);
    *frequency = channel->frequency;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetChannelPan(AudioKitChannel handle, float pan)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(IsFinite(pan), kAudioKitErrInvalidParam);
    channel->pan = std::clamp(pan, -1.0f, 1.0f);
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetChannelMute(AudioKitChannel handle, bool mute)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    channel->mute = mute;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetChannelPriority(AudioKitChannel handle, int priority)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(priority >= 0 && priority <= 256, kAudioKitErrInvalidParam);
    channel->priority = priority;
    return kAudioKitOK;
}

namespace
{
// A position in frames from a value in a unit; false for a unit the kit does not know.
bool FramesFromUnit(UInt64 value, UInt32 unit, const AudioKitSound& sound, UInt64& frames)
{
    switch (unit)
    {
    case kAudioKitTimeUnitPCM:
        frames = value;
        return true;
    case kAudioKitTimeUnitMS:
        // The sound's own rate is used, not the channel's, so a pitch change does not alter what a
        // time means: 500 ms of a 44100 Hz sound is frame 22050 at any playing speed.
        frames = UInt64(double(value) * sound.frequency / 1000.0);
        return true;
    case kAudioKitTimeUnitPCMBytes:
        // A partial frame is dropped: byte 4003 of 16-bit stereo, at 4 bytes a frame, is frame
        // 1000. The lower bound of 1 keeps a format without a sample size from dividing by zero.
        frames = value / UInt64(std::max(1, AudioKitFormatBytes(sound.format) * sound.channels));
        return true;
    default:
        return false;
    }
}
// Fractions are dropped on the way back too, so a time need not return exactly: 1 ms at 44100 Hz
// is frame 44, and frame 44 reads as 0 ms.
bool UnitFromFrames(UInt64 frames, UInt32 unit, const AudioKitSound& sound, UInt64& value)
{
    switch (unit)
    {
    case kAudioKitTimeUnitPCM:
        value = frames;
        return true;
    case kAudioKitTimeUnitMS:
        value = UInt64(double(frames) * 1000.0 / sound.frequency);
        return true;
    case kAudioKitTimeUnitPCMBytes:
        value = frames * UInt64(AudioKitFormatBytes(sound.format) * sound.channels);
        return true;
    default:
        return false;
    }
}
} // namespace

AudioKitResult MixerAudioKit::SetChannelPosition(AudioKitChannel handle, UInt32 position, UInt32 unit)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(channel->sound != nullptr, kAudioKitErrUnsupported);
    UInt64 frames = 0;
    AUDIOKIT_REQUIRE(FramesFromUnit(position, unit, *channel->sound, frames), kAudioKitErrInvalidParam);
    // The end is not a valid place: a sound of 1000 frames takes 0 to 999.
    AUDIOKIT_REQUIRE(frames < channel->sound->frames, kAudioKitErrInvalidParam);
    if (channel->sound->IsStream())
    {
        // The window is emptied only after the seek has worked, so a refused seek leaves the
        // channel's position and window as they were. Then windowBase moves to the new frame with
        // nothing in the window, so frames read before the jump no longer count.
        AUDIOKIT_REQUIRE(channel->sound->stream->Seek(frames), kAudioKitErrFileCouldNotSeek);
        channel->windowBase = frames;
        channel->windowFrames = 0;
    }
    channel->position = double(frames);
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetChannelPosition(AudioKitChannel handle, UInt32* position, UInt32 unit) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(position != nullptr, kAudioKitErrInvalidParam);
    AUDIOKIT_REQUIRE(channel->sound != nullptr, kAudioKitErrUnsupported);
    UInt64 value = 0;
    // The position's fraction is cut off. The result is then held to 32 bits, which a long sound
    // can pass in bytes: float stereo, at 8 bytes a frame, reaches 2^32 at frame 536870912.
    AUDIOKIT_REQUIRE(UnitFromFrames(UInt64(channel->position), unit, *channel->sound, value), kAudioKitErrInvalidParam);
    *position = UInt32(std::min<UInt64>(value, 0xffffffffu));
    return kAudioKitOK;
}

// Only the loop and the 2D/3D bits can change, and each set is replaced only when the mode names
// one of its bits. Passing loop-normal (0x2) to a channel at 0x11 (3D, loop off) gives 0x12, with
// the 3D bit kept. Other bits are ignored without an error.
AudioKitResult MixerAudioKit::SetChannelMode(AudioKitChannel handle, UInt32 mode)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    UInt32 loop = kAudioKitModeLoopOff | kAudioKitModeLoopNormal | kAudioKitModeLoopBidi;
    UInt32 space = kAudioKitMode2D | kAudioKitMode3D;
    if (mode & loop)
        channel->mode = (channel->mode & ~loop) | (mode & loop);
    if (mode & space)
        channel->mode = (channel->mode & ~space) | (mode & space);
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetChannelMode(AudioKitChannel handle, UInt32* mode) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(mode != nullptr, kAudioKitErrInvalidParam);
    *mode = channel->mode;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetChannelUserData(AudioKitChannel handle, void* userData)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    channel->userData = userData;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetChannelUserData(AudioKitChannel handle, void** userData) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(userData != nullptr, kAudioKitErrInvalidParam);
    *userData = channel->userData;
    return kAudioKitOK;
}

// Null sends the channel back to the master group, so a playing channel is not left without a
// group.
AudioKitResult MixerAudioKit::SetChannelGroup(AudioKitChannel handle, AudioKitChannelGroup* group)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(group == nullptr || OwnsGroup(group), kAudioKitErrInvalidParam);
    channel->group = group ? group : Master();
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetChannelGroup(AudioKitChannel handle, AudioKitChannelGroup** group) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(group != nullptr, kAudioKitErrInvalidParam);
    *group = channel->group;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetChannel3DAttributes(AudioKitChannel handle, const Vector3f* position,
                                                     const Vector3f* velocity)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    if (position)
        channel->position3D = *position;
    if (velocity)
        channel->velocity3D = *velocity;
    return kAudioKitOK;
}

// Equal distances are allowed; a maximum below the minimum is refused, not swapped.
AudioKitResult MixerAudioKit::SetChannel3DMinMaxDistance(AudioKitChannel handle, float minDistance, float maxDistance)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(IsFinite(minDistance) && IsFinite(maxDistance) && minDistance >= 0.0f &&
                         maxDistance >= minDistance,
                     kAudioKitErrInvalidParam);
    channel->minDistance = minDistance;
    channel->maxDistance = maxDistance;
    return kAudioKitOK;
}

// No separate check for NaN is needed: a NaN fails the comparisons and the call is refused. The
// inner angle may not pass the outer one, so 90 and 180 are taken while 180 and 90 are not.
AudioKitResult MixerAudioKit::SetChannel3DConeSettings(AudioKitChannel handle, float insideAngle, float outsideAngle,
                                                       float outsideVolume)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(insideAngle >= 0.0f && insideAngle <= outsideAngle && outsideAngle <= 360.0f &&
                         outsideVolume >= 0.0f && outsideVolume <= 1.0f,
                     kAudioKitErrInvalidParam);
    channel->coneInside = insideAngle;
    channel->coneOutside = outsideAngle;
    channel->coneOutsideVolume = outsideVolume;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetChannel3DPanLevel(AudioKitChannel handle, float level)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(IsFinite(level), kAudioKitErrInvalidParam);
    channel->panLevel = std::clamp(level, 0.0f, 1.0f);
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetChannel3DSpread(AudioKitChannel handle, float angle)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(IsFinite(angle), kAudioKitErrInvalidParam);
    channel->spread = std::clamp(angle, 0.0f, 360.0f);
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetChannel3DDopplerLevel(AudioKitChannel handle, float level)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(IsFinite(level), kAudioKitErrInvalidParam);
    channel->dopplerLevel = std::clamp(level, 0.0f, 5.0f);
    return kAudioKitOK;
}

// Reads the channel's recent output from a history that takes no memory until someone asks. The
// first call makes it and so reads silence. EndChannel drops it, and the next play in the slot
// starts without one.
AudioKitResult MixerAudioKit::GetChannelWaveData(AudioKitChannel handle, float* values, int numValues,
                                                 int channelOffset) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(values != nullptr, kAudioKitErrInvalidParam);
    if (!channel->history)
    {
        // Recording starts with the first question; until then the channel has been silent to the caller.
        channel->history = std::make_unique<AudioKitWaveHistory>();
        channel->history->Reset(m_OutputChannels);
    }
    return channel->history->Read(values, numValues, channelOffset) ? kAudioKitOK : kAudioKitErrInvalidParam;
}

// Shares the history with GetChannelWaveData, so either call starts the recording for both. The
// bin count must be a power of two from 64 to 8192, or AudioKitSpectrum refuses it.
AudioKitResult MixerAudioKit::GetChannelSpectrum(AudioKitChannel handle, float* values, int numValues,
                                                 int channelOffset, int window) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_CHANNEL(channel, handle);
    AUDIOKIT_REQUIRE(values != nullptr, kAudioKitErrInvalidParam);
    if (!channel->history)
    {
        channel->history = std::make_unique<AudioKitWaveHistory>();
        channel->history->Reset(m_OutputChannels);
    }
    return AudioKitSpectrum(*channel->history, values, numValues, channelOffset, window) ? kAudioKitOK
                                                                                         : kAudioKitErrInvalidParam;
}

// --- Channel groups ---

AudioKitResult MixerAudioKit::AddChannelGroup(AudioKitChannelGroup* parent, AudioKitChannelGroup* child)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsGroup(parent) && OwnsGroup(child), kAudioKitErrInvalidParam);
    AUDIOKIT_REQUIRE(child != m_Groups.front().get() && child != Master(), kAudioKitErrInvalidParam);
    // Walks from the new parent up to the root. With group A above group B, moving A under B meets
    // A on the way and is refused; moving a group under itself fails at the first step.
    for (AudioKitChannelGroup* up = parent; up != nullptr; up = up->parent)
        AUDIOKIT_REQUIRE(up != child, kAudioKitErrInvalidParam); // the tree must stay a tree
    // Taken out of the old list before it goes into the new one, so a group has one place in the
    // tree. Naming its present parent again moves it to the end.
    auto& siblings = child->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
    child->parent = parent;
    parent->children.push_back(child);
    return kAudioKitOK;
}

// Asking for the master's parent hands out the hidden root, which is why the operations that move
// or free groups test for the root by address.
AudioKitResult MixerAudioKit::GetParentChannelGroup(AudioKitChannelGroup* group, AudioKitChannelGroup** parent) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsGroup(group) && parent != nullptr, kAudioKitErrInvalidParam);
    *parent = group->parent;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::AddChannelGroupDSP(AudioKitChannelGroup* group, AudioKitDSP* dsp)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsGroup(group) && OwnsDSP(dsp), kAudioKitErrInvalidParam);
    // Leaving the old chain first keeps a unit in one chain at a time. Adding it to the group it
    // is already in moves it to the end.
    DetachDSP(dsp);
    group->dsps.push_back(dsp);
    dsp->group = group;
    return kAudioKitOK;
}

// Only the lower end is held, so a group can amplify: 2.0 stays 2.0, where a channel's volume
// would stop at 1.
AudioKitResult MixerAudioKit::SetChannelGroupVolume(AudioKitChannelGroup* group, float volume)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsGroup(group) && IsFinite(volume), kAudioKitErrInvalidParam);
    group->volume = std::max(volume, 0.0f);
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetChannelGroupVolume(AudioKitChannelGroup* group, float* volume) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsGroup(group) && volume != nullptr, kAudioKitErrInvalidParam);
    *volume = group->volume;
    return kAudioKitOK;
}

// Takes a group out of the tree without losing what hangs on it: its child groups and channels go
// up to the parent, and its units are left in no chain but still owned by m_DSPs. The group needs
// a parent, so the root must not come here.
void MixerAudioKit::DetachGroup(AudioKitChannelGroup* group)
{
    AudioKitChannelGroup* parent = group->parent;
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), group), siblings.end());
    for (AudioKitChannelGroup* child : group->children)
    {
        child->parent = parent;
        parent->children.push_back(child);
    }
    // Ended slots are moved along with live ones, so no slot keeps a pointer to a freed group.
    for (MixerChannel& channel : m_Channels)
        if (channel.group == group)
            channel.group = parent;
    for (AudioKitDSP* dsp : group->dsps)
        dsp->group = nullptr;
}

// The group is detached first, because erasing it from m_Groups destroys it. The root and the
// master are refused, since new groups and new channels are placed under them.
AudioKitResult MixerAudioKit::ReleaseChannelGroup(AudioKitChannelGroup* group)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsGroup(group) && group != m_Groups.front().get() && group != Master(),
                     kAudioKitErrInvalidParam);
    DetachGroup(group);
    m_Groups.erase(std::find_if(m_Groups.begin(), m_Groups.end(), [group](const auto& g) { return g.get() == group; }));
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetChannelGroupWaveData(AudioKitChannelGroup* group, float* values, int numValues,
                                                      int channelOffset) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsGroup(group) && values != nullptr, kAudioKitErrInvalidParam);
    return group->history.Read(values, numValues, channelOffset) ? kAudioKitOK : kAudioKitErrInvalidParam;
}

AudioKitResult MixerAudioKit::GetChannelGroupSpectrum(AudioKitChannelGroup* group, float* values, int numValues,
                                                      int channelOffset, int window) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsGroup(group) && values != nullptr, kAudioKitErrInvalidParam);
    return AudioKitSpectrum(group->history, values, numValues, channelOffset, window) ? kAudioKitOK
                                                                                      : kAudioKitErrInvalidParam;
}

// --- DSP units ---

void MixerAudioKit::DetachDSP(AudioKitDSP* dsp)
{
    if (dsp->group)
    {
        auto& chain = dsp->group->dsps;
        chain.erase(std::remove(chain.begin(), chain.end(), dsp), chain.end());
        dsp->group = nullptr;
    }
}

// Takes the unit out of both places it can be in use, a group's chain and a channel of its own,
// but keeps it and its parameters for later use.
AudioKitResult MixerAudioKit::RemoveDSP(AudioKitDSP* dsp)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsDSP(dsp), kAudioKitErrInvalidParam);
    DetachDSP(dsp);
    if (MixerChannel* channel = FindChannel(dsp->channel))
        EndChannel(*channel);
    dsp->channel = 0;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetDSPBypass(AudioKitDSP* dsp, bool bypass)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsDSP(dsp), kAudioKitErrInvalidParam);
    dsp->bypass = bypass;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetDSPBypass(AudioKitDSP* dsp, bool* bypass) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsDSP(dsp) && bypass != nullptr, kAudioKitErrInvalidParam);
    *bypass = dsp->bypass;
    return kAudioKitOK;
}

// The value is read back after the effect has clamped it, so parameters holds what is in force. A
// unit without an effect has no ranges, and a finite value for index 0 to 15 is stored as given.
AudioKitResult MixerAudioKit::SetDSPParameter(AudioKitDSP* dsp, int index, float value)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsDSP(dsp) && index >= 0 && index < 16 && IsFinite(value), kAudioKitErrInvalidParam);
    if (dsp->effect)
    {
        // An effect keeps the value clamped to its parameter's range, and has no parameters past its table.
        AUDIOKIT_REQUIRE(dsp->effect->SetParameter(index, value), kAudioKitErrInvalidParam);
        value = dsp->effect->GetParameter(index);
    }
    dsp->parameters[index] = value;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetDSPUserData(AudioKitDSP* dsp, void* userData)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsDSP(dsp), kAudioKitErrInvalidParam);
    dsp->userData = userData;
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::GetDSPUserData(AudioKitDSP* dsp, void** userData) const
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsDSP(dsp) && userData != nullptr, kAudioKitErrInvalidParam);
    *userData = dsp->userData;
    return kAudioKitOK;
}

// RemoveDSP takes the lock a second time on this thread. It has to run before the erase, or a
// chain or channel would keep a pointer to a destroyed unit.
AudioKitResult MixerAudioKit::ReleaseDSP(AudioKitDSP* dsp)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsDSP(dsp), kAudioKitErrInvalidParam);
    RemoveDSP(dsp);
    m_DSPs.erase(std::find_if(m_DSPs.begin(), m_DSPs.end(), [dsp](const auto& d) { return d.get() == dsp; }));
    return kAudioKitOK;
}

// --- 3D reverbs ---

bool MixerAudioKit::OwnsReverb(const AudioKitReverb* reverb) const
{
    return reverb != nullptr &&
           std::any_of(m_Reverbs.begin(), m_Reverbs.end(), [reverb](const auto& r) { return r.get() == reverb; });
}

// Makes a reverb that starts on preset 0, the off setting. It goes into m_Reverbs before
// SetReverbProperties is called, because that function looks it up there and would refuse it
// otherwise.
AudioKitResult MixerAudioKit::CreateReverb(AudioKitReverb** reverb)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(reverb != nullptr, kAudioKitErrInvalidParam);
    AUDIOKIT_REQUIRE(m_Initialized, kAudioKitErrInitialized);
    auto made = std::make_unique<AudioKitReverb>();
    made->effect = MakeAudioKitEffect(kAudioKitDSPSfxReverb);
    made->effect->SetParameter(0, -10000.0f); // the dry sound is already in the mix
    *reverb = made.get();
    m_Reverbs.push_back(std::move(made));
    SetReverbProperties(*reverb, AudioKitReverbPreset(0));
    return kAudioKitOK;
}

// A null position keeps the old one, while both distances are replaced on each successful call.
AudioKitResult MixerAudioKit::SetReverb3DAttributes(AudioKitReverb* reverb, const Vector3f* position, float minDistance,
                                                    float maxDistance)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsReverb(reverb) && IsFinite(minDistance) && IsFinite(maxDistance) && minDistance >= 0.0f &&
                         maxDistance >= 0.0f,
                     kAudioKitErrInvalidParam);
    if (position)
        reverb->position = *position;
    reverb->minDistance = minDistance;
    reverb->maxDistance = maxDistance;
    return kAudioKitOK;
}

// A value's place in the array is its parameter index, so the order must match the effect's table.
// Index 0 is fixed at -10000 millibels, which is silence, so that a change of properties does not
// bring the dry sound back. Fields without a parameter, such as environmentSize and flags, are not
// passed on.
AudioKitResult MixerAudioKit::SetReverbProperties(AudioKitReverb* reverb, const AudioKitReverbProperties* properties)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsReverb(reverb) && properties != nullptr, kAudioKitErrInvalidParam);
    // The reverb unit's parameters in its order, from the record; the unit holds each to its range.
    const float values[] = {-10000.0f,
                            float(properties->room),
                            float(properties->roomHF),
                            properties->decayTime,
                            properties->decayHFRatio,
                            float(properties->reflections),
                            properties->reflectionsDelay,
                            float(properties->reverb),
                            properties->reverbDelay,
                            properties->diffusion,
                            properties->density,
                            properties->hfReference,
                            float(properties->roomLF),
                            properties->lfReference};
    // SetParameter skips a value that is not finite and leaves the earlier one in force, while the
    // rest are still set.
    for (int i = 0; i < int(std::size(values)); ++i)
        reverb->effect->SetParameter(i, values[i]);
    return kAudioKitOK;
}

AudioKitResult MixerAudioKit::SetReverbActive(AudioKitReverb* reverb, bool active)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsReverb(reverb), kAudioKitErrInvalidParam);
    reverb->active = active;
    return kAudioKitOK;
}

// Erasing destroys the effect with its delay lines, under the lock so that no block is being mixed
// through them.
AudioKitResult MixerAudioKit::ReleaseReverb(AudioKitReverb* reverb)
{
    AUDIOKIT_LOCKED;
    AUDIOKIT_REQUIRE(OwnsReverb(reverb), kAudioKitErrInvalidParam);
    m_Reverbs.erase(
        std::find_if(m_Reverbs.begin(), m_Reverbs.end(), [reverb](const auto& r) { return r.get() == reverb; }));
    return kAudioKitOK;
}
