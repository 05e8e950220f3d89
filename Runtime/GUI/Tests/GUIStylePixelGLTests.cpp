// GUI styles drawn inside a GUI clip on the OpenGL device (software driver, headless), with the built-in shaders as
// DataForge writes them. Expected pixels are worked out here from the texture's own texels.

#include "Runtime/Camera/RenderLayers/Tests/GUIPixelGLTest.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Misc/ScreenManager.h"

#include <vector>

namespace
{
// The surface as the screen.
class SurfaceScreen : public ScreenManager
{
public:
    explicit SurfaceScreen(int size) : m_Size(size) {}
    int GetWidth() override { return m_Size; }
    int GetHeight() override { return m_Size; }

private:
    int m_Size;
};

class GUIStylePixelGLTest : public GUIPixelGLTest
{
protected:
    void SetUp() override
    {
        GUIPixelGLTest::SetUp();
        SetScreenManagerInstance(&m_Screen);
    }
    void TearDown() override
    {
        SetScreenManagerInstance(nullptr);
        GUI::SetColors(ColorRGBA(1, 1, 1, 1), ColorRGBA(1, 1, 1, 1), ColorRGBA(1, 1, 1, 1));
        TextMeshGenerator2::Flush();
        GUIPixelGLTest::TearDown();
    }

    SurfaceScreen m_Screen{kSize};
};

TEST_F(GUIStylePixelGLTest, BackgroundIsANineSliceOfTheRoundedRectGrownByTheOverflowInsideTheClip)
{
    GUIStyle style;
    style.m_States[kGUIStateNormal].background = CheckerTexture(8, 8)->GetInstanceID();
    style.m_Border = {2, 2, 2, 2};
    style.m_Overflow = {1, 1, 1, 1};
    // A half-grey background tint, doubled by the shader, shows the texture as it is.
    GUI::SetColors(ColorRGBA(1, 1, 1, 1), ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f), ColorRGBA(1, 1, 1, 1));

    GUIClipState clip;
    Event event;
    event.type = kEventRepaint;
    clip.Begin(event, kEventRepaint);
    clip.Push(event, kEventRepaint, Rectf(4, 4, 26, 26), Vector2f(0, 0), Vector2f(0, 0), false);
    // Edges 1.4 and 23.2 round to 1 and 23 in the clip; the overflow grows that to 0..24, so pixels 4 to 27 on screen.
    style.Draw(Rectf(1.4f, 1.4f, 21.8f, 21.8f), UTF16String(), nullptr, false, false, false, false);
    clip.EndOfEventCheck(kEventRepaint);

    const std::vector<UInt8> pixels = ReadSurface();
    ExpectCentredNineSlice(pixels);
}
} // namespace
