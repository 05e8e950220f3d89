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
    SetGLPlatform(std::move(platform));
    GfxDevice* device = CreateGfxDeviceGL(false);
    if (device == nullptr)
    {
        std::fprintf(stderr, "the OpenGL device did not start: %s\n", GLPlatformErrorText().c_str());
        return nullptr;
    }
    SetGfxDevice(device);
    return static_cast<GfxDeviceGL*>(device);
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ReportRates(benchmark::State& state, double operationsPerIteration, const char* what, const char* first,
                 double firstSeconds, const char* second, double secondSeconds)
{
    const double operations = operationsPerIteration * double(state.iterations());
    const std::string suffix = std::string("_") + what + "_per_s";
    state.counters[first + suffix] = operations / firstSeconds;
    state.counters[second + suffix] = operations / secondSeconds;
    state.counters[std::string(first) + "_vs_" + second] = secondSeconds / firstSeconds;
}
