#pragma once
// The null device of batch mode, the inert device it is made on, and their vertex buffers.

#include "Runtime/GfxDevice/GfxDevice.h"

// InertGfxDevice: every operation that a back end must implement, made from the operation list, does nothing and
// answers zero, false or null, so a device that is no real back end overrides only what it answers otherwise.
class InertGfxDevice : public GfxDevice
{
public:
#define TAVIX_GFX_OPERATION(kind, ret, name, params, args) TAVIX_GFX_INERT_##kind(ret, name, params)
#define TAVIX_GFX_INERT_Backend(ret, name, params) ret name params override;
#define TAVIX_GFX_INERT_BackendQuiet(ret, name, params) ret name params override;
#define TAVIX_GFX_INERT_Shared(ret, name, params)
#define TAVIX_GFX_INERT_SharedQuiet(ret, name, params)
#define TAVIX_GFX_INERT_Hook(ret, name, params)
#include "Runtime/GfxDevice/GfxDeviceOperations.h"
#undef TAVIX_GFX_INERT_Backend
#undef TAVIX_GFX_INERT_BackendQuiet
#undef TAVIX_GFX_INERT_Hook

protected:
#define TAVIX_GFX_INERT_Backend(ret, name, params)
#define TAVIX_GFX_INERT_BackendQuiet(ret, name, params)
#define TAVIX_GFX_INERT_Hook(ret, name, params) ret name params override;
#include "Runtime/GfxDevice/GfxDeviceOperations.h"
#undef TAVIX_GFX_OPERATION
#undef TAVIX_GFX_INERT_Backend
#undef TAVIX_GFX_INERT_BackendQuiet
#undef TAVIX_GFX_INERT_Shared
#undef TAVIX_GFX_INERT_SharedQuiet
#undef TAVIX_GFX_INERT_Hook
};

// NullGfxDevice: the device of batch mode. It accepts every operation and draws nothing, yet hands out valid
// objects, texture names and buffers, so everything that renders (cameras, materials, meshes, skinning) still runs
// without a window or a graphics API. Its matrices read as zero and its viewport and scissor as {0, 0, 1, 1},
// whatever was set; pixel read-backs answer false: there are no pixels to read. Always created directly, never
// behind the threaded client. Owns its per-frame buffer, made on first use.
class NullGfxDevice : public InertGfxDevice
{
public:
    NullGfxDevice();
    ~NullGfxDevice() override;

    // One fixed object per state kind, whatever the descriptor.
    const DeviceBlendState* MakeBlendState(const BlendStateDesc&) override;
    const DeviceDepthState* MakeDepthState(const DepthStateDesc&) override;
    const DeviceStencilState* MakeStencilState(const StencilStateDesc&) override;
    const DeviceRasterState* MakeRasterState(const RasterStateDesc&) override;
    void ReadWorldViewMatrix(float out[16]) const override;
    const float* ReadWorldMatrix() const override;
    const float* ReadViewMatrix() const override;
    const float* ReadProjectionMatrix() const override;
    void GetViewport(int out[4]) const override;
    bool IsScissorEnabled() const override { return false; }
    void GetScissorRect(int out[4]) const override;
    // A non-null handle that stands for nothing.
    TextureCombinersHandle BuildCombiners(int, const CombinerStage*, const RuntimePropertySheet*, bool, bool) override;
    void ReleaseCombiners(TextureCombinersHandle* handle) override;
    void ReleaseSubProgram(SubProgram* program) override;
    VBO* NewVBO() override;
    ChunkedVBO* GetChunkedVBO() override;
    void FreeRenderSurface(RenderSurfaceHandle* handle) override;

private:
    ChunkedVBO* m_ChunkedVBO = nullptr;
};

// Writes the null device's capabilities and logs them, then builds the device (made with kMemRenderer).
GfxDevice* CreateNullGfxDevice();

// A vertex buffer of the null device: draws nothing; as the output of skinning it keeps an interleaved CPU copy of
// the vertex data, which MapVertexStream hands out.
class NullVBO : public VBO
{
public:
    ~NullVBO() override;

    void UpdateVertexData(const VBOVertexInput& input) override;
    void UpdateIndexData(const VBOIndexInput&) override {}
    void DrawVBO(const VertexChannelBindings&, int, int, int, int, int, int, UInt32, UInt32) override {}
    void DrawCustomIndexed(const VertexChannelBindings&, const UInt16*, int, int, int, int, int, int, UInt32,
                           UInt32) override
    {
    }
    void Recreate() override {}
    bool MapVertexStream(VBOVertexInput& outLayout) override;
    void UnmapVertexStream() override { m_IsMapped = false; }
    bool IsVertexBufferLost() const override { return false; }
    int GetRuntimeMemorySize() const override { return 0; }

    const VBOVertexInput& GetLayout() const { return m_Layout; }

private:
    VBOVertexInput m_Layout;
    UInt8* m_Buffer = nullptr;
    std::size_t m_BufferSize = 0;
};

// The null device's per-frame buffer: growable CPU buffers (freed and re-allocated, never shrunk).
class NullChunkedVBO : public ChunkedVBO
{
public:
    ~NullChunkedVBO() override;

    bool GetChunk(UInt32 channelMask, int maxVertices, int maxIndices, int mode, void** outVertices,
                  UInt16** outIndices) override;
    void ReleaseChunk(int usedVertices, int usedIndices) override;
    void DrawChunk(const VertexChannelBindings&, int) override {}

    UInt32 GetChannelMask() const { return m_ChannelMask; }
    int GetStride() const { return m_Stride; }
    std::size_t GetVertexCapacity() const { return m_VertexCapacity; }
    std::size_t GetIndexCapacity() const { return m_IndexCapacity; }

private:
    UInt32 m_ChannelMask = 0;
    int m_Stride = 0;
    int m_Mode = 0;
    int m_UsedVertices = 0;
    int m_UsedIndices = 0;
    UInt8* m_Vertices = nullptr;
    std::size_t m_VertexCapacity = 0;
    UInt16* m_Indices = nullptr;
    std::size_t m_IndexCapacity = 0;
    bool m_Open = false;
};
