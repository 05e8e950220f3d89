#include "Runtime/Input/InputEvent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

// The command name is the record's own: copies never share it, and assignment replaces it without leaking or freeing
// what it still reads (the sanitizer build catches either).
TEST(InputEventTest, CopiesOwnTheirCommandName)
{
    Event original;
    original.type = kEventKeyDown;
    original.mousePosition = Vector2f(3.0f, 4.0f);
    original.modifiers = kEventModifierShift | kEventModifierFunctionKey;
    original.character = 9;
    original.keyCode = 9;
    original.SetCommandName("Copy");

    Event copy(original);
    ASSERT_NE(copy.commandName, nullptr);
    EXPECT_NE(copy.commandName, original.commandName);
    EXPECT_STREQ(copy.commandName, "Copy");
    EXPECT_EQ(copy.type, kEventKeyDown);
    EXPECT_EQ(copy.mousePosition.y, 4.0f);
    EXPECT_EQ(copy.modifiers, 65);
    EXPECT_EQ(copy.character, 9);

    // Assignment over a named record, from an unnamed one, and onto itself.
    Event named;
    named.SetCommandName("Paste");
    named = original;
    EXPECT_STREQ(named.commandName, "Copy");
    EXPECT_NE(named.commandName, original.commandName);
    named = Event();
    EXPECT_EQ(named.commandName, nullptr);
    copy = std::as_const(copy);
    EXPECT_STREQ(copy.commandName, "Copy");
    copy.SetCommandName(copy.commandName);
    EXPECT_STREQ(copy.commandName, "Copy");
    copy.SetCommandName(nullptr);
    EXPECT_EQ(copy.commandName, nullptr);
}
