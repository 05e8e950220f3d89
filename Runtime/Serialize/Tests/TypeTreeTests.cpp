/*
 * Checks the type trees that describe how a class is serialized: how they are generated, compared,
 * searched and stored. TypeTreeBuilder or GenerateTypeTree runs a value's Transfer to produce a
 * tree, which is compared with rows written by hand or with chosen sizes, flags and indices.
 * Stored trees go through WriteTypeTree and back through a StoredBytesCursor into ReadTypeTree,
 * and both sides must be given the same version and byte order, since the tests pass these
 * separately. Further tests fix the exact bytes of a node, the limits on depth and child count,
 * and the refusal of incomplete input with one logged error.
 */
#include "Testing/Serialize/SerializeObjectTest.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Testing/LogRecorder.h"

#include <cstring>

using namespace serializetest;

namespace
{
// One node of a tree written out by hand, in depth-first order.
struct Row
{
    // The root has depth 0, and each level of children adds one. Depth together with the row order
    // fixes the shape of the tree, so rows need no parent links.
    int depth;
    const char* type;
    const char* name;
    // Holds -1 when the size depends on the data, as for strings and arrays and for structures
    // that contain them.
    SInt32 byteSize;
    UInt32 metaFlags;
    SInt32 isArray;
    SInt32 version;
};

// Visits a node before its children and fills both lists in step, so an entry's position is its
// depth-first number. ExpectTree relies on this order to match nodes with rows.
void Flatten(const TypeTree& node, int depth, std::vector<const TypeTree*>& nodes, std::vector<int>& depths)
{
    nodes.push_back(&node);
    depths.push_back(depth);
    for (const TypeTree& child : node.m_Children)
        Flatten(child, depth + 1, nodes, depths);
}

void ExpectTree(const TypeTree& tree, const std::vector<Row>& rows)
{
    std::vector<const TypeTree*> nodes;
    std::vector<int> depths;
    Flatten(tree, 0, nodes, depths);
    // A fatal check, because the loop below uses one index for both lists and would run past the
    // shorter one. A fatal failure here leaves only this helper; the calling test carries on.
    ASSERT_EQ(nodes.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(std::string("node ") + std::to_string(i) + " " + rows[i].name);
        EXPECT_EQ(depths[i], rows[i].depth);
        EXPECT_STREQ(nodes[i]->m_Type.c_str(), rows[i].type);
        EXPECT_STREQ(nodes[i]->m_Name.c_str(), rows[i].name);
        EXPECT_EQ(nodes[i]->m_ByteSize, rows[i].byteSize);
        EXPECT_EQ(nodes[i]->m_MetaFlags, rows[i].metaFlags);
        EXPECT_EQ(nodes[i]->m_IsArray, rows[i].isArray);
        EXPECT_EQ(nodes[i]->m_Version, rows[i].version);
        // In a tree generated without omitted indices, m_Index is the depth-first position, with
        // the root at 0.
        EXPECT_EQ(nodes[i]->m_Index, SInt32(i));
    }
}

// A structure {UInt8, Align, float} and one with an optional field, built without an object.
struct PaddedByte
{
    DECLARE_SERIALIZE(PaddedByte)
    UInt8 m_Byte = 0;
    float m_Value = 0;
};
template <class TransferFunction> void PaddedByte::Transfer(TransferFunction& transfer)
{
    // The Align call after m_Byte adds no node of its own; it leaves a mark on the node of the
    // field transferred just before it.
    TRANSFER(m_Byte);
    transfer.Align();
    TRANSFER(m_Value);
}

struct WithOptional
{
    DECLARE_SERIALIZE(WithOptional)
    SInt32 m_A = 0;
    SInt32 m_B = 0;
    SInt32 m_C = 0;
};
template <class TransferFunction> void WithOptional::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_A);
    transfer.Transfer(m_B, "m_B", kOptionalIndex);
    TRANSFER(m_C);
}

// Runs the builder on a plain value, so structures and containers can be described without
// creating an engine object. The root is named "Base", and paths passed to FindTypeTreeNodeByPath
// start below it.
template <typename T> TypeTree BuildTree(T& value, UInt32 flags = 0)
{
    TypeTree tree;
    TypeTreeBuilder builder(tree, flags);
    builder.Transfer(value, "Base");
    return tree;
}

// Short names that keep the rows of the expected tree narrow.
constexpr UInt32 kAlign = kAlignAfter;
constexpr UInt32 kChild = kChildAligns;
} // namespace

class TypeTreeTest : public SerializeObjectTest
{
};

TEST_F(TypeTreeTest, ExampleClassTreeMatchesTheTreeWrittenByHand)
{
    TransferExample* example = NewExample();
    TypeTree tree;
    // In the table below, a fixed structure's size is the sum of its fields: ExampleRange has two
    // floats and so 8 bytes. An alignment mark sits on the outermost field: m_Tags carries it,
    // while the strings inside it do not. The strong reference flag on m_Target is passed down to
    // both of its ID fields, whereas m_Links has no such flag.
    GenerateTypeTree(*example, tree, 0);
    // depth, type, name, byte size, meta flags, is-array, version
    ExpectTree(tree, {
                         {0, "TransferExample", "Base", -1, kChild, 0, 2},
                         {1, "bool", "m_Enabled", 1, 0, 0, 1},
                         {1, "UInt8", "m_Layer", 1, kAlign, 0, 1},
                         {1, "SInt16", "m_Priority", 2, kAlign, 0, 1},
                         {1, "UInt32", "m_Mask", 4, 0, 0, 1},
                         {1, "UInt64", "m_Stamp", 8, 0, 0, 1},
                         {1, "float", "m_Weight", 4, 0, 0, 1},
                         {1, "double", "m_Precise", 8, 0, 0, 1},
                         {1, "string", "m_Title", -1, kAlign, 0, 1},
                         {2, "Array", "Array", -1, 0, 1, 1},
                         {3, "SInt32", "size", 4, 0, 0, 1},
                         {3, "char", "data", 1, 0, 0, 1},
                         {1, "ExampleRange", "m_Range", 8, 0, 0, 1},
                         {2, "float", "m_Min", 4, 0, 0, 1},
                         {2, "float", "m_Max", 4, 0, 0, 1},
                         {1, "vector", "m_Ranges", -1, 0, 0, 1},
                         {2, "Array", "Array", -1, 0, 1, 1},
                         {3, "SInt32", "size", 4, 0, 0, 1},
                         {3, "ExampleRange", "data", 8, 0, 0, 1},
                         {4, "float", "m_Min", 4, 0, 0, 1},
                         {4, "float", "m_Max", 4, 0, 0, 1},
                         {1, "vector", "m_Samples", -1, 0, 0, 1},
                         {2, "Array", "Array", -1, 0, 1, 1},
                         {3, "SInt32", "size", 4, 0, 0, 1},
                         {3, "float", "data", 4, 0, 0, 1},
                         {1, "vector", "m_Tags", -1, kAlign, 0, 1},
                         {2, "Array", "Array", -1, 0, 1, 1},
                         {3, "SInt32", "size", 4, 0, 0, 1},
                         {3, "string", "data", -1, 0, 0, 1},
                         {4, "Array", "Array", -1, 0, 1, 1},
                         {5, "SInt32", "size", 4, 0, 0, 1},
                         {5, "char", "data", 1, 0, 0, 1},
                         {1, "map", "m_Lookup", -1, kAlign, 0, 1},
                         {2, "Array", "Array", -1, 0, 1, 1},
                         {3, "SInt32", "size", 4, 0, 0, 1},
                         {3, "pair", "data", -1, 0, 0, 1},
                         {4, "string", "first", -1, 0, 0, 1},
                         {5, "Array", "Array", -1, 0, 1, 1},
                         {6, "SInt32", "size", 4, 0, 0, 1},
                         {6, "char", "data", 1, 0, 0, 1},
                         {4, "SInt32", "second", 4, 0, 0, 1},
                         {1, "set", "m_Ids", -1, 0, 0, 1},
                         {2, "Array", "Array", -1, 0, 1, 1},
                         {3, "SInt32", "size", 4, 0, 0, 1},
                         {3, "SInt32", "data", 4, 0, 0, 1},
                         {1, "PPtr<Object>", "m_Target", 8, kStrongReference, 0, 1},
                         {2, "SInt32", "m_FileID", 4, kStrongReference | kHideInEditorMask, 0, 1},
                         {2, "SInt32", "m_PathID", 4, kStrongReference | kHideInEditorMask, 0, 1},
                         {1, "vector", "m_Links", -1, 0, 0, 1},
                         {2, "Array", "Array", -1, 0, 1, 1},
                         {3, "SInt32", "size", 4, 0, 0, 1},
                         {3, "PPtr<Object>", "data", 8, 0, 0, 1},
                         {4, "SInt32", "m_FileID", 4, kHideInEditorMask, 0, 1},
                         {4, "SInt32", "m_PathID", 4, kHideInEditorMask, 0, 1},
                         {1, "TypelessData", "m_Bytes", -1, kAlign, 1, 1},
                         {2, "SInt32", "size", 4, 0, 0, 1},
                         {2, "UInt8", "data", 1, 0, 0, 1},
                     });
    // Fields inside the object know their offset; the generated element nodes lie outside it.
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_Weight")->m_ByteOffset,
              SInt32(reinterpret_cast<UInt8*>(&example->m_Weight) - reinterpret_cast<UInt8*>(example)));
    // Elements are described once for the whole array and have no fixed place in the object, which
    // -1 stands for.
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_Ranges.Array.data")->m_ByteOffset, -1);
    EXPECT_EQ(tree.m_ByteOffset, 0);
}

TEST_F(TypeTreeTest, PaddingIsMarkedButNeverCountedInByteSizes)
{
    PaddedByte padded;
    TypeTree tree = BuildTree(padded);
    // One byte plus a four-byte float gives 5. The stored form takes 8 with the padding, so anyone
    // computing stored sizes from m_ByteSize must add alignment separately.
    EXPECT_EQ(tree.m_ByteSize, 5);
    EXPECT_EQ(tree.m_MetaFlags & kChildAligns, kChildAligns);
    EXPECT_TRUE(FindTypeTreeNodeByPath(tree, "m_Byte")->AlignsAfter());
    EXPECT_FALSE(FindTypeTreeNodeByPath(tree, "m_Value")->AlignsAfter());

    // A structure nesting it inherits the alignment summary, not the flag.
    EngineVector<PaddedByte> list;
    TypeTree listTree = BuildTree(list);
    const TypeTree* element = FindTypeTreeNodeByPath(listTree, "Array.data");
    ASSERT_NE(element, nullptr);
    // Compared for equality, not masked: the element must carry the summary bit and nothing else,
    // since the padding lies inside it and not after it.
    EXPECT_EQ(element->m_MetaFlags, kChildAligns);
    EXPECT_EQ(listTree.m_MetaFlags & kChildAligns, kChildAligns);

    WithOptional fixed;
    TypeTree fixedTree = BuildTree(fixed);
    // Three SInt32 fields give 12 bytes. Nothing is aligned, so the root's flags stay 0.
    EXPECT_EQ(fixedTree.m_ByteSize, 12);
    EXPECT_EQ(fixedTree.m_MetaFlags, 0u);
}

TEST_F(TypeTreeTest, OptionalIndicesAreOmittedOnlyWhenAsked)
{
    WithOptional value;
    TypeTree numbered = BuildTree(value);
    std::vector<SInt32> indices;
    for (const TypeTree& child : numbered.m_Children)
        indices.push_back(child.m_Index);
    // The root takes index 0, so its children start at 1, and m_B is numbered like the others when
    // no flag is passed.
    EXPECT_EQ(indices, (std::vector<SInt32>{1, 2, 3}));

    TypeTree omitted = BuildTree(value, kOmitOptionalIndices);
    indices.clear();
    for (const TypeTree& child : omitted.m_Children)
        indices.push_back(child.m_Index);
    // The optional m_B gets -1 and uses up no number, so m_C moves from 3 to 2.
    EXPECT_EQ(indices, (std::vector<SInt32>{1, -1, 2}));
}

TEST(TypeTreeEqualityTest, ComparesLayoutNotBookkeeping)
{
    PaddedByte padded;
    TypeTree a = BuildTree(padded);
    TypeTree b = a;
    // Copying a tree must point the children at the new parent; a plain member copy would leave
    // them pointing into the old tree.
    EXPECT_EQ(b.m_Children.front().m_Parent, &b);

    // None of these edits may affect equality. Of the meta flags, the alignment after a node does
    // count, as the changes further down show, while the strong reference and child alignment bits
    // do not.
    b.m_Index = 7;
    b.m_IsArray = 1;
    b.m_Children.front().m_MetaFlags |= kStrongReference | kChildAligns;
    b.m_ByteOffset = 3;
    EXPECT_TRUE(IsEqualTypeTree(a, b));

    struct Change
    {
        const char* what;
        // The lambdas below capture nothing, which lets them convert to plain function pointers.
        void (*apply)(TypeTree&);
    };
    const Change changes[] = {
        {"byte size", [](TypeTree& t) { t.m_ByteSize = 6; }},
        {"name", [](TypeTree& t) { t.m_Children.back().m_Name = "m_Other"; }},
        {"type", [](TypeTree& t) { t.m_Children.back().m_Type = "SInt32"; }},
        {"version", [](TypeTree& t) { t.m_Version = 2; }},
        {"align after", [](TypeTree& t) { t.m_Children.front().m_MetaFlags &= ~UInt32(kAlignAfter); }},
        {"child count", [](TypeTree& t) { t.m_Children.pop_back(); }},
    };
    for (const Change& change : changes)
    {
        // Starts from a new copy of the original each time, so a tree differs by exactly one edit
        // and a failure points to that edit.
        TypeTree changed = a;
        change.apply(changed);
        EXPECT_FALSE(IsEqualTypeTree(a, changed)) << change.what;
    }
}

TEST(TypeTreePathTest, FindsNestedFieldsByDottedPath)
{
    TypeTree root;
    root.m_Name = "Base";
    // This reference is used again after another child has been added to the root, so the child
    // container must not move its existing nodes when it grows.
    TypeTree& scale = root.AddChild();
    scale.m_Name = "m_LocalScale";
    for (const char* axis : {"x", "y", "z"})
        scale.AddChild().m_Name = axis;
    // Shares its beginning with m_LocalScale, which shows that a path segment has to match a whole
    // name and not just a prefix.
    root.AddChild().m_Name = "m_LocalScaleX";

    EXPECT_EQ(FindTypeTreeNodeByPath(root, "m_LocalScale.y"), &*std::next(scale.m_Children.begin()));
    EXPECT_EQ(FindTypeTreeNodeByPath(root, "m_LocalScale"), &scale);
    EXPECT_EQ(FindTypeTreeNodeByPath(root, "m_LocalScaleX")->m_Name, "m_LocalScaleX");
    for (const char* missing :
         {"m_LocalScale.", "m_LocalScale.w", "m_Local", "", ".x", "m_LocalScale..y", "m_LocalScaleX.x"})
        EXPECT_EQ(FindTypeTreeNodeByPath(root, missing), nullptr) << missing;
}

namespace
{
std::vector<UInt8> ToVector(const dynamic_array<UInt8>& bytes)
{
    return std::vector<UInt8>(bytes.begin(), bytes.end());
}

// A chain of single children, depth levels deep counting the root; or a root with count leaf children.
TypeTree MakeChain(int depth)
{
    // The loop starts at 1 because the root is already the first level: MakeChain(50) adds 49
    // nodes.
    TypeTree root;
    TypeTree* node = &root;
    node->m_Type = "level";
    for (int i = 1; i < depth; ++i)
    {
        node = &node->AddChild();
        node->m_Type = "level";
    }
    return root;
}
TypeTree MakeWide(int count)
{
    TypeTree root;
    for (int i = 0; i < count; ++i)
        root.AddChild().m_Type = "leaf";
    return root;
}
} // namespace

TEST_F(TypeTreeTest, StoredTreesRoundTripInEveryNodeLayoutAndByteOrder)
{
    TransferExample* example = NewExample();
    TypeTree generated;
    GenerateTypeTree(*example, generated, 0);
    // The fixture's tree is written and read once for each pair of version and byte order. Nothing
    // may remain unread afterwards, which would reveal a field that one side handles and the other
    // does not.
    for (SInt32 version : {2, 3, 5, 6, 8, 9})
    {
        for (bool swap : {false, true})
        {
            SCOPED_TRACE("version " + std::to_string(version) + (swap ? " big-endian" : " little-endian"));
            dynamic_array<UInt8> stored;
            WriteTypeTree(generated, stored, version, swap);
            TypeTree read;
            StoredBytesCursor cursor(stored.data(), stored.size(), swap ? kSwappedByteOrder : kNativeByteOrder);
            ASSERT_TRUE(ReadTypeTree(read, cursor, version));
            EXPECT_EQ(cursor.Remaining(), 0u);
            if (version == 3)
            {
                // This layout stores no flags, so the padding marks are gone.
                EXPECT_FALSE(IsEqualTypeTree(generated, read));
                // The index is not stored in this layout either, so the node keeps -1 after
                // reading.
                EXPECT_EQ(read.m_Index, -1);
                EXPECT_EQ(read.m_MetaFlags, 0u);
            }
            else
            {
                EXPECT_TRUE(IsEqualTypeTree(generated, read));
                EXPECT_EQ(read.m_Children.back().m_Index, generated.m_Children.back().m_Index);
                EXPECT_EQ(read.m_MetaFlags, generated.m_MetaFlags);
            }
        }
    }
}

TEST(StoredTypeTreeTest, NodeLayoutIsByteExact)
{
    TypeTree node;
    node.m_Type = "int";
    node.m_Name = "a";
    node.m_ByteSize = 4;
    node.m_Index = 3;
    node.m_MetaFlags = 0x4000;
    dynamic_array<UInt8> v2, v3, v9;
    WriteTypeTree(node, v2, 2, false);
    WriteTypeTree(node, v3, 3, false);
    WriteTypeTree(node, v9, 9, true);
    // Both texts end in a zero byte and the byte size 4 follows, least significant byte first.
    // Versions 2 and 3 share these ten bytes.
    const std::vector<UInt8> head = {'i', 'n', 't', 0, 'a', 0, 4, 0, 0, 0};
    std::vector<UInt8> expected2 = head;
    // After the head come four bytes that reading ignores, then index 3, the array mark 0, version
    // 1, flags 0x4000 and child count 0, each four bytes wide. Version 3 keeps only the array
    // mark, the version and the child count; version 9 has the fields of version 2 without the
    // ignored four bytes.
    expected2.insert(expected2.end(), {0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0});
    std::vector<UInt8> expected3 = head;
    expected3.insert(expected3.end(), {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    const std::vector<UInt8> expected9 = {'i', 'n', 't', 0, 'a', 0, 0, 0, 0, 4,    0, 0, 0, 3, 0,
                                          0,   0,   0,   0, 0,   0, 1, 0, 0, 0x40, 0, 0, 0, 0, 0};
    EXPECT_EQ(ToVector(v2), expected2);
    EXPECT_EQ(ToVector(v3), expected3);
    EXPECT_EQ(ToVector(v9), expected9);

    // Version 2 skips the 4 bytes before the index, whatever they hold.
    v2[10] = 0xEE;
    TypeTree read;
    StoredBytesCursor cursor(v2.data(), v2.size(), kNativeByteOrder);
    ASSERT_TRUE(ReadTypeTree(read, cursor, 2));
    EXPECT_EQ(read.m_Index, 3);
}

TEST(StoredTypeTreeTest, LimitsOnDepthAndChildrenAreEnforcedAtTheBoundary)
{
    struct Case
    {
        const char* what;
        TypeTree tree;
        bool accepted;
    };
    Case cases[] = {
        {"50 levels", MakeChain(50), true},
        {"51 levels", MakeChain(51), false},
        {"5000 children", MakeWide(5000), true},
        {"5001 children", MakeWide(5001), false},
    };
    for (Case& c : cases)
    {
        for (bool swap : {false, true})
        {
            // Created anew for every read, so the count covers that read alone. A refusal deep in
            // the tree must be logged once, not again at each level on the way out.
            LogRecorder log;
            dynamic_array<UInt8> stored;
            WriteTypeTree(c.tree, stored, 9, swap);
            TypeTree read;
            StoredBytesCursor cursor(stored.data(), stored.size(), swap ? kSwappedByteOrder : kNativeByteOrder);
            EXPECT_EQ(ReadTypeTree(read, cursor, 9), c.accepted) << c.what;
            EXPECT_EQ(log.CountContaining("Fatal error while reading file. Header is invalid!"), c.accepted ? 0 : 1) << c.what;
        }
    }
}

TEST(StoredTypeTreeTest, TruncatedTreesAndHostileCountsAreRefused)
{
    TypeTree tree = MakeWide(3);
    dynamic_array<UInt8> stored;
    // The last four bytes written are the child count of the last leaf. Any shorter prefix
    // therefore lacks part of a required number, so every cut has to fail, including the empty
    // one.
    WriteTypeTree(tree, stored, 9, false);
    // Every cut inside the numbers of the tree is refused; names may run to the end.
    for (UInt32 cut = 0; cut < stored.size(); ++cut)
    {
        LogRecorder log;
        TypeTree read;
        StoredBytesCursor cursor(stored.data(), cut, kNativeByteOrder);
        EXPECT_FALSE(ReadTypeTree(read, cursor, 9)) << cut;
        EXPECT_TRUE(cursor.HasFailed()) << cut;
        EXPECT_EQ(log.CountContaining("Header is invalid"), 1) << cut;
    }

    // A negative child count is a huge one.
    TypeTree leaf;
    leaf.m_Type = "x";
    dynamic_array<UInt8> negative;
    WriteTypeTree(leaf, negative, 9, false);
    // A leaf ends with its own child count, so these four bytes turn it from 0 into -1.
    std::memset(negative.end() - 4, 0xFF, 4);
    TypeTree read;
    StoredBytesCursor cursor(negative.data(), negative.size(), kNativeByteOrder);
    LogRecorder log;
    EXPECT_FALSE(ReadTypeTree(read, cursor, 9));
    EXPECT_EQ(log.CountContaining("Header is invalid"), 1);
}

TEST(StoredTypeTreeTest, NameWithoutTerminatorIsTakenUpToTheEnd)
{
    const char text[] = "Vector3";
    // The length 7 leaves the literal's closing zero outside the block, so the text runs to the
    // end. The name read next finds nothing left and comes out empty, and only the numbers after
    // it make the read fail.
    StoredBytesCursor cursor(text, 7, kNativeByteOrder);
    TypeTree read;
    LogRecorder log;
    EXPECT_FALSE(ReadTypeTree(read, cursor, 9)); // the numbers are missing
    EXPECT_EQ(read.m_Type, "Vector3");
    EXPECT_EQ(read.m_Name, "");
}
