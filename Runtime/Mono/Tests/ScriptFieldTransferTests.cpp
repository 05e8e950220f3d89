// The stored form of behaviours' script fields through every transfer back end, on the real runtime with the
// classes of Scripts/ScriptFields.cs: which fields are stored, in which order and under which type names, the bytes
// written, the readers (in order, byte-swapped and by name), nesting and its depth limit, and references.

#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptFieldTransfer.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Mono/Tests/ScriptFieldTestFixture.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Testing/LogCapture.h"
#include "Testing/Scripting/ScriptObjects.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{
using transfertest::Bytes;

// The behaviour's own part of the record: m_GameObject (8), m_Enabled (1 + 3), m_Script (8), an empty m_Name (4).
constexpr std::size_t kHeaderSize = 24;
// 8 bytes of m_GameObject and 4 of m_Enabled with its padding put m_Script at 12; the tests
// overwrite its first four bytes with an instance ID.
constexpr std::size_t kScriptIDOffset = 12;
// Counts tree nodes, not bytes: the same four header fields come first among the root's children,
// so m_Name is child 3 and the first script field is child 4.
constexpr std::size_t kHeaderFields = 4;

std::size_t CountOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Overwrites four bytes in place, in the byte order of the machine, and leaves the size alone. The
// caller must keep position + 4 within the record.
void PutSInt32At(Bytes& bytes, std::size_t position, SInt32 value)
{
    std::memcpy(bytes.data() + position, &value, 4);
}

// Looks the field up by the object's runtime class, so the object must not be null. A misspelt
// name fails the test here with the name in the message, but the caller still goes on with the
// null result.
MonoClassField* Field(MonoObject* object, const char* name)
{
    MonoClassField* field = gMono.mono_class_get_field_from_name(gMono.mono_object_get_class(object), name);
    EXPECT_NE(field, nullptr) << name;
    return field;
}
// Mono copies the field's raw value to the address of the local, so T must have the same size and
// layout as the managed field; the tests read a bool and a byte enum as UInt8. For a reference
// field the value copied is the object pointer, which is why GetObject can build on this.
template <typename T> T Get(MonoObject* object, const char* name)
{
    T value{};
    gMono.mono_field_get_value(object, Field(object, name), &value);
    return value;
}
// For value types only: Mono takes the address of the value. A reference field needs the object
// pointer itself, which SetObject passes.
template <typename T> void Set(MonoObject* object, const char* name, T value)
{
    gMono.mono_field_set_value(object, Field(object, name), &value);
}
MonoObject* GetObject(MonoObject* object, const char* name)
{
    return Get<MonoObject*>(object, name);
}
// Passes the pointer without taking its address, as Mono expects for reference fields; a null
// value clears the field.
void SetObject(MonoObject* object, const char* name, MonoObject* value)
{
    gMono.mono_field_set_value(object, Field(object, name), value);
}
// The cast is unchecked, so the named field must be a string.
std::string GetText(MonoObject* object, const char* name)
{
    return ManagedStringToUtf8(reinterpret_cast<MonoString*>(GetObject(object, name))).c_str();
}
bool IsNullField(MonoObject* object, const char* name)
{
    return GetObject(object, name) == nullptr;
}

// The script fields' nodes: the root's children after the behaviour's own.
std::vector<const TypeTree*> ScriptNodes(const TypeTree& tree)
{
    // The pointers lead into the tree, which must outlive the result; callers therefore keep the
    // tree in a local. A tree with four children or fewer gives an empty list.
    std::vector<const TypeTree*> nodes;
    std::size_t index = 0;
    for (const TypeTree& child : tree.m_Children)
        if (index++ >= kHeaderFields)
            nodes.push_back(&child);
    return nodes;
}
// Copies the names in tree order, so the result may outlive the tree and a comparison checks order
// as well as content.
std::vector<std::string> ScriptFieldNames(const TypeTree& tree)
{
    std::vector<std::string> names;
    for (const TypeTree* node : ScriptNodes(tree))
        names.push_back(node->m_Name.c_str());
    return names;
}
// Searches the direct children only and returns the first match, or null when there is none. The
// pointer leads into the given node's tree.
const TypeTree* Child(const TypeTree& node, const char* name)
{
    for (const TypeTree& child : node.m_Children)
        if (child.m_Name == name)
            return &child;
    return nullptr;
}

// Binds the fixture to the assembly and namespace whose classes all tests below name; no installer
// is passed, so the fixture's default of null applies.
class ScriptFieldTest : public ScriptFieldFixture
{
protected:
    ScriptFieldTest() : ScriptFieldFixture("ScriptFields.dll", "ScriptFields") {}
};

using Names = std::vector<std::string>;

// Compares the names in the tree with a list per class, in order, so a field that is missing,
// extra or out of place fails alike.
TEST_F(ScriptFieldTest, StoresPublicAndMarkedFieldsBaseClassFirst)
{
    struct Case
    {
        const char* className;
        Names fields;
    };
    const Case cases[] = {
        // Private, protected and internal fields follow one rule: stored only when marked. Static, read-only,
        // constant and non-serialized fields never are, marked or not.
        {"Access", {"baseShown", "baseMarked", "shown", "privateMarked", "guardedMarked", "inAssemblyMarked", "last"}},
        {"PrivateByClass", {"hidden", "guarded", "shown"}},
        // The attribute belongs to the class that carries it: the base level stores its private fields, the
        // subclass level does not.
        {"PrivateBelow", {"hidden", "guarded", "shown", "ownShown"}},
    };
    for (const Case& c : cases)
    {
        MonoBehaviour* behaviour = NewBehaviour(c.className);
        const TypeTree tree = transfertest::TreeOf(*behaviour);
        EXPECT_EQ(tree.m_Name, "Base");
        EXPECT_EQ(tree.m_Type, "MonoBehaviour");
        EXPECT_EQ(ScriptFieldNames(tree), c.fields) << c.className;
        // Stored and read back without loss: the sizes agree with the tree.
        const Bytes bytes = transfertest::Written(*behaviour);
        // The size holds because each stored field of these classes takes four bytes with its
        // padding: Access has seven, so 24 + 4 * 7 = 52. A field of another size added to one of
        // them would break the formula.
        EXPECT_EQ(bytes.size(), kHeaderSize + 4 * c.fields.size()) << c.className;
    }
}

TEST_F(ScriptFieldTest, UnsupportedKindsLeaveNoTraceAndShortEnumsAreReported)
{
    MonoBehaviour* behaviour = NewBehaviour("Unsupported");
    // Capturing starts after the behaviour is made, so that only messages of the two walks below
    // are counted.
    LogCapture log;
    const TypeTree tree = transfertest::TreeOf(*behaviour);
    EXPECT_EQ(ScriptFieldNames(tree), (Names{"before", "byteEnum", "intEnum", "after"}));
    const std::vector<const TypeTree*> nodes = ScriptNodes(tree);
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[1]->m_Type, "UInt8");
    // Only the low 16 flag bits are compared; bits above them are left out of the check.
    EXPECT_EQ(nodes[1]->m_MetaFlags & 0xFFFF, 0x0800u | kAlignAfter);
    EXPECT_EQ(nodes[2]->m_Type, "int");

    const Bytes bytes = transfertest::Written(*behaviour);
    Bytes expected;
    transfertest::PutSInt32(expected, 1);
    // The byte enum's value 200 takes one byte and three of padding, so the int enum after it
    // starts at a multiple of four. The script part comes to 4 + 4 + 4 + 4 = 16 bytes.
    expected.insert(expected.end(), {200, 0, 0, 0});
    transfertest::PutSInt32(expected, 70000);
    transfertest::PutSInt32(expected, 2);
    ASSERT_EQ(bytes.size(), kHeaderSize + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + kHeaderSize));

    // One error per walk, naming the field, and the walk goes on past it.
    const std::string text = log.Text();
    // The two walks are the tree building and the writing above.
    EXPECT_EQ(CountOf(text, "Unsupported enum type: shortEnum\n"), 2u) << text;
    // No entry beyond those two means that the other unsupported fields are left out silently.
    EXPECT_EQ(log.Entries(), 2u) << text;
}

TEST_F(ScriptFieldTest, TypeTreeNamesEveryKindWithItsFlags)
{
    MonoBehaviour* behaviour = NewBehaviour("Kinds");
    const TypeTree tree = transfertest::TreeOf(*behaviour);
    // Must stop the test when it fails, as the next line steps three children into the list.
    ASSERT_GE(tree.m_Children.size(), kHeaderFields);
    const TypeTree& name = *std::next(tree.m_Children.begin(), 3);
    EXPECT_EQ(name.m_Name, "m_Name");
    EXPECT_EQ(name.m_MetaFlags & kHideInEditorMask, kHideInEditorMask);

    struct Expected
    {
        const char* name;
        const char* type;
        SInt32 byteSize;
        UInt32 metaFlags;
    };
    const UInt32 kAligns = kAlignAfter;
    // In declaration order, since the loop below compares by index. A size of -1 marks the nodes
    // without a fixed size, here the text and the nested object. One-byte kinds carry the align
    // flag themselves, while text and inner carry the flag for alignment among their children.
    // tint and tint32 share a type name and differ by size, 16 against 4 bytes.
    const Expected expected[] = {
        {"flag", "UInt8", 1, 0x0900 | kAligns},
        {"small", "UInt8", 1, 0x0900 | kAligns},
        {"count", "int", 4, 0x0800},
        {"ratio", "float", 4, 0x0800},
        {"precise", "double", 8, 0x0800},
        {"text", "string", -1, 0x0800 | kChildAligns},
        {"v2", "Vector2f", 8, 0x0800},
        {"v3", "Vector3f", 12, 0x0800},
        {"v4", "Vector4f", 16, 0x0800},
        {"rect", "Rectf", 16, 0x0800},
        {"rotation", "Quaternionf", 16, 0x0800},
        {"matrix", "Matrix4x4f", 64, 0x0800},
        {"box", "AABB", 24, 0x0800},
        {"tint", "ColorRGBA", 16, 0x0800},
        {"tint32", "ColorRGBA", 4, 0x0800},
        {"mask", "BitField", 4, 0x0800},
        {"byteEnum", "UInt8", 1, 0x0800 | kAligns},
        {"intEnum", "int", 4, 0x0800},
        {"target", "PPtr<$GameObject>", 8, 0x0800},
        {"inner", "Inner", -1, 0x0800 | kChildAligns},
    };
    const std::vector<const TypeTree*> nodes = ScriptNodes(tree);
    // An assertion rather than an expectation: the loop indexes both lists, and the checks after
    // it use fixed positions up to 19. A field inserted into the table shifts those positions.
    ASSERT_EQ(nodes.size(), std::size(expected));
    for (std::size_t i = 0; i < nodes.size(); ++i)
    {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(nodes[i]->m_Name, expected[i].name);
        EXPECT_EQ(nodes[i]->m_Type, expected[i].type);
        EXPECT_EQ(nodes[i]->m_ByteSize, expected[i].byteSize);
        EXPECT_EQ(nodes[i]->m_MetaFlags & 0xFFFF, expected[i].metaFlags);
    }

    // Position 5 is "text". The padding after a string is flagged on its Array child, not on the
    // string node.
    const TypeTree* text = nodes[5];
    ASSERT_EQ(text->m_Children.size(), 1u);
    EXPECT_EQ(text->m_Children.front().m_Name, "Array");
    EXPECT_EQ(text->m_Children.front().m_MetaFlags & kAlignAfter, kAlignAfter);
    // Position 14 is "tint32", which is stored as one packed UInt32 under the type name it shares
    // with the four-float colour.
    const TypeTree* rgba = Child(*nodes[14], "rgba");
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->m_Type, "UInt32");
    EXPECT_EQ(nodes[14]->m_Version, 2);
    const TypeTree* bits = Child(*nodes[15], "m_Bits");
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits->m_Type, "UInt32");
    EXPECT_EQ(nodes[15]->m_Version, 2);
    // Position 18 is "target". Its two halves of four bytes make up the 8 bytes in the table, and
    // both are hidden in the editor.
    for (const char* part : {"m_FileID", "m_PathID"})
    {
        const TypeTree* id = Child(*nodes[18], part);
        ASSERT_NE(id, nullptr) << part;
        EXPECT_EQ(id->m_Type, "SInt32");
        EXPECT_EQ(id->m_MetaFlags & kHideInEditorMask, kHideInEditorMask);
    }
    Names innerFields;
    for (const TypeTree& child : nodes[19]->m_Children)
        innerFields.push_back(child.m_Name.c_str());
    EXPECT_EQ(innerFields, (Names{"value", "label", "constructed"}));
}

TEST_F(ScriptFieldTest, WritesTheExampleRecordByteForByte)
{
    const float first = 1.5f;
    const float second = 2.5f;
    // The text part reads as its length 2, the two characters, then two zero bytes that bring it
    // to a multiple of four. With the two floats appended below, the script part is 28 bytes.
    Bytes expected = {7, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    expected.insert(expected.end(), reinterpret_cast<const UInt8*>(&first), reinterpret_cast<const UInt8*>(&first) + 4);
    expected.insert(expected.end(), reinterpret_cast<const UInt8*>(&second),
                    reinterpret_cast<const UInt8*>(&second) + 4);
    const Bytes golden = transfertest::Written(*NewBehaviour("Golden"));
    ASSERT_EQ(golden.size(), kHeaderSize + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), golden.begin() + kHeaderSize));

    // A bool then an int: one byte, three of padding, then the int.
    const Bytes padded = transfertest::Written(*NewBehaviour("Padded"));
    // The int is 0x01020304, whose four different bytes show the order: least significant first.
    const Bytes paddedExpected = {1, 0, 0, 0, 4, 3, 2, 1};
    ASSERT_EQ(padded.size(), kHeaderSize + paddedExpected.size());
    EXPECT_TRUE(std::equal(paddedExpected.begin(), paddedExpected.end(), padded.begin() + kHeaderSize));

    // A matrix holding 0..15 in memory (column after column) is stored row after row.
    const Bytes kinds = transfertest::Written(*NewBehaviour("Kinds"));
    float rows[16];
    for (int i = 0; i < 16; ++i)
        rows[i] = float((i % 4) * 4 + i / 4);
    const UInt8* rowBytes = reinterpret_cast<const UInt8*>(rows);
    // Searches for the 64 bytes instead of computing an offset, so the check does not depend on
    // the sizes of the fields before the matrix.
    EXPECT_NE(std::search(kinds.begin(), kinds.end(), rowBytes, rowBytes + sizeof(rows)), kinds.end());
}

// Values a test gives a Kinds instance, different from the constructor's, and the checks that a copy holds them.
struct KindsValues
{
    // The nested object must already exist, because the last line writes into it; a walk over the
    // behaviour fills it first. v2, v4, rect, rotation and tint are left alone, and ExpectChanged
    // does not look at them. A value added here needs its check there.
    static void Change(MonoObject* kinds, MonoObject* target)
    {
        Set<UInt8>(kinds, "flag", 0);
        Set<UInt8>(kinds, "small", 250);
        Set<SInt32>(kinds, "count", 123456);
        Set<float>(kinds, "ratio", -0.25f);
        // One third has no exact binary form, so a detour through float would change it and fail
        // the exact comparison.
        Set<double>(kinds, "precise", 1.0 / 3.0);
        // Four characters in six UTF-8 bytes, so a length counted in characters instead of bytes
        // would show.
        SetObject(kinds, "text", reinterpret_cast<MonoObject*>(CreateManagedString("gr\xc3\xbc\xc3\x9f")));
        Set<Vector3f>(kinds, "v3", Vector3f(-1.0f, -2.0f, -3.0f));
        Set<Matrix4x4f>(kinds, "matrix", Matrix());
        Set<AABB>(kinds, "box", AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));
        Set<ColorRGBA32>(kinds, "tint32", ColorRGBA32(9, 8, 7, 6));
        Set<UInt32>(kinds, "mask", 0xA5A5A5A5u);
        Set<UInt8>(kinds, "byteEnum", 0);
        Set<SInt32>(kinds, "intEnum", 1);
        SetObject(kinds, "target", target);
        Set<SInt32>(GetObject(kinds, "inner"), "value", 77);
    }
    // All sixteen entries differ, from 0.5 to 225.5, so a transposed or shifted copy cannot pass:
    // entry 1 is 1.5 and entry 4 is 16.5.
    static Matrix4x4f Matrix()
    {
        Matrix4x4f matrix;
        for (int i = 0; i < 16; ++i)
            matrix.m_Data[i] = float(i * i) + 0.5f;
        return matrix;
    }
    static void ExpectChanged(MonoObject* kinds, MonoObject* target)
    {
        EXPECT_EQ(Get<UInt8>(kinds, "flag"), 0);
        EXPECT_EQ(Get<UInt8>(kinds, "small"), 250);
        EXPECT_EQ(Get<SInt32>(kinds, "count"), 123456);
        EXPECT_EQ(Get<float>(kinds, "ratio"), -0.25f);
        EXPECT_EQ(Get<double>(kinds, "precise"), 1.0 / 3.0);
        EXPECT_EQ(GetText(kinds, "text"), "gr\xc3\xbc\xc3\x9f");
        EXPECT_EQ(Get<Vector3f>(kinds, "v3"), Vector3f(-1.0f, -2.0f, -3.0f));
        const Matrix4x4f matrix = Get<Matrix4x4f>(kinds, "matrix");
        EXPECT_EQ(std::memcmp(matrix.m_Data, Matrix().m_Data, sizeof(matrix.m_Data)), 0);
        const AABB box = Get<AABB>(kinds, "box");
        EXPECT_EQ(box.m_Center, Vector3f(1, 2, 3));
        EXPECT_EQ(box.m_Extent, Vector3f(4, 5, 6));
        const ColorRGBA32 tint32 = Get<ColorRGBA32>(kinds, "tint32");
        // Checking the first and last channel is enough to notice a reversed byte order, which
        // would give 6 and 9.
        EXPECT_EQ(tint32.r, 9);
        EXPECT_EQ(tint32.a, 6);
        EXPECT_EQ(Get<UInt32>(kinds, "mask"), 0xA5A5A5A5u);
        EXPECT_EQ(Get<UInt8>(kinds, "byteEnum"), 0);
        EXPECT_EQ(Get<SInt32>(kinds, "intEnum"), 1);
        // Compares identity: the reference must come back as the very same wrapper object.
        EXPECT_EQ(GetObject(kinds, "target"), target);
        // Returns from this helper on null, as the next line reads from the nested object.
        ASSERT_FALSE(IsNullField(kinds, "inner"));
        EXPECT_EQ(Get<SInt32>(GetObject(kinds, "inner"), "value"), 77);
    }
};

// Writes one changed record and reads it through each reader into a fresh behaviour. The tree is
// built before the values change, which is fine because it describes the layout and not the
// values.
TEST_F(ScriptFieldTest, EveryReaderRestoresEveryKind)
{
    GameObject* gameObject = NewTestGameObject("target", true);
    MonoObject* target = GetScriptWrapper(gameObject);
    ASSERT_NE(target, nullptr);
    MonoBehaviour* source = NewBehaviour("Kinds");
    // Building the tree fills the null nested field, which the test then changes.
    const TypeTree tree = transfertest::TreeOf(*source);
    KindsValues::Change(source->GetInstance(), target);
    // Must come after the change, or the record would hold the constructor's values and the checks
    // would fail.
    const Bytes bytes = transfertest::Written(*source);

    const transfertest::StoredForm stored{bytes, tree};
    for (transfertest::Reader reader : transfertest::kEveryReader)
    {
        SCOPED_TRACE(transfertest::NameOf(reader));
        // A behaviour without script takes the script the data names, then that script's fields.
        MonoBehaviour* copy = EmptyBehaviour();
        // Opened anew for each reader, so a message is blamed on the reader that logged it.
        LogCapture log;
        EXPECT_TRUE(transfertest::ReadThrough(reader, *copy, stored));
        ASSERT_NE(copy->GetInstance(), nullptr);
        KindsValues::ExpectChanged(copy->GetInstance(), target);
        EXPECT_EQ(log.Entries(), 0u) << log.Text();
    }
}

// Reads a record and tree of class StoredV1 into behaviours of class StoredV2, which shares some
// field names with it, and checks each way a field can differ between the two.
TEST_F(ScriptFieldTest, ReadByNameKeepsWhatTheStoredFormLacks)
{
    GameObject* storedTarget = NewTestGameObject("stored", true);
    GameObject* ownTarget = NewTestGameObject("own", true);
    MonoBehaviour* v1 = NewBehaviour("StoredV1");
    SetObject(v1->GetInstance(), "target", GetScriptWrapper(storedTarget));
    const TypeTree tree = transfertest::TreeOf(*v1);
    Bytes bytes = transfertest::Written(*v1);
    MonoBehaviour* v2 = NewBehaviour("StoredV2");
    // The record names the new layout's script, as a script edited after the data was stored would.
    PutSInt32At(bytes, kScriptIDOffset, v2->GetScript().GetInstanceID());
    MonoObject* v2Instance = v2->GetInstance();
    // Set before the read and absent from the stored form, so it can only survive if the reader
    // leaves it in place.
    SetObject(v2Instance, "missingTarget", GetScriptWrapper(ownTarget));

    LogCapture log;
    EXPECT_TRUE(transfertest::SafeRead(*v2, tree, bytes));
    // The read must fill the existing instance: the defaults and the reference set above live in
    // it.
    EXPECT_EQ(v2->GetInstance(), v2Instance);
    EXPECT_EQ(Get<SInt32>(v2Instance, "kept"), 11);
    EXPECT_EQ(Get<SInt32>(v2Instance, "added"), 5);
    EXPECT_EQ(GetObject(v2Instance, "target"), GetScriptWrapper(storedTarget));
    // Stored as text, asked for as a float: the default stays, and the change is reported.
    EXPECT_EQ(Get<float>(v2Instance, "changed"), 9.5f);
    // Absent strings become empty, absent references are stored again, absent nested objects are made.
    EXPECT_FALSE(IsNullField(v2Instance, "missingText"));
    // The text alone is not the whole check; the line before tells an empty string from a null
    // one.
    EXPECT_EQ(GetText(v2Instance, "missingText"), "");
    EXPECT_EQ(GetObject(v2Instance, "missingTarget"), GetScriptWrapper(ownTarget));
    ASSERT_FALSE(IsNullField(v2Instance, "missingInner"));
    EXPECT_EQ(Get<SInt32>(GetObject(v2Instance, "missingInner"), "value"), 3);

    // Reported once per field, however many objects are read.
    MonoBehaviour* another = NewBehaviour("StoredV2");
    // The fixture keeps one script per class name, so the ID patched into the record fits this
    // behaviour too. The log capture spans both reads, which is what makes the count of one below
    // meaningful.
    EXPECT_TRUE(transfertest::SafeRead(*another, tree, bytes));
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "The stored field 'changed' of script class 'StoredV2' has type 'string', which cannot be "
                            "read as 'float'; the field keeps its value."),
              1u)
        << text;
    // Absent fields are not reported at all; the changed type is the only message.
    EXPECT_EQ(log.Entries(), 1u) << text;
}

// Covers two ways a nested class can lead back to itself: directly, where the field is left out,
// and through a second class, where the depth limit ends it.
TEST_F(ScriptFieldTest, NestingSkipsSelfTypedFieldsAndStopsAtTheDepthLimit)
{
    MonoBehaviour* self = NewBehaviour("SelfHolder");
    const TypeTree selfTree = transfertest::TreeOf(*self);
    const std::vector<const TypeTree*> selfNodes = ScriptNodes(selfTree);
    ASSERT_EQ(selfNodes.size(), 1u);
    EXPECT_EQ(selfNodes[0]->m_Type, "SelfNode");
    Names selfFields;
    for (const TypeTree& child : selfNodes[0]->m_Children)
        selfFields.push_back(child.m_Name.c_str());
    EXPECT_EQ(selfFields, (Names{"value", "after"}));
    // The walk made "node" but did not touch its self-typed field, in the tree or in the instance.
    EXPECT_TRUE(IsNullField(GetObject(self->GetInstance(), "node"), "next"));

    // Ping and Pong hold each other: nested objects are made down to depth 8, and the level at depth 8 still stores
    // the field after the one it may not enter.
    MonoBehaviour* holder = NewBehaviour("PingHolder");
    const TypeTree tree = transfertest::TreeOf(*holder);
    EXPECT_EQ(ScriptFieldNames(tree), (Names{"ping", "tail"}));
    // The list is a temporary, but its pointers lead into the tree, which lives on.
    const TypeTree* level = ScriptNodes(tree)[0];
    int depth = 0;
    while (level != nullptr)
    {
        ++depth;
        SCOPED_TRACE(depth);
        EXPECT_EQ(level->m_Type, depth % 2 == 1 ? "Ping" : "Pong");
        ASSERT_NE(Child(*level, "before"), nullptr);
        ASSERT_NE(Child(*level, "after"), nullptr);
        // Odd depths are Ping and even ones Pong, so the child to follow alternates. At depth 8, a
        // Pong, no "ping" child is found, level becomes null and the loop ends with depth at 8.
        level = Child(*level, depth % 2 == 1 ? "pong" : "ping");
    }
    EXPECT_EQ(depth, 8);
    // Asks the managed side for its own count, so that the objects made and the nodes in the tree
    // are shown to agree. The result is a boxed int, read through its payload.
    MonoObject* result = CallManagedMethodByName(holder->GetInstance(), "Depth", nullptr, nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*static_cast<SInt32*>(ManagedObjectPayload(result)), 8);

    // The deepest level's "after" is in the data too: a round trip keeps a changed value there.
    MonoObject* deepest = GetObject(holder->GetInstance(), "ping");
    // Seven steps from depth 1 to depth 8: i = 1 follows "pong", i = 2 "ping", and i = 7 "pong"
    // again, which ends at the deepest Pong.
    for (int i = 1; i < 8; ++i)
        deepest = GetObject(deepest, i % 2 == 1 ? "pong" : "ping");
    Set<SInt32>(deepest, "after", 99);
    const Bytes bytes = transfertest::Written(*holder);
    MonoBehaviour* copy = EmptyBehaviour();
    transfertest::Read(*copy, bytes);
    MonoObject* copied = GetObject(copy->GetInstance(), "ping");
    for (int i = 1; i < 8; ++i)
        copied = GetObject(copied, i % 2 == 1 ? "pong" : "ping");
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(Get<SInt32>(copied, "after"), 99);
    // The field after the whole nest reads correctly only if the reader consumed exactly the bytes
    // the writer produced for it.
    EXPECT_EQ(Get<SInt32>(copy->GetInstance(), "tail"), 5);
}

TEST_F(ScriptFieldTest, EveryBackEndFillsANullNestedField)
{
    struct BackEnd
    {
        const char* name;
        // One signature for all back ends; those that do not read ignore the bytes or the tree.
        std::function<void(MonoBehaviour&, const Bytes&, const TypeTree&)> run;
    };
    const BackEnd backEnds[] = {
        {"BinaryWrite", [](MonoBehaviour& b, const Bytes&, const TypeTree&) { transfertest::Written(b); }},
        {"TypeTreeBuilder", [](MonoBehaviour& b, const Bytes&, const TypeTree&) { transfertest::TreeOf(b); }},
        {"BinaryRead", [](MonoBehaviour& b, const Bytes& bytes, const TypeTree&) { transfertest::Read(b, bytes); }},
        {"BinaryReadSwapped",
         [](MonoBehaviour& b, const Bytes& bytes, const TypeTree& tree) { transfertest::ReadSwapped(b, tree, bytes); }},
        {"SafeBinaryRead",
         [](MonoBehaviour& b, const Bytes& bytes, const TypeTree& tree) { transfertest::SafeRead(b, tree, bytes); }},
        {"ReferenceRemapTransfer",
         [](MonoBehaviour& b, const Bytes&, const TypeTree&)
         {
             // Returns each ID unchanged, so the run alters no reference and its only visible
             // effect is the filled nested field.
             struct Same : ReferenceRemapFunctor
             {
                 SInt32 Remap(SInt32 instanceID, UInt32) override { return instanceID; }
             } same;
             ReferenceRemapTransfer transfer(0, true);
             transfer.SetFunctor(&same);
             b.TransferRemap(transfer);
         }},
    };
    MonoBehaviour* source = NewBehaviour("Kinds");
    const Bytes bytes = transfertest::Written(*source);
    const TypeTree tree = transfertest::TreeOf(*source);
    for (const BackEnd& backEnd : backEnds)
    {
        SCOPED_TRACE(backEnd.name);
        MonoBehaviour* behaviour = NewBehaviour("Kinds");
        // Cleared explicitly, so that the object found afterwards must have been made by the back
        // end under test.
        SetObject(behaviour->GetInstance(), "inner", nullptr);
        backEnd.run(*behaviour, bytes, tree);
        MonoObject* inner = GetObject(behaviour->GetInstance(), "inner");
        ASSERT_NE(inner, nullptr);
        // Shows that the constructor ran and the object was not merely allocated. This tells most
        // for the writer, the tree builder and the remapper, which have no stored values to take;
        // the readers also find a nested object's values in the record.
        EXPECT_EQ(Get<UInt8>(inner, "constructed"), 1);
        EXPECT_EQ(Get<SInt32>(inner, "value"), 3);
    }
}

// First a round trip with fitting references, then the same record with IDs patched to objects
// that do not fit the declared classes.
TEST_F(ScriptFieldTest, ReferencesReadAsTheirObjectOnlyWhenTheClassFits)
{
    GameObject* gameObject = NewTestGameObject("target", true);
    MonoBehaviour* refs = NewBehaviour("Refs");
    MonoBehaviour* peer = NewBehaviour("Refs");
    MonoBehaviour* other = NewBehaviour("OtherScript");
    MonoObject* instance = refs->GetInstance();
    SetObject(instance, "target", GetScriptWrapper(gameObject));
    SetObject(instance, "peer", peer->GetInstance());
    SetObject(instance, "anything", other->GetInstance());

    const TypeTree tree = transfertest::TreeOf(*refs);
    const std::vector<const TypeTree*> nodes = ScriptNodes(tree);
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0]->m_Type, "PPtr<$GameObject>");
    EXPECT_EQ(nodes[1]->m_Type, "PPtr<$Refs>");
    EXPECT_EQ(nodes[2]->m_Type, "PPtr<$Object>");

    const Bytes bytes = transfertest::Written(*refs);
    // Three references of 8 bytes and the int "tail": 24 + 24 + 4 = 52. The patched offsets below
    // rely on this layout, with the references at 24, 32 and 40.
    ASSERT_EQ(bytes.size(), kHeaderSize + 3 * 8 + 4);
    MonoBehaviour* copy = EmptyBehaviour();
    transfertest::Read(*copy, bytes);
    EXPECT_EQ(GetObject(copy->GetInstance(), "target"), GetScriptWrapper(gameObject));
    EXPECT_EQ(GetObject(copy->GetInstance(), "peer"), peer->GetInstance());
    EXPECT_EQ(GetObject(copy->GetInstance(), "anything"), other->GetInstance());

    // IDs of objects of another class, and an ID that names nothing, read as null in every reader.
    Bytes wrong = bytes;
    PutSInt32At(wrong, kHeaderSize, peer->GetInstanceID());      // a behaviour where a game object belongs
    PutSInt32At(wrong, kHeaderSize + 8, other->GetInstanceID()); // another script where a Refs belongs
    PutSInt32At(wrong, kHeaderSize + 16, 0x7FFFFFF0);            // nothing
    // The readers capture the record and tree by reference and run while both are alive. The tree
    // still fits the patched record, as only IDs changed and not the layout.
    const std::function<void(MonoBehaviour&)> readers[] = {
        [&](MonoBehaviour& b) { transfertest::Read(b, wrong); },
        [&](MonoBehaviour& b) { transfertest::ReadSwapped(b, tree, wrong); },
        [&](MonoBehaviour& b) { transfertest::SafeRead(b, tree, wrong); },
    };
    for (const auto& read : readers)
    {
        MonoBehaviour* target = NewBehaviour("Refs");
        // Starts from a fitting object, so null afterwards proves that the reader cleared the
        // field and did not just skip it.
        SetObject(target->GetInstance(), "target", GetScriptWrapper(gameObject));
        read(*target);
        EXPECT_TRUE(IsNullField(target->GetInstance(), "target"));
        EXPECT_TRUE(IsNullField(target->GetInstance(), "peer"));
        EXPECT_TRUE(IsNullField(target->GetInstance(), "anything"));
        // A rejected reference must not throw the reader off: the field after all three still gets
        // its value.
        EXPECT_EQ(Get<SInt32>(target->GetInstance(), "tail"), 9);
    }
}

TEST_F(ScriptFieldTest, RemappingVisitsReferencesAndStoresWhatItWritesBack)
{
    GameObject* first = NewTestGameObject("first", true);
    GameObject* second = NewTestGameObject("second", true);
    MonoBehaviour* refs = NewBehaviour("Kinds");
    SetObject(refs->GetInstance(), "target", GetScriptWrapper(first));

    // Notes each ID with its flags before any replacement, then swaps just the one ID in "from"
    // and passes the others through.
    struct Recorder : ReferenceRemapFunctor
    {
        std::vector<std::pair<SInt32, UInt32>> seen;
        SInt32 from = 0;
        SInt32 to = 0;
        SInt32 Remap(SInt32 instanceID, UInt32 metaFlags) override
        {
            seen.emplace_back(instanceID, metaFlags);
            return instanceID == from ? to : instanceID;
        }
    } recorder;
    recorder.from = first->GetInstanceID();
    recorder.to = second->GetInstanceID();

    // The functor answers the same in both rounds; only the transfer's second argument differs.
    // Without writing back, the new ID is dropped and the field keeps the first object.
    for (bool writeBack : {false, true})
    {
        SCOPED_TRACE(writeBack);
        recorder.seen.clear();
        ReferenceRemapTransfer transfer(0, writeBack);
        transfer.SetFunctor(&recorder);
        refs->TransferRemap(transfer);
        // m_GameObject, m_Script, then the one script reference, under the script field flags.
        ASSERT_EQ(recorder.seen.size(), 3u);
        EXPECT_EQ(recorder.seen[2].first, first->GetInstanceID());
        EXPECT_EQ(recorder.seen[2].second & 0x0800u, 0x0800u);
        EXPECT_EQ(GetObject(refs->GetInstance(), "target"), GetScriptWrapper(writeBack ? second : first));
        // Puts the first object back, since the next round again expects to see its ID.
        SetObject(refs->GetInstance(), "target", GetScriptWrapper(first));
    }
}

TEST_F(ScriptFieldTest, ReferenceTypeNamesKeepLongClassNamesWhole)
{
    const std::string exact = "Abcdefghijklmnopqrstuvwxyz";
    // 4 * 26 + 16 = 120 characters; the assertion below guards the sum, because the 128-byte case
    // depends on it.
    const std::string name120 = exact + exact + exact + exact + "Abcdefghijklmnop";
    ASSERT_EQ(name120.size(), 120u);
    // 12 + 5 * 26 = 142 characters, well past that boundary.
    const std::string name142 = "VeryLongName" + exact + exact + exact + exact + exact;
    MonoBehaviour* holder = NewBehaviour("LongNameHolder");
    const TypeTree tree = transfertest::TreeOf(*holder);
    const std::vector<const TypeTree*> nodes = ScriptNodes(tree);
    ASSERT_EQ(nodes.size(), 2u);
    // 120 characters make a 128-byte name with its terminating zero; longer ones are not cut.
    EXPECT_EQ(std::string(nodes[0]->m_Type.c_str()), "PPtr<$" + name120 + ">");
    EXPECT_EQ(nodes[0]->m_Type.size() + 1, 128u);
    // The full type name has 6 + 142 + 1 = 149 characters, so one cut to a 128-byte buffer would
    // fail here.
    EXPECT_EQ(std::string(nodes[1]->m_Type.c_str()), "PPtr<$" + name142 + ">");
}
} // namespace
