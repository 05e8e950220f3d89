/*
 * Checks how vertex data lays its channels out in memory, keeps them through resizes and swaps,
 * and survives storage in either byte order; a last test covers normal calculation over such a
 * layout. Memory tests fill the channels with a position-dependent byte pattern, change the layout
 * and look for the pattern again through the stride iterators. Storage tests assemble the stored
 * bytes by hand, run them through one of four readers, compare the vertices and often write them
 * back for a byte comparison. Layouts that do not fit their bytes must leave the object empty with
 * its default streams and a refusal flag, while the reader still reaches the end of the bytes.
 */
#include "Runtime/Filters/Mesh/VertexData.h"
#include "Runtime/Filters/Mesh/VertexUtility.h"
#include "Runtime/Serialize/MemoryCacheReader.h"
#include "Runtime/Serialize/MemoryCacheWriter.h"
#include "Runtime/Serialize/TransferFunctions/BinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/BinaryReadSwapped.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Testing/LogCapture.h"
#include "Testing/RefusedAllocations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

namespace
{
using Bytes = std::vector<UInt8>;

// A byte that names its channel, vertex and position inside the element, so a copy to the wrong place shows.
UInt8 Pattern(int channel, UInt32 vertex, UInt32 byte)
{
    // The sum wraps at 256: channel 3, vertex 2, byte 1 gives 183 + 14 + 3 + 1 = 201. The final 1
    // keeps the very first byte from being 0, which cleared memory would match.
    return UInt8(channel * 61 + vertex * 7 + byte * 3 + 1);
}

void FillPattern(VertexData& data)
{
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (!data.HasChannel(channel))
            continue;
        // Stepping the iterator moves by the stride of the channel's stream, not by one byte. The
        // inner loop then indexes bytes within one element, so neighbouring channels are left
        // alone.
        StrideIterator<UInt8> element = data.MakeStrideIterator<UInt8>(channel);
        for (UInt32 v = 0; v < data.GetVertexCount(); ++v, ++element)
            for (UInt32 b = 0; b < VertexChannelSize[channel]; ++b)
                (&*element)[b] = Pattern(channel, v, b);
    }
}

// Checks the channels of mask against the pattern for the first count vertices; answers the first mismatch.
::testing::AssertionResult HoldsPattern(const VertexData& data, UInt32 mask, UInt32 count)
{
    // Callers pass the channels and the vertex count that should have survived, which may be fewer
    // than the data now holds. An empty mask succeeds without looking at anything.
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if ((mask & (1u << channel)) == 0)
            continue;
        StrideIterator<UInt8> element = data.MakeStrideIterator<UInt8>(channel);
        // An absent channel has a null iterator, so this must come before the first dereference.
        if (element.IsNull())
            return ::testing::AssertionFailure() << "channel " << channel << " absent";
        for (UInt32 v = 0; v < count; ++v, ++element)
            for (UInt32 b = 0; b < VertexChannelSize[channel]; ++b)
                if ((&*element)[b] != Pattern(channel, v, b))
                    return ::testing::AssertionFailure() << "channel " << channel << " vertex " << v << " byte " << b;
    }
    return ::testing::AssertionSuccess();
}

Bytes Write(VertexData& data)
{
    dynamic_array<UInt8> buffer(kMemTempAlloc);
    {
        // The inner scope ends the transfer and its sink before the buffer is copied out, after
        // CompleteWriting has reported success.
        MemoryCacheWriter sink(buffer);
        BinaryWrite transfer;
        transfer.GetCache().Init(&sink);
        transfer.Transfer(data, "m_VertexData");
        EXPECT_TRUE(transfer.GetCache().CompleteWriting());
    }
    return Bytes(buffer.begin(), buffer.end());
}

TypeTree TreeOf(VertexData& data)
{
    // The tree comes from running the data's own Transfer against a builder, so its fields follow
    // the order in which they are stored. The enclosing node becomes the root, and EnterNode and
    // LeaveNode must stay paired around the call.
    TypeTree tree;
    TypeTreeBuilder builder(tree, 0);
    builder.EnterNode("Base", "VertexData", nullptr, kNoTransferFlags);
    data.Transfer(builder);
    builder.LeaveNode();
    return tree;
}

enum class Reader
{
    kBinary,
    kSwapped, // big-endian bytes; the caller turns the block around afterwards, as the mesh's reader does
    kSafe,
    kSafeSwapped, // big-endian bytes read by name
};
// Split by the byte order each reader expects, so that a test can pair the readers with the
// matching form of Assemble.
const Reader kLittleReaders[] = {Reader::kBinary, Reader::kSafe};
const Reader kBigReaders[] = {Reader::kSwapped, Reader::kSafeSwapped};

// Reads bytes into data; answers whether the reader ended exactly at the end of the bytes.
bool Read(VertexData& data, const Bytes& bytes, Reader reader)
{
    dynamic_array<UInt8> buffer(kMemTempAlloc);
    buffer.assign(bytes.data(), bytes.data() + bytes.size());
    MemoryCacheReader source(buffer);
    switch (reader)
    {
    case Reader::kBinary:
    {
        BinaryRead transfer;
        transfer.GetCache().Init(source, 0, buffer.size());
        transfer.Transfer(data, "m_VertexData");
        // Ending exactly at the buffer's size shows that the block and its padding were walked in
        // full; the bounds flag shows that nothing was read past the end.
        return transfer.GetCache().End() == buffer.size() && !transfer.GetCache().IsOutOfBounds();
    }
    case Reader::kSwapped:
    {
        BinaryReadSwapped transfer(kSwapEndianess);
        transfer.GetCache().Init(source, 0, buffer.size());
        transfer.Transfer(data, "m_VertexData");
        // Has to follow the transfer, because the channel masks, offsets and strides are needed to
        // tell floats from colours in the block. It also runs after a refused layout, when the
        // data is empty.
        data.SwapEndianess();
        return transfer.GetCache().End() == buffer.size() && !transfer.GetCache().IsOutOfBounds();
    }
    case Reader::kSafe:
    case Reader::kSafeSwapped:
    {
        // An empty object is enough to describe the stored form, since the fields are the same
        // whatever the data holds.
        VertexData shape;
        const TypeTree tree = TreeOf(shape);
        const UInt32 flags = reader == Reader::kSafeSwapped ? UInt32(kSwapEndianess) : 0u;
        SafeBinaryRead transfer(flags);
        transfer.Init(tree, 0, buffer.size(), flags);
        transfer.GetCache().Init(source, 0, buffer.size());
        transfer.TransferRoot(data, "VertexData");
        // The read by name is held only to not passing the end, while the two cases above must
        // land on it exactly.
        return transfer.End() <= buffer.size();
    }
    }
    return false;
}

// One vertex of the hand-assembled fixtures, every channel.
struct StoredVertex
{
    // The fields follow channel order and take 12 + 12 + 4 + 8 + 8 + 16 = 60 bytes, the stride of
    // a stream holding all six channels.
    float position[3];
    float normal[3];
    UInt8 color[4];
    float uv0[2];
    float uv1[2];
    float tangent[4];
};
// The floats are exact in binary, so they can be compared byte for byte after a round trip.
const StoredVertex kStoredVertices[3] = {
    {{1.5f, -2, 3}, {0, 1, 0}, {10, 20, 30, 40}, {0.25f, 0.75f}, {1, 2}, {1, 0, 0, -1}},
    {{4, 5.5f, -6}, {0, 0, -1}, {50, 60, 70, 80}, {0.5f, 0.125f}, {3, 4}, {0, 1, 0, 1}},
    {{-7, 8, 9.25f}, {1, 0, 0}, {90, 100, 110, 120}, {1, 0}, {5, 6}, {0, 0, 1, -1}},
};

// The stored form assembled field by field from the layout tables: counts and layout words, then the block with the
// channels of each stream interleaved in channel order, streams at their offsets, floats in the chosen byte order.
struct StoredVertexData
{
    UInt32 currentChannels = kAllVertexChannelsMask;
    UInt32 vertexCount = 3;
    // By default all six channels share stream 0: three vertices of 60 bytes make a block of 180.
    StreamInfo streams[kMaxVertexStreams] = {{kAllVertexChannelsMask, 0, 60, 16}, {}, {}, {}};
    std::function<void(Bytes&)> changeBlock; // applied to the block before its size is stored

    Bytes Assemble(bool bigEndian) const
    {
        Bytes out;
        // Picks bytes by shifting the value, so the output depends on bigEndian and not on the
        // host.
        auto put32 = [&](UInt32 value)
        {
            for (int i = 0; i < 4; ++i)
                out.push_back(UInt8(bigEndian ? value >> (24 - 8 * i) : value >> (8 * i)));
        };
        // Two words and four streams of four words come to 72 bytes, and the block's size word
        // makes 76 before the block itself.
        put32(currentChannels);
        put32(vertexCount);
        for (const StreamInfo& stream : streams)
            for (UInt32 word : {stream.channelMask, stream.offset, stream.stride, stream.align})
                put32(word);

        Bytes block;
        for (const StreamInfo& stream : streams)
        {
            if (stream.stride == 0)
                continue;
            // Fills the gap before a stream with zeros. With strides 40 and 12, stream 0 ends at
            // 120, eight zeros lead to offset 128, and the block ends at 164. An offset below the
            // current end cuts nothing off; the stream is simply appended.
            block.resize(std::max<std::size_t>(block.size(), stream.offset), 0);
            // There are three fixture vertices, so a larger stored count gets a block that is too
            // short for it.
            for (UInt32 v = 0; v < std::min<UInt32>(vertexCount, 3); ++v)
                for (int channel = 0; channel < kVertexChannelCount; ++channel)
                    if (stream.channelMask & (1u << channel))
                        PutElement(block, kStoredVertices[v], channel, bigEndian);
        }
        // Changing the block before its size is written keeps the size word true. A shortened
        // block therefore disagrees with the layout but not with the stream, and a reader can
        // still find its end.
        if (changeBlock)
            changeBlock(block);
        put32(UInt32(block.size()));
        out.insert(out.end(), block.begin(), block.end());
        // The stored form is padded to a multiple of 4: a block of 179 bytes ends at 255 and gets
        // one zero.
        while (out.size() % 4 != 0)
            out.push_back(0);
        return out;
    }

    static void PutElement(Bytes& block, const StoredVertex& vertex, int channel, bool bigEndian)
    {
        // Colours are single bytes and go out in the same order for both byte orders.
        if (channel == kVertexChannelColor)
        {
            block.insert(block.end(), vertex.color, vertex.color + 4);
            return;
        }
        // Indexed by channel number. The null entry stands at the colour's place, which has
        // already returned above.
        const float* floats[] = {vertex.position, vertex.normal, nullptr, vertex.uv0, vertex.uv1, vertex.tangent};
        for (UInt32 i = 0; i < VertexChannelSize[channel] / 4; ++i)
        {
            UInt32 bits;
            // Copies the float's bit pattern into an integer, so it can be split by shifts without
            // reading the float through another pointer type.
            std::memcpy(&bits, &floats[channel][i], 4);
            for (int b = 0; b < 4; ++b)
                block.push_back(UInt8(bigEndian ? bits >> (24 - 8 * b) : bits >> (8 * b)));
        }
    }
};

// Every channel of the first count fixture vertices, read back through the channel walks.
void ExpectStoredVertices(const VertexData& data, UInt32 mask, UInt32 count)
{
    // A failed ASSERT leaves this helper but not the calling test. Both must hold before the
    // loops, which index three fixture vertices and walk the channels named by mask.
    ASSERT_EQ(data.GetChannelMask(), mask);
    ASSERT_EQ(data.GetVertexCount(), count);
    for (UInt32 v = 0; v < count; ++v)
    {
        SCOPED_TRACE(v);
        const StoredVertex& expected = kStoredVertices[v];
        const float* floats[] = {expected.position, expected.normal, nullptr,
                                 expected.uv0,      expected.uv1,    expected.tangent};
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
        {
            if ((mask & (1u << channel)) == 0)
                continue;
            const UInt8* element = &data.MakeStrideIterator<UInt8>(channel)[v];
            // The casts give both arms of the conditional the same type, as the colour is bytes
            // and the others are floats.
            const void* want = channel == kVertexChannelColor ? static_cast<const void*>(expected.color)
                                                              : static_cast<const void*>(floats[channel]);
            EXPECT_EQ(std::memcmp(element, want, VertexChannelSize[channel]), 0) << "channel " << channel;
        }
    }
}

void ExpectEmpty(const VertexData& data)
{
    EXPECT_EQ(data.GetChannelMask(), 0u);
    EXPECT_EQ(data.GetVertexCount(), 0u);
    EXPECT_EQ(data.GetDataSize(), 0u);
    // A null block marks data that was never sized or was refused; a resize to no vertices leaves
    // a block in place.
    EXPECT_EQ(data.GetDataPtr(), nullptr);
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        EXPECT_FALSE(data.GetChannel(channel).IsValid());
        EXPECT_TRUE(data.MakeStrideIterator<UInt8>(channel).IsNull());
    }
}
} // namespace

TEST(VertexDataTest, NewDataIsEmptyWithTheDefaultLayout)
{
    VertexData data;
    ExpectEmpty(data);
    EXPECT_FALSE(data.WasLayoutRefused());
    for (int s = 0; s < kMaxVertexStreams; ++s)
        EXPECT_EQ(data.GetStream(s), DefaultStreamLayout[s]);
    EXPECT_EQ(DefaultStreamLayout[0], (StreamInfo{kAllVertexChannelsMask, 0, 60, 16}));

    // After a resize there is always a block, even for no vertices.
    data.Resize(0, 0x01);
    EXPECT_NE(data.GetDataPtr(), nullptr);
    EXPECT_EQ(data.GetDataSize(), 0u);
}

TEST(VertexDataTest, EmptyDataReadsBackEmptyInEveryReader)
{
    // Its default layout lists all six channels in stream 0 while it holds none: laying out drops them.
    VertexData empty;
    // The stored channel mask is 0 while stream 0 still lists 0x3F. With vertices present a zero
    // mask is filled from the streams, but here the result must stay without channels.
    const Bytes bytes = Write(empty);
    for (Reader reader : {Reader::kBinary, Reader::kSafe})
    {
        SCOPED_TRACE(int(reader));
        VertexData data;
        // Starting from four vertices with positions makes anything left over from before the read
        // visible.
        data.Resize(4, 0x01); // what the read replaces
        ASSERT_TRUE(Read(data, bytes, reader));
        EXPECT_FALSE(data.WasLayoutRefused());
        EXPECT_EQ(data.GetChannelMask(), 0u);
        EXPECT_EQ(data.GetVertexCount(), 0u);
        EXPECT_EQ(data.GetDataSize(), 0u);
        EXPECT_EQ(data.GetStream(0).channelMask, 0u);
    }
}

TEST(VertexDataTest, ChannelsInterleaveInChannelOrderInOneStream)
{
    const struct
    {
        UInt32 mask;
        UInt32 stride;
        // Offsets are running sums of the sizes of the channels present, and -1 marks an absent
        // one. Mask 0x29 is position, first texture coordinate and tangent: 0, 12, 12 + 8 = 20,
        // with stride 36.
        SInt32 offsets[kVertexChannelCount];
    } cases[] = {
        {0x3F, 60, {0, 12, 24, 28, 36, 44}},
        {0x0B, 32, {0, 12, -1, 24, -1, -1}},
        {0x29, 36, {0, -1, -1, 12, -1, 20}},
        {0x04, 4, {-1, -1, 0, -1, -1, -1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mask);
        VertexData data;
        data.Resize(1000, c.mask);
        EXPECT_EQ(data.GetChannelMask(), c.mask);
        EXPECT_EQ(data.GetVertexCount(), 1000u);
        EXPECT_EQ(data.GetStream(0), (StreamInfo{c.mask, 0, c.stride, 16}));
        // Streams that hold nothing still carry the alignment of 16.
        for (int s = 1; s < kMaxVertexStreams; ++s)
            EXPECT_EQ(data.GetStream(s), (StreamInfo{0, 0, 0, 16}));
        EXPECT_EQ(data.GetBytesPerVertex(), c.stride);
        EXPECT_EQ(data.GetDataSize(), 1000 * c.stride);
        EXPECT_TRUE(data.HasSingleInterleavedStream());
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data.GetDataPtr()) % 32, 0u);
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
        {
            EXPECT_EQ(data.GetChannel(channel).offset, c.offsets[channel]) << channel;
            EXPECT_EQ(data.GetChannel(channel).stride, c.offsets[channel] < 0 ? 0 : c.stride) << channel;
        }
    }

    // All six channels: the tangent of vertex k lies at 60 k + 44, and the walk ends at the data's end.
    VertexData data;
    data.Resize(1000, kAllVertexChannelsMask);
    // Just the addresses are compared, so a three-float element type will do for the four-float
    // tangent; the stride comes from the channel.
    StrideIterator<Vector3f> tangent = data.MakeStrideIterator<Vector3f>(kVertexChannelTangent);
    EXPECT_EQ(static_cast<UInt8*>((tangent + 517).GetPointer()), data.GetDataPtr() + 60 * 517 + 44);
    EXPECT_EQ(data.MakeEndIterator<Vector3f>(kVertexChannelPosition).GetPointer(), data.GetDataPtr() + 60000);
    // The spare bytes after the data are writable.
    std::memset(data.GetDataPtr(), 0, data.GetDataSize() + 16);
}

TEST(VertexDataTest, ResizeKeepsTheChannelsPresentBeforeAndAfter)
{
    const struct
    {
        UInt32 oldCount, oldMask, newCount, newMask;
    } cases[] = {
        {100, 0x09, 50, 0x0B}, // a normal added while shrinking
        {10, 0x3F, 20, 0x05},  // most channels dropped while growing
        {30, 0x0B, 30, 0x29},  // same count, normal traded for tangent
        {7, 0x01, 12, 0x01},   // same channels, more vertices
        {12, 0x3F, 0, 0x3F},   // down to nothing
        {0, 0x00, 5, 0x1F},    // up from nothing
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.oldCount << " x " << c.oldMask << " -> " << c.newCount << " x "
                                        << c.newMask);
        VertexData data;
        data.Resize(c.oldCount, c.oldMask);
        FillPattern(data);
        data.Resize(c.newCount, c.newMask);
        EXPECT_EQ(data.GetChannelMask(), c.newMask);
        EXPECT_EQ(data.GetVertexCount(), c.newCount);
        EXPECT_EQ(data.GetDataSize(), c.newCount * VertexChannelMaskSize(c.newMask));
        // What must survive is the overlap: channels in both masks, for the smaller count. In the
        // first case that is 0x09 for 50 vertices, with the texture coordinate moving from offset
        // 12, stride 20 to offset 24, stride 32. Vertices and channels that were added are not
        // checked.
        EXPECT_TRUE(HoldsPattern(data, c.oldMask & c.newMask, std::min(c.oldCount, c.newCount)));
    }
}

TEST(VertexDataTest, ShrinkingWithTheSameChannelsKeepsTheLeadingBytes)
{
    VertexData data;
    data.Resize(100, 0x0F);
    // Marks the block by raw byte position, which works here because an unchanged mask keeps
    // offsets and stride, so the first 40 * 36 = 1440 bytes must stay in place.
    for (UInt32 i = 0; i < data.GetDataSize(); ++i)
        data.GetDataPtr()[i] = UInt8(i * 13 + 5);
    data.Resize(40, 0x0F);
    ASSERT_EQ(data.GetDataSize(), 40u * 36);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data.GetDataPtr()) % 32, 0u);
    for (UInt32 i = 0; i < data.GetDataSize(); ++i)
        ASSERT_EQ(data.GetDataPtr()[i], UInt8(i * 13 + 5)) << i;
}

TEST(VertexDataTest, ResizeWithoutMemoryReportsItAndKeepsTheDataAsItWas)
{
    const struct
    {
        UInt32 count, mask;
        // A null layout asks for the default one. The last case needs a template to show that an
        // unchanged count and mask do not by themselves make a resize a no-op.
        const StreamInfo* layout;
    } cases[] = {
        {100, 0x09, nullptr},           // same interleaved layout: the block is reallocated
        {8, 0x0B, nullptr},             // a channel added: a new block takes a copy
        {2, 0x01, nullptr},             // a channel dropped
        {4, 0x09, DefaultStreamLayout}, // laid out again from a template, count and mask unchanged
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.mask);
        // Position and texture coordinate start in separate streams, used by the last case alone.
        // Four vertices take 48 + 32 = 80 bytes, the same as interleaved, so the size cannot tell
        // the layouts apart but the offsets can.
        StreamInfo twoStreams[kMaxVertexStreams];
        twoStreams[0].Reset(0x01, 16);
        twoStreams[1].Reset(0x08, 16);
        twoStreams[2].Reset(0, 16);
        twoStreams[3].Reset(0, 16);
        VertexData data;
        ASSERT_TRUE(data.Resize(4, 0x09, c.layout != nullptr ? twoStreams : nullptr));
        FillPattern(data);
        // Noted before the failure: the old block must stay at the same address, so the resize may
        // not give it up until the new memory is there.
        const UInt8* block = data.GetDataPtr();
        const UInt32 size = data.GetDataSize();
        const UInt32 bytesPerVertex = data.GetBytesPerVertex();
        const StreamInfo stream1 = data.GetStream(1);
        const ChannelInfo uv = data.GetChannel(kVertexChannelTexCoord0);
        {
            LogCapture log;
            // Allocations under this label fail until the scope closes, so the resize after it can
            // succeed. The setup above has to come first because it needs memory too.
            ScopedRefusedLabel refused(kMemVertexData);
            EXPECT_FALSE(data.Resize(c.count, c.mask, c.layout));
            EXPECT_NE(log.Text().find("Could not allocate memory: System out of memory!"), std::string::npos);
        }
        EXPECT_EQ(data.GetVertexCount(), 4u);
        EXPECT_EQ(data.GetChannelMask(), 0x09u);
        EXPECT_EQ(data.GetDataPtr(), block);
        EXPECT_EQ(data.GetDataSize(), size);
        EXPECT_EQ(data.GetBytesPerVertex(), bytesPerVertex);
        // The layout must be restored as well as the block; new offsets over old bytes would make
        // the channels read the wrong data.
        EXPECT_EQ(data.GetStream(1), stream1);
        EXPECT_EQ(data.GetChannel(kVertexChannelTexCoord0).offset, uv.offset);
        EXPECT_EQ(data.GetChannel(kVertexChannelTexCoord0).stride, uv.stride);
        EXPECT_TRUE(HoldsPattern(data, 0x09, 4));

        // With memory again the same resize goes through.
        ASSERT_TRUE(data.Resize(c.count, c.mask, c.layout));
        EXPECT_EQ(data.GetVertexCount(), c.count);
        EXPECT_TRUE(HoldsPattern(data, 0x09 & c.mask, std::min(4u, c.count)));
    }
}

TEST(VertexDataTest, TemplateStreamsFollowEachOtherAtTheirAlignment)
{
    StreamInfo layout[kMaxVertexStreams];
    // A template gives the channels and the alignment of a stream; Resize works out offset and
    // stride from them.
    layout[0].Reset(0x23, 16); // position, normal, tangent: 40 bytes
    layout[1].Reset(0x0C, 16); // colour and uv0: 12 bytes
    layout[2].Reset(0, 16);
    layout[3].Reset(0, 16);

    VertexData data;
    // The mask is the union of the two stream masks, 0x23 | 0x0C.
    data.Resize(3, 0x2F, layout);
    EXPECT_EQ(data.GetStream(0), (StreamInfo{0x23, 0, 40, 16}));
    // Stream 0 ends at 120; 128 is the first multiple of 16 after it.
    EXPECT_EQ(data.GetStream(1), (StreamInfo{0x0C, 128, 12, 16}));
    EXPECT_EQ(data.GetDataSize(), 128u + 36);
    EXPECT_EQ(data.GetBytesPerVertex(), 52u);
    EXPECT_FALSE(data.HasSingleInterleavedStream());
    EXPECT_EQ(data.GetChannel(kVertexChannelColor).offset, 128);
    // Offsets count from the start of the block, so this is stream 1's 128 plus the 4 bytes of
    // colour before it.
    EXPECT_EQ(data.GetChannel(kVertexChannelTexCoord0).offset, 132);
    EXPECT_EQ(data.GetChannel(kVertexChannelTexCoord0).stride, 12u);
    EXPECT_EQ(data.GetChannel(kVertexChannelTangent).offset, 24);
    EXPECT_FALSE(data.GetChannel(kVertexChannelTexCoord1).IsValid());

    // Re-laid into the default layout, every channel moves with its data.
    FillPattern(data);
    // Count and mask stay the same, yet the channels move: without a template the resize returns
    // to the default layout instead of keeping the current one.
    data.Resize(3, 0x2F);
    EXPECT_TRUE(data.HasSingleInterleavedStream());
    EXPECT_EQ(data.GetStream(0).stride, 52u);
    EXPECT_TRUE(HoldsPattern(data, 0x2F, 3));

    // A layout stored with two streams reads and writes as stored.
    StoredVertexData stored;
    stored.streams[0] = {0x23, 0, 40, 16};
    stored.streams[1] = {0x0C, 128, 12, 16};
    stored.currentChannels = 0x2F;
    for (Reader reader : kLittleReaders)
    {
        VertexData read;
        ASSERT_TRUE(Read(read, stored.Assemble(false), reader));
        ExpectStoredVertices(read, 0x2F, 3);
        EXPECT_EQ(read.GetStream(1), stored.streams[1]);
        // Byte equality covers the layout words too, so loading may not rearrange a valid layout.
        EXPECT_EQ(Write(read), stored.Assemble(false));
    }
    for (Reader reader : kBigReaders)
    {
        VertexData read;
        ASSERT_TRUE(Read(read, stored.Assemble(true), reader));
        ExpectStoredVertices(read, 0x2F, 3);
    }
}

TEST(VertexDataTest, StoredFormReadsTheSameVerticesInBothByteOrders)
{
    // The usual single stream, and every channel in stream 1 behind an empty stream 0.
    StoredVertexData laterStream;
    // Here the channels must be found through stream 1, so code that takes stream 0's stride or
    // mask for granted fails.
    laterStream.streams[0] = {0, 0, 0, 16};
    laterStream.streams[1] = {kAllVertexChannelsMask, 0, 60, 16};
    for (const StoredVertexData& stored : {StoredVertexData(), laterStream})
    {
        for (Reader reader : {Reader::kBinary, Reader::kSwapped, Reader::kSafe, Reader::kSafeSwapped})
        {
            SCOPED_TRACE(testing::Message()
                         << "reader " << int(reader) << ", stream 0 mask " << stored.streams[0].channelMask);
            const bool bigEndian = reader == Reader::kSwapped || reader == Reader::kSafeSwapped;
            VertexData data;
            ASSERT_TRUE(Read(data, stored.Assemble(bigEndian), reader));
            EXPECT_FALSE(data.WasLayoutRefused());
            // Floats are restored; colours stay red, green, blue, alpha.
            ExpectStoredVertices(data, kAllVertexChannelsMask, 3);
            EXPECT_EQ(data.GetDataSize(), 180u);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data.GetDataPtr()) % 32, 0u);
            // Our writer makes the little-endian bytes again.
            EXPECT_EQ(Write(data), stored.Assemble(false));
        }
    }

    // The stored tree names and flags every field.
    VertexData data;
    const TypeTree tree = TreeOf(data);
    const struct
    {
        const char* name;
        const char* type;
        // The expected value of the flags under the hide mask. The stream nodes themselves are not
        // hidden, but their four members are, as checked below.
        UInt32 hidden;
    } fields[] = {{"m_CurrentChannels", "UInt32", 1}, {"m_VertexCount", "UInt32", 1},
                  {"m_Streams[0]", "StreamInfo", 0},  {"m_Streams[1]", "StreamInfo", 0},
                  {"m_Streams[2]", "StreamInfo", 0},  {"m_Streams[3]", "StreamInfo", 0},
                  {"m_DataSize", "TypelessData", 1}};
    // The lengths must match before the loop, which advances the child iterator once per expected
    // field without testing for the end.
    ASSERT_EQ(tree.m_Children.size(), std::size(fields));
    auto field = tree.m_Children.begin();
    for (const auto& expected : fields)
    {
        EXPECT_EQ(field->m_Name, expected.name);
        EXPECT_EQ(field->m_Type, expected.type);
        EXPECT_EQ(field->m_MetaFlags & kHideInEditorMask, expected.hidden) << expected.name;
        ++field;
    }
    // The third child is the first stream, after the channel mask and the vertex count.
    const TypeTree& stream = *std::next(tree.m_Children.begin(), 2);
    ASSERT_EQ(stream.m_Children.size(), 4u);
    auto member = stream.m_Children.begin();
    for (const char* name : {"channelMask", "offset", "stride", "align"})
    {
        EXPECT_EQ(member->m_Name, name);
        EXPECT_EQ(member->m_Type, "UInt32");
        EXPECT_EQ(member->m_MetaFlags & kHideInEditorMask, 1u);
        ++member;
    }
}

TEST(VertexDataTest, StoredChannelMaskZeroTakesTheStreamsChannels)
{
    StoredVertexData stored;
    // A mask of 0 beside three vertices is replaced by the channels the streams list, here 0x09
    // with stride 12 + 8 = 20.
    stored.currentChannels = 0;
    stored.streams[0] = {0x09, 0, 20, 16};
    for (Reader reader : kLittleReaders)
    {
        VertexData data;
        ASSERT_TRUE(Read(data, stored.Assemble(false), reader));
        ExpectStoredVertices(data, 0x09, 3);
        EXPECT_EQ(data.GetStream(0), stored.streams[0]);
    }
}

TEST(VertexDataTest, StoredLayoutsThatDoNotFitTheirBytesLoadEmpty)
{
    const struct
    {
        const char* what;
        // Edits a valid fixture, so that each case differs from a loadable one just where its name
        // says.
        std::function<void(StoredVertexData&)> change;
    } cases[] = {
        {"one byte short", [](StoredVertexData& s) { s.changeBlock = [](Bytes& b) { b.pop_back(); }; }},
        {"no bytes", [](StoredVertexData& s) { s.changeBlock = [](Bytes& b) { b.clear(); }; }},
        {"stream align 0", [](StoredVertexData& s) { s.streams[0].align = 0; }},
        {"stream align 24", [](StoredVertexData& s) { s.streams[0].align = 24; }},
        {"second stream align 0",
         [](StoredVertexData& s)
         {
             // Offsets and strides are right: three vertices of 44 bytes end at 132 and 144 is the
             // next multiple of 16. That leaves the alignment of 0 as the reason for the refusal.
             s.streams[0] = {0x1F, 0, 44, 16};
             s.streams[1] = {0x20, 144, 16, 0};
         }},
        {"channel held by no stream",
         [](StoredVertexData& s)
         {
             // The data claims a normal, a position and a texture coordinate, while the stream
             // holds the first two and no third.
             s.currentChannels = 0x0B;
             s.streams[0] = {0x03, 0, 24, 16};
         }},
        {"channel held by two streams",
         [](StoredVertexData& s)
         {
             // Stream 0 ends at 180 and 192 is the next multiple of 16, so the layout is sound
             // apart from the position appearing twice.
             s.streams[0] = {0x3F, 0, 60, 16};
             s.streams[1] = {0x01, 192, 12, 16};
         }},
        {"channel bit past the last channel",
         [](StoredVertexData& s)
         {
             // Both masks carry the extra bit, so they agree with each other and the refusal has
             // to come from the range of channel numbers.
             s.currentChannels = 0x7F;
             s.streams[0].channelMask = 0x7F;
         }},
        {"vertex count whose size passes 32 bits", [](StoredVertexData& s) { s.vertexCount = 0x04444445; }},
        {"alignment far past the bytes",
         [](StoredVertexData& s)
         {
             // The alignment is a power of two, so that test alone lets it through. Rounding 132
             // up to it puts stream 1 at 2^31, far past the 180 bytes stored.
             s.streams[0] = {0x1F, 0, 44, 16};
             s.streams[1] = {0x20, 0, 16, 0x80000000u};
         }},
    };
    // The large vertex count shows why sizes need more than 32 bits: 0x04444445 * 60 is 2^32 + 44,
    // which would wrap to 44 and seem to fit in the 180 bytes.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        StoredVertexData stored;
        c.change(stored);
        for (Reader reader : {Reader::kBinary, Reader::kSwapped, Reader::kSafe, Reader::kSafeSwapped})
        {
            SCOPED_TRACE(int(reader));
            const bool bigEndian = reader == Reader::kSwapped || reader == Reader::kSafeSwapped;
            VertexData data;
            data.Resize(4, 0x01); // what the read replaces
            // A refused layout must not stop the read early, or whatever is stored after it would
            // be read from the wrong place.
            EXPECT_TRUE(Read(data, stored.Assemble(bigEndian), reader)) << "the bytes are still walked past";
            EXPECT_TRUE(data.WasLayoutRefused());
            ExpectEmpty(data);
            for (int s = 0; s < kMaxVertexStreams; ++s)
                EXPECT_EQ(data.GetStream(s), DefaultStreamLayout[s]);

            // A good read afterwards is taken again.
            ASSERT_TRUE(Read(data, StoredVertexData().Assemble(bigEndian), reader));
            // The refusal flag belongs to the latest read and is cleared by a good one.
            EXPECT_FALSE(data.WasLayoutRefused());
            ExpectStoredVertices(data, kAllVertexChannelsMask, 3);
        }
    }

    // More stored bytes than the layout needs are kept as stored.
    StoredVertexData longer;
    // Eight bytes beyond the 180 that the layout needs. Loading requires at least the layout's
    // size, and the data keeps the stored 188.
    longer.changeBlock = [](Bytes& b) { b.resize(b.size() + 8, 0); };
    VertexData data;
    ASSERT_TRUE(Read(data, longer.Assemble(false), Reader::kBinary));
    EXPECT_FALSE(data.WasLayoutRefused());
    EXPECT_EQ(data.GetDataSize(), 188u);
    ExpectStoredVertices(data, kAllVertexChannelsMask, 3);
}

TEST(VertexDataTest, SwapExchangesEverythingAndSelfSwapChangesNothing)
{
    VertexData a;
    a.Resize(5, 0x09);
    FillPattern(a);
    // Comparing block addresses afterwards shows that the swap exchanges ownership instead of
    // copying vertices.
    const UInt8* aBlock = a.GetDataPtr();
    VertexData b;
    b.Resize(2, 0x3F);
    const UInt8* bBlock = b.GetDataPtr();

    a.Swap(b);
    EXPECT_EQ(a.GetDataPtr(), bBlock);
    EXPECT_EQ(a.GetChannelMask(), 0x3Fu);
    EXPECT_EQ(a.GetVertexCount(), 2u);
    EXPECT_EQ(a.GetChannel(kVertexChannelTangent).offset, 44);
    EXPECT_EQ(b.GetDataPtr(), aBlock);
    EXPECT_EQ(b.GetStream(0), (StreamInfo{0x09, 0, 20, 16}));
    EXPECT_EQ(b.GetDataSize(), 100u);
    EXPECT_TRUE(HoldsPattern(b, 0x09, 5));

    // A self-swap must keep the block: code that freed or cleared one side first would lose it
    // here.
    b.Swap(b);
    EXPECT_EQ(b.GetDataPtr(), aBlock);
    EXPECT_TRUE(HoldsPattern(b, 0x09, 5));
}

TEST(VertexUtilityTest, NormalsAreAreaWeightedAndUnusedVerticesGetZero)
{
    // Vertex 0 is shared by a large triangle facing +z and a small one facing +x; vertex 5 is used by no triangle;
    // the third triangle names a vertex past the count and is skipped.
    const Vector3f positions[] = {Vector3f(0, 0, 0), Vector3f(4, 0, 0), Vector3f(0, 4, 0),
                                  Vector3f(0, 1, 0), Vector3f(0, 0, 1), Vector3f(9, 9, 9)};
    // Index 6 equals the vertex count, the first value out of range. Its whole triangle must be
    // dropped, since counting it for vertices 0 and 1 would alter their normals.
    const UInt32 indices[] = {0, 1, 2, 0, 3, 4, 0, 1, 6};

    // Normals inside an interleaved layout, so the walk's stride matters.
    VertexData data;
    data.Resize(6, 0x03);
    StrideIterator<Vector3f> position = data.MakeStrideIterator<Vector3f>(kVertexChannelPosition);
    for (const Vector3f& p : positions)
    {
        *position = p;
        ++position;
    }
    StrideIterator<Vector3f> normals = data.MakeStrideIterator<Vector3f>(kVertexChannelNormal);
    // Fills in a wrong normal first, so the zero expected at vertex 5 has to be written by the
    // calculation and is not left over from fresh memory.
    FillStrided(Vector3f(7, 7, 7), normals, 6);
    CalculateVertexNormals(data.MakeStrideIterator<Vector3f>(kVertexChannelPosition), indices, 6, 3, normals);

    // Face normals (unnormalised): (0, 0, 16) and (1, 0, 0).
    const float length = std::sqrt(16.0f * 16.0f + 1.0f);
    const Vector3f expected[] = {Vector3f(1 / length, 0, 16 / length),
                                 Vector3f(0, 0, 1),
                                 Vector3f(0, 0, 1),
                                 Vector3f(1, 0, 0),
                                 Vector3f(1, 0, 0),
                                 Vector3f(0, 0, 0)};
    for (int v = 0; v < 6; ++v)
    {
        EXPECT_FLOAT_EQ(normals[v].x, expected[v].x) << v;
        EXPECT_FLOAT_EQ(normals[v].y, expected[v].y) << v;
        EXPECT_FLOAT_EQ(normals[v].z, expected[v].z) << v;
    }
    // The positions beside them are untouched.
    EXPECT_EQ(data.MakeStrideIterator<Vector3f>(kVertexChannelPosition)[5].x, 9.0f);
}
