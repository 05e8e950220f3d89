#include "Runtime/Export/PlayerBindingHooks.h"
#include "Runtime/Export/Tests/InputBindingTestFixture.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Testing/LogCapture.h"

#include <climits>
#include <tuple>

namespace bindingtest
{
namespace
{
constexpr const char* kInvalidCode = "TavixException: Invalid KeyCode enum.";
enum Which
{
    kHeld = 0,
    kPressed = 1,
    kReleased = 2,
};
} // namespace

// Key codes as scripts pass them: 0 is no key, anything outside the code space is refused, and every valid code is
// answered from the manager's bits, up to the last one.
TEST_F(InputBindingTest, KeyQueriesByCode)
{
    m_Input->SetKeyState(32, true);
    m_Input->SetKeyState(569, true);
    m_Input->SetKeyState(100, true);
    m_Input->SetKeyState(100, false); // tapped within the frame
    const struct
    {
        int code;
        int which;
        const char* outcome;
    } cases[] = {
        {0, kHeld, "false"},
        {0, kPressed, "false"},
        {0, kReleased, "false"},
        {570, kHeld, kInvalidCode},
        {-1, kHeld, kInvalidCode},
        {INT_MAX, kPressed, kInvalidCode},
        {INT_MIN, kReleased, kInvalidCode},
        {569, kHeld, "true"},
        {569, kPressed, "true"},
        {569, kReleased, "false"},
        {32, kHeld, "true"},
        {33, kHeld, "false"},
        {100, kHeld, "true"},
        {100, kPressed, "true"},
        {100, kReleased, "true"},
    };
    for (const auto& c : cases)
    {
        int code = c.code;
        int which = c.which;
        EXPECT_EQ(Text("KeyByCode", {&code, &which}), c.outcome) << c.code << " " << c.which;
    }

    // The next frame: the pressed and released bits are gone, the held key stays held.
    m_Input->EndFrame();
    m_Input->SetKeyState(32, false);
    for (const auto& [code, which, outcome] :
         {std::tuple{32, kHeld, "false"}, std::tuple{32, kReleased, "true"}, std::tuple{569, kHeld, "true"},
          std::tuple{569, kPressed, "false"}, std::tuple{100, kHeld, "false"}})
    {
        int c = code;
        int w = which;
        EXPECT_EQ(Text("KeyByCode", {&c, &w}), outcome) << code << " " << which;
    }
}

// Names match the key-name table exactly; a name it does not know is refused with the name in the message.
TEST_F(InputBindingTest, KeyQueriesByName)
{
    m_Input->SetKeyState(32, true);
    m_Input->SetKeyState(569, true);
    m_Input->SetKeyState(306, true);
    const struct
    {
        const char* name;
        int which;
        const char* outcome;
    } cases[] = {
        {"space", kHeld, "true"},
        {"space", kPressed, "true"},
        {"space", kReleased, "false"},
        {"left ctrl", kHeld, "true"},
        {"right ctrl", kHeld, "false"},
        {"joystick 11 button 19", kHeld, "true"},
        {"mouse 0", kHeld, "false"},
        {"Space", kHeld, "TavixException: Input Key named: Space is unknown"},
        {"joystick 12 button 0", kPressed, "TavixException: Input Key named: joystick 12 button 0 is unknown"},
        {"", kReleased, "TavixException: Input Key named:  is unknown"},
        {"%s%n", kHeld, "TavixException: Input Key named: %s%n is unknown"},
    };
    for (const auto& c : cases)
    {
        MonoString* name = CreateManagedString(c.name);
        int which = c.which;
        EXPECT_EQ(Text("KeyByName", {name, &which}), c.outcome) << c.name;
    }
}

// Mouse button b reads key code 323 + b with no range check of its own: buttons whose code leaves the code space
// read false, and no button number, however large, raises or reads outside the bits.
TEST_F(InputBindingTest, MouseButtonsReadTheirKeyCodes)
{
    m_Input->SetKeyState(323, true);
    m_Input->SetKeyState(569, true);
    m_Input->SetKeyState(1, true);
    const struct
    {
        int button;
        const char* held;
    } cases[] = {
        {0, "true"},     {1, "false"},     {246, "true"},      {247, "false"},     {-322, "true"},
        {-323, "false"}, {-1000, "false"}, {INT_MAX, "false"}, {INT_MIN, "false"},
    };
    for (const auto& c : cases)
    {
        int button = c.button;
        int which = kHeld;
        EXPECT_EQ(Text("MouseButton", {&button, &which}), c.held) << c.button;
    }
    int button = 0;
    int pressed = kPressed;
    int released = kReleased;
    EXPECT_EQ(Text("MouseButton", {&button, &pressed}), "true");
    EXPECT_EQ(Text("MouseButton", {&button, &released}), "false");
    m_Input->SetKeyState(323, false);
    EXPECT_EQ(Text("MouseButton", {&button, &released}), "true");
}

// Axes and buttons by their exact names, after the frame's axis update: the keyboard "Horizontal" moves by its
// sensitivity times the frame time while its raw reading jumps to 1; the joystick axis of the same name stays 0.
TEST_F(InputBindingTest, AxesAndButtonsByName)
{
    m_Input->SetKeyState(275, true); // "right"
    m_Input->SetKeyState(32, true);  // "space"
    m_Input->UpdateAxes(0.1f);
    const struct
    {
        const char* name;
        std::vector<float> readings; // axis, raw, button, down, up
    } cases[] = {
        {"Horizontal", {3.0f * 0.1f, 1.0f, 1.0f, 1.0f, 0.0f}},
        {"Vertical", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"Jump", {1.0f, 1.0f, 1.0f, 1.0f, 0.0f}},
        {"horizontal", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"No Such Axis", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases)
    {
        const std::vector<float> readings = Floats("AxisReadings", {CreateManagedString(c.name)});
        ASSERT_EQ(readings.size(), 5u) << c.name;
        for (std::size_t i = 0; i < readings.size(); ++i)
            EXPECT_NEAR(readings[i], c.readings[i], 1e-6f) << c.name << " reading " << i;
    }

    m_Input->EndFrame();
    m_Input->SetKeyState(32, false);
    EXPECT_EQ(Floats("AxisReadings", {CreateManagedString("Jump")})[4], 1.0f);
}

TEST_F(InputBindingTest, PointerTextAndInputMethodState)
{
    EXPECT_EQ(Floats("PointerReadings"), (std::vector<float>{0, 0, 0, 0, 0}));
    m_Input->SetKeyState(97, true);
    m_Input->SetMousePosition(Vector2f(12.5f, 300.0f));
    EXPECT_EQ(Floats("PointerReadings"), (std::vector<float>{1, 1, 12.5f, 300.0f, 0}));
    m_Input->EndFrame();
    EXPECT_EQ(Floats("PointerReadings"), (std::vector<float>{1, 0, 12.5f, 300.0f, 0}));

    m_Input->AppendInputString("h\xC3\xA9");
    m_Input->SetCompositionString("\xE3\x81\x8B");
    EXPECT_EQ(Texts("TextReadings"), (std::vector<std::string>{"h\xC3\xA9", "\xE3\x81\x8B"}));

    // The defaults, then what a script sets is what the manager holds.
    EXPECT_EQ(Floats("TextOptions"), (std::vector<float>{1, 0, 0, 0, 0}));
    bool eat = false;
    int mode = 2;
    float x = 40.0f;
    float y = -7.5f;
    Call("SetTextOptions", {&eat, &mode, &x, &y});
    EXPECT_EQ(m_LastException, "");
    EXPECT_FALSE(m_Input->EatKeyPressOnTextFieldFocus());
    EXPECT_EQ(m_Input->GetIMECompositionMode(), 2);
    EXPECT_EQ(m_Input->GetCompositionCursorPos().x, 40.0f);
    EXPECT_EQ(m_Input->GetCompositionCursorPos().y, -7.5f);
    m_Input->SetIMEIsSelected(true);
    EXPECT_EQ(Floats("TextOptions"), (std::vector<float>{0, 2, 40.0f, -7.5f, 1}));
}

// Without the shell the reset still clears the manager; with it, the shell's reset runs instead (it discards the
// back end's input first and resets the manager itself), and the joystick names come from its back end.
TEST_F(InputBindingTest, ResetAndJoysticksGoThroughTheShell)
{
    m_Input->SetKeyState(32, true);
    Call("ResetInputAxes");
    EXPECT_FALSE(m_Input->GetKey(32));
    EXPECT_EQ(Texts("JoystickNames"), std::vector<std::string>{});

    static int s_Resets = 0;
    s_Resets = 0;
    const PlayerBindingHooks hooks = {
        .GetJoystickNames =
            [](EngineVector<EngineString>& names) {
                names = {"Pad One", "Stick \xC3\xA9"};
            },
        .ResetInputAxes = [] { ++s_Resets; },
    };
    SetPlayerBindingHooks(&hooks);
    m_Input->SetKeyState(32, true);
    Call("ResetInputAxes");
    EXPECT_EQ(s_Resets, 1);
    EXPECT_TRUE(m_Input->GetKey(32));
    EXPECT_EQ(Texts("JoystickNames"), (std::vector<std::string>{"Pad One", "Stick \xC3\xA9"}));
    SetPlayerBindingHooks(nullptr);
}

// The handheld sensors are absent: fixed answers, switches that change nothing, and indexed reads that are always
// out of bounds.
TEST_F(InputBindingTest, SensorsAnswerTheirFixedValues)
{
    const std::vector<float> expected = {
        0, 0, 0,          // acceleration
        0, 0, 0, 0, 0,    // event count, touch count, orientation, gyro available, multi-touch
        0, 0, 0, 0, 0, 0, // rotation rate, unbiased
        0, 0, 0, 0, 0, 0, // gravity, user acceleration
        0, 0, 0, 1,       // attitude: identity
        0, 0,             // gyro enabled and interval after setting them
        0, 0, 0, 0, 0, 0, // compass heading, true heading, time stamp, raw vector
        0,                // compass enabled after switching it on
        1, 0,             // location: enabled by the user, stopped
    };
    EXPECT_EQ(Floats("SensorReadings"), expected);
    EXPECT_EQ(m_LastException, "");

    for (int index : {0, 1, -1})
    {
        EXPECT_EQ(Text("TouchAt", {&index}), "TavixException: Index out of bounds.");
        EXPECT_EQ(Text("AccelerationEventAt", {&index}), "TavixException: Index out of bounds.");
    }

    LogCapture log;
    EXPECT_EQ(Doubles("LastLocation"), (std::vector<double>{0, 0, 0, 0, 0, 0}));
    EXPECT_NE(log.Text().find("Location service updates are not enabled. Check Handheld.locationServiceStatus before "
                              "querying last location.\n"),
              std::string::npos);
    EXPECT_EQ(log.Entries(), 0u); // printed to the console, not logged as an entry
}
} // namespace bindingtest
