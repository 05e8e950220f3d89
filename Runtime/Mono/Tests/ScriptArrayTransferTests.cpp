// Array and list fields of script instances through every transfer back end, on the real runtime with the classes of
// Scripts/ScriptArrays.cs.

#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptFieldTransfer.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Serialize/MemoryCacheReader.h"
#include "Runtime/Serialize/MemoryCacheWriter.h"
#include "Runtime/Serialize/TransferFunctions/BinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/BinaryReadSwapped.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Testing/LogCapture.h"
#include "Testing/Scripting/ScriptTestFixture.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<UInt8>;

// Appends the value in host byte order. With big set, the outer and inner byte pairs are swapped,
// so on a little-endian host 1 is stored as 0, 0, 0, 1 instead of 1, 0, 0, 0.
void PutSInt32(Bytes& out, SInt32 value, bool big = false)
{
    UInt8 bytes[4];
    std::memcpy(bytes, &value, 4);
    if (big)
        std::swap(bytes[0], bytes[3]), std::swap(bytes[1], bytes[2]);
    out.insert(out.end(), bytes, bytes + 4);
}

// Builds a stream of 32-bit words, so counts, values and instance IDs fit in one list. Ints({3, 4,
// 5, 6}) is a count of 3 and its three elements, 16 bytes in all.
Bytes Ints(std::initializer_list<SInt32> values, bool big = false)
{
    Bytes out;
    for (SInt32 value : values)
        PutSInt32(out, value, big);
    return out;
}

// Passes on each float's bit pattern, not its converted value: 1.5f goes out as the word
// 0x3FC00000, where a cast would have written 1.
Bytes FloatBytes(std::initializer_list<float> values)
{
    Bytes out;
    for (float value : values)
    {
        SInt32 bits;
        std::memcpy(&bits, &value, 4);
        PutSInt32(out, bits);
    }
    return out;
}

// Maps instance IDs and records what it saw.
class MapIDs : public ReferenceRemapFunctor
{
public:
    // The ID is recorded before the lookup, and an ID without a map entry comes back unchanged.
    // With an empty map the functor therefore only observes.
    SInt32 Remap(SInt32 instanceID, UInt32 metaFlags) override
    {
        seen.push_back(instanceID);
        flags.push_back(metaFlags);
        auto found = map.find(instanceID);
        return found != map.end() ? found->second : instanceID;
    }
    std::map<SInt32, SInt32> map;
    std::vector<SInt32> seen;
    // Grows in step with seen: entry i holds the flags that came with seen[i].
    std::vector<UInt32> flags;
};

// Each back end has a helper that sets up its transfer object and then calls BeginScriptTransfer
// with the object's own class. Tests make objects with New, run helpers on them, and compare the
// stored bytes, the type tree or the managed fields read through Get and Element.
class ScriptArrayTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside a called function only returns from that function. This macro
        // also ends SetUp, so no scripts are loaded after a failed start.
        ASSERT_NO_FATAL_FAILURE(
            StartScriptTest({.classes = {&RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Behaviour,
                                         &RegisterClass_MonoScript, &RegisterClass_MonoBehaviour}}));
        ASSERT_NO_FATAL_FAILURE(LoadScripts({"ScriptArrays.dll"}));
    }
    void TearDown() override { StopScriptTest(); }

    // Runs the constructor too, so the object starts with the field values its script gives it. A
    // test that needs an object whose constructor has not run calls InstantiateObject directly.
    MonoObject* New(const char* className)
    {
        MonoClass* klass = gMono.mono_class_from_name(m_Image, "ScriptArrays", className);
        EXPECT_NE(klass, nullptr) << className;
        MonoObject* object = m_Manager->InstantiateObject(klass);
        CallManagedConstructor(object);
        return object;
    }
    static MonoClass* ClassOf(MonoObject* object) { return gMono.mono_object_get_class(object); }
    static MonoClassField* Field(MonoObject* object, const char* name)
    {
        return gMono.mono_class_get_field_from_name(ClassOf(object), name);
    }
    // Mono copies as many bytes as the managed field has, so T must have the field's size. For
    // array, list and string fields the value is the reference itself, which lets tests compare
    // identity.
    template <typename T> static T Get(MonoObject* object, const char* name)
    {
        T value{};
        gMono.mono_field_get_value(object, Field(object, name), &value);
        return value;
    }
    static MonoArray* ArrayField(MonoObject* object, const char* name) { return Get<MonoArray*>(object, name); }
    static MonoObject* ObjectField(MonoObject* object, const char* name) { return Get<MonoObject*>(object, name); }
    // sizeof(T) is also the stride between elements, so T must be exactly as large as the managed
    // element. Any type of that size will do: a four-byte color can be read as one UInt32. The
    // index is not checked, so tests assert the length first where it matters.
    template <typename T> static T Element(MonoArray* array, SInt32 index)
    {
        T value;
        std::memcpy(&value, gMono.mono_array_addr_with_size(array, SInt32(sizeof(T)), uintptr_t(index)), sizeof(T));
        return value;
    }

    // Not read-only for the object: the transfer replaces null lists and null class elements with
    // new objects, which several tests rely on.
    static Bytes Write(MonoObject* object)
    {
        dynamic_array<UInt8> buffer(kMemTempAlloc);
        MemoryCacheWriter sink(buffer);
        BinaryWrite transfer;
        transfer.GetCache().Init(&sink);
        BeginScriptTransfer(transfer, object, ClassOf(object));
        // Must come before the bytes are copied out, because it ends the cached write into the
        // buffer.
        transfer.GetCache().CompleteWriting();
        return Bytes(buffer.begin(), buffer.end());
    }
    // Reads the bytes; true when the reader stayed inside them.
    template <class Reader> static bool ReadWith(MonoObject* object, const Bytes& bytes, UInt32 flags)
    {
        dynamic_array<UInt8> buffer(kMemTempAlloc);
        buffer.assign(bytes.data(), bytes.data() + bytes.size());
        MemoryCacheReader source(buffer);
        Reader transfer(flags);
        transfer.GetCache().Init(source, 0, buffer.size());
        BeginScriptTransfer(transfer, object, ClassOf(object));
        // A reader that stops early also passes, since leftover bytes are not counted as a
        // failure. Tests therefore check the values as well as this result.
        return transfer.GetCache().End() <= buffer.size() && !transfer.GetCache().IsOutOfBounds();
    }
    static bool Read(MonoObject* object, const Bytes& bytes) { return ReadWith<BinaryRead>(object, bytes, 0); }
    // Expects big-endian input on a little-endian host, as Ints makes it when its second argument
    // is true.
    static bool ReadBig(MonoObject* object, const Bytes& bytes)
    {
        return ReadWith<BinaryReadSwapped>(object, bytes, kSwapEndianess);
    }
    // The root itself becomes the Base node, so its direct children are the script's fields.
    // SafeRead enters the same pair of names, so the two must be changed together.
    static TypeTree Tree(MonoObject* object)
    {
        TypeTree root;
        TypeTreeBuilder builder(root, 0);
        builder.EnterNode("Base", "Fields", nullptr, 0);
        BeginScriptTransfer(builder, object, ClassOf(object));
        builder.LeaveNode();
        return root;
    }
    // The tree describes the bytes, not the object. Passing an edited tree, or that of another
    // class, stands for data saved with a different field layout.
    static bool SafeRead(MonoObject* object, const TypeTree& tree, const Bytes& bytes)
    {
        dynamic_array<UInt8> buffer(kMemTempAlloc);
        buffer.assign(bytes.data(), bytes.data() + bytes.size());
        MemoryCacheReader source(buffer);
        SafeBinaryRead reader;
        reader.Init(tree, 0, buffer.size(), 0);
        reader.GetCache().Init(source, 0, buffer.size());
        // LeaveField may only follow a successful EnterField. Without a Base node the object is
        // left alone.
        if (reader.EnterField("Base", "Fields", nullptr) != SafeBinaryRead::kNotFound)
        {
            BeginScriptTransfer(reader, object, ClassOf(object));
            reader.LeaveField();
        }
        return reader.End() <= buffer.size();
    }
    // With writeBack false the functor only gets to see the IDs; with true its results are stored
    // in the object's references.
    static void Remap(MonoObject* object, MapIDs& functor, bool writeBack)
    {
        ReferenceRemapTransfer transfer(0, writeBack);
        transfer.SetFunctor(&functor);
        BeginScriptTransfer(transfer, object, ClassOf(object));
    }
    // The children's names of a node, in order.
    static std::vector<std::string> ChildNames(const TypeTree& node)
    {
        std::vector<std::string> names;
        for (const TypeTree& child : node.m_Children)
            names.push_back(child.m_Name.c_str());
        return names;
    }
};

using Names = std::vector<std::string>;

// Null and empty share one stored form, a single zero word, so a null array does not survive a
// round trip as null.
TEST_F(ScriptArrayTest, NullIntArrayIsWrittenAsCountZeroAndReadsBackAsANewEmptyArray)
{
    MonoObject* source = New("NullInts");
    EXPECT_EQ(Write(source), Ints({0}));

    MonoObject* target = New("NullInts");
    ASSERT_TRUE(Read(target, Ints({0})));
    MonoArray* values = ArrayField(target, "values");
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(GetManagedArrayLength(values), 0);
}

// Only the count and the elements are stored, with no trace of the list's capacity, so data saved
// from an array field can be read into a list field and the other way round.
TEST_F(ScriptArrayTest, ListOfFloatIsStoredExactlyLikeAnArrayOfFloat)
{
    // Four bytes of count and three floats of four bytes each, 16 bytes in total.
    const Bytes expected = []
    {
        Bytes bytes = Ints({3});
        Bytes floats = FloatBytes({1.5f, 2.5f, 3.5f});
        bytes.insert(bytes.end(), floats.begin(), floats.end());
        return bytes;
    }();
    EXPECT_EQ(Write(New("FloatArray")), expected);
    EXPECT_EQ(Write(New("FloatList")), expected);

    // A null list field holds a new list after any transfer, reading the list's stored form included.
    MonoObject* empty = New("NullFloatList");
    EXPECT_EQ(Write(empty), Ints({0}));
    EXPECT_NE(ObjectField(empty, "values"), nullptr);
    MonoObject* read = New("NullFloatList");
    ASSERT_TRUE(Read(read, expected));
    MonoObject* list = ObjectField(read, "values");
    ASSERT_NE(list, nullptr);
    // _size and _items are the private fields of the managed List class. They are read directly
    // because the test is about the backing array, which the public interface does not show.
    EXPECT_EQ(Get<SInt32>(list, "_size"), 3);
    EXPECT_EQ(Element<float>(ArrayField(list, "_items"), 2), 3.5f);
}

TEST_F(ScriptArrayTest, ReadingIntoAListGivesItABackingArrayOfExactlyTheStoredCount)
{
    MonoObject* object = New("WideIntList");
    MonoObject* list = ObjectField(object, "values");
    // Makes sure the starting capacity differs from the five stored elements. Otherwise the length
    // check below could pass with the old backing array still in place.
    ASSERT_EQ(GetManagedArrayLength(ArrayField(list, "_items")), 8);

    ASSERT_TRUE(Read(object, Ints({5, 10, 11, 12, 13, 14})));
    // The list object is kept and only its backing array changes, so script code that holds the
    // list sees the new contents.
    EXPECT_EQ(ObjectField(object, "values"), list);
    MonoArray* items = ArrayField(list, "_items");
    EXPECT_EQ(GetManagedArrayLength(items), 5);
    EXPECT_EQ(Get<SInt32>(list, "_size"), 5);
    EXPECT_EQ(Element<SInt32>(items, 4), 14);
}

TEST_F(ScriptArrayTest, BinaryReadMakesANewArrayWhileTheNameMatchingReadKeepsOneOfTheSameLength)
{
    MonoObject* source = New("Ints");
    const Bytes bytes = Ints({3, 4, 5, 6});
    ASSERT_TRUE(Read(source, bytes));
    const TypeTree tree = Tree(source);

    MonoObject* sequential = New("Ints");
    MonoArray* before = ArrayField(sequential, "values");
    ASSERT_TRUE(Read(sequential, bytes));
    // The lengths are equal, yet the sequential reader still replaces the array, so a reference
    // taken before the read keeps the old contents.
    EXPECT_NE(ArrayField(sequential, "values"), before);
    EXPECT_EQ(Element<SInt32>(ArrayField(sequential, "values"), 0), 4);

    MonoObject* byName = New("Ints");
    before = ArrayField(byName, "values");
    ASSERT_TRUE(SafeRead(byName, tree, bytes));
    // The stored count of 3 matches the array's length, so the elements are overwritten in place
    // and earlier references see the new values.
    EXPECT_EQ(ArrayField(byName, "values"), before);
    EXPECT_EQ(Element<SInt32>(before, 0), 4);
    EXPECT_EQ(Element<SInt32>(before, 2), 6);

    // Another length: a new array of the stored length.
    ASSERT_TRUE(SafeRead(byName, tree, Ints({1, 8})));
    EXPECT_EQ(GetManagedArrayLength(ArrayField(byName, "values")), 1);

    // Stored as another type: the array stays, and the change is reported once.
    LogCapture log;
    // Turns the array node into a childless four-byte int. The tree then describes the single word
    // 77 as a plain number, which must not be taken for a count.
    TypeTree changed = tree;
    TypeTree& values = changed.m_Children.front();
    values.m_Children.clear();
    values.m_Type = "int";
    values.m_ByteSize = 4;
    before = ArrayField(byName, "values");
    ASSERT_TRUE(SafeRead(byName, changed, Ints({77})));
    ASSERT_TRUE(SafeRead(byName, changed, Ints({77})));
    EXPECT_EQ(ArrayField(byName, "values"), before);
    // Still the 8 from the read before: neither the length nor the contents took anything from the
    // word 77.
    EXPECT_EQ(Element<SInt32>(before, 0), 8);
    EXPECT_EQ(log.Entries(), 1u);
    EXPECT_NE(log.Text().find("'values'"), std::string::npos);
}

TEST_F(ScriptArrayTest, BoolArrayIsPaddedAfterItsBytesAndFlaggedAsBytes)
{
    MonoObject* object = New("Bools");
    // The count takes four bytes and the bools three, which ends at offset 7. One zero byte pads
    // to offset 8, where the field after starts with its value 9.
    EXPECT_EQ(Write(object), (Bytes{3, 0, 0, 0, 1, 0, 1, 0, 9, 0, 0, 0}));

    const TypeTree tree = Tree(object);
    EXPECT_EQ(ChildNames(tree), (Names{"flags", "after"}));
    const TypeTree& flags = tree.m_Children.front();
    EXPECT_EQ(flags.m_Type, "vector");
    EXPECT_EQ(flags.m_MetaFlags, 0x0900u | kChildAligns);
    const TypeTree& array = flags.m_Children.front();
    EXPECT_EQ(array.m_Name, "Array");
    EXPECT_EQ(array.m_IsArray, 1);
    // The alignment flag sits on the inner Array node, while the field node above carries
    // kChildAligns to say that something below it aligns.
    EXPECT_NE(array.m_MetaFlags & kAlignAfter, 0u);
    EXPECT_EQ(ChildNames(array), (Names{"size", "data"}));
    EXPECT_EQ(array.m_Children.back().m_Type, "UInt8");
    EXPECT_EQ(array.m_Children.back().m_ByteSize, 1);

    // The stored bytes read back, and the padding is skipped.
    MonoObject* read = New("Bools");
    // Two bools end at offset 6, so two padding bytes follow. A reader that did not skip them
    // would take 0, 0, 4, 0 for the last field and get 262144 instead of 4.
    ASSERT_TRUE(Read(read, Bytes{2, 0, 0, 0, 0, 1, 0, 0, 4, 0, 0, 0}));
    EXPECT_EQ(GetManagedArrayLength(ArrayField(read, "flags")), 2);
    EXPECT_EQ(Element<UInt8>(ArrayField(read, "flags"), 1), 1);
    EXPECT_EQ(Get<SInt32>(read, "after"), 4);
}

TEST_F(ScriptArrayTest, UnsupportedElementKindsLeaveNoTrace)
{
    LogCapture log;
    MonoObject* object = New("Unsupported");
    // The single word is the field after. Even an empty count for one of the unsupported fields
    // would make the stream longer and shift what follows.
    EXPECT_EQ(Write(object), Ints({5}));
    EXPECT_EQ(ChildNames(Tree(object)), (Names{"after"}));
    // An enum of another underlying type says so, naming the field.
    EXPECT_NE(log.Text().find("Unsupported enum type: smalls"), std::string::npos);

    // Nothing is made for them either, reading included.
    ASSERT_TRUE(Read(object, Ints({6})));
    EXPECT_EQ(Get<SInt32>(object, "after"), 6);
    EXPECT_EQ(ObjectField(object, "doubleList"), nullptr);
    EXPECT_EQ(ObjectField(object, "map"), nullptr);
    MapIDs functor;
    // Remapping with write-back is checked too, because that back end also creates objects for
    // null fields of supported kinds.
    Remap(object, functor, true);
    EXPECT_EQ(ObjectField(object, "doubleList"), nullptr);
}

TEST_F(ScriptArrayTest, PlainElementKindsRoundTripThroughEveryReader)
{
    MonoObject* source = New("Mixed");
    MonoArray* matrices = ArrayField(source, "matrices");
    float* matrix = reinterpret_cast<float*>(gMono.mono_array_addr_with_size(matrices, 64, 0));
    // Each float holds its own index, so a transposed or shifted matrix cannot look right by
    // chance.
    for (int i = 0; i < 16; ++i)
        matrix[i] = float(i);
    *reinterpret_cast<UInt32*>(gMono.mono_array_addr_with_size(ArrayField(source, "masks"), 4, 0)) = 0x80000001u;
    UInt8* color = reinterpret_cast<UInt8*>(gMono.mono_array_addr_with_size(ArrayField(source, "colors"), 4, 0));
    color[0] = 1, color[1] = 2, color[2] = 3, color[3] = 4;
    const Bytes bytes = Write(source);
    const TypeTree tree = Tree(source);
    EXPECT_EQ(ChildNames(tree), (Names{"tiny", "names", "points", "colors", "masks", "matrices"}));
    const TypeTree* point = FindTypeTreeNodeByPath(tree, "points.Array.data");
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->m_Type, "Vector2f");
    EXPECT_NE(point->m_MetaFlags & 0x200000u, 0u);
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "masks.Array.data.m_Bits")->m_Type, "UInt32");
    // The matrix is stored row by row from column-major memory.
    const std::size_t matrixStart = bytes.size() - 64;
    float stored[16];
    std::memcpy(stored, bytes.data() + matrixStart, 64);
    // In column-major memory, index 4 is the first row's second column. It is therefore stored
    // second, while index 1, the second row's first column, moves to position 4.
    EXPECT_EQ(stored[1], 4.0f);
    EXPECT_EQ(stored[4], 1.0f);

    for (int reader = 0; reader < 2; ++reader)
    {
        SCOPED_TRACE(reader == 0 ? "BinaryRead" : "SafeBinaryRead");
        MonoObject* target = New("Mixed");
        // A null field makes the reader create the string array itself instead of filling the one
        // from the constructor.
        gMono.mono_field_set_value(target, Field(target, "names"), nullptr);
        ASSERT_TRUE(reader == 0 ? Read(target, bytes) : SafeRead(target, tree, bytes));
        EXPECT_EQ(Element<UInt8>(ArrayField(target, "tiny"), 0), 1);
        MonoArray* names = ArrayField(target, "names");
        ASSERT_EQ(GetManagedArrayLength(names), 2);
        EXPECT_EQ(ManagedStringToUtf8(Element<MonoString*>(names, 0)), "ab");
        // A null string element is stored as an empty one.
        EXPECT_EQ(ManagedStringToUtf8(Element<MonoString*>(names, 1)), "");
        EXPECT_NE(Element<MonoString*>(names, 1), nullptr);
        // The bytes 1, 2, 3, 4 read as one little-endian word, which shows that the channels kept
        // their order.
        EXPECT_EQ(Element<UInt32>(ArrayField(target, "colors"), 0), 0x04030201u);
        EXPECT_EQ(Element<UInt32>(ArrayField(target, "masks"), 0), 0x80000001u);
        // Compares memory with memory, so it holds only if the reader turns the stored rows back
        // into columns.
        EXPECT_EQ(std::memcmp(gMono.mono_array_addr_with_size(ArrayField(target, "matrices"), 64, 0), matrix, 64), 0);
    }
}

TEST_F(ScriptArrayTest, NestedElementsKeepTheirIdentityAndNullOnesAreConstructedInEveryBackEnd)
{
    MonoObject* source = New("Items");
    const Bytes written = Write(source);
    // Writing alone filled the null elements with constructed objects, and made the null list.
    MonoArray* items = ArrayField(source, "items");
    for (SInt32 i = 0; i < 2; ++i)
    {
        ASSERT_NE(Element<MonoObject*>(items, i), nullptr);
        // The value 7 comes from the constructor. The field made is not part of the stream, so it
        // cannot have come from stored data.
        EXPECT_EQ(Get<SInt32>(Element<MonoObject*>(items, i), "made"), 7);
    }
    // The count of 2, a zero value for each item, then the count 0 of the list that was null.
    EXPECT_EQ(written, Ints({2, 0, 0, 0}));

    // Two items with the values 21 and 22, then a list of one item with the value 23.
    const Bytes stored = Ints({2, 21, 22, 1, 23});
    const TypeTree tree = Tree(source);
    struct Case
    {
        const char* name;
        bool (*run)(MonoObject*, const Bytes&, const TypeTree&);
        // False for a back end that takes no values from the bytes. The checks of identity and
        // construction still apply to it, the value checks do not.
        bool reads;
    };
    const Case cases[] = {
        {"BinaryRead", [](MonoObject* o, const Bytes& b, const TypeTree&) { return Read(o, b); }, true},
        {"BinaryReadSwapped",
         [](MonoObject* o, const Bytes&, const TypeTree&) {
             // The shared bytes are in host order, so this case ignores them and builds the same
             // words swapped.
             return ReadBig(o, Ints({2, 21, 22, 1, 23}, true));
         },
         true},
        {"SafeBinaryRead", [](MonoObject* o, const Bytes& b, const TypeTree& t) { return SafeRead(o, t, b); }, true},
        {"ReferenceRemapTransfer",
         [](MonoObject* o, const Bytes&, const TypeTree&)
         {
             MapIDs functor;
             Remap(o, functor, true);
             return true;
         },
         false},
    };
    // Data without the field leaves the array as it was: same array, elements still null.
    MonoObject* untouched = New("Items");
    MonoArray* before = ArrayField(untouched, "items");
    // The tree of Ints only knows a field named values, so items is not found and the reader has
    // no reason to touch it.
    ASSERT_TRUE(SafeRead(untouched, Tree(New("Ints")), Ints({0})));
    EXPECT_EQ(ArrayField(untouched, "items"), before);
    EXPECT_EQ(Element<MonoObject*>(before, 0), nullptr);

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MonoObject* target = New("Items");
        // Serves as a marker: finding this same pointer after the transfer proves that the element
        // was filled in place and not replaced.
        MonoObject* kept = m_Manager->InstantiateObject(gMono.mono_class_from_name(m_Image, "ScriptArrays", "Item"));
        // The first element exists (without its constructor having run), the second is null.
        SetManagedArrayElement(ArrayField(target, "items"), 0, kept);
        ASSERT_TRUE(c.run(target, stored, tree));
        // Fetched again because a reader may have put a new array into the field. The elements
        // must keep their identity even then.
        MonoArray* read = ArrayField(target, "items");
        ASSERT_EQ(GetManagedArrayLength(read), 2);
        EXPECT_EQ(Element<MonoObject*>(read, 0), kept);
        MonoObject* made = Element<MonoObject*>(read, 1);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(Get<SInt32>(made, "made"), 7);
        MonoObject* list = ObjectField(target, "list");
        ASSERT_NE(list, nullptr);
        if (c.reads)
        {
            EXPECT_EQ(Get<SInt32>(kept, "value"), 21);
            EXPECT_EQ(Get<SInt32>(made, "value"), 22);
            EXPECT_EQ(Get<SInt32>(list, "_size"), 1);
            MonoObject* first = Element<MonoObject*>(ArrayField(list, "_items"), 0);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(Get<SInt32>(first, "value"), 23);
            // The list started without this item, so the reader had to create and construct it
            // before storing 23 in its value.
            EXPECT_EQ(Get<SInt32>(first, "made"), 7);
        }
    }
}

TEST_F(ScriptArrayTest, ListOfASerializableClassHasTheNestedArrayTreeShape)
{
    const TypeTree tree = Tree(New("CellList"));
    ASSERT_EQ(ChildNames(tree), (Names{"cells"}));
    const TypeTree& cells = tree.m_Children.front();
    // The field node is named after the element class, while each element below is a Generic Mono
    // node. The nesting is cells, Array, then size and data, with the class's own fields under
    // data.
    EXPECT_EQ(cells.m_Type, "Cell");
    EXPECT_EQ(cells.m_MetaFlags, 0x0800u);
    ASSERT_EQ(ChildNames(cells), (Names{"Array"}));
    const TypeTree& array = cells.m_Children.front();
    EXPECT_EQ(array.m_IsArray, 1);
    ASSERT_EQ(ChildNames(array), (Names{"size", "data"}));
    EXPECT_EQ(array.m_Children.front().m_Type, "SInt32");
    const TypeTree& data = array.m_Children.back();
    EXPECT_EQ(data.m_Type, "Generic Mono");
    ASSERT_EQ(ChildNames(data), (Names{"value"}));
    EXPECT_EQ(data.m_Children.front().m_Type, "int");
    EXPECT_EQ(data.m_Children.front().m_ByteSize, 4);
}

TEST_F(ScriptArrayTest, ArraysOfObjectReferencesFollowTheRemapper)
{
    GameObject* first = NewTestGameObject("first", true);
    GameObject* second = NewTestGameObject("second", true);
    const SInt32 a = first->GetInstanceID();
    const SInt32 b = second->GetInstanceID();

    MonoObject* object = New("Targets");
    // Memory copies carry raw instance IDs: count, then file ID and an unused word per element.
    ASSERT_TRUE(Read(object, Ints({2, a, 0, b, 0, 1, b, 0})));
    MonoArray* targets = ArrayField(object, "targets");
    ASSERT_EQ(GetManagedArrayLength(targets), 2);
    EXPECT_EQ(Element<MonoObject*>(targets, 0), GetScriptWrapper(first));
    EXPECT_EQ(Element<MonoObject*>(targets, 1), GetScriptWrapper(second));
    EXPECT_EQ(Ints({2, a, 0, b, 0, 1, b, 0}), Write(object));

    MapIDs looking;
    Remap(object, looking, false);
    // The array's a and b come first, then the list's b. A repeated ID is reported each time it
    // occurs.
    EXPECT_EQ(looking.seen, (std::vector<SInt32>{a, b, b}));
    EXPECT_EQ(ArrayField(object, "targets"), targets);

    MapIDs moving;
    // The entries form a chain on purpose. Each reference must be mapped once: a becomes b,
    // whereas a second pass over the result would turn it into 0. An ID of 0 leaves a null
    // reference.
    moving.map = {{a, b}, {b, 0}};
    Remap(object, moving, true);
    targets = ArrayField(object, "targets");
    EXPECT_EQ(Element<MonoObject*>(targets, 0), GetScriptWrapper(second));
    EXPECT_EQ(Element<MonoObject*>(targets, 1), nullptr);
    MonoObject* list = ObjectField(object, "list");
    // A reference mapped to null keeps its place, so the list does not shrink.
    EXPECT_EQ(Get<SInt32>(list, "_size"), 1);
    EXPECT_EQ(Element<MonoObject*>(ArrayField(list, "_items"), 0), nullptr);

    // An ID of an object of another class is no element of a typed array.
    MonoScript* script = static_cast<MonoScript*>(
        Object::CreateObjectOfClass(MonoScript::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // The array holds one reference, to the script object, and the final 0 is the count of the
    // empty list.
    ASSERT_TRUE(Read(object, Ints({1, script->GetInstanceID(), 0, 0})));
    EXPECT_EQ(Element<MonoObject*>(ArrayField(object, "targets"), 0), nullptr);

    const TypeTree tree = Tree(object);
    const TypeTree* element = FindTypeTreeNodeByPath(tree, "targets.Array.data");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_Type, "PPtr<$GameObject>");
    EXPECT_EQ(ChildNames(*element), (Names{"m_FileID", "m_PathID"}));
    // Compares with the whole mask, so every bit of it must be set, not just one.
    EXPECT_EQ(element->m_Children.front().m_MetaFlags & kHideInEditorMask, kHideInEditorMask);
}

TEST_F(ScriptArrayTest, NestedArraysBelowTheDepthLimitAreSkippedAloneAndLaterFieldsStillTransfer)
{
    const TypeTree tree = Tree(New("Deep"));
    // Depth 1 is the first Ping; depth 8 is a Pong, whose class-typed field and array are cut.
    std::string path = "ping";
    // Even depths add pong and odd ones ping, so the path has eight names and ends in a pong.
    for (int depth = 2; depth <= 8; ++depth)
        path += depth % 2 == 0 ? ".pong" : ".ping";
    const TypeTree* deepest = FindTypeTreeNodeByPath(tree, path.c_str());
    ASSERT_NE(deepest, nullptr) << path;
    EXPECT_EQ(ChildNames(*deepest), (Names{"after"}));
    // Cutting the last name gives the node at depth 7. It still has all its fields, which places
    // the limit exactly between the two levels.
    const TypeTree* above = FindTypeTreeNodeByPath(tree, path.substr(0, path.rfind('.')).c_str());
    ASSERT_NE(above, nullptr);
    EXPECT_EQ(ChildNames(*above), (Names{"pong", "items", "after"}));
}

TEST_F(ScriptArrayTest, StoredCountsLargerThanTheDataAreRefused)
{
    LogCapture log;
    for (const char* className : {"Ints", "Items"})
    {
        SCOPED_TRACE(className);
        // The count claims 0x10000000 elements, a gibibyte at four bytes each, but only two words
        // follow it. Allocating from the count alone would be far out of proportion to the data.
        const Bytes bytes = Ints({0x10000000, 1, 2});
        MonoObject* sequential = New(className);
        const char* field = std::strcmp(className, "Ints") == 0 ? "values" : "items";
        EXPECT_FALSE(Read(sequential, bytes));
        // Accepts a null array as well as an empty one; what matters is that nothing of the
        // claimed size was made.
        EXPECT_EQ(ManagedArrayLengthOrZero(ArrayField(sequential, field)), 0);

        MonoObject* byName = New(className);
        const TypeTree tree = Tree(byName);
        SafeRead(byName, tree, bytes);
        // At most as many elements as there are words after the count. The result of the read
        // itself is not checked here.
        EXPECT_LE(ManagedArrayLengthOrZero(ArrayField(byName, field)), 2);
    }
}
} // namespace
