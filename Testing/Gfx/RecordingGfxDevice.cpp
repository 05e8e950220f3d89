#include "Testing/Gfx/RecordingGfxDevice.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace
{
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

std::string FormatNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

std::string FormatArgument(bool value)
{
    return value ? "true" : "false";
}
std::string FormatArgument(const char* text)
{
    return text != nullptr ? text : "null";
}
std::string FormatArgument(const RecordedFloats& floats)
{
    if (floats.values == nullptr)
        return "null";
    std::string text = "[";
    for (int i = 0; i < floats.count; ++i)
        text += (i != 0 ? " " : "") + FormatNumber(floats.values[i]);
    return text + "]";
}
template <class T> std::string FormatArgument(const T& value)
{
    if constexpr (std::is_pointer_v<T>)
        return value == nullptr ? "null" : "ptr";
    else
        return FormatNumber(double(value));
}

RecordedFloats Floats(const float* values, int count)
{
    return RecordedFloats{values, count};
}

void Multiply(const float a[16], const float b[16], float out[16])
{
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[column * 4 + k];
            out[column * 4 + row] = sum;
        }
    }
}
} // namespace

template <class... Args> void RecordingGfxDevice::Record(const char* name, const Args&... args)
{
    std::string line = name;
    line += "(";
    bool first = true;
    ((line += (first ? "" : ", ") + FormatArgument(args), first = false), ...);
    line += ")";
    std::lock_guard<std::mutex> lock(m_CallsLock);
    m_Calls.push_back(line);
}

void RecordingGfxDevice::RecordLine(std::string line)
{
    std::lock_guard<std::mutex> lock(m_CallsLock);
    m_Calls.push_back(std::move(line));
}

RecordingGfxDevice::RecordingGfxDevice()
{
    std::memcpy(m_World, kIdentity, sizeof(m_World));
    std::memcpy(m_View, kIdentity, sizeof(m_View));
    std::memcpy(m_Projection, kIdentity, sizeof(m_Projection));
}

std::vector<std::string> RecordingGfxDevice::CallsNamed(const std::string& name) const
{
    std::vector<std::string> named;
    for (const std::string& call : m_Calls)
    {
        if (call.compare(0, name.size(), name) == 0 && call.size() > name.size() && call[name.size()] == '(')
            named.push_back(call);
    }
    return named;
}

void RecordingGfxDevice::InvalidateState()
{
    Record("InvalidateState");
}

void RecordingGfxDevice::SetMaxQueuedFrames(int frames)
{
    Record("SetMaxQueuedFrames", frames);
    NullGfxDevice::SetMaxQueuedFrames(frames);
}

void RecordingGfxDevice::OnRenderLoopStart()
{
    Record("OnRenderLoopStart");
}

void RecordingGfxDevice::Clear(UInt32 flags, const float color[4], float depth, int stencil)
{
    Record("Clear", flags, Floats(color, 4), depth, stencil);
}

void RecordingGfxDevice::SetFlipProjectionY(bool flip)
{
    Record("SetFlipProjectionY", flip);
}

const DeviceBlendState* RecordingGfxDevice::MakeBlendState(const BlendStateDesc& desc)
{
    Record("MakeBlendState", desc.srcBlend, desc.dstBlend, desc.srcBlendAlpha, desc.dstBlendAlpha, desc.blendOp,
           desc.blendOpAlpha, desc.renderTargetWriteMask, desc.alphaTest, desc.alphaToMask);
    return m_BlendStates.Make(desc);
}

const DeviceDepthState* RecordingGfxDevice::MakeDepthState(const DepthStateDesc& desc)
{
    Record("MakeDepthState", desc.depthWrite, desc.depthFunc);
    return m_DepthStates.Make(desc);
}

const DeviceStencilState* RecordingGfxDevice::MakeStencilState(const StencilStateDesc& desc)
{
    Record("MakeStencilState", desc.enabled, desc.readMask, desc.writeMask, desc.front.func, desc.back.func);
    return m_StencilStates.Make(desc);
}

const DeviceRasterState* RecordingGfxDevice::MakeRasterState(const RasterStateDesc& desc)
{
    Record("MakeRasterState", desc.cullMode, desc.depthBias, desc.slopeScaledDepthBias);
    return m_RasterStates.Make(desc);
}

void RecordingGfxDevice::ApplyBlendState(const DeviceBlendState* state, float alphaRef)
{
    Record("ApplyBlendState", state, alphaRef);
}

void RecordingGfxDevice::ApplyRasterState(const DeviceRasterState* state)
{
    Record("ApplyRasterState", state);
}

void RecordingGfxDevice::ApplyDepthState(const DeviceDepthState* state)
{
    Record("ApplyDepthState", state);
}

void RecordingGfxDevice::ApplyStencilState(const DeviceStencilState* state, int stencilRef)
{
    Record("ApplyStencilState", state, stencilRef);
}

void RecordingGfxDevice::EnableSRGBWrite(bool enable)
{
    Record("EnableSRGBWrite", enable);
}

void RecordingGfxDevice::SetRevertBackfacing(bool revert)
{
    Record("SetRevertBackfacing", revert);
}

void RecordingGfxDevice::SetWorldMatrixAndKind(const float world[16], int transformKind)
{
    Record("SetWorldMatrixAndKind", Floats(world, 16), transformKind);
    NullGfxDevice::SetWorldMatrixAndKind(world, transformKind);
}

void RecordingGfxDevice::LoadWorldMatrix(const float world[16])
{
    Record("LoadWorldMatrix", Floats(world, 16));
    std::memcpy(m_World, world, sizeof(m_World));
}

void RecordingGfxDevice::LoadViewMatrix(const float view[16])
{
    Record("LoadViewMatrix", Floats(view, 16));
    std::memcpy(m_View, view, sizeof(m_View));
    std::memcpy(m_World, kIdentity, sizeof(m_World));
}

void RecordingGfxDevice::LoadProjectionMatrix(const float proj[16], bool flag)
{
    Record("LoadProjectionMatrix", Floats(proj, 16), flag);
    std::memcpy(m_Projection, proj, sizeof(m_Projection));
}

void RecordingGfxDevice::ReadWorldViewMatrix(float out[16]) const
{
    Multiply(m_View, m_World, out);
}

void RecordingGfxDevice::SetScaleParamW(float invScale)
{
    Record("SetScaleParamW", invScale);
    NullGfxDevice::SetScaleParamW(invScale);
}

void RecordingGfxDevice::SetNormalizationAndFlip(int normalization, bool flipBackfacing)
{
    Record("SetNormalizationAndFlip", normalization, flipBackfacing);
}

void RecordingGfxDevice::SetFixedLighting(bool lighting, bool separateSpecular, int colorMaterial)
{
    Record("SetFixedLighting", lighting, separateSpecular, colorMaterial);
}

void RecordingGfxDevice::SetFixedMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                                          const float emission[4], float shininess)
{
    Record("SetFixedMaterial", Floats(ambient, 4), Floats(diffuse, 4), Floats(specular, 4), Floats(emission, 4),
           shininess);
}

void RecordingGfxDevice::SetVertexColor(const float color[4])
{
    Record("SetVertexColor", Floats(color, 4));
}

void RecordingGfxDevice::SetViewport(int x, int y, int width, int height)
{
    Record("SetViewport", x, y, width, height);
    m_Viewport[0] = x;
    m_Viewport[1] = y;
    m_Viewport[2] = width;
    m_Viewport[3] = height;
}

void RecordingGfxDevice::GetViewport(int out[4]) const
{
    std::memcpy(out, m_Viewport, sizeof(m_Viewport));
}

void RecordingGfxDevice::SetScissorRect(int x, int y, int width, int height)
{
    Record("SetScissorRect", x, y, width, height);
    m_Scissor[0] = x;
    m_Scissor[1] = y;
    m_Scissor[2] = width;
    m_Scissor[3] = height;
    m_ScissorEnabled = true;
}

void RecordingGfxDevice::DisableScissor()
{
    Record("DisableScissor");
    m_ScissorEnabled = false;
}

void RecordingGfxDevice::GetScissorRect(int out[4]) const
{
    std::memcpy(out, m_Scissor, sizeof(m_Scissor));
}

TextureCombinersHandle RecordingGfxDevice::BuildCombiners(int count, const CombinerStage* stages,
                                                          const RuntimePropertySheet* props, bool flagA, bool flagB)
{
    Record("BuildCombiners", count, stages, props, flagA, flagB);
    return NullGfxDevice::BuildCombiners(count, stages, props, flagA, flagB);
}

void RecordingGfxDevice::ReleaseCombiners(TextureCombinersHandle* handle)
{
    Record("ReleaseCombiners", *handle);
    NullGfxDevice::ReleaseCombiners(handle);
}

void RecordingGfxDevice::ApplyCombiners(TextureCombinersHandle combiners, const RuntimePropertySheet* props)
{
    Record("ApplyCombiners", combiners, props);
}

void RecordingGfxDevice::BindTextureUnit(int unit, TextureID texture, TextureDimension dim)
{
    Record("BindTextureUnit", unit, texture, dim);
}

void RecordingGfxDevice::SetSamplerParams(TextureID texture, TextureDimension dim, int filter, int wrap, int anisoLevel,
                                          bool hasMipMaps, int passThrough)
{
    Record("SetSamplerParams", texture, dim, filter, wrap, anisoLevel, hasMipMaps, passThrough);
}

void RecordingGfxDevice::SetUnitMipBias(int unit, float bias)
{
    Record("SetUnitMipBias", unit, bias);
}

void RecordingGfxDevice::SetUnitTexTransform(int unit, TextureDimension dim, TexGenMode texGen, bool identity,
                                             const float matrix[16])
{
    Record("SetUnitTexTransform", unit, dim, texGen, identity, Floats(matrix, 16));
}

void RecordingGfxDevice::ApplyPropertyBlock(const MaterialPropertyBlock& block)
{
    Record("ApplyPropertyBlock", &block);
}

void RecordingGfxDevice::BindGpuPrograms(SubProgram* vertex, SubProgram* fragment, const RuntimePropertySheet* props)
{
    Record("BindGpuPrograms", vertex, fragment, props);
}

void RecordingGfxDevice::ReleaseSubProgram(SubProgram* program)
{
    Record("ReleaseSubProgram", program);
    NullGfxDevice::ReleaseSubProgram(program);
}

void RecordingGfxDevice::DisableLightsFrom(int firstLight)
{
    Record("DisableLightsFrom", firstLight);
}

void RecordingGfxDevice::SetFixedLight(int index, const FixedLightData& light)
{
    Record("SetFixedLight", index, Floats(light.position, 4), Floats(light.color, 4), light.spotAngle, light.lightType);
}

void RecordingGfxDevice::SetAmbientColor(const float color[4])
{
    Record("SetAmbientColor", Floats(color, 4));
}

void RecordingGfxDevice::SetFogParams(const FogParams& fog)
{
    Record("SetFogParams", fog.mode, Floats(fog.color, 4), fog.start, fog.end, fog.density);
}

void RecordingGfxDevice::DisableFog()
{
    Record("DisableFog");
}

VBO* RecordingGfxDevice::NewVBO()
{
    Record("NewVBO");
    return NullGfxDevice::NewVBO();
}

void RecordingGfxDevice::FreeVBO(VBO* vbo)
{
    Record("FreeVBO", vbo);
    NullGfxDevice::FreeVBO(vbo);
}

RenderSurfaceHandle RecordingGfxDevice::NewColorSurface(TextureID texture, int width, int height,
                                                        RenderTextureFormat format, UInt32 flags)
{
    Record("NewColorSurface", texture, width, height, format, flags);
    return new RenderSurfaceBase{texture, width, height, 1, format, flags, true};
}

RenderSurfaceHandle RecordingGfxDevice::NewDepthSurface(TextureID depthTexture, int width, int height, int depthFormat,
                                                        UInt32 flags)
{
    Record("NewDepthSurface", depthTexture, width, height, depthFormat, flags);
    return new RenderSurfaceBase{depthTexture, width, height, 1, depthFormat, flags, false};
}

void RecordingGfxDevice::FreeRenderSurface(RenderSurfaceHandle* handle)
{
    Record("FreeRenderSurface", *handle);
    if (m_ActiveColor == *handle)
        m_ActiveColor = nullptr;
    if (m_ActiveDepth == *handle)
        m_ActiveDepth = nullptr;
    delete *handle;
    *handle = nullptr;
}

bool RecordingGfxDevice::BindRenderTargets(int count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int face)
{
    RenderSurfaceHandle color = count > 0 ? colors[0] : nullptr;
    Record("BindRenderTargets", count, color, depth, face);
    bool changed = color != m_ActiveColor || depth != m_ActiveDepth;
    m_ActiveColor = color;
    m_ActiveDepth = depth;
    return changed;
}

void RecordingGfxDevice::SendTexture2D(TextureID texture, TextureDimension dim, const UInt8* data, int dataSize,
                                       int width, int height, TextureFormat format, int mipCount, UInt32 flags,
                                       int skippedMips, int usageMode, int colorSpace)
{
    Record("SendTexture2D", texture, dim, data, dataSize, width, height, format, mipCount, flags, skippedMips,
           usageMode, colorSpace);
}

void RecordingGfxDevice::SendTexture2DRegion(TextureID texture, const UInt8* data, int dataSize, int mipLevel, int x,
                                             int y, int width, int height, TextureFormat format, int unused)
{
    Record("SendTexture2DRegion", texture, data, dataSize, mipLevel, x, y, width, height, format, unused);
}

void RecordingGfxDevice::SendTextureCube(TextureID texture, const UInt8* data, int dataSize, int faceDataSize, int size,
                                         TextureFormat format, int mipCount, int unused, int colorSpace)
{
    Record("SendTextureCube", texture, data, dataSize, faceDataSize, size, format, mipCount, unused, colorSpace);
}

void RecordingGfxDevice::SendTexture3D(TextureID texture, const UInt8* data, int dataSize, int width, int height,
                                       int depth, TextureFormat format, int mipCount, int unused)
{
    Record("SendTexture3D", texture, data, dataSize, width, height, depth, format, mipCount, unused);
}

void RecordingGfxDevice::FreeTexture(TextureID texture)
{
    Record("FreeTexture", texture);
}

void RecordingGfxDevice::BeginFrame()
{
    Record("BeginFrame");
}

void RecordingGfxDevice::EndFrame()
{
    Record("EndFrame");
}

void RecordingGfxDevice::PresentFrame()
{
    Record("PresentFrame");
}

void RecordingGfxDevice::WaitForGPU()
{
    Record("WaitForGPU");
}

void RecordingGfxDevice::AcquireDeviceOwnership()
{
    Record("AcquireDeviceOwnership");
}

void RecordingGfxDevice::ReleaseDeviceOwnership()
{
    Record("ReleaseDeviceOwnership");
}

void RecordingGfxDevice::ImmVertex(float x, float y, float z)
{
    Record("ImmVertex", x, y, z);
}

void RecordingGfxDevice::ImmNormal(float x, float y, float z)
{
    Record("ImmNormal", x, y, z);
}

void RecordingGfxDevice::ImmColor(float r, float g, float b, float a)
{
    Record("ImmColor", r, g, b, a);
}

void RecordingGfxDevice::ImmTexCoordAll(float s, float t, float r)
{
    Record("ImmTexCoordAll", s, t, r);
}

void RecordingGfxDevice::ImmTexCoord(int unit, float s, float t, float r)
{
    Record("ImmTexCoord", unit, s, t, r);
}

void RecordingGfxDevice::ImmBegin(GfxPrimitiveType type)
{
    Record("ImmBegin", type);
}

void RecordingGfxDevice::ImmEnd()
{
    Record("ImmEnd");
}

bool RecordingGfxDevice::ReadScreenRGBA32(int x, int y, int width, int height, UInt8* out)
{
    Record("ReadScreenRGBA32", x, y, width, height, out);
    return false;
}

bool RecordingGfxDevice::ReadPixelsToImage(ImageView* image, int x, int y, int width, int height, int destX, int destY)
{
    Record("ReadPixelsToImage", image, x, y, width, height, destX, destY);
    return false;
}

void RecordingGfxDevice::CopyScreenToSurface(RenderSurfaceHandle surface, int face, int x, int y, int width, int height)
{
    Record("CopyScreenToSurface", surface, face, x, y, width, height);
}

void RecordingGfxDevice::PrepareDrawState(bool forImmediate)
{
    Record("PrepareDrawState", forImmediate);
}

void RecordingGfxDevice::SetRenderTargetState(int height)
{
    Record("SetRenderTargetState", height);
}

GpuProgram* RecordingGfxDevice::MakeGpuProgram(SubProgram* owner, const EngineString& text, ShaderErrors& errors)
{
    Record("MakeGpuProgram", owner, text.c_str());
    return NullGfxDevice::MakeGpuProgram(owner, text, errors);
}

void RecordingGfxDevice::StartSkinningBatch(int jobCount)
{
    Record("StartSkinningBatch", jobCount);
    NullGfxDevice::StartSkinningBatch(jobCount);
}

bool RecordingGfxDevice::QueueSkinMesh(const SkinMeshInfo& info, VBO* output)
{
    Record("QueueSkinMesh", &info, output);
    return NullGfxDevice::QueueSkinMesh(info, output);
}

void RecordingGfxDevice::FinishSkinningBatch()
{
    Record("FinishSkinningBatch");
    NullGfxDevice::FinishSkinningBatch();
}

void RecordingGfxDevice::StartStaticBatch(const VertexChannelBindings& channels, bool strips)
{
    Record("StartStaticBatch", &channels, strips);
    NullGfxDevice::StartStaticBatch(channels, strips);
}

void RecordingGfxDevice::AddToStaticBatch(int firstVertex, int vertexCount, const UInt16* const* indexBuffer,
                                          int firstIndexByte, int indexCount)
{
    Record("AddToStaticBatch", firstVertex, vertexCount, indexBuffer, firstIndexByte, indexCount);
    NullGfxDevice::AddToStaticBatch(firstVertex, vertexCount, indexBuffer, firstIndexByte, indexCount);
}

void RecordingGfxDevice::FlushStaticBatch(VBO* vbo, const float world[16], int transformKind, int triangleCount,
                                          UInt32 missingChannels, UInt32 meshChannels, int* outPrimitives,
                                          int* outVertices)
{
    Record("FlushStaticBatch", vbo, Floats(world, 16), transformKind, triangleCount, missingChannels, meshChannels);
    NullGfxDevice::FlushStaticBatch(vbo, world, transformKind, triangleCount, missingChannels, meshChannels,
                                    outPrimitives, outVertices);
}

bool RecordingGfxDevice::StartDynamicBatch(const VertexChannelBindings& channels, UInt32 channelMask, int maxVertices,
                                           int maxIndices, bool strips)
{
    Record("StartDynamicBatch", &channels, channelMask, maxVertices, maxIndices, strips);
    return NullGfxDevice::StartDynamicBatch(channels, channelMask, maxVertices, maxIndices, strips);
}

int RecordingGfxDevice::AddToDynamicBatch(const float world[16], const VBOVertexInput& source, int firstVertex,
                                          int vertexCount, const UInt16* const* indexBuffer, int firstIndexByte,
                                          int indexCount)
{
    Record("AddToDynamicBatch", Floats(world, 16), source.vertexCount, firstVertex, vertexCount, indexBuffer,
           firstIndexByte, indexCount);
    return NullGfxDevice::AddToDynamicBatch(world, source, firstVertex, vertexCount, indexBuffer, firstIndexByte,
                                            indexCount);
}

void RecordingGfxDevice::FlushDynamicBatch(int transformKind, int primitiveCount)
{
    Record("FlushDynamicBatch", transformKind, primitiveCount);
    NullGfxDevice::FlushDynamicBatch(transformKind, primitiveCount);
}

void RecordingGfxDevice::ResolveDepthToTexture(RenderSurfaceHandle depth)
{
    Record("ResolveDepthToTexture", depth);
}

void RecordingGfxDevice::SetSurfaceState(RenderSurfaceHandle surface, int a, int b)
{
    Record("SetSurfaceState", surface, a, b);
}

TextureID RecordingGfxDevice::NewTextureID()
{
    TextureID texture = NullGfxDevice::NewTextureID();
    Record("NewTextureID", texture);
    return texture;
}

void RecordingGfxDevice::ReleaseTextureID(TextureID texture)
{
    Record("ReleaseTextureID", texture);
}

void RecordingGfxDevice::BeginFrameFlagged(bool flag)
{
    Record("BeginFrameFlagged", flag);
    NullGfxDevice::BeginFrameFlagged(flag);
}

void RecordingGfxDevice::ResetDynamicResources()
{
    Record("ResetDynamicResources");
}

UInt32 RecordingGfxDevice::PostCPUFence()
{
    Record("PostCPUFence");
    return NullGfxDevice::PostCPUFence();
}

void RecordingGfxDevice::WaitForCPUFence(UInt32 fence)
{
    Record("WaitForCPUFence", fence);
}

bool RecordingGfxDevice::BeginCommandCapture(bool flag)
{
    Record("BeginCommandCapture", flag);
    return NullGfxDevice::BeginCommandCapture(flag);
}

bool RecordingGfxDevice::EndCommandCapture(CapturedCommandList** out)
{
    Record("EndCommandCapture", out);
    return NullGfxDevice::EndCommandCapture(out);
}

void RecordingGfxDevice::ActivateGraphicsContext(GraphicsContextHandle context)
{
    Record("ActivateGraphicsContext", context);
}

void RecordingGfxDevice::SetRenderTargetStateAndDefault(int height)
{
    Record("SetRenderTargetStateAndDefault", height);
}

void RecordingGfxDevice::IssuePluginEvent(int eventId)
{
    Record("IssuePluginEvent", eventId);
    NullGfxDevice::IssuePluginEvent(eventId);
}
