#pragma once

// The OpenGL device started headless on the software driver (EGL surfaceless) for the GL benchmarks, the plain GL
// entry points their baselines call, and the timing and rate counters they report with.
//
// A benchmark lists the plain calls it needs in a struct of its own with a Load(const GLPlatform&) that names each
// through a GLEntryPointLoader, keeps a HeadlessGLSession<ThatStruct> for the whole run and hands its start and end to
// RunHeadlessBenchmarks from main:
//
//     struct RawGL
//     {
//         void(APIENTRY* Finish)() = nullptr;
//         bool Load(const GLPlatform& platform)
//         {
//             GLEntryPointLoader load(platform);
//             load(Finish, "glFinish");
//             return load.LoadedAll();
//         }
//     };
//     HeadlessGLSession<RawGL> s_Session; // s_Session.Start() in the start function, before the benchmarks run
//
// A benchmark that needs only glFinish keeps a HeadlessGLSession<GLFinishCall>.

#include "Benchmarks/Support/BenchmarkClock.h"
#include "PlatformDependent/Linux/GL/GLPlatform.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

// Creates the surfaceless platform and the OpenGL device and makes both current; prints why and returns null when
// either does not start.
GfxDeviceGL* StartHeadlessGLDevice();

// Looks plain GL entry points up through the platform, as the device's own table is filled, and remembers whether
// any was missing.
class GLEntryPointLoader
{
public:
    explicit GLEntryPointLoader(const GLPlatform& platform) : m_Platform(platform) {}

    template <class Function> void operator()(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(m_Platform.GetProcAddress(name));
        m_LoadedAll = m_LoadedAll && function != nullptr;
    }
    bool LoadedAll() const { return m_LoadedAll; }

private:
    const GLPlatform& m_Platform;
    bool m_LoadedAll = true;
};

// The plain calls of a benchmark whose baseline needs nothing but glFinish, to end each timed block.
struct GLFinishCall
{
    void(APIENTRY* Finish)() = nullptr;
    bool Load(const GLPlatform& platform)
    {
        GLEntryPointLoader load(platform);
        load(Finish, "glFinish");
        return load.LoadedAll();
    }
};

// The framebuffer-object calls of the baselines that draw into a target of their own; a benchmark's plain-call struct
// derives from it and loads these with its own.
struct GLFramebufferCalls
{
    void(APIENTRY* GenFramebuffers)(GLsizei, GLuint*) = nullptr;
    void(APIENTRY* DeleteFramebuffers)(GLsizei, const GLuint*) = nullptr;
    void(APIENTRY* BindFramebuffer)(GLenum, GLuint) = nullptr;
    void(APIENTRY* FramebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint) = nullptr;
    void(APIENTRY* GenRenderbuffers)(GLsizei, GLuint*) = nullptr;
    void(APIENTRY* DeleteRenderbuffers)(GLsizei, const GLuint*) = nullptr;
    void(APIENTRY* BindRenderbuffer)(GLenum, GLuint) = nullptr;
    void(APIENTRY* RenderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei) = nullptr;
    void(APIENTRY* FramebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint) = nullptr;

    void LoadFramebufferCalls(GLEntryPointLoader& load);

    // A new framebuffer object drawing into colourTexture (its image already allocated, width by height) with a new
    // packed depth-stencil buffer of the same size; leaves the default framebuffer bound.
    void CreateTarget(GLuint colourTexture, GLsizei width, GLsizei height, GLuint& framebuffer, GLuint& depth) const;
    // Deletes what CreateTarget made (not the colour texture).
    void DestroyTarget(GLuint framebuffer, GLuint depth) const;
};

// The device and a benchmark's plain calls, alive for the whole run.
template <class RawGL> struct HeadlessGLSession
{
    GfxDeviceGL* device = nullptr;
    RawGL raw;

    // Starts the device and loads the plain calls; prints why and returns false when either fails.
    bool Start()
    {
        device = StartHeadlessGLDevice();
        if (device == nullptr)
            return false;
        if (!raw.Load(*GetGLPlatform()))
        {
            std::fprintf(stderr, "a plain GL entry point is missing\n");
            return false;
        }
        return true;
    }
};

// The main of a GL benchmark: runs start (false ends the program with 1), the benchmarks the command line selects,
// then end when given.
int RunHeadlessBenchmarks(int argc, char** argv, bool (*start)(), void (*end)());

// Reports two timed ways of doing the same operations: "<first>_<what>_per_s" and "<second>_<what>_per_s" over
// operationsPerIteration times the iterations, and "<first>_vs_<second>", the second's time over the first's (above 1
// when the first is faster).
void ReportRates(benchmark::State& state, double operationsPerIteration, const char* what, const char* first,
                 double firstSeconds, const char* second, double secondSeconds);
