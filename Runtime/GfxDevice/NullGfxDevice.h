#pragma once
// NullGfxDevice: the device of batch mode. It accepts every operation and draws nothing, yet hands out valid
// objects, texture names and buffers, so everything that renders (cameras, materials, meshes, skinning) still runs
// without a window or a graphics API. Pixel read-backs answer false: there are no pixels to read. Always created
// directly, never behind the threaded client. Owns its per-frame buffer, made on first use.

#include "Runtime/GfxDevice/GfxDevice.h"

class NullGfxDevice : public GfxDevice
{
public:
    NullGfxDevice();
    ~NullGfxDevice() override;

    void InvalidateState() override {}
    void OnRenderLoopStart() override {}
    void Clear(UInt32, const float[4], float, int) override {}
    void SetFlipProjectionY(bool) override {}
    const DeviceBlendState* MakeBlendState(const BlendStateDesc&) override;
    const DeviceDepthState* MakeDepthState(const DepthStateDesc&) override;
    const DeviceStencilState* MakeStencilState(const StencilStateDesc&) override;
    const DeviceRasterState* MakeRasterState(const RasterStateDesc&) override;
    void ApplyBlendState(const DeviceBlendState*, float) override {}
    void ApplyRasterState(const DeviceRasterState*) override {}
    void ApplyDepthState(const DeviceDepthState*) override {}
    void ApplyStencilState(const DeviceStencilState*, int) override {}
    void EnableSRGBWrite(bool) override {}
    void SetRevertBackfacing(bool) override {}
    void LoadWorldMatrix(const float[16]) override {}
    void LoadViewMatrix(const float[16]) override {}
    void LoadProjectionMatrix(const float[16], bool) override {}
    void ReadWorldViewMatrix(float out[16]) const override;
    const float* ReadWorldMatrix() const override;
    const float* ReadViewMatrix() const override;
    const float* ReadProjectionMatrix() const override;
    const float* ReadDeviceProjectionMatrix() const override;
    void SetNormalizationAndFlip(int, bool) override {}
    void SetFixedLighting(bool, bool, int) override {}
    void SetFixedMaterial(const float[4], const float[4], const float[4], const float[4], float) override {}
    void SetVertexColor(const float[4]) override {}
    void SetViewport(int, int, int, int) override {}
    void GetViewport(int out[4]) const override;
    void SetScissorRect(int, int, int, int) override {}
    void DisableScissor() override {}
    bool IsScissorEnabled() const override { return false; }
    void GetScissorRect(int out[4]) const override;
    TextureCombinersHandle BuildCombiners(int, const CombinerStage*, const RuntimePropertySheet*, bool, bool) override;
    void ReleaseCombiners(TextureCombinersHandle* handle) override;
    void ApplyCombiners(TextureCombinersHandle, const RuntimePropertySheet*) override {}
    void BindTextureUnit(int, TextureID, TextureDimension) override {}
    void SetSamplerParams(TextureID, TextureDimension, int, int, int, bool, int) override {}
    void SetUnitMipBias(int, float) override {}
    void SetUnitTexTransform(int, TextureDimension, TexGenMode, bool, const float[16]) override {}
    void ApplyPropertyBlock(const MaterialPropertyBlock&) override {}
    void BindGpuPrograms(SubProgram*, SubProgram*, const RuntimePropertySheet*) override {}
    bool IsGpuProgramBound(int) const override { return false; }
    void ReleaseSubProgram(SubProgram* program) override;
    void DisableLightsFrom(int) override {}
    void SetFixedLight(int, const FixedLightData&) override {}
    void SetAmbientColor(const float[4]) override {}
    void SetFogParams(const FogParams&) override {}
    void DisableFog() override {}
    VBO* NewVBO() override;
    ChunkedVBO* GetChunkedVBO() override;
    RenderSurfaceHandle NewColorSurface(TextureID, int, int, RenderTextureFormat, UInt32) override { return nullptr; }
    RenderSurfaceHandle NewDepthSurface(TextureID, int, int, int, UInt32) override { return nullptr; }
    void FreeRenderSurface(RenderSurfaceHandle* handle) override;
    bool BindRenderTargets(int, RenderSurfaceHandle*, RenderSurfaceHandle, int) override { return false; }
    RenderSurfaceHandle ActiveColorSurface(int) override { return nullptr; }
    RenderSurfaceHandle ActiveDepthSurface() override { return nullptr; }
    void SendTexture2D(TextureID, TextureDimension, const UInt8*, int, int, int, TextureFormat, int, UInt32, int, int,
                       int) override
    {
    }
    void SendTexture2DRegion(TextureID, const UInt8*, int, int, int, int, int, int, TextureFormat, int) override {}
    void SendTextureCube(TextureID, const UInt8*, int, int, int, TextureFormat, int, int, int) override {}
    void SendTexture3D(TextureID, const UInt8*, int, int, int, int, TextureFormat, int, int) override {}
    void FreeTexture(TextureID) override {}
    void BeginFrame() override {}
    void EndFrame() override {}
    bool NeedsBeginFrame() const override { return false; }
    void PresentFrame() override {}
    bool IsValidState() const override { return true; }
    void WaitForGPU() override {}
    void ImmVertex(float, float, float) override {}
    void ImmNormal(float, float, float) override {}
    void ImmColor(float, float, float, float) override {}
    void ImmTexCoordAll(float, float, float) override {}
    void ImmTexCoord(int, float, float, float) override {}
    void ImmBegin(GfxPrimitiveType) override {}
    void ImmEnd() override {}
    bool ReadScreenRGBA32(int, int, int, int, UInt8*) override { return false; }
    bool ReadPixelsToImage(ImageView*, int, int, int, int, int, int) override { return false; }
    void CopyScreenToSurface(RenderSurfaceHandle, int, int, int, int, int) override {}
    void PrepareDrawState(bool) override {}
    bool NeedsPositionForTexGen() const override { return false; }
    bool NeedsPositionForTexGenUnit(int) const override { return false; }
    bool NeedsNormalForTexGen() const override { return false; }
    bool NeedsNormalForTexGenUnit(int) const override { return false; }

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
