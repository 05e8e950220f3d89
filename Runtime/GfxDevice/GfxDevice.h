#pragma once
// GfxDevice: the abstract render device. Every piece of drawing code reaches the graphics API only through the one
// process-wide device that CurrentGfxDevice returns; the back ends (OpenGL, OpenGL ES, Direct3D, the null device)
// and the threaded client derive from it.
//
// Its virtual operations are declared from the one list in GfxDeviceOperations.h, which says of each whether every
// back end implements it or GfxDevice does for all of them: a new back end implements the Backend and BackendQuiet
// entries (state objects, the fixed-function calls, texture stages, programs, buffers, surfaces, uploads,
// immediate mode, read-back, present) and the Hook entries (matrices, viewport, scissor, applied state objects); every
// Shared and SharedQuiet entry has its default here, which a back end overrides only where its API differs. The base
// owns what every back end would otherwise track alike: the loaded world, view and projection matrices, the viewport,
// the scissor rectangle and the state objects applied (a back end implements only the hooks that send them to its API),
// the built-in parameter block, the fog cache, the frame statistics (current and saved), the no-program matrix table
// and the head of the list of live vertex buffers (which it detaches, never deletes, on destruction).

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceStates.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/EngineString.h"

enum GpuProgramTextKind : SInt32; // GpuProgram.h
struct TexEnvStageState;

// An argument that points at N floats: it passes on as the pointer, and tells whoever copies or prints a call how
// many values it carries.
template <int N> struct GfxFloats
{
    const float* values;
    operator const float*() const { return values; }
};

class GfxDevice
{
public:
    GfxDevice();
    // Detaches the live vertex buffers and lets go of the built-in texture environments.
    virtual ~GfxDevice();
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

#define TAVIX_GFX_DECLARE_Backend(ret, name, params) virtual ret name params = 0;
#define TAVIX_GFX_DECLARE_BackendQuiet(ret, name, params) virtual ret name params = 0;
#define TAVIX_GFX_DECLARE_Shared(ret, name, params) virtual ret name params;
#define TAVIX_GFX_DECLARE_SharedQuiet(ret, name, params) virtual ret name params;
#define TAVIX_GFX_DECLARE_Hook(ret, name, params)
#define TAVIX_GFX_OPERATION(kind, ret, name, params, args) TAVIX_GFX_DECLARE_##kind(ret, name, params)
#include "Runtime/GfxDevice/GfxDeviceOperations.h"
#undef TAVIX_GFX_OPERATION
#undef TAVIX_GFX_DECLARE_Backend
#undef TAVIX_GFX_DECLARE_BackendQuiet
#undef TAVIX_GFX_DECLARE_Shared
#undef TAVIX_GFX_DECLARE_SharedQuiet
#undef TAVIX_GFX_DECLARE_Hook

    // --- Non-virtual members ---
    // Links a buffer into the live list, unlinking it from any list first.
    void RegisterVBO(VBO* vbo);
    // Re-creates every live buffer, then the per-frame buffer.
    void RecreateAllVBOs();
    // Lets every live buffer release its API buffers before a device reset.
    void ReleaseAllVBOBuffers();
    // The number of live buffers.
    std::size_t LiveVBOCount() const
    {
        return m_VBOList.Count();
    }

    GfxBackendKind GetRenderer() const
    {
        return m_Renderer;
    }
    BuiltinParams& GetBuiltinParamValues()
    {
        return m_BuiltinParamValues;
    }
    const BuiltinParams& GetBuiltinParamValues() const
    {
        return m_BuiltinParamValues;
    }
    const FogParams& GetFogParams() const
    {
        return m_FogParams;
    }
    GfxDeviceStats& GetFrameStats()
    {
        return m_Stats;
    }
    const GfxDeviceStats& GetSavedStats() const
    {
        return m_SavedStats;
    }
    const GfxDeviceMemoryStats& GetMemoryStats() const
    {
        return m_MemoryStats;
    }
    RenderTexture* GetActiveRenderTexture() const
    {
        return m_ActiveRenderTexture;
    }
    void SetActiveRenderTexture(RenderTexture* texture)
    {
        m_ActiveRenderTexture = texture;
    }
    // The state objects last applied and their references, so that applying them again sends nothing. A back end
    // nulls one when its API state changed behind it (a clear re-enables a write mask), so that the next apply
    // sends it again, and forgets them all when it invalidates its state.
    struct AppliedStates
    {
        const DeviceBlendState* blend = nullptr;
        float alphaRef = -1.0f;
        const DeviceDepthState* depth = nullptr;
        const DeviceStencilState* stencil = nullptr;
        int stencilRef = -1;
    };
    const AppliedStates& GetAppliedStates() const
    {
        return m_AppliedStates;
    }
    const BuiltinMatrixParamIndices& GetNoProgramMatrixIndices() const
    {
        return m_NoProgramMatrixIndices;
    }
    bool UsesOpenGLConventions() const
    {
        return m_UsesOpenGLConventions;
    }
    bool NeedsHalfTexelOffset() const
    {
        return m_NeedsHalfTexelOffset;
    }
    int GetMaxQueuedFrames() const
    {
        return m_MaxQueuedFrames;
    }

protected:
#define TAVIX_GFX_OPERATION(kind, ret, name, params, args) TAVIX_GFX_DECLARE_HOOK_##kind(ret, name, params)
#define TAVIX_GFX_DECLARE_HOOK_Backend(ret, name, params)
#define TAVIX_GFX_DECLARE_HOOK_BackendQuiet(ret, name, params)
#define TAVIX_GFX_DECLARE_HOOK_Shared(ret, name, params)
#define TAVIX_GFX_DECLARE_HOOK_SharedQuiet(ret, name, params)
#define TAVIX_GFX_DECLARE_HOOK_Hook(ret, name, params) virtual ret name params = 0;
#include "Runtime/GfxDevice/GfxDeviceOperations.h"
#undef TAVIX_GFX_OPERATION
#undef TAVIX_GFX_DECLARE_HOOK_Backend
#undef TAVIX_GFX_DECLARE_HOOK_BackendQuiet
#undef TAVIX_GFX_DECLARE_HOOK_Shared
#undef TAVIX_GFX_DECLARE_HOOK_SharedQuiet
#undef TAVIX_GFX_DECLARE_HOOK_Hook

    // Builds the program of a text whose kind runs on this device; text starts after the kind's skipped prefix.
    // Null by default: a device without programs of its own makes none.
    virtual GpuProgram* CreateGpuProgram(GpuProgramTextKind kind, SubProgram* owner, const char* text,
                                         ShaderErrors& errors);

    // The fog cache helpers of the OpenGL-family devices.
    void DisableFogParams();
    void InvalidateFogParams();

    BuiltinParams m_BuiltinParamValues;
    FogParams m_FogParams;
    GfxDeviceStats m_Stats;
    GfxDeviceStats m_SavedStats;
    GfxDeviceMemoryStats m_MemoryStats; // written by the back ends that count
    GfxBackendKind m_Renderer = kGfxBackendNull;
    RenderTexture* m_ActiveRenderTexture = nullptr; // written by the render-texture code, not by the device
    const BuiltinMatrixParamIndices* m_BuiltinMatrixIndices[2];
    BuiltinMatrixParamIndices m_NoProgramMatrixIndices;
    bool m_UsesOpenGLConventions = false;
    bool m_NeedsHalfTexelOffset = false;
    int m_MaxQueuedFrames = -1;
    List<VBO> m_VBOList;
    // The matrices as loaded, the viewport and the scissor rectangle, whatever the back end.
    Matrix4x4f m_WorldMatrix = Matrix4x4f::identity;
    Matrix4x4f m_ViewMatrix = Matrix4x4f::identity;
    Matrix4x4f m_ProjectionMatrix = Matrix4x4f::identity;
    int m_Viewport[4] = {};
    int m_ScissorRect[4] = {};
    bool m_ScissorEnabled = false;
    AppliedStates m_AppliedStates;
};

// The current device (null before start-up and after DestroyGfxDevice).
GfxDevice& CurrentGfxDevice();
// Whether a current device exists.
bool HasGfxDevice();
// Stores the current device (start-up only).
void SetGfxDevice(GfxDevice* device);
// Deletes the current device and clears the global.
void DestroyGfxDevice();
// The back end behind the threaded client when one is set, else the current device.
GfxDevice& BackendGfxDevice();
// Stores the back end made on the render thread and records the calling thread as the render thread.
void SetBackendGfxDevice(GfxDevice* device);
// Records the calling thread as the render thread.
void SetRenderThread();
// Deletes the back end behind the client and clears its global.
void DestroyBackendGfxDevice();
// Whether the calling thread has the given identifier.
bool IsRenderThread(ThreadId renderThread);
// The recorded render thread (0 when none).
ThreadId GetRenderThreadId();

// Sends a prepared texture stage to the back-end device: the texture, its coordinate transform (units 0-7 only) and
// the mip bias.
void ApplyTexEnvStage(int unit, const TexEnvStageState& state);

// For code that must call the graphics API directly: takes device ownership on construction when a back end
// behind a client exists and the calling thread is not the render thread, and gives it back on destruction.
class GfxDeviceOwnershipScope
{
public:
    GfxDeviceOwnershipScope();
    ~GfxDeviceOwnershipScope();
    GfxDeviceOwnershipScope(const GfxDeviceOwnershipScope&) = delete;
    GfxDeviceOwnershipScope& operator=(const GfxDeviceOwnershipScope&) = delete;

private:
    bool m_Acquired = false;
};

// The projection as an API without OpenGL conventions uses it: Y negated when flipY, depth mapped from -1..1 to
// 0..1 (Z row := half Z row + half W row). Unchanged with OpenGL conventions.
void MakeDeviceProjectionMatrix(const float in[16], float out[16], bool usesOpenGLConventions, bool flipY);
// Depth format of a bit count: 0 for 0 or less, 1 up to 16, else 2.
int DepthBitsToFormat(int bits);
