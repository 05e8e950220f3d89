#pragma once
// The save/load round trip of stored-form tests. An object is saved through BinaryWrite, with the type tree that
// TypeTreeBuilder makes for it, and loaded back into fresh objects through each reader a file may drive: BinaryRead
// on the bytes, BinaryReadSwapped on their big-endian twin, and SafeBinaryRead matching the stored tree by name.
// Readers of hand-built or corrupted bytes use the single steps below directly.

#include "Runtime/Serialize/TransferFlags.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/Types.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

class Object;

namespace transfertest
{
using Bytes = std::vector<UInt8>;

// The bytes BinaryWrite makes of the object.
Bytes Written(Object& object, UInt32 flags = 0);
// Reads the bytes into the object through BinaryRead.
void Read(Object& object, const Bytes& bytes, UInt32 flags = 0);
// The type tree the object's transfer describes.
TypeTree TreeOf(Object& object);

// Turns little-endian bytes into their big-endian twin by walking the tree that describes them: every number wider
// than a byte is reversed in place, bytes and padding stay. Position ends after what the tree covers.
void SwapByTypeTree(const TypeTree& node, Bytes& bytes, std::size_t& position);
// The big-endian twin of the whole of little, which the tree must cover exactly.
Bytes BigEndianTwin(const TypeTree& tree, const Bytes& little);

// The transfer flags of data in the given byte order.
inline UInt32 ByteOrderFlags(bool bigEndian)
{
    return bigEndian ? UInt32(kSwapEndianess) : 0u;
}

// Reads big-endian bytes through BinaryReadSwapped; true when every byte was consumed.
bool ReadBigEndian(Object& object, const Bytes& big, UInt32 flags = 0);
// Reads the big-endian twin of little-endian bytes that the tree describes; true when every byte was consumed.
bool ReadSwapped(Object& object, const TypeTree& tree, const Bytes& little, UInt32 flags = 0);
// Reads bytes stored with the given tree by name (big-endian ones with kSwapEndianess in the flags), with the player's
// renamed types and converters registered; true when the read stayed inside the bytes.
bool SafeRead(Object& object, const TypeTree& tree, const Bytes& bytes, UInt32 flags = 0);

// A stored number or string, appended little-endian as BinaryWrite lays them out; with pad the zeros that align
// the stream to 4 follow the string.
void PutSInt32(Bytes& out, SInt32 value);
void PutString(Bytes& out, const std::string& text, bool pad);

// The readers a stored object comes back through.
enum class Reader
{
    kBinary,
    kSwapped,
    kByName
};
inline constexpr Reader kEveryReader[] = {Reader::kBinary, Reader::kSwapped, Reader::kByName};
const char* NameOf(Reader reader);

// One object as a file stores it: its bytes and the tree that describes them.
struct StoredForm
{
    Bytes bytes;
    TypeTree tree;
};
StoredForm Store(Object& object, UInt32 flags = 0);

// Loads a stored form into the object through one reader; false when that reader did not end where it should.
bool ReadThrough(Reader reader, Object& object, const StoredForm& stored, UInt32 flags = 0);

// A stored form and the fresh objects it was loaded into, one per reader in the order of kEveryReader.
template <class T> struct RoundTrip
{
    struct Copy
    {
        Reader reader;
        T* object;
    };
    StoredForm stored;
    std::vector<Copy> copies;

    T& Loaded(Reader reader) const
    {
        for (const Copy& copy : copies)
            if (copy.reader == reader)
                return *copy.object;
        ADD_FAILURE() << "no copy read through " << NameOf(reader);
        return *copies.front().object;
    }
    // Calls check(T&) or check(T&, Reader) on every copy, under a trace that names its reader.
    template <class Check> void ForEachCopy(Check check) const
    {
        for (const Copy& copy : copies)
        {
            SCOPED_TRACE(NameOf(copy.reader));
            if constexpr (std::is_invocable_v<Check, T&, Reader>)
                check(*copy.object, copy.reader);
            else
                check(*copy.object);
        }
    }
};

// Saves source and loads the stored form into a fresh object from make() through every reader, expecting each
// reader to end where the bytes end.
template <class T, class Make> RoundTrip<T> RoundTripThroughEveryReader(T& source, Make make, UInt32 flags = 0)
{
    RoundTrip<T> trip{Store(source, flags), {}};
    for (Reader reader : kEveryReader)
    {
        T* copy = make();
        EXPECT_TRUE(ReadThrough(reader, *copy, trip.stored, flags)) << NameOf(reader);
        trip.copies.push_back({reader, copy});
    }
    return trip;
}
} // namespace transfertest
