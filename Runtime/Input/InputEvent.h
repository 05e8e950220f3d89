#pragma once
// Event: one GUI input event as the input back ends build it (a mouse press, release, move or drag, a key press or
// release, a typed character, a wheel turn) and as the event queue hands it to the scripts' GUI code (also the
// repaint and layout passes). Plain data: the managed Event class of scripts holds a copy of these fields.
//
// The command name is the one owned member: copying duplicates it, assignment frees the old one first, destruction
// frees it.

#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/Types.h"

enum EventType : SInt32
{
    kEventMouseDown = 0,
    kEventMouseUp = 1,
    kEventMouseMove = 2,
    kEventMouseDrag = 3,
    kEventKeyDown = 4,
    kEventKeyUp = 5,
    kEventScrollWheel = 6,
    kEventRepaint = 7,
    kEventLayout = 8,
    // 9 and 10 are never produced by the player.
    kEventIgnore = 11,
    kEventUsed = 12,
};

// Bits of Event::modifiers. Bit 16 is never produced by the player.
enum EventModifiers : SInt32
{
    kEventModifierShift = 1,
    kEventModifierControl = 2,
    kEventModifierAlt = 4,
    kEventModifierCommand = 8,
    kEventModifierCapsLock = 32,
    kEventModifierFunctionKey = 64,
};

struct Event
{
    SInt32 type = kEventMouseDown;
    // GUI coordinates: x from the left, y from the top of the screen.
    Vector2f mousePosition = Vector2f(0.0f, 0.0f);
    // Mouse movement since the previous mouse event, or the wheel amount.
    Vector2f delta = Vector2f(0.0f, 0.0f);
    // 0 left, 1 right, 2 middle.
    SInt32 button = 0;
    SInt32 modifiers = 0;
    // 1 for mouse events, 0 otherwise.
    float pressure = 0.0f;
    // 1 single click, 2 double click, 0 otherwise.
    SInt32 clickCount = 0;
    // The UTF-16 unit of a typed character.
    UInt16 character = 0;
    UInt16 keyCode = 0;
    // Owned; null when the event is not a command.
    char* commandName = nullptr;

    Event() = default;
    Event(const Event& other);
    Event& operator=(const Event& other);
    ~Event();

    // Replaces the command name with a copy of the text (null clears it).
    void SetCommandName(const char* name);
};
