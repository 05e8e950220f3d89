#pragma once
// InputManager: the global manager holding everything the game reads as input. The platform input writes key,
// mouse, joystick and text state into it while messages are processed; the player loop turns that state into the
// values of the virtual axes once per frame (UpdateAxes) and clears the per-frame parts at the end of the frame
// (EndFrame); scripts read keys and axes through it. Only the axes are stored (in the global settings); everything
// else is run-time state. Main thread only: nothing is locked.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/KeyNames.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

#include <bitset>
#include <string_view>

class InputManager;

// How an axis is driven.
enum InputAxisType
{
    KeyOrMouseButton = 0,
    MouseMovement = 1,
    JoystickAxis = 2,
    WindowMovement = 3,
};

// One virtual axis: a name the game asks for and the source that drives it (a pair of buttons with their
// alternatives, a mouse or window movement, or a joystick axis). Stored by the input manager with its buttons by
// name; value and raw value are run-time state.
class InputAxis
{
public:
    static const char* GetTypeString() { return "InputAxis"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    InputAxis() = default;
    InputAxis(const InputAxis&) = default;
    InputAxis& operator=(const InputAxis&) = default;
    virtual ~InputAxis() = default;

    // Advances the axis by one frame from the manager's state, deltaTime seconds after the last update.
    virtual void Update(const InputManager& manager, float deltaTime);

    // The label the launcher shows for one side of the axis.
    EngineString DescriptiveName(bool negative) const;

    // The value of this frame that the raw query reads: the raw value for button axes, the value for the others.
    float GetRawReading() const { return type == KeyOrMouseButton ? rawValue : value; }

    EngineString m_Name; // exact, case-sensitive; several axes may share one
    EngineString descriptiveName;
    EngineString descriptiveNegativeName;
    SInt32 positiveButton = 0; // key codes, 0 = none; stored by key name
    SInt32 negativeButton = 0;
    SInt32 altPositiveButton = 0;
    SInt32 altNegativeButton = 0;
    SInt32 joyNum = 0; // joystick row for joystick axes: 0 all joysticks, 1..11 one joystick
    SInt32 type = KeyOrMouseButton;
    float value = 0.0f;    // not stored
    float rawValue = 0.0f; // not stored
    SInt32 axis = 0;       // mouse: 0 x, 1 y, other wheel; window: 0 x, other y; joystick: 0..19
    float gravity = 0.0f;
    float dead = 0.001f;
    float sensitivity = 0.1f;
    bool snap = false;
    bool invert = false;
};

// The compass reading record of the script API; this platform has no compass, so it stays zero.
struct CompassReading
{
    float magneticHeading = 0.0f;
    float trueHeading = 0.0f;
    Vector3f rawVector = Vector3f(0.0f, 0.0f, 0.0f);
    double timestamp = 0.0;
};

class InputManager : public GlobalGameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(InputManager, GlobalGameManager, kClassIDInputManager)
    TAVIX_DECLARE_TRANSFER(InputManager)
public:
    static constexpr int kJoystickRowCount = 12;  // row 0: all joysticks combined; rows 1..11: one joystick each
    static constexpr int kJoystickAxisCount = 20; // axes per row

    using Axes = EngineVector<InputAxis>;

    InputManager(MemLabel label, SInt32 creationMode);

    // The manager in its slot of the manager table, or null.
    static InputManager* Instance();

    // Runs ResetState.
    void CheckConsistency() override;
    // Empties the axes and the composition string, then installs the default axes.
    void Reset() override;

    // --- Key state (codes 0..569; a code outside reads false and a write to it is ignored) ---
    // The one writer of the key bits: a press of a key that is up marks it pressed this frame, a release of a held
    // key marks it released this frame.
    void SetKeyState(int code, bool down);
    // Held, or pressed this frame (so a key that went down and up within one frame reads as held for that frame).
    bool GetKey(int code) const;
    // Went down since the last end of frame.
    bool GetKeyDown(int code) const;
    // Went up since the last end of frame.
    bool GetKeyUp(int code) const;
    // Any key held or pressed this frame.
    bool AnyKey() const;
    // Any key pressed this frame.
    bool AnyKeyDown() const;
    // The lowest code pressed this frame, skipping the buttons of "any joystick" (330..349); false when none.
    bool FirstKeyDown(int& code) const;

    // --- Axes by name (byte-for-byte match; an unknown name gives 0 or false) ---
    // The value of largest magnitude among the axes of that name; the earlier axis wins ties.
    float GetAxis(std::string_view name) const;
    // The same over the axes' raw readings.
    float GetAxisRaw(std::string_view name) const;
    // Any of the four buttons of any axis of that name held or pressed this frame.
    bool GetButton(std::string_view name) const;
    // Any button of a button axis of that name pressed this frame.
    bool GetButtonDown(std::string_view name) const;
    // Any button of a button axis of that name released this frame.
    bool GetButtonUp(std::string_view name) const;

    Axes& GetAxes() { return m_Axes; }
    const Axes& GetAxes() const { return m_Axes; }

    // --- Per frame ---
    // Combines the joysticks into row 0 and updates every axis with the time manager's delta time (0 without one).
    void UpdateAxes();
    // The same with an explicit delta time.
    void UpdateAxes(float deltaTime);
    // Clears the pressed and released bits, the mouse and window deltas and the input string.
    void EndFrame();
    // Zeroes every axis, all key bits, the joystick table and the deltas.
    void ResetState();

    // --- Joystick table: [row][axis]; out of range reads 0 and ignores writes ---
    float GetJoystickAxis(int row, int axis) const;
    void SetJoystickAxis(int row, int axis, float value);

    // --- Mouse and window ---
    // x, y and wheel gathered since the last end of frame.
    const Vector3f& GetMouseDelta() const { return m_MouseDelta; }
    void SetMouseDelta(const Vector3f& delta) { m_MouseDelta = delta; }
    // Window pixels: x from the left edge, y from the bottom edge (bottom row 0).
    const Vector2f& GetMousePosition() const { return m_MousePosition; }
    void SetMousePosition(const Vector2f& position) { m_MousePosition = position; }
    const Vector2f& GetWindowDelta() const { return m_WindowDelta; }
    void SetWindowDelta(const Vector2f& delta) { m_WindowDelta = delta; }

    // --- Text and input method ---
    // Characters typed this frame (UTF-8); emptied at the end of each frame.
    const EngineString& GetInputString() const { return m_InputString; }
    void SetInputString(std::string_view text) { m_InputString.assign(text.data(), text.size()); }
    void AppendInputString(std::string_view text) { m_InputString.append(text.data(), text.size()); }
    // The input-method composition in progress (UTF-8).
    const EngineString& GetCompositionString() const { return m_CompositionString; }
    void SetCompositionString(std::string_view text) { m_CompositionString.assign(text.data(), text.size()); }
    // Where the script wants the input method's candidate window.
    const Vector2f& GetCompositionCursorPos() const { return m_CompositionCursorPos; }
    void SetCompositionCursorPos(const Vector2f& position) { m_CompositionCursorPos = position; }
    bool TextFieldHasFocus() const { return m_TextFieldHasFocus; }
    void SetTextFieldHasFocus(bool focus) { m_TextFieldHasFocus = focus; }
    bool EatKeyPressOnTextFieldFocus() const { return m_EatKeyPressOnTextFieldFocus; }
    void SetEatKeyPressOnTextFieldFocus(bool eat) { m_EatKeyPressOnTextFieldFocus = eat; }
    // 0: the input method follows the text-field focus; 1: on; any other value: off.
    SInt32 GetIMECompositionMode() const { return m_IMECompositionMode; }
    void SetIMECompositionMode(SInt32 mode) { m_IMECompositionMode = mode; }
    bool GetIMEIsSelected() const { return m_IMEIsSelected; }
    void SetIMEIsSelected(bool selected) { m_IMEIsSelected = selected; }
    // Whether the input method is on: by the composition mode, or by the text-field focus in mode 0.
    bool IsIMEEnabled() const;

    // Set when a script or the window asks the application to quit; cleared when a script cancels it.
    bool GetQuitRequested() const { return m_QuitRequested; }
    void SetQuitRequested(bool requested) { m_QuitRequested = requested; }

    // --- Sensors this platform lacks: constant readings for the script API ---
    static Vector3f GetAcceleration() { return Vector3f(0.0f, 0.0f, 0.0f); }
    static Vector3f GetGyroRotationRate() { return Vector3f(0.0f, 0.0f, 0.0f); }
    static Vector3f GetGyroGravity() { return Vector3f(0.0f, 0.0f, 0.0f); }
    static Vector3f GetGyroUserAcceleration() { return Vector3f(0.0f, 0.0f, 0.0f); }
    static Quaternionf GetGyroAttitude() { return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f); }
    static const CompassReading& GetCompassReading();
    // The location record of the script API: 32 zero bytes.
    static constexpr int kLocationRecordSize = 32;
    static const UInt8* GetLocationRecord();

protected:
    ~InputManager() override = default;

private:
    using KeyBits = std::bitset<kKeyCodeCount>;

    Axes m_Axes;
    KeyBits m_HeldKeys;
    KeyBits m_PressedKeys;  // since the last end of frame
    KeyBits m_ReleasedKeys; // since the last end of frame
    Vector3f m_MouseDelta = Vector3f(0.0f, 0.0f, 0.0f);
    Vector2f m_MousePosition = Vector2f(0.0f, 0.0f);
    Vector2f m_WindowDelta = Vector2f(0.0f, 0.0f);
    float m_JoystickAxes[kJoystickRowCount][kJoystickAxisCount] = {};
    EngineString m_InputString;
    EngineString m_CompositionString;
    Vector2f m_CompositionCursorPos = Vector2f(0.0f, 0.0f);
    bool m_TextFieldHasFocus = false;
    bool m_EatKeyPressOnTextFieldFocus = true;
    SInt32 m_IMECompositionMode = 0;
    bool m_IMEIsSelected = false;
    bool m_QuitRequested = false;
};

// Registers the class with the class registry.
void RegisterClass_InputManager();
