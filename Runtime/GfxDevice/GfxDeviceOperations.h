// GfxDeviceOperations.h: the one list of render device operations. GfxDevice declares its virtual operations from
// it, the null device and the recording test device define theirs from it, and a command stream can encode every
// operation from it; adding an operation is one entry here plus its real implementations.
//
// No include guard: a user defines TAVIX_GFX_OPERATION(kind, ret, name, params, args), includes this file and
// undefines the macro again. `params` is the parameter list as declared (with a trailing const for queries),
// `args` the same parameters as a call passes them on; a parameter that points at N floats passes on as
// GfxFloats<N>{p}, so whoever copies or prints the call knows how many values it carries.
//
// What a back end implements is the entry's kind:
//   Backend       every back end implements it (pure); a recording device logs it.
//   BackendQuiet  every back end implements it; a query, not logged.
//   Shared        GfxDevice implements it for every back end, which overrides it only where its API differs;
//                 logged.
//   SharedQuiet   as Shared, but not logged: a query, a statistics slot, or a call made of logged operations.
//   Hook          protected and pure: the back end's half of a Shared operation whose state GfxDevice tracks
//                 (matrices, viewport, scissor, the state objects applied); the shared half records the value and
//                 calls it, for the state objects only when they change.
//
// Operations never throw: creation reports failure with a null result, unsupported features do nothing or log a
// fixed message.

// --- State ---
// Forgets every cached API state so that the next set-call reaches the API.
TAVIX_GFX_OPERATION(Backend, void, InvalidateState, (), ())
// Stores the number of frames the driver may queue (negative: driver default).
TAVIX_GFX_OPERATION(Shared, void, SetMaxQueuedFrames, (int frames), (frames))
// Called by the render paths before they draw their object list (base: nothing to do).
TAVIX_GFX_OPERATION(Shared, void, OnRenderLoopStart, (), ())
// Clears the flagged buffers (1 colour, 2 depth, 4 stencil); re-enables the write masks of what it clears.
TAVIX_GFX_OPERATION(Backend, void, Clear, (UInt32 flags, const float color[4], float depth, int stencil),
                    (flags, GfxFloats<4>{color}, depth, stencil))
// Negates the projection's Y terms while rendering into textures (base: nothing; only where the API needs it).
TAVIX_GFX_OPERATION(Shared, void, SetFlipProjectionY, (bool flip), (flip))
// Whether SetFlipProjectionY is in force (base: false).
TAVIX_GFX_OPERATION(SharedQuiet, bool, GetFlipProjectionY, () const, ())
// The cached blend object of a descriptor; equal descriptors give the same object, valid until destruction.
TAVIX_GFX_OPERATION(Backend, const DeviceBlendState*, MakeBlendState, (const BlendStateDesc& desc), (desc))
// The cached depth object of a descriptor.
TAVIX_GFX_OPERATION(Backend, const DeviceDepthState*, MakeDepthState, (const DepthStateDesc& desc), (desc))
// The cached stencil object of a descriptor.
TAVIX_GFX_OPERATION(Backend, const DeviceStencilState*, MakeStencilState, (const StencilStateDesc& desc), (desc))
// The cached raster object of a descriptor.
TAVIX_GFX_OPERATION(Backend, const DeviceRasterState*, MakeRasterState, (const RasterStateDesc& desc), (desc))
// Applies a blend state with its alpha-test reference; null only records that none is applied, and the state and
// reference last applied send nothing.
TAVIX_GFX_OPERATION(Shared, void, ApplyBlendState, (const DeviceBlendState* state, float alphaRef), (state, alphaRef))
// The back end's half of ApplyBlendState: a state that is not null, and another state or reference than last sent.
TAVIX_GFX_OPERATION(Hook, void, SendBlendState, (const DeviceBlendState* state, float alphaRef), (state, alphaRef))
// Evaluates the alpha reference against the sheet, then ApplyBlendState.
TAVIX_GFX_OPERATION(SharedQuiet, void, ApplyBlendStateWithRefProperty,
                    (const DeviceBlendState* state, const LustrelFloat& alphaRef, const RuntimePropertySheet* props),
                    (state, alphaRef, props))
// Applies a raster state.
TAVIX_GFX_OPERATION(Backend, void, ApplyRasterState, (const DeviceRasterState* state), (state))
// Applies a depth state; null and the state last applied send nothing.
TAVIX_GFX_OPERATION(Shared, void, ApplyDepthState, (const DeviceDepthState* state), (state))
// The back end's half of ApplyDepthState.
TAVIX_GFX_OPERATION(Hook, void, SendDepthState, (const DeviceDepthState* state), (state))
// Applies a stencil state with its reference value; null and the state and reference last applied send nothing.
TAVIX_GFX_OPERATION(Shared, void, ApplyStencilState, (const DeviceStencilState* state, int stencilRef),
                    (state, stencilRef))
// The back end's half of ApplyStencilState.
TAVIX_GFX_OPERATION(Hook, void, SendStencilState, (const DeviceStencilState* state, int stencilRef),
                    (state, stencilRef))
// Turns sRGB writes on or off (base: ignored, as where unsupported).
TAVIX_GFX_OPERATION(Shared, void, EnableSRGBWrite, (bool enable), (enable))
// Whether sRGB writes are on; false where they are ignored.
TAVIX_GFX_OPERATION(SharedQuiet, bool, IsSRGBWriteEnabled, () const, ())
// Reverses front-face winding (clockwise unless exactly one of this and the negative-scale flip is set).
TAVIX_GFX_OPERATION(Backend, void, SetRevertBackfacing, (bool revert), (revert))

// --- Transforms ---
// Loads the world matrix, then normalization and winding from the renderer's transform kind.
TAVIX_GFX_OPERATION(Shared, void, SetWorldMatrixAndKind, (const float world[16], int transformKind),
                    (GfxFloats<16>{world}, transformKind))
// Loads the object-to-world matrix; the matrix already loaded sends nothing.
TAVIX_GFX_OPERATION(Shared, void, LoadWorldMatrix, (const float world[16]), (GfxFloats<16>{world}))
// Loads the world-to-camera matrix and resets the world matrix to identity.
TAVIX_GFX_OPERATION(Shared, void, LoadViewMatrix, (const float view[16]), (GfxFloats<16>{view}))
// Loads the projection; the flag is carried by the threaded client only.
TAVIX_GFX_OPERATION(Shared, void, LoadProjectionMatrix, (const float proj[16], bool flag), (GfxFloats<16>{proj}, flag))
// The back end's half of LoadWorldMatrix: another matrix than last sent; the view matrix is already current.
TAVIX_GFX_OPERATION(Hook, void, SendWorldMatrix, (const float world[16]), (GfxFloats<16>{world}))
// The back end's half of LoadViewMatrix; the world matrix is identity already.
TAVIX_GFX_OPERATION(Hook, void, SendViewMatrix, (const float view[16]), (GfxFloats<16>{view}))
// The back end's half of LoadProjectionMatrix.
TAVIX_GFX_OPERATION(Hook, void, SendProjectionMatrix, (const float proj[16]), (GfxFloats<16>{proj}))
// Writes the current view times world matrix.
TAVIX_GFX_OPERATION(SharedQuiet, void, ReadWorldViewMatrix, (float out[16]) const, (out))
// The current world matrix.
TAVIX_GFX_OPERATION(SharedQuiet, const float*, ReadWorldMatrix, () const, ())
// The current view matrix.
TAVIX_GFX_OPERATION(SharedQuiet, const float*, ReadViewMatrix, () const, ())
// The projection as loaded.
TAVIX_GFX_OPERATION(SharedQuiet, const float*, ReadProjectionMatrix, () const, ())
// The projection as the API uses it (base: as loaded).
TAVIX_GFX_OPERATION(SharedQuiet, const float*, ReadDeviceProjectionMatrix, () const, ())
// Built-in vector "tavix_Scale" := (0, 0, 0, invScale).
TAVIX_GFX_OPERATION(Shared, void, SetScaleParamW, (float invScale), (invScale))
// Normal handling (0 none, 2 rescale, other non-zero normalize) and the negative-scale winding flip.
TAVIX_GFX_OPERATION(Backend, void, SetNormalizationAndFlip, (int normalization, bool flipBackfacing),
                    (normalization, flipBackfacing))

// --- Fixed-function lighting and material ---
// Lighting on or off, separate specular, colour material (0 off, 1 emission, 2 ambient and diffuse).
TAVIX_GFX_OPERATION(Backend, void, SetFixedLighting, (bool lighting, bool separateSpecular, int colorMaterial),
                    (lighting, separateSpecular, colorMaterial))
// The material colours; shininess clamped to 0..1 and multiplied by 128.
TAVIX_GFX_OPERATION(Backend, void, SetFixedMaterial,
                    (const float ambient[4], const float diffuse[4], const float specular[4], const float emission[4],
                     float shininess),
                    (GfxFloats<4>{ambient}, GfxFloats<4>{diffuse}, GfxFloats<4>{specular}, GfxFloats<4>{emission},
                     shininess))
// Evaluates the five values against the sheet, then SetFixedMaterial.
TAVIX_GFX_OPERATION(SharedQuiet, void, SetFixedMaterialFromProperties,
                    (const LustrelVector& ambient, const LustrelVector& diffuse, const LustrelVector& specular,
                     const LustrelVector& emission, const LustrelFloat& shininess, const RuntimePropertySheet* props),
                    (ambient, diffuse, specular, emission, shininess, props))
// The constant vertex colour.
TAVIX_GFX_OPERATION(Backend, void, SetVertexColor, (const float color[4]), (GfxFloats<4>{color}))
// Evaluates the colour against the sheet, then SetVertexColor.
TAVIX_GFX_OPERATION(SharedQuiet, void, SetVertexColorFromProperty,
                    (const LustrelVector& color, const RuntimePropertySheet* props), (color, props))

// --- Viewport and scissor ---
// Sets the viewport, remembered for GetViewport.
TAVIX_GFX_OPERATION(Shared, void, SetViewport, (int x, int y, int width, int height), (x, y, width, height))
// The back end's half of SetViewport.
TAVIX_GFX_OPERATION(Hook, void, SendViewport, (int x, int y, int width, int height), (x, y, width, height))
// Writes the viewport {x, y, width, height}.
TAVIX_GFX_OPERATION(SharedQuiet, void, GetViewport, (int out[4]) const, (out))
// Sets the scissor rectangle and enables scissoring.
TAVIX_GFX_OPERATION(Shared, void, SetScissorRect, (int x, int y, int width, int height), (x, y, width, height))
// The back end's half of SetScissorRect.
TAVIX_GFX_OPERATION(Hook, void, SendScissorRect, (int x, int y, int width, int height), (x, y, width, height))
// Disables scissoring.
TAVIX_GFX_OPERATION(Shared, void, DisableScissor, (), ())
// The back end's half of DisableScissor.
TAVIX_GFX_OPERATION(Hook, void, SendScissorOff, (), ())
// Whether scissoring is on.
TAVIX_GFX_OPERATION(SharedQuiet, bool, IsScissorEnabled, () const, ())
// Writes the scissor rectangle.
TAVIX_GFX_OPERATION(SharedQuiet, void, GetScissorRect, (int out[4]) const, (out))

// --- Texture stages ---
// Builds a fixed-function combiner set from a pass's stages; null when the device cannot run them.
TAVIX_GFX_OPERATION(Backend, TextureCombinersHandle, BuildCombiners,
                    (int count, const CombinerStage* stages, const RuntimePropertySheet* props, bool flagA, bool flagB),
                    (count, stages, props, flagA, flagB))
// Deletes a combiner set and nulls the handle.
TAVIX_GFX_OPERATION(Backend, void, ReleaseCombiners, (TextureCombinersHandle * handle), (handle))
// Binds each stage's texture environment from the sheet and sets its combine state and constant colour.
TAVIX_GFX_OPERATION(Backend, void, ApplyCombiners,
                    (TextureCombinersHandle combiners, const RuntimePropertySheet* props), (combiners, props))
// Binds a texture to a unit.
TAVIX_GFX_OPERATION(Backend, void, BindTextureUnit, (int unit, TextureID texture, TextureDimension dim),
                    (unit, texture, dim))
// Sampler state of a texture: filter 0 point, 1 bilinear, 2 trilinear; wrap 0 repeat, 1 clamp.
TAVIX_GFX_OPERATION(Backend, void, SetSamplerParams,
                    (TextureID texture, TextureDimension dim, int filter, int wrap, int anisoLevel, bool hasMipMaps,
                     int passThrough),
                    (texture, dim, filter, wrap, anisoLevel, hasMipMaps, passThrough))
// The mip bias of a unit.
TAVIX_GFX_OPERATION(Backend, void, SetUnitMipBias, (int unit, float bias), (unit, bias))
// A unit's texture-coordinate generation and matrix (identity replaces the matrix).
TAVIX_GFX_OPERATION(Backend, void, SetUnitTexTransform,
                    (int unit, TextureDimension dim, TexGenMode texGen, bool identity, const float matrix[16]),
                    (unit, dim, texGen, identity, GfxFloats<16>{matrix}))

// --- Programs ---
// Overrides the bound programs' parameters at the next draw only.
TAVIX_GFX_OPERATION(Backend, void, ApplyPropertyBlock, (const MaterialPropertyBlock& block), (block))
// Makes the device program of a program text; null when the text's kind does not run on the real device, and null
// with a message for a text of no known kind.
TAVIX_GFX_OPERATION(Shared, GpuProgram*, MakeGpuProgram,
                    (SubProgram * owner, const EngineString& text, ShaderErrors& errors), (owner, text, errors))
// Binds the vertex and fragment programs (null disables the stage) and uploads their parameters.
TAVIX_GFX_OPERATION(Backend, void, BindGpuPrograms,
                    (SubProgram * vertex, SubProgram* fragment, const RuntimePropertySheet* props),
                    (vertex, fragment, props))
// Whether a program is bound at the stage (1 vertex, 2 fragment).
TAVIX_GFX_OPERATION(BackendQuiet, bool, IsGpuProgramBound, (int stage) const, (stage))
// Forgets cached bindings of the sub-program, then deletes it.
TAVIX_GFX_OPERATION(Backend, void, ReleaseSubProgram, (SubProgram * program), (program))

// --- Fixed-function lights and fog ---
// Switches off every enabled light from firstLight up.
TAVIX_GFX_OPERATION(Backend, void, DisableLightsFrom, (int firstLight), (firstLight))
// Sets light 0..7.
TAVIX_GFX_OPERATION(Backend, void, SetFixedLight, (int index, const FixedLightData& light), (index, light))
// The ambient colour.
TAVIX_GFX_OPERATION(Backend, void, SetAmbientColor, (const float color[4]), (GfxFloats<4>{color}))
// Sets the fog values that changed.
TAVIX_GFX_OPERATION(Backend, void, SetFogParams, (const FogParams& fog), (fog))
// Evaluates the four values into FogParams, then SetFogParams.
TAVIX_GFX_OPERATION(SharedQuiet, void, SetFogFromProperties,
                    (int mode, const LustrelFloat& start, const LustrelFloat& end, const LustrelFloat& density,
                     const LustrelVector& color, const RuntimePropertySheet* props),
                    (mode, start, end, density, color, props))
// Turns fog off.
TAVIX_GFX_OPERATION(Backend, void, DisableFog, (), ())

// --- Buffers ---
// A new vertex buffer, linked into the live list.
TAVIX_GFX_OPERATION(Backend, VBO*, NewVBO, (), ())
// Unlinks the buffer and deletes it; null is ignored.
TAVIX_GFX_OPERATION(Shared, void, FreeVBO, (VBO * vbo), (vbo))
// The device's one per-frame buffer, created on first use.
TAVIX_GFX_OPERATION(BackendQuiet, ChunkedVBO*, GetChunkedVBO, (), ())

// --- Batching and skinning (GfxDeviceBatching.cpp, GfxDeviceSkinning.cpp) ---
// Opens a skinning batch of at most jobCount meshes, run as one job group on the worker threads.
TAVIX_GFX_OPERATION(Shared, void, StartSkinningBatch, (int jobCount), (jobCount))
// Queues one skinned mesh into its output buffer (mapped until the batch finishes); false, with the info's bone
// matrices freed, when nothing was queued: no open batch, past jobCount, no skinning registered, or a buffer that
// cannot be mapped.
TAVIX_GFX_OPERATION(Shared, bool, QueueSkinMesh, (const SkinMeshInfo& info, VBO* output), (info, output))
// Waits for every job, then unmaps each output buffer and frees each job's bone matrices, in queue order.
TAVIX_GFX_OPERATION(Shared, void, FinishSkinningBatch, (), ())
// Opens a static batch for the channels.
TAVIX_GFX_OPERATION(Shared, void, StartStaticBatch, (const VertexChannelBindings& channels, bool strips),
                    (channels, strips))
// Adds a mesh range's indices to the static batch; a range that would overflow the 32000-index buffer is left out.
TAVIX_GFX_OPERATION(Shared, void, AddToStaticBatch,
                    (int firstVertex, int vertexCount, const UInt16* const* indexBuffer, int firstIndexByte,
                     int indexCount),
                    (firstVertex, vertexCount, indexBuffer, firstIndexByte, indexCount))
// Draws the static batch from the buffer; writes the primitives and vertices drawn.
TAVIX_GFX_OPERATION(Shared, void, FlushStaticBatch,
                    (VBO * vbo, const float world[16], int transformKind, int triangleCount, UInt32 missingChannels,
                     UInt32 meshChannels, int* outPrimitives, int* outVertices),
                    (vbo, GfxFloats<16>{world}, transformKind, triangleCount, missingChannels, meshChannels,
                     outPrimitives, outVertices))
// Opens a dynamic batch; false when it cannot.
TAVIX_GFX_OPERATION(Shared, bool, StartDynamicBatch,
                    (const VertexChannelBindings& channels, UInt32 channelMask, int maxVertices, int maxIndices,
                     bool strips),
                    (channels, channelMask, maxVertices, maxIndices, strips))
// Transforms a mesh range into the dynamic batch; answers the vertices added: 0 when the range does not fit the
// chunk asked for at start (or 65536 vertices), or the source's channels are not the batch's.
TAVIX_GFX_OPERATION(Shared, int, AddToDynamicBatch,
                    (const float world[16], const VBOVertexInput& source, int firstVertex, int vertexCount,
                     const UInt16* const* indexBuffer, int firstIndexByte, int indexCount),
                    (GfxFloats<16>{world}, source, firstVertex, vertexCount, indexBuffer, firstIndexByte, indexCount))
// Draws the dynamic batch.
TAVIX_GFX_OPERATION(Shared, void, FlushDynamicBatch, (int transformKind, int primitiveCount),
                    (transformKind, primitiveCount))

// --- Render surfaces ---
// A colour surface; null when render textures or the format are unsupported.
TAVIX_GFX_OPERATION(Backend, RenderSurfaceHandle, NewColorSurface,
                    (TextureID texture, int width, int height, RenderTextureFormat format, UInt32 flags),
                    (texture, width, height, format, flags))
// A depth surface (format 0 none, 1 16-bit, 2 24-bit); a non-zero texture makes it a depth texture.
TAVIX_GFX_OPERATION(Backend, RenderSurfaceHandle, NewDepthSurface,
                    (TextureID depthTexture, int width, int height, int depthFormat, UInt32 flags),
                    (depthTexture, width, height, depthFormat, flags))
// Destroys a surface and nulls the handle.
TAVIX_GFX_OPERATION(Backend, void, FreeRenderSurface, (RenderSurfaceHandle * handle), (handle))
// BindRenderTargets without the flags.
TAVIX_GFX_OPERATION(SharedQuiet, bool, BindRenderTarget,
                    (int count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int face, UInt32 flags),
                    (count, colors, depth, face, flags))
// Binds colour and depth surfaces (null = back buffer); false when the binding did not change.
TAVIX_GFX_OPERATION(Backend, bool, BindRenderTargets,
                    (int count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int face),
                    (count, colors, depth, face))
// Copies the bound depth buffer into the texture of the surface (base: nothing; only where the API needs it).
TAVIX_GFX_OPERATION(Shared, void, ResolveDepthToTexture, (RenderSurfaceHandle surface), (surface))
// The bound colour surface of a slot.
TAVIX_GFX_OPERATION(BackendQuiet, RenderSurfaceHandle, ActiveColorSurface, (int index), (index))
// The bound depth surface.
TAVIX_GFX_OPERATION(BackendQuiet, RenderSurfaceHandle, ActiveDepthSurface, (), ())
// Whether both sizes are within the largest render-texture size.
TAVIX_GFX_OPERATION(SharedQuiet, bool, FitsRenderTargetLimit, (int width, int height, int unusedA, int unusedB) const,
                    (width, height, unusedA, unusedB))
// Forwarded by the threaded client; no back end acts.
TAVIX_GFX_OPERATION(Shared, void, SetSurfaceState, (RenderSurfaceHandle surface, int a, int b), (surface, a, b))

// --- Textures ---
// The next texture name of the process-wide counter (any thread).
TAVIX_GFX_OPERATION(Shared, TextureID, NewTextureID, (), ())
// Texture names are never reused: nothing to do.
TAVIX_GFX_OPERATION(Shared, void, ReleaseTextureID, (TextureID texture), (texture))
// Uploads every mip level of a 2D texture.
TAVIX_GFX_OPERATION(Backend, void, SendTexture2D,
                    (TextureID texture, TextureDimension dim, const UInt8* data, int dataSize, int width, int height,
                     TextureFormat format, int mipCount, UInt32 flags, int skippedMips, int usageMode, int colorSpace),
                    (texture, dim, data, dataSize, width, height, format, mipCount, flags, skippedMips, usageMode,
                     colorSpace))
// Uploads one sub-rectangle of one level.
TAVIX_GFX_OPERATION(Backend, void, SendTexture2DRegion,
                    (TextureID texture, const UInt8* data, int dataSize, int mipLevel, int x, int y, int width,
                     int height, TextureFormat format, int unused),
                    (texture, data, dataSize, mipLevel, x, y, width, height, format, unused))
// Uploads a cube map; the faces lie faceDataSize bytes apart.
TAVIX_GFX_OPERATION(Backend, void, SendTextureCube,
                    (TextureID texture, const UInt8* data, int dataSize, int faceDataSize, int size,
                     TextureFormat format, int mipCount, int unused, int colorSpace),
                    (texture, data, dataSize, faceDataSize, size, format, mipCount, unused, colorSpace))
// Uploads a 3D texture.
TAVIX_GFX_OPERATION(Backend, void, SendTexture3D,
                    (TextureID texture, const UInt8* data, int dataSize, int width, int height, int depth,
                     TextureFormat format, int mipCount, int unused),
                    (texture, data, dataSize, width, height, depth, format, mipCount, unused))
// Deletes the API texture and every cached binding of it.
TAVIX_GFX_OPERATION(Backend, void, FreeTexture, (TextureID texture), (texture))

// --- Frames ---
// BeginFrame; the threaded client records the flag.
TAVIX_GFX_OPERATION(Shared, void, BeginFrameFlagged, (bool flag), (flag))
// Starts a frame (base: nothing; only where the API brackets frames).
TAVIX_GFX_OPERATION(Shared, void, BeginFrame, (), ())
// Ends a frame (base: nothing).
TAVIX_GFX_OPERATION(Shared, void, EndFrame, (), ())
// Whether the device needs BeginFrame before drawing (base: false).
TAVIX_GFX_OPERATION(SharedQuiet, bool, NeedsBeginFrame, () const, ())
// Shows the frame.
TAVIX_GFX_OPERATION(Backend, void, PresentFrame, (), ())
// False while the device is lost (base: never lost).
TAVIX_GFX_OPERATION(SharedQuiet, bool, IsValidState, () const, ())
// Tries to recover a lost device; true when there was nothing to recover.
TAVIX_GFX_OPERATION(SharedQuiet, bool, HandleInvalidState, (), ())
// Releases dynamic buffers (base: nothing; only where the API needs it).
TAVIX_GFX_OPERATION(Shared, void, ResetDynamicResources, (), ())
// Waits until the GPU finished all submitted work.
TAVIX_GFX_OPERATION(Backend, void, WaitForGPU, (), ())
// Posts a CPU fence (0: there is no other thread).
TAVIX_GFX_OPERATION(Shared, UInt32, PostCPUFence, (), ())
// The next fence number (0: there is no other thread).
TAVIX_GFX_OPERATION(SharedQuiet, UInt32, PeekNextCPUFence, (), ())
// Waits for a fence (nothing to wait for without another thread).
TAVIX_GFX_OPERATION(Shared, void, WaitForCPUFence, (UInt32 fence), (fence))
// Hands the graphics API to the calling thread (threaded client only).
TAVIX_GFX_OPERATION(Shared, void, AcquireDeviceOwnership, (), ())
// Gives the graphics API back to the render thread (threaded client only).
TAVIX_GFX_OPERATION(Shared, void, ReleaseDeviceOwnership, (), ())

// --- Immediate mode ---
// Adds a vertex.
TAVIX_GFX_OPERATION(Backend, void, ImmVertex, (float x, float y, float z), (x, y, z))
// Sets the normal of the following vertices.
TAVIX_GFX_OPERATION(Backend, void, ImmNormal, (float x, float y, float z), (x, y, z))
// Sets the colour of the following vertices.
TAVIX_GFX_OPERATION(Backend, void, ImmColor, (float r, float g, float b, float a), (r, g, b, a))
// Sets the same texture coordinate on every unit.
TAVIX_GFX_OPERATION(Backend, void, ImmTexCoordAll, (float s, float t, float r), (s, t, r))
// Sets one unit's texture coordinate; "Invalid unit for texcoord" above unit 7.
TAVIX_GFX_OPERATION(Backend, void, ImmTexCoord, (int unit, float s, float t, float r), (unit, s, t, r))
// Starts gathering vertices of a primitive type.
TAVIX_GFX_OPERATION(Backend, void, ImmBegin, (GfxPrimitiveType type), (type))
// Draws the gathered vertices and counts them.
TAVIX_GFX_OPERATION(Backend, void, ImmEnd, (), ())

// --- Command capture ---
// Starts recording device calls, keep: the recorded calls also take effect now; false when nothing is recorded
// (base: a device that cannot capture).
TAVIX_GFX_OPERATION(Shared, bool, BeginCommandCapture, (bool keep), (keep))
// Closes the capture and hands out the recorded list with one reference for the caller; false and a null list
// when nothing can be replayed (nothing was recorded, or the device dropped the recording).
TAVIX_GFX_OPERATION(Shared, bool, EndCommandCapture, (CapturedCommandList * *out), (out))

// --- Read-back and draw preparation ---
// Reads back-buffer pixels as 8-bit RGBA; false when nothing was read.
TAVIX_GFX_OPERATION(Backend, bool, ReadScreenRGBA32, (int x, int y, int width, int height, UInt8* out),
                    (x, y, width, height, out))
// Reads back-buffer pixels into an image at (destX, destY); false when nothing was read.
TAVIX_GFX_OPERATION(Backend, bool, ReadPixelsToImage,
                    (ImageView * image, int x, int y, int width, int height, int destX, int destY),
                    (image, x, y, width, height, destX, destY))
// Copies a back-buffer rectangle into the surface's texture.
TAVIX_GFX_OPERATION(Backend, void, CopyScreenToSurface,
                    (RenderSurfaceHandle surface, int face, int x, int y, int width, int height),
                    (surface, face, x, y, width, height))
// Applies pending state, the programs' built-in matrices and the property block right before a draw.
TAVIX_GFX_OPERATION(Backend, void, PrepareDrawState, (bool forImmediate), (forImmediate))
// Nothing; no back end overrides it and nothing calls it.
TAVIX_GFX_OPERATION(SharedQuiet, void, Reserved115, (), ())
// Whether texture-coordinate generation on any unit needs vertex positions (base: false; only where the API
// emulates generation).
TAVIX_GFX_OPERATION(SharedQuiet, bool, NeedsPositionForTexGen, () const, ())
// Whether the unit's texture-coordinate generation needs vertex positions (object or eye linear).
TAVIX_GFX_OPERATION(SharedQuiet, bool, NeedsPositionForTexGenUnit, (int unit) const, (unit))
// Whether texture-coordinate generation on any unit needs vertex normals.
TAVIX_GFX_OPERATION(SharedQuiet, bool, NeedsNormalForTexGen, () const, ())
// Whether the unit's texture-coordinate generation needs vertex normals (sphere and cube).
TAVIX_GFX_OPERATION(SharedQuiet, bool, NeedsNormalForTexGenUnit, (int unit) const, (unit))
// Makes the given graphics context current (OpenGL only).
TAVIX_GFX_OPERATION(Shared, void, ActivateGraphicsContext, (GraphicsContextHandle context), (context))

// --- Statistics ---
// Zeroes the frame counters (keeps the screen group and the accumulated times).
TAVIX_GFX_OPERATION(SharedQuiet, void, ClearFrameStats, (), ())
// Recording on.
TAVIX_GFX_OPERATION(SharedQuiet, void, StartFrameStats, (), ())
// Recording off; adds the elapsed time to the frame time.
TAVIX_GFX_OPERATION(SharedQuiet, void, StopFrameStats, (), ())
// Saves the counters.
TAVIX_GFX_OPERATION(SharedQuiet, void, PushDrawStats, (), ())
// Restores the saved counters.
TAVIX_GFX_OPERATION(SharedQuiet, void, PopDrawStats, (), ())
// Copies the back end's statistics (threaded client only).
TAVIX_GFX_OPERATION(SharedQuiet, void, PullStatsFromBackend, (), ())

// --- Render-target bookkeeping and misc ---
// The height of the render target in use (0 where not tracked).
TAVIX_GFX_OPERATION(SharedQuiet, int, GetRenderTargetState, () const, ())
// Sets the current render-target height (where tracked).
TAVIX_GFX_OPERATION(Shared, void, SetRenderTargetState, (int height), (height))
// Sets the current and default render-target height (where tracked).
TAVIX_GFX_OPERATION(Shared, void, SetRenderTargetStateAndDefault, (int height), (height))
// The default colour render-texture format.
TAVIX_GFX_OPERATION(SharedQuiet, RenderTextureFormat, DefaultRenderTextureFormat, () const, ())
// The default HDR render-texture format.
TAVIX_GFX_OPERATION(SharedQuiet, RenderTextureFormat, DefaultHDRRenderTextureFormat, () const, ())
// The API device (Direct3D only).
TAVIX_GFX_OPERATION(SharedQuiet, void*, NativeDeviceHandle, (), ())
// Hands a render event to every loaded native render plug-in.
TAVIX_GFX_OPERATION(Shared, void, IssuePluginEvent, (int eventId), (eventId))
