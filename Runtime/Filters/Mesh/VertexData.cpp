#include "Runtime/Filters/Mesh/VertexData.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Serialize/SwapEndianBytes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/Check.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace
{
// The block is 32-byte aligned for the vector units and carries spare bytes after the data, so a 16-byte load of
// the last element never reads past the allocation.
constexpr int kVertexDataAlignment = 32;
constexpr UInt32 kVertexDataPadding = 16;

UInt8* AllocateVertexBlock(UInt32 dataSize)
{
    return static_cast<UInt8*>(
        TAVIX_MALLOC_ALIGNED(kMemVertexData, std::size_t(dataSize) + kVertexDataPadding, kVertexDataAlignment));
}

bool IsPowerOfTwo(UInt32 value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// Lays the streams out for the mask and count: each non-empty stream starts at the first multiple of its align
// after the previous one. Answers the end of the last stream in 64 bits so that a stored count whose size does not
// fit 32 bits is seen before anything is sized from it.
UInt64 LayOutStreams(StreamInfo* streams, UInt32 channelMask, UInt64 vertexCount, UInt32& bytesPerVertex)
{
    UInt64 end = 0;
    bytesPerVertex = 0;
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        StreamInfo& stream = streams[s];
        const UInt32 mask = channelMask & stream.channelMask;
        stream.channelMask = mask;
        stream.stride = VertexChannelMaskSize(mask);
        stream.offset = 0;
        if (mask == 0)
            continue;
        const UInt64 align = stream.align;
        end = (end + align - 1) & ~(align - 1);
        stream.offset = UInt32(end);
        end += vertexCount * stream.stride;
        bytesPerVertex += stream.stride;
    }
    return end;
}

// Copies the first vertexCount elements of every channel in channelMask from one layout to another.
void CopyVertexChannels(UInt32 vertexCount, UInt32 channelMask, const UInt8* source, const ChannelInfo* sourceChannels,
                        UInt8* destination, const ChannelInfo* destinationChannels)
{
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if ((channelMask & (1u << channel)) == 0)
            continue;
        const ChannelInfo& from = sourceChannels[channel];
        const ChannelInfo& to = destinationChannels[channel];
        if (!from.IsValid() || !to.IsValid())
            continue;
        const UInt32 size = VertexChannelSize[channel];
        const UInt8* in = source + from.offset;
        UInt8* out = destination + to.offset;
        for (UInt32 v = 0; v < vertexCount; ++v)
        {
            std::memcpy(out, in, size);
            in += from.stride;
            out += to.stride;
        }
    }
}

// True when the layout is a single non-empty stream at offset 0, whatever stream holds it.
bool IsSingleStreamAtZero(const StreamInfo* streams, UInt32& stride)
{
    int nonEmpty = 0;
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        if (streams[s].stride == 0)
            continue;
        ++nonEmpty;
        stride = streams[s].stride;
        if (streams[s].offset != 0)
            return false;
    }
    return nonEmpty == 1;
}

const char* const kStreamFieldNames[kMaxVertexStreams] = {"m_Streams[0]", "m_Streams[1]", "m_Streams[2]",
                                                          "m_Streams[3]"};
} // namespace

const UInt8 VertexChannelSize[kVertexChannelCount] = {12, 12, 4, 8, 8, 16};

const VertexStreamsLayout DefaultStreamLayout = {
    {kAllVertexChannelsMask, 0, 60, 16}, {0, 0, 0, 16}, {0, 0, 0, 16}, {0, 0, 0, 16}};

UInt32 VertexChannelMaskSize(UInt32 channelMask)
{
    UInt32 size = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        if (channelMask & (1u << channel))
            size += VertexChannelSize[channel];
    return size;
}

void StreamInfo::Reset(UInt32 mask, UInt32 alignment)
{
    channelMask = mask;
    offset = 0;
    stride = VertexChannelMaskSize(mask);
    align = alignment;
}

template <class TransferFunction> void StreamInfo::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(channelMask, "channelMask", kHideInEditorMask);
    transfer.Transfer(offset, "offset", kHideInEditorMask);
    transfer.Transfer(stride, "stride", kHideInEditorMask);
    transfer.Transfer(align, "align", kHideInEditorMask);
}

TAVIX_INSTANTIATE_TRANSFER(StreamInfo)

VertexData::VertexData()
{
    std::copy(DefaultStreamLayout, DefaultStreamLayout + kMaxVertexStreams, m_Streams);
}

VertexData::~VertexData()
{
    FreeData();
}

void VertexData::FreeData()
{
    TAVIX_FREE(kMemVertexData, m_Data);
    m_Data = nullptr;
}

void VertexData::ComputeChannels(const StreamInfo* streams, UInt32 channelMask, ChannelInfo* channels)
{
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        channels[channel] = ChannelInfo();
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        const StreamInfo& stream = streams[s];
        const UInt32 mask = channelMask & stream.channelMask;
        UInt32 running = 0;
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
        {
            if ((mask & (1u << channel)) == 0)
                continue;
            channels[channel].offset = SInt32(stream.offset + running);
            channels[channel].stride = stream.stride;
            running += VertexChannelSize[channel];
        }
    }
}

bool VertexData::Resize(UInt32 vertexCount, UInt32 channelMask, const StreamInfo* layoutTemplate)
{
    TAVIX_ASSERT(vertexCount <= kMaxVertexCount);
    if (layoutTemplate == nullptr)
        layoutTemplate = DefaultStreamLayout;

    // The new layout is made aside and replaces the old one only with its block, so a failed allocation leaves the
    // data exactly as it was.
    StreamInfo streams[kMaxVertexStreams];
    std::copy(layoutTemplate, layoutTemplate + kMaxVertexStreams, streams);
    UInt32 bytesPerVertex = 0;
    UInt32 size = m_DataSize;
    if (layoutTemplate == m_Streams && channelMask == m_CurrentChannels && vertexCount == m_VertexCount)
    {
        for (const StreamInfo& stream : streams)
            bytesPerVertex += stream.stride;
    }
    else
        size = UInt32(LayOutStreams(streams, channelMask, vertexCount, bytesPerVertex));
    ChannelInfo channels[kVertexChannelCount];
    ComputeChannels(streams, channelMask, channels);

    UInt8* data = nullptr;
    UInt32 oldStride = 0;
    UInt32 newStride = 0;
    if (m_Data != nullptr && channelMask == m_CurrentChannels && IsSingleStreamAtZero(m_Streams, oldStride) &&
        IsSingleStreamAtZero(streams, newStride) && oldStride == newStride)
    {
        // Same interleaved layout: the leading vertices are already where they belong. A failed reallocation keeps
        // the old block.
        data = static_cast<UInt8*>(ReallocateMemory(m_Data, std::size_t(size) + kVertexDataPadding,
                                                    kVertexDataAlignment, kMemVertexData, 0, __FILE__, __LINE__));
        if (data == nullptr)
            return false;
    }
    else
    {
        data = AllocateVertexBlock(size);
        if (data == nullptr)
            return false;
        if (m_Data != nullptr)
        {
            CopyVertexChannels(std::min(m_VertexCount, vertexCount), m_CurrentChannels & channelMask, m_Data,
                               m_Channels, data, channels);
            FreeData();
        }
    }
    std::copy(streams, streams + kMaxVertexStreams, m_Streams);
    std::copy(channels, channels + kVertexChannelCount, m_Channels);
    m_BytesPerVertex = bytesPerVertex;
    m_Data = data;
    m_DataSize = size;
    m_CurrentChannels = channelMask;
    m_VertexCount = vertexCount;
    return true;
}

void VertexData::Swap(VertexData& other)
{
    if (&other == this)
        return;
    std::swap(m_Streams, other.m_Streams);
    std::swap(m_Channels, other.m_Channels);
    std::swap(m_BytesPerVertex, other.m_BytesPerVertex);
    std::swap(m_Data, other.m_Data);
    std::swap(m_CurrentChannels, other.m_CurrentChannels);
    std::swap(m_VertexCount, other.m_VertexCount);
    std::swap(m_DataSize, other.m_DataSize);
    std::swap(m_LayoutRefused, other.m_LayoutRefused);
}

void VertexData::SwapEndianess()
{
    if (m_Data != nullptr)
        SwapBlockEndianess(m_Data, m_Streams, m_VertexCount);
}

void VertexData::SwapBlockEndianess(UInt8* data, const StreamInfo* streams, UInt32 vertexCount)
{
    // Every stream that holds data is turned, the first one empty or not: a layout whose channels all live in a
    // later stream must not keep big-endian floats.
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        const StreamInfo& stream = streams[s];
        if (stream.stride == 0)
            continue;
        UInt8* vertex = data + stream.offset;
        for (UInt32 v = 0; v < vertexCount; ++v, vertex += stream.stride)
        {
            UInt8* element = vertex;
            for (int channel = 0; channel < kVertexChannelCount; ++channel)
            {
                if ((stream.channelMask & (1u << channel)) == 0)
                    continue;
                // Colours are four single bytes: nothing to reverse.
                if (channel != kVertexChannelColor)
                {
                    for (UInt32 word = 0; word < VertexChannelSize[channel]; word += 4)
                    {
                        UInt32 bits;
                        std::memcpy(&bits, element + word, 4);
                        SwapEndianBytes(bits);
                        std::memcpy(element + word, &bits, 4);
                    }
                }
                element += VertexChannelSize[channel];
            }
        }
    }
}

bool VertexData::HasSingleInterleavedStream() const
{
    if (m_Streams[0].stride != 0 && m_Streams[0].offset != 0)
        return false;
    for (int s = 1; s < kMaxVertexStreams; ++s)
        if (m_Streams[s].stride != 0)
            return false;
    return true;
}

template <class TransferFunction> void VertexData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_CurrentChannels, "m_CurrentChannels", kHideInEditorMask);
    transfer.Transfer(m_VertexCount, "m_VertexCount", kHideInEditorMask);
    for (int s = 0; s < kMaxVertexStreams; ++s)
        transfer.Transfer(m_Streams[s], kStreamFieldNames[s]);

    if constexpr (TransferFunction::IsGeneratingTypeTree())
    {
        transfer.EnterTypelessData("m_DataSize", SInt32(m_DataSize), kHideInEditorMask);
        transfer.EndTypelessData();
    }
    else if constexpr (TransferFunction::IsWriting())
    {
        transfer.WriteSInt32(SInt32(m_DataSize));
        if (transfer.ConvertEndianess() && m_Data != nullptr)
        {
            // The block is bytes to the type tree: a writer of the other byte order gets its floats turned.
            dynamic_array<UInt8> swapped(kMemTempAlloc);
            swapped.assign(m_Data, m_Data + m_DataSize);
            SwapBlockEndianess(swapped.data(), m_Streams, m_VertexCount);
            transfer.WriteBytesAligned(m_DataSize, swapped.data());
        }
        else
            transfer.WriteBytesAligned(m_DataSize, m_Data);
    }
    else if constexpr (TransferFunction::IsReading())
    {
        // Older files may store no channel mask; the streams then say what is held.
        UInt32 channelMask = m_CurrentChannels;
        if (m_VertexCount != 0 && channelMask == 0)
            for (const StreamInfo& stream : m_Streams)
                channelMask |= stream.channelMask;

        // The stored offsets and strides are not trusted: the layout is laid out again from the stored masks and
        // alignments, and every check runs before a byte is placed.
        // A count past the limit would hold no channel that a later resize could add without overflowing a size.
        bool fits = (channelMask & ~UInt32(kAllVertexChannelsMask)) == 0 && m_VertexCount <= kMaxVertexCount;
        UInt32 heldChannels = 0;
        // A stream may list channels the mask lacks (the default layout lists all six); laying out drops them.
        for (const StreamInfo& stream : m_Streams)
        {
            const UInt32 held = stream.channelMask & channelMask;
            fits = fits && (held & heldChannels) == 0 && (held == 0 || IsPowerOfTwo(stream.align));
            heldChannels |= held;
        }
        fits = fits && heldChannels == channelMask;

        StreamInfo streams[kMaxVertexStreams];
        std::copy(m_Streams, m_Streams + kMaxVertexStreams, streams);
        UInt32 bytesPerVertex = 0;
        const UInt64 needed = fits ? LayOutStreams(streams, channelMask, m_VertexCount, bytesPerVertex) : 0;

        SInt32 storedSize = 0;
        if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
            storedSize = transfer.EnterTypelessData("m_DataSize");
        else if (!transfer.ReadCount(storedSize, 1))
            storedSize = 0;
        fits = fits && storedSize >= 0 && needed <= UInt64(storedSize);

        FreeData();
        // A block the memory manager cannot give is refused like a layout that does not fit: no channel may point
        // into a missing block.
        UInt8* data = fits ? AllocateVertexBlock(UInt32(storedSize)) : nullptr;
        if (data == nullptr)
        {
            if constexpr (!std::is_same_v<TransferFunction, SafeBinaryRead>)
                transfer.ReadOrSkipBytes(std::size_t(std::max(storedSize, 0)), nullptr);
            std::copy(DefaultStreamLayout, DefaultStreamLayout + kMaxVertexStreams, m_Streams);
            ComputeChannels(m_Streams, 0, m_Channels);
            m_BytesPerVertex = 0;
            m_CurrentChannels = 0;
            m_VertexCount = 0;
            m_DataSize = 0;
            m_LayoutRefused = true;
            return;
        }

        std::copy(streams, streams + kMaxVertexStreams, m_Streams);
        m_BytesPerVertex = bytesPerVertex;
        ComputeChannels(m_Streams, channelMask, m_Channels);
        m_CurrentChannels = channelMask;
        m_DataSize = UInt32(storedSize);
        m_LayoutRefused = false;
        m_Data = data;
        if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
        {
            transfer.ReadBytes(m_DataSize, m_Data);
            if (transfer.ConvertEndianess())
                SwapEndianess();
        }
        else
            transfer.ReadOrSkipBytes(m_DataSize, m_Data);
    }
}

TAVIX_INSTANTIATE_TRANSFER(VertexData)
