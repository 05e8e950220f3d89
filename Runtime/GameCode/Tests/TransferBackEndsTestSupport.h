#pragma once
// Drives one object through each transfer back end for stored-form tests: the bytes BinaryWrite makes, the type
// tree TypeTreeBuilder makes, the big-endian twin of those bytes read through BinaryReadSwapped, and bytes read by
// name through SafeBinaryRead against a stored tree.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/MemoryCacheReader.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/BinaryReadSwapped.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"

#include <cstring>
#include <string>
#include <vector>

namespace transfertest
{
using Bytes = std::vector<UInt8>;

inline Bytes Written(Object& object)
{
    dynamic_array<UInt8> buffer(kMemTempAlloc);
    WriteObjectToBuffer(object, buffer);
    return Bytes(buffer.begin(), buffer.end());
}

inline void Read(Object& object, const Bytes& bytes)
{
    dynamic_array<UInt8> buffer(kMemTempAlloc);
    buffer.assign(bytes.data(), bytes.data() + bytes.size());
    ReadObjectFromBuffer(object, buffer);
}

inline TypeTree TreeOf(Object& object)
{
    TypeTree tree;
    GenerateTypeTree(object, tree, 0);
    return tree;
}

// Reads the big-endian twin of little-endian bytes that the tree describes; true when every byte was consumed.
inline bool ReadSwapped(Object& object, const TypeTree& tree, const Bytes& little)
{
    Bytes big = little;
    std::size_t position = 0;
    serializetest::SwapByTypeTree(tree, big, position);
    EXPECT_EQ(position, big.size());
    dynamic_array<UInt8> buffer(kMemTempAlloc);
    buffer.assign(big.data(), big.data() + big.size());
    MemoryCacheReader source(buffer);
    BinaryReadSwapped transfer(kSwapEndianess);
    transfer.GetCache().Init(source, 0, buffer.size());
    object.TransferReadSwapped(transfer);
    return transfer.GetCache().End() == buffer.size();
}

// Reads bytes stored with the given tree by name; true when the read stayed inside the bytes.
inline bool SafeRead(Object& object, const TypeTree& tree, const Bytes& bytes)
{
    dynamic_array<UInt8> buffer(kMemTempAlloc);
    buffer.assign(bytes.data(), bytes.data() + bytes.size());
    MemoryCacheReader source(buffer);
    SafeBinaryRead reader;
    reader.Init(tree, 0, buffer.size(), 0);
    reader.GetCache().Init(source, 0, buffer.size());
    object.TransferSafeRead(reader);
    return reader.End() <= buffer.size();
}

inline void PutSInt32(Bytes& out, SInt32 value)
{
    UInt8 bytes[4];
    std::memcpy(bytes, &value, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

// A stored string: its length, its characters, and with pad the zeros that align the stream to 4.
inline void PutString(Bytes& out, const std::string& text, bool pad)
{
    PutSInt32(out, SInt32(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    while (pad && out.size() % 4 != 0)
        out.push_back(0);
}
} // namespace transfertest
