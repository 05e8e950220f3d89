#include "Runtime/Serialize/MemoryCacheReader.h"
#include "Runtime/Serialize/Tests/SafeBinaryReadTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/BinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/BinaryReadSwapped.h"

#include <cstring>

using namespace serializetest;

namespace
{
// A bool field beside an array of bools: the reading back ends take the one by value and the other in bulk.
struct Switches
{
    DECLARE_SERIALIZE(Switches)
    bool m_Enabled = false;
    dynamic_array<bool> m_Flags;
};
template <class TransferFunction> void Switches::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Enabled);
    transfer.Align();
    TRANSFER(m_Flags);
}

// The byte a bool holds, looked at without reading it as a bool (a byte other than 0 or 1 must not be).
UInt8 ByteOf(const bool& value)
{
    UInt8 byte;
    std::memcpy(&byte, &value, 1);
    return byte;
}

template <class Reader> void ReadStored(const StoredLayout& stored, Switches& value)
{
    dynamic_array<UInt8> buffer;
    buffer.assign(stored.bytes.data(), stored.bytes.data() + stored.bytes.size());
    MemoryCacheReader source(buffer);
    Reader reader(0);
    reader.GetCache().Init(source, 0, buffer.size());
    reader.Transfer(value, "Base");
    EXPECT_EQ(reader.GetCache().End(), buffer.size());
}
} // namespace

// Damaged or foreign data may hold any byte where a bool is stored: every reading back end takes it as "not zero".
TEST_F(SafeBinaryReadTest, StoredBoolBytesAreReadAsNotZeroByEveryBackEnd)
{
    const UInt8 storedBytes[] = {0, 1, 2, 0x80, 0xFF};
    for (UInt8 storedByte : storedBytes)
    {
        Switches written;
        written.m_Flags.resize_zeroed(3);
        StoredLayout stored = StoreLayout(written);
        StoredLayout swapped = StoreLayout(written, true);
        // Layout: the bool, padding to 4, the array's count, then its three bytes.
        ASSERT_EQ(stored.bytes.size(), 11u);
        for (StoredLayout* layout : {&stored, &swapped})
            for (std::size_t i : {0, 8, 9, 10})
                layout->bytes[i] = storedByte;

        const UInt8 expected = storedByte != 0 ? 1 : 0;
        Switches read[4];
        ReadStored<BinaryRead>(stored, read[0]);
        ReadStored<BinaryReadSwapped>(swapped, read[1]);
        ReadLayout(stored, read[2]);
        ReadLayout(swapped, read[3], ByteOrderFlags(true));
        const char* readers[] = {"BinaryRead", "BinaryReadSwapped", "SafeBinaryRead", "SafeBinaryRead (big-endian)"};
        for (int r = 0; r < 4; ++r)
        {
            SCOPED_TRACE(testing::Message() << readers[r] << ", stored byte " << int(storedByte));
            EXPECT_EQ(ByteOf(read[r].m_Enabled), expected);
            ASSERT_EQ(read[r].m_Flags.size(), 3u);
            for (const bool& flag : read[r].m_Flags)
                EXPECT_EQ(ByteOf(flag), expected);
        }
    }
}
