// Capabilities as read from a real context: Mesa's software renderer on the headless EGL platform.

#include "PlatformDependent/Linux/GL/GLPlatform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/opengl/GLCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{
// SetUp installs a platform but starts no back end. Each test starts it itself, because one needs
// the log of the start and another passes in a loader that fails.
class GLCapsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // With this switch on, the driver workarounds leave depthTargetColorBuffer false, and the
        // first test expects it true. A value inherited from the shell must therefore go before
        // any start.
        unsetenv("TAVIX_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS");
        std::unique_ptr<GLPlatform> platform = CreateEGLSurfacelessGLPlatform();
        // A fatal failure here skips the test body, yet TearDown still runs, so it has to cope
        // with a platform that was never set.
        ASSERT_NE(platform, nullptr) << GLPlatformErrorText();
        SetGLPlatform(std::move(platform));
    }
    void TearDown() override
    {
        // The context was made through the installed platform, so it is destroyed before that
        // platform is taken away.
        DestroyMasterGLContext();
        SetGLPlatform(nullptr);
    }
};

// Completeness of an 8 x 8 colour texture of the format with a depth renderbuffer, asked of GL directly.
bool DirectlyComplete(GLenum internalFormat, GLenum format, GLenum type)
{
    // Needs a current context with its functions loaded, so callers run StartGLBackend first.
    GLFunctions& gl = GetGLFunctions();
    GLuint framebuffer = 0, depth = 0, texture = 0;
    gl.glGenFramebuffersEXT(1, &framebuffer);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    gl.glGenRenderbuffersEXT(1, &depth);
    gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth);
    // The depth buffer has the texture's 8 x 8 size because EXT_framebuffer_object calls
    // attachments of different sizes incomplete, which would hide the answer about the format.
    gl.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, 8, 8);
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    // The default minification filter expects mip levels. A plain filter and a top level of 0 make
    // the single level a whole texture, so missing levels cannot sway the result.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), 8, 8, 0, format, type, nullptr);
    gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
    gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth);
    // Asked while the framebuffer is still bound and both attachments exist; the result is kept
    // because everything is deleted before the return.
    const bool complete = gl.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gl.glDeleteFramebuffersEXT(1, &framebuffer);
    gl.glDeleteRenderbuffersEXT(1, &depth);
    // Deleting a bound texture or renderbuffer resets its binding to 0, so only the framebuffer is
    // unbound by hand.
    gl.glDeleteTextures(1, &texture);
    return complete;
}

struct Forget
{
    const char* name;
};
// Loader callback for StartGLBackend: answers null for the one name in the Forget that user points
// to and asks the platform for the others, which imitates a driver lacking a single function.
void* AllButOne(const char* name, void* user)
{
    if (std::strcmp(name, static_cast<Forget*>(user)->name) == 0)
        return nullptr;
    return GetGLPlatform()->GetProcAddress(name);
}
} // namespace

TEST_F(GLCapsTest, SoftwareRendererReportsWhatTheBackEndNeeds)
{
    // Capturing begins before the start, since the block of log text checked at the end is written
    // during it.
    LogCapture log;
    ASSERT_TRUE(StartGLBackend()) << log.Text();
    const DeviceCaps& caps = GetDeviceCaps();
    int major = 0, minor = 0;
    // The expected version is parsed from the driver's own string, so the test is not tied to one
    // Mesa release: a string starting with 4.5 must give a device version starting with "OpenGL
    // 4.5 [".
    ParseGLVersion(caps.driverVersionString.c_str(), &major, &minor);
    char expectedVersion[64];
    std::snprintf(expectedVersion, sizeof(expectedVersion), "OpenGL %d.%d [", major, minor);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(caps.graphicsDeviceVersion.rfind(expectedVersion, 0), 0u) << caps.graphicsDeviceVersion;
    EXPECT_GE(major * 10 + minor, 21);
    EXPECT_EQ(caps.driverString, "n/a");
    EXPECT_FALSE(caps.graphicsDeviceName.empty());
    EXPECT_TRUE(caps.supportsVertexPrograms);
    EXPECT_TRUE(caps.supportsFragmentPrograms);
    EXPECT_TRUE(caps.supportsGLSL);
    EXPECT_TRUE(caps.supportsS3TC);
    EXPECT_TRUE(caps.supportsRenderTextures);
    EXPECT_TRUE(caps.supportsRenderToCubemap);
    EXPECT_TRUE(caps.supportsPackedDepthStencil);
    EXPECT_TRUE(caps.supportsCombine4 || caps.supportsCombine3);
    EXPECT_TRUE(caps.supportsAnisotropy);
    EXPECT_GT(caps.maxAnisotropy, 1);
    EXPECT_GE(caps.maxTextureUnits, 4);
    EXPECT_LE(caps.maxTextureUnits, 16);
    EXPECT_LE(caps.maxTextureCoords, 8);
    EXPECT_LE(caps.maxVertexProgramAttribs, 16);
    EXPECT_GE(caps.supportedRenderTargetCount, 1);
    // The ceiling of 4 equals kGLMaxColorSurfaces, the size of the array that records the bound
    // colour surfaces.
    EXPECT_LE(caps.supportedRenderTargetCount, 4);
    EXPECT_TRUE(caps.supportsRenderTextureFormat[kRTFormatARGB32]);
    EXPECT_TRUE(caps.supportsRenderTextureFormat[kRTFormatDefault]);
    EXPECT_FALSE(caps.supportsRenderTextureFormat[kRTFormatShadowMap]);
    EXPECT_FALSE(caps.supportsRenderTextureFormat[9]);
    EXPECT_TRUE(caps.noTangentBatching);
    EXPECT_TRUE(caps.depthTargetColorBuffer);
    EXPECT_TRUE(caps.supportsDepthTextureReads);
    EXPECT_TRUE(caps.supportsImageEffects);
    EXPECT_TRUE(caps.supportsShadows);
    EXPECT_FALSE(caps.disableSoftShadows);
    EXPECT_FALSE(caps.brokenGL);
    // Computing the level again from the finished capabilities catches a change made to one of its
    // inputs after the level was stored.
    EXPECT_EQ(caps.graphicsShaderLevel, ComputeGLShaderLevel(caps));
    EXPECT_GE(caps.graphicsShaderLevel, 20);

    const std::string text = log.Text();
    EXPECT_NE(text.find("OpenGL:\n    Version:  " + std::string(caps.graphicsDeviceVersion.c_str()) + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    Renderer: "), std::string::npos);
    EXPECT_NE(text.find("    VRAM:     64 MB (via guess)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    Extensions: GL_"), std::string::npos);
}

TEST_F(GLCapsTest, FramebufferProbeAgreesWithADirectCompletenessCheck)
{
    ASSERT_TRUE(StartGLBackend());
    const DeviceCaps& caps = GetDeviceCaps();
    // These small formats may or may not be renderable on a given driver, so the stored answer is
    // compared with a direct check instead of a fixed value.
    EXPECT_EQ(caps.supportsRenderTextureFormat[kRTFormatRGB565],
              DirectlyComplete(GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5));
    EXPECT_EQ(caps.supportsRenderTextureFormat[kRTFormatARGB4444],
              DirectlyComplete(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4));
    EXPECT_EQ(caps.supportsRenderTextureFormat[kRTFormatARGB1555],
              DirectlyComplete(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_5_5_5_1));
    // A format no framebuffer takes as colour fails in the probe as it does directly.
    FBOFormatProbe probe;
    EXPECT_FALSE(probe.IsSupported(GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT));
    // Asked of the same probe right after a refusal, which shows that a failed format does not
    // spoil the next answer.
    EXPECT_TRUE(probe.IsSupported(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE));
}

TEST_F(GLCapsTest, MissingEntryPointFailsTheStartAndLeavesNoContext)
{
    // All passes share the platform from SetUp, so a failed start that left something behind would
    // show up in the next pass as well.
    for (const char* name : {"glCheckFramebufferStatusEXT", "glGetIntegerv", "glGetString"})
    {
        SCOPED_TRACE(name);
        Forget forget{name};
        LogCapture log;
        EXPECT_FALSE(StartGLBackend(AllButOne, &forget));
        EXPECT_NE(log.Text().find(std::string("GL: the driver lacks the entry point ") + name + "\n"),
                  std::string::npos)
            << log.Text();
        // The context must be gone from every place it could linger: the master, the active
        // handle, the registry and the platform's own current context.
        EXPECT_EQ(GetMasterGraphicsContext(), nullptr);
        EXPECT_EQ(GetActiveGLContextHandle(), nullptr);
        EXPECT_TRUE(GetGLContexts().empty());
        EXPECT_EQ(GetGLPlatform()->CurrentContext(), nullptr);
    }
    // The same platform still starts once every function is there.
    EXPECT_TRUE(StartGLBackend());
}
