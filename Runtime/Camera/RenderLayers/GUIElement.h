#pragma once
// GUIElement: the base of the screen-space GUI elements (GUIText, GUITexture). Its game object's Transform places it:
// the local x and y of the position are fractions of the screen, the local z orders elements (higher on top).
//
// Enabled elements live in one process-wide registry, ordered by instance ID. Enabling and disabling only queue a
// change; the queue is applied when a GUI layer draws, so an element enabled this frame is neither drawn nor hit
// before the next draw. Main thread only.

#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/TransferMacros.h"

#include <vector>

class GUIElement : public Behaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(GUIElement, Behaviour, kClassIDGUIElement)
    TAVIX_DECLARE_TRANSFER(GUIElement)
public:
    GUIElement(MemLabel label, SInt32 creationMode);

    // Entering and leaving the update lists queue the element's addition to or removal from the registry.
    void JoinUpdateLists() override;
    void LeaveUpdateLists() override;

    // Draws the element for a camera with that pixel rectangle.
    virtual void DrawElement(const Rectf& cameraRect) = 0;
    // The element's rectangle in pixels (y up) for a camera with that pixel rectangle.
    virtual Rectf GetScreenRect(const Rectf& cameraRect) = 0;

    // Whether the point lies in the screen rectangle (left and bottom edges in, right and top out).
    bool HitTest(const Vector2f& point, const Rectf& cameraRect);

protected:
    ~GUIElement() override = default;
};

// The registry of enabled elements.
namespace GUIElementRegistry
{
// Applies the queued additions and removals in order.
void ApplyPending();
// The registered instance IDs, ascending.
const std::vector<SInt32>& Registered();
// Forgets every element and every queued change (class clean-up and tests).
void Clear();
} // namespace GUIElementRegistry

void RegisterClass_GUIElement();
