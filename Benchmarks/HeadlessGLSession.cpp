/*
 * Starts OpenGL without a window, builds and removes framebuffer targets through looked-up entry
 * points, and runs and reports the benchmarks. The platform has to be installed before the device
 * is created, and HeadlessGLSession loads a benchmark's plain calls only once both exist.
 * RunHeadlessBenchmarks takes the start and end as callbacks, so nothing touches GL until the
 * command line has been accepted.
 */
#include "Benchmarks/HeadlessGLSession.h"

#include <memory>
#include <string>

GfxDeviceGL* StartHeadlessGLDevice()
{
    std::unique_ptr<GLPlatform> platform = CreateEGLSurfacelessGLPlatform();
    if (platform == nullptr)
    {
        std::fprintf(stderr, "no headless GL: %s\n", GLPlatformErrorText().c_str());
        return nullptr;
    }
    // Ownership is handed over here, so the local pointer must not be used below.
    SetGLPlatform(std::move(platform));
    GfxDevice* device = CreateGfxDeviceGL(false);
    if (device == nullptr)
    {
        std::fprintf(stderr, "the OpenGL device did not start: %s\n", GLPlatformErrorText().c_str());
        return nullptr;
    }
    SetGfxDevice(device);
    // The downcast is unchecked and relies on CreateGfxDeviceGL having made a GfxDeviceGL.
    return static_cast<GfxDeviceGL*>(device);
}

void GLFramebufferCalls::LoadFramebufferCalls(GLEntryPointLoader& load)
{
    load(GenFramebuffers, "glGenFramebuffers");
    load(DeleteFramebuffers, "glDeleteFramebuffers");
    load(BindFramebuffer, "glBindFramebuffer");
    load(FramebufferTexture2D, "glFramebufferTexture2D");
    load(GenRenderbuffers, "glGenRenderbuffers");
    load(DeleteRenderbuffers, "glDeleteRenderbuffers");
    load(BindRenderbuffer, "glBindRenderbuffer");
    load(RenderbufferStorage, "glRenderbufferStorage");
    load(FramebufferRenderbuffer, "glFramebufferRenderbuffer");
}

void GLFramebufferCalls::CreateTarget(GLuint colourTexture, GLsizei width, GLsizei height, GLuint& framebuffer,
                                      GLuint& depth) const
{
    GenFramebuffers(1, &framebuffer);
    GenRenderbuffers(1, &depth);
    BindRenderbuffer(GL_RENDERBUFFER, depth);
    // Storage goes to whichever renderbuffer is bound, so the bind has to come first.
    RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colourTexture, 0);
    FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    BindFramebuffer(GL_FRAMEBUFFER, 0);
    BindRenderbuffer(GL_RENDERBUFFER, 0);
}

void GLFramebufferCalls::DestroyTarget(GLuint framebuffer, GLuint depth) const
{
    DeleteFramebuffers(1, &framebuffer);
    DeleteRenderbuffers(1, &depth);
}

int RunHeadlessBenchmarks(int argc, char** argv, bool (*start)(), void (*end)())
{
    // Initialize takes the flags it knows out of argc and argv; whatever remains is reported as
    // unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!start())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (end != nullptr)
        end();
    return 0;
}

void ReportRates(benchmark::State& state, double operationsPerIteration, const char* what, const char* first,
                 double firstSeconds, const char* second, double secondSeconds)
{
    // With 10 operations per iteration and 5 iterations this is 50; times of 2 s and 1 s then give
    // rates of 25 and 50 and a ratio of 0.5.
    const double operations = operationsPerIteration * double(state.iterations());
    const std::string suffix = std::string("_") + what + "_per_s";
    state.counters[first + suffix] = operations / firstSeconds;
    state.counters[second + suffix] = operations / secondSeconds;
    state.counters[std::string(first) + "_vs_" + second] = secondSeconds / firstSeconds;
}
