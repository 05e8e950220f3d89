/*
 * Checks how the axes of an InputManager are stored and read back: the type tree that describes
 * them, the exact bytes written, and what each way of reading does to axes already in the target.
 * The fixture builds a manager for each test, and the reading tests create further ones as
 * targets. Expected or input bytes come either from PutAxis, which spells out the stored layout
 * independently of the manager, or from the manager's own output. The last test then edits the
 * type tree so that it describes the same bytes as an older layout.
 */
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Testing/LogCapture.h"
#include "Testing/ScopedManager.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace transfertest;

namespace
{
// Copies the bit pattern into an integer, so a float is laid down by PutSInt32 with the same byte
// order as the ints. Using memcpy avoids reading a float through an integer pointer, which the
// language leaves undefined.
void PutFloat(Bytes& out, float value)
{
    SInt32 bits;
    std::memcpy(&bits, &value, 4);
    PutSInt32(out, bits);
}

// Buttons are strings here because the stored form holds key names, not codes. The tests fill this
// with brace lists, so member order matters: negative comes before positive, and swapping two
// strings would still compile.
struct StoredAxis
{
    std::string name, descriptive, descriptiveNegative, negative, positive, altNegative, altPositive;
    float gravity, dead, sensitivity;
    bool snap, invert;
    SInt32 type, axis, joyNum;
};

// One axis as stored: strings each padded, the two flags padded together, then the three ints.
void PutAxis(Bytes& out, const StoredAxis& axis)
{
    // The order of this list is the stored order, the same one the type tree test expects for its
    // first seven fields.
    for (const std::string* text : {&axis.name, &axis.descriptive, &axis.descriptiveNegative, &axis.negative,
                                    &axis.positive, &axis.altNegative, &axis.altPositive})
        PutString(out, *text, true);
    PutFloat(out, axis.gravity);
    PutFloat(out, axis.dead);
    PutFloat(out, axis.sensitivity);
    // One byte for each flag plus two zero bytes makes four, so the ints that follow start on a
    // four-byte boundary.
    out.push_back(axis.snap ? 1 : 0);
    out.push_back(axis.invert ? 1 : 0);
    out.push_back(0);
    out.push_back(0);
    PutSInt32(out, axis.type);
    PutSInt32(out, axis.axis);
    PutSInt32(out, axis.joyNum);
}

// Looks only at direct children and returns the first match, or null if there is none. The pointer
// leads into the caller's tree, so a test can change the node through it.
TypeTree* Child(TypeTree& node, const char* name)
{
    for (TypeTree& child : node.m_Children)
        if (child.m_Name == name)
            return &child;
    return nullptr;
}

// Leaves out value and rawValue, which are run-time state and not part of the stored form. Floats
// are compared exactly because storing them must not change a bit.
void ExpectSameStoredFields(const InputAxis& read, const InputAxis& written)
{
    EXPECT_EQ(read.m_Name, written.m_Name);
    EXPECT_EQ(read.descriptiveName, written.descriptiveName);
    EXPECT_EQ(read.descriptiveNegativeName, written.descriptiveNegativeName);
    EXPECT_EQ(read.positiveButton, written.positiveButton);
    EXPECT_EQ(read.negativeButton, written.negativeButton);
    EXPECT_EQ(read.altPositiveButton, written.altPositiveButton);
    EXPECT_EQ(read.altNegativeButton, written.altNegativeButton);
    EXPECT_EQ(read.gravity, written.gravity);
    EXPECT_EQ(read.dead, written.dead);
    EXPECT_EQ(read.sensitivity, written.sensitivity);
    EXPECT_EQ(read.snap, written.snap);
    EXPECT_EQ(read.invert, written.invert);
    EXPECT_EQ(read.type, written.type);
    EXPECT_EQ(read.axis, written.axis);
    EXPECT_EQ(read.joyNum, written.joyNum);
}

class InputManagerTransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry(
            {&RegisterClass_GameManager, &RegisterClass_GlobalGameManager, &RegisterClass_InputManager});
        m_Input.Make(kInputManagerSlot);
    }

    // A steering axis on the arrow keys whose alternative positive button (code 37) has no name.
    static InputAxis SteerAxis()
    {
        // Fields not set below keep the defaults of InputAxis. The byte test relies on that: it
        // expects an empty negative description, no alternative negative button and invert off.
        InputAxis axis;
        axis.m_Name = "Steer";
        axis.descriptiveName = "Right";
        axis.negativeButton = 276;
        axis.positiveButton = 275;
        axis.altPositiveButton = 37;
        axis.gravity = 3.0f;
        axis.dead = 0.25f;
        axis.sensitivity = 2.0f;
        axis.snap = true;
        axis.type = JoystickAxis;
        axis.axis = 5;
        axis.joyNum = 4;
        return axis;
    }

    ScopedManager<InputManager> m_Input;
};
} // namespace

TEST_F(InputManagerTransferTest, TypeTreeIsTheAxisListOfVersionThreeAxes)
{
    const TypeTree tree = TreeOf(*m_Input);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "InputManager");
    // Stops the test here on a wrong count, since front() on an empty list is undefined.
    ASSERT_EQ(tree.m_Children.size(), 1u);
    const TypeTree& axes = tree.m_Children.front();
    EXPECT_EQ(axes.m_Name, "m_Axes");
    EXPECT_EQ(axes.m_Type, "vector");
    // kChildAligns is masked out, so this check neither requires nor forbids it.
    EXPECT_EQ(axes.m_MetaFlags & ~UInt32(kChildAligns), 0x800u);
    const TypeTree* array = FindTypeTreeNodeByPath(tree, "m_Axes.Array");
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->m_Type, "Array");
    const TypeTree* element = FindTypeTreeNodeByPath(tree, "m_Axes.Array.data");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_Type, "InputAxis");
    EXPECT_EQ(element->m_Version, 3);

    // The list's meta flag reaches every field inside it; strings and the flag pair are padded after.
    const struct
    {
        const char* name;
        const char* type;
        bool alignAfter;
    } fields[] = {
        {"m_Name", "string", true},
        {"descriptiveName", "string", true},
        {"descriptiveNegativeName", "string", true},
        {"negativeButton", "string", true},
        {"positiveButton", "string", true},
        {"altNegativeButton", "string", true},
        {"altPositiveButton", "string", true},
        {"gravity", "float", false},
        {"dead", "float", false},
        {"sensitivity", "float", false},
        {"snap", "bool", false},
        {"invert", "bool", true},
        {"type", "int", false},
        {"axis", "int", false},
        {"joyNum", "int", false},
    };
    // The loop below advances an iterator without testing for the end, so the counts have to agree
    // first.
    ASSERT_EQ(element->m_Children.size(), std::size(fields));
    auto field = element->m_Children.begin();
    for (const auto& want : fields)
    {
        SCOPED_TRACE(want.name);
        EXPECT_EQ(field->m_Name, want.name);
        EXPECT_EQ(field->m_Type, want.type);
        // For example, "snap" expects 0x800 alone while "invert" also expects kAlignAfter, because
        // the padding comes after the second flag of the pair.
        EXPECT_EQ(field->m_MetaFlags & ~UInt32(kChildAligns), 0x800u | (want.alignAfter ? UInt32(kAlignAfter) : 0u));
        ++field;
    }

    // Axes hold no references.
    EngineSet<SInt32> dependencies;
    // The result includes the object the search starts from, so a manager without references
    // yields a set holding just its own ID.
    CollectDependencies(*m_Input, dependencies);
    EXPECT_EQ(dependencies, EngineSet<SInt32>{m_Input->GetInstanceID()});
}

TEST_F(InputManagerTransferTest, WritesButtonsByNameAndAnUnnamedCodeAsAnEmptyName)
{
    // Replaces the default axes, so the stored count is 1 and a single axis follows it.
    m_Input->GetAxes().assign(1, SteerAxis());
    Bytes expected;
    PutSInt32(expected, 1);
    // Codes 276 and 275 come out as "left" and "right", code 37 as an empty string in the last
    // text field, and JoystickAxis as 2.
    PutAxis(expected, {"Steer", "Right", "", "left", "right", "", "", 3.0f, 0.25f, 2.0f, true, false, 2, 5, 4});
    EXPECT_EQ(Written(*m_Input), expected);
}

TEST_F(InputManagerTransferTest, EveryReaderResizesTheAxesAndKeepsTheValuesOfAxesAlreadyThere)
{
    InputAxis second;
    second.m_Name = "Fire";
    // Both codes have names, "joystick 11 button 19" and "mouse 6", so unlike code 37 they survive
    // the round trip.
    second.positiveButton = 569;
    second.altNegativeButton = 329;
    second.invert = true;
    m_Input->GetAxes().assign({SteerAxis(), second});
    const StoredForm stored = Store(*m_Input);

    InputAxis expectedSteer = SteerAxis();
    expectedSteer.altPositiveButton = 0; // code 37 has no name: stored empty, read back as none

    for (Reader reader : kEveryReader)
    {
        SCOPED_TRACE(NameOf(reader));
        // Fewer axes than stored: the first keeps its run-time value, the new one starts fresh.
        ScopedManager<InputManager> target(kInputManagerSlot);
        // A new manager starts with the default axes, so the one kept here is "Horizontal". Its
        // fields differ from the stored "Steer" axis, which exposes a field the reader fails to
        // overwrite.
        target->GetAxes().resize(1);
        // Both numbers differ from the fresh value of zero; otherwise keeping them could not be
        // told from resetting them.
        target->GetAxes()[0].value = 0.5f;
        target->GetAxes()[0].rawValue = 1.0f;
        LogCapture log;
        ASSERT_TRUE(ReadThrough(reader, *target, stored));
        EXPECT_EQ(log.Entries(), 0u);
        const InputManager::Axes& axes = target->GetAxes();
        ASSERT_EQ(axes.size(), 2u);
        ExpectSameStoredFields(axes[0], expectedSteer);
        ExpectSameStoredFields(axes[1], second);
        EXPECT_EQ(axes[0].value, 0.5f);
        EXPECT_EQ(axes[0].rawValue, 1.0f);
        EXPECT_EQ(axes[1].value, 0.0f);

        // More axes than stored: the list shrinks to the stored count.
        ScopedManager<InputManager> defaults(kInputManagerSlot);
        ASSERT_EQ(defaults->GetAxes().size(), 17u);
        ASSERT_TRUE(ReadThrough(reader, *defaults, stored));
        EXPECT_EQ(defaults->GetAxes().size(), 2u);
        ExpectSameStoredFields(defaults->GetAxes()[1], second);
    }
}

TEST_F(InputManagerTransferTest, NamesTheKeyTableLacksReadAsNoButtonWithoutAMessage)
{
    Bytes bytes;
    PutSInt32(bytes, 1);
    // "Space" fails on its capital, while "joystick 12 button 0" and "mouse 7" lie just past their
    // ranges. Only the positive button, "space", has a code.
    PutAxis(bytes, {"Jump", "", "", "Space", "space", "joystick 12 button 0", "mouse 7", 1000.0f, 0.001f, 1000.0f,
                    false, false, 0, 0, 0});
    const TypeTree tree = TreeOf(*m_Input);
    for (bool byName : {false, true})
    {
        SCOPED_TRACE(byName ? "by name" : "plain");
        ScopedManager<InputManager> target(kInputManagerSlot);
        LogCapture log;
        if (byName)
        {
            ASSERT_TRUE(SafeRead(*target, tree, bytes));
        }
        else
        {
            Read(*target, bytes);
        }
        EXPECT_EQ(log.Entries(), 0u);
        ASSERT_EQ(target->GetAxes().size(), 1u);
        const InputAxis& axis = target->GetAxes()[0];
        EXPECT_EQ(axis.positiveButton, 32);
        // The target's first axis was the default "Horizontal" with codes 276, 97 and 100 in these
        // three fields. Zero therefore shows that an unknown name overwrites the old button,
        // whereas a field missing from the data leaves it alone.
        EXPECT_EQ(axis.negativeButton, 0);
        EXPECT_EQ(axis.altNegativeButton, 0);
        EXPECT_EQ(axis.altPositiveButton, 0);
    }
}

TEST_F(InputManagerTransferTest, FieldsAbsentFromStoredDataKeepTheCurrentValues)
{
    // Stored by an older layout without "invert" and without the two alternative buttons: every stored axis has
    // invert off and alternatives of its own, none of which may reach the defaults being read over.
    for (InputAxis& axis : m_Input->GetAxes())
    {
        axis.invert = false;
        // Codes 300 and 301 both have names, so they really reach the bytes and would show up in
        // the target if the renamed fields were still matched.
        axis.altPositiveButton = 300;
        axis.altNegativeButton = 301;
    }
    const Bytes bytes = Written(*m_Input);
    TypeTree tree = TreeOf(*m_Input);
    TypeTree* element = Child(*Child(*Child(tree, "m_Axes"), "Array"), "data");
    ASSERT_NE(element, nullptr);
    auto& fields = element->m_Children;
    // The stored bytes keep their positions: the flags' padding now follows "snap", and the two button fields are
    // read as one stored under an unknown name and skipped.
    fields.remove_if([](const TypeTree& field) { return field.m_Name == "invert"; });
    // With "invert" gone, "snap" takes one byte and its padding three, covering the same four
    // bytes as two flags and two padding bytes.
    Child(*element, "snap")->m_MetaFlags |= kAlignAfter;
    // Renamed rather than removed, because the two strings are still in the bytes. Without their
    // nodes, "gravity" would be read from the start of the first string.
    Child(*element, "altNegativeButton")->m_Name = "oldButton";
    Child(*element, "altPositiveButton")->m_Name = "otherOldButton";

    ScopedManager<InputManager> target(kInputManagerSlot);
    ASSERT_TRUE(SafeRead(*target, tree, bytes));
    const InputManager::Axes& axes = target->GetAxes();
    ASSERT_EQ(axes.size(), 17u);
    for (std::size_t i = 0; i < axes.size(); ++i)
    {
        SCOPED_TRACE(i + 1);
        // The joystick "Vertical" default (the 13th) is the one inverted axis.
        EXPECT_EQ(axes[i].invert, i == 12);
        EXPECT_NE(axes[i].altPositiveButton, 300);
        EXPECT_NE(axes[i].altNegativeButton, 301);
    }
    EXPECT_EQ(axes[0].altPositiveButton, 100); // "d", kept from the default
    EXPECT_EQ(axes[0].altNegativeButton, 97);  // "a"
    EXPECT_EQ(axes[0].positiveButton, 275);
    // In the bytes "type" comes after the skipped strings and the flag padding, so this also
    // checks that the reader kept its place.
    EXPECT_EQ(axes[12].type, JoystickAxis);
}
