#pragma once
// RecordingGfxDevice: a render device for tests of call order. Every operation is logged as one line, its name and
// its arguments ("Clear(7, [0 0 0 1], 1, 0)"), and then answered as the null device answers it, except that state
// objects are really cached per descriptor and the loaded matrices, viewport and scissor are kept, so code that
// reads back what it set sees its own values, and render surfaces are real records that can be bound and freed.
//
// Arguments print as: integers and floats with %g, bools as true/false, pointers as "null" or "ptr", float arrays
// in brackets. Queries that change nothing (Read*, Get*, Is*, Needs*, Default*, NativeDeviceHandle), the statistics
// slots and the non-virtual members are not logged. Calls may come from several threads (NewTextureID does).

#include "Runtime/GfxDevice/NullGfxDevice.h"

#include <mutex>
#include <string>
#include <vector>

class RecordingGfxDevice : public NullGfxDevice
{
public:
    RecordingGfxDevice();

    // Every logged call, oldest first.
    const std::vector<std::string>& Calls() const { return m_Calls; }
    // Only the calls whose name is `name` (the text before "(").
    std::vector<std::string> CallsNamed(const std::string& name) const;
    void ClearCalls() { m_Calls.clear(); }

    void InvalidateState() override;
    void SetMaxQueuedFrames(int frames) override;
    void OnRenderLoopStart() override;
    void Clear(UInt32 flags, const float color[4], float depth, int stencil) override;
    void SetFlipProjectionY(bool flip) override;
    const DeviceBlendState* MakeBlendState(const BlendStateDesc& desc) override;
    const DeviceDepthState* MakeDepthState(const DepthStateDesc& desc) override;
    const DeviceStencilState* MakeStencilState(const StencilStateDesc& desc) override;
    const DeviceRasterState* MakeRasterState(const RasterStateDesc& desc) override;
    void ApplyBlendState(const DeviceBlendState* state, float alphaRef) override;
    void ApplyRasterState(const DeviceRasterState* state) override;
    void ApplyDepthState(const DeviceDepthState* state) override;
    void ApplyStencilState(const DeviceStencilState* state, int stencilRef) override;
    void EnableSRGBWrite(bool enable) override;
    void SetRevertBackfacing(bool revert) override;
    void SetWorldMatrixAndKind(const float world[16], int transformKind) override;
    void LoadWorldMatrix(const float world[16]) override;
    void LoadViewMatrix(const float view[16]) override;
    void LoadProjectionMatrix(const float proj[16], bool flag) override;
    void ReadWorldViewMatrix(float out[16]) const override;
    const float* ReadWorldMatrix() const override { return m_World; }
    const float* ReadViewMatrix() const override { return m_View; }
    const float* ReadProjectionMatrix() const override { return m_Projection; }
    const float* ReadDeviceProjectionMatrix() const override { return m_Projection; }
    void SetScaleParamW(float invScale) override;
    void SetNormalizationAndFlip(int normalization, bool flipBackfacing) override;
    void SetFixedLighting(bool lighting, bool separateSpecular, int colorMaterial) override;
    void SetFixedMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                          const float emission[4], float shininess) override;
    void SetVertexColor(const float color[4]) override;
    void SetViewport(int x, int y, int width, int height) override;
    void GetViewport(int out[4]) const override;
    void SetScissorRect(int x, int y, int width, int height) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_ScissorEnabled; }
    void GetScissorRect(int out[4]) const override;
    TextureCombinersHandle BuildCombiners(int count, const CombinerStage* stages, const RuntimePropertySheet* props,
                                          bool flagA, bool flagB) override;
    void ReleaseCombiners(TextureCombinersHandle* handle) override;
    void ApplyCombiners(TextureCombinersHandle combiners, const RuntimePropertySheet* props) override;
    void BindTextureUnit(int unit, TextureID texture, TextureDimension dim) override;
    void SetSamplerParams(TextureID texture, TextureDimension dim, int filter, int wrap, int anisoLevel,
                          bool hasMipMaps, int passThrough) override;
    void SetUnitMipBias(int unit, float bias) override;
    void SetUnitTexTransform(int unit, TextureDimension dim, TexGenMode texGen, bool identity,
                             const float matrix[16]) override;
    void ApplyPropertyBlock(const MaterialPropertyBlock& block) override;
    void BindGpuPrograms(SubProgram* vertex, SubProgram* fragment, const RuntimePropertySheet* props) override;
    void ReleaseSubProgram(SubProgram* program) override;
    void DisableLightsFrom(int firstLight) override;
    void SetFixedLight(int index, const FixedLightData& light) override;
    void SetAmbientColor(const float color[4]) override;
    void SetFogParams(const FogParams& fog) override;
    void DisableFog() override;
    VBO* NewVBO() override;
    void FreeVBO(VBO* vbo) override;
    RenderSurfaceHandle NewColorSurface(TextureID texture, int width, int height, RenderTextureFormat format,
                                        UInt32 flags) override;
    RenderSurfaceHandle NewDepthSurface(TextureID depthTexture, int width, int height, int depthFormat,
                                        UInt32 flags) override;
    void FreeRenderSurface(RenderSurfaceHandle* handle) override;
    bool BindRenderTargets(int count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int face) override;
    RenderSurfaceHandle ActiveColorSurface(int index) override { return index == 0 ? m_ActiveColor : nullptr; }
    RenderSurfaceHandle ActiveDepthSurface() override { return m_ActiveDepth; }
    void SendTexture2D(TextureID texture, TextureDimension dim, const UInt8* data, int dataSize, int width, int height,
                       TextureFormat format, int mipCount, UInt32 flags, int skippedMips, int usageMode,
                       int colorSpace) override;
    void SendTexture2DRegion(TextureID texture, const UInt8* data, int dataSize, int mipLevel, int x, int y, int width,
                             int height, TextureFormat format, int unused) override;
    void SendTextureCube(TextureID texture, const UInt8* data, int dataSize, int faceDataSize, int size,
                         TextureFormat format, int mipCount, int unused, int colorSpace) override;
    void SendTexture3D(TextureID texture, const UInt8* data, int dataSize, int width, int height, int depth,
                       TextureFormat format, int mipCount, int unused) override;
    void FreeTexture(TextureID texture) override;
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    void WaitForGPU() override;
    void AcquireDeviceOwnership() override;
    void ReleaseDeviceOwnership() override;
    void ImmVertex(float x, float y, float z) override;
    void ImmNormal(float x, float y, float z) override;
    void ImmColor(float r, float g, float b, float a) override;
    void ImmTexCoordAll(float s, float t, float r) override;
    void ImmTexCoord(int unit, float s, float t, float r) override;
    void ImmBegin(GfxPrimitiveType type) override;
    void ImmEnd() override;
    bool ReadScreenRGBA32(int x, int y, int width, int height, UInt8* out) override;
    bool ReadPixelsToImage(ImageView* image, int x, int y, int width, int height, int destX, int destY) override;
    void CopyScreenToSurface(RenderSurfaceHandle surface, int face, int x, int y, int width, int height) override;
    void PrepareDrawState(bool forImmediate) override;
    void SetRenderTargetState(int height) override;
    void SetRenderTargetStateAndDefault(int height) override;
    GpuProgram* MakeGpuProgram(SubProgram* owner, const EngineString& text, ShaderErrors& errors) override;
    void StartSkinningBatch(int jobCount) override;
    bool QueueSkinMesh(const SkinMeshInfo& info, VBO* output) override;
    void FinishSkinningBatch() override;
    void StartStaticBatch(const VertexChannelBindings& channels, bool strips) override;
    void AddToStaticBatch(int firstVertex, int vertexCount, const UInt16* const* indexBuffer, int firstIndexByte,
                          int indexCount) override;
    void FlushStaticBatch(VBO* vbo, const float world[16], int transformKind, int triangleCount, UInt32 missingChannels,
                          UInt32 meshChannels, int* outPrimitives, int* outVertices) override;
    bool StartDynamicBatch(const VertexChannelBindings& channels, UInt32 channelMask, int maxVertices, int maxIndices,
                           bool strips) override;
    int AddToDynamicBatch(const float world[16], const VBOVertexInput& source, int firstVertex, int vertexCount,
                          const UInt16* const* indexBuffer, int firstIndexByte, int indexCount) override;
    void FlushDynamicBatch(int transformKind, int primitiveCount) override;
    void ResolveDepthToTexture(RenderSurfaceHandle depth) override;
    void SetSurfaceState(RenderSurfaceHandle surface, int a, int b) override;
    TextureID NewTextureID() override;
    void ReleaseTextureID(TextureID texture) override;
    void BeginFrameFlagged(bool flag) override;
    void ResetDynamicResources() override;
    UInt32 PostCPUFence() override;
    void WaitForCPUFence(UInt32 fence) override;
    bool BeginCommandCapture(bool flag) override;
    bool EndCommandCapture(CapturedCommandList** out) override;
    void ActivateGraphicsContext(GraphicsContextHandle context) override;
    void IssuePluginEvent(int eventId) override;

protected:
    // Logs a line as it stands (for a derived device that issues recorded calls again).
    void RecordLine(std::string line);

private:
    template <class... Args> void Record(const char* name, const Args&... args);

    // Texture names may be asked for from any thread; the log is read once the callers are done.
    std::mutex m_CallsLock;
    std::vector<std::string> m_Calls;
    DeviceStateCache<BlendStateDesc, DeviceBlendState> m_BlendStates;
    DeviceStateCache<DepthStateDesc, DeviceDepthState> m_DepthStates;
    DeviceStateCache<StencilStateDesc, DeviceStencilState> m_StencilStates;
    DeviceStateCache<RasterStateDesc, DeviceRasterState> m_RasterStates;
    float m_World[16];
    float m_View[16];
    float m_Projection[16];
    RenderSurfaceHandle m_ActiveColor = nullptr;
    RenderSurfaceHandle m_ActiveDepth = nullptr;
    int m_Viewport[4] = {};
    int m_Scissor[4] = {};
    bool m_ScissorEnabled = false;
};

// A run of floats to log in brackets.
struct RecordedFloats
{
    const float* values;
    int count;
};
