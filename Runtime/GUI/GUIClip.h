#pragma once
// GUIClip: the coordinate and clipping state of the immediate-mode GUI while scripts run their GUI code for one
// event. It keeps a stack of nested clip rectangles (groups, scroll views, windows) with their scroll offsets, the
// GUI matrix scripts assign and its inverse, and the absolute mouse position. Applying the top entry rewrites the
// event's mouse position into the innermost clip's local coordinates and, on repaint, points the device's viewport
// and projection at the clip so drawing in local coordinates lands inside it.
//
// One state exists between CreateGUIClipState and DestroyGUIClipState (engine start-up and shutdown). A GUI pass runs
// Begin, any balanced Push/Pop pairs, then EndOfEventCheck, which also removes the root Begin pushed.
//
// Text clipping goes through a second, much smaller piece: SetGUIClipRect maps a rectangle onto the opaque interior
// of a 16 x 16 clip texture (texels 1/16 to 15/16), so the clip-text material fades text out at its border.

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

#include <vector>

struct Event;
class Texture2D;

// One clip of the stack. Every field is in absolute (screen) coordinates unless said otherwise.
struct GUIClipEntry
{
    Rectf rect;                 // the visible rectangle, already clipped to every parent
    Vector2f scroll;            // from rect's origin to the clip's local origin (negative when scrolled)
    Vector2f accumulatedScroll; // the parent's accumulated scroll plus scroll
    Vector2f renderOffset;      // origin this clip's content is rendered from
};

class GUIClipState
{
public:
    // Starts a GUI pass for the event: takes its mouse position, resets the matrix and pushes the root.
    void Begin(Event& event, int type);
    // Pushes a clip at r (parent's local coordinates) scrolled by scroll; reset starts a new render origin.
    // Refused with an error on an empty stack.
    void Push(Event& event, int type, const Rectf& r, Vector2f scroll, const Vector2f& renderOffset, bool reset);
    // Pops the top and applies the new top; the root is never popped here (error instead).
    void Pop(Event& event, int type);
    // Applies the top again (nothing on an empty stack).
    void Reapply(Event& event, int type);
    // End of a pass: logs an unbalanced stack (except for ignored and used events), then pops one entry if any.
    void EndOfEventCheck(int type);
    // Empties the stack without checks, for passes a script exception cut short.
    void EndThroughException() { m_Stack.clear(); }

    const Matrix4x4f& GetMatrix() const { return m_Matrix; }
    // Stores m and its inverse and applies the top; a singular matrix is refused with an error.
    void SetMatrix(Event& event, int type, const Matrix4x4f& m);

    // Local to screen: the GUI matrix (projective), then the top's scroll and rect origin. Zero on an empty stack.
    Vector2f Unclip(const Vector2f& point) const;
    // Local to screen without the matrix; size unchanged. Zero on an empty stack.
    Rectf Unclip(const Rectf& rect) const;
    // Screen to local: the inverse matrix (projective), less the top's scroll and rect origin.
    Vector2f Clip(const Vector2f& point) const;
    // Screen to local by the top's accumulated scroll and rect origin, no matrix; size unchanged.
    Rectf Clip(const Rectf& rect) const;

    Rectf GetTopRect() const { return m_Stack.empty() ? Rectf() : m_Stack.back().rect; }
    const Rectf& GetVisibleRect() const { return m_VisibleRect; }
    bool GetEnabled() const { return m_Enabled; }
    void SetEnabled(bool enabled) { m_Enabled = enabled; }
    void SetAbsoluteGUIScroll(const Vector2f& scroll) { m_AbsoluteGUIScroll = scroll; }
    void SetAbsoluteMousePosition(const Vector2f& position) { m_AbsoluteMousePosition = position; }
    const Vector2f& GetAbsoluteMousePosition() const { return m_AbsoluteMousePosition; }
    const std::vector<GUIClipEntry>& GetStack() const { return m_Stack; }

private:
    void Apply(Event& event, int type, const GUIClipEntry& entry);
    void LoadRepaintMatrices(const GUIClipEntry& entry);

    std::vector<GUIClipEntry> m_Stack;
    Matrix4x4f m_Matrix = Matrix4x4f::identity;
    Matrix4x4f m_InverseMatrix = Matrix4x4f::identity;
    Vector2f m_AbsoluteMousePosition;
    Vector2f m_AbsoluteMousePreviousPosition;
    Vector2f m_AbsoluteGUIScroll;
    Rectf m_VisibleRect;
    bool m_Enabled = false;
};

// The process-wide state; engine start-up creates it and shutdown destroys it.
void CreateGUIClipState();
void DestroyGUIClipState();
// The state; the caller guarantees it exists (HasGUIClipState).
GUIClipState& GetGUIClipState();
bool HasGUIClipState();

// Sets the text clip rectangle and the texture matrix "_GUIClipTextureMatrix" that maps it onto the clip texture's
// opaque interior. A non-positive width or height gives an infinite scale on that axis, which clips all text.
void SetGUIClipRect(const Rectf& rect);
const Rectf& GetGUIClipRect();
// The "_GUIClipTextureMatrix" value SetGUIClipRect stores for the rectangle.
Matrix4x4f MakeGUIClipTextureMatrix(const Rectf& rect);

namespace GUI
{
// Creates the 16 x 16 Alpha8 clip texture (transparent one-texel border) and binds it as "_GUIClipTexture" with the
// clip texture matrix and eye-linear texture coordinates. Once: later calls answer the same texture while it lives.
Texture2D* InitializeGUIClipTexture();
} // namespace GUI
