/*
 * Checks the conversions applied when a value stored as one basic type is read as another.
 * Converted writes a value in a one-field Holder, then reads the bytes with their stored tree into
 * a Holder of the requested type; both give the same type and field name, so only the field's type
 * differs. Results are compared as raw bits, in both byte orders. Where no converter exists, the
 * field must keep the value it had before the read, so those cases start from a value that the
 * conversion would not give.
 */
#include "Runtime/Serialize/Tests/SafeBinaryReadTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace serializetest;

namespace
{
// One field "m_Value" of type T inside a structure "Holder", so that a value written as one type can be read as
// another under the same name.
template <typename T> struct Holder
{
    static const char* GetTypeString() { return "Holder"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) { TRANSFER(m_Value); }
    T m_Value{};
};

struct Vector3Holder
{
    static const char* GetTypeString() { return "Holder"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Value, "m_Value");
    }
    struct Value
    {
        static const char* GetTypeString() { return "Vector3f"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer)
        {
            TRANSFER(x);
            TRANSFER(y);
            TRANSFER(z);
        }
        // Values that the test does not store, so a structure left alone can be told from one that
        // was read.
        float x = 7, y = 7, z = 7;
    } m_Value;
};

// Writes value as Stored and reads it back as Requested (starting from initial), in either byte order.
template <typename Requested, typename Stored>
Requested Converted(Stored value, bool bigEndian = false, Requested initial = Requested{})
{
    Holder<Stored> stored;
    stored.m_Value = value;
    Holder<Requested> read;
    read.m_Value = initial;
    // The bytes and the flags must agree on the byte order, so both are derived from bigEndian.
    ReadLayout(StoreLayout(stored, bigEndian), read, ByteOrderFlags(bigEndian));
    return read.m_Value;
}

template <typename T> UInt64 Bits(T value)
{
    // Starts from 0 and copies only sizeof(T) bytes, so on a little-endian machine a narrower
    // result fills the low bytes and the rest stays 0: SInt32 -1 gives 0xFFFFFFFF, not 64 set
    // bits.
    UInt64 bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    return bits;
}
} // namespace

TEST_F(SafeBinaryReadTest, BasicTypesConvertAsTheTableSays)
{
    for (bool big : {false, true})
    {
        const char* order = big ? "big-endian" : "little-endian";
        struct Case
        {
            const char* what;
            UInt64 got;
            UInt64 expected;
        };
        // The expected values follow from the bits: 300 is 0x12C, whose low byte 0x2C is 44, and
        // -2 in 64 bits is ~1. UInt64 1 << 40 has its low 32 bits clear, so looking at those alone
        // would give false. The zero-to-bool case starts from true and the cases without a
        // converter start from 17, so a field left untouched can be recognised.
        const Case cases[] = {
            {"UInt16 0xFFFF -> SInt32 is zero-extended", Bits(Converted<SInt32>(UInt16(0xFFFF), big)), 65535},
            {"SInt16 -1 -> SInt32 is sign-extended", Bits(Converted<SInt32>(SInt16(-1), big)), 0xFFFFFFFFu},
            {"SInt32 300 -> UInt8 keeps the low 8 bits", Bits(Converted<UInt8>(SInt32(300), big)), 44},
            {"SInt32 300 -> bool", Bits(Converted<bool>(SInt32(300), big)), 1},
            {"SInt32 0 -> bool", Bits(Converted<bool>(SInt32(0), big, true)), 0},
            {"UInt64 with only high bits -> bool looks at all 64", Bits(Converted<bool>(UInt64(1) << 40, big)), 1},
            {"UInt64 -> UInt32 keeps the low 32 bits", Bits(Converted<UInt32>(UInt64(0x1122334455667788), big)),
             0x55667788},
            {"UInt64 -> SInt16 keeps the low 16 bits", Bits(Converted<SInt16>(UInt64(0x1122334455667788), big)),
             0x7788},
            {"SInt32 -2 -> UInt64 is sign-extended", Bits(Converted<UInt64>(SInt32(-2), big)), ~UInt64(1)},
            {"UInt32 0xFFFFFFFF -> UInt64 is zero-extended", Bits(Converted<UInt64>(UInt32(0xFFFFFFFF), big)),
             0xFFFFFFFFu},
            {"UInt32 0x80000000 -> SInt32 copies the bits", Bits(Converted<SInt32>(UInt32(0x80000000), big)),
             0x80000000u},
            {"SInt8 -1 -> UInt16 is sign-extended", Bits(Converted<UInt16>(SInt8(-1), big)), 0xFFFF},
            {"char -3 -> SInt32 is sign-extended", Bits(Converted<SInt32>(char(-3), big)), UInt32(-3)},
            {"UInt8 200 -> SInt16 is zero-extended", Bits(Converted<SInt16>(UInt8(200), big)), 200},
            {"UInt8 200 -> SInt8 copies the byte", Bits(Converted<SInt8>(UInt8(200), big)), 200},
            {"UInt16 0x1234 -> char keeps the low byte", Bits(Converted<char>(UInt16(0x1234), big)), 0x34},
            {"bool -> UInt64", Bits(Converted<UInt64>(true, big)), 1},
            {"UInt8 2 -> bool", Bits(Converted<bool>(UInt8(2), big)), 1},
            {"float -> double widens", Bits(Converted<double>(0.1f, big)), Bits(double(0.1f))},
            {"double -> float rounds to nearest", Bits(Converted<float>(0.1, big)), Bits(0.1f)},
            {"double beyond the float range -> infinity", Bits(Converted<float>(-1e300, big)),
             Bits(-std::numeric_limits<float>::infinity())},
            {"float -> SInt32 has no converter: left alone", Bits(Converted<SInt32>(2.5f, big, 17)), 17},
            {"SInt64 has no converter", Bits(Converted<SInt32>(SInt64(5), big, 17)), 17},
        };
        for (const Case& c : cases)
            EXPECT_EQ(c.got, c.expected) << c.what << ", " << order;

        // A basic value where a structure is asked for has no converter: the structure keeps its values.
        Holder<float> scalar;
        scalar.m_Value = 1.0f;
        Vector3Holder vector;
        ReadLayout(StoreLayout(scalar, big), vector, ByteOrderFlags(big));
        EXPECT_EQ(vector.m_Value.x, 7) << order;
    }
}

TEST_F(SafeBinaryReadTest, EveryIntegerPairAndBothFloatDirectionsHaveConverters)
{
    const char* const integers[] = {"UInt64", "SInt32", "int",   "UInt32", "unsigned int", "UInt16",
                                    "SInt16", "UInt8",  "SInt8", "char",   "bool"};
    int registered = 0;
    for (const char* stored : integers)
        for (const char* requested : integers)
            registered += SafeBinaryRead::FindConverter(stored, requested) != nullptr ? 1 : 0;
    // 11 stored names times 11 requested ones, equal names included, make 121. int and unsigned
    // int count as names of their own beside SInt32 and UInt32.
    EXPECT_EQ(registered, 121);
    EXPECT_NE(SafeBinaryRead::FindConverter("float", "double"), nullptr);
    EXPECT_NE(SafeBinaryRead::FindConverter("double", "float"), nullptr);
    EXPECT_EQ(SafeBinaryRead::FindConverter("float", "SInt32"), nullptr);
    EXPECT_EQ(SafeBinaryRead::FindConverter("SInt64", "SInt32"), nullptr);

    // Old spellings of basic types read into today's.
    Holder<SInt32> read;
    read.m_Value = 0;
    Holder<SInt32> written;
    written.m_Value = -9;
    StoredLayout stored = StoreLayout(written);
    // m_Value is the only child of the stored root; changing its type name makes the bytes look as
    // if they were written under the older name.
    stored.tree.m_Children.front().m_Type = "int";
    ReadLayout(stored, read);
    EXPECT_EQ(read.m_Value, -9);
}

TEST_F(SafeBinaryReadTest, ConvertedElementsOfAnArrayKeepTheirPlaces)
{
    // Elements whose stored type differs are converted one by one; each element comes from its own place.
    for (bool big : {false, true})
    {
        // Stored elements lie 2 bytes apart and the read ones 4, so the source has to be stepped
        // by the stored size. The negative values also show that the sign is extended.
        Holder<EngineVector<SInt16>> stored;
        stored.m_Value = {-1, 2, -3, 4, 32767};
        Holder<EngineVector<SInt32>> read;
        ReadLayout(StoreLayout(stored, big), read, ByteOrderFlags(big));
        EXPECT_EQ(read.m_Value, (EngineVector<SInt32>{-1, 2, -3, 4, 32767}));

        Holder<EngineMap<UInt8, double>> storedMap;
        // Key and value are converted separately within each pair: 200 must stay 200 when widened
        // from UInt8, and both doubles are exact as floats.
        storedMap.m_Value = {{1, 0.5}, {200, -2.0}};
        Holder<EngineMap<SInt32, float>> readMap;
        ReadLayout(StoreLayout(storedMap, big), readMap, ByteOrderFlags(big));
        EXPECT_EQ(readMap.m_Value, (EngineMap<SInt32, float>{{1, 0.5f}, {200, -2.0f}}));
    }
}
