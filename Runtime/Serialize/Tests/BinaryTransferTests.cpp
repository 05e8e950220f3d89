/*
 * Pins the byte format that BinaryWrite produces and that BinaryRead and BinaryReadSwapped accept,
 * in little-endian and big-endian order. Small structures carry one field shape each; WriteValue
 * turns one into bytes and ReadValueWith turns bytes back, so expected layouts can be spelled out
 * with Concat, LE32 and BE32. A larger object, TransferExample, goes through the whole-object
 * buffer functions for round trips and truncation. Other tests damage the stored counts, or read
 * arrays whose data lies in an active resource image. The test for file pointers installs global
 * hooks and must clear them before it ends.
 */
#include "Runtime/Serialize/MemoryCacheReader.h"
#include "Runtime/Serialize/MemoryCacheWriter.h"
#include "Runtime/Serialize/SwapEndianBytes.h"
#include "Runtime/Serialize/TransferFunctions/BinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/BinaryReadSwapped.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Testing/LogRecorder.h"
#include "Testing/Serialize/SerializeObjectTest.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/TemporaryFolder.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace serializetest;

namespace
{
using Bytes = std::vector<UInt8>;

Bytes ToBytes(const dynamic_array<UInt8>& array)
{
    return Bytes(array.begin(), array.end());
}
dynamic_array<UInt8> ToArray(const Bytes& bytes)
{
    dynamic_array<UInt8> array;
    array.assign(bytes.data(), bytes.data() + bytes.size());
    return array;
}

// Field shapes, each a structure so that it can be transferred alone.
struct PaddedByte
{
    DECLARE_SERIALIZE(PaddedByte)
    UInt8 m_Byte = 0;
    float m_Value = 0;
    bool operator==(const PaddedByte& o) const { return m_Byte == o.m_Byte && m_Value == o.m_Value; }
};
template <class TransferFunction> void PaddedByte::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Byte);
    // Moves to the next multiple of 4, so the float starts at offset 4: a byte of 7 is stored as
    // 7, 0, 0, 0 and the float's four bytes follow.
    transfer.Align();
    TRANSFER(m_Value);
}

struct Title
{
    DECLARE_SERIALIZE(Title)
    EngineString m_Text;
    bool operator==(const Title& o) const { return m_Text == o.m_Text; }
};
template <class TransferFunction> void Title::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Text);
    // "abc" takes 4 + 3 bytes and gets one zero to reach 8, while an empty string already ends at
    // 4 and gets none.
    transfer.Align();
}

struct Samples
{
    DECLARE_SERIALIZE(Samples)
    dynamic_array<float> m_Values;
    // Sits directly behind the array, so an array that consumes too few or too many bytes shows up
    // as a wrong value here.
    SInt32 m_After = 0;
    bool operator==(const Samples& o) const
    {
        // The sizes have to be compared before std::equal, which is given no end for the second
        // array and would run past a shorter one.
        return m_After == o.m_After && m_Values.size() == o.m_Values.size() &&
               std::equal(m_Values.begin(), m_Values.end(), o.m_Values.begin());
    }
};
template <class TransferFunction> void Samples::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Values);
    TRANSFER(m_After);
}

struct RawBlock
{
    DECLARE_SERIALIZE(RawBlock)
    dynamic_array<UInt8> m_Bytes;
    bool operator==(const RawBlock& o) const
    {
        return m_Bytes.size() == o.m_Bytes.size() && std::equal(m_Bytes.begin(), m_Bytes.end(), o.m_Bytes.begin());
    }
};
template <class TransferFunction> void RawBlock::Transfer(TransferFunction& transfer)
{
    // No Align call is needed here, as the typeless transfer pads by itself: 5 bytes take 4 + 5 +
    // 3 = 12. Only the count changes with the byte order; the bytes keep theirs.
    transfer.TransferTypeless("m_Bytes", m_Bytes);
}

struct Pointer
{
    DECLARE_SERIALIZE(Pointer)
    PPtr<Object> m_Target;
    bool operator==(const Pointer& o) const { return m_Target == o.m_Target; }
};
template <class TransferFunction> void Pointer::Transfer(TransferFunction& transfer)
{
    // The stored form depends on the transfer flags: with none it is the instance ID and a zero
    // word, with kReadWriteFromSerializedFile it is a file ID and a path ID.
    TRANSFER(m_Target);
}

// Takes a non-const reference because the same Transfer template serves reading, which assigns to
// the fields, as well as writing.
template <typename T> Bytes WriteValue(T& value, UInt32 flags = 0)
{
    dynamic_array<UInt8> buffer;
    MemoryCacheWriter sink(buffer);
    BinaryWrite transfer(flags);
    transfer.GetCache().Init(&sink);
    transfer.Transfer(value, "Base");
    // Writing is completed before the buffer is copied out, and the lock count of 0 after it shows
    // that no block of the sink is still held.
    EXPECT_TRUE(transfer.GetCache().CompleteWriting());
    EXPECT_EQ(sink.GetLockCount(), 0);
    return ToBytes(buffer);
}

// Reads a value from bytes with the native or the swapped reader; returns the bytes consumed.
template <class Reader, typename T> std::size_t ReadValueWith(const Bytes& bytes, T& value, UInt32 flags = 0)
{
    dynamic_array<UInt8> buffer = ToArray(bytes);
    MemoryCacheReader source(buffer);
    Reader transfer(flags);
    transfer.GetCache().Init(source, 0, buffer.size());
    transfer.Transfer(value, "Base");
    // End closes the read and gives the position reached, which callers compare with the input
    // size. The lock count is checked only after it, when no block may remain held.
    std::size_t end = transfer.GetCache().End();
    EXPECT_EQ(source.GetLockCount(), 0);
    return end;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}
Bytes LE32(UInt32 v)
{
    // Shifting makes the order independent of the host: 0x01020304 gives 4, 3, 2, 1 here and 1, 2,
    // 3, 4 in BE32.
    return {UInt8(v), UInt8(v >> 8), UInt8(v >> 16), UInt8(v >> 24)};
}
Bytes BE32(UInt32 v)
{
    return {UInt8(v >> 24), UInt8(v >> 16), UInt8(v >> 8), UInt8(v)};
}
UInt32 FloatBits(float f)
{
    UInt32 bits;
    // Copying the bits avoids a cast that would break the aliasing rules; 1.5f gives 0x3FC00000.
    std::memcpy(&bits, &f, 4);
    return bits;
}

void FillExample(TransferExample& e)
{
    e.m_Enabled = true;
    e.m_Layer = 9;
    e.m_Priority = -300;
    e.m_Mask = 0xDEADBEEF;
    // All eight bytes differ, so a swap of the wrong width cannot give the same value back.
    e.m_Stamp = 0x0102030405060708ull;
    e.m_Weight = 0.25f;
    e.m_Precise = -1.0e100;
    e.m_Title = "hello";
    e.m_Range = {1.0f, 2.0f};
    e.m_Ranges = {{3.0f, 4.0f}, {5.0f, 6.0f}};
    for (float f : {1.5f, -2.5f, 3.5f})
        e.m_Samples.push_back(f);
    // The lengths 1, 5 and 0 cover strings that end off a multiple of 4 as well as the empty one.
    e.m_Tags = {"a", "bcdef", ""};
    e.m_Lookup = {{"one", 1}, {"three", 3}};
    e.m_Ids = {-5, 7, 42};
    e.m_Target = PPtr<Object>(1234);
    e.m_Links = {PPtr<Object>(-12), PPtr<Object>(0), PPtr<Object>(88)};
    for (UInt8 b : {1, 2, 3, 4, 5})
        e.m_Bytes.push_back(b);
}

void ExpectSameFields(const TransferExample& a, const TransferExample& b)
{
    EXPECT_EQ(a.m_Enabled, b.m_Enabled);
    EXPECT_EQ(a.m_Layer, b.m_Layer);
    EXPECT_EQ(a.m_Priority, b.m_Priority);
    EXPECT_EQ(a.m_Mask, b.m_Mask);
    EXPECT_EQ(a.m_Stamp, b.m_Stamp);
    EXPECT_EQ(a.m_Weight, b.m_Weight);
    EXPECT_EQ(a.m_Precise, b.m_Precise);
    EXPECT_EQ(a.m_Title, b.m_Title);
    EXPECT_EQ(a.m_Range, b.m_Range);
    EXPECT_EQ(a.m_Ranges, b.m_Ranges);
    // Compares the floats bit by bit, which is stricter than ==: 0.0f and -0.0f would count as
    // different.
    EXPECT_EQ(
        Bytes(reinterpret_cast<const UInt8*>(a.m_Samples.begin()), reinterpret_cast<const UInt8*>(a.m_Samples.end())),
        Bytes(reinterpret_cast<const UInt8*>(b.m_Samples.begin()), reinterpret_cast<const UInt8*>(b.m_Samples.end())));
    EXPECT_EQ(a.m_Tags, b.m_Tags);
    EXPECT_EQ(a.m_Lookup, b.m_Lookup);
    EXPECT_EQ(a.m_Ids, b.m_Ids);
    EXPECT_EQ(a.m_Target, b.m_Target);
    EXPECT_EQ(a.m_Links, b.m_Links);
    EXPECT_EQ(ToBytes(a.m_Bytes), ToBytes(b.m_Bytes));
}
} // namespace

TEST(BinaryLayoutTest, FieldShapesHaveTheirExactBytesInBothByteOrders)
{
    const float f = 1.5f;
    PaddedByte padded{7, f};
    Title empty;
    Title abc{"abc"};
    Samples three;
    for (float v : {1.0f, 2.0f, 3.0f})
        three.m_Values.push_back(v);
    three.m_After = 5;
    RawBlock five;
    for (UInt8 b : {9, 8, 7, 6, 5})
        five.m_Bytes.push_back(b);
    RawBlock none;
    // A negative ID shows that the sign survives: -14 is stored as 0xFFFFFFF2, so its
    // little-endian bytes are F2 FF FF FF.
    Pointer pointer{PPtr<Object>(-14)};

    struct Case
    {
        const char* what;
        Bytes written;
        Bytes little;
        Bytes big;
    };
    // The check calls further down pick entries by index, so a case that is added or moved here
    // has to be matched there.
    const Case cases[] = {
        {"byte, padding, float", WriteValue(padded), Concat({{7, 0, 0, 0}, LE32(FloatBits(f))}),
         Concat({{7, 0, 0, 0}, BE32(FloatBits(f))})},
        {"empty string adds no padding", WriteValue(empty), LE32(0), BE32(0)},
        {"string is count and bytes, then padding", WriteValue(abc), Concat({LE32(3), {'a', 'b', 'c', 0}}),
         Concat({BE32(3), {'a', 'b', 'c', 0}})},
        {"vector of 3 floats is 16 bytes", WriteValue(three),
         Concat({LE32(3), LE32(FloatBits(1)), LE32(FloatBits(2)), LE32(FloatBits(3)), LE32(5)}),
         Concat({BE32(3), BE32(FloatBits(1)), BE32(FloatBits(2)), BE32(FloatBits(3)), BE32(5)})},
        {"raw block of 5 bytes is padded with 3 zeros", WriteValue(five), Concat({LE32(5), {9, 8, 7, 6, 5, 0, 0, 0}}),
         Concat({BE32(5), {9, 8, 7, 6, 5, 0, 0, 0}})},
        {"raw block of 0 bytes is its count", WriteValue(none), LE32(0), BE32(0)},
        {"pointer of a memory copy is the ID and a zero word", WriteValue(pointer),
         Concat({LE32(UInt32(-14)), LE32(0)}), Concat({BE32(UInt32(-14)), BE32(0)})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.written, c.little) << c.what;

    // Each shape reads back from its little-endian bytes with BinaryRead and from its big-endian twin with
    // BinaryReadSwapped, consuming every byte.
    auto check = [](const auto& original, const Case& c)
    {
        using T = std::decay_t<decltype(original)>;
        // Both start out value-initialized, so for a non-empty original a reader that stores
        // nothing fails the comparison.
        T native{}, swapped{};
        EXPECT_EQ(ReadValueWith<BinaryRead>(c.little, native), c.little.size()) << c.what;
        EXPECT_EQ(ReadValueWith<BinaryReadSwapped>(c.big, swapped), c.big.size()) << c.what;
        EXPECT_TRUE(native == original) << c.what;
        EXPECT_TRUE(swapped == original) << c.what;
    };
    check(padded, cases[0]);
    check(empty, cases[1]);
    check(abc, cases[2]);
    check(three, cases[3]);
    check(five, cases[4]);
    check(none, cases[5]);
    check(pointer, cases[6]);
}

namespace
{
// A stand-in file layer: instance ID n is stored as {file 1, path n / 2}.
void ToInstanceID(const SerializedPPtr& stored, SInt32& instanceID)
{
    // A file ID other than 1 gives instance ID 0; path 42 in file 1 gives 84.
    instanceID = stored.m_FileID == 1 ? stored.m_PathID * 2 : 0;
}
void ToSerialized(SInt32 instanceID, SerializedPPtr& stored)
{
    // The division drops the lowest bit, so only even IDs survive the round trip: 84 becomes path
    // 42 and returns as 84, but 85 would return as 84 too.
    stored = {1, instanceID / 2};
}
// Only the two ID conversions are set. The table lives at namespace scope, so the pointer given to
// SetPersistentManagerHooks stays valid for the whole test.
const PersistentManagerHooks kFileHooks = {nullptr, nullptr, nullptr, nullptr, &ToInstanceID, &ToSerialized};
} // namespace

TEST(BinaryLayoutTest, PointersOfFileDataTravelAsFileAndPathID)
{
    SetPersistentManagerHooks(&kFileHooks);
    Pointer pointer{PPtr<Object>(84)};
    Bytes bytes = WriteValue(pointer, kReadWriteFromSerializedFile);
    EXPECT_EQ(bytes, Concat({LE32(1), LE32(42)}));
    Pointer read;
    ReadValueWith<BinaryRead>(bytes, read, kReadWriteFromSerializedFile);
    EXPECT_EQ(read.m_Target.GetInstanceID(), 84);
    // The checks above are EXPECT and not ASSERT, so this line is reached even when one fails and
    // the hooks do not leak into later tests.
    SetPersistentManagerHooks(nullptr);
}

class BinaryTransferTest : public SerializeObjectTest
{
};

TEST_F(BinaryTransferTest, ExampleRoundTripsByteExactlyAndItsBigEndianCopyReadsSwapped)
{
    TransferExample* original = NewExample();
    FillExample(*original);
    dynamic_array<UInt8> written;
    WriteObjectToBuffer(*original, written);

    TransferExample* copy = NewExample();
    ReadObjectFromBuffer(*copy, written);
    ExpectSameFields(*original, *copy);
    dynamic_array<UInt8> rewritten;
    WriteObjectToBuffer(*copy, rewritten);
    // Writing the copy again also catches a difference in a serialized field that ExpectSameFields
    // does not compare.
    EXPECT_EQ(ToBytes(rewritten), ToBytes(written));

    // The big-endian twin, made by walking the class's type tree over the bytes.
    TypeTree tree;
    GenerateTypeTree(*original, tree, 0);
    const Bytes big = transfertest::BigEndianTwin(tree, ToBytes(written));
    // Guards the test itself: a twin equal to the input would mean that nothing was swapped.
    EXPECT_NE(big, ToBytes(written));

    dynamic_array<UInt8> bigArray = ToArray(big);
    MemoryCacheReader source(bigArray);
    BinaryReadSwapped transfer(kSwapEndianess);
    transfer.GetCache().Init(source, 0, bigArray.size());
    TransferExample* swapped = NewExample();
    swapped->TransferReadSwapped(transfer);
    EXPECT_EQ(transfer.GetCache().End(), bigArray.size());
    ExpectSameFields(*original, *swapped);
}

TEST_F(BinaryTransferTest, HostileAndTruncatedCountsAreRefusedWithoutAllocating)
{
    struct Case
    {
        const char* what;
        // Replaces the count of 4-byte floats. 5 needs 20 bytes where 16 are left; 1u << 30 needs
        // 2^32 bytes, which wraps to 0 in 32-bit arithmetic, so a size check done that way would
        // let it through.
        UInt32 count;
    };
    // Samples: count, 3 floats, then m_After; 16 bytes are left after the count.
    const Case cases[] = {
        {"negative", 0xFFFFFFFFu},
        {"huge", 0x7FFFFFFFu},
        {"one element too many", 5},
        {"far beyond", 1u << 30},
    };
    Samples three;
    for (float v : {1.0f, 2.0f, 3.0f})
        three.m_Values.push_back(v);
    three.m_After = 77;
    const Bytes good = WriteValue(three);
    for (const Case& c : cases)
    {
        Bytes bad = good;
        // The count is the first field, so its four bytes are the first four of the buffer;
        // everything after them stays intact.
        std::memcpy(bad.data(), &c.count, 4);
        LogRecorder log;
        dynamic_array<UInt8> buffer = ToArray(bad);
        MemoryCacheReader source(buffer);
        BinaryRead transfer(0);
        transfer.GetCache().Init(source, 0, buffer.size());
        Samples read;
        transfer.Transfer(read, "Base");
        // Asked before End, because End can raise the flag as well; here the transfer itself must
        // have refused the count. This is why the reader is set up by hand and not through
        // ReadValueWith.
        EXPECT_TRUE(transfer.GetCache().IsOutOfBounds()) << c.what;
        transfer.GetCache().End();
        EXPECT_EQ(read.m_Values.size(), 0u) << c.what;
        // The read of m_After still follows the refused array, yet a reader that is already
        // flagged adds no second message.
        EXPECT_EQ(log.CountContaining("is corrupted!"), 1) << c.what;
    }
    {
        // Four elements fit exactly in the 16 bytes left (the last one takes m_After's bytes): the count is taken,
        // and only the read of m_After leaves the range.
        Bytes fits = good;
        // The count fills bytes 0 to 3 and the elements bytes 4 to 19, so m_After would start at
        // 20, the end of the buffer.
        UInt32 four = 4;
        std::memcpy(fits.data(), &four, 4);
        LogRecorder log;
        Samples read;
        ReadValueWith<BinaryRead>(fits, read);
        EXPECT_EQ(read.m_Values.size(), 4u);
        EXPECT_EQ(read.m_After, 0);
        EXPECT_EQ(log.CountContaining("is corrupted!"), 1);
    }

    // The same for strings, maps, raw blocks and counts in big-endian data.
    Title title{"abcd"};
    Bytes titleBytes = WriteValue(title);
    // Raises the count from 4 to 9, with only the four bytes of text behind it.
    titleBytes[0] = 9;
    RawBlock raw;
    raw.m_Bytes.push_back(1);
    Bytes rawBytes = WriteValue(raw);
    // Byte 3 is the highest of the little-endian count, so 1 becomes 0x80000001, which is negative
    // as a signed number.
    rawBytes[3] = 0x80;
    EngineMap<EngineString, SInt32> map = {{"k", 1}};
    Bytes mapBytes = WriteValue(map);
    // Turns the count 1 into 0x00100001, or 1048577 entries, in a buffer that holds one.
    mapBytes[2] = 0x10;
    {
        LogRecorder log;
        Title readTitle;
        ReadValueWith<BinaryRead>(titleBytes, readTitle);
        EXPECT_TRUE(readTitle.m_Text.empty());
        RawBlock readRaw;
        ReadValueWith<BinaryRead>(rawBytes, readRaw);
        EXPECT_EQ(readRaw.m_Bytes.size(), 0u);
        EngineMap<EngineString, SInt32> readMap;
        ReadValueWith<BinaryRead>(mapBytes, readMap);
        EXPECT_TRUE(readMap.empty());
        Samples readSwapped;
        ReadValueWith<BinaryReadSwapped>(Concat({BE32(0x40000000), BE32(0)}), readSwapped);
        EXPECT_EQ(readSwapped.m_Values.size(), 0u);
        // Four reads with a reader each, and one message from each reader.
        EXPECT_EQ(log.CountContaining("is corrupted!"), 4);
    }
}

TEST_F(BinaryTransferTest, TruncatedObjectIsFinishedWithZeros)
{
    TransferExample* original = NewExample();
    FillExample(*original);
    dynamic_array<UInt8> written;
    WriteObjectToBuffer(*original, written);
    // Every cut of the object reads without a fault; the reader reports the stream once per read.
    for (UInt32 cut = 0; cut < written.size(); cut += 3)
    {
        dynamic_array<UInt8> truncated;
        truncated.assign(written.begin(), written.begin() + cut);
        TransferExample* copy = NewExample();
        LogRecorder log;
        ReadObjectFromBuffer(*copy, truncated);
        EXPECT_EQ(log.CountContaining("is corrupted!"), 1) << cut;
        EXPECT_EQ(log.CountContaining("Error while reading serialized data."), 1) << cut;
        DestroyObjectInstance(copy);
    }
    TransferExample* empty = NewExample();
    // Set to non-default values, so the zero and the empty string checked below can only come from
    // the read.
    empty->m_Mask = 5;
    empty->m_Title = "x";
    LogRecorder log;
    ReadObjectFromBuffer(*empty, dynamic_array<UInt8>());
    EXPECT_EQ(empty->m_Mask, 0u);
    EXPECT_TRUE(empty->m_Title.empty());
    EXPECT_EQ(log.CountContaining("is corrupted!"), 1);
}

TEST(BinaryResourceImageTest, ArrayInAnActiveImageRefersIntoItsMemory)
{
    const TemporaryFolder folder;
    const std::filesystem::path path = folder.Root() / "transfer-image";
    {
        std::ofstream file(path, std::ios::binary);
        const float values[] = {0.0f, 10.0f, 20.0f, 30.0f};
        file.write(reinterpret_cast<const char*>(values), sizeof(values));
    }
    // The block above has closed the stream by now, so all 16 bytes are in the file before the
    // image opens it.
    ResourceImage image(EngineString(path.string().c_str()), false);
    ASSERT_EQ(image.GetSize(), 16u);

    // Count 2 at byte offset 4, then a trailing value.
    dynamic_array<UInt8> stored = ToArray(Concat({LE32(2), LE32(4), LE32(99)}));
    MemoryCacheReader source(stored);
    BinaryRead transfer(0);
    transfer.GetCache().Init(source, 0, stored.size());
    transfer.GetCache().SetActiveResourceImage(&image);
    Samples samples;
    transfer.Transfer(samples, "Base");
    EXPECT_EQ(transfer.GetCache().End(), 12u);
    ASSERT_EQ(samples.m_Values.size(), 2u);
    // The array only borrows the image's memory, so the image has to outlive it; being declared
    // first, it is destroyed last.
    EXPECT_FALSE(samples.m_Values.owns_data());
    EXPECT_EQ(reinterpret_cast<UInt8*>(samples.m_Values.data()), image.GetData() + 4);
    // Offset 4 skips the 0.0f, so the two elements are 10.0f and 20.0f.
    EXPECT_EQ(samples.m_Values[1], 20.0f);
    EXPECT_EQ(samples.m_After, 99);
    // The image is no longer active once the read is over; a further array from it needs
    // SetActiveResourceImage again.
    EXPECT_EQ(transfer.GetCache().GetActiveResourceImage(), nullptr);

    // A range outside the image gives an empty array instead of a pointer past it.
    dynamic_array<UInt8> outside = ToArray(Concat({LE32(4), LE32(4), LE32(0)}));
    MemoryCacheReader outsideSource(outside);
    BinaryRead outsideTransfer(0);
    outsideTransfer.GetCache().Init(outsideSource, 0, outside.size());
    outsideTransfer.GetCache().SetActiveResourceImage(&image);
    Samples none;
    LogRecorder log;
    outsideTransfer.Transfer(none, "Base");
    outsideTransfer.GetCache().End();
    // Offset 4 lies inside the image, but four floats from there end at 4 + 16 = 20, past its 16
    // bytes.
    EXPECT_EQ(none.m_Values.size(), 0u);
    std::filesystem::remove(path);
}

TEST(BinaryResourceImageTest, StreamedResourceIsLocatedNotRead)
{
    ResourceImage streamed(EngineString("/data/level0.resS"), true);
    dynamic_array<UInt8> stored = ToArray(Concat({LE32(100), LE32(4), LE32(7)}));
    MemoryCacheReader source(stored);
    BinaryRead transfer(0);
    transfer.GetCache().Init(source, 0, stored.size());

    ResourceImageLocationInfo location;
    // Without an active image the call returns false and consumes nothing, so the same bytes can
    // still be read another way.
    EXPECT_FALSE(transfer.ReadStreamedResource(location));
    EXPECT_EQ(transfer.GetCache().Position(), 0u);

    transfer.GetCache().SetActiveResourceImage(&streamed);
    ASSERT_TRUE(transfer.ReadStreamedResource(location));
    // The size is stored first and the offset second, the same order as the count and offset of an
    // array in an image.
    EXPECT_EQ(location.offset, 4u);
    EXPECT_EQ(location.size, 100u);
    EXPECT_EQ(location.path, "/data/level0.resS");
    // Unlike the array read above, locating a streamed resource leaves the image active.
    EXPECT_EQ(transfer.GetCache().GetActiveResourceImage(), &streamed);
    // The two words of the location take 8 bytes, so the cursor now stands on the third.
    EXPECT_EQ(transfer.ReadSInt32(), 7);
    transfer.GetCache().End();
}
