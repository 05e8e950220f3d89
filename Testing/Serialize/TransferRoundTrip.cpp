/*
 * Captures an object as bytes plus type tree and loads that pair back through a chosen reader.
 * Store makes the pair; ReadThrough passes the bytes alone to the plain reader, a byte-swapped
 * copy to the swapping reader, and bytes with tree to the by-name reader. The swapped copy comes
 * from walking the tree in step with the bytes, so both must describe the same object.
 */
#include "Testing/Serialize/TransferRoundTrip.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/MemoryCacheReader.h"
#include "Runtime/Serialize/TransferFunctions/BinaryReadSwapped.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"

#include <algorithm>
#include <cstring>

namespace transfertest
{
namespace
{
dynamic_array<UInt8> BufferOf(const Bytes& bytes)
{
    dynamic_array<UInt8> buffer(kMemTempAlloc);
    buffer.assign(bytes.data(), bytes.data() + bytes.size());
    return buffer;
}
} // namespace

Bytes Written(Object& object, UInt32 flags)
{
    dynamic_array<UInt8> buffer(kMemTempAlloc);
    WriteObjectToBuffer(object, buffer, flags);
    return Bytes(buffer.begin(), buffer.end());
}

void Read(Object& object, const Bytes& bytes, UInt32 flags)
{
    ReadObjectFromBuffer(object, BufferOf(bytes), flags);
}

TypeTree TreeOf(Object& object)
{
    TypeTree tree;
    GenerateTypeTree(object, tree, 0);
    return tree;
}

// The recursion shares position by reference, so each node starts where the one before it ended,
// padding included.
void SwapByTypeTree(const TypeTree& node, Bytes& bytes, std::size_t& position)
{
    if (node.m_IsArray != 0)
    {
        // The count is read before its bytes are reversed, as the loop needs the original number:
        // 02 00 00 00 gives 2 and is stored as 00 00 00 02. With a count of 0 only these four
        // bytes change.
        SInt32 count;
        std::memcpy(&count, &bytes[position], 4);
        std::reverse(bytes.begin() + position, bytes.begin() + position + 4);
        position += 4;
        const TypeTree& element = node.m_Children.back();
        for (SInt32 i = 0; i < count; ++i)
            SwapByTypeTree(element, bytes, position);
    }
    else if (node.m_Type == "ColorRGBA" && node.m_Version == 2)
    {
        // A 32-bit colour keeps its byte order red, green, blue, alpha in either byte order.
        position += 4;
    }
    else if (node.m_Children.empty())
    {
        std::reverse(bytes.begin() + position, bytes.begin() + position + node.m_ByteSize);
        position += node.m_ByteSize;
    }
    else
    {
        for (const TypeTree& child : node.m_Children)
            SwapByTypeTree(child, bytes, position);
    }
    // Rounds up to a multiple of 4, counted from the start of bytes: 9 becomes 12, and 12 stays
    // 12. The padding is stepped over, not swapped.
    if (node.AlignsAfter())
        position = (position + 3) & ~std::size_t(3);
}

Bytes BigEndianTwin(const TypeTree& tree, const Bytes& little)
{
    Bytes big = little;
    std::size_t position = 0;
    SwapByTypeTree(tree, big, position);
    // A tree describing fewer bytes than were stored stops short of the end and fails the test
    // here.
    EXPECT_EQ(position, big.size());
    return big;
}

bool ReadBigEndian(Object& object, const Bytes& big, UInt32 flags)
{
    const dynamic_array<UInt8> buffer = BufferOf(big);
    MemoryCacheReader source(buffer);
    BinaryReadSwapped transfer(kSwapEndianess | flags);
    transfer.GetCache().Init(source, 0, buffer.size());
    object.TransferReadSwapped(transfer);
    return transfer.GetCache().End() == buffer.size();
}

bool ReadSwapped(Object& object, const TypeTree& tree, const Bytes& little, UInt32 flags)
{
    return ReadBigEndian(object, BigEndianTwin(tree, little), flags);
}

bool SafeRead(Object& object, const TypeTree& tree, const Bytes& bytes, UInt32 flags)
{
    // The player registers these with its persistent manager, which these tests do without; a stored "SInt32" read
    // into an "int" field needs them.
    SafeBinaryRead::RegisterRenamedTypesAndConverters();
    const dynamic_array<UInt8> buffer = BufferOf(bytes);
    MemoryCacheReader source(buffer);
    SafeBinaryRead reader(flags);
    reader.Init(tree, 0, buffer.size(), flags);
    reader.GetCache().Init(source, 0, buffer.size());
    object.TransferSafeRead(reader);
    // Stopping before the last byte is accepted here, unlike in ReadBigEndian, which wants an
    // exact end.
    return reader.End() <= buffer.size();
}

void PutSInt32(Bytes& out, SInt32 value)
{
    UInt8 bytes[4];
    std::memcpy(bytes, &value, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

void PutString(Bytes& out, const std::string& text, bool pad)
{
    PutSInt32(out, SInt32(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    // Padding counts the whole of out, not the string alone: "abc" in an empty out takes 4 + 3 = 7
    // bytes and one zero, but after 2 earlier bytes it needs three zeros.
    while (pad && out.size() % 4 != 0)
        out.push_back(0);
}

const char* NameOf(Reader reader)
{
    switch (reader)
    {
    case Reader::kBinary:
        return "BinaryRead";
    case Reader::kSwapped:
        return "BinaryReadSwapped";
    case Reader::kByName:
        return "SafeBinaryRead";
    }
    return "";
}

StoredForm Store(Object& object, UInt32 flags)
{
    return {Written(object, flags), TreeOf(object)};
}

bool ReadThrough(Reader reader, Object& object, const StoredForm& stored, UInt32 flags)
{
    switch (reader)
    {
    case Reader::kBinary:
        // Read returns nothing, so true here tells only that the call came back.
        Read(object, stored.bytes, flags);
        return true;
    case Reader::kSwapped:
        return ReadSwapped(object, stored.tree, stored.bytes, flags);
    case Reader::kByName:
        return SafeRead(object, stored.tree, stored.bytes, flags);
    }
    return false;
}
} // namespace transfertest
