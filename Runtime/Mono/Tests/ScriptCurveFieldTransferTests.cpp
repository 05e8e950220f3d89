// The stored form of script fields of type AnimationCurve through every transfer back end, on the real runtime with
// the engine's bindings (a managed curve's constructor makes its native curve) and the classes of
// Scripts/ScriptCurveFields.cs.

#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptFieldTransfer.h"
#include "Runtime/Mono/Tests/ScriptFieldTestFixture.h"
#include "Runtime/Serialize/SerializeTraitsAnimationCurve.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Testing/LogCapture.h"
#include "Testing/Scripting/ScriptObjects.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
using transfertest::Bytes;

// The behaviour's own part of the record: m_GameObject (8), m_Enabled (1 + 3), m_Script (8), an empty m_Name (4).
constexpr std::size_t kHeaderSize = 24;
// This counts tree nodes where kHeaderSize counts bytes: 8 + 4 + 8 + 4 = 24 bytes make four nodes,
// since the padding after m_Enabled has no node of its own. Change both together when the
// behaviour's own part changes.
constexpr std::size_t kHeaderFields = 4;

MonoClassField* Field(MonoObject* object, const char* name)
{
    // The field is looked up in the object's actual class. The check is an EXPECT because gtest's
    // ASSERT macros can only be used in functions that return void.
    MonoClassField* field = gMono.mono_class_get_field_from_name(gMono.mono_object_get_class(object), name);
    EXPECT_NE(field, nullptr) << name;
    return field;
}
MonoObject* GetObject(MonoObject* object, const char* name)
{
    MonoObject* value = nullptr;
    gMono.mono_field_get_value(object, Field(object, name), &value);
    return value;
}
// Mono's setter takes a reference as the pointer itself, while the getter writes it to an address.
// SetInt passes the address of its value instead, because value types are set through a pointer;
// mixing the two would store an address as data.
void SetObject(MonoObject* object, const char* name, MonoObject* value)
{
    gMono.mono_field_set_value(object, Field(object, name), value);
}
SInt32 GetInt(MonoObject* object, const char* name)
{
    SInt32 value = 0;
    gMono.mono_field_get_value(object, Field(object, name), &value);
    return value;
}
void SetInt(MonoObject* object, const char* name, SInt32 value)
{
    gMono.mono_field_set_value(object, Field(object, name), &value);
}

// The native curve a managed curve wraps (its first field), read without the engine's help.
AnimationCurve* NativeOf(MonoObject* managedCurve)
{
    AnimationCurve* curve = nullptr;
    if (managedCurve != nullptr)
        std::memcpy(&curve, reinterpret_cast<UInt8*>(managedCurve) + MonoObjectLayout::kNativeRecordOffset,
                    sizeof(curve));
    return curve;
}
// This only overwrites the pointer and frees nothing, so a caller that clears it must keep the old
// native curve and put it back. Unlike NativeOf, it needs a managed curve that is not null.
void SetNative(MonoObject* managedCurve, AnimationCurve* curve)
{
    std::memcpy(reinterpret_cast<UInt8*>(managedCurve) + MonoObjectLayout::kNativeRecordOffset, &curve, sizeof(curve));
}
// The native curve of the object's curve field; null when the field or its native curve is.
AnimationCurve* CurveField(MonoObject* object, const char* name)
{
    return NativeOf(GetObject(object, name));
}

void SetKeys(AnimationCurve& curve, std::vector<Keyframe> keys, int pre, int post)
{
    curve.Assign(keys.data(), keys.data() + keys.size());
    curve.SetPreInfinity(pre);
    curve.SetPostInfinity(post);
}

// Keys and rules of a curve as one comparable list.
std::vector<float> Describe(const AnimationCurve* curve)
{
    // A null curve gives an empty list, while a curve without keys still gives its two rules, so
    // the two never compare equal. Two keys give 2 * 4 + 2 = 10 numbers.
    std::vector<float> out;
    if (curve == nullptr)
        return out;
    for (const Keyframe& key : curve->GetKeys())
        out.insert(out.end(), {key.time, key.value, key.inSlope, key.outSlope});
    out.push_back(float(curve->GetPreInfinity()));
    out.push_back(float(curve->GetPostInfinity()));
    return out;
}

void PutFloat(Bytes& out, float value)
{
    // The bytes are in the machine's own order, the form in which the plain writer's record is
    // compared.
    UInt8 bytes[4];
    std::memcpy(bytes, &value, 4);
    out.insert(out.end(), bytes, bytes + 4);
}
// A stored curve: key count, each key's four floats, the two rules.
void PutCurve(Bytes& out, const std::vector<Keyframe>& keys, int pre, int post)
{
    // Two keys take 4 + 2 * 16 + 8 = 44 bytes and an empty curve takes 12, as the count and both
    // rules are stored even without keys.
    transfertest::PutSInt32(out, SInt32(keys.size()));
    for (const Keyframe& key : keys)
        for (float value : {key.time, key.value, key.inSlope, key.outSlope})
            PutFloat(out, value);
    transfertest::PutSInt32(out, pre);
    transfertest::PutSInt32(out, post);
}

std::vector<std::string> ChildNames(const TypeTree& node, std::size_t skip = 0)
{
    std::vector<std::string> names;
    std::size_t index = 0;
    // The index moves on for skipped children too, so a skip of 4 drops exactly the header nodes
    // and starts with the first script field.
    for (const TypeTree& child : node.m_Children)
        if (index++ >= skip)
            names.push_back(child.m_Name.c_str());
    return names;
}
const TypeTree* Child(const TypeTree& node, const char* name)
{
    for (const TypeTree& child : node.m_Children)
        if (child.m_Name == name)
            return &child;
    return nullptr;
}
int CountNodes(const TypeTree& node, const char* type, const char* name = nullptr)
{
    // The node itself is counted before its children, at every depth. Without a name, any node of
    // the type matches.
    int count = node.m_Type == type && (name == nullptr || node.m_Name == name) ? 1 : 0;
    for (const TypeTree& child : node.m_Children)
        count += CountNodes(child, type, name);
    return count;
}

struct BackEnd
{
    const char* name;
    // All back ends share one signature so that a test can loop over them. Writing, tree building
    // and remapping use just the behaviour, plain reading also needs the bytes, and the swapped
    // and safe readers need the tree as well.
    std::function<void(MonoBehaviour&, const Bytes&, const TypeTree&)> run;
};

std::vector<BackEnd> EveryBackEnd()
{
    return {
        {"BinaryWrite", [](MonoBehaviour& b, const Bytes&, const TypeTree&) { transfertest::Written(b); }},
        {"TypeTreeBuilder", [](MonoBehaviour& b, const Bytes&, const TypeTree&) { transfertest::TreeOf(b); }},
        {"BinaryRead", [](MonoBehaviour& b, const Bytes& bytes, const TypeTree&) { transfertest::Read(b, bytes); }},
        {"BinaryReadSwapped", [](MonoBehaviour& b, const Bytes& bytes, const TypeTree& tree)
         { EXPECT_TRUE(transfertest::ReadSwapped(b, tree, bytes)); }},
        {"SafeBinaryRead", [](MonoBehaviour& b, const Bytes& bytes, const TypeTree& tree)
         { EXPECT_TRUE(transfertest::SafeRead(b, tree, bytes)); }},
        {"ReferenceRemapTransfer",
         [](MonoBehaviour& b, const Bytes&, const TypeTree&)
         {
             struct Same : ReferenceRemapFunctor
             {
                 // Each ID is mapped to itself, so the pass leaves references as they are and what
                 // remains to observe is its effect on null fields.
                 SInt32 Remap(SInt32 instanceID, UInt32) override { return instanceID; }
             } same;
             ReferenceRemapTransfer transfer(0, true);
             transfer.SetFunctor(&same);
             b.TransferRemap(transfer);
         }},
    };
}

class ScriptCurveFieldTest : public ScriptFieldFixture
{
protected:
    // The internal calls must be installed for the managed curve's constructor to make its native
    // curve; without them every curve would lack the native part these tests read and write.
    ScriptCurveFieldTest()
        : ScriptFieldFixture("ScriptCurveFields.dll", "ScriptCurveFields", &InstallInternalCallTables)
    {
    }
};

TEST_F(ScriptCurveFieldTest, TypeTreeNamesCurveFieldsAsTheEngineCurve)
{
    MonoBehaviour* behaviour = NewBehaviour("Curves");
    const TypeTree tree = transfertest::TreeOf(*behaviour);
    // The struct's curve leaves no trace: user structs are not stored.
    EXPECT_EQ(ChildNames(tree, kHeaderFields),
              (std::vector<std::string>{"before", "curve", "unset", "holder", "after"}));

    // The engine's own tree of a curve, under the field's name and the script field flag.
    AnimationCurve engineCurve;
    TypeTree expected;
    TypeTreeBuilder builder(expected, 0);
    // The reference node is built with the same name and flags as the script field, so any
    // difference found below comes from the way script fields are transferred.
    builder.Transfer(engineCurve, "curve", kScriptFieldMetaFlags);
    // The builder makes the first node it is given the root.
    const TypeTree& engineNode = expected;
    ASSERT_EQ(engineNode.m_Type, "AnimationCurve");

    const TypeTree* holder = Child(tree, "holder");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->m_Type, "Holder");
    EXPECT_EQ(ChildNames(*holder), (std::vector<std::string>{"curve", "value"}));
    // The three nodes cover a curve that the class creates itself, one left null and one inside a
    // nested object. All must look alike, because a null field is filled before it is described.
    for (const TypeTree* node : {Child(tree, "curve"), Child(tree, "unset"), Child(*holder, "curve")})
    {
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->m_Type, "AnimationCurve");
        // The bit is checked by itself as well, because the comparison with the engine's node
        // would also pass if both lacked it.
        EXPECT_EQ(node->m_MetaFlags & 0x0800u, 0x0800u);
        EXPECT_EQ(node->m_MetaFlags, engineNode.m_MetaFlags);
        EXPECT_EQ(node->m_Version, 2);
        // Equal name lists mean equal child counts, so the iterator that walks the engine's
        // children beside the loop cannot run past their end.
        ASSERT_EQ(ChildNames(*node), ChildNames(engineNode));
        auto engineChild = engineNode.m_Children.begin();
        for (const TypeTree& child : node->m_Children)
            EXPECT_TRUE(IsEqualTypeTree(child, *engineChild++)) << child.m_Name.c_str();
    }
}

TEST_F(ScriptCurveFieldTest, CurvesRoundTripThroughEveryReader)
{
    MonoBehaviour* source = NewBehaviour("Curves");
    MonoObject* instance = source->GetInstance();
    // Building the tree fills the null fields, which the test then sets.
    const TypeTree tree = transfertest::TreeOf(*source);
    const std::vector<Keyframe> keys = {Keyframe(0.f, 1.f, 0.5f, -0.5f), Keyframe(2.f, 3.f, 1.f, 2.f)};
    const std::vector<Keyframe> oneKey = {Keyframe(-1.f, 7.f, 0.f, 0.25f)};
    // The native pointers are read after the tree was built; before that, unset and holder were
    // null and there would be nothing to fill with keys.
    AnimationCurve* curve = CurveField(instance, "curve");
    AnimationCurve* unset = CurveField(instance, "unset");
    MonoObject* holder = GetObject(instance, "holder");
    ASSERT_NE(holder, nullptr);
    AnimationCurve* held = CurveField(holder, "curve");
    ASSERT_TRUE(curve != nullptr && unset != nullptr && held != nullptr);
    // The two curves have different key counts and opposite rules, 1 and 2 against 2 and 1, so a
    // reader that swaps the rules or mixes up the curves is noticed.
    SetKeys(*curve, keys, 1, 2);
    SetKeys(*held, oneKey, 2, 1);
    SetInt(holder, "value", 40);
    SetInt(instance, "after", 20);

    const Bytes bytes = transfertest::Written(*source);
    const AnimationCurve fresh;
    Bytes expected;
    // The leading 1 is the field "before", which the test leaves at the value its class gives it.
    // The script part then has 4 + 44 + 12 + 28 + 4 + 4 = 96 bytes: before, curve, unset, the held
    // curve with one key, value and after. With the header the record is 120 bytes.
    transfertest::PutSInt32(expected, 1);
    PutCurve(expected, keys, 1, 2);
    PutCurve(expected, {}, fresh.GetPreInfinity(), fresh.GetPostInfinity());
    PutCurve(expected, oneKey, 2, 1);
    transfertest::PutSInt32(expected, 40);
    transfertest::PutSInt32(expected, 20);
    ASSERT_EQ(bytes.size(), kHeaderSize + expected.size());
    EXPECT_EQ(Bytes(bytes.begin() + kHeaderSize, bytes.end()), expected);

    const transfertest::StoredForm stored{bytes, tree};
    for (transfertest::Reader reader : transfertest::kEveryReader)
    {
        SCOPED_TRACE(transfertest::NameOf(reader));
        MonoBehaviour* copy = EmptyBehaviour();
        LogCapture log;
        EXPECT_TRUE(transfertest::ReadThrough(reader, *copy, stored));
        // The instance is fetched only after the read and then checked, since all later lookups go
        // through it.
        MonoObject* copied = copy->GetInstance();
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(Describe(CurveField(copied, "curve")), Describe(curve));
        // The unset curve was never given keys, so it must read back like a newly made engine
        // curve and not as null.
        EXPECT_EQ(Describe(CurveField(copied, "unset")), Describe(&fresh));
        MonoObject* copiedHolder = GetObject(copied, "holder");
        ASSERT_NE(copiedHolder, nullptr);
        EXPECT_EQ(Describe(CurveField(copiedHolder, "curve")), Describe(held));
        EXPECT_EQ(GetInt(copiedHolder, "value"), 40);
        // This field is stored last, so a reader that took too many or too few bytes for any curve
        // before it would get a wrong number here.
        EXPECT_EQ(GetInt(copied, "after"), 20);
        EXPECT_EQ(log.Entries(), 0u) << log.Text();
    }
}

TEST_F(ScriptCurveFieldTest, EveryBackEndFillsANullCurveField)
{
    MonoBehaviour* source = NewBehaviour("Curves");
    const TypeTree tree = transfertest::TreeOf(*source);
    const Bytes bytes = transfertest::Written(*source);
    for (const BackEnd& backEnd : EveryBackEnd())
    {
        SCOPED_TRACE(backEnd.name);
        // Every back end gets a behaviour of its own, because a run fills the null fields and a
        // reused object would let the next back end pass without doing anything.
        MonoBehaviour* behaviour = NewBehaviour("Curves");
        MonoObject* instance = behaviour->GetInstance();
        // The class creates this curve itself, so it has to be cleared by hand. The other two
        // fields start out null, which the assertions confirm so that finding them filled later
        // means something.
        SetObject(instance, "curve", nullptr);
        ASSERT_EQ(GetObject(instance, "unset"), nullptr);
        ASSERT_EQ(GetObject(instance, "holder"), nullptr);
        LogCapture log;
        backEnd.run(*behaviour, bytes, tree);
        EXPECT_NE(CurveField(instance, "curve"), nullptr);
        EXPECT_NE(CurveField(instance, "unset"), nullptr);
        MonoObject* holder = GetObject(instance, "holder");
        ASSERT_NE(holder, nullptr);
        EXPECT_NE(CurveField(holder, "curve"), nullptr);
        EXPECT_EQ(log.Entries(), 0u) << log.Text();
    }
}

TEST_F(ScriptCurveFieldTest, CurvesBelowTheNestingLimitStillTransfer)
{
    MonoBehaviour* source = NewBehaviour("Chain");
    const TypeTree tree = transfertest::TreeOf(*source);
    // Nested objects at depths 1 to 8; the one at depth 8 stores its curve and its int but enters no further object.
    EXPECT_EQ(CountNodes(tree, "AnimationCurve"), 8);
    // Eight of each means that the object at the last depth still stores its plain fields,
    // although no object below it is entered.
    EXPECT_EQ(CountNodes(tree, "int", "after"), 8);

    MonoObject* deepest = GetObject(source->GetInstance(), "ping");
    // Depth 1 was reached through "ping"; even depths go through "pong" and odd ones through
    // "ping", so depth 8 is a "pong". The walk works because building the tree has already created
    // the nested objects.
    for (int depth = 2; depth <= 8 && deepest != nullptr; ++depth)
        deepest = GetObject(deepest, depth % 2 == 0 ? "pong" : "ping");
    ASSERT_NE(deepest, nullptr);
    AnimationCurve* curve = CurveField(deepest, "curve");
    ASSERT_NE(curve, nullptr);
    // Only the deepest curve gets a key, so finding it in the copy at the same depth shows that
    // the value was stored and read there and not at a level above.
    SetKeys(*curve, {Keyframe(1.f, 2.f, 3.f, 4.f)}, 2, 2);
    const Bytes bytes = transfertest::Written(*source);

    MonoBehaviour* copy = EmptyBehaviour();
    transfertest::Read(*copy, bytes);
    ASSERT_NE(copy->GetInstance(), nullptr);
    MonoObject* copied = GetObject(copy->GetInstance(), "ping");
    for (int depth = 2; depth <= 8 && copied != nullptr; ++depth)
        copied = GetObject(copied, depth % 2 == 0 ? "pong" : "ping");
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(Describe(CurveField(copied, "curve")), Describe(curve));
}

TEST_F(ScriptCurveFieldTest, ACurveWithoutItsNativeCurveKeepsTheRecordWhole)
{
    // A managed curve whose native curve is gone (its constructor failed) is stored as an empty curve, and a reader
    // steps over the stored curve so the fields after it still read.
    MonoBehaviour* source = NewBehaviour("Curves");
    MonoObject* managed = GetObject(source->GetInstance(), "curve");
    ASSERT_NE(managed, nullptr);
    // The pointer is kept because SetNative drops it without freeing. It is put back right after
    // the write, so the second record below is made from an intact curve.
    AnimationCurve* own = NativeOf(managed);
    SetNative(managed, nullptr);
    SetInt(source->GetInstance(), "after", 9);
    const Bytes emptied = transfertest::Written(*source);
    SetNative(managed, own);
    const AnimationCurve fresh;
    Bytes expected;
    transfertest::PutSInt32(expected, 1);
    PutCurve(expected, {}, fresh.GetPreInfinity(), fresh.GetPostInfinity());
    // Only the start of the record is compared: 4 bytes for "before" and 12 for the empty curve.
    // The size check comes first because the range is built from these offsets and must not pass
    // the end.
    ASSERT_GE(emptied.size(), kHeaderSize + expected.size());
    EXPECT_EQ(Bytes(emptied.begin() + kHeaderSize, emptied.begin() + kHeaderSize + expected.size()), expected);

    const Bytes bytes = transfertest::Written(*source);
    MonoBehaviour* target = NewBehaviour("Curves");
    MonoObject* targetCurve = GetObject(target->GetInstance(), "curve");
    AnimationCurve* targetOwn = NativeOf(targetCurve);
    // The target loses its native curve only for the read, so the reader has a stored curve and
    // nowhere to put it. The pointer is restored before the checks.
    SetNative(targetCurve, nullptr);
    transfertest::Read(*target, bytes);
    SetNative(targetCurve, targetOwn);
    // The 9 was stored behind the curves. If the reader had not consumed the curve it could not
    // keep, curve bytes would be taken for the later fields and this number would be wrong.
    EXPECT_EQ(GetInt(target->GetInstance(), "after"), 9);
    EXPECT_NE(GetObject(target->GetInstance(), "holder"), nullptr);
}
} // namespace
