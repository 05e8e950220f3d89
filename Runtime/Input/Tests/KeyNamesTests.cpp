/*
 * Checks the table that links key names and key codes, in both directions, and the default axes
 * that are built on those codes. The first three tests call free functions and need no setup. The
 * others create a manager through the fixture, feed it key and stick states, and call UpdateAxes
 * before reading an axis, since that is the step that turns states into axis values.
 */
#include "Runtime/Input/KeyNames.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputManager.h"
#include "Testing/ScopedManager.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// Looks up each name and, if it has a code, turns that code back into the name.
TEST(KeyNamesTest, NamesAndCodesMatchTheTableExactly)
{
    // Several entries sit just past the end of a range, to show that it does not run on into the
    // next. "world 96" would land on 256, which is "[0]", and "mouse 7" on 330, which is "joystick
    // button 0".
    const struct
    {
        const char* name;
        int code;
    } cases[] = {
        {"space", 32},
        {"Space", 0}, // names match exactly and all are lower case
        {"SPACE", 0},
        {"", 0},
        {"backspace", 8},
        {"!", 33},
        {"\"", 34},
        {"@", 64},
        {"[", 91},
        {"\\", 92},
        {"`", 96},
        {"a", 97},
        {"z", 122},
        {"delete", 127},
        {"world 0", 160},
        {"world 95", 255},
        {"world 96", 0},
        {"[0]", 256},
        {"[9]", 265},
        {"[+]", 270},
        {"enter", 271},
        {"right", 275},
        {"page down", 281},
        {"f1", 282},
        {"f15", 296},
        {"f16", 0},
        {"numlock", 300},
        {"left ctrl", 306},
        {"left cmd", 310},
        {"undo", 322},
        {"mouse 0", 323},
        {"mouse 6", 329},
        {"mouse 7", 0},
        {"joystick button 0", 330},
        {"joystick button 19", 349},
        {"joystick button 20", 0},
        {"joystick 1 button 0", 350},
        {"joystick 1 button 3", 353},
        {"joystick 11 button 19", 569},
        {"joystick 12 button 0", 0},
        {"joystick 0 button 0", 0}, // joystick 0 is spelled "joystick button"
        {"joystick 01 button 0", 0},
        {"space ", 0},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(KeyCodeFromName(entry.name), entry.code);
        // Zero is the answer for every unknown name and has no name itself, so there is no way
        // back to test.
        if (entry.code != 0)
        {
            EXPECT_EQ(KeyNameFromCode(entry.code), entry.name);
        }
    }
}

// Walks the whole code range once. The list below covers 92 codes, so 478 names also fix
// kKeyCodeCount at 570, one past "joystick 11 button 19".
TEST(KeyNamesTest, The478NamesAreLowerCaseUniqueAndOnlyTheListedCodesLackOne)
{
    // Spelled out by hand so that it does not depend on the table under test. Codes 65 to 90 are
    // the ASCII capitals; letter keys use the lower-case codes instead, such as 97 for "a".
    auto unnamed = [](int code)
    {
        return (code >= 0 && code <= 7) || code == 10 || code == 11 || (code >= 14 && code <= 18) ||
               (code >= 20 && code <= 26) || (code >= 28 && code <= 31) || code == 37 || (code >= 65 && code <= 90) ||
               (code >= 123 && code <= 126) || (code >= 128 && code <= 159) || (code >= 297 && code <= 299);
    };
    int named = 0;
    for (int code = 0; code < kKeyCodeCount; ++code)
    {
        SCOPED_TRACE(code);
        const EngineString name = KeyNameFromCode(code);
        // Compares both ways: a listed code that has a name fails just like an unlisted code
        // without one.
        EXPECT_EQ(name.empty(), unnamed(code));
        if (name.empty())
            continue;
        ++named;
        // The cast matters because isupper is undefined for negative values, and plain char may be
        // signed.
        for (char c : name)
            EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c)));
        // Each name leads back to its own code, so no two codes share one.
        EXPECT_EQ(KeyCodeFromName(name), code);
    }
    EXPECT_EQ(named, 478);
    // kKeyCodeCount itself is the first code past the end.
    for (int code : {-1, kKeyCodeCount, 100000})
        EXPECT_EQ(KeyNameFromCode(code), "") << code;
}

// The code is 330 + 20 * joystick + button, where joystick 0 stands for any joystick: joystick 1
// button 3 gives 330 + 20 + 3 = 353.
TEST(KeyNamesTest, JoystickButtonCodesCoverAnyJoystickAndJoysticksOneToEleven)
{
    EXPECT_EQ(JoystickButtonKeyCode(0, 0), 330);
    EXPECT_EQ(JoystickButtonKeyCode(0, 19), 349);
    EXPECT_EQ(JoystickButtonKeyCode(1, 3), 353);
    EXPECT_EQ(JoystickButtonKeyCode(11, 19), 569);
    // Without range checks these pairs would hit other keys: (1, 20) gives 370, the first button
    // of joystick 2, (1, -1) gives 349, and (-1, 0) gives 310, "left cmd". (12, 0) gives 570, past
    // the last code.
    for (auto [joystick, button] : {std::pair{12, 0}, {-1, 0}, {1, 20}, {1, -1}})
        EXPECT_EQ(JoystickButtonKeyCode(joystick, button), 0) << joystick << " " << button;
}

namespace
{
class DefaultAxesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The classes are registered before the manager is made, base classes first.
        StartTestClassRegistry(
            {&RegisterClass_GameManager, &RegisterClass_GlobalGameManager, &RegisterClass_InputManager});
        m_Input.Make(kInputManagerSlot);
    }
    ScopedManager<InputManager> m_Input;
};
} // namespace

TEST_F(DefaultAxesTest, ANewManagerHasTheSeventeenDefaultAxes)
{
    // Rows are matched by position, not by name, because six names occur twice: rows 1 to 6 are
    // the keyboard and mouse versions, rows 12 to 17 the joystick ones.
    const struct
    {
        const char* name;
        // Positive comes before negative here, the reverse of the stored order.
        int type, positive, negative, altPositive, altNegative;
        float gravity, dead, sensitivity;
        bool snap, invert;
        int axis;
    } expected[] = {
        {"Horizontal", KeyOrMouseButton, 275, 276, 100, 97, 3, 0.001f, 3, true, false, 0},
        {"Vertical", KeyOrMouseButton, 273, 274, 119, 115, 3, 0.001f, 3, true, false, 0},
        {"Fire1", KeyOrMouseButton, 306, 0, 323, 0, 1000, 0.001f, 1000, false, false, 0},
        {"Fire2", KeyOrMouseButton, 308, 0, 324, 0, 1000, 0.001f, 1000, false, false, 0},
        {"Fire3", KeyOrMouseButton, 310, 0, 325, 0, 1000, 0.001f, 1000, false, false, 0},
        {"Jump", KeyOrMouseButton, 32, 0, 0, 0, 1000, 0.001f, 1000, false, false, 0},
        {"Mouse X", MouseMovement, 0, 0, 0, 0, 0, 0, 0.1f, false, false, 0},
        {"Mouse Y", MouseMovement, 0, 0, 0, 0, 0, 0, 0.1f, false, false, 1},
        {"Mouse ScrollWheel", MouseMovement, 0, 0, 0, 0, 0, 0, 0.1f, false, false, 2},
        {"Window Shake X", WindowMovement, 0, 0, 0, 0, 0, 0, 0.1f, false, false, 0},
        {"Window Shake Y", WindowMovement, 0, 0, 0, 0, 0, 0, 0.1f, false, false, 1},
        {"Horizontal", JoystickAxis, 0, 0, 0, 0, 0, 0.19f, 1, false, false, 0},
        {"Vertical", JoystickAxis, 0, 0, 0, 0, 0, 0.19f, 1, false, true, 1},
        {"Fire1", KeyOrMouseButton, 330, 0, 0, 0, 1000, 0.001f, 1000, false, false, 0},
        {"Fire2", KeyOrMouseButton, 331, 0, 0, 0, 1000, 0.001f, 1000, false, false, 0},
        {"Fire3", KeyOrMouseButton, 332, 0, 0, 0, 1000, 0.001f, 1000, false, false, 0},
        {"Jump", KeyOrMouseButton, 333, 0, 0, 0, 1000, 0.001f, 1000, false, false, 0},
    };
    const InputManager::Axes& axes = m_Input->GetAxes();
    // Guards the indexing of expected below.
    ASSERT_EQ(axes.size(), std::size(expected));
    for (std::size_t i = 0; i < axes.size(); ++i)
    {
        SCOPED_TRACE(i + 1);
        const InputAxis& axis = axes[i];
        const auto& want = expected[i];
        EXPECT_EQ(axis.m_Name, want.name);
        EXPECT_EQ(axis.descriptiveName, "");
        EXPECT_EQ(axis.descriptiveNegativeName, "");
        EXPECT_EQ(axis.type, want.type);
        EXPECT_EQ(axis.positiveButton, want.positive);
        EXPECT_EQ(axis.negativeButton, want.negative);
        EXPECT_EQ(axis.altPositiveButton, want.altPositive);
        EXPECT_EQ(axis.altNegativeButton, want.altNegative);
        EXPECT_EQ(axis.gravity, want.gravity);
        EXPECT_EQ(axis.dead, want.dead);
        EXPECT_EQ(axis.sensitivity, want.sensitivity);
        EXPECT_EQ(axis.snap, want.snap);
        EXPECT_EQ(axis.invert, want.invert);
        EXPECT_EQ(axis.axis, want.axis);
        // With joyNum 0 an axis follows any joystick; the next test moves the sticks of joysticks
        // 2 and 1 and both count.
        EXPECT_EQ(axis.joyNum, 0);
        EXPECT_EQ(axis.value, 0.0f);
        EXPECT_EQ(axis.rawValue, 0.0f);
    }
}

TEST_F(DefaultAxesTest, SharedNamesAnswerForKeyboardAndJoystickAlike)
{
    // The space bar and joystick button 3 both count as "Jump".
    m_Input->SetKeyState(KeyCodeFromName("joystick button 3"), true);
    EXPECT_TRUE(m_Input->GetButton("Jump"));
    EXPECT_TRUE(m_Input->GetButtonDown("Jump"));
    m_Input->EndFrame();
    // Released before the space bar goes down, so the next check can only pass through the
    // keyboard "Jump" axis.
    m_Input->SetKeyState(KeyCodeFromName("joystick button 3"), false);
    m_Input->SetKeyState(KeyCodeFromName("space"), true);
    EXPECT_TRUE(m_Input->GetButton("Jump"));

    // "Horizontal" reads whichever is deflected more: the keys, then the stick.
    m_Input->SetKeyState(KeyCodeFromName("right"), true);
    // The key axis has sensitivity 3, so 0.1 s moves it from 0 to 3 * 0.1 = 0.3.
    m_Input->UpdateAxes(0.1f);
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Horizontal"), 0.3f);
    m_Input->SetJoystickAxis(2, 0, -0.9f);
    m_Input->UpdateAxes(0.1f);
    // The dead zone of 0.19 is cut off and the rest stretched back to full range: 0.71 / 0.81 is
    // about 0.88, with the stick's sign kept. The held key has only reached about 0.6 by now, so
    // the stick wins.
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Horizontal"), -(0.9f - 0.19f) / 0.81f);
    EXPECT_EQ(m_Input->GetAxisRaw("Horizontal"), 1.0f); // the keys' raw 1 beats the stick's dead-zoned value
    // The default joystick "Vertical" is inverted: pushing the stick forward (negative) reads positive.
    m_Input->SetJoystickAxis(1, 1, -1.0f);
    m_Input->UpdateAxes(0.1f);
    EXPECT_EQ(m_Input->GetAxis("Vertical"), 1.0f);
}

TEST_F(DefaultAxesTest, ResetReinstallsTheDefaultsAndEmptiesTheComposition)
{
    // This reference is used again after Reset, so the checks below rely on the manager refilling
    // the same list.
    InputManager::Axes& axes = m_Input->GetAxes();
    // Changes both the count and a name first, so that a Reset that did nothing would fail.
    axes.resize(2);
    axes[0].m_Name = "Custom";
    m_Input->SetCompositionString("ka");
    m_Input->SetInputString("typed");
    m_Input->Reset();
    ASSERT_EQ(axes.size(), 17u);
    EXPECT_EQ(axes[0].m_Name, "Horizontal");
    EXPECT_TRUE(axes[12].invert);
    EXPECT_EQ(m_Input->GetCompositionString(), "");
    EXPECT_EQ(m_Input->GetInputString(), "typed"); // only the composition belongs to the reset

    // Installing appends without clearing: 17 + 17 = 34. Reset therefore has to empty the list
    // before the defaults go in.
    InstallDefaultAxes(*m_Input);
    EXPECT_EQ(axes.size(), 34u);
}
