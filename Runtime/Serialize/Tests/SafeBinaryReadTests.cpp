/*
 * Checks the reader that matches stored fields to requested ones by name, through a type tree kept
 * with the bytes. Many tests declare two structures with the same type string, store one with
 * StoreLayout and read the bytes into the other with ReadLayout; where the two differ shows what
 * is found, converted, skipped or left at its default. Later tests read whole objects through
 * TransferSafeRead, then compare reads that replay lookups recorded on a tree with reads that
 * search by name. Renames must be registered before the read that needs them, and LogRecorder
 * catches the messages.
 */
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Serialize/Tests/SafeBinaryReadTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/BinaryRead.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Testing/LogRecorder.h"

#include <algorithm>
#include <cstring>

using namespace serializetest;

namespace
{
// --- Layouts of one structure across versions ---
struct Item
{
    DECLARE_SERIALIZE(Item)
    EngineString m_Name;
    SInt32 m_Value = 0;
    // The list and the name give items different sizes, so the place of an item in a vector can't
    // be computed from its index.
    dynamic_array<float> m_Samples;
};
template <class TransferFunction> void Item::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Name);
    // A string is stored as a 4-byte count and its characters, without padding. In an item that
    // starts on a multiple of 4, "first" ends at 9, and this call moves m_Value to 12.
    transfer.Align();
    TRANSFER(m_Value);
    TRANSFER(m_Samples);
}

// The same structure a version later: the value moved first, a flag was added, the samples were dropped.
struct ItemV2
{
    // Answers with the stored structure's type name, as the two stand for one type at two
    // versions.
    static const char* GetTypeString() { return "Item"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Value);
        TRANSFER(m_Name);
        TRANSFER(m_Flag);
    }
    SInt32 m_Value = -1;
    EngineString m_Name;
    // Not in the stored item, so 9 must survive the read; m_Value starts from -1, a value that no
    // stored item has.
    UInt8 m_Flag = 9;
};

struct Range
{
    DECLARE_SERIALIZE(Range)
    float m_Min = 0;
    float m_Max = 0;
};
template <class TransferFunction> void Range::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Min);
    TRANSFER(m_Max);
}

struct OldLayout
{
    static const char* GetTypeString() { return "Layout"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The reader has to get past both dropped fields to reach m_Flag. With the values of
        // MakeOldLayout, m_Dropped begins at 8 and holds 7 characters, so it ends at 19 and Align
        // moves m_DroppedList to 20; its count and four strings take 36 bytes, which puts m_Flag
        // at 56.
        TRANSFER(m_A);
        TRANSFER(m_B);
        TRANSFER(m_Dropped);
        transfer.Align();
        TRANSFER(m_DroppedList);
        TRANSFER(m_Flag);
        transfer.Align();
        TRANSFER(m_Items);
        TRANSFER(m_Ranges);
        TRANSFER(m_Counts);
        TRANSFER(m_ByName);
        TRANSFER(m_Tail);
    }
    SInt32 m_A = 0;
    float m_B = 0;
    EngineString m_Dropped;
    EngineVector<EngineString> m_DroppedList;
    UInt8 m_Flag = 0;
    EngineVector<Item> m_Items;
    EngineVector<Range> m_Ranges;
    EngineVector<UInt16> m_Counts;
    EngineMap<EngineString, Item> m_ByName;
    SInt32 m_Tail = 0;
};

// Reordered, one field added, two dropped, element structures of a newer layout, counts widened to SInt32.
struct NewLayout
{
    static const char* GetTypeString() { return "Layout"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The last stored field is asked for first, so the reader can't simply move forward: it
        // has to get past all the fields stored before m_Tail and then come back for them.
        TRANSFER(m_Tail);
        TRANSFER(m_B);
        TRANSFER(m_Added);
        TRANSFER(m_A);
        TRANSFER(m_Items);
        TRANSFER(m_Ranges);
        TRANSFER(m_Counts);
        TRANSFER(m_ByName);
        TRANSFER(m_Flag);
    }
    SInt32 m_Tail = 0;
    float m_B = 0;
    SInt32 m_Added = 77;
    SInt32 m_A = 0;
    EngineVector<ItemV2> m_Items;
    EngineVector<Range> m_Ranges;
    EngineVector<SInt32> m_Counts;
    EngineMap<EngineString, ItemV2> m_ByName;
    UInt8 m_Flag = 0;
};

Item MakeItem(const char* name, SInt32 value, std::initializer_list<float> samples)
{
    Item item;
    item.m_Name = name;
    item.m_Value = value;
    for (float f : samples)
        item.m_Samples.push_back(f);
    return item;
}

OldLayout MakeOldLayout()
{
    OldLayout old;
    old.m_A = 11;
    old.m_B = 2.5f;
    old.m_Dropped = "skip me";
    // The empty string in the middle is still a stored element, made of its four count bytes, and
    // must be stepped over like the others.
    old.m_DroppedList = {"x", "yz", "", "longer string"};
    old.m_Flag = 3;
    // Five elements of variable size: each is found by walking one element on from the one before.
    old.m_Items = {MakeItem("first", 1, {1.0f}), MakeItem("", 2, {}), MakeItem("third one", 3, {3.0f, 3.5f}),
                   MakeItem("d", 4, {}), MakeItem("fifth", 5, {5.0f, 5.5f, 6.0f})};
    old.m_Ranges = {{1, 2}, {3, 4}, {5, 6}};
    // 0xFFFF tells a zero-extended read (65535) from a sign-extended one (-1) once the counts are
    // widened to SInt32.
    old.m_Counts = {0xFFFF, 1, 300};
    old.m_ByName = {{"k1", MakeItem("v1", 10, {})}, {"k2", MakeItem("v2", 20, {2.0f})}};
    old.m_Tail = -42;
    return old;
}

// A failed ASSERT_ here returns from this helper only, and the caller goes on. The size checks
// come first because the lines behind them index into the containers.
void ExpectNewLayoutReadFrom(const OldLayout& old, const NewLayout& read)
{
    EXPECT_EQ(read.m_A, old.m_A);
    EXPECT_EQ(read.m_B, old.m_B);
    EXPECT_EQ(read.m_Added, 77); // not stored: keeps its default
    EXPECT_EQ(read.m_Tail, old.m_Tail);
    EXPECT_EQ(read.m_Flag, old.m_Flag);
    ASSERT_EQ(read.m_Items.size(), old.m_Items.size());
    for (std::size_t i = 0; i < old.m_Items.size(); ++i)
    {
        EXPECT_EQ(read.m_Items[i].m_Name, old.m_Items[i].m_Name) << i;
        EXPECT_EQ(read.m_Items[i].m_Value, old.m_Items[i].m_Value) << i;
        EXPECT_EQ(read.m_Items[i].m_Flag, 9) << i;
    }
    ASSERT_EQ(read.m_Ranges.size(), 3u);
    EXPECT_EQ(read.m_Ranges[2].m_Min, 5);
    EXPECT_EQ(read.m_Ranges[2].m_Max, 6);
    // Each element converted on its own: every one in its own place.
    EXPECT_EQ(read.m_Counts, (EngineVector<SInt32>{65535, 1, 300}));
    ASSERT_EQ(read.m_ByName.size(), 2u);
    EXPECT_EQ(read.m_ByName.at("k2").m_Name, "v2");
    EXPECT_EQ(read.m_ByName.at("k2").m_Value, 20);
}
} // namespace

TEST_F(SafeBinaryReadTest, ChangedLayoutIsReadByNameInBothByteOrders)
{
    OldLayout old = MakeOldLayout();
    for (bool bigEndian : {false, true})
    {
        StoredLayout stored = StoreLayout(old, bigEndian);
        // The object also sits further into its source, as in a file: positions are absolute there.
        for (std::size_t lead : {std::size_t(0), std::size_t(8)})
        {
            LogRecorder log;
            NewLayout read;
            // In the second pass lead puts the object at position 8 of its source. One stored tree
            // serves both passes, so nothing kept with the tree may depend on where the object
            // starts.
            const std::size_t end = ReadLayout(stored, read, ByteOrderFlags(bigEndian), lead);
            ExpectNewLayoutReadFrom(old, read);
            EXPECT_LE(end, stored.bytes.size());
            EXPECT_TRUE(log.Messages().empty()) << (log.Messages().empty() ? "" : log.Messages()[0]);
        }
    }
}

namespace
{
struct StoredPart
{
    static const char* GetTypeString() { return "Part"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) { TRANSFER(m_Kind); }
    SInt32 m_Kind = 0;
};
struct StoredParts
{
    static const char* GetTypeString() { return "Parts"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) { TRANSFER(m_Parts); }
    dynamic_array<StoredPart> m_Parts;
};
// A later layout of the part: a field the stored one lacks.
struct NewerPart
{
    static const char* GetTypeString() { return "Part"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Kind);
        TRANSFER(m_Owner);
    }
    SInt32 m_Kind = -1;
    SInt32 m_Owner = 77;
};
struct NewerParts
{
    static const char* GetTypeString() { return "Parts"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) { TRANSFER(m_Parts); }
    dynamic_array<NewerPart> m_Parts;
};
} // namespace

TEST_F(SafeBinaryReadTest, NewArrayElementsKeepTheirDefaultsForFieldsTheStoredOnesLack)
{
    StoredParts stored;
    for (SInt32 kind : {1, 2, 3})
        stored.m_Parts.push_back(StoredPart{kind});
    for (bool bigEndian : {false, true})
    {
        // The list starts empty, so its three elements are created during the read, and their
        // defaults have to come from constructing them.
        NewerParts read;
        ReadLayout(StoreLayout(stored, bigEndian), read, ByteOrderFlags(bigEndian));
        ASSERT_EQ(read.m_Parts.size(), 3u);
        for (UInt32 i = 0; i < 3; ++i)
        {
            EXPECT_EQ(read.m_Parts[i].m_Kind, SInt32(i + 1));
            // Not leftover memory: a stale pointer or ID read from it would be used as a live one.
            EXPECT_EQ(read.m_Parts[i].m_Owner, 77);
        }
    }
}

namespace
{
// --- Renamed fields and types ---
struct Vector3Like
{
    static const char* GetTypeString() { return "Vector3f"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(x);
        TRANSFER(y);
        TRANSFER(z);
    }
    float x = 0, y = 0, z = 0;
};
struct Vector2Like
{
    static const char* GetTypeString() { return "Vector2f"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(x);
        TRANSFER(y);
    }
    float x = -1, y = -1;
};
struct OldShape
{
    static const char* GetTypeString() { return "RenameTestShape"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The stored name contains spaces, so it is passed as text instead of through TRANSFER,
        // which names the field after the member.
        transfer.Transfer(m_Ortho, "is ortho graphic");
        // A bool takes one byte; this brings the floats after it back to a multiple of 4.
        transfer.Align();
        TRANSFER(m_Corner);
        TRANSFER(m_Old);
        TRANSFER(m_Ids);
        TRANSFER(m_Size);
    }
    bool m_Ortho = false;
    Vector3Like m_Corner;
    Range m_Old;
    EngineSet<SInt32> m_Ids;
    float m_Size = 0;
};
// A structure whose type was renamed from "Range".
struct Span
{
    DECLARE_SERIALIZE(Span)
    float m_Min = -1;
    float m_Max = -1;
};
template <class TransferFunction> void Span::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Min);
    TRANSFER(m_Max);
}
struct NewShape
{
    static const char* GetTypeString() { return "RenameTestShape"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Orthographic, "orthographic");
        transfer.Align();
        transfer.Transfer(m_Corner, "m_Corner");
        // Member m_Span is asked for under the unchanged field name m_Old, so only the type
        // differs here, Span against the stored Range. This keeps the type rename apart from the
        // field renames of orthographic and m_Extent.
        transfer.Transfer(m_Span, "m_Old");
        TRANSFER(m_Ids);
        transfer.Transfer(m_Extent, "m_Extent");
    }
    bool m_Orthographic = false;
    Vector2Like m_Corner;
    Span m_Span;
    EngineVector<SInt32> m_Ids;
    float m_Extent = 0;
};
// Another structure with a field of the same new name: renames registered for NewShape do not apply to it.
struct OtherShape
{
    static const char* GetTypeString() { return "OtherShape"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Orthographic, "orthographic");
    }
    bool m_Orthographic = false;
};
} // namespace

TEST_F(SafeBinaryReadTest, RenamedFieldsAndTypesAreFoundUnderTheirOldNames)
{
    // For a field the arguments are the class, the stored name and the running name; for a type,
    // the stored name and the running one. They have to be registered before the read, because
    // that is when the names are matched.
    SafeBinaryRead::RegisterRenamedField("RenameTestShape", "is ortho graphic", "orthographic");
    SafeBinaryRead::RegisterRenamedField("RenameTestShape", "m_Size", "m_Extent");
    SafeBinaryRead::RegisterRenamedType("Range", "Span");

    OldShape old;
    old.m_Ortho = true;
    old.m_Corner = {1, 2, 3};
    old.m_Old = {4, 5};
    // A set is stored in its own sorted order, so the vector gets 3, 5, 7 and not the order
    // written here.
    old.m_Ids = {7, 3, 5};
    old.m_Size = 6.5f;
    StoredLayout stored = StoreLayout(old);
    NewShape read;
    ReadLayout(stored, read);
    EXPECT_TRUE(read.m_Orthographic);
    // A stored Vector3f read as Vector2f: x and y, z skipped.
    EXPECT_EQ(read.m_Corner.x, 1);
    EXPECT_EQ(read.m_Corner.y, 2);
    EXPECT_EQ(read.m_Span.m_Min, 4);
    EXPECT_EQ(read.m_Span.m_Max, 5);
    // A stored set read as a vector.
    EXPECT_EQ(read.m_Ids, (EngineVector<SInt32>{3, 5, 7}));
    EXPECT_EQ(read.m_Extent, 6.5f);

    // Renames hold one step only, and only under the class they were registered for.
    EXPECT_TRUE(SafeBinaryRead::IsCompatibleType("set", "vector"));
    EXPECT_TRUE(SafeBinaryRead::IsCompatibleType("vector_set", "set"));
    EXPECT_FALSE(SafeBinaryRead::IsCompatibleType("vector_set", "vector"));
    EXPECT_FALSE(SafeBinaryRead::IsCompatibleType("Vector2f", "Vector3f"));
    OtherShape other;
    // The stored root is a RenameTestShape that holds true under the old field name. A result of
    // false therefore means that the rename was not applied to OtherShape, not that there was no
    // value to find.
    ReadLayout(stored, other);
    EXPECT_FALSE(other.m_Orthographic);
}

namespace
{
// A pointer to a script class, as a script behaviour's field asks for it.
struct ScriptPointer
{
    PPtr<Object> m_Pointer;
};
} // namespace

template <> struct SerializeTraits<ScriptPointer>
{
    // This type string differs from that of the stored pointer, so the match has to come from a
    // rule for pointers to script classes, not from equal names.
    static const char* GetTypeString() { return "PPtr<$TestScript>"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = true;
    template <class TransferFunction> static void Transfer(ScriptPointer& data, TransferFunction& transfer)
    {
        // Goes through TransferPPtr so that the wrapper adds no level of its own: the bytes read
        // are those of the pointer itself.
        transfer.TransferPPtr(data.m_Pointer);
    }
};

namespace
{
struct StoredPointers
{
    static const char* GetTypeString() { return "Pointers"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Texture);
        TRANSFER(m_Number);
    }
    PPtr<Object> m_Texture;
    SInt32 m_Number = 0;
};
struct ScriptPointers
{
    static const char* GetTypeString() { return "Pointers"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Texture);
        TRANSFER(m_Number);
    }
    ScriptPointer m_Texture;
    ScriptPointer m_Number;
};
} // namespace

TEST_F(SafeBinaryReadTest, AnyStoredPointerReadsAsAScriptClassPointerButANumberDoesNot)
{
    StoredPointers stored{PPtr<Object>(-24), 1234};
    ScriptPointers read;
    // A preset that is neither null nor the stored 1234: it stays only if the number is refused as
    // a pointer, since a pointer read would have replaced it.
    read.m_Number.m_Pointer = PPtr<Object>(-2);
    ReadLayout(StoreLayout(stored), read);
    EXPECT_EQ(read.m_Texture.m_Pointer.GetInstanceID(), -24);
    EXPECT_EQ(read.m_Number.m_Pointer.GetInstanceID(), -2);
}

namespace
{
// --- Versions ---
struct VersionedPart
{
    static const char* GetTypeString() { return "VersionedPart"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The version is declared before anything is asked about it, since StoredVersionIsExpected
        // compares the stored version with the declared one. m_Declared is a member so that one
        // structure can play both the stored and the running version.
        transfer.SetVersion(m_Declared);
        m_Expected = transfer.StoredVersionIsExpected();
        m_Is1 = transfer.StoredVersionIs(1);
        TRANSFER(m_Value);
    }
    SInt32 m_Declared = 1;
    SInt32 m_Value = 0;
    bool m_Expected = false;
    bool m_Is1 = false;
};
struct Versioned
{
    static const char* GetTypeString() { return "Versioned"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(m_Declared);
        TRANSFER(m_Part);
        // Asked after a nested structure declared its own version: the answer is still this level's.
        m_Expected = transfer.StoredVersionIsExpected();
        m_Is2 = transfer.StoredVersionIs(2);
        m_AtMost2 = transfer.StoredVersionAtMost(2);
        m_AtMost1 = transfer.StoredVersionAtMost(1);
    }
    SInt32 m_Declared = 2;
    VersionedPart m_Part;
    // m_AtMost1 starts as true, so the false that the test expects can only come from the call.
    bool m_Expected = false, m_Is2 = false, m_AtMost2 = false, m_AtMost1 = true;
};
} // namespace

TEST_F(SafeBinaryReadTest, StoredVersionsAreAskedPerField)
{
    Versioned old;
    old.m_Part.m_Value = 5;
    StoredLayout stored = StoreLayout(old);
    EXPECT_EQ(stored.tree.m_Version, 2);

    // The stored version is 2 and the reading side declares 3: not the expected one, equal to 2,
    // at most 2, and not at most 1. The nested part is stored and declared as 1, so its answers
    // differ from those of the level around it.
    Versioned read;
    read.m_Declared = 3;
    read.m_Part.m_Declared = 1;
    ReadLayout(stored, read);
    EXPECT_FALSE(read.m_Expected);
    EXPECT_TRUE(read.m_Is2);
    EXPECT_TRUE(read.m_AtMost2);
    EXPECT_FALSE(read.m_AtMost1);
    EXPECT_TRUE(read.m_Part.m_Expected);
    EXPECT_TRUE(read.m_Part.m_Is1);
    EXPECT_EQ(read.m_Part.m_Value, 5);

    // A sequential reader reads the running layout: the stored version is the declared one.
    dynamic_array<UInt8> buffer;
    buffer.assign(stored.bytes.data(), stored.bytes.data() + stored.bytes.size());
    MemoryCacheReader source(buffer);
    BinaryRead direct(0);
    direct.GetCache().Init(source, 0, buffer.size());
    Versioned same;
    same.m_Part.m_Declared = 1;
    // Reads the part alone from the start of the buffer. This fits because m_Part is the first
    // field that Versioned stores, and this reader follows the bytes without a tree.
    direct.Transfer(same.m_Part, "m_Part");
    direct.GetCache().End();
    EXPECT_TRUE(same.m_Part.m_Expected);
    EXPECT_TRUE(same.m_Part.m_Is1);
}

namespace
{
// --- Raw blocks ---
struct Blob
{
    static const char* GetTypeString() { return "Blob"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // A raw block is stored as a count, the bytes and padding to a multiple of 4: here 4 + 5 =
        // 9, so m_After lies at 12.
        transfer.TransferTypeless("m_Data", m_Data);
        TRANSFER(m_After);
    }
    dynamic_array<UInt8> m_Data;
    SInt32 m_After = 0;
};
struct BlobReader
{
    static const char* GetTypeString() { return "Blob"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_After);
        transfer.TransferTypeless("m_Data", m_Data);
        transfer.TransferTypeless("m_Missing", m_Missing);
        // Entering a block gives its byte count and leaves the reader at the block's first byte
        // for ReadBytes; an absent block gives 0. m_Missing is entered before m_Data because
        // ReadBytes continues in the block just entered.
        m_MissingCount = transfer.EnterTypelessData("m_Missing");
        m_Count = transfer.EnterTypelessData("m_Data");
        transfer.ReadBytes(2, m_FirstTwo);
    }
    dynamic_array<UInt8> m_Data;
    dynamic_array<UInt8> m_Missing;
    SInt32 m_After = 0;
    SInt32 m_Count = -1;
    SInt32 m_MissingCount = -1;
    UInt8 m_FirstTwo[2] = {0, 0};
};
} // namespace

TEST_F(SafeBinaryReadTest, RawBlocksAreReadSkippedOrLeftAlone)
{
    Blob blob;
    for (UInt8 b : {9, 8, 7, 6, 5})
        blob.m_Data.push_back(b);
    blob.m_After = 31;
    StoredLayout stored = StoreLayout(blob);
    BlobReader read;
    read.m_Missing.push_back(1);
    ReadLayout(stored, read);
    EXPECT_EQ(read.m_After, 31); // found behind the raw block and its padding
    ASSERT_EQ(read.m_Data.size(), 5u);
    EXPECT_EQ(read.m_Data[4], 5);
    EXPECT_EQ(read.m_Missing.size(), 1u); // absent: left alone
    EXPECT_EQ(read.m_MissingCount, 0);
    EXPECT_EQ(read.m_Count, 5);
    EXPECT_EQ(read.m_FirstTwo[0], 9);
    EXPECT_EQ(read.m_FirstTwo[1], 8);
}

TEST_F(SafeBinaryReadTest, WrongRootNameIsReportedAndTheStoredRootIsReadAnyway)
{
    Range range{1, 2};
    StoredLayout stored = StoreLayout(range);
    LogRecorder log;
    Range read;
    // Asks for the root under another name than it was stored with. The mismatch brings a message,
    // yet the fields below the root are still read.
    ReadLayout(stored, read, 0, 0, "NotBase");
    EXPECT_EQ(log.CountContaining("name != m_OldBaseType->m_Name"), 1);
    EXPECT_EQ(read.m_Max, 2);
}

namespace
{
// Only the first field of Layout.
struct LayoutHead
{
    static const char* GetTypeString() { return "Layout"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) { TRANSFER(m_A); }
    SInt32 m_A = 0;
};
} // namespace

TEST_F(SafeBinaryReadTest, ReadingPastTheObjectIsReportedByEndAndReadingLessIsNormal)
{
    OldLayout old = MakeOldLayout();
    StoredLayout stored = StoreLayout(old);
    {
        // Fields dropped at the end: fewer bytes read than stored, no message.
        LogRecorder log;
        LayoutHead head;
        // Only m_A is read, a 4-byte value at the very start, so the end is 4 although the stored
        // object is far longer.
        EXPECT_EQ(ReadLayout(stored, head), 4u);
        EXPECT_EQ(head.m_A, 11);
        EXPECT_TRUE(log.Messages().empty());
    }
    {
        // The stored tree describes more bytes than the object has: the tail reads as zero, the file's corruption
        // message appears once, and End answers past the object's size for the caller's mismatch report.
        StoredLayout truncated = stored;
        // m_Tail is the last stored field, so this leaves it two of its four bytes. The read must
        // give 0, neither the preset 5 nor a value pieced together from half of -42.
        truncated.bytes.resize(truncated.bytes.size() - 2);
        LogRecorder log;
        NewLayout read;
        read.m_Tail = 5;
        const std::size_t end = ReadLayout(truncated, read);
        EXPECT_GT(end, truncated.bytes.size());
        EXPECT_EQ(read.m_Tail, 0);
        EXPECT_EQ(log.CountContaining("is corrupted!"), 1);
    }
}

namespace
{
struct Counted
{
    static const char* GetTypeString() { return "Counted"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The field order fixes the byte offsets used by the tests that patch counts, so a field
        // added or moved here also changes those numbers.
        TRANSFER(m_Skipped);
        transfer.Align();
        TRANSFER(m_Names);
        transfer.Align();
        TRANSFER(m_Values);
        transfer.TransferTypeless("m_Raw", m_Raw);
        TRANSFER(m_Tail);
    }
    EngineVector<EngineString> m_Skipped;
    EngineVector<EngineString> m_Names;
    EngineVector<SInt32> m_Values;
    dynamic_array<UInt8> m_Raw;
    SInt32 m_Tail = 0;
};
struct CountedReader
{
    static const char* GetTypeString() { return "Counted"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Tail); // found by walking the skipped list first
        TRANSFER(m_Names);
        TRANSFER(m_Values);
        transfer.TransferTypeless("m_Raw", m_Raw);
    }
    EngineVector<EngineString> m_Names;
    EngineVector<SInt32> m_Values;
    dynamic_array<UInt8> m_Raw;
    SInt32 m_Tail = 0;
};
} // namespace

TEST_F(SafeBinaryReadTest, HostileCountsAreRefusedWithoutAllocatingOrLooping)
{
    Counted counted;
    counted.m_Skipped = {"ab", "cde"};
    counted.m_Names = {"n1", "n2"};
    counted.m_Values = {1, 2, 3};
    for (UInt8 b : {1, 2, 3})
        counted.m_Raw.push_back(b);
    counted.m_Tail = 8;
    for (bool bigEndian : {false, true})
    {
        // The raw block's 4 + 3 bytes are padded to 60 and the tail follows, so the object is 64
        // bytes long. That bounds what any count can claim.
        const StoredLayout good = StoreLayout(counted, bigEndian);
        // Offsets of the counts: the skipped list at 0 ("ab" at 4, "cde" at 10, padding to 20), the names at 20
        // (36 bytes with "n1" and "n2"), the values at 36, the raw block at 52.
        const std::size_t skippedCount = 0, names = 20, values = 36, raw = 52;
        struct Case
        {
            const char* what;
            std::size_t offset;
            UInt32 count;
        };
        // The walked cases are met on the way to m_Tail, the others while the field itself is
        // read. 1000 values would need 4000 bytes, and as signed numbers 0x80000000 and 0xFFFFFFFE
        // are negative. The count of a string inside the skipped list is patched too, since the
        // walk depends on it as much as on the list's own count.
        const Case cases[] = {
            {"walked list, negative", skippedCount, 0xFFFFFFFFu},
            {"walked list, huge", skippedCount, 0x7FFFFFFFu},
            {"walked string element, huge", skippedCount + 4, 0x40000000u},
            {"read list, negative", names, 0x80000000u},
            {"read list, huge", names, 0x7FFFFFFFu},
            {"plain values, too many", values, 1000},
            {"raw block, huge", raw, 0x7FFFFFF0u},
            {"raw block, negative", raw, 0xFFFFFFFEu},
        };
        for (const Case& c : cases)
        {
            StoredLayout bad = good;
            // The count is patched in the byte order the object is stored in, so that it reaches
            // the reader as the intended number.
            UInt32 count = bigEndian ? __builtin_bswap32(c.count) : c.count;
            std::memcpy(&bad.bytes[c.offset], &count, 4);
            LogRecorder log;
            CountedReader read;
            const std::size_t end = ReadLayout(bad, read, ByteOrderFlags(bigEndian));
            // One message per read, however many fields behind the bad count fail as well. The end
            // past the object's size is what tells the caller, and the containers may hold no more
            // than the good object's 2 names, 3 values and 3 raw bytes.
            EXPECT_EQ(log.CountContaining("is corrupted!"), 1) << c.what;
            EXPECT_GT(end, bad.bytes.size()) << c.what;
            EXPECT_LE(read.m_Names.size(), 2u) << c.what;
            EXPECT_LE(read.m_Values.size(), 3u) << c.what;
            EXPECT_LE(read.m_Raw.size(), 3u) << c.what;
        }
        // The good bytes read whole.
        LogRecorder log;
        CountedReader read;
        ReadLayout(good, read, ByteOrderFlags(bigEndian));
        EXPECT_TRUE(log.Messages().empty());
        EXPECT_EQ(read.m_Tail, 8);
        EXPECT_EQ(read.m_Names, counted.m_Names);
        EXPECT_EQ(read.m_Values, counted.m_Values);
        EXPECT_EQ(read.m_Raw.size(), 3u);
    }
}

TEST_F(SafeBinaryReadTest, StoredTreeThatDoesNotMatchTheBytesStaysInsideTheObject)
{
    // Bytes of one layout read with the trees of others, and with a tree whose sizes are nonsense: nothing is read
    // outside the object and no container grows beyond what the bytes could hold.
    Counted counted;
    // Taken for counts by another tree, these two values are the largest positive number and a
    // negative one.
    counted.m_Names = {"n1"};
    counted.m_Values = {0x7FFFFFFF, -1};
    StoredLayout stored = StoreLayout(counted);
    OldLayout oldLayout = MakeOldLayout();
    Blob blob;
    // stored.tree goes last, since the loop below changes the tree at the back.
    std::vector<TypeTree> trees = {StoreLayout(oldLayout).tree, StoreLayout(blob).tree, stored.tree};
    for (TypeTree& field : trees.back().m_Children)
    {
        if (field.m_Name == "m_Skipped")
            field.m_ByteSize = -7;
        // The list's child is its array, whose last child describes the element; 1000 replaces the
        // size of a 4-byte integer.
        if (field.m_Name == "m_Values")
            field.m_Children.front().m_Children.back().m_ByteSize = 1000;
    }
    for (const TypeTree& tree : trees)
    {
        StoredLayout mismatched{tree, stored.bytes};
        LogRecorder log;
        CountedReader read;
        ReadLayout(mismatched, read);
        // Each stored name takes at least its 4-byte count and each value 4 bytes, so a container
        // with more than size / 4 elements can't have come from these bytes.
        EXPECT_LE(read.m_Names.size() * 4, stored.bytes.size());
        EXPECT_LE(read.m_Values.size() * 4, stored.bytes.size());
        NewLayout other;
        ReadLayout(mismatched, other);
        EXPECT_LE(other.m_Items.size() * 4, stored.bytes.size());
    }
}

namespace
{
// --- Whole objects through their TransferSafeRead entry ---
class SafeReadOldThing : public Object
{
    TAVIX_DECLARE_OBJECT_CLASS(SafeReadOldThing, Object, 1002)
    TAVIX_DECLARE_TRANSFER(SafeReadOldThing)
public:
    SafeReadOldThing(MemLabel label, SInt32 creationMode) : Object(label, creationMode) {}
    SInt16 m_Health = 0;
    EngineString m_Label;
    PPtr<Object> m_Target;
};
template <class TransferFunction> void SafeReadOldThing::Transfer(TransferFunction& transfer)
{
    // The base class transfers first in both classes, so anything it stores leads the layout.
    Super::Transfer(transfer);
    transfer.SetVersion(1);
    TRANSFER(m_Health);
    transfer.Align();
    // Stored as m_Name, not under the member's name; SafeReadNewThing finds it only through a
    // registered rename.
    transfer.Transfer(m_Label, "m_Name");
    transfer.Align();
    TRANSFER(m_Target);
}
TAVIX_IMPLEMENT_TRANSFER(SafeReadOldThing)
TAVIX_IMPLEMENT_OBJECT_CLASS(SafeReadOldThing, kConcreteClass)

class SafeReadNewThing : public Object
{
    TAVIX_DECLARE_OBJECT_CLASS(SafeReadNewThing, Object, 1003)
    TAVIX_DECLARE_TRANSFER(SafeReadNewThing)
public:
    SafeReadNewThing(MemLabel label, SInt32 creationMode) : Object(label, creationMode) {}
    PPtr<Object> m_Target;
    SInt32 m_Health = 0;
    EngineString m_Title;
    // The old layout has no such field, so 4.5 must still be here after the read.
    float m_Speed = 4.5f;
    bool m_OldVersion = false;
};
template <class TransferFunction> void SafeReadNewThing::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    m_OldVersion = transfer.StoredVersionIs(1);
    TRANSFER(m_Target);
    TRANSFER(m_Health);
    transfer.Transfer(m_Title, "m_Title");
    transfer.Align();
    TRANSFER(m_Speed);
}
TAVIX_IMPLEMENT_TRANSFER(SafeReadNewThing)
TAVIX_IMPLEMENT_OBJECT_CLASS(SafeReadNewThing, kConcreteClass)

class SafeReadObjectTest : public SafeBinaryReadTest
{
protected:
    void RegisterClasses() override
    {
        RegisterClass_SafeReadOldThing();
        RegisterClass_SafeReadNewThing();
    }
    // Reads object from bytes written by BinaryWrite with the stored tree, through its TransferSafeRead entry.
    static std::size_t SafeRead(Object& object, const TypeTree& tree, const dynamic_array<UInt8>& bytes,
                                UInt32 flags = 0)
    {
        MemoryCacheReader source(bytes);
        SafeBinaryRead reader;
        // The tree is set before the cache is attached, and End gives the position reached, for
        // the caller to compare with the object's size. The reader uses source up to that call, so
        // both live in this scope.
        reader.Init(tree, 0, bytes.size(), flags);
        reader.GetCache().Init(source, 0, bytes.size());
        object.TransferSafeRead(reader);
        return reader.End();
    }
};
} // namespace

TEST_F(SafeReadObjectTest, EveryClassReadsAnOlderLayoutThroughItsEntry)
{
    // Registered under the reading class, though the bytes come from SafeReadOldThing.
    SafeBinaryRead::RegisterRenamedField("SafeReadNewThing", "m_Name", "m_Title");
    SafeReadOldThing* old = NewObject<SafeReadOldThing>();
    old->m_Health = -3;
    old->m_Label = "old name";
    old->m_Target = PPtr<Object>(-40);
    TypeTree tree;
    // Tree and bytes both come from the old class. The new class meets them through its own
    // Transfer, and the different type name at the root does not stop the read.
    GenerateTypeTree(*old, tree, 0);
    EXPECT_EQ(tree.m_Type, "SafeReadOldThing");
    dynamic_array<UInt8> bytes;
    WriteObjectToBuffer(*old, bytes);

    SafeReadNewThing* read = NewObject<SafeReadNewThing>();
    LogRecorder log;
    EXPECT_LE(SafeRead(*read, tree, bytes), bytes.size());
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_EQ(read->m_Health, -3); // SInt16 widened with its sign
    EXPECT_EQ(read->m_Title, "old name");
    EXPECT_EQ(read->m_Target.GetInstanceID(), -40);
    EXPECT_EQ(read->m_Speed, 4.5f);
    EXPECT_TRUE(read->m_OldVersion);
}

TEST_F(SafeReadObjectTest, IdenticalLayoutReadsByNameAsTheDirectReadersDo)
{
    TransferExample* original = NewExample();
    original->m_Enabled = true;
    original->m_Layer = 200;
    original->m_Priority = -300;
    // The bytes of this value all differ, as do those of m_Stamp, so a swap that is missing or has
    // the wrong width changes the number.
    original->m_Mask = 0xDEADBEEF;
    original->m_Stamp = 0x0102030405060708ull;
    original->m_Weight = 0.25f;
    original->m_Precise = -1.0e100;
    original->m_Title = "hello";
    original->m_Range = {1.0f, 2.0f};
    original->m_Ranges = {{3.0f, 4.0f}, {5.0f, 6.0f}};
    for (float f : {1.5f, -2.5f, 3.5f})
        original->m_Samples.push_back(f);
    original->m_Tags = {"a", "bcdef", ""};
    original->m_Lookup = {{"one", 1}, {"three", 3}};
    original->m_Ids = {-5, 7, 42};
    original->m_Target = PPtr<Object>(1234);
    original->m_Links = {PPtr<Object>(-12), PPtr<Object>(0), PPtr<Object>(88)};
    for (UInt8 b : {1, 2, 3, 4, 5})
        original->m_Bytes.push_back(b);
    TypeTree tree;
    GenerateTypeTree(*original, tree, 0);
    dynamic_array<UInt8> written;
    WriteObjectToBuffer(*original, written);

    for (bool bigEndian : {false, true})
    {
        std::vector<UInt8> bytes(written.begin(), written.end());
        if (bigEndian)
        {
            std::size_t position = 0;
            // The big-endian source is made from the same written bytes, with the tree telling
            // where each value lies and how wide it is.
            transfertest::SwapByTypeTree(tree, bytes, position);
        }
        dynamic_array<UInt8> source;
        source.assign(bytes.data(), bytes.data() + bytes.size());
        TransferExample* read = NewExample();
        LogRecorder log;
        // The trailing padding is never read.
        EXPECT_EQ(SafeRead(*read, tree, source, ByteOrderFlags(bigEndian)), source.size() - 3);
        EXPECT_TRUE(log.Messages().empty());
        // Written again in the running layout, the object gives the original's bytes.
        dynamic_array<UInt8> rewritten;
        // Comparing the rewritten bytes covers the transferred fields all at once, and one
        // expected result serves both byte orders because writing uses the running order.
        WriteObjectToBuffer(*read, rewritten);
        EXPECT_EQ(std::vector<UInt8>(rewritten.begin(), rewritten.end()),
                  std::vector<UInt8>(written.begin(), written.end()))
            << (bigEndian ? "big-endian" : "little-endian");
    }
}

namespace
{
// --- Lookups replayed from the stored tree ---
// What one read gives: the value written again in its running layout, End, and the messages.
struct ReadOutcome
{
    std::vector<UInt8> value;
    std::size_t end = 0;
    std::vector<std::string> messages;
    // Compares value, end and messages, so a replay that reads the right values but reports
    // differently still fails.
    bool operator==(const ReadOutcome&) const = default;
};

template <typename Reader> ReadOutcome ReadOutcomeOf(const StoredLayout& stored, UInt32 flags)
{
    LogRecorder log;
    Reader read;
    ReadOutcome outcome;
    outcome.end = ReadLayout(stored, read, flags);
    // Copied before the value is written again, so the outcome holds only the messages of the read
    // itself.
    outcome.messages = log.Messages();
    outcome.value = StoreLayout(read).bytes;
    return outcome;
}

// Reads through one tree three times (the first read records its lookups on the tree, the others replay them) and
// each time through a fresh copy of the tree, which searches by name: the reads must not differ.
template <typename Reader, typename Writer> void ExpectReplaysReadAsTheSearch(Writer& written, const char* what)
{
    for (bool bigEndian : {false, true})
    {
        const StoredLayout stored = StoreLayout(written, bigEndian);
        for (int read = 0; read < 3; ++read)
        {
            // Copied on each pass, also after stored has recorded its lookups; the comparison
            // depends on a copied tree starting without them.
            const StoredLayout fresh = stored;
            EXPECT_EQ(ReadOutcomeOf<Reader>(stored, ByteOrderFlags(bigEndian)),
                      ReadOutcomeOf<Reader>(fresh, ByteOrderFlags(bigEndian)))
                << what << (bigEndian ? ", big-endian" : "") << ", read " << read;
        }
    }
}

// A structure whose stored version decides how it reads.
struct Stamped
{
    DECLARE_SERIALIZE(Stamped)
    SInt32 m_Declared = 1;
    SInt32 m_Value = 0;
    // Filled from the version question alone, so it shows which version the reader took the stored
    // structure to have.
    bool m_StoredAs1 = false;
};
template <class TransferFunction> void Stamped::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(m_Declared);
    m_StoredAs1 = transfer.StoredVersionIs(1);
    TRANSFER(m_Value);
}
struct StampedHolder
{
    static const char* GetTypeString() { return "StampedHolder"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Stamp);
        TRANSFER(m_Stamps);
    }
    Stamped m_Stamp;
    EngineVector<Stamped> m_Stamps;
};

// Read in stored order: each field after a string or a list is placed from where that one's read ended.
struct InOrder
{
    static const char* GetTypeString() { return "InOrder"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(m_Name);
        transfer.Align();
        TRANSFER(m_Layer);
        TRANSFER(m_Keys);
        TRANSFER(m_Weight);
    }
    EngineString m_Name;
    SInt32 m_Layer = 0;
    EngineVector<SInt32> m_Keys;
    float m_Weight = 0;
};

struct LateRenameOld
{
    static const char* GetTypeString() { return "LateRenameTestType"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) { TRANSFER(m_Before); }
    SInt32 m_Before = 0;
};
struct LateRenameNew
{
    static const char* GetTypeString() { return "LateRenameTestType"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) { TRANSFER(m_After); }
    SInt32 m_After = -1;
};
} // namespace

TEST_F(SafeBinaryReadTest, LookupsReplayedFromTheStoredTreeReadAsTheSearchDoes)
{
    // Registered again because each test starts from the built-in names; the OldShape case below
    // needs these three.
    SafeBinaryRead::RegisterRenamedField("RenameTestShape", "is ortho graphic", "orthographic");
    SafeBinaryRead::RegisterRenamedField("RenameTestShape", "m_Size", "m_Extent");
    SafeBinaryRead::RegisterRenamedType("Range", "Span");
    OldLayout old = MakeOldLayout();
    // The pairs let lookups end in a match, a miss, a conversion or a rename. A replay has to
    // repeat the misses too: m_Added is absent from the stored tree and must stay 77 on the later
    // reads.
    ExpectReplaysReadAsTheSearch<NewLayout>(old, "reordered, added, dropped, converted");
    ExpectReplaysReadAsTheSearch<LayoutHead>(old, "trailing fields dropped");
    ExpectReplaysReadAsTheSearch<OldLayout>(old, "same layout");
    OldShape shape;
    shape.m_Old = {1, 2};
    shape.m_Ids = {4, 5};
    ExpectReplaysReadAsTheSearch<NewShape>(shape, "renamed fields and types");
    StoredParts parts;
    for (SInt32 kind : {1, 2, 3})
        parts.m_Parts.push_back(StoredPart{kind});
    ExpectReplaysReadAsTheSearch<NewerParts>(parts, "elements lacking a field");
    Counted counted;
    counted.m_Skipped = {"ab", "cde"};
    counted.m_Names = {"n1"};
    counted.m_Values = {1, 2};
    ExpectReplaysReadAsTheSearch<CountedReader>(counted, "fields found behind skipped lists");
}

TEST_F(SafeBinaryReadTest, ReplayedLookupsMeetHostileCountsAsTheSearchDoes)
{
    Counted counted;
    counted.m_Skipped = {"ab", "cde"};
    counted.m_Names = {"n1", "n2"};
    counted.m_Values = {1, 2, 3};
    for (UInt8 b : {1, 2, 3})
        counted.m_Raw.push_back(b);
    counted.m_Tail = 8;
    for (bool bigEndian : {false, true})
    {
        // One tree for every read: the good bytes record the lookups, the damaged ones replay them.
        StoredLayout stored = StoreLayout(counted, bigEndian);
        const std::vector<UInt8> good = stored.bytes;
        // This read of undamaged bytes comes first, so the tree holds recorded lookups before any
        // count is patched.
        const ReadOutcome goodOutcome = ReadOutcomeOf<CountedReader>(stored, ByteOrderFlags(bigEndian));
        EXPECT_TRUE(goodOutcome.messages.empty());
        // The counts' offsets as in HostileCountsAreRefusedWithoutAllocatingOrLooping.
        for (const auto& [offset, count] : {std::pair<std::size_t, UInt32>{0, 0xFFFFFFFFu},
                                            {0, 0x7FFFFFFFu},
                                            {4, 0x40000000u},
                                            {20, 0x80000000u},
                                            {20, 0x7FFFFFFFu},
                                            {36, 1000},
                                            {52, 0x7FFFFFF0u},
                                            {52, 0xFFFFFFFEu}})
        {
            // Only the bytes are restored; the tree keeps its lookups from one case to the next.
            stored.bytes = good;
            const UInt32 value = bigEndian ? __builtin_bswap32(count) : count;
            std::memcpy(&stored.bytes[offset], &value, 4);
            const StoredLayout fresh = stored;
            const ReadOutcome replayed = ReadOutcomeOf<CountedReader>(stored, ByteOrderFlags(bigEndian));
            EXPECT_EQ(replayed, ReadOutcomeOf<CountedReader>(fresh, ByteOrderFlags(bigEndian))) << offset;
            EXPECT_EQ(std::count_if(replayed.messages.begin(), replayed.messages.end(),
                                    [](const std::string& m) { return m.find("is corrupted!") != std::string::npos; }),
                      1)
                << offset;
        }
        // After all the damaged reads the same tree must still read the good bytes as it did at
        // first, so a bad read may leave no trace in the recorded lookups.
        stored.bytes = good;
        EXPECT_EQ(ReadOutcomeOf<CountedReader>(stored, ByteOrderFlags(bigEndian)), goodOutcome);
    }
}

TEST_F(SafeBinaryReadTest, OnlyStoredStructuresEqualToTheRunningOnesSkipTheSearch)
{
    // Equal trees read directly; a stored version other than the running one is asked per field as before.
    for (SInt32 storedVersion : {1, 2})
    {
        StampedHolder written;
        written.m_Stamp = {storedVersion, 5};
        written.m_Stamps = {{storedVersion, 6}, {storedVersion, 7}};
        for (bool bigEndian : {false, true})
        {
            const StoredLayout stored = StoreLayout(written, bigEndian);
            for (int read = 0; read < 2; ++read)
            {
                StampedHolder holder;
                holder.m_Stamp.m_Declared = 2;
                // Two elements that declare version 2 are in place before the read, and the stored
                // list also has two. A default element would declare 1 instead.
                holder.m_Stamps.resize(2, Stamped{2});
                ReadLayout(stored, holder, ByteOrderFlags(bigEndian));
                EXPECT_EQ(holder.m_Stamp.m_Value, 5);
                // True only in the pass that stored version 1; in the other, the stored and the
                // running version are both 2.
                EXPECT_EQ(holder.m_Stamp.m_StoredAs1, storedVersion == 1);
                ASSERT_EQ(holder.m_Stamps.size(), 2u);
                EXPECT_EQ(holder.m_Stamps[1].m_Value, 7);
                // An element's stored tree comes from a default element, version 1: read by name under version 2.
                EXPECT_TRUE(holder.m_Stamps[1].m_StoredAs1);
            }
        }
    }
}

TEST_F(SafeBinaryReadTest, FieldsRenamedAfterATreeWasReadAreFoundOnTheNextRead)
{
    LateRenameOld old;
    old.m_Before = 12;
    const StoredLayout stored = StoreLayout(old);
    // The first read looks for m_After in a tree that only has m_Before, so it misses and leaves
    // -1. If that miss is recorded on the tree, registering the rename has to make it void, or the
    // second read through the same tree would miss again.
    LateRenameNew before;
    ReadLayout(stored, before);
    EXPECT_EQ(before.m_After, -1);
    SafeBinaryRead::RegisterRenamedField("LateRenameTestType", "m_Before", "m_After");
    LateRenameNew after;
    ReadLayout(stored, after);
    EXPECT_EQ(after.m_After, 12);
}

TEST_F(SafeBinaryReadTest, FieldsAfterAStringOrAListReadAsTheSearchPlacesThemWhateverTheCounts)
{
    InOrder written;
    written.m_Name = "abc";
    written.m_Layer = 5;
    written.m_Keys = {7, 8};
    written.m_Weight = 2.5f;
    for (bool bigEndian : {false, true})
    {
        StoredLayout stored = StoreLayout(written, bigEndian);
        const std::vector<UInt8> good = stored.bytes;
        // Records the lookups on stored; the patched bytes are then read through the same tree.
        const ReadOutcome goodOutcome = ReadOutcomeOf<InOrder>(stored, ByteOrderFlags(bigEndian));
        EXPECT_TRUE(goodOutcome.messages.empty());
        // The name's count at 0 ("abc" padded to 8), the layer at 8, the keys' count at 12, the weight at 24.
        struct Case
        {
            const char* what;
            std::size_t offset;
            UInt32 count;
        };
        // Traced on the 28-byte object: a name of 9 ends at 13, padded to 16, so the layer is read
        // from the first key and the keys' count from the second, 8, which needs 32 bytes where 4
        // are left. A name of 20 ends at 24, the layer takes the weight's bytes and the keys'
        // count falls at 28, outside. Three keys end at 28 and push the weight out; one key ends
        // at 20, and the weight is read from the second key.
        const Case cases[] = {
            {"name, negative", 0, 0xFFFFFFFFu},
            {"name, huge", 0, 0x7FFFFFFFu},
            {"name, longer but inside the object", 0, 9},
            {"name, runs the keys' count out of the object", 0, 20},
            {"name, empty", 0, 0},
            {"keys, negative", 12, 0x80000000u},
            {"keys, too many", 12, 3},
            {"keys, fewer", 12, 1},
        };
        for (const Case& c : cases)
        {
            stored.bytes = good;
            const UInt32 value = bigEndian ? __builtin_bswap32(c.count) : c.count;
            std::memcpy(&stored.bytes[c.offset], &value, 4);
            const StoredLayout fresh = stored;
            // The numbers read from patched bytes are not checked one by one: the rule is that
            // both reads agree in value, end and messages.
            EXPECT_EQ(ReadOutcomeOf<InOrder>(stored, ByteOrderFlags(bigEndian)),
                      ReadOutcomeOf<InOrder>(fresh, ByteOrderFlags(bigEndian)))
                << c.what << (bigEndian ? ", big-endian" : "");
        }
        stored.bytes = good;
        const ReadOutcome again = ReadOutcomeOf<InOrder>(stored, ByteOrderFlags(bigEndian));
        EXPECT_EQ(again, goodOutcome);
        InOrder read;
        ReadLayout(stored, read, ByteOrderFlags(bigEndian));
        // The outcomes only compare reads with each other, so the values themselves are checked
        // here against what was written.
        EXPECT_EQ(read.m_Name, "abc");
        EXPECT_EQ(read.m_Layer, 5);
        EXPECT_EQ(read.m_Keys, written.m_Keys);
        EXPECT_EQ(read.m_Weight, 2.5f);
    }
}
