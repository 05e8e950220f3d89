#pragma once
// The GUI event a window message makes: keys, typed characters, mouse buttons, moves, drags and the wheel become an
// Event with the modifier keys held now, positioned at the input manager's mouse position in GUI coordinates (y
// from the top). Every other message makes an Ignore event, which the queue drops. Main thread only.

#include "PlatformDependent/PlatformMessage.h"
#include "Runtime/Math/Vector2.h"

struct Event;
struct PlatformWindow;

// Builds the event of a message into event (which starts from a default event).
void BuildWindowMessageEvent(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                             PlatformLParam lParam, Event& event);
// Builds the event of a message and hands it to the event queue (nothing without one).
void QueueWindowMessageEvent(PlatformWindow* window, std::uint32_t message, PlatformWParam wParam,
                             PlatformLParam lParam);

// The position of the last mouse event built, from which the next one's delta is measured; (0, 0) at start.
Vector2f LastMouseEventPosition();
void SetLastMouseEventPosition(const Vector2f& position);
