/*
 * Packs values into a BitStream as differences from a reference record and checks the exact bits,
 * the change flag and the values read back. A packer compares values with the reference in call
 * order and fills a new record as it goes, and that record serves as the reference of the next
 * pack. Writer and reader therefore have to make the same Serialize calls in the same order.
 * PackTransform and FloatBits turn streams into text so that the Transform tests can compare bits
 * directly.
 */
#include "Runtime/Network/BitStream.h"
#include "Runtime/Network/NetworkStateSerializers.h"
#include "Runtime/Network/NetworkValuePacker.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Three position, four rotation and three scale components make ten compared values, hence the ten
// bits of an unchanged pack.
struct TransformValues
{
    Vector3f position{0, 0, 0};
    Quaternionf rotation{0, 0, 0, 1};
    Vector3f scale{1, 1, 1};
};

// The Transform layout, written against the reference; the bits as a text of 0s and 1s.
std::string PackTransform(const TransformValues& values, const dynamic_array<UInt8>* reference,
                          dynamic_array<UInt8>& record, bool& changed)
{
    BitStream stream;
    NetworkValuePacker packer(stream, &record, reference != nullptr ? reference->data() : nullptr,
                              reference != nullptr ? reference->size() : 0, false);
    // Serialize fills its argument when reading, so the const input is copied before being handed
    // over.
    TransformValues copy = values;
    // The call order fixes where the changed bits land: with nothing changed, 0 to 2 are position,
    // 3 to 6 rotation and 7 to 9 scale.
    packer.Serialize(copy.position, 0.00001f);
    packer.Serialize(copy.rotation, 0.0001f);
    packer.Serialize(copy.scale, 0.00001f);
    changed = packer.HasChanged();
    std::string bits;
    bool bit = false;
    // ReadBit returns false once the written bits are used up, so the loop needs no length.
    while (stream.ReadBit(bit))
        bits += bit ? '1' : '0';
    return bits;
}

// Takes the expected 32 bits from WriteFloat itself, so the tests do not assume how a float is
// laid out in the stream.
std::string FloatBits(float value)
{
    BitStream stream;
    stream.WriteFloat(value);
    std::string bits;
    bool bit = false;
    while (stream.ReadBit(bit))
        bits += bit ? '1' : '0';
    return bits;
}

TEST(NetworkValuePacker, UnchangedTransformCostsTenZeroBitsAndNoChange)
{
    dynamic_array<UInt8> first(kMemNetwork), second(kMemNetwork), third(kMemNetwork);
    bool changed = false;
    TransformValues values;
    PackTransform(values, nullptr, first, changed);
    EXPECT_TRUE(changed); // against zeros: w and the scale differ
    EXPECT_EQ(PackTransform(values, &first, second, changed), std::string(10, '0'));
    EXPECT_FALSE(changed);

    values.position.x = 0.5f;
    // x comes first, so its changed bit and 32 value bits lead and nine zeros follow, 42 bits in
    // all. Using the second record as reference also shows that an unchanged pack still records
    // its values.
    EXPECT_EQ(PackTransform(values, &second, third, changed), "1" + FloatBits(0.5f) + std::string(9, '0'));
    EXPECT_TRUE(changed);
}

TEST(NetworkValuePacker, DriftBelowTheThresholdAddsUpUntilSent)
{
    dynamic_array<UInt8> reference(kMemNetwork);
    bool changed = false;
    TransformValues values;
    PackTransform(values, nullptr, reference, changed);
    values.position.x = 0.000005f;
    dynamic_array<UInt8> next(kMemNetwork);
    EXPECT_EQ(PackTransform(values, &reference, next, changed), std::string(10, '0'));
    // The record keeps the old x, so the next small step is measured from there.
    values.position.x = 0.000011f;
    dynamic_array<UInt8> after(kMemNetwork);
    // Against the recorded 0 the step is 0.000011 and passes the threshold of 0.00001. Had the
    // record taken 0.000005, the step would be 0.000006 and stay unsent.
    EXPECT_EQ(PackTransform(values, &next, after, changed).substr(0, 1), "1");

    // A quaternion component: 0.00005 stays, 0.0001 travels.
    TransformValues turned;
    turned.rotation.x = 0.00005f;
    dynamic_array<UInt8> scratch(kMemNetwork);
    EXPECT_EQ(PackTransform(turned, &reference, scratch, changed), std::string(10, '0'));
    // Exactly the threshold, so this pins down that a difference equal to it is sent.
    turned.rotation.x = 0.0001f;
    scratch.clear();
    // Three unchanged position bits come first, so character 3 is the changed bit of rotation.x.
    EXPECT_EQ(PackTransform(turned, &reference, scratch, changed).substr(3, 1), "1");
}

TEST(NetworkValuePacker, ReadingFollowsTheChangedBitsAndAnExhaustedReferenceReadsZero)
{
    // Written against a reference of one int, read against an empty one: the unchanged int reads as 0.
    dynamic_array<UInt8> reference(kMemNetwork), record(kMemNetwork);
    SInt32 seven = 7, eight = 8;
    {
        BitStream stream;
        NetworkValuePacker packer(stream, &reference, nullptr, 0, false);
        packer.Serialize(seven);
    }
    // Declared outside the block because the reader further down consumes the same stream.
    BitStream stream;
    {
        NetworkValuePacker packer(stream, &record, reference.data(), reference.size(), false);
        packer.Serialize(seven); // unchanged: one 0 bit
        packer.Serialize(eight); // reference exhausted: compared with 0
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), 1u + 1u + 32u);
    }
    dynamic_array<UInt8> received(kMemNetwork);
    // Starting at -1 shows that the 0 read for the unchanged int was really stored.
    SInt32 a = -1, b = -1;
    NetworkValuePacker reader(stream, &received, nullptr, 0, true);
    reader.Serialize(a);
    reader.Serialize(b);
    EXPECT_TRUE(reader.HasReadOK());
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 8);
    SInt32 past = 5;
    // The two values used up the 34 bits, so a third read has nothing left and must clear the OK
    // state.
    reader.Serialize(past);
    EXPECT_FALSE(reader.HasReadOK());
}

TEST(NetworkValuePacker, StringsBoolsAndViewIDs)
{
    dynamic_array<UInt8> reference(kMemNetwork), record(kMemNetwork), again(kMemNetwork);
    EngineString text("abc");
    bool flag = true;
    NetworkViewID id;
    id.SetAllocatedID(70);
    BitStream first;
    {
        NetworkValuePacker packer(first, &reference, nullptr, 0, false);
        packer.Serialize(text);
        packer.Serialize(flag);
        packer.Serialize(id);
    }
    text = "abd";
    BitStream second;
    {
        NetworkValuePacker packer(second, &record, reference.data(), reference.size(), false);
        packer.Serialize(text);
        packer.Serialize(flag);
        packer.Serialize(id);
        EXPECT_TRUE(packer.HasChanged());
    }
    // Changed bit, 16-bit length, 3 bytes; the bool's bit; the unchanged view ID's 0 bit.
    EXPECT_EQ(second.GetNumberOfBitsUsed(), 1u + 16u + 24u + 1u + 1u);
    // The second pack's record is the reference now. Three bits in total prove that it holds the
    // new text as well as the values that were not resent.
    BitStream third;
    NetworkValuePacker packer(third, &again, record.data(), record.size(), false);
    packer.Serialize(text);
    packer.Serialize(flag);
    packer.Serialize(id);
    EXPECT_FALSE(packer.HasChanged());
    EXPECT_EQ(third.GetNumberOfBitsUsed(), 3u);

    // Read back in order against the same references.
    dynamic_array<UInt8> got(kMemNetwork);
    EngineString readText;
    bool readFlag = false;
    NetworkViewID readID;
    // The view ID was sent as a single 0 bit, so its value can only come from the reference the
    // writer used.
    NetworkValuePacker reader(second, &got, reference.data(), reference.size(), true);
    reader.Serialize(readText);
    reader.Serialize(readFlag);
    reader.Serialize(readID);
    EXPECT_TRUE(reader.HasReadOK());
    EXPECT_EQ(readText, "abd");
    EXPECT_TRUE(readFlag);
    EXPECT_EQ(readID, id);
}

TEST(NetworkValuePacker, PlainModeSendsEverythingAndRefusesOverlongStrings)
{
    BitStream stream;
    NetworkValuePacker packer(stream, false);
    // Without a record and a reference there are no changed bits: a zero float still costs its
    // full 32 bits and counts as a change.
    float zero = 0.0f;
    packer.Serialize(zero, 0.0f);
    EXPECT_TRUE(packer.HasChanged());
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 32u);
    EngineString tooLong(5000, 'x');
    packer.Serialize(tooLong);
    EXPECT_TRUE(packer.HasWriteFailed());
    NetworkViewID noForm;
    // 0x20000000 is 536870912, one more than the largest allocated ID that fits the 32-bit form.
    noForm.SetAllocatedID(0x20000000u);
    BitStream other;
    NetworkValuePacker second(other, false);
    second.Serialize(noForm);
    EXPECT_TRUE(second.HasWriteFailed());
    EXPECT_EQ(other.GetNumberOfBitsUsed(), 16u); // the null ID keeps the reader in step
}
} // namespace
