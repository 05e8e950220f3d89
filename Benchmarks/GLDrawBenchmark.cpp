// The OpenGL device's overhead over plain GL calls, headless on the software driver (EGL surfaceless), with a tiny
// viewport so that rasterisation does not hide the CPU side, and glFinish closing every timed block.
//
// Draws: 10,000 draws of a small mesh from the device's own buffer object (NewVBO, drawn with DrawVBO as meshes
// draw) against the same draws as plain calls on the same buffers (binds, pointers, glDrawElements).
// Counters: draws per second of each, and "device_vs_raw", the device's share of plain GL's speed (1 would be
// plain GL's speed; the aim is 0.8 or better).
//
// Redundant states: the same blend, depth and raster state objects applied 10,000 times through the device's state
// cache, against plain GL switching the same kinds of state between two values each time (real changes).
// Matrices: the same view and world matrices loaded 10,000 times through the device, against plain GL loading
// alternating matrices with the calls the device makes (a view load resets the world matrix, so the device sends
// both every time, and this is the cost of its bookkeeping on top of the same calls). Counters: operations per second
// of each and "device_vs_raw" as above.

#include "Benchmarks/HeadlessGLSession.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/opengl/GLBufferVBO.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/Math/Matrix4x4.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace
{
constexpr int kOperations = 10000;
constexpr int kViewportSize = 2;

// Plain GL, looked up through the platform as the device's own table is.
struct RawGL
{
    void(APIENTRY* BindBuffer)(GLenum, GLuint) = nullptr;
    void(APIENTRY* VertexPointer)(GLint, GLenum, GLsizei, const void*) = nullptr;
    void(APIENTRY* NormalPointer)(GLenum, GLsizei, const void*) = nullptr;
    void(APIENTRY* ColorPointer)(GLint, GLenum, GLsizei, const void*) = nullptr;
    void(APIENTRY* EnableClientState)(GLenum) = nullptr;
    void(APIENTRY* DrawElements)(GLenum, GLsizei, GLenum, const void*) = nullptr;
    void(APIENTRY* Enable)(GLenum) = nullptr;
    void(APIENTRY* Disable)(GLenum) = nullptr;
    void(APIENTRY* BlendFunc)(GLenum, GLenum) = nullptr;
    void(APIENTRY* AlphaFunc)(GLenum, GLfloat) = nullptr;
    void(APIENTRY* DepthFunc)(GLenum) = nullptr;
    void(APIENTRY* DepthMask)(GLboolean) = nullptr;
    void(APIENTRY* CullFace)(GLenum) = nullptr;
    void(APIENTRY* PolygonOffset)(GLfloat, GLfloat) = nullptr;
    void(APIENTRY* MatrixMode)(GLenum) = nullptr;
    void(APIENTRY* LoadMatrixf)(const GLfloat*) = nullptr;
    void(APIENTRY* Finish)() = nullptr;

    bool Load(const GLPlatform& platform)
    {
        GLEntryPointLoader load(platform);
        load(BindBuffer, "glBindBuffer");
        load(VertexPointer, "glVertexPointer");
        load(NormalPointer, "glNormalPointer");
        load(ColorPointer, "glColorPointer");
        load(EnableClientState, "glEnableClientState");
        load(DrawElements, "glDrawElements");
        load(Enable, "glEnable");
        load(Disable, "glDisable");
        load(BlendFunc, "glBlendFunc");
        load(AlphaFunc, "glAlphaFunc");
        load(DepthFunc, "glDepthFunc");
        load(DepthMask, "glDepthMask");
        load(CullFace, "glCullFace");
        load(PolygonOffset, "glPolygonOffset");
        load(MatrixMode, "glMatrixMode");
        load(LoadMatrixf, "glLoadMatrixf");
        load(Finish, "glFinish");
        return load.LoadedAll();
    }
};

// A unit cube with a normal and a colour per corner of each face: 24 vertices, 36 indices.
struct CubeMesh
{
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<UInt32> colors;
    std::vector<UInt16> indices;

    CubeMesh()
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            for (float side : {-1.0f, 1.0f})
            {
                const auto first = UInt16(colors.size());
                for (int corner = 0; corner < 4; ++corner)
                {
                    float p[3];
                    p[axis] = side * 0.5f;
                    p[(axis + 1) % 3] = (corner & 1) != 0 ? 0.5f : -0.5f;
                    p[(axis + 2) % 3] = (corner & 2) != 0 ? 0.5f : -0.5f;
                    positions.insert(positions.end(), {p[0], p[1], p[2]});
                    float n[3] = {0.0f, 0.0f, 0.0f};
                    n[axis] = side;
                    normals.insert(normals.end(), {n[0], n[1], n[2]});
                    colors.push_back(0xff000000u | (0x40u << (8 * axis)));
                }
                indices.insert(indices.end(), {first, UInt16(first + 1), UInt16(first + 2), UInt16(first + 2),
                                               UInt16(first + 1), UInt16(first + 3)});
            }
        }
    }

    VBOVertexInput Input()
    {
        VBOVertexInput input;
        input.channels[kVertexChannelPosition] = positions.data();
        input.channels[kVertexChannelNormal] = normals.data();
        input.channels[kVertexChannelColor] = colors.data();
        input.vertexCount = int(colors.size());
        return input;
    }
};

HeadlessGLSession<RawGL> s_Session;

bool StartSession()
{
    if (!s_Session.Start())
        return false;
    s_Session.device->SetViewport(0, 0, kViewportSize, kViewportSize);
    return true;
}

// The device takes its contexts and the platform with it.
void EndSession()
{
    DestroyGfxDevice();
}

// The rates of kOperations per iteration through the device and as plain GL ("device_<what>_per_s",
// "raw_<what>_per_s") and "device_vs_raw", plain GL's time over the device's.
void ReportAgainstRaw(benchmark::State& state, const char* what, double deviceSeconds, double rawSeconds)
{
    ReportRates(state, kOperations, what, "device", deviceSeconds, "raw", rawSeconds);
}

void BM_DrawSmallMesh(benchmark::State& state)
{
    GfxDeviceGL& device = *s_Session.device;
    const RawGL& gl = s_Session.raw;
    if (!GetDeviceCaps().supportsVBO)
    {
        state.SkipWithError("the driver has no buffer objects");
        return;
    }
    CubeMesh mesh;
    VBO* vbo = device.NewVBO();
    const VBOVertexInput input = mesh.Input();
    vbo->UpdateVertexData(input);
    VBOIndexInput indices;
    indices.indices = mesh.indices.data();
    indices.count = int(mesh.indices.size());
    vbo->UpdateIndexData(indices);

    VertexChannelBindings bindings;
    bindings.slots[kVertexTargetVertex] = kVertexChannelPosition;
    bindings.slots[kVertexTargetNormal] = kVertexChannelNormal;
    bindings.slots[kVertexTargetColor] = kVertexChannelColor;
    bindings.targetMask = (1u << kVertexTargetVertex) | (1u << kVertexTargetNormal) | (1u << kVertexTargetColor);
    bindings.sourceMask = input.ChannelMask();

    // The plain draws use the very buffers and layout the device filled.
    const auto& buffers = static_cast<const GLBufferVBO&>(*vbo);
    const GLuint vertexBuffer = buffers.VertexBufferName();
    const GLuint indexBuffer = buffers.IndexBufferName();
    const GLsizei stride = buffers.Stride();
    auto offset = [&](int channel)
    { return reinterpret_cast<const void*>(std::uintptr_t(buffers.ChannelOffset(channel))); };
    const void* positionOffset = offset(kVertexChannelPosition);
    const void* normalOffset = offset(kVertexChannelNormal);
    const void* colorOffset = offset(kVertexChannelColor);
    const int indexCount = int(mesh.indices.size());
    const int vertexCount = int(mesh.colors.size());

    auto deviceDraws = [&](int count)
    {
        for (int i = 0; i < count; ++i)
            vbo->DrawVBO(bindings, 0, indexCount, 0, indexCount / 3, 0, vertexCount, 0, input.ChannelMask());
    };
    auto rawDraws = [&](int count)
    {
        for (int i = 0; i < count; ++i)
        {
            gl.BindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
            gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
            gl.VertexPointer(3, GL_FLOAT, stride, positionOffset);
            gl.NormalPointer(GL_FLOAT, stride, normalOffset);
            gl.ColorPointer(4, GL_UNSIGNED_BYTE, stride, colorOffset);
            gl.DrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr);
        }
    };
    // The driver compiles its code for this vertex layout and grows its heap on the first draws; whichever block
    // came first would pay for that.
    deviceDraws(kOperations);
    rawDraws(kOperations);
    gl.Finish();

    double deviceSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state)
    {
        // The plain block below changes bindings behind the device's back; it starts from a known state.
        device.InvalidateState();
        device.GetFrameStats().ClearFrameStats();
        gl.Finish();
        auto start = std::chrono::steady_clock::now();
        deviceDraws(kOperations);
        gl.Finish();
        deviceSeconds += SecondsSince(start);

        gl.EnableClientState(GL_VERTEX_ARRAY);
        gl.EnableClientState(GL_NORMAL_ARRAY);
        gl.EnableClientState(GL_COLOR_ARRAY);
        gl.Finish();
        start = std::chrono::steady_clock::now();
        rawDraws(kOperations);
        gl.Finish();
        rawSeconds += SecondsSince(start);
    }
    device.FreeVBO(vbo);
    device.InvalidateState();

    ReportAgainstRaw(state, "draws", deviceSeconds, rawSeconds);
}
BENCHMARK(BM_DrawSmallMesh)->Unit(benchmark::kMillisecond);

void BM_RedundantStateObjects(benchmark::State& state)
{
    GfxDeviceGL& device = *s_Session.device;
    const RawGL& gl = s_Session.raw;
    BlendStateDesc blendDesc;
    blendDesc.srcBlend = kBlendSrcAlpha;
    blendDesc.dstBlend = kBlendOneMinusSrcAlpha;
    blendDesc.alphaTest = kFuncGreater;
    const DeviceBlendState* blend = device.MakeBlendState(blendDesc);
    const DeviceDepthState* depth = device.MakeDepthState(DepthStateDesc{false, kFuncLEqual});
    const DeviceRasterState* raster = device.MakeRasterState(RasterStateDesc{kCullFront, 2, 1.5f});

    double deviceSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state)
    {
        // Sent once untimed, so every timed set is one the cache already holds.
        device.InvalidateState();
        device.ApplyBlendState(blend, 0.5f);
        device.ApplyDepthState(depth);
        device.ApplyRasterState(raster);
        gl.Finish();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kOperations; ++i)
        {
            device.ApplyBlendState(blend, 0.5f);
            device.ApplyDepthState(depth);
            device.ApplyRasterState(raster);
        }
        gl.Finish();
        deviceSeconds += SecondsSince(start);

        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kOperations; ++i)
        {
            const bool odd = (i & 1) != 0;
            if (odd)
                gl.Enable(GL_BLEND);
            else
                gl.Disable(GL_BLEND);
            gl.BlendFunc(GL_SRC_ALPHA, odd ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE);
            gl.AlphaFunc(odd ? GL_GREATER : GL_GEQUAL, 0.5f);
            gl.DepthFunc(odd ? GL_LEQUAL : GL_LESS);
            gl.DepthMask(odd ? GL_FALSE : GL_TRUE);
            gl.CullFace(odd ? GL_FRONT : GL_BACK);
            gl.PolygonOffset(odd ? 1.5f : 0.0f, odd ? 2.0f : 0.0f);
        }
        gl.Finish();
        rawSeconds += SecondsSince(start);
    }
    device.InvalidateState();

    ReportAgainstRaw(state, "sets", deviceSeconds, rawSeconds);
}
BENCHMARK(BM_RedundantStateObjects)->Unit(benchmark::kMillisecond);

void BM_RedundantMatrices(benchmark::State& state)
{
    GfxDeviceGL& device = *s_Session.device;
    const RawGL& gl = s_Session.raw;
    Matrix4x4f view[2];
    Matrix4x4f world[2];
    for (int m = 0; m < 2; ++m)
    {
        for (int i = 0; i < 16; ++i)
        {
            view[m][i] = (i % 5 == 0 ? 1.0f : 0.0f) + 0.01f * float(m + i);
            world[m][i] = (i % 5 == 0 ? 2.0f : 0.0f) + 0.02f * float(m + i);
        }
    }

    double deviceSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state)
    {
        device.InvalidateState();
        device.LoadViewMatrix(view[0].GetPtr());
        device.LoadWorldMatrix(world[0].GetPtr());
        gl.Finish();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kOperations; ++i)
        {
            device.LoadViewMatrix(view[0].GetPtr());
            device.LoadWorldMatrix(world[0].GetPtr());
        }
        gl.Finish();
        deviceSeconds += SecondsSince(start);

        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kOperations; ++i)
        {
            // The device loads view x world as one matrix, multiplied on the CPU.
            Matrix4x4f worldView;
            MatrixProduct4x4(view[i & 1], world[i & 1], worldView);
            gl.MatrixMode(GL_MODELVIEW);
            gl.LoadMatrixf(view[i & 1].GetPtr());
            gl.LoadMatrixf(worldView.GetPtr());
        }
        gl.Finish();
        rawSeconds += SecondsSince(start);
    }
    device.InvalidateState();

    ReportAgainstRaw(state, "sets", deviceSeconds, rawSeconds);
}
BENCHMARK(BM_RedundantMatrices)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return RunHeadlessBenchmarks(argc, argv, StartSession, EndSession);
}
