#pragma once
// RecordingGfxDevice: a render device for tests of call order. Every operation of the operation list that changes
// something is logged as one line, its name and its arguments ("Clear(7, [0 0 0 1], 1, 0)"), and then answered by
// RecordingGfxDeviceBase: as the null device answers it, except that state objects are really cached per
// descriptor, the matrices, viewport and scissor read back as they were set, and render surfaces are real records
// that can be bound and freed.
//
// Arguments print as: integers and floats with %g, bools as true/false, pointers as "null" or "ptr", references to
// records as "ptr", float arrays in brackets; state descriptors, lights and fog print their fields, a pointer to a
// surface or combiner handle the handle it points at, a vertex input its vertex count, a string its text. Queries
// and calls made of logged operations (the quiet kinds of the list), the statistics slots and the non-virtual
// members are not logged. Calls may come from several threads (NewTextureID does).

#include "Runtime/GfxDevice/NullGfxDevice.h"

#include <mutex>
#include <string>
#include <vector>

class RecordingGfxDeviceBase : public NullGfxDevice
{
public:
    const DeviceBlendState* MakeBlendState(const BlendStateDesc& desc) override { return m_BlendStates.Make(desc); }
    const DeviceDepthState* MakeDepthState(const DepthStateDesc& desc) override { return m_DepthStates.Make(desc); }
    const DeviceStencilState* MakeStencilState(const StencilStateDesc& desc) override
    {
        return m_StencilStates.Make(desc);
    }
    const DeviceRasterState* MakeRasterState(const RasterStateDesc& desc) override { return m_RasterStates.Make(desc); }
    // What was set, as every back end reads it back (the null device reads zero instead).
    void ReadWorldViewMatrix(float out[16]) const override { GfxDevice::ReadWorldViewMatrix(out); }
    const float* ReadWorldMatrix() const override { return GfxDevice::ReadWorldMatrix(); }
    const float* ReadViewMatrix() const override { return GfxDevice::ReadViewMatrix(); }
    const float* ReadProjectionMatrix() const override { return GfxDevice::ReadProjectionMatrix(); }
    void GetViewport(int out[4]) const override { GfxDevice::GetViewport(out); }
    bool IsScissorEnabled() const override { return GfxDevice::IsScissorEnabled(); }
    void GetScissorRect(int out[4]) const override { GfxDevice::GetScissorRect(out); }
    RenderSurfaceHandle NewColorSurface(TextureID texture, int width, int height, RenderTextureFormat format,
                                        UInt32 flags) override;
    RenderSurfaceHandle NewDepthSurface(TextureID depthTexture, int width, int height, int depthFormat,
                                        UInt32 flags) override;
    void FreeRenderSurface(RenderSurfaceHandle* handle) override;
    bool BindRenderTargets(int count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int face) override;
    RenderSurfaceHandle ActiveColorSurface(int index) override { return index == 0 ? m_ActiveColor : nullptr; }
    RenderSurfaceHandle ActiveDepthSurface() override { return m_ActiveDepth; }
    // Answers GetRenderer with another device kind, for the paths that branch on it (the null kind by default).
    void ReportKind(GfxBackendKind kind) { m_Renderer = kind; }

private:
    DeviceStateCache<BlendStateDesc, DeviceBlendState> m_BlendStates;
    DeviceStateCache<DepthStateDesc, DeviceDepthState> m_DepthStates;
    DeviceStateCache<StencilStateDesc, DeviceStencilState> m_StencilStates;
    DeviceStateCache<RasterStateDesc, DeviceRasterState> m_RasterStates;
    RenderSurfaceHandle m_ActiveColor = nullptr;
    RenderSurfaceHandle m_ActiveDepth = nullptr;
};

class RecordingGfxDevice : public RecordingGfxDeviceBase
{
public:
    // Every logged call, oldest first.
    const std::vector<std::string>& Calls() const { return m_Calls; }
    // Only the calls whose name is `name` (the text before "(").
    std::vector<std::string> CallsNamed(const std::string& name) const;
    void ClearCalls() { m_Calls.clear(); }

#define TAVIX_GFX_OPERATION(kind, ret, name, params, args) TAVIX_GFX_RECORDED_##kind(ret, name, params)
#define TAVIX_GFX_RECORDED_Backend(ret, name, params) ret name params override;
#define TAVIX_GFX_RECORDED_Shared(ret, name, params) ret name params override;
#define TAVIX_GFX_RECORDED_BackendQuiet(ret, name, params)
#define TAVIX_GFX_RECORDED_SharedQuiet(ret, name, params)
#define TAVIX_GFX_RECORDED_Hook(ret, name, params)
#include "Runtime/GfxDevice/GfxDeviceOperations.h"
#undef TAVIX_GFX_OPERATION
#undef TAVIX_GFX_RECORDED_Backend
#undef TAVIX_GFX_RECORDED_Shared
#undef TAVIX_GFX_RECORDED_BackendQuiet
#undef TAVIX_GFX_RECORDED_SharedQuiet
#undef TAVIX_GFX_RECORDED_Hook

protected:
    // Logs a line as it stands (for a derived device that issues recorded calls again).
    void RecordLine(std::string line);

private:
    // Formats one call's arguments into its line and logs it.
    struct CallLine
    {
        RecordingGfxDevice& device;
        const char* name;
        template <class... Args> void operator()(const Args&... args) const;
    };
    CallLine Record(const char* name)
    {
        return CallLine{*this, name};
    }

    // Texture names may be asked for from any thread; the log is read once the callers are done.
    std::mutex m_CallsLock;
    std::vector<std::string> m_Calls;
};
