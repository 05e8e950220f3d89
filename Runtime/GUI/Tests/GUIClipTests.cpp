/*
 * Checks the clip stack by its numbers: a pass starts with Begin, which puts the root entry down,
 * and each Push, Pop or SetMatrix then converts the caller's event in place. The first fixture
 * needs only a GUIClipState and plain events. The second puts a recording device, a property sheet
 * and a fixed screen into the process globals first, so that the clip texture and the state set by
 * a repaint can be read back. Refused calls are checked by their log message and by what stays on
 * the stack.
 */
#include "Runtime/GUI/GUIClip.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
const char* const kSource = "Runtime/GUI/GUIClip";

// Compares exactly, without a tolerance, so it suits matrices that come out of the same
// arithmetic; computed coordinates are compared with EXPECT_FLOAT_EQ or EXPECT_NEAR instead.
bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return std::equal(a.m_Data, a.m_Data + 16, b.m_Data);
}

// A screen of a fixed size.
class FixedScreen : public ScreenManager
{
public:
    // The repaint test works out its viewport and normalized coordinates from 320 and 200, so
    // these numbers must change together.
    int GetWidth() override { return 320; }
    int GetHeight() override { return 200; }
};

// The event's own type stays mouse move even where a test hands another type to Begin and Push, as
// the wheel case does.
Event MouseEvent(float x, float y, float dx = 0.0f, float dy = 0.0f)
{
    Event event;
    event.type = kEventMouseMove;
    event.mousePosition = Vector2f(x, y);
    event.delta = Vector2f(dx, dy);
    return event;
}

Matrix4x4f Scale(float x, float y, float z)
{
    Matrix4x4f m;
    m.MakeScale(Vector3f(x, y, z));
    return m;
}

class GUIClipTest : public testing::Test
{
protected:
    // A pass begun at the mouse position with one parent clip at (100, 50, 200, 100).
    void BeginWithParent(Event& event, int type = kEventMouseMove)
    {
        // Begin has to come first, because a push onto an empty stack is logged and ignored. With
        // the parent the stack holds two entries.
        m_Clip.Begin(event, type);
        m_Clip.Push(event, type, Rectf(100, 50, 200, 100), Vector2f(0, 0), Vector2f(0, 0), false);
    }

    GUIClipState m_Clip;
};

TEST_F(GUIClipTest, PushClipsToParentAndMovesTheCutIntoTheScroll)
{
    struct Case
    {
        const char* name;
        Rectf pushed;
        Vector2f scroll;
        Rectf rect;
        Vector2f expectedScroll;
    };
    // A cut on the left or top moves the origin and goes into the scroll: x -20 width 50 lies at
    // 80 to 130, is cut at 100, and leaves width 30 and scroll -20. A cut on the right or bottom
    // only shortens: 180 + 50 passes the parent's 200, so 20 remains. A rectangle wholly outside
    // gets size 0 on that axis, never a negative one, and a scroll of its own adds up with the
    // cut: -1 - 80 is -81.
    const Case cases[] = {
        {"inside", Rectf(10, 20, 30, 40), Vector2f(0, 0), Rectf(110, 70, 30, 40), Vector2f(0, 0)},
        {"scrolled inside", Rectf(10, 20, 30, 40), Vector2f(-5, -7), Rectf(110, 70, 30, 40), Vector2f(-5, -7)},
        {"starts left and above", Rectf(-20, -10, 50, 30), Vector2f(0, 0), Rectf(100, 50, 30, 20), Vector2f(-20, -10)},
        {"beyond right and bottom", Rectf(180, 90, 50, 30), Vector2f(0, 0), Rectf(280, 140, 20, 10), Vector2f(0, 0)},
        {"wholly right", Rectf(250, 0, 50, 30), Vector2f(0, 0), Rectf(350, 50, 0, 30), Vector2f(0, 0)},
        {"wholly left", Rectf(-80, 0, 50, 30), Vector2f(-1, 0), Rectf(100, 50, 0, 30), Vector2f(-81, 0)},
        {"wholly above", Rectf(0, -60, 50, 30), Vector2f(0, 0), Rectf(100, 50, 50, 0), Vector2f(0, -60)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Event event = MouseEvent(0, 0);
        BeginWithParent(event);
        m_Clip.Push(event, kEventMouseMove, c.pushed, c.scroll, Vector2f(0, 0), false);
        // Root, parent and child. Nothing is popped between the cases, so this also needs Begin to
        // drop the entries of the case before.
        ASSERT_EQ(m_Clip.GetStack().size(), 3u);
        const GUIClipEntry& top = m_Clip.GetStack().back();
        EXPECT_EQ(top.rect, c.rect);
        EXPECT_EQ(top.scroll, c.expectedScroll);
        // Root and parent have no scroll here, so the accumulated scroll is the child's own.
        EXPECT_EQ(top.accumulatedScroll, c.expectedScroll);
        EXPECT_EQ(m_Clip.GetVisibleRect(),
                  Rectf(-c.expectedScroll.x, -c.expectedScroll.y, c.rect.width, c.rect.height));
        // The clipped-away part moved into the scroll, so the child's local origin stays where it was asked.
        EXPECT_EQ(m_Clip.Unclip(Vector2f(0, 0)), Vector2f(100 + c.pushed.x + c.scroll.x, 50 + c.pushed.y + c.scroll.y));
    }
}

TEST_F(GUIClipTest, RenderOffsetIsInheritedUnlessReset)
{
    Event event = MouseEvent(0, 0);
    BeginWithParent(event);
    m_Clip.Push(event, kEventMouseMove, Rectf(10, 10, 20, 20), Vector2f(-3, -4), Vector2f(1, 2), false);
    // Without the reset flag the offset passed in, (1, 2), is not used and the parent's (0, 0)
    // carries on.
    EXPECT_EQ(m_Clip.GetStack().back().renderOffset, Vector2f(0, 0));
    m_Clip.Push(event, kEventMouseMove, Rectf(5, 5, 10, 10), Vector2f(-1, -1), Vector2f(1, 2), true);
    // x0 = 5 + 110 - 3, y0 = 5 + 60 - 4; plus the scroll and the offset.
    EXPECT_EQ(m_Clip.GetStack().back().renderOffset, Vector2f(112 - 1 + 1, 61 - 1 + 2));
    // Scrolls add up through the nesting: (-3, -4) and (-1, -1). No cut joins in, since the origin
    // (112, 61) lies inside the parent, which starts at (110, 60).
    EXPECT_EQ(m_Clip.GetStack().back().accumulatedScroll, Vector2f(-4, -5));
}

TEST_F(GUIClipTest, RectConversionUsesAccumulatedScrollAndPointConversionTheTopScroll)
{
    Event event = MouseEvent(0, 0);
    // Set before Begin so that the root takes it up: it moves the child's origin from (100, 50) to
    // (103, 54) and adds (3, 4) to the accumulated scroll.
    m_Clip.SetAbsoluteGUIScroll(Vector2f(3, 4));
    m_Clip.Begin(event, kEventMouseMove);
    m_Clip.Push(event, kEventMouseMove, Rectf(100, 50, 200, 100), Vector2f(-10, -20), Vector2f(0, 0), false);
    // Top: rect origin (103, 54), scroll (-10, -20), accumulated (-7, -16).
    EXPECT_EQ(m_Clip.Clip(Vector2f(200, 100)), Vector2f(200 - 103 + 10, 100 - 54 + 20));
    // The rectangle lands at (104, 62) where the point landed at (107, 66); the difference is the
    // root's (3, 4), which only the accumulated scroll contains.
    EXPECT_EQ(m_Clip.Clip(Rectf(200, 100, 7, 8)), Rectf(200 - 103 + 7, 100 - 54 + 16, 7, 8));
    EXPECT_EQ(m_Clip.Unclip(Vector2f(107, 66)), Vector2f(200, 100));
    // Unclip works with the top scroll for the rectangle as for the point: 107 + 103 - 10 is 200
    // and 66 + 54 - 20 is 100.
    EXPECT_EQ(m_Clip.Unclip(Rectf(107, 66, 7, 8)), Rectf(200, 100, 7, 8));

    // Without a Begin there is no entry to convert with, and both directions answer zeros.
    GUIClipState empty;
    EXPECT_EQ(empty.Clip(Vector2f(5, 5)), Vector2f(0, 0));
    EXPECT_EQ(empty.Unclip(Rectf(5, 5, 1, 1)), Rectf());
}

TEST_F(GUIClipTest, MouseIsConvertedIntoEachClipAndEnabledTellsWhetherItIsInside)
{
    Event event = MouseEvent(150, 60, 4, 6);
    BeginWithParent(event);
    EXPECT_EQ(event.mousePosition, Vector2f(50, 10));
    EXPECT_EQ(event.delta, Vector2f(4, 6));
    EXPECT_TRUE(m_Clip.GetEnabled());

    // The mouse at local x 50 is 10 left of the new clip's edge at 60, hence -10 and not enabled,
    // although y 10 is within its height.
    m_Clip.Push(event, kEventMouseMove, Rectf(60, 0, 20, 20), Vector2f(0, 0), Vector2f(0, 0), false);
    EXPECT_EQ(event.mousePosition, Vector2f(-10, 10));
    EXPECT_FALSE(m_Clip.GetEnabled());

    // Pop has to convert the same event back into the parent's coordinates, or the controls after
    // the child would test against the child's.
    m_Clip.Pop(event, kEventMouseMove);
    EXPECT_EQ(event.mousePosition, Vector2f(50, 10));
    EXPECT_TRUE(m_Clip.GetEnabled());

    // The wheel keeps its own delta.
    Event wheel = MouseEvent(150, 60, 0, 3);
    m_Clip.Begin(wheel, kEventScrollWheel);
    m_Clip.Push(wheel, kEventScrollWheel, Rectf(100, 50, 200, 100), Vector2f(0, 0), Vector2f(0, 0), false);
    EXPECT_EQ(wheel.delta, Vector2f(0, 3));
}

TEST_F(GUIClipTest, MatrixScalesTheMouseAndASingularOneIsRefused)
{
    Event event = MouseEvent(200, 100, 2, 2);
    m_Clip.Begin(event, kEventMouseMove);
    // Screen position and movement are both divided by the scale: 200 becomes 100 and a delta of 2
    // becomes 1. Unclip multiplies back.
    m_Clip.SetMatrix(event, kEventMouseMove, Scale(2, 2, 1));
    EXPECT_EQ(event.mousePosition, Vector2f(100, 50));
    EXPECT_EQ(event.delta, Vector2f(1, 1));
    EXPECT_EQ(m_Clip.Unclip(Vector2f(100, 50)), Vector2f(200, 100));

    LogCapture log;
    // Only z is 0, so x and y alone could still be mapped, but the matrix as a whole has no
    // inverse.
    m_Clip.SetMatrix(event, kEventMouseMove, Scale(3, 3, 0));
    // The text has to match the logged one letter for letter, spelling included.
    EXPECT_EQ(log.Count("Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did "
                        "you scale by 0 on Z-axis?",
                        kSource),
              1u);
    EXPECT_TRUE(SameMatrix(m_Clip.GetMatrix(), Scale(2, 2, 1)));
    // The refused matrix leaves the conversion alone too: 200 still gives 100, by the scale of 2.
    EXPECT_EQ(m_Clip.Clip(Vector2f(200, 100)), Vector2f(100, 50));

    // A new pass starts from the identity.
    m_Clip.Begin(event, kEventMouseMove);
    EXPECT_TRUE(SameMatrix(m_Clip.GetMatrix(), Matrix4x4f::identity));
}

TEST_F(GUIClipTest, UnbalancedPassesAreReportedPerType)
{
    const std::string pushing =
        "GUI Error: You are pushing more GUIClips than you are popping. Make sure they are balanced (type:";
    const std::string popping =
        "GUI Error: You are popping more GUIClips than you are pushing. Make sure they are balanced (type:";
    struct Case
    {
        int type;
        int pushes; // -1: the root is removed before the check
        std::string message;
    };
    // The number in the message is the event type's value. Two surplus pushes still give one
    // message, and the ignore and used types give none, whether the stack is too deep or empty.
    const Case cases[] = {
        {kEventRepaint, 0, ""},
        {kEventRepaint, 1, pushing + "7)"},
        {kEventMouseDown, 2, pushing + "0)"},
        {kEventLayout, -1, popping + "8)"},
        {kEventIgnore, 1, ""},
        {kEventUsed, -1, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        Event event = MouseEvent(0, 0);
        m_Clip.Begin(event, c.type);
        for (int i = 0; i < c.pushes; ++i)
            m_Clip.Push(event, c.type, Rectf(0, 0, 10, 10), Vector2f(0, 0), Vector2f(0, 0), false);
        // Pop refuses to take the root, so the empty stack has to be reached this way.
        if (c.pushes < 0)
            m_Clip.EndThroughException();
        // Taken after the pushes and just before the check. The size is unsigned, so an empty
        // stack is compared with 0 below, as 0 - 1 would wrap.
        const size_t before = m_Clip.GetStack().size();
        // Made anew for each case, so messages of earlier cases are not counted.
        LogCapture log;
        m_Clip.EndOfEventCheck(c.type);
        if (c.message.empty())
            EXPECT_EQ(log.Count("GUI Error", kSource), 0u);
        else
            EXPECT_EQ(log.Count(c.message, kSource), 1u);
        // One entry goes in every case.
        EXPECT_EQ(m_Clip.GetStack().size(), before == 0 ? 0 : before - 1);
    }
}

TEST_F(GUIClipTest, RootCannotBePoppedNorAnEmptyStackPushed)
{
    Event event = MouseEvent(0, 0);
    LogCapture log;
    // No pass has begun, so there is no root to clip against; the push adds nothing.
    m_Clip.Push(event, kEventMouseMove, Rectf(0, 0, 10, 10), Vector2f(0, 0), Vector2f(0, 0), false);
    EXPECT_EQ(log.Count("GUIClip pushing empty stack not allowed.", kSource), 1u);
    EXPECT_TRUE(m_Clip.GetStack().empty());

    m_Clip.Begin(event, kEventMouseMove);
    // Only the root is on the stack; taking it off is left to EndOfEventCheck and
    // EndThroughException.
    m_Clip.Pop(event, kEventMouseMove);
    EXPECT_EQ(log.Count("Invalid GUIClip stack popping", kSource), 1u);
    EXPECT_EQ(m_Clip.GetStack().size(), 1u);
}

// The clip texture matrix sends the rectangle onto texels 1/16 to 15/16.
TEST(GUIClipTextureMatrixTest, MapsTheRectangleOntoTheOpaqueInterior)
{
    const Rectf rect(40, 10, 200, 50);
    const Matrix4x4f m = MakeGUIClipTextureMatrix(rect);
    // The width of 200 is spread over 14/16 of the texture, the height of 50 likewise, so each
    // axis has its own scale.
    const Vector3f topLeft = m.TransformPoint(Vector3f(40, 10, 7));
    const Vector3f bottomRight = m.TransformPoint(Vector3f(240, 60, 7));
    EXPECT_FLOAT_EQ(topLeft.x, 1.0f / 16);
    EXPECT_FLOAT_EQ(topLeft.y, 1.0f / 16);
    EXPECT_FLOAT_EQ(bottomRight.x, 15.0f / 16);
    EXPECT_FLOAT_EQ(bottomRight.y, 15.0f / 16);
    // The z of 7 put in does not come through; the result is 1.
    EXPECT_FLOAT_EQ(topLeft.z, 1.0f);

    // An empty rectangle sends every point onto the transparent border texel on that axis, with finite values only.
    for (const Rectf& empty : {Rectf(40, 10, 0, 50), Rectf(40, 10, -5, 50)})
    {
        // Scaling by the reciprocal of a width of 0 would give infinity, and a negative width
        // would mirror the axis, so both need the special treatment checked here.
        const Matrix4x4f e = MakeGUIClipTextureMatrix(empty);
        for (float v : e.m_Data)
            EXPECT_TRUE(std::isfinite(v));
        // Times 16 turns the coordinate into texels; below 1 is the border column, even for x 45,
        // which lies right of the rectangle's start.
        EXPECT_LT(e.TransformPoint(Vector3f(45, 20, 0)).x * 16, 1.0f);
        // The height is still 50, so y maps as usual and the top edge at 10 gives 1/16.
        EXPECT_FLOAT_EQ(e.TransformPoint(Vector3f(45, 10, 0)).y, 1.0f / 16);
    }
}

class GUIClipDeviceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_Texture2D});
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        CreateGlobalPropertySheet();
        SetScreenManagerInstance(&m_Screen);
    }
    void TearDown() override
    {
        // The screen is a member of the fixture, so the global pointer has to go before the
        // fixture does.
        SetScreenManagerInstance(nullptr);
        CleanupLustrelGlobals();
        // The textures go while the device still exists, so the device is destroyed last.
        DestroyObjectsOfClassForTests(kClassIDTexture);
        DestroyGfxDevice();
    }
    // Reads what reached the device's built-in parameters rather than what the clip state holds;
    // the index lookup relies on the name being a built-in one.
    const Matrix4x4f& ClipTextureMatrix() const
    {
        return m_Device->GetBuiltinParamValues().GetMatrix(FastPropertyName("_GUIClipTextureMatrix").BuiltinIndex());
    }

    FixedScreen m_Screen;
    RecordingGfxDevice* m_Device = nullptr;
    GUIClipState m_Clip;
};

TEST_F(GUIClipDeviceTest, ClipTextureHasATransparentBorderAndIsBoundGlobally)
{
    Texture2D* texture = GUI::InitializeGUIClipTexture();
    ASSERT_NE(texture, nullptr);
    // A second request answers the texture already made.
    EXPECT_EQ(GUI::InitializeGUIClipTexture(), texture);
    ASSERT_EQ(texture->GetDataWidth(), 16);
    ASSERT_EQ(texture->GetDataHeight(), 16);
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatAlpha8);
    EXPECT_EQ(texture->GetHideFlags(), 13);
    const UInt8* pixels = texture->GetRawImageData();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // Alpha8 has one byte per pixel, so a row is 16 bytes. The opaque interior is texels 1
            // to 14, the range that MakeGUIClipTextureMatrix maps a rectangle onto.
            const bool border = x == 0 || y == 0 || x == 15 || y == 15;
            ASSERT_EQ(pixels[y * 16 + x], border ? 0 : 255) << x << ", " << y;
        }

    const TexEnv* env = GlobalPropertySheet->GetTexEnv(FastPropertyName("_GUIClipTexture"));
    ASSERT_NE(env, nullptr);
    // Eye-linear generation derives the texture coordinates from the eye-space position, so drawn
    // geometry needs no coordinates of its own for the clip.
    EXPECT_EQ(env->GetTexGen(), kTexGenEyeLinear);
    EXPECT_EQ(env->GetAssignedTextureID(), texture->GetTextureID());

    SetGUIClipRect(Rectf(8, 8, 16, 16));
    EXPECT_EQ(GetGUIClipRect(), Rectf(8, 8, 16, 16));
    EXPECT_TRUE(SameMatrix(ClipTextureMatrix(), MakeGUIClipTextureMatrix(Rectf(8, 8, 16, 16))));
}

TEST_F(GUIClipDeviceTest, RepaintDrawsLocalCoordinatesAtTheClipOnScreen)
{
    Event event = MouseEvent(0, 0);
    m_Clip.Begin(event, kEventRepaint);
    m_Clip.Push(event, kEventRepaint, Rectf(100, 50, 200, 100), Vector2f(0, 0), Vector2f(0, 0), false);

    int viewport[4];
    m_Device->GetViewport(viewport);
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(viewport[3], 200);
    // The clip rectangle is in the clip's local coordinates, so it starts at (0, 0) and not at
    // (100, 50).
    EXPECT_EQ(GetGUIClipRect(), Rectf(0, 0, 200, 100));
    EXPECT_TRUE(SameMatrix(ClipTextureMatrix(), MakeGUIClipTextureMatrix(Rectf(0, 0, 200, 100))));

    // Local (0, 0) and (10, 20) land on screen pixels (100, 50) and (110, 70): y runs down the screen.
    const Matrix4x4f projection(m_Device->ReadProjectionMatrix());
    Vector3f ndc;
    ASSERT_TRUE(projection.TransformPointProjective(Vector3f(0, 0, 0), ndc));
    // Pixel 100 of 320 gives -0.375 and pixel 50 of 200 gives 0.5; y is subtracted from 1 because
    // normalized coordinates run upwards.
    EXPECT_NEAR(ndc.x, -1.0f + 2.0f * 100 / 320, 1e-5f);
    EXPECT_NEAR(ndc.y, 1.0f - 2.0f * 50 / 200, 1e-5f);
    ASSERT_TRUE(projection.TransformPointProjective(Vector3f(10, 20, 0), ndc));
    EXPECT_NEAR(ndc.x, -1.0f + 2.0f * 110 / 320, 1e-5f);
    EXPECT_NEAR(ndc.y, 1.0f - 2.0f * 70 / 200, 1e-5f);
    // The move to (100, 50) sits in the projection alone. With the view at identity, eye-space
    // positions stay in the local coordinates that the clip texture matrix expects.
    EXPECT_TRUE(SameMatrix(Matrix4x4f(m_Device->ReadViewMatrix()), Matrix4x4f::identity));
}

TEST_F(GUIClipDeviceTest, GlobalStateLivesBetweenCreateAndDestroy)
{
    // Holds only if no earlier test in the process left a global state behind.
    EXPECT_FALSE(HasGUIClipState());
    CreateGUIClipState();
    ASSERT_TRUE(HasGUIClipState());
    // A state just created has had no Begin, so it has no root entry and reports not enabled.
    EXPECT_TRUE(GetGUIClipState().GetStack().empty());
    EXPECT_FALSE(GetGUIClipState().GetEnabled());
    DestroyGUIClipState();
    EXPECT_FALSE(HasGUIClipState());
}
} // namespace
