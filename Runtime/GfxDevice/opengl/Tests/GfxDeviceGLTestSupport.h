#pragma once
// Test support for the OpenGL device: a fixture that renders headless (EGL surfaceless, the master's 32 x 32
// surface) with a GfxDeviceGL as the current device and checks read-back pixels against rectangles of colour, and a
// call recorder that wraps every loaded entry of the GL function table with a function that logs the call
// ("glEnable(3042)") and forwards it to the real one.

#include "PlatformDependent/Linux/GL/GLPlatform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/Tests/MesaAllocationShield.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

namespace gltest
{
inline std::vector<std::string>& RecordedCalls()
{
    static std::vector<std::string> calls;
    return calls;
}
inline bool& Recording()
{
    static bool on = false;
    return on;
}

template <class T> void AppendArgument(std::string& text, T value)
{
    if (text.back() != '(')
        text += ',';
    if constexpr (std::is_pointer_v<T>)
    {
        text += "ptr";
    }
    else if constexpr (std::is_floating_point_v<T>)
    {
        char number[32];
        std::snprintf(number, sizeof(number), "%g", double(value));
        text += number;
    }
    else
    {
        text += std::to_string(static_cast<long long>(value));
    }
}

template <class... Args> void Record(const char* name, Args... args)
{
    if (!Recording())
        return;
    std::string text = std::string(name) + "(";
    (AppendArgument(text, args), ...);
    RecordedCalls().push_back(text + ")");
}

// Wraps the table while alive; restores it on destruction. Recording starts with Start().
class GLCallRecorder
{
public:
    GLCallRecorder() : m_Saved(GetGLFunctions())
    {
        GLFunctions& gl = GetGLFunctions();
#define TAVIX_GL_WRAP(name, extension, otherExtension)                                                                 \
    if (gl.name != nullptr)                                                                                            \
    {                                                                                                                  \
        static decltype(gl.name) s_Real;                                                                               \
        s_Real = gl.name;                                                                                              \
        gl.name = [](auto... args)                                                                                     \
        {                                                                                                              \
            Record(#name, args...);                                                                                    \
            return s_Real(args...);                                                                                    \
        };                                                                                                             \
    }
        TAVIX_GL_ENTRY_POINTS(TAVIX_GL_WRAP)
#undef TAVIX_GL_WRAP
    }
    ~GLCallRecorder()
    {
        Recording() = false;
        GetGLFunctions() = m_Saved;
    }
    GLCallRecorder(const GLCallRecorder&) = delete;
    GLCallRecorder& operator=(const GLCallRecorder&) = delete;

    // Forgets what was recorded and records from now on.
    void Start()
    {
        RecordedCalls().clear();
        Recording() = true;
    }
    // What was recorded since Start, then starts again.
    std::vector<std::string> Take()
    {
        std::vector<std::string> calls = RecordedCalls();
        RecordedCalls().clear();
        return calls;
    }

private:
    GLFunctions m_Saved;
};

// A rectangle in clip space and the colour (bytes, RGBA) drawn over it.
struct ColourRect
{
    float x0, y0, x1, y1;
    std::array<int, 4> colour;
};

class GfxDeviceGLTest : public testing::Test
{
protected:
    static constexpr int kSize = 32; // the master's surface

    void SetUp() override
    {
        std::unique_ptr<GLPlatform> platform = CreateEGLSurfacelessGLPlatform();
        ASSERT_NE(platform, nullptr) << GLPlatformErrorText();
        SetGLPlatform(std::move(platform));
        GfxDevice* device = CreateGfxDeviceGL(false);
        ASSERT_NE(device, nullptr);
        SetGfxDevice(device);
        m_Device = static_cast<GfxDeviceGL*>(device);
        ShieldMesaAllocations();
        m_Device->SetViewport(0, 0, kSize, kSize);
    }
    void TearDown() override
    {
        // Work the driver still holds runs now, inside a shielded call, rather than while the context goes.
        GetGLFunctions().glFinish();
        // The device takes its contexts and the platform with it.
        DestroyGfxDevice();
        EXPECT_EQ(GetGLPlatform(), nullptr);
        EXPECT_TRUE(GetGLContexts().empty());
    }

    // The whole surface, bottom row first.
    std::vector<UInt8> ReadSurface()
    {
        std::vector<UInt8> pixels(kSize * kSize * 4);
        EXPECT_TRUE(m_Device->ReadScreenRGBA32(0, 0, kSize, kSize, pixels.data()));
        return pixels;
    }

    // Identity projection and view, so that world space is clip space.
    void LoadClipSpaceCamera()
    {
        m_Device->LoadProjectionMatrix(Matrix4x4f::identity.GetPtr(), false);
        m_Device->LoadViewMatrix(Matrix4x4f::identity.GetPtr());
    }

    // Whether every pixel of a read-back surface shows the colour of the last rectangle of drawn holding its centre,
    // else the background, in its first `channels` channels, each within one step. The rectangles' edges must pass
    // through no pixel centre. A failure names how many pixels differ and the first few of them.
    static testing::AssertionResult ShowsRects(const std::vector<UInt8>& pixels, const std::vector<ColourRect>& drawn,
                                               const std::array<int, 4>& background = {0, 0, 0, 0}, int channels = 3)
    {
        constexpr int kNamed = 8;
        int mismatches = 0;
        std::string named;
        for (int y = 0; y < kSize; ++y)
        {
            for (int x = 0; x < kSize; ++x)
            {
                const float cx = -1.0f + 2.0f * (float(x) + 0.5f) / float(kSize);
                const float cy = -1.0f + 2.0f * (float(y) + 0.5f) / float(kSize);
                std::array<int, 4> expected = background;
                for (const ColourRect& rect : drawn)
                {
                    if (cx > rect.x0 && cx < rect.x1 && cy > rect.y0 && cy < rect.y1)
                        expected = rect.colour;
                }
                const UInt8* p = &pixels[(std::size_t(y) * kSize + std::size_t(x)) * 4];
                for (int c = 0; c < channels; ++c)
                {
                    if (std::abs(int(p[c]) - expected[c]) > 1)
                    {
                        if (++mismatches <= kNamed)
                            named += "\n  pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " +
                                     std::to_string(c) + ": " + std::to_string(int(p[c])) + " vs " +
                                     std::to_string(expected[c]);
                        break;
                    }
                }
            }
        }
        if (mismatches == 0)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << mismatches << " pixels differ" << named;
    }

    GfxDeviceGL* m_Device = nullptr;
};
} // namespace gltest
