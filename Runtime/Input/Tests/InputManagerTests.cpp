/*
 * Checks the input manager by feeding it key, mouse, window and joystick state, running an axis
 * update and reading the results back by code or by axis name. The fixture gives each test a new
 * manager that starts with the default axes; tests needing exact numbers replace those with their
 * own. A simulated frame sets the input, calls UpdateAxes, checks, then calls EndFrame, which
 * drops what belongs to one frame only. Most updates pass an explicit delta time, so expected
 * values can be worked out by hand.
 */
#include "Runtime/Input/InputManager.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Input/TimeManager.h"
#include "Testing/Player/FrameHarness.h"
#include "Testing/ScopedManager.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Right arrow, left arrow and the "d" key, as the key-name table numbers them.
constexpr int kRight = 275;
constexpr int kLeft = 276;
constexpr int kD = 100;

class InputManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The time manager's class is registered for every test, although only the delta-time test
        // creates one.
        StartTestClassRegistry({&RegisterClass_GameManager, &RegisterClass_GlobalGameManager,
                                &RegisterClass_InputManager, &RegisterClass_TimeManager});
        m_Input.Make(kInputManagerSlot);
    }

    // Replaces the default axes with the one given and returns it.
    InputAxis& OnlyAxis(const InputAxis& axis)
    {
        // The returned reference points into the manager's own list, so it is good only until the
        // axes are replaced or the list grows.
        InputManager::Axes& axes = m_Input->GetAxes();
        axes.assign(1, axis);
        return axes[0];
    }

    // Builds an axis named "Steer" with right and left as its main buttons and "d" as a second
    // positive one. There is no second negative button, so only the left arrow can drive it down.
    static InputAxis ButtonAxis(float sensitivity, float gravity, bool snap, bool invert = false)
    {
        InputAxis axis;
        axis.m_Name = "Steer";
        axis.positiveButton = kRight;
        axis.negativeButton = kLeft;
        axis.altPositiveButton = kD;
        axis.sensitivity = sensitivity;
        axis.gravity = gravity;
        axis.snap = snap;
        axis.invert = invert;
        return axis;
    }

    // With joyNum 0 the axis reads row 0, which merges all joysticks; 1 to 11 pick a single one.
    static InputAxis StickAxis(float dead, float sensitivity, int joyNum = 0, int index = 0)
    {
        InputAxis axis;
        axis.m_Name = "Stick";
        axis.type = JoystickAxis;
        axis.dead = dead;
        axis.sensitivity = sensitivity;
        axis.joyNum = joyNum;
        axis.axis = index;
        return axis;
    }

    ScopedManager<InputManager> m_Input;
};

// Reaches the manager through the global accessor rather than the fixture, so a test can compare
// the two.
InputManager* Instance()
{
    return InputManager::Instance();
}
} // namespace

// The class ID is written as a literal so that a change to it shows up here. The remaining checks
// fix the state of a new manager before any input arrives.
TEST_F(InputManagerTest, IsTheManagerInSlotOneWithClassID13)
{
    EXPECT_EQ(Instance(), m_Input.Get());
    EXPECT_EQ(m_Input->GetClassID(), 13);
    EXPECT_EQ(Object::ClassNameOf(13), std::string("InputManager"));
    EXPECT_TRUE(Object::ClassDerivesFrom(m_Input.Get(), GlobalGameManager::kClassID));
    EXPECT_TRUE(m_Input->EatKeyPressOnTextFieldFocus());
    EXPECT_FALSE(m_Input->TextFieldHasFocus());
    EXPECT_EQ(m_Input->GetIMECompositionMode(), 0);
    EXPECT_FALSE(m_Input->GetQuitRequested());
}

TEST_F(InputManagerTest, KeyBitsWithinAFrame)
{
    // Down and up between two frames: held for that frame, with both the pressed and the released bit.
    m_Input->SetKeyState(kRight, true);
    // A release in the same frame as the press leaves the key held until EndFrame; otherwise a
    // quick tap between two updates would be lost to code that polls GetKey.
    m_Input->SetKeyState(kRight, false);
    EXPECT_TRUE(m_Input->GetKey(kRight));
    EXPECT_TRUE(m_Input->GetKeyDown(kRight));
    EXPECT_TRUE(m_Input->GetKeyUp(kRight));
    EXPECT_TRUE(m_Input->AnyKey());
    EXPECT_TRUE(m_Input->AnyKeyDown());
    m_Input->EndFrame();
    EXPECT_FALSE(m_Input->GetKey(kRight));
    EXPECT_FALSE(m_Input->GetKeyUp(kRight));
    EXPECT_FALSE(m_Input->AnyKey());

    // A held key: pressed once; a repeated press (auto-repeat) changes nothing.
    m_Input->SetKeyState(kLeft, true);
    // EndFrame drops the pressed bit but keeps the key held, so the press below arrives for a key
    // that is already down.
    m_Input->EndFrame();
    m_Input->SetKeyState(kLeft, true);
    EXPECT_TRUE(m_Input->GetKey(kLeft));
    EXPECT_FALSE(m_Input->GetKeyDown(kLeft));
    EXPECT_TRUE(m_Input->AnyKey());
    EXPECT_FALSE(m_Input->AnyKeyDown());
    // Releasing a key that is not held marks nothing.
    m_Input->SetKeyState(kD, false);
    EXPECT_FALSE(m_Input->GetKeyUp(kD));
}

TEST_F(InputManagerTest, CodesOutsideTheKeySpaceReadFalseAndWritesAreIgnored)
{
    // 570 is the first code past the end and -1 the last before the start. The two extremes catch
    // a range check that does arithmetic on the code before comparing it.
    for (int code : {-1, 570, 571, 100000, INT_MAX, INT_MIN})
    {
        SCOPED_TRACE(code);
        m_Input->SetKeyState(code, true);
        EXPECT_FALSE(m_Input->GetKey(code));
        EXPECT_FALSE(m_Input->GetKeyDown(code));
        EXPECT_FALSE(m_Input->GetKeyUp(code));
        EXPECT_FALSE(m_Input->AnyKey());
        m_Input->SetKeyState(code, false);
        EXPECT_FALSE(m_Input->AnyKeyDown());
    }
    // An axis bound to such a code (set by a script or the launcher) reads as not pressed.
    InputAxis axis = ButtonAxis(3, 3, false);
    axis.positiveButton = 9999;
    OnlyAxis(axis);
    m_Input->UpdateAxes(0.1f);
    EXPECT_FALSE(m_Input->GetButton("Steer"));
    EXPECT_EQ(m_Input->GetAxisRaw("Steer"), 0.0f);
}

TEST_F(InputManagerTest, FirstKeyDownFindsTheLowestCodeButSkipsAnyJoystickButtons)
{
    // An arbitrary marker: it must survive a failed search, which shows that the output is written
    // only on success.
    int code = -7;
    EXPECT_FALSE(m_Input->FirstKeyDown(code));
    // 333 is button 3 of "any joystick", in the skipped range 330 to 349; 353 below is the same
    // button on joystick 1, which is reported.
    m_Input->SetKeyState(333, true);
    EXPECT_FALSE(m_Input->FirstKeyDown(code));
    EXPECT_EQ(code, -7);
    m_Input->SetKeyState(353, true);
    ASSERT_TRUE(m_Input->FirstKeyDown(code));
    EXPECT_EQ(code, 353);
    // 569 is the last valid code and 329 the last mouse button, just below the skipped range. The
    // search must return 329 although 353 and 569 are down as well.
    m_Input->SetKeyState(569, true);
    m_Input->SetKeyState(329, true);
    ASSERT_TRUE(m_Input->FirstKeyDown(code));
    EXPECT_EQ(code, 329);
    m_Input->SetKeyState(8, true);
    ASSERT_TRUE(m_Input->FirstKeyDown(code));
    EXPECT_EQ(code, 8);
    // Only this frame's presses count.
    m_Input->EndFrame();
    EXPECT_FALSE(m_Input->FirstKeyDown(code));
}

// One frame of a button axis: which buttons are held, the frame's delta time, and the value and raw value after the
// update.
struct ButtonFrame
{
    bool positive;
    bool negative;
    float dt;
    float value;
    float raw;
};

// The frames run in order on one axis, so each expected value builds on the one before it.
struct ButtonCase
{
    const char* name;
    InputAxis axis;
    std::vector<ButtonFrame> frames;
};

TEST_F(InputManagerTest, ButtonAxisFrameByFrame)
{
    // Some rows traced: with snap, 0.6 meets the opposite press and becomes 0 for that frame, and
    // only the next frame moves on to -0.3. Without snap and with gravity 1, the opposite press
    // moves by (3 + 1) * 0.1, so 0.6 becomes 0.2. Gravity 3 takes 0.2 towards -0.1 but stops at 0.
    // The inverted axis keeps 0.6 internally and reports -0.6; one release frame makes it 0.5, and
    // the opposite press 0.1, reported as -0.1.
    const ButtonCase cases[] = {
        {"snap jumps to exactly 0 on the opposite press",
         ButtonAxis(3, 3, true),
         {{true, false, 0.1f, 0.3f, 1},
          {true, false, 0.1f, 0.6f, 1},
          {false, true, 0.1f, 0.0f, -1},
          {false, true, 0.1f, -0.3f, -1},
          {true, false, 0.1f, 0.0f, 1}}},
        {"without snap the opposite press integrates and gravity helps",
         ButtonAxis(3, 1, false),
         {{true, false, 0.2f, 0.6f, 1}, {false, true, 0.1f, 0.2f, -1}}},
        {"gravity pulls back and stops exactly at 0",
         ButtonAxis(2, 3, false),
         {{true, false, 0.25f, 0.5f, 1},
          {false, false, 0.1f, 0.2f, 0},
          {false, false, 0.1f, 0.0f, 0},
          {false, false, 0.1f, 0.0f, 0},
          {false, true, 0.25f, -0.5f, -1},
          {false, false, 0.1f, -0.2f, 0},
          {false, false, 0.1f, 0.0f, 0}}},
        {"both buttons freeze the value with raw 0, releasing lets gravity work",
         ButtonAxis(3, 3, false),
         {{true, false, 0.1f, 0.3f, 1},
          {true, true, 0.1f, 0.3f, 0},
          {true, true, 0.5f, 0.3f, 0},
          {false, false, 0.05f, 0.15f, 0},
          {false, false, 0.5f, 0.0f, 0}}},
        {"gravity 0 keeps the value when released",
         ButtonAxis(3, 0, false),
         {{true, false, 0.1f, 0.3f, 1}, {false, false, 1.0f, 0.3f, 0}, {false, false, 1.0f, 0.3f, 0}}},
        {"the value is clamped to -1..1",
         ButtonAxis(1000, 1000, false),
         {{true, false, 0.1f, 1.0f, 1}, {true, false, 0.1f, 1.0f, 1}, {false, true, 0.1f, -1.0f, -1}}},
        {"an inverted axis integrates on the plain value across frames",
         ButtonAxis(3, 1, false, true),
         {{true, false, 0.1f, -0.3f, -1},
          {true, false, 0.1f, -0.6f, -1},
          {false, false, 0.1f, -0.5f, 0},
          {false, true, 0.1f, -0.1f, 1}}},
        {"a zero delta time moves nothing but the raw value",
         ButtonAxis(3, 3, false),
         {{true, false, 0.0f, 0.0f, 1}, {false, true, 0.0f, 0.0f, -1}}},
    };
    for (const ButtonCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        OnlyAxis(test.axis);
        // Clears the keys the previous case left held, which would otherwise count in the first
        // frame of this one.
        m_Input->ResetState();
        for (std::size_t frame = 0; frame < test.frames.size(); ++frame)
        {
            SCOPED_TRACE(frame);
            const ButtonFrame& step = test.frames[frame];
            // Both keys are set in each frame, changed or not: repeating a press or releasing a
            // key that is not held has no effect.
            m_Input->SetKeyState(kRight, step.positive);
            m_Input->SetKeyState(kLeft, step.negative);
            m_Input->UpdateAxes(step.dt);
            const InputAxis& axis = m_Input->GetAxes()[0];
            if (step.value == 0.0f)
                EXPECT_EQ(axis.value, 0.0f); // exactly, not nearly
            else
                EXPECT_NEAR(axis.value, step.value, 1e-5f);
            EXPECT_EQ(axis.rawValue, step.raw);
            EXPECT_EQ(m_Input->GetAxis("Steer"), axis.value);
            EXPECT_EQ(m_Input->GetAxisRaw("Steer"), axis.rawValue);
            // Ends the press's own frame. Without it, a release in the next step would count as a
            // tap within one frame and leave the key held, so the opposite press would read as
            // both buttons.
            m_Input->EndFrame();
        }
    }
}

TEST_F(InputManagerTest, AlternativeButtonsDriveTheAxisToo)
{
    OnlyAxis(ButtonAxis(3, 3, false));
    m_Input->SetKeyState(kD, true);
    m_Input->UpdateAxes(0.1f);
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Steer"), 0.3f);
    // The alternative positive with the main negative counts as both.
    m_Input->SetKeyState(kLeft, true);
    // With both sides held the value stays at the 0.3 of the first update and only the raw value
    // drops to 0.
    m_Input->UpdateAxes(0.1f);
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Steer"), 0.3f);
    EXPECT_EQ(m_Input->GetAxisRaw("Steer"), 0.0f);
}

TEST_F(InputManagerTest, JoystickAxisScalesAndAppliesTheDeadZone)
{
    // Outside the dead zone the remaining range is stretched back to 0..1, so the value starts
    // from 0 at the edge instead of jumping: 0.5 with a dead zone of 0.19 gives 0.31 / 0.81, about
    // 0.383.
    const struct
    {
        float reading;
        float dead;
        float sensitivity;
        bool invert;
        float value;
    } cases[] = {
        {0.5f, 0.19f, 1.0f, false, (0.5f - 0.19f) / (1.0f - 0.19f)},
        {-0.5f, 0.19f, 1.0f, false, -((0.5f - 0.19f) / (1.0f - 0.19f))},
        {0.1f, 0.19f, 1.0f, false, 0.0f},
        {-0.1f, 0.19f, 1.0f, false, 0.0f},
        {0.6f, 0.19f, 2.0f, false, 1.0f}, // 1.2 after scaling
        {-0.6f, 0.19f, 2.0f, false, -1.0f},
        {0.19f, 0.19f, 1.0f, false, 0.0f}, // on the edge of the dead zone: (s - dead) is 0
        {0.5f, 0.19f, 1.0f, true, -((0.5f - 0.19f) / (1.0f - 0.19f))},
        // A dead zone of 1 or more covers everything: 0, never a division by zero or by a negative number.
        {1.0f, 1.0f, 1.0f, false, 0.0f},
        {-1.0f, 1.0f, 1.0f, false, 0.0f},
        {0.5f, 1.5f, 1.0f, false, 0.0f},
        {2.0f, 1.5f, 1.0f, false, 0.0f},
        {0.5f, std::numeric_limits<float>::quiet_NaN(), 1.0f, false, 0.0f},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.reading << " dead " << test.dead << " sensitivity " << test.sensitivity
                                        << (test.invert ? " inverted" : ""));
        // Joystick 3 and axis 7 differ from each other and from 0, so swapped or ignored indices
        // would read an empty cell.
        InputAxis axis = StickAxis(test.dead, test.sensitivity, 3, 7);
        axis.invert = test.invert;
        OnlyAxis(axis);
        m_Input->SetJoystickAxis(3, 7, test.reading);
        m_Input->UpdateAxes(0.1f);
        const InputAxis& updated = m_Input->GetAxes()[0];
        EXPECT_FLOAT_EQ(updated.value, test.value);
        EXPECT_FALSE(std::isnan(updated.value));
        // The raw value is the reading itself, with only the inversion applied; neither
        // sensitivity nor the dead zone touches it.
        EXPECT_EQ(updated.rawValue, test.invert ? -test.reading : test.reading);
        // The raw query of a joystick axis reads the scaled, dead-zoned value.
        EXPECT_EQ(m_Input->GetAxisRaw("Stick"), updated.value);
    }
}

TEST_F(InputManagerTest, JoystickRowZeroTakesTheMostDeflectedJoystickPerAxis)
{
    m_Input->SetJoystickAxis(0, 5, 0.9f); // stale: row 0 is rebuilt every frame
    m_Input->SetJoystickAxis(2, 0, -0.5f);
    m_Input->SetJoystickAxis(3, 0, 0.5f); // equal magnitude: the lower-numbered joystick wins
    m_Input->SetJoystickAxis(1, 1, 0.2f);
    m_Input->SetJoystickAxis(11, 1, -0.7f);
    m_Input->SetJoystickAxis(4, 19, 0.25f);
    // Merges the rows into row 0, comparing magnitudes but keeping the sign: on axis 1, -0.7 from
    // joystick 11 beats 0.2 from joystick 1. Joystick 11 and axis 19 are the last of each, so the
    // merge must reach both ends.
    m_Input->UpdateAxes(0.1f);
    EXPECT_EQ(m_Input->GetJoystickAxis(0, 0), -0.5f);
    EXPECT_EQ(m_Input->GetJoystickAxis(0, 1), -0.7f);
    EXPECT_EQ(m_Input->GetJoystickAxis(0, 5), 0.0f);
    EXPECT_EQ(m_Input->GetJoystickAxis(0, 19), 0.25f);

    // Rows and axes outside the table read 0 and ignore writes; so does an axis that names them.
    for (auto [row, index] : {std::pair{-1, 0}, {12, 0}, {0, -1}, {0, 20}, {INT_MAX, INT_MIN}})
    {
        m_Input->SetJoystickAxis(row, index, 1.0f);
        EXPECT_EQ(m_Input->GetJoystickAxis(row, index), 0.0f);
    }
    for (auto [joyNum, index] : {std::pair{12, 0}, {-1, 0}, {1, 20}, {1, -5}})
    {
        OnlyAxis(StickAxis(0.0f, 1.0f, joyNum, index));
        m_Input->UpdateAxes(0.1f);
        EXPECT_EQ(m_Input->GetAxis("Stick"), 0.0f);
    }
}

TEST_F(InputManagerTest, MouseAndWindowAxesScaleTheirDelta)
{
    m_Input->GetAxes().clear();
    for (int index : {0, 1, 2})
    {
        InputAxis mouse;
        mouse.m_Name = "Mouse " + std::to_string(index);
        mouse.type = MouseMovement;
        mouse.axis = index;
        mouse.sensitivity = 0.5f;
        m_Input->GetAxes().push_back(mouse);
        // Copies index and sensitivity from the mouse axis. The list therefore alternates Mouse 0,
        // Window 0, Mouse 1, Window 1 and so on, which the numeric indices below rely on.
        InputAxis window = mouse;
        window.m_Name = "Window " + std::to_string(index);
        window.type = WindowMovement;
        m_Input->GetAxes().push_back(window);
    }
    m_Input->GetAxes()[0].invert = true;
    m_Input->SetMouseDelta(Vector3f(4.0f, -6.0f, 2.0f));
    m_Input->SetWindowDelta(Vector2f(8.0f, 10.0f));
    m_Input->UpdateAxes(0.1f);

    const InputAxis& invertedX = m_Input->GetAxes()[0];
    // 4 * 0.5 = 2, negated by the inversion; the raw value is negated as well but not scaled.
    EXPECT_EQ(invertedX.value, -2.0f);
    EXPECT_EQ(invertedX.rawValue, -4.0f);
    // The raw query on a mouse axis reads the scaled delta, not the unscaled one.
    EXPECT_EQ(m_Input->GetAxisRaw("Mouse 0"), -2.0f);
    EXPECT_EQ(m_Input->GetAxis("Mouse 1"), -3.0f);
    EXPECT_EQ(m_Input->GetAxisRaw("Mouse 1"), -3.0f);
    // Element 2 is "Mouse 1", so the stored raw value is the unscaled y delta, while both name
    // queries above return -3.
    EXPECT_EQ(m_Input->GetAxes()[2].rawValue, -6.0f);
    EXPECT_EQ(m_Input->GetAxis("Mouse 2"), 1.0f);
    EXPECT_EQ(m_Input->GetAxis("Window 0"), 4.0f);
    EXPECT_EQ(m_Input->GetAxis("Window 1"), 5.0f);
    EXPECT_EQ(m_Input->GetAxis("Window 2"), 5.0f); // any other index reads y

    // The deltas belong to one frame.
    m_Input->EndFrame();
    // EndFrame clears the deltas; this update then carries the zeros into the axis values.
    m_Input->UpdateAxes(0.1f);
    for (const InputAxis& axis : m_Input->GetAxes())
        EXPECT_EQ(axis.value, 0.0f) << axis.m_Name;
}

TEST_F(InputManagerTest, NameQueriesOverAxesSharingAName)
{
    InputAxis keys = ButtonAxis(3, 3, false);
    keys.m_Name = "Horizontal";
    InputAxis stick = StickAxis(0.0f, 1.0f);
    stick.m_Name = "Horizontal";
    stick.positiveButton = 353; // a joystick-type axis with a button name
    // The keyboard axis comes first, which decides the tie tested below.
    m_Input->GetAxes().assign({keys, stick});

    m_Input->SetKeyState(kRight, true);
    m_Input->SetJoystickAxis(1, 0, -0.7f);
    m_Input->UpdateAxes(0.1f);
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Horizontal"), -0.7f); // larger magnitude wins
    // The stick contributes its processed -0.7 to the raw query and the button axis its full 1, so
    // the winner differs from GetAxis, where the button axis has only reached 0.3.
    EXPECT_EQ(m_Input->GetAxisRaw("Horizontal"), 1.0f);
    m_Input->SetJoystickAxis(1, 0, -0.3f);
    m_Input->UpdateAxes(0.1f);
    // Right is still held, so the second update brings the button axis to 0.6, now larger than the
    // stick's 0.3.
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Horizontal"), 0.6f);
    // A tie goes to the earlier axis, the keyboard one.
    m_Input->SetJoystickAxis(1, 0, -m_Input->GetAxes()[0].value);
    m_Input->UpdateAxes(0.0f);
    EXPECT_EQ(m_Input->GetAxes()[1].value, -m_Input->GetAxes()[0].value);
    EXPECT_EQ(m_Input->GetAxis("Horizontal"), m_Input->GetAxes()[0].value);
    m_Input->EndFrame();
    m_Input->SetKeyState(kRight, false);

    // Names match byte for byte, length included; an unknown name answers 0 and false.
    for (std::string_view other : {"horizontal", "Horizontal ", "Horizonta", "", "Fire1"})
    {
        EXPECT_EQ(m_Input->GetAxis(other), 0.0f) << other;
        EXPECT_EQ(m_Input->GetAxisRaw(other), 0.0f) << other;
    }
    // Eleven characters, the last a null byte: a comparison that stopped at the null would match
    // and return the 0.6 still stored on the axis, as no update has run since.
    EXPECT_EQ(m_Input->GetAxis(std::string_view("Horizontal\0", 11)), 0.0f);

    // GetButton reports the joystick-type axis's button; the down and up queries only look at button axes.
    m_Input->SetKeyState(353, true);
    EXPECT_TRUE(m_Input->GetButton("Horizontal"));
    EXPECT_FALSE(m_Input->GetButtonDown("Horizontal"));
    m_Input->EndFrame();
    // The press belongs to an earlier frame, so this release takes effect at once instead of at
    // the next EndFrame.
    m_Input->SetKeyState(353, false);
    EXPECT_FALSE(m_Input->GetButton("Horizontal"));
    EXPECT_FALSE(m_Input->GetButtonUp("Horizontal"));

    m_Input->SetKeyState(kD, true);
    EXPECT_TRUE(m_Input->GetButton("Horizontal"));
    EXPECT_TRUE(m_Input->GetButtonDown("Horizontal"));
    EXPECT_FALSE(m_Input->GetButtonUp("Horizontal"));
    m_Input->EndFrame();
    EXPECT_TRUE(m_Input->GetButton("Horizontal"));
    EXPECT_FALSE(m_Input->GetButtonDown("Horizontal"));
    m_Input->SetKeyState(kD, false);
    EXPECT_TRUE(m_Input->GetButtonUp("Horizontal"));
    EXPECT_FALSE(m_Input->GetButton("Nothing"));
    EXPECT_FALSE(m_Input->GetButtonDown("Nothing"));
    EXPECT_FALSE(m_Input->GetButtonUp("Nothing"));
}

TEST_F(InputManagerTest, UpdateAxesUsesTheTimeManagersDeltaTime)
{
    OnlyAxis(ButtonAxis(3, 3, false));
    m_Input->SetKeyState(kRight, true);
    // Without a time manager the delta is 0: only the raw value moves.
    m_Input->UpdateAxes();
    EXPECT_EQ(m_Input->GetAxis("Steer"), 0.0f);
    EXPECT_EQ(m_Input->GetAxisRaw("Steer"), 1.0f);

    FrameHarness harness(0.05);
    ScopedManager<TimeManager> time(kTimeManagerSlot);
    // Steps one frame so that the time manager has a delta time to report. The check below uses
    // the reported value, not the 0.05 given to the harness.
    harness.StepFrame(*time);
    const float dt = time->GetDeltaTime();
    ASSERT_GT(dt, 0.0f);
    m_Input->UpdateAxes();
    // The zero-delta update left the value at 0 and the key is still held, so this single update
    // accounts for the whole 3 * dt.
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Steer"), 3.0f * dt);
}

TEST_F(InputManagerTest, EndFrameAndResetStateClearWhatTheyOwn)
{
    m_Input->SetKeyState(kRight, true);
    m_Input->SetMouseDelta(Vector3f(1.0f, 2.0f, 3.0f));
    m_Input->SetMousePosition(Vector2f(10.0f, 20.0f));
    m_Input->SetWindowDelta(Vector2f(4.0f, 5.0f));
    m_Input->SetJoystickAxis(2, 3, 0.5f);
    m_Input->AppendInputString("ab");
    m_Input->AppendInputString("\xc3\xa9");
    m_Input->SetCompositionString("ka");
    EXPECT_EQ(m_Input->GetInputString(), "ab\xc3\xa9");
    // Also copies joystick 2's reading into row 0, so the later check that row 0 is cleared starts
    // from a non-zero value.
    m_Input->UpdateAxes(0.1f);
    // The right arrow drives the default "Horizontal" axis. Stopping here on 0 keeps the reset
    // checks below from passing on values that never moved.
    ASSERT_NE(m_Input->GetAxis("Horizontal"), 0.0f);

    // Held keys, the mouse position, joystick readings and the composition string describe a
    // lasting state and survive; presses, deltas and typed text belong to the frame and go.
    m_Input->EndFrame();
    EXPECT_TRUE(m_Input->GetKey(kRight));
    EXPECT_FALSE(m_Input->GetKeyDown(kRight));
    EXPECT_EQ(m_Input->GetMouseDelta().x, 0.0f);
    EXPECT_EQ(m_Input->GetMouseDelta().z, 0.0f);
    EXPECT_EQ(m_Input->GetWindowDelta().y, 0.0f);
    EXPECT_EQ(m_Input->GetInputString(), "");
    EXPECT_EQ(m_Input->GetMousePosition().y, 20.0f);
    EXPECT_EQ(m_Input->GetJoystickAxis(2, 3), 0.5f);
    EXPECT_EQ(m_Input->GetCompositionString(), "ka");

    // EndFrame has already cleared the deltas and key events, so they are set again to give the
    // reset something to remove.
    m_Input->SetMouseDelta(Vector3f(1.0f, 2.0f, 3.0f));
    m_Input->SetKeyState(kLeft, true);
    m_Input->SetKeyState(kLeft, false);
    // CheckConsistency is the reset.
    m_Input->CheckConsistency();
    EXPECT_FALSE(m_Input->AnyKey());
    EXPECT_FALSE(m_Input->GetKeyUp(kLeft));
    EXPECT_EQ(m_Input->GetJoystickAxis(2, 3), 0.0f);
    EXPECT_EQ(m_Input->GetJoystickAxis(0, 3), 0.0f);
    EXPECT_EQ(m_Input->GetMouseDelta().y, 0.0f);
    for (const InputAxis& axis : m_Input->GetAxes())
    {
        EXPECT_EQ(axis.value, 0.0f);
        EXPECT_EQ(axis.rawValue, 0.0f);
    }
    // The reset zeroes the values of the axes but keeps the axes themselves, and leaves the mouse
    // position and composition string alone.
    EXPECT_EQ(m_Input->GetAxes().size(), 17u);
    EXPECT_EQ(m_Input->GetMousePosition().x, 10.0f);
    EXPECT_EQ(m_Input->GetCompositionString(), "ka");
}

TEST_F(InputManagerTest, DescriptiveNamesOfBothSides)
{
    // The base name is the positive label, or the axis name if there is none. The negative side
    // uses its own label, or else the base with " (-)". The positive side is the base, with " (+)"
    // added when a negative button exists, unless both labels are given and already tell the sides
    // apart.
    const struct
    {
        const char* name;
        const char* positiveLabel;
        const char* negativeLabel;
        bool hasNegative;
        const char* positive;
        const char* negative;
    } cases[] = {
        {"Steer", "", "", true, "Steer (+)", "Steer (-)"},      {"Fire", "", "", false, "Fire", "Fire (-)"},
        {"Steer", "Right", "", true, "Right (+)", "Right (-)"}, {"Fire", "Shoot", "", false, "Shoot", "Shoot (-)"},
        {"Steer", "Right", "Left", true, "Right", "Left"},      {"Steer", "", "Left", true, "Steer (+)", "Left"},
    };
    for (const auto& test : cases)
    {
        InputAxis axis;
        axis.m_Name = test.name;
        axis.descriptiveName = test.positiveLabel;
        axis.descriptiveNegativeName = test.negativeLabel;
        // Only whether the button is 0 matters here; left is just a convenient non-zero code.
        axis.negativeButton = test.hasNegative ? kLeft : 0;
        EXPECT_EQ(axis.DescriptiveName(false), test.positive);
        EXPECT_EQ(axis.DescriptiveName(true), test.negative);
    }
}

TEST_F(InputManagerTest, InputMethodFollowsItsModeOrTheTextFieldFocus)
{
    // Mode 0 follows the text field focus and mode 1 is on regardless of it. Mode 2 is off even
    // with focus, and so is a value outside the three modes, such as -1.
    const struct
    {
        SInt32 mode;
        bool focus;
        bool enabled;
    } cases[] = {{0, false, false}, {0, true, true},   {1, false, true}, {1, true, true},
                 {2, true, false},  {2, false, false}, {-1, true, false}};
    for (const auto& test : cases)
    {
        m_Input->SetIMECompositionMode(test.mode);
        m_Input->SetTextFieldHasFocus(test.focus);
        EXPECT_EQ(m_Input->IsIMEEnabled(), test.enabled) << test.mode << " " << test.focus;
    }
}

// Uses no fixture: the sensor queries are static and must answer without a manager.
TEST(InputSensorsTest, SensorsThisPlatformLacksReadConstants)
{
    for (const Vector3f& reading : {InputManager::GetAcceleration(), InputManager::GetGyroRotationRate(),
                                    InputManager::GetGyroGravity(), InputManager::GetGyroUserAcceleration()})
    {
        EXPECT_EQ(reading.x, 0.0f);
        EXPECT_EQ(reading.y, 0.0f);
        EXPECT_EQ(reading.z, 0.0f);
    }
    // The attitude is the identity rotation, not all zeros, so code that rotates by it leaves its
    // vectors unchanged.
    const Quaternionf attitude = InputManager::GetGyroAttitude();
    EXPECT_EQ(attitude.x, 0.0f);
    EXPECT_EQ(attitude.y, 0.0f);
    EXPECT_EQ(attitude.z, 0.0f);
    EXPECT_EQ(attitude.w, 1.0f);
    const CompassReading& compass = InputManager::GetCompassReading();
    EXPECT_EQ(compass.magneticHeading, 0.0f);
    EXPECT_EQ(compass.trueHeading, 0.0f);
    EXPECT_EQ(compass.rawVector.x, 0.0f);
    EXPECT_EQ(compass.timestamp, 0.0);
    const UInt8 zeros[InputManager::kLocationRecordSize] = {};
    EXPECT_EQ(std::memcmp(InputManager::GetLocationRecord(), zeros, sizeof(zeros)), 0);
}
