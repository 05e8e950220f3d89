/*
 * Checks the life of the master OpenGL context on a headless EGL platform: how it is registered,
 * made current, moved between threads and destroyed. The fixture starts the back end for each
 * test, so a master exists and is active when the body begins. The tests compare the handles and
 * registry kept by the context code with what is really current on the calling thread. A last test
 * covers the search for platform extensions.
 */
#include "PlatformDependent/Linux/GL/GLPlatform.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
constexpr const char* kSource = "Runtime/GfxDevice/opengl/GLContext";

// TearDown destroys the master even when a test has already done so, so a second destroy has to be
// harmless.
class GLContextTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::unique_ptr<GLPlatform> platform = CreateEGLSurfacelessGLPlatform();
        ASSERT_NE(platform, nullptr) << GLPlatformErrorText();
        SetGLPlatform(std::move(platform));
        ASSERT_TRUE(StartGLBackend());
    }
    void TearDown() override
    {
        DestroyMasterGLContext();
        SetGLPlatform(nullptr);
    }
};
} // namespace

TEST_F(GLContextTest, MasterIsRegisteredActiveAndCurrent)
{
    GraphicsContextHandle master = GetMasterGraphicsContext();
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(GetActiveGLContextHandle(), master);
    EXPECT_EQ(GetGLContexts().count(master), 1u);
    EXPECT_EQ(GetCurrentWGLContext().context, master->context);
    EXPECT_EQ(GetCurrentWGLContext().window, nullptr);

    // A context is current on one thread at a time: released here, it can be made current on another.
    ASSERT_TRUE(SetActiveGLContext(nullptr, true));
    EXPECT_EQ(GetCurrentWGLContext().context, nullptr);
    bool madeThere = false;
    // The temporary thread is joined within the same statement, so madeThere, captured by
    // reference, is written before it is read.
    std::thread(
        [&]
        {
            madeThere = SetActiveGLContext(master, false) && GetCurrentWGLContext().context == master->context;
            // The worker must let go of the context before it ends, or the main thread could not
            // make it current again below.
            SetActiveGLContext(nullptr, true);
        })
        .join();
    EXPECT_TRUE(madeThere);
    EXPECT_TRUE(ReactivateMasterGLContext());
    EXPECT_TRUE(ReactivateActiveGLContext());
    EXPECT_EQ(GetCurrentWGLContext().context, master->context);
}

TEST_F(GLContextTest, MasterOutlivesDestroyGLContextAndGoesWithDestroyMaster)
{
    GraphicsContextHandle master = GetMasterGraphicsContext();
    // A copy is handed to the destroy call, so master keeps its value for the comparisons whatever
    // happens to the argument.
    GraphicsContextHandle handle = master;
    LogCapture log;
    DestroyGLContext(handle);
    EXPECT_TRUE(log.Holds("GetMasterGraphicsContext () == contextHandle", kSource)) << log.Text();
    EXPECT_EQ(GetMasterGraphicsContext(), master);
    EXPECT_EQ(GetGLContexts().count(master), 1u);

    ReturnToMasterGLContext(); // no window context: the master stays active
    EXPECT_EQ(GetActiveGLContextHandle(), master);

    DestroyMasterGLContext();
    EXPECT_EQ(GetMasterGraphicsContext(), nullptr);
    EXPECT_EQ(GetActiveGLContextHandle(), nullptr);
    EXPECT_TRUE(GetGLContexts().empty());
    EXPECT_EQ(GetCurrentWGLContext().context, nullptr);
    EXPECT_FALSE(ReactivateActiveGLContext());
    EXPECT_FALSE(ReactivateMasterGLContext());
    EXPECT_TRUE(log.Holds("!ctx.IsValid()", kSource)) << log.Text();
}

TEST_F(GLContextTest, PlatformExtensionsAreTestedAsWholeWords)
{
    LogCapture log;
    EXPECT_TRUE(QueryWGLExtension("EGL_KHR_surfaceless_context"));
    // A true prefix of the name found above: a plain substring search would wrongly accept it.
    EXPECT_FALSE(QueryWGLExtension("EGL_KHR_surfaceless"));
    EXPECT_FALSE(QueryWGLExtension(""));
    const std::string text = log.Text();
    const std::size_t first = text.find("    WGL extensions: EGL_");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("    WGL extensions:", first + 1), std::string::npos) << "logged once";
}
