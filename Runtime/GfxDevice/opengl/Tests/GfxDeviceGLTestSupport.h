#pragma once
// Test support for the OpenGL device: a fixture that renders headless (EGL surfaceless, the master's 32 x 32
// surface) with a GfxDeviceGL as the current device, and a call recorder that wraps every loaded entry of the GL
// function table with a function that logs the call ("glEnable(3042)") and forwards it to the real one.

#include "PlatformDependent/Linux/GLPlatform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/Tests/MesaAllocationShield.h"

#include <gtest/gtest.h>

#include <cstdio>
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

    GfxDeviceGL* m_Device = nullptr;
};
} // namespace gltest
