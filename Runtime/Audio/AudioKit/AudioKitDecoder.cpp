/*
 * Plays headerless PCM from memory: the open function checks the layout, then the source it
 * returns owns the bytes and converts them to float at each read, from a position that reads
 * advance and seeks set.
 */
#include "Runtime/Audio/AudioKit/AudioKitDecoder.h"

#include "Runtime/Audio/AudioKit/AudioKitPCM.h"

#include <algorithm>

namespace
{
// Headerless PCM held in memory.
class RawPCMSource : public AudioKitFrameSource
{
public:
    RawPCMSource(std::vector<UInt8> bytes, int format, int channels)
        : m_Bytes(std::move(bytes)), m_Format(format), m_Channels(channels),
          m_FrameBytes(UInt64(AudioKitFormatBytes(format)) * channels), m_Frames(m_Bytes.size() / m_FrameBytes)
    {
    }
    UInt32 Read(float* out, UInt32 frames) override
    {
        // m_Next never passes m_Frames, so this cannot wrap; at the end it gives 0.
        UInt64 count = std::min<UInt64>(frames, m_Frames - m_Next);
        AudioKitPCMToFloat(m_Bytes.data() + m_Next * m_FrameBytes, m_Format, out, std::size_t(count) * m_Channels);
        m_Next += count;
        return UInt32(count);
    }
    bool Seek(UInt64 frame) override
    {
        // Seeking to the very end is allowed.
        if (frame > m_Frames)
            return false;
        m_Next = frame;
        return true;
    }

private:
    std::vector<UInt8> m_Bytes;
    int m_Format;
    int m_Channels;
    UInt64 m_FrameBytes;
    // Declared after the two members it is computed from, since initialization follows declaration
    // order. A partial last frame is dropped: 10 bytes at 4 a frame give 2.
    UInt64 m_Frames;
    UInt64 m_Next = 0;
};
} // namespace

std::unique_ptr<AudioKitFrameSource> AudioKitOpenRawPCM(std::vector<UInt8> bytes, int format, int channels)
{
    // A zero sample size or channel count would make the constructor divide by zero.
    if (AudioKitFormatBytes(format) == 0 || channels < 1 || channels > 16)
        return nullptr;
    return std::make_unique<RawPCMSource>(std::move(bytes), format, channels);
}
