/*
 * Keeps the stack of GUI clip rectangles for one event and turns its top entry into the event's
 * local mouse position, the visible rectangle and, on repaint, the device's projection. Begin,
 * Push, Pop, Reapply and SetMatrix all finish in Apply, which works from the stack's top, the two
 * matrices and the absolute mouse positions, so a Pop has nothing to undo. Repainting also moves
 * the text clip rectangle, a file-wide variable outside the state, which a matrix maps onto a
 * small texture. The state must be created before GetGUIClipState is called, and Begin must come
 * before Push.
 */
#include "Runtime/GUI/GUIClip.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace
{
// The root clip reaches far beyond any screen so that GUI drawn at negative positions still lands.
constexpr float kRootExtent = 10000.0f;
// Hide flags of the objects the GUI makes for itself.
constexpr SInt32 kGeneratedObjectHideFlags = 13;
// ClipTextureAxis has this size built into its numbers: 0.0625 is one texel of 16 and 0.875 is
// fourteen. A change here has to be made there too.
constexpr int kClipTextureSize = 16;

std::unique_ptr<GUIClipState> s_State;
Rectf s_GUIClipRect;
// An instance ID and not a pointer: once the texture is destroyed the lookup finds nothing and a
// new one is made. Zero means none yet.
SInt32 s_ClipTextureID = 0;

// Takes the point as lying on the plane z = 0 and drops the z of the result.
Vector2f TransformProjective(const Matrix4x4f& m, const Vector2f& p)
{
    Vector3f out;
    m.TransformPointProjective(Vector3f(p.x, p.y, 0.0f), out);
    return Vector2f(out.x, out.y);
}

// One axis of the clip texture matrix: the rectangle's extent onto texels 1/16 to 15/16. A rectangle with no extent
// maps everything onto the transparent border texel instead of writing an infinite scale into the device.
void ClipTextureAxis(float position, float size, float& scale, float& translation)
{
    if (size <= 0.0f)
    {
        scale = 0.0f;
        translation = 0.0f;
        return;
    }
    // A position of 100 and a size of 200 give scale 0.004375 and translation -0.375, so 100 lands
    // on 0.0625 and 300 on 0.9375.
    scale = 0.875f / size;
    translation = 0.0625f - position * scale;
}
} // namespace

void GUIClipState::Begin(Event& event, int type)
{
    // Both positions are taken before Apply overwrites the event's with local ones. Later calls
    // convert from these absolute copies again, so nested clips don't pile one conversion on
    // another.
    m_AbsoluteMousePosition = event.mousePosition;
    m_AbsoluteMousePreviousPosition = event.mousePosition - event.delta;
    m_Stack.clear();
    m_Matrix = Matrix4x4f::identity;
    m_InverseMatrix = Matrix4x4f::identity;

    GUIClipEntry root;
    root.rect = Rectf(-kRootExtent, -kRootExtent, 4.0f * kRootExtent, 4.0f * kRootExtent);
    // The scroll cancels the root's origin: -10000 + 10000 leaves m_AbsoluteGUIScroll. With that
    // at zero, local (0, 0) is screen (0, 0), while the rectangle runs from -10000 to 30000.
    root.scroll = m_AbsoluteGUIScroll + Vector2f(kRootExtent, kRootExtent);
    root.accumulatedScroll = m_AbsoluteGUIScroll;
    root.renderOffset = Vector2f(0.0f, 0.0f);
    m_Stack.push_back(root);
    Apply(event, type, m_Stack.back());
}

void GUIClipState::Push(Event& event, int type, const Rectf& r, Vector2f scroll, const Vector2f& renderOffset,
                        bool reset)
{
    if (m_Stack.empty())
    {
        ErrorString("GUIClip pushing empty stack not allowed.");
        return;
    }
    // Refers into m_Stack, so everything must be read from it before push_back, which may move the
    // entries.
    const GUIClipEntry& parent = m_Stack.back();
    // A parent's local origin is its rect origin plus its scroll. With parent.rect.x 100, no
    // scrolls, r.x -20 and r.width 50, x0 is 80 and x1 is 130; the cut below makes x0 100 and
    // scroll.x -20. The clip is 30 wide and its local 0 still falls on 80.
    float x0 = r.x + parent.rect.x + parent.scroll.x;
    float x1 = r.x + r.width + parent.rect.x + parent.scroll.x;
    float y0 = r.y + parent.rect.y + parent.scroll.y;
    float y1 = r.y + r.height + parent.rect.y + parent.scroll.y;

    // What is cut away on the left or top moves into the scroll, so local coordinates keep their meaning.
    if (x0 < parent.rect.x)
    {
        scroll.x += x0 - parent.rect.x;
        x0 = parent.rect.x;
    }
    if (y0 < parent.rect.y)
    {
        scroll.y += y0 - parent.rect.y;
        y0 = parent.rect.y;
    }
    x1 = std::min(x1, parent.rect.GetXMax());
    y1 = std::min(y1, parent.rect.GetYMax());
    // A clip wholly outside its parent gets no extent instead of a negative one. It is pushed all
    // the same, so the caller's Pop stays matched.
    if (x1 < x0)
        x1 = x0;
    if (y1 < y0)
        y1 = y0;

    GUIClipEntry entry;
    entry.rect = Rectf(x0, y0, x1 - x0, y1 - y0);
    entry.scroll = scroll;
    entry.accumulatedScroll = parent.accumulatedScroll + scroll;
    // Without reset the clip is rendered from its parent's origin. With it, the clip's own local
    // origin plus the argument becomes the offset LoadRepaintMatrices subtracts.
    entry.renderOffset =
        reset ? Vector2f(x0 + scroll.x + renderOffset.x, y0 + scroll.y + renderOffset.y) : parent.renderOffset;
    m_Stack.push_back(entry);
    Apply(event, type, m_Stack.back());
}

void GUIClipState::Pop(Event& event, int type)
{
    // The test takes in the empty stack too, and it leaves at least one entry for back() after the
    // pop.
    if (m_Stack.size() <= 1)
    {
        ErrorString("Invalid GUIClip stack popping");
        return;
    }
    m_Stack.pop_back();
    Apply(event, type, m_Stack.back());
}

void GUIClipState::Reapply(Event& event, int type)
{
    if (!m_Stack.empty())
        Apply(event, type, m_Stack.back());
}

void GUIClipState::EndOfEventCheck(int type)
{
    if (m_Stack.size() != 1 && type != kEventIgnore && type != kEventUsed)
    {
        const char* direction = m_Stack.empty() ? "popping more GUIClips than you are pushing"
                                                : "pushing more GUIClips than you are popping";
        ErrorString(std::string("GUI Error: You are ") + direction +
                    ". Make sure they are balanced (type:" + std::to_string(type) + ")");
    }
    // One entry goes, however unbalanced the stack is; the rest stay until Begin or
    // EndThroughException clears them.
    if (!m_Stack.empty())
        m_Stack.pop_back();
}

void GUIClipState::SetMatrix(Event& event, int type, const Matrix4x4f& m)
{
    // The inverse goes into a local first, so a refused matrix leaves m_Matrix and m_InverseMatrix
    // a matching pair.
    Matrix4x4f inverse;
    if (!InvertMatrix4x4General(m, inverse))
    {
        ErrorString("Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did you "
                    "scale by 0 on Z-axis?");
        return;
    }
    m_Matrix = m;
    m_InverseMatrix = inverse;
    Reapply(event, type);
}

Vector2f GUIClipState::Unclip(const Vector2f& point) const
{
    if (m_Stack.empty())
        return Vector2f(0.0f, 0.0f);
    const GUIClipEntry& top = m_Stack.back();
    // With an identity matrix, rect.x 100 and scroll.x -20, local 30 is screen 110.
    return TransformProjective(m_Matrix, point) + top.scroll + Vector2f(top.rect.x, top.rect.y);
}

Rectf GUIClipState::Unclip(const Rectf& rect) const
{
    if (m_Stack.empty())
        return Rectf();
    const GUIClipEntry& top = m_Stack.back();
    return Rectf(rect.x + top.scroll.x + top.rect.x, rect.y + top.scroll.y + top.rect.y, rect.width, rect.height);
}

Vector2f GUIClipState::Clip(const Vector2f& point) const
{
    if (m_Stack.empty())
        return Vector2f(0.0f, 0.0f);
    const GUIClipEntry& top = m_Stack.back();
    return TransformProjective(m_InverseMatrix, point) - top.scroll - Vector2f(top.rect.x, top.rect.y);
}

Rectf GUIClipState::Clip(const Rectf& rect) const
{
    if (m_Stack.empty())
        return Rectf();
    const GUIClipEntry& top = m_Stack.back();
    return Rectf(rect.x - top.accumulatedScroll.x - top.rect.x, rect.y - top.accumulatedScroll.y - top.rect.y,
                 rect.width, rect.height);
}

void GUIClipState::Apply(Event& event, int type, const GUIClipEntry& entry)
{
    if (!m_Stack.empty())
    {
        event.mousePosition = Clip(m_AbsoluteMousePosition);
        // The hit test stays in absolute coordinates, so only the inverse matrix is applied and no
        // scroll. The far edges are left out: of two clips that touch, one holds the mouse, and a
        // clip without extent never does.
        const Vector2f unscaled = TransformProjective(m_InverseMatrix, m_AbsoluteMousePosition);
        const Rectf& top = m_Stack.back().rect;
        m_Enabled =
            unscaled.x >= top.x && unscaled.x < top.GetXMax() && unscaled.y >= top.y && unscaled.y < top.GetYMax();
        // The wheel's delta is its turn, not a mouse movement.
        if (type != kEventScrollWheel)
            event.delta = event.mousePosition - Clip(m_AbsoluteMousePreviousPosition);
    }
    // The scroll with its sign turned: a scroll of (0, -40) on a 100 x 50 clip shows (0, 40, 100,
    // 50). This has to be set before LoadRepaintMatrices, which passes it on as the text clip
    // rectangle.
    m_VisibleRect = Rectf(-entry.scroll.x, -entry.scroll.y, entry.rect.width, entry.rect.height);
    if (type == kEventRepaint)
        LoadRepaintMatrices(entry);
}

void GUIClipState::LoadRepaintMatrices(const GUIClipEntry& entry)
{
    ScreenManager* screen = ScreenManager::Instance();
    // Without a device or a screen there is nothing to draw into (and no size to scale by).
    if (!HasGfxDevice() || screen == nullptr || screen->GetWidth() <= 0 || screen->GetHeight() <= 0)
        return;
    const float screenWidth = float(screen->GetWidth());
    const float screenHeight = float(screen->GetHeight());

    // Converting a negative float to UInt32 below would be undefined, hence the lower bound.
    const float w = std::max(entry.rect.width, 0.0f);
    const float h = std::max(entry.rect.height, 0.0f);
    const Vector3f origin(std::floor(entry.rect.x - entry.renderOffset.x + 0.5f),
                          std::floor(entry.rect.y - entry.renderOffset.y + 0.5f), 0.0f);
    const float sx = float(UInt32(std::floor(w + 0.5f))) / screenWidth;
    const float sy = float(UInt32(std::floor(h + 0.5f))) / screenHeight;

    const Vector3f q = m_Matrix.TransformPoint(origin);
    Matrix4x4f scaleAndOffset;
    scaleAndOffset.MakeTranslation(Vector3f(sx * q.x, sy * q.y, 0.0f));
    scaleAndOffset.ScaleColumns(Vector3f(sx, sy, 1.0f));

    SetViewportFromRect(Rectf(0.0f, 0.0f, screenWidth, screenHeight));
    SetGUIClipRect(m_VisibleRect);

    Vector3f p = m_Matrix.TransformPoint(Vector3f(-entry.scroll.x, -entry.scroll.y, 0.0f));
    p.x *= sx;
    p.y *= sy;
    const Matrix4x4f m = scaleAndOffset * m_Matrix;

    Matrix4x4f ortho;
    // The viewport is the whole screen and the clip's size cancels out. Take a screen 800 wide,
    // rect.x 100, width 200, scroll.x -20, no render offset and an identity matrix: sx is 0.25 and
    // p.x is 5. Local 20 becomes 0.25 * 20 + 0.25 * 100 = 30, which is 25 / 200 of the range 5 to
    // 205, so it lands on pixel 100.
    ortho.MakeOrtho(p.x, p.x + std::floor(entry.rect.width + 0.5f), p.y + std::floor(entry.rect.height + 0.5f), p.y,
                    -1.0f, 100.0f);
    Matrix4x4f projection = ortho * m;
    ApplyHalfTexelOffset(false, projection);
    GfxDevice& device = CurrentGfxDevice();
    device.LoadProjectionMatrix(projection.GetPtr(), true);
    device.LoadViewMatrix(Matrix4x4f::identity.GetPtr());
}

void CreateGUIClipState()
{
    s_State = std::make_unique<GUIClipState>();
}

void DestroyGUIClipState()
{
    s_State.reset();
}

GUIClipState& GetGUIClipState()
{
    return *s_State;
}

bool HasGUIClipState()
{
    return s_State != nullptr;
}

Matrix4x4f MakeGUIClipTextureMatrix(const Rectf& rect)
{
    Matrix4x4f m = Matrix4x4f::identity;
    ClipTextureAxis(rect.x, rect.width, m.Get(0, 0), m.Get(0, 3));
    ClipTextureAxis(rect.y, rect.height, m.Get(1, 1), m.Get(1, 3));
    // These two make the third coordinate 1 for any input.
    m.Get(2, 2) = 0.0f;
    m.Get(2, 3) = 1.0f;
    return m;
}

void SetGUIClipRect(const Rectf& rect)
{
    // Stored even without a device, so callers can still save, narrow and restore it.
    s_GUIClipRect = rect;
    if (!HasGfxDevice())
        return;
    const FastPropertyName name("_GUIClipTextureMatrix");
    if (name.IsBuiltinMatrix())
        CurrentGfxDevice().GetBuiltinParamValues().GetMatrix(name.BuiltinIndex()) = MakeGUIClipTextureMatrix(rect);
}

const Rectf& GetGUIClipRect()
{
    return s_GUIClipRect;
}

Texture2D* GUI::InitializeGUIClipTexture()
{
    Object* existing = s_ClipTextureID != 0 ? Object::FindByInstanceID(s_ClipTextureID) : nullptr;
    if (existing != nullptr && Object::ClassDerivesFrom(existing, Texture2D::kClassID))
        return static_cast<Texture2D*>(existing);

    Texture2D* texture = NewResetObject<Texture2D>();
    texture->AwakeObject(kAwakeFromCode);
    texture->SetHideFlags(kGeneratedObjectHideFlags);
    if (!texture->InitTexture(kClipTextureSize, kClipTextureSize, kTexFormatAlpha8, 0, 1))
    {
        // s_ClipTextureID is set only after success, so the next call tries again.
        DestroyObjectInstance(texture);
        return nullptr;
    }
    // Opaque inside, one transparent texel all around: the clip matrix maps the rectangle onto the interior.
    UInt8* pixels = texture->GetRawImageData();
    for (int y = 0; y < kClipTextureSize; ++y)
        for (int x = 0; x < kClipTextureSize; ++x)
        {
            const bool border = x == 0 || y == 0 || x == kClipTextureSize - 1 || y == kClipTextureSize - 1;
            pixels[y * kClipTextureSize + x] = border ? 0 : 255;
        }
    // Nearest sampling gives either 0 or 255 and nothing between. Clamping repeats the transparent
    // border for everything outside the rectangle.
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    texture->GetSettings().m_WrapMode = kTexWrapClamp;
    texture->UpdateImageData();
    s_ClipTextureID = texture->GetInstanceID();

    // Reached only by the call that creates the texture, as later ones return at the top; the
    // sheet has to exist by then for the binding to be made.
    if (GlobalPropertySheet != nullptr)
    {
        TexEnv* env = GlobalPropertySheet->SetTexture(FastPropertyName("_GUIClipTexture"), texture);
        if (env != nullptr)
        {
            env->SetMatrixProperty(FastPropertyName("_GUIClipTextureMatrix"));
            env->SetTexGen(kTexGenEyeLinear);
        }
    }
    return texture;
}
