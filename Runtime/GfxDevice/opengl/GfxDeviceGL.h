#pragma once
// GfxDeviceGL: the OpenGL render device. It draws through the fixed-function pipeline of a compatibility context
// reached through the GL function table, or through ARB assembly and GLSL programs (GfxDeviceGL_GpuPrograms.cpp),
// and keeps a GLDeviceStateCache so that a set call equal to what the API already has sends nothing. Built on the
// main thread with the master context current (CreateGfxDeviceGL); every operation runs on the thread that has the
// active context current. Owns its state objects; the contexts belong to the context registry, which the destructor
// tears down.

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Runtime/GfxDevice/opengl/GLDeviceStateCache.h"
#include "Runtime/GfxDevice/opengl/GLTextureUnits.h"
#include "Runtime/GfxDevice/opengl/GLVertexArrayState.h"
#include "Runtime/GfxDevice/opengl/RenderTextureGL.h"

#include "Runtime/Utilities/EngineContainers.h"

#include <memory>

class GfxDeviceGL : public GfxDevice
{
public:
    GfxDeviceGL();
    // Tells the render plug-ins, then destroys the window contexts and the master context.
    ~GfxDeviceGL() override;

    void InvalidateState() override;
    void Clear(UInt32 flags, const float color[4], float depth, int stencil) override;
    const DeviceBlendState* MakeBlendState(const BlendStateDesc& desc) override;
    const DeviceDepthState* MakeDepthState(const DepthStateDesc& desc) override;
    const DeviceStencilState* MakeStencilState(const StencilStateDesc& desc) override;
    const DeviceRasterState* MakeRasterState(const RasterStateDesc& desc) override;
    void ApplyRasterState(const DeviceRasterState* state) override;
    void EnableSRGBWrite(bool enable) override;
    bool IsSRGBWriteEnabled() const override;
    void SetRevertBackfacing(bool revert) override;

    void SetNormalizationAndFlip(int normalization, bool flipBackfacing) override;

    void SetFixedLighting(bool lighting, bool separateSpecular, int colorMaterial) override;
    void SetFixedMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                          const float emission[4], float shininess) override;
    void SetVertexColor(const float color[4]) override;

    // Null when the pass has more stages than units, an operation the extensions lack, or a texture dimension the
    // device cannot sample.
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
    // Whether the units can run a stage with this colour combine word (the threaded client asks before it sends).
    bool IsCombinerSupported(UInt32 combineWord) const;
    // Applies stages whose environments were already flattened: one state and one constant colour per stage.
    void ApplyPreparedTextureStages(TextureCombinersHandle combiners, const TexEnvStageState* states,
                                    const Vector4f* constantColors);

    // GPU programs: ARB vertex and fragment programs (slots 1 and 2) and GLSL programs (slot 1 alone). The fog
    // variant of the current fog mode is what gets bound.
    // Keeps a copy of the block for the next draw, which uploads and then clears it.
    void ApplyPropertyBlock(const MaterialPropertyBlock& block) override;
    // Collects each program's values from the sheet, then BindGpuProgramPair.
    void BindGpuPrograms(SubProgram* vertex, SubProgram* fragment, const RuntimePropertySheet* props) override;
    bool IsGpuProgramBound(int slot) const override;
    // Forgets every slot that caches one of the sub-program's API programs, then deletes it.
    void ReleaseSubProgram(SubProgram* program) override;
    // Binds the pair and uploads values collected already (the threaded worker sends them so). A GLSL vertex
    // sub-program occupies slot 1 alone and the fragment one is ignored.
    void BindGpuProgramPair(SubProgram* vertex, SubProgram* fragment, const UInt8* vertexValues,
                            const UInt8* fragmentValues);
    // The API program of the sub-program for a fog mode; builds the variant and fills its list on first use. 0
    // when the sub-program has no program of this device.
    unsigned GetGpuProgramForFog(SubProgram* program, int fogMode);
    // The slot (1 vertex, 2 fragment) no longer knows what is bound: whatever it had switched on is switched off,
    // so that the API and the cache agree on "nothing".
    void ForgetGLProgramSlot(int slot);
    // A matrix parameter of a program kind (0, 1: four local parameters, one row each; 2: a uniform).
    void SetGLMatrixParam(int kind, int index, const float matrix[16]);
    // A vector parameter of count (1-4) components.
    void SetGLVectorParam(int kind, int index, const float* values, int count);
    // The API program bound at a slot, or ~0u when none.
    unsigned GetBoundGLProgram(int slot) const { return m_ProgramSlots[slot].program; }

    void DisableLightsFrom(int firstLight) override;
    void SetFixedLight(int index, const FixedLightData& light) override;
    void SetAmbientColor(const float color[4]) override;
    void SetFogParams(const FogParams& fog) override;
    void DisableFog() override;

    // Vertex buffers: not in this device yet (null: the caller draws nothing).
    VBO* NewVBO() override { return m_VertexArrays->NewVBO(); }
    ChunkedVBO* GetChunkedVBO() override { return m_VertexArrays->GetChunkedVBO(); }

    // Render surfaces (GfxDeviceGL_RenderSurfaces.cpp): textures and renderbuffers attached to one shared
    // framebuffer object. Format 7 stands for the default format; null without framebuffer objects or for a format
    // the capabilities do not list.
    RenderSurfaceHandle NewColorSurface(TextureID texture, int width, int height, RenderTextureFormat format,
                                        UInt32 flags) override;
    RenderSurfaceHandle NewDepthSurface(TextureID depthTexture, int width, int height, int depthFormat,
                                        UInt32 flags) override;
    // A bound surface is reported and the window bound in its place.
    void FreeRenderSurface(RenderSurfaceHandle* handle) override;
    // Up to four colour surfaces; forgets the blend state when the binding changes, so the colour mask suits it.
    bool BindRenderTargets(int count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int face) override;
    // Null for a slot outside the bound ones.
    RenderSurfaceHandle ActiveColorSurface(int index) override;
    RenderSurfaceHandle ActiveDepthSurface() override { return m_RenderTargets.depth; }

    // Textures (GfxDeviceGL_Textures.cpp); a texture ID is the API's texture name. Flags bit 0 re-creates an
    // existing texture instead of refilling its levels. The data size is not read: the levels follow from the
    // size, format and mip count, which the texture asset has checked.
    void SendTexture2D(TextureID texture, TextureDimension dim, const UInt8* data, int dataSize, int width, int height,
                       TextureFormat format, int mipCount, UInt32 flags, int skippedMips, int usageMode,
                       int colorSpace) override;
    void SendTexture2DRegion(TextureID texture, const UInt8* data, int dataSize, int mipLevel, int x, int y, int width,
                             int height, TextureFormat format, int unused) override;
    // Nothing without cube map support; every face and level goes up whole, outside the memory budget.
    void SendTextureCube(TextureID texture, const UInt8* data, int dataSize, int faceDataSize, int size,
                         TextureFormat format, int mipCount, int unused, int colorSpace) override;
    // Nothing without 3D texture support; width, height and depth halve from level to level.
    void SendTexture3D(TextureID texture, const UInt8* data, int dataSize, int width, int height, int depth,
                       TextureFormat format, int mipCount, int unused) override;
    void FreeTexture(TextureID texture) override;

    void PresentFrame() override;
    void WaitForGPU() override;

    void ImmVertex(float x, float y, float z) override;
    void ImmNormal(float x, float y, float z) override;
    void ImmColor(float r, float g, float b, float a) override;
    void ImmTexCoordAll(float s, float t, float r) override;
    void ImmTexCoord(int unit, float s, float t, float r) override;
    void ImmBegin(GfxPrimitiveType type) override;
    void ImmEnd() override;

    // Reads the current read buffer; false (with the pixels zeroed) when the API read nothing.
    bool ReadScreenRGBA32(int x, int y, int width, int height, UInt8* out) override;
    // Reads into Alpha8, RGB24 and ARGB32 images; the rectangle is clipped to the image and to the screen (the
    // pixels it would take from outside stay as they were). False for other formats or when nothing is left.
    bool ReadPixelsToImage(ImageView* image, int x, int y, int width, int height, int destX, int destY) override;
    void CopyScreenToSurface(RenderSurfaceHandle surface, int face, int x, int y, int width, int height) override;
    // Sends the bound programs' object-to-world and world-to-object matrices, then the pending property block.
    void PrepareDrawState(bool forImmediate) override;
    void ActivateGraphicsContext(GraphicsContextHandle context) override;

    // The threaded client made this device on the render thread: make the active context current here only.
    void OnCreatedBehindClient();

    const GLTextureUnits& GetTextureUnits() const { return *m_TextureUnits; }

protected:
    void SendBlendState(const DeviceBlendState* state, float alphaRef) override;
    void SendDepthState(const DeviceDepthState* state) override;
    void SendStencilState(const DeviceStencilState* state, int stencilRef) override;
    void SendWorldMatrix(const float world[16]) override;
    void SendViewMatrix(const float view[16]) override;
    void SendProjectionMatrix(const float proj[16]) override;
    void SendViewport(int x, int y, int width, int height) override;
    void SendScissorRect(int x, int y, int width, int height) override;
    void SendScissorOff() override;

    GpuProgram* CreateGpuProgram(GpuProgramTextKind kind, SubProgram* owner, const char* text,
                                 ShaderErrors& errors) override;
    // Binds the sub-program's API program for the fog mode at the slot (null: unbinds), switching the slot's program
    // kind on and off only when it changes.
    void BindGLProgramSlot(int fogMode, int slot, SubProgram* program);

    // Adds a new surface's storage to the memory statistics; passes the surface on.
    RenderSurfaceHandle CountSurface(RenderSurfaceHandle surface);
    // Replaces the texture's counted bytes (a new upload of the same name replaces its storage).
    void CountTextureBytes(TextureID texture, SInt64 bytes);
    // Whether the bound colour surface is a depth texture: colour writes and clears are dropped then.
    bool IsDepthOnlyColorTarget() const;
    // glFrontFace from the two winding inputs, then the current raster state again when culling is on.
    void UpdateGLFrontFace();
    // Every cached value stale, then the API brought to the state the cache assumes.
    void InvalidateGLState();

    GLDeviceStateCache m_State;
    // Buffer bindings, client arrays and the per-frame buffer; goes before the contexts do.
    std::unique_ptr<GLVertexArrayState> m_VertexArrays;
    // Texture bindings, sampler state, texture matrices and combiners of the fixed-function units.
    std::unique_ptr<GLTextureUnits> m_TextureUnits;
    // The bound render surfaces and the framebuffer object they share.
    GLRenderTargets m_RenderTargets;
    // What each program slot has bound (index 1 vertex, 2 fragment; 0 unused).
    struct GLProgramSlot
    {
        SubProgram* subProgram = nullptr;
        int kind = -1;          // GpuProgram kind bound, -1 none
        unsigned program = ~0u; // API program bound, ~0u none
    };
    GLProgramSlot m_ProgramSlots[3];
    // Uploads the pending block's values into the bound programs' parameters of the same names, then clears it.
    void ApplyPendingPropertyBlock();
    // Kept across draws so refilling it every draw does not allocate once it has grown.
    MaterialPropertyBlock m_PendingBlock;
    // Bytes of each texture sent whole, for the memory statistics.
    EngineUnorderedMap<TextureID, SInt64> m_TextureBytes{
        EngineUnorderedMap<TextureID, SInt64>::allocator_type(kMemRenderer)};
};

// Starts the OpenGL back end (master context, function table, capabilities) and builds the device; null when the
// back end cannot start. The flag (a reference device) means nothing to OpenGL.
GfxDevice* CreateGfxDeviceGL(bool reference);
// Registers CreateGfxDeviceGL as the factory of the OpenGL device kind.
void RegisterGfxDeviceGL();
