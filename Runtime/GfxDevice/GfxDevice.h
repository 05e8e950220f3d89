#pragma once
// GfxDevice: the abstract render device. Every piece of drawing code reaches the graphics API only through the one
// process-wide device that CurrentGfxDevice returns; the back ends (OpenGL, OpenGL ES, Direct3D, the null device)
// and the threaded client derive from it.
//
// The base owns the built-in parameter block, the fog cache, the frame statistics (current and saved), the
// no-program matrix table and the head of the list of live vertex buffers (which it detaches, never deletes, on
// destruction). Operations never throw: creation reports failure with a null result, unsupported features do
// nothing or log a fixed message. A pure operation is one every back end implements; the others carry the base
// behaviour that back ends inherit.

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceStates.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/EngineString.h"

enum GpuProgramTextKind : SInt32; // GpuProgram.h
struct TexEnvStageState;

class GfxDevice
{
public:
    GfxDevice();
    // Detaches the live vertex buffers and lets go of the built-in texture environments.
    virtual ~GfxDevice();
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    // --- State ---
    // Forgets every cached API state so that the next set-call reaches the API.
    virtual void InvalidateState() = 0;
    // Stores the number of frames the driver may queue (negative: driver default).
    virtual void SetMaxQueuedFrames(int frames);
    // Called by the render paths before they draw their object list.
    virtual void OnRenderLoopStart() = 0;
    // Clears the flagged buffers (1 colour, 2 depth, 4 stencil); re-enables the write masks of what it clears.
    virtual void Clear(UInt32 flags, const float color[4], float depth, int stencil) = 0;
    // Negates the projection's Y terms while rendering into textures (only where the API needs it).
    virtual void SetFlipProjectionY(bool flip) = 0;
    // Whether SetFlipProjectionY is in force.
    virtual bool GetFlipProjectionY() const;
    // The cached blend object of a descriptor; equal descriptors give the same object, valid until destruction.
    virtual const DeviceBlendState* MakeBlendState(const BlendStateDesc& desc) = 0;
    // The cached depth object of a descriptor.
    virtual const DeviceDepthState* MakeDepthState(const DepthStateDesc& desc) = 0;
    // The cached stencil object of a descriptor.
    virtual const DeviceStencilState* MakeStencilState(const StencilStateDesc& desc) = 0;
    // The cached raster object of a descriptor.
    virtual const DeviceRasterState* MakeRasterState(const RasterStateDesc& desc) = 0;
    // Applies a blend state with its alpha-test reference; null only records that none is applied.
    virtual void ApplyBlendState(const DeviceBlendState* state, float alphaRef) = 0;
    // Evaluates the alpha reference against the sheet, then ApplyBlendState.
    virtual void ApplyBlendStateWithRefProperty(const DeviceBlendState* state, const LustrelFloat& alphaRef,
                                                const RuntimePropertySheet* props);
    // Applies a raster state.
    virtual void ApplyRasterState(const DeviceRasterState* state) = 0;
    // Applies a depth state.
    virtual void ApplyDepthState(const DeviceDepthState* state) = 0;
    // Applies a stencil state with its reference value.
    virtual void ApplyStencilState(const DeviceStencilState* state, int stencilRef) = 0;
    // Turns sRGB writes on or off (ignored where unsupported).
    virtual void EnableSRGBWrite(bool enable) = 0;
    // Whether sRGB writes are on; false where they are ignored.
    virtual bool IsSRGBWriteEnabled() const;
    // Reverses front-face winding (clockwise unless exactly one of this and the negative-scale flip is set).
    virtual void SetRevertBackfacing(bool revert) = 0;

    // --- Transforms ---
    // Loads the world matrix, then normalization and winding from the renderer's transform kind.
    virtual void SetWorldMatrixAndKind(const float world[16], int transformKind);
    // Loads the object-to-world matrix.
    virtual void LoadWorldMatrix(const float world[16]) = 0;
    // Loads the world-to-camera matrix and resets the world matrix to identity.
    virtual void LoadViewMatrix(const float view[16]) = 0;
    // Loads the projection; the flag is carried by the threaded client only.
    virtual void LoadProjectionMatrix(const float proj[16], bool flag) = 0;
    // Writes the current view times world matrix.
    virtual void ReadWorldViewMatrix(float out[16]) const = 0;
    // The current world matrix.
    virtual const float* ReadWorldMatrix() const = 0;
    // The current view matrix.
    virtual const float* ReadViewMatrix() const = 0;
    // The projection as loaded.
    virtual const float* ReadProjectionMatrix() const = 0;
    // The projection as the API uses it.
    virtual const float* ReadDeviceProjectionMatrix() const = 0;
    // Built-in vector "tavix_Scale" := (0, 0, 0, invScale).
    virtual void SetScaleParamW(float invScale);
    // Normal handling (0 none, 2 rescale, other non-zero normalize) and the negative-scale winding flip.
    virtual void SetNormalizationAndFlip(int normalization, bool flipBackfacing) = 0;

    // --- Fixed-function lighting and material ---
    // Lighting on or off, separate specular, colour material (0 off, 1 emission, 2 ambient and diffuse).
    virtual void SetFixedLighting(bool lighting, bool separateSpecular, int colorMaterial) = 0;
    // The material colours; shininess clamped to 0..1 and multiplied by 128.
    virtual void SetFixedMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                                  const float emission[4], float shininess) = 0;
    // Evaluates the five values against the sheet, then SetFixedMaterial.
    virtual void SetFixedMaterialFromProperties(const LustrelVector& ambient, const LustrelVector& diffuse,
                                                const LustrelVector& specular, const LustrelVector& emission,
                                                const LustrelFloat& shininess, const RuntimePropertySheet* props);
    // The constant vertex colour.
    virtual void SetVertexColor(const float color[4]) = 0;
    // Evaluates the colour against the sheet, then SetVertexColor.
    virtual void SetVertexColorFromProperty(const LustrelVector& color, const RuntimePropertySheet* props);

    // --- Viewport and scissor ---
    // Sets the viewport, remembered for GetViewport.
    virtual void SetViewport(int x, int y, int width, int height) = 0;
    // Writes the viewport {x, y, width, height}.
    virtual void GetViewport(int out[4]) const = 0;
    // Sets the scissor rectangle and enables scissoring.
    virtual void SetScissorRect(int x, int y, int width, int height) = 0;
    // Disables scissoring.
    virtual void DisableScissor() = 0;
    // Whether scissoring is on.
    virtual bool IsScissorEnabled() const = 0;
    // Writes the scissor rectangle.
    virtual void GetScissorRect(int out[4]) const = 0;

    // --- Texture stages ---
    // Builds a fixed-function combiner set from a pass's stages; null when the device cannot run them.
    virtual TextureCombinersHandle BuildCombiners(int count, const CombinerStage* stages,
                                                  const RuntimePropertySheet* props, bool flagA, bool flagB) = 0;
    // Deletes a combiner set and nulls the handle.
    virtual void ReleaseCombiners(TextureCombinersHandle* handle) = 0;
    // Binds each stage's texture environment from the sheet and sets its combine state and constant colour.
    virtual void ApplyCombiners(TextureCombinersHandle combiners, const RuntimePropertySheet* props) = 0;
    // Binds a texture to a unit.
    virtual void BindTextureUnit(int unit, TextureID texture, TextureDimension dim) = 0;
    // Sampler state of a texture: filter 0 point, 1 bilinear, 2 trilinear; wrap 0 repeat, 1 clamp.
    virtual void SetSamplerParams(TextureID texture, TextureDimension dim, int filter, int wrap, int anisoLevel,
                                  bool hasMipMaps, int passThrough) = 0;
    // The mip bias of a unit.
    virtual void SetUnitMipBias(int unit, float bias) = 0;
    // A unit's texture-coordinate generation and matrix (identity replaces the matrix).
    virtual void SetUnitTexTransform(int unit, TextureDimension dim, TexGenMode texGen, bool identity,
                                     const float matrix[16]) = 0;

    // --- Programs ---
    // Overrides the bound programs' parameters at the next draw only.
    virtual void ApplyPropertyBlock(const MaterialPropertyBlock& block) = 0;
    // Makes the device program of a program text; null when the text's kind does not run on the real device, and
    // null with a message for a text of no known kind.
    virtual GpuProgram* MakeGpuProgram(SubProgram* owner, const EngineString& text, ShaderErrors& errors);
    // Binds the vertex and fragment programs (null disables the stage) and uploads their parameters.
    virtual void BindGpuPrograms(SubProgram* vertex, SubProgram* fragment, const RuntimePropertySheet* props) = 0;
    // Whether a program is bound at the stage (1 vertex, 2 fragment).
    virtual bool IsGpuProgramBound(int stage) const = 0;
    // Forgets cached bindings of the sub-program, then deletes it.
    virtual void ReleaseSubProgram(SubProgram* program) = 0;

    // --- Fixed-function lights and fog ---
    // Switches off every enabled light from firstLight up.
    virtual void DisableLightsFrom(int firstLight) = 0;
    // Sets light 0..7.
    virtual void SetFixedLight(int index, const FixedLightData& light) = 0;
    // The ambient colour.
    virtual void SetAmbientColor(const float color[4]) = 0;
    // Sets the fog values that changed.
    virtual void SetFogParams(const FogParams& fog) = 0;
    // Evaluates the four values into FogParams, then SetFogParams.
    virtual void SetFogFromProperties(int mode, const LustrelFloat& start, const LustrelFloat& end,
                                      const LustrelFloat& density, const LustrelVector& color,
                                      const RuntimePropertySheet* props);
    // Turns fog off.
    virtual void DisableFog() = 0;

    // --- Buffers ---
    // A new vertex buffer, linked into the live list.
    virtual VBO* NewVBO() = 0;
    // Unlinks the buffer and deletes it; null is ignored.
    virtual void FreeVBO(VBO* vbo);
    // The device's one per-frame buffer, created on first use.
    virtual ChunkedVBO* GetChunkedVBO() = 0;

    // --- Batching and skinning (GfxDeviceBatching.cpp, GfxDeviceSkinning.cpp; back ends inherit them) ---
    // Opens a skinning batch of at most jobCount meshes, run as one job group on the worker threads.
    virtual void StartSkinningBatch(int jobCount);
    // Queues one skinned mesh into its output buffer (mapped until the batch finishes); false, with the info's bone
    // matrices freed, when nothing was queued: no open batch, past jobCount, no skinning registered, or a buffer
    // that cannot be mapped.
    virtual bool QueueSkinMesh(const SkinMeshInfo& info, VBO* output);
    // Waits for every job, then unmaps each output buffer and frees each job's bone matrices, in queue order.
    virtual void FinishSkinningBatch();
    // Opens a static batch for the channels.
    virtual void StartStaticBatch(const VertexChannelBindings& channels, bool strips);
    // Adds a mesh range's indices to the static batch; a range that would overflow the 32000-index buffer is left
    // out.
    virtual void AddToStaticBatch(int firstVertex, int vertexCount, const UInt16* const* indexBuffer,
                                  int firstIndexByte, int indexCount);
    // Draws the static batch from the buffer; writes the primitives and vertices drawn.
    virtual void FlushStaticBatch(VBO* vbo, const float world[16], int transformKind, int triangleCount,
                                  UInt32 missingChannels, UInt32 meshChannels, int* outPrimitives, int* outVertices);
    // Opens a dynamic batch; false when it cannot.
    virtual bool StartDynamicBatch(const VertexChannelBindings& channels, UInt32 channelMask, int maxVertices,
                                   int maxIndices, bool strips);
    // Transforms a mesh range into the dynamic batch; answers the vertices added: 0 when the range does not fit the
    // chunk asked for at start (or 65536 vertices), or the source's channels are not the batch's.
    virtual int AddToDynamicBatch(const float world[16], const VBOVertexInput& source, int firstVertex, int vertexCount,
                                  const UInt16* const* indexBuffer, int firstIndexByte, int indexCount);
    // Draws the dynamic batch.
    virtual void FlushDynamicBatch(int transformKind, int primitiveCount);

    // --- Render surfaces ---
    // A colour surface; null when render textures or the format are unsupported.
    virtual RenderSurfaceHandle NewColorSurface(TextureID texture, int width, int height, RenderTextureFormat format,
                                                UInt32 flags) = 0;
    // A depth surface (format 0 none, 1 16-bit, 2 24-bit); a non-zero texture makes it a depth texture.
    virtual RenderSurfaceHandle NewDepthSurface(TextureID depthTexture, int width, int height, int depthFormat,
                                                UInt32 flags) = 0;
    // Destroys a surface and nulls the handle.
    virtual void FreeRenderSurface(RenderSurfaceHandle* handle) = 0;
    // BindRenderTargets without the flags.
    virtual bool BindRenderTarget(int count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int face,
                                  UInt32 flags);
    // Binds colour and depth surfaces (null = back buffer); false when the binding did not change.
    virtual bool BindRenderTargets(int count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int face) = 0;
    // Resolves a depth surface into its texture (only where the API needs it).
    virtual void ResolveDepthToTexture(RenderSurfaceHandle depth);
    // The bound colour surface of a slot.
    virtual RenderSurfaceHandle ActiveColorSurface(int index) = 0;
    // The bound depth surface.
    virtual RenderSurfaceHandle ActiveDepthSurface() = 0;
    // Whether both sizes are within the largest render-texture size.
    virtual bool FitsRenderTargetLimit(int width, int height, int unusedA, int unusedB) const;
    // Forwarded by the threaded client; no back end acts.
    virtual void SetSurfaceState(RenderSurfaceHandle surface, int a, int b);

    // --- Textures ---
    // The next texture name of the process-wide counter (any thread).
    virtual TextureID NewTextureID();
    // Texture names are never reused: nothing to do.
    virtual void ReleaseTextureID(TextureID texture);
    // Uploads every mip level of a 2D texture.
    virtual void SendTexture2D(TextureID texture, TextureDimension dim, const UInt8* data, int dataSize, int width,
                               int height, TextureFormat format, int mipCount, UInt32 flags, int skippedMips,
                               int usageMode, int colorSpace) = 0;
    // Uploads one sub-rectangle of one level.
    virtual void SendTexture2DRegion(TextureID texture, const UInt8* data, int dataSize, int mipLevel, int x, int y,
                                     int width, int height, TextureFormat format, int unused) = 0;
    // Uploads a cube map; the faces lie faceDataSize bytes apart.
    virtual void SendTextureCube(TextureID texture, const UInt8* data, int dataSize, int faceDataSize, int size,
                                 TextureFormat format, int mipCount, int unused, int colorSpace) = 0;
    // Uploads a 3D texture.
    virtual void SendTexture3D(TextureID texture, const UInt8* data, int dataSize, int width, int height, int depth,
                               TextureFormat format, int mipCount, int unused) = 0;
    // Deletes the API texture and every cached binding of it.
    virtual void FreeTexture(TextureID texture) = 0;

    // --- Frames ---
    // BeginFrame; the threaded client records the flag.
    virtual void BeginFrameFlagged(bool flag);
    // Starts a frame.
    virtual void BeginFrame() = 0;
    // Ends a frame.
    virtual void EndFrame() = 0;
    // Whether the device needs BeginFrame before drawing.
    virtual bool NeedsBeginFrame() const = 0;
    // Shows the frame.
    virtual void PresentFrame() = 0;
    // False while the device is lost.
    virtual bool IsValidState() const = 0;
    // Tries to recover a lost device; true when there was nothing to recover.
    virtual bool HandleInvalidState();
    // Releases dynamic buffers (only where the API needs it).
    virtual void ResetDynamicResources();
    // Waits until the GPU finished all submitted work.
    virtual void WaitForGPU() = 0;
    // Posts a CPU fence (0: there is no other thread).
    virtual UInt32 PostCPUFence();
    // The next fence number (0: there is no other thread).
    virtual UInt32 PeekNextCPUFence();
    // Waits for a fence (nothing to wait for without another thread).
    virtual void WaitForCPUFence(UInt32 fence);
    // Hands the graphics API to the calling thread (threaded client only).
    virtual void AcquireDeviceOwnership();
    // Gives the graphics API back to the render thread (threaded client only).
    virtual void ReleaseDeviceOwnership();

    // --- Immediate mode ---
    // Adds a vertex.
    virtual void ImmVertex(float x, float y, float z) = 0;
    // Sets the normal of the following vertices.
    virtual void ImmNormal(float x, float y, float z) = 0;
    // Sets the colour of the following vertices.
    virtual void ImmColor(float r, float g, float b, float a) = 0;
    // Sets the same texture coordinate on every unit.
    virtual void ImmTexCoordAll(float s, float t, float r) = 0;
    // Sets one unit's texture coordinate; "Invalid unit for texcoord" above unit 7.
    virtual void ImmTexCoord(int unit, float s, float t, float r) = 0;
    // Starts gathering vertices of a primitive type.
    virtual void ImmBegin(GfxPrimitiveType type) = 0;
    // Draws the gathered vertices and counts them.
    virtual void ImmEnd() = 0;

    // --- Command capture ---
    // Starts recording device calls, keep: the recorded calls also take effect now; false when nothing is recorded
    // (base: a device that cannot capture).
    virtual bool BeginCommandCapture(bool keep);
    // Closes the capture and hands out the recorded list with one reference for the caller; false and a null list
    // when nothing can be replayed (nothing was recorded, or the device dropped the recording).
    virtual bool EndCommandCapture(CapturedCommandList** out);

    // --- Read-back ---
    // Reads back-buffer pixels as 8-bit RGBA; false when nothing was read.
    virtual bool ReadScreenRGBA32(int x, int y, int width, int height, UInt8* out) = 0;
    // Reads back-buffer pixels into an image at (destX, destY); false when nothing was read.
    virtual bool ReadPixelsToImage(ImageView* image, int x, int y, int width, int height, int destX, int destY) = 0;
    // Copies a back-buffer rectangle into the surface's texture.
    virtual void CopyScreenToSurface(RenderSurfaceHandle surface, int face, int x, int y, int width, int height) = 0;
    // Applies pending state, the programs' built-in matrices and the property block right before a draw.
    virtual void PrepareDrawState(bool forImmediate) = 0;
    // Nothing; no back end overrides it and nothing calls it.
    virtual void Reserved115();
    // Whether texture-coordinate generation on any unit needs vertex positions.
    virtual bool NeedsPositionForTexGen() const = 0;
    // Whether the unit's texture-coordinate generation needs vertex positions (object or eye linear).
    virtual bool NeedsPositionForTexGenUnit(int unit) const = 0;
    // Whether texture-coordinate generation on any unit needs vertex normals.
    virtual bool NeedsNormalForTexGen() const = 0;
    // Whether the unit's texture-coordinate generation needs vertex normals (sphere and cube).
    virtual bool NeedsNormalForTexGenUnit(int unit) const = 0;
    // Makes the given graphics context current (OpenGL only).
    virtual void ActivateGraphicsContext(GraphicsContextHandle context);

    // --- Statistics ---
    // Zeroes the frame counters (keeps the screen group and the accumulated times).
    virtual void ClearFrameStats();
    // Recording on.
    virtual void StartFrameStats();
    // Recording off; adds the elapsed time to the frame time.
    virtual void StopFrameStats();
    // Saves the counters.
    virtual void PushDrawStats();
    // Restores the saved counters.
    virtual void PopDrawStats();
    // Copies the back end's statistics (threaded client only).
    virtual void PullStatsFromBackend();

    // --- Render-target bookkeeping and misc ---
    // The height of the render target in use (0 where not tracked).
    virtual int GetRenderTargetState() const;
    // Sets the current render-target height (where tracked).
    virtual void SetRenderTargetState(int height);
    // Sets the current and default render-target height (where tracked).
    virtual void SetRenderTargetStateAndDefault(int height);
    // The default colour render-texture format.
    virtual RenderTextureFormat DefaultRenderTextureFormat() const;
    // The default HDR render-texture format.
    virtual RenderTextureFormat DefaultHDRRenderTextureFormat() const;
    // The API device (Direct3D only).
    virtual void* NativeDeviceHandle();
    // Hands a render event to every loaded native render plug-in.
    virtual void IssuePluginEvent(int eventId);

    // --- Non-virtual members ---
    // Links a buffer into the live list, unlinking it from any list first.
    void RegisterVBO(VBO* vbo);
    // Re-creates every live buffer, then the per-frame buffer.
    void RecreateAllVBOs();
    // Lets every live buffer release its API buffers before a device reset.
    void ReleaseAllVBOBuffers();
    // The number of live buffers.
    std::size_t LiveVBOCount() const { return m_VBOList.Count(); }

    GfxBackendKind GetRenderer() const { return m_Renderer; }
    BuiltinParams& GetBuiltinParamValues() { return m_BuiltinParamValues; }
    const BuiltinParams& GetBuiltinParamValues() const { return m_BuiltinParamValues; }
    const FogParams& GetFogParams() const { return m_FogParams; }
    GfxDeviceStats& GetFrameStats() { return m_Stats; }
    const GfxDeviceStats& GetSavedStats() const { return m_SavedStats; }
    RenderTexture* GetActiveRenderTexture() const { return m_ActiveRenderTexture; }
    void SetActiveRenderTexture(RenderTexture* texture) { m_ActiveRenderTexture = texture; }
    const BuiltinMatrixParamIndices& GetNoProgramMatrixIndices() const { return m_NoProgramMatrixIndices; }
    bool UsesOpenGLConventions() const { return m_UsesOpenGLConventions; }
    bool NeedsHalfTexelOffset() const { return m_NeedsHalfTexelOffset; }
    int GetMaxQueuedFrames() const { return m_MaxQueuedFrames; }

protected:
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
    GfxBackendKind m_Renderer = kGfxBackendNull;
    RenderTexture* m_ActiveRenderTexture = nullptr; // written by the render-texture code, not by the device
    const BuiltinMatrixParamIndices* m_BuiltinMatrixIndices[2];
    BuiltinMatrixParamIndices m_NoProgramMatrixIndices;
    bool m_UsesOpenGLConventions = false;
    bool m_NeedsHalfTexelOffset = false;
    int m_MaxQueuedFrames = -1;
    List<VBO> m_VBOList;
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
