#pragma once
// VertexData: a mesh's vertices, up to six channels (VertexChannel in VBO.h) laid out in up to four streams inside
// one memory block. Inside a stream each vertex holds its channels in ascending channel order without padding; the
// streams follow one another, each starting at a multiple of its alignment. In practice every layout derives from
// the default one, so a mesh holds a single interleaved stream at offset 0.
//
// The block is owned, 32-byte aligned, allocated under "VertexData" with 16 spare bytes after the data, and null
// until the first resize or read.

#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/Types.h"

enum
{
    kMaxVertexStreams = 4,
    kAllVertexChannelsMask = (1 << kVertexChannelCount) - 1,
};

// Most vertices a VertexData holds: all six channels of that many vertices (60 bytes each) still fit one block whose
// size the stored form's signed 32-bit count can state, so no later resize of a held count overflows a size.
constexpr UInt32 kMaxVertexCount = 0x7FFFFFFFu / 60u;

// Bytes of one element of each channel: {12, 12, 4, 8, 8, 16}.
extern const UInt8 VertexChannelSize[kVertexChannelCount];
// Bytes of the channels of a mask laid out one after another.
UInt32 VertexChannelMaskSize(UInt32 channelMask);

// One stream of the layout.
struct StreamInfo
{
    DECLARE_SERIALIZE(StreamInfo)
    UInt32 channelMask = 0;
    UInt32 offset = 0; // of the stream's first vertex inside the block
    UInt32 stride = 0; // bytes per vertex in this stream; 0 for an empty stream
    UInt32 align = 16; // power of two that offset is a multiple of

    // channelMask and align as given, offset 0, stride from the mask.
    void Reset(UInt32 mask, UInt32 alignment);
    bool operator==(const StreamInfo& other) const = default;
};

typedef StreamInfo VertexStreamsLayout[kMaxVertexStreams];
// Stream 0 holds all six channels (stride 60); streams 1 to 3 are empty. Every layout the engine builds starts here.
extern const VertexStreamsLayout DefaultStreamLayout;

// Where a channel lies: the byte offset of vertex 0's element inside the block and the stride of its stream;
// offset -1 and stride 0 for an absent channel.
struct ChannelInfo
{
    SInt32 offset = -1;
    UInt32 stride = 0;
    bool IsValid() const { return offset >= 0; }
};

// A walk over one channel: a pointer to a first element and the byte step to the next; null for an absent channel.
template <class T> class StrideIterator
{
public:
    StrideIterator() = default;
    StrideIterator(void* data, UInt32 stride) : m_Data(static_cast<UInt8*>(data)), m_Stride(stride) {}

    T& operator*() const { return *reinterpret_cast<T*>(m_Data); }
    T* operator->() const { return reinterpret_cast<T*>(m_Data); }
    T& operator[](std::ptrdiff_t index) const { return *reinterpret_cast<T*>(m_Data + index * m_Stride); }
    StrideIterator& operator++()
    {
        m_Data += m_Stride;
        return *this;
    }
    StrideIterator operator+(std::ptrdiff_t count) const { return StrideIterator(m_Data + count * m_Stride, m_Stride); }
    bool operator==(const StrideIterator& other) const { return m_Data == other.m_Data; }
    bool operator!=(const StrideIterator& other) const { return m_Data != other.m_Data; }

    void* GetPointer() const { return m_Data; }
    UInt32 GetStride() const { return m_Stride; }
    bool IsNull() const { return m_Data == nullptr; }

private:
    UInt8* m_Data = nullptr;
    UInt32 m_Stride = 0;
};

class VertexData
{
public:
    DECLARE_SERIALIZE(VertexData)

    VertexData();
    ~VertexData();
    VertexData(const VertexData&) = delete;
    VertexData& operator=(const VertexData&) = delete;

    // Lays the data out for the count and mask with the layout template (null: DefaultStreamLayout), keeping the
    // channels present before and after for the first min(old, new) vertices. New channels and vertices hold
    // undefined bytes until the caller writes them. vertexCount is at most kMaxVertexCount. False when the block
    // cannot be allocated (the memory manager has reported it): the data is then left as it was.
    bool Resize(UInt32 vertexCount, UInt32 channelMask, const StreamInfo* layoutTemplate = nullptr);
    // Exchanges every field with other, the block included.
    void Swap(VertexData& other);
    // Byte-swaps the float channels of every vertex in place; colours keep their byte order.
    void SwapEndianess();

    UInt32 GetChannelMask() const { return m_CurrentChannels; }
    bool HasChannel(int channel) const { return (m_CurrentChannels & (1u << channel)) != 0; }
    UInt32 GetVertexCount() const { return m_VertexCount; }
    UInt32 GetDataSize() const { return m_DataSize; }
    UInt32 GetBytesPerVertex() const { return m_BytesPerVertex; }
    UInt8* GetDataPtr() const { return m_Data; }
    const ChannelInfo& GetChannel(int channel) const { return m_Channels[channel]; }
    const StreamInfo& GetStream(int stream) const { return m_Streams[stream]; }
    const StreamInfo* GetStreams() const { return m_Streams; }
    // True when at most stream 0 holds data, at offset 0 (the layout every device hand-off expects).
    bool HasSingleInterleavedStream() const;
    // True after a read whose stored layout did not fit its bytes (a channel outside every stream or in two, a stream
    // alignment that is not a power of two, fewer bytes than the vertices need, more than kMaxVertexCount vertices)
    // or whose block could not be allocated: the data was left empty.
    bool WasLayoutRefused() const { return m_LayoutRefused; }

    // The channel's walk from vertex 0, or a null walk (with the channel's stride) when it is absent.
    template <class T> StrideIterator<T> MakeStrideIterator(int channel) const
    {
        const ChannelInfo& info = m_Channels[channel];
        return info.IsValid() ? StrideIterator<T>(m_Data + info.offset, info.stride)
                              : StrideIterator<T>(nullptr, info.stride);
    }
    template <class T> StrideIterator<T> MakeEndIterator(int channel) const
    {
        return MakeStrideIterator<T>(channel) + m_VertexCount;
    }

private:
    static void ComputeChannels(const StreamInfo* streams, UInt32 channelMask, ChannelInfo* channels);
    static void SwapBlockEndianess(UInt8* data, const StreamInfo* streams, UInt32 vertexCount);
    void FreeData();

    StreamInfo m_Streams[kMaxVertexStreams];
    ChannelInfo m_Channels[kVertexChannelCount];
    UInt32 m_BytesPerVertex = 0;
    UInt8* m_Data = nullptr;
    UInt32 m_CurrentChannels = 0;
    UInt32 m_VertexCount = 0;
    UInt32 m_DataSize = 0;
    bool m_LayoutRefused = false;
};
