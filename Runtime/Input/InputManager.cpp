/*
 * Turns key, mouse, window and joystick state into named axis values and answers queries on both.
 * Setters write the state during a frame; UpdateAxes then folds the joysticks into row 0 and lets
 * each axis read the manager through its getters. GetAxis and GetAxisRaw return what the last
 * update left, while key and button queries see the key bits at once. EndFrame has to come after
 * the frame's readers, since it drops the pressed and released bits and the deltas.
 */
#include "Runtime/Input/InputManager.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>
#include <cmath>

// Axes hold no persistent pointers, so the pointer walk skips them without visiting each one.
template <> struct SerializeTraits<InputAxis>
{
    static const char* GetTypeString() { return InputAxis::GetTypeString(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(InputAxis& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

namespace
{
// Meta flag the stored axis list and some of its fields carry.
constexpr TransferMetaFlags kInputFieldMetaFlags = TransferMetaFlags(0x800);

// A button is stored by its key name. The name starts as the current button's, so a field the name-matching reader
// does not find keeps the button; a name the table lacks (or an empty one) reads as no button.
template <class TransferFunction>
void TransferButton(TransferFunction& transfer, SInt32& code, const char* name,
                    TransferMetaFlags metaFlags = kNoTransferFlags)
{
    EngineString keyName = KeyNameFromCode(code);
    transfer.Transfer(keyName, name, metaFlags);
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
        code = KeyCodeFromName(keyName);
}

const CompassReading kNoCompass;
const UInt8 kNoLocation[InputManager::kLocationRecordSize] = {};
} // namespace

// --- InputAxis ---

template <class TransferFunction> void InputAxis::Transfer(TransferFunction& transfer)
{
    // The order of the calls and the Align after each string and after the two bools shape the
    // stored layout, so a field moved or added here changes what is read and written. value and
    // rawValue are left out because Update produces them.
    transfer.SetVersion(3);
    TRANSFER(m_Name);
    transfer.Align();
    TRANSFER(descriptiveName);
    transfer.Align();
    TRANSFER(descriptiveNegativeName);
    transfer.Align();
    TransferButton(transfer, negativeButton, "negativeButton", kInputFieldMetaFlags);
    TransferButton(transfer, positiveButton, "positiveButton", kInputFieldMetaFlags);
    TransferButton(transfer, altNegativeButton, "altNegativeButton");
    TransferButton(transfer, altPositiveButton, "altPositiveButton");
    TRANSFER(gravity);
    TRANSFER(dead);
    transfer.Transfer(sensitivity, "sensitivity", kInputFieldMetaFlags);
    TRANSFER(snap);
    TRANSFER(invert);
    transfer.Align();
    transfer.TransferAsInt(type, "type", kInputFieldMetaFlags);
    transfer.TransferAsInt(axis, "axis");
    transfer.TransferAsInt(joyNum, "joyNum");
}

void InputAxis::Update(const InputManager& manager, float deltaTime)
{
    // Undoes last frame's inversion, so button axes integrate on the plain value.
    if (invert)
        value = -value;

    switch (type)
    {
    case KeyOrMouseButton:
    {
        // An alternative button counts the same as the main one. Both directions at once cancel:
        // value then holds still and rawValue is 0.
        const bool positive = manager.GetKey(positiveButton) || manager.GetKey(altPositiveButton);
        const bool negative = manager.GetKey(negativeButton) || manager.GetKey(altNegativeButton);
        rawValue = 0.0f;
        if (positive && !negative)
        {
            // A press against the current direction either jumps to 0 for this frame (snap) or
            // moves by sensitivity. While value is still below 0, gravity is added as well: from
            // -0.5 with sensitivity 3, gravity 3 and a step of 0.1, it goes to -0.2 and then to
            // 0.1.
            if (snap && value < 0.0f)
                value = 0.0f;
            else
                value += sensitivity * deltaTime;
            if (value < 0.0f)
                value += gravity * deltaTime;
            value = std::min(value, 1.0f);
            rawValue = 1.0f;
        }
        else if (negative && !positive)
        {
            if (snap && value > 0.0f)
                value = 0.0f;
            else
                value -= sensitivity * deltaTime;
            if (value > 0.0f)
                value -= gravity * deltaTime;
            value = std::max(value, -1.0f);
            rawValue = -1.0f;
        }
        else if (!positive && !negative && gravity != 0.0f)
        {
            // Gravity stops exactly at rest instead of overshooting.
            if (value > 0.0f)
            {
                value -= gravity * deltaTime;
                // From 0.2 with gravity 3 and a step of 0.1 the subtraction gives -0.1, which
                // becomes 0.
                if (value < 0.0f)
                    value = 0.0f;
            }
            else if (value < 0.0f)
            {
                value += gravity * deltaTime;
                if (value > 0.0f)
                    value = 0.0f;
            }
        }
        break;
    }
    case MouseMovement:
    {
        // Movement is already an amount per frame, so it is neither multiplied by deltaTime nor
        // limited to -1..1.
        const Vector3f& delta = manager.GetMouseDelta();
        const float d = axis == 0 ? delta.x : axis == 1 ? delta.y : delta.z;
        rawValue = d;
        value = d * sensitivity;
        break;
    }
    case JoystickAxis:
    {
        const float reading = manager.GetJoystickAxis(joyNum, axis);
        rawValue = reading;
        // Sensitivity comes before the dead zone, so dead is measured on the scaled reading. What
        // lies outside the zone is stretched to start at 0 and end at 1: with dead 0.2, a scaled
        // 0.6 gives (0.6 - 0.2) / (1 - 0.2) = 0.5, and 0.2 itself gives 0, so there is no jump at
        // the edge.
        const float scaled = reading * sensitivity;
        // A dead zone of 1 or more (or NaN) covers the whole range: the formula below would divide by zero or by a
        // negative number there.
        if (!(dead < 1.0f))
            value = 0.0f;
        else if (scaled > 1.0f)
            value = 1.0f;
        else if (scaled < -1.0f)
            value = -1.0f;
        else if (-dead < scaled && scaled < dead)
            value = 0.0f;
        else if (scaled > 0.0f)
            value = float((scaled - dead) / (1.0f - dead));
        else
            value = -float((-scaled - dead) / (1.0f - dead));
        break;
    }
    case WindowMovement:
    {
        const Vector2f& delta = manager.GetWindowDelta();
        const float d = axis == 0 ? delta.x : delta.y;
        rawValue = d;
        value = d * sensitivity;
        break;
    }
    default:
        break;
    }

    if (invert)
    {
        value = -value;
        rawValue = -rawValue;
    }
}

// The negative side is marked (-) unless it has its own text. The positive side is marked (+) only
// if there is a negative button and one of the two descriptive texts is empty: "Steer" with a
// negative button and no negative text gives "Steer (+)" and "Steer (-)".
EngineString InputAxis::DescriptiveName(bool negative) const
{
    const bool hasNegativeButton = negativeButton != 0;
    if (!negative)
    {
        if (descriptiveName.empty())
            return hasNegativeButton ? m_Name + " (+)" : m_Name;
        if (hasNegativeButton && descriptiveNegativeName.empty())
            return descriptiveName + " (+)";
        return descriptiveName;
    }
    if (!descriptiveNegativeName.empty())
        return descriptiveNegativeName;
    if (!descriptiveName.empty())
        return descriptiveName + " (-)";
    return m_Name + " (-)";
}

// --- InputManager ---

TAVIX_IMPLEMENT_OBJECT_CLASS(InputManager, kConcreteClass)

InputManager::InputManager(MemLabel label, SInt32 creationMode) : GlobalGameManager(label, creationMode)
{
    BuildKeyNameTable();
    InstallDefaultAxes(*this);
}

InputManager* InputManager::Instance()
{
    // The cast is unchecked: the slot must hold an InputManager or null.
    return static_cast<InputManager*>(GetManagerSlot(kInputManagerSlot));
}

template <class TransferFunction> void InputManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Axes, "m_Axes", kInputFieldMetaFlags);
}

TAVIX_IMPLEMENT_TRANSFER(InputManager)

void InputManager::CheckConsistency()
{
    Super::CheckConsistency();
    ResetState();
}

void InputManager::Reset()
{
    Super::Reset();
    m_Axes.clear();
    m_CompositionString.clear();
    InstallDefaultAxes(*this);
}

void InputManager::SetKeyState(int code, bool down)
{
    // Script key codes are arbitrary integers: a code outside the space changes nothing.
    if (!IsValidKeyCode(code))
        return;
    // The old state decides whether this is an edge: a repeated down while the key is held sets no
    // new pressed bit. A key tapped within one frame ends up not held but with both edge bits set
    // until EndFrame.
    const bool held = m_HeldKeys.test(size_t(code));
    if (down && !held)
        m_PressedKeys.set(size_t(code));
    if (!down && held)
        m_ReleasedKeys.set(size_t(code));
    m_HeldKeys.set(size_t(code), down);
}

bool InputManager::GetKey(int code) const
{
    // The range check has to come first, since bitset::test throws on a position outside the set.
    return IsValidKeyCode(code) && (m_HeldKeys.test(size_t(code)) || m_PressedKeys.test(size_t(code)));
}

bool InputManager::GetKeyDown(int code) const
{
    return IsValidKeyCode(code) && m_PressedKeys.test(size_t(code));
}

bool InputManager::GetKeyUp(int code) const
{
    return IsValidKeyCode(code) && m_ReleasedKeys.test(size_t(code));
}

bool InputManager::AnyKey() const
{
    return m_HeldKeys.any() || m_PressedKeys.any();
}

bool InputManager::AnyKeyDown() const
{
    return m_PressedKeys.any();
}

bool InputManager::FirstKeyDown(int& code) const
{
    // The "any joystick" buttons are skipped: a capture should bind the button of the joystick that was pressed.
    for (int c = 0; c < kKeyCodeCount; ++c)
    {
        // Jumps over the whole combined range at once; the new code is then tested below like the
        // others. This relies on kJoystickButtonCode0 lying above kAnyJoystickButtonCode0 and
        // below kKeyCodeCount.
        if (c == kAnyJoystickButtonCode0)
            c = kJoystickButtonCode0;
        if (m_PressedKeys.test(size_t(c)))
        {
            code = c;
            return true;
        }
    }
    return false;
}

float InputManager::GetAxis(std::string_view name) const
{
    // Magnitudes are compared but the sign is kept: with 0.3 from keys and -0.7 from a joystick
    // under one name, the result is -0.7.
    float result = 0.0f;
    for (const InputAxis& axis : m_Axes)
        if (std::string_view(axis.m_Name) == name && std::fabs(axis.value) > std::fabs(result))
            result = axis.value;
    return result;
}

float InputManager::GetAxisRaw(std::string_view name) const
{
    float result = 0.0f;
    for (const InputAxis& axis : m_Axes)
    {
        const float reading = axis.GetRawReading();
        if (std::string_view(axis.m_Name) == name && std::fabs(reading) > std::fabs(result))
            result = reading;
    }
    return result;
}

bool InputManager::GetButton(std::string_view name) const
{
    for (const InputAxis& axis : m_Axes)
    {
        if (std::string_view(axis.m_Name) != name)
            continue;
        // Axes of every type count here, unlike in GetButtonDown and GetButtonUp, which skip all
        // but button axes.
        if (GetKey(axis.positiveButton) || GetKey(axis.negativeButton) || GetKey(axis.altPositiveButton) ||
            GetKey(axis.altNegativeButton))
            return true;
    }
    return false;
}

bool InputManager::GetButtonDown(std::string_view name) const
{
    for (const InputAxis& axis : m_Axes)
    {
        if (axis.type != KeyOrMouseButton || std::string_view(axis.m_Name) != name)
            continue;
        if (GetKeyDown(axis.positiveButton) || GetKeyDown(axis.negativeButton) || GetKeyDown(axis.altPositiveButton) ||
            GetKeyDown(axis.altNegativeButton))
            return true;
    }
    return false;
}

bool InputManager::GetButtonUp(std::string_view name) const
{
    for (const InputAxis& axis : m_Axes)
    {
        if (axis.type != KeyOrMouseButton || std::string_view(axis.m_Name) != name)
            continue;
        // One button going up is enough, even if another button of the axis is still held, so this
        // and GetButton can both be true.
        if (GetKeyUp(axis.positiveButton) || GetKeyUp(axis.negativeButton) || GetKeyUp(axis.altPositiveButton) ||
            GetKeyUp(axis.altNegativeButton))
            return true;
    }
    return false;
}

void InputManager::UpdateAxes()
{
    // With a step of 0 button axes stop ramping, while mouse, window and joystick axes, which use
    // no time step, still update.
    const TimeManager* time = TimeManager::Instance();
    UpdateAxes(time != nullptr ? time->GetDeltaTime() : 0.0f);
}

void InputManager::UpdateAxes(float deltaTime)
{
    // Row 0 reads the most deflected joystick per axis; on equal magnitude the lower-numbered joystick wins.
    float* combined = m_JoystickAxes[0];
    // Row 0 still holds the last result, and an old larger reading would otherwise keep winning. A
    // value written to row 0 through SetJoystickAxis is lost here as well.
    std::fill(combined, combined + kJoystickAxisCount, 0.0f);
    for (int row = 1; row < kJoystickRowCount; ++row)
    {
        const float* readings = m_JoystickAxes[row];
        // A select rather than a branch, so the pass over the table vectorizes.
        for (int i = 0; i < kJoystickAxisCount; ++i)
            combined[i] = std::fabs(readings[i]) > std::fabs(combined[i]) ? readings[i] : combined[i];
    }

    for (InputAxis& axis : m_Axes)
        axis.Update(*this, deltaTime);
}

void InputManager::EndFrame()
{
    // Held keys, joystick readings and the mouse position are lasting states and stay; what is
    // cleared here would otherwise count again in the next frame.
    m_PressedKeys.reset();
    m_ReleasedKeys.reset();
    m_MouseDelta = Vector3f(0.0f, 0.0f, 0.0f);
    m_WindowDelta = Vector2f(0.0f, 0.0f);
    m_InputString.clear();
}

void InputManager::ResetState()
{
    for (InputAxis& axis : m_Axes)
    {
        axis.value = 0.0f;
        axis.rawValue = 0.0f;
    }
    // Dropping held keys sets no released bits, so GetKeyUp does not report them, and the next
    // down call for a key still physically held counts as a new press.
    m_HeldKeys.reset();
    m_PressedKeys.reset();
    m_ReleasedKeys.reset();
    for (auto& row : m_JoystickAxes)
        std::fill(row, row + kJoystickAxisCount, 0.0f);
    m_MouseDelta = Vector3f(0.0f, 0.0f, 0.0f);
    m_WindowDelta = Vector2f(0.0f, 0.0f);
}

float InputManager::GetJoystickAxis(int row, int axis) const
{
    // InputAxis::Update passes joyNum and axis on unchecked, so this test is what keeps a stored
    // setting from indexing outside the table.
    if (row < 0 || row >= kJoystickRowCount || axis < 0 || axis >= kJoystickAxisCount)
        return 0.0f;
    return m_JoystickAxes[row][axis];
}

void InputManager::SetJoystickAxis(int row, int axis, float value)
{
    if (row < 0 || row >= kJoystickRowCount || axis < 0 || axis >= kJoystickAxisCount)
        return;
    m_JoystickAxes[row][axis] = value;
}

bool InputManager::IsIMEEnabled() const
{
    if (m_IMECompositionMode == 1)
        return true;
    // Modes such as 2 or -1 end here, so the focus counts only in mode 0.
    if (m_IMECompositionMode != 0)
        return false;
    return m_TextFieldHasFocus;
}

const CompassReading& InputManager::GetCompassReading()
{
    return kNoCompass;
}

const UInt8* InputManager::GetLocationRecord()
{
    return kNoLocation;
}
