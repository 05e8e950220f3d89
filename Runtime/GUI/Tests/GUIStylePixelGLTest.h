#pragma once
// The fixture of GUI style and GUI material pixel tests: the GUI pixel fixture with the surface as the screen, the
// GUI's tints put back afterwards, a repaint pass over the whole surface to draw in, and where lit pixels lie.

#include "Runtime/Camera/RenderLayers/Tests/GUIPixelGLTest.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Misc/ScreenManager.h"

#include <algorithm>
#include <functional>
#include <vector>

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
        GUI::SetEnabled(true);
        TextMeshGenerator2::Flush();
        GUIPixelGLTest::TearDown();
    }

    // Runs the drawing inside a repaint pass whose one clip is the whole surface, so GUI pixels are surface pixels.
    static void DrawInRepaintPass(const std::function<void()>& draw)
    {
        GUIClipState clip;
        Event event;
        event.type = kEventRepaint;
        clip.Begin(event, kEventRepaint);
        clip.Push(event, kEventRepaint, Rectf(0, 0, kSize, kSize), Vector2f(0, 0), Vector2f(0, 0), false);
        draw();
        clip.Pop(event, kEventRepaint);
        clip.EndOfEventCheck(kEventRepaint);
    }

    // The surface pixel at GUI position (x, y), y down.
    static const UInt8* GUIPixel(const std::vector<UInt8>& pixels, int x, int y)
    {
        return &pixels[(std::size_t(kSize - 1 - y) * kSize + std::size_t(x)) * 4];
    }

    // The bounding box, in GUI pixels (y down), of every pixel that is not black; empty when all are.
    static Rectf LitBounds(const std::vector<UInt8>& pixels)
    {
        int x0 = kSize, y0 = kSize, x1 = -1, y1 = -1;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                const UInt8* p = GUIPixel(pixels, x, y);
                if (p[0] + p[1] + p[2] == 0)
                    continue;
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        return x1 < 0 ? Rectf() : Rectf(float(x0), float(y0), float(x1 - x0 + 1), float(y1 - y0 + 1));
    }

    SurfaceScreen m_Screen{kSize};
};
