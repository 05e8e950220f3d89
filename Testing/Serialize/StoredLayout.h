#pragma once
// The round trip of a value that is not an object: written in one layout (bytes by BinaryWrite, the stored tree by
// TypeTreeBuilder, optionally turned big-endian) and read into another layout by name through SafeBinaryRead.

#include "Runtime/Serialize/MemoryCacheReader.h"
#include "Runtime/Serialize/MemoryCacheWriter.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace serializetest
{
using transfertest::ByteOrderFlags;

// One value as a file stores it: its bytes and its type tree (root "Base").
struct StoredLayout
{
    TypeTree tree;
    std::vector<UInt8> bytes;
};

template <typename T> StoredLayout StoreLayout(T& value, bool bigEndian = false)
{
    StoredLayout stored;
    TypeTreeBuilder builder(stored.tree, 0);
    builder.Transfer(value, "Base");

    dynamic_array<UInt8> buffer;
    MemoryCacheWriter sink(buffer);
    BinaryWrite writer(0);
    writer.GetCache().Init(&sink);
    writer.Transfer(value, "Base");
    EXPECT_TRUE(writer.GetCache().CompleteWriting());
    stored.bytes.assign(buffer.begin(), buffer.end());
    if (bigEndian)
        stored.bytes = transfertest::BigEndianTwin(stored.tree, stored.bytes);
    return stored;
}

// Reads value from the stored layout by name and returns what End answers. The bytes sit at offset lead in the
// source, so that positions are absolute in it as in a file.
template <typename T>
std::size_t ReadLayout(const StoredLayout& stored, T& value, UInt32 flags = 0, std::size_t lead = 0,
                       const char* rootName = "Base")
{
    dynamic_array<UInt8> buffer;
    buffer.resize_zeroed(UInt32(lead + stored.bytes.size()));
    std::copy(stored.bytes.begin(), stored.bytes.end(), buffer.begin() + lead);
    MemoryCacheReader source(buffer);
    SafeBinaryRead reader;
    reader.Init(stored.tree, lead, stored.bytes.size(), flags);
    reader.GetCache().Init(source, lead, stored.bytes.size());
    reader.Transfer(value, rootName);
    const std::size_t end = reader.End();
    EXPECT_EQ(source.GetLockCount(), 0);
    return end - lead;
}
} // namespace serializetest
