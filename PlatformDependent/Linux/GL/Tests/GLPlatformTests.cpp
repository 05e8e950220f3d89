/*
 * Exercises GLPlatform in two settings: with no display, where the EGL surfaceless platform is
 * expected, and with a real SDL window under a private X server. Each test follows the same order:
 * create a platform, create its master context, make that context current, use GL through
 * addresses from GetProcAddress, then destroy the contexts. The GL struct holds the loaded
 * functions, and ExpectClearReadsBack uses them to prove that whichever context is current really
 * renders.
 */
#include "PlatformDependent/Linux/GL/GLPlatform.h"

#include "PlatformDependent/PlatformWindow.h"
#include "Testing/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

namespace
{
// The few GL calls these tests make, by value so no GL header is needed.
constexpr unsigned kGLVersion = 0x1F02;
constexpr unsigned kGLColorBufferBit = 0x4000;
constexpr unsigned kGLRGBA = 0x1908;
constexpr unsigned kGLUnsignedByte = 0x1401;
constexpr unsigned kGLTexture2D = 0x0DE1;

struct GL
{
    // Construct it only while a context of the platform is current, as both tests do. The window
    // test goes on using the pointers loaded under the master once the window's context has become
    // current.
    explicit GL(const GLPlatform& platform)
    {
        Load(platform, GetString, "glGetString");
        Load(platform, ClearColor, "glClearColor");
        Load(platform, Clear, "glClear");
        Load(platform, ReadPixels, "glReadPixels");
        Load(platform, Finish, "glFinish");
        Load(platform, GenTextures, "glGenTextures");
        Load(platform, BindTexture, "glBindTexture");
        Load(platform, IsTexture, "glIsTexture");
    }
    // F is deduced from the member passed in, so the cast takes that member's exact signature and
    // the two cannot drift apart. The signature itself has to match the GL function by hand, as no
    // GL header checks it.
    template <class F> static void Load(const GLPlatform& platform, F& function, const char* name)
    {
        function = reinterpret_cast<F>(platform.GetProcAddress(name));
        EXPECT_NE(function, nullptr) << name;
    }
    const unsigned char* (*GetString)(unsigned) = nullptr;
    void (*ClearColor)(float, float, float, float) = nullptr;
    void (*Clear)(unsigned) = nullptr;
    void (*ReadPixels)(int, int, int, int, unsigned, unsigned, void*) = nullptr;
    void (*Finish)() = nullptr;
    void (*GenTextures)(int, unsigned*) = nullptr;
    void (*BindTexture)(unsigned, unsigned) = nullptr;
    unsigned char (*IsTexture)(unsigned) = nullptr;
};

// Clears the current framebuffer to a colour and reads one pixel back.
void ExpectClearReadsBack(const GL& gl)
{
    gl.ClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    gl.Clear(kGLColorBufferBit);
    unsigned char pixel[4] = {};
    // Reads the single pixel at (1, 1) as four bytes, which fills the array exactly.
    gl.ReadPixels(1, 1, 1, 1, kGLRGBA, kGLUnsignedByte, pixel);
    EXPECT_EQ(pixel[0], 255);
    // 0.5 scales to 127.5 of 255, which may be stored as 127 or 128, so a difference of one is
    // accepted. The other channels are 0 or 1 and convert exactly.
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_EQ(pixel[3], 255);
}

// The header's worked example, as written there.
bool WorkedExample(std::string* versionOut)
{
    std::unique_ptr<GLPlatform> platform = CreateGLPlatform();
    GLPlatformContext* master = platform ? platform->CreateMasterContext() : nullptr;
    if (master == nullptr || !platform->MakeCurrent(master))
        return false;
    auto getString = reinterpret_cast<const unsigned char* (*)(unsigned)>(platform->GetProcAddress("glGetString"));
    const char* version = reinterpret_cast<const char*>(getString(0x1F02 /* GL_VERSION */));
    *versionOut = version != nullptr ? version : "";
    // Unbinds first, so the master is no longer current when it is destroyed.
    platform->MakeCurrent(nullptr);
    platform->DestroyContext(master);
    return true;
}

// SetUp runs before each test body, so the variables are gone before a platform is created.
class GLPlatformHeadlessTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // No display: the choice must fall on EGL whatever the machine running the tests has.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
};
} // namespace

TEST_F(GLPlatformHeadlessTest, WithoutDisplayTheWorkedExampleRunsOnEGL)
{
    std::string version;
    ASSERT_TRUE(WorkedExample(&version)) << GLPlatformErrorText();
    EXPECT_NE(version.find("Compatibility Profile"), std::string::npos) << version;
    // The example's platform was destroyed when WorkedExample returned, so this is a fresh choice
    // under the same environment.
    std::unique_ptr<GLPlatform> platform = CreateGLPlatform();
    ASSERT_NE(platform, nullptr);
    EXPECT_STREQ(platform->Name(), "EGL surfaceless");
}

TEST_F(GLPlatformHeadlessTest, MasterContextIsCurrentAndRendersIntoItsPbuffer)
{
    std::unique_ptr<GLPlatform> platform = CreateEGLSurfacelessGLPlatform();
    ASSERT_NE(platform, nullptr) << GLPlatformErrorText();
    // Creating the platform must not make anything current by itself.
    EXPECT_EQ(platform->CurrentContext(), nullptr);
    GLPlatformContext* master = platform->CreateMasterContext();
    ASSERT_NE(master, nullptr) << GLPlatformErrorText();
    // One platform has one master; asking again must give null and leave the first usable, which
    // the following calls rely on.
    EXPECT_EQ(platform->CreateMasterContext(), nullptr) << "a second master";
    ASSERT_TRUE(platform->MakeCurrent(master)) << GLPlatformErrorText();
    EXPECT_EQ(platform->CurrentContext(), master);
    GL gl(*platform);
    ExpectClearReadsBack(gl);
    EXPECT_TRUE(platform->Features().swapControl);
    EXPECT_TRUE(platform->SetSwapInterval(0)) << GLPlatformErrorText();
    EXPECT_NE(platform->Extensions().find("EGL_"), std::string::npos);

    // Starts at a value the call must overwrite: even a refused window context reports 0 samples,
    // although 4 were requested.
    int samples = -1;
    EXPECT_EQ(platform->CreateWindowContext(nullptr, 4, &samples), nullptr);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(GLPlatformErrorText(), "The surfaceless platform has no windows");

    // The master is still current here, so destroying it must also clear the current context.
    platform->DestroyContext(master);
    EXPECT_EQ(platform->CurrentContext(), nullptr);
}

// A real window under a private X server: the window context shares the master's objects, draws and swaps.
TEST(GLPlatformWindowTest, WindowContextSharesTheMastersObjectsAndSwaps)
{
    if (!XvfbDisplay::Available())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
    // Declared before the platform, so that when a failed assertion leaves the test early, the
    // platform is destroyed before the X server object.
    XvfbDisplay display;
    ASSERT_TRUE(display.Started()) << "Xvfb did not start";
    display.Export();
    // A driver forced through this variable would keep SDL from choosing one for the exported
    // display.
    unsetenv("SDL_VIDEODRIVER");

    std::unique_ptr<GLPlatform> platform = CreateGLPlatform();
    ASSERT_NE(platform, nullptr) << GLPlatformErrorText();
    EXPECT_EQ(std::strncmp(platform->Name(), "SDL2", 4), 0) << platform->Name();
    GLPlatformContext* master = platform->CreateMasterContext();
    ASSERT_NE(master, nullptr) << GLPlatformErrorText();
    ASSERT_TRUE(platform->MakeCurrent(master));
    GL gl(*platform);
    unsigned texture = 0;
    gl.GenTextures(1, &texture);
    // GenTextures only reserves a name; the texture object exists from its first bind, and
    // IsTexture answers false until then.
    gl.BindTexture(kGLTexture2D, texture);
    // Completes the master's commands before another context looks at the texture.
    gl.Finish();

    SDL_Window* plain = SDL_CreateWindow("plain", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(plain, nullptr) << SDL_GetError();
    EXPECT_EQ(platform->CreateWindowContext(plain, 0, nullptr), nullptr) << "a window not opened for OpenGL";
    SDL_DestroyWindow(plain);

    SDL_Window* window = SDL_CreateWindow("GL", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    int samples = -1;
    GLPlatformContext* context = platform->CreateWindowContext(window, 0, &samples);
    ASSERT_NE(context, nullptr) << GLPlatformErrorText();
    EXPECT_EQ(samples, 0);
    // No MakeCurrent was called for it: creating a window context leaves that context current, and
    // the checks below depend on this.
    EXPECT_EQ(platform->CurrentContext(), context);
    EXPECT_TRUE(gl.IsTexture(texture)) << "the window context sees the master's texture";
    EXPECT_NE(std::string(reinterpret_cast<const char*>(gl.GetString(kGLVersion))).find("Compatibility Profile"),
              std::string::npos);
    ExpectClearReadsBack(gl);
    if (platform->Features().swapControl)
    {
        EXPECT_TRUE(platform->SetSwapInterval(1)) << GLPlatformErrorText();
    }
    platform->SwapBuffers(context);

    // Switching back first lets the next steps tell the two cases apart: destroying a context that
    // is not current, then one that is.
    ASSERT_TRUE(platform->MakeCurrent(master));
    EXPECT_EQ(platform->CurrentContext(), master);
    platform->DestroyContext(context);
    EXPECT_EQ(platform->CurrentContext(), master) << "destroying another context leaves the current one";
    platform->DestroyContext(master);
    EXPECT_EQ(platform->CurrentContext(), nullptr);
    SDL_DestroyWindow(window);
    // The platform goes before SDL is shut down, since its contexts were made through SDL.
    platform.reset();
    PlatformShutdownWindowing();
    SDL_Quit(); // lets the X11 driver's session-bus connection go
}
