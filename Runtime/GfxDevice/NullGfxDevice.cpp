/*
 * Implements a render device that draws nothing, so the engine can run without a graphics API. The
 * operation list is expanded into InertGfxDevice bodies that return empty values, and
 * NullGfxDevice gives answers of its own where a caller needs something to hold, such as a state
 * object, a matrix or a buffer. Vertex data still lands in real memory: NullVBO can keep an
 * interleaved copy, and NullChunkedVBO lends out scratch buffers between GetChunk and
 * ReleaseChunk. CreateNullGfxDevice fills the global caps before it constructs the device.
 */
#include "Runtime/GfxDevice/NullGfxDevice.h"

#include "Runtime/GfxDevice/SubProgram.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
// One fixed object per state kind, whatever descriptor is asked for.
const DeviceBlendState kNullBlendState = {};
const DeviceDepthState kNullDepthState = {DepthStateDesc{true, kFuncLess}};
const DeviceStencilState kNullStencilState = {};
const DeviceRasterState kNullRasterState = {RasterStateDesc{kCullBack, 0, 0.0f}};
const float kZeroMatrix[16] = {};

// Of the flags written here only supportsMultitexture is true, in line with the two texture units
// reported. Code that picks its path by caps therefore stays on the plainest one.
void WriteNullDeviceCaps(DeviceCaps& caps)
{
    caps.graphicsDeviceName = "Null Device";
    caps.graphicsDeviceVendor = "Tavix Technologies";
    caps.driverVersionString = "1.0";
    caps.graphicsDeviceVersion = "NULL 1.0 [1.0]";
    caps.driverString = "(null)";
    caps.graphicsDeviceVendorID = 0;
    caps.graphicsDeviceID = 0;
    caps.graphicsMemorySize = 64.0f;
    caps.graphicsShaderLevel = 5;
    caps.maxLights = 8;
    caps.maxAnisotropy = 0;
    caps.maxTextureImageUnits = 2;
    caps.maxTextureCoords = 2;
    caps.maxTextureUnits = 2;
    caps.maxTextureSize = 1024;
    caps.maxCubeMapSize = 0;
    caps.maxRenderTextureSize = 0;
    caps.supportsMultitexture = true;
    caps.supportsAnisotropy = false;
    caps.supportsMipLodBias = false;
    caps.supportsVertexPrograms = false;
    caps.supportsFragmentPrograms = false;
    caps.supportsMultisample = false;
    caps.supportsBlendSquare = false;
    caps.supportsSeparateBlend = false;
    caps.supportsEdgeClamp = false;
    caps.supportsS3TC = false;
    caps.supportsMipmapGeneration = false;
    std::fill(std::begin(caps.supportsRenderTextureFormat), std::end(caps.supportsRenderTextureFormat), false);
    caps.supportsRenderTextures = false;
    caps.supportsRenderToCubemap = false;
    caps.renderTextureStencil = false;
    caps.supportsTwoSidedStencil = false;
    caps.supportsPackedDepthStencil = false;
    caps.nativeDepthTexture = false;
    caps.nativeShadowMap = false;
    caps.swappedVertexColorOrder = false;
    caps.depthTargetColorBuffer = false;
    caps.noFullscreenToggle = false;
    caps.noFullscreen = false;
    caps.brokenGL = false;
    caps.noTangentBatching = false;
}

// Bytes of one interleaved vertex: the element sizes of the channels whose bit is set, with no
// padding between them. Mask 0 gives 0.
int StrideOfChannels(UInt32 channelMask)
{
    int stride = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (channelMask & (1u << channel))
            stride += VertexChannelElementSize(channel);
    }
    return stride;
}

// Frees and re-allocates a buffer that is too small; never shrinks it.
template <class T> void GrowBuffer(T*& buffer, std::size_t& capacity, std::size_t bytes, MemLabel label)
{
    // Capacity counts bytes, not elements. A request for 0 bytes always returns here, so a buffer
    // that was never grown keeps its initial pointer.
    if (bytes <= capacity)
        return;
    // Freeing first avoids holding two blocks at once, but the old contents are lost and pointers
    // handed out earlier dangle after a growth.
    TAVIX_FREE(label, buffer);
    buffer = static_cast<T*>(TAVIX_MALLOC(label, bytes));
    capacity = bytes;
}
} // namespace

// The log lines read the strings back from the global caps, so the caps have to be written first.
GfxDevice* CreateNullGfxDevice()
{
    DeviceCaps& caps = GetDeviceCaps();
    WriteNullDeviceCaps(caps);
    ConsolePrintf("NullGfxDevice:\n");
    ConsolePrintf("    Version:  %s\n", caps.graphicsDeviceVersion.c_str());
    ConsolePrintf("    Renderer: %s\n", caps.graphicsDeviceName.c_str());
    ConsolePrintf("    Vendor:   %s\n", caps.graphicsDeviceVendor.c_str());
    return TAVIX_NEW(NullGfxDevice, kMemRenderer)();
}

NullGfxDevice::NullGfxDevice()
{
    m_Renderer = kGfxBackendNull;
    m_UsesOpenGLConventions = false;
    m_NeedsHalfTexelOffset = false;
    m_MaxQueuedFrames = -1;
}

NullGfxDevice::~NullGfxDevice()
{
    // The label is the one GetChunkedVBO allocates with; the two have to change together.
    TAVIX_DELETE(m_ChunkedVBO, kMemDynamicGeometry);
}

namespace
{
// T() is false for a bool, zero for a number and null for a pointer, and it is also valid for
// void, so one macro body serves operations of every return type.
template <class T> T NoAnswer()
{
    return T();
}
} // namespace

// The inert bodies name their parameters only to ignore them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define TAVIX_GFX_OPERATION(kind, ret, name, params, args) TAVIX_GFX_INERT_##kind(ret, name, params)
// The list included below invokes TAVIX_GFX_OPERATION once per operation, and the kind is pasted
// onto TAVIX_GFX_INERT_ to choose a macro. Kind Hook, for example, selects TAVIX_GFX_INERT_Hook
// and so emits this body. A new kind in the list needs a matching define here and an undef after
// the include.
#define TAVIX_GFX_INERT_BODY(ret, name, params)                                                                        \
    ret InertGfxDevice::name params                                                                                    \
    {                                                                                                                  \
        return NoAnswer<ret>();                                                                                        \
    }
#define TAVIX_GFX_INERT_Backend TAVIX_GFX_INERT_BODY
#define TAVIX_GFX_INERT_BackendQuiet TAVIX_GFX_INERT_BODY
#define TAVIX_GFX_INERT_Hook TAVIX_GFX_INERT_BODY
// The shared kinds expand to nothing: a body for them here would define a function this class does
// not implement itself.
#define TAVIX_GFX_INERT_Shared(ret, name, params)
#define TAVIX_GFX_INERT_SharedQuiet(ret, name, params)
#include "Runtime/GfxDevice/GfxDeviceOperations.h"
#undef TAVIX_GFX_OPERATION
#undef TAVIX_GFX_INERT_BODY
#undef TAVIX_GFX_INERT_Backend
#undef TAVIX_GFX_INERT_BackendQuiet
#undef TAVIX_GFX_INERT_Hook
#undef TAVIX_GFX_INERT_Shared
#undef TAVIX_GFX_INERT_SharedQuiet
#pragma GCC diagnostic pop

// The descriptor is ignored, so different descriptors yield the same address and cannot be told
// apart by it. The object has static storage, which keeps the pointer valid between calls; the
// other three Make functions work alike.
const DeviceBlendState* NullGfxDevice::MakeBlendState(const BlendStateDesc&)
{
    return &kNullBlendState;
}

const DeviceDepthState* NullGfxDevice::MakeDepthState(const DepthStateDesc&)
{
    return &kNullDepthState;
}

const DeviceStencilState* NullGfxDevice::MakeStencilState(const StencilStateDesc&)
{
    return &kNullStencilState;
}

const DeviceRasterState* NullGfxDevice::MakeRasterState(const RasterStateDesc&)
{
    return &kNullRasterState;
}

void NullGfxDevice::ReadWorldViewMatrix(float out[16]) const
{
    std::fill(out, out + 16, 0.0f);
}

// Returns a real array of 16 floats whatever was loaded before, because callers read through the
// pointer: PushDeviceMatrices copies all 16 at once. The view and projection reads share the same
// array.
const float* NullGfxDevice::ReadWorldMatrix() const
{
    return kZeroMatrix;
}

const float* NullGfxDevice::ReadViewMatrix() const
{
    return kZeroMatrix;
}

const float* NullGfxDevice::ReadProjectionMatrix() const
{
    return kZeroMatrix;
}

// A fixed rectangle with 1 in the last two places, so these are not zero as they would be in an
// empty answer.
void NullGfxDevice::GetViewport(int out[4]) const
{
    out[0] = 0;
    out[1] = 0;
    out[2] = 1;
    out[3] = 1;
}

void NullGfxDevice::GetScissorRect(int out[4]) const
{
    GetViewport(out);
}

// The device's own address serves as a handle that is not null, so a caller testing the result
// sees success. Nothing is allocated, which is why ReleaseCombiners only clears the caller's
// handle; the handle must not be dereferenced as combiner data.
TextureCombinersHandle NullGfxDevice::BuildCombiners(int, const CombinerStage*, const RuntimePropertySheet*, bool, bool)
{
    return reinterpret_cast<TextureCombinersHandle>(this);
}

void NullGfxDevice::ReleaseCombiners(TextureCombinersHandle* handle)
{
    *handle = nullptr;
}

void NullGfxDevice::ReleaseSubProgram(SubProgram* program)
{
    DestroySubProgram(program);
}

VBO* NullGfxDevice::NewVBO()
{
    VBO* vbo = TAVIX_NEW(NullVBO, kMemVertexData)();
    RegisterVBO(vbo);
    return vbo;
}

// Created on first use and then shared by later calls; the device keeps ownership and deletes it
// in its destructor.
ChunkedVBO* NullGfxDevice::GetChunkedVBO()
{
    if (m_ChunkedVBO == nullptr)
        m_ChunkedVBO = TAVIX_NEW(NullChunkedVBO, kMemDynamicGeometry)();
    return m_ChunkedVBO;
}

void NullGfxDevice::FreeRenderSurface(RenderSurfaceHandle* handle)
{
    *handle = nullptr;
}

NullVBO::~NullVBO()
{
    TAVIX_FREE(kMemVertexData, m_Buffer);
}

void NullVBO::UpdateVertexData(const VBOVertexInput& input)
{
    // Unless the streams are dirty, the layout keeps the caller's own channel pointers, and
    // MapVertexStream later hands out those same pointers.
    m_Layout = input;
    if (!m_StreamsDirty)
        return;
    // The output of skinning: keep an interleaved copy that MapVertexStream hands out for writing.
    std::size_t size = VBOVertexInput::ByteSize(input);
    // The buffer follows the exact size, shrinking as well as growing. The old bytes need no
    // saving, since CopyInterleaved writes the new vertices afterwards. Size 0 leaves a null
    // buffer, and then the stride and channel pointers below become 0 and null.
    if (size != m_BufferSize)
    {
        TAVIX_FREE(kMemVertexData, m_Buffer);
        m_Buffer = size != 0 ? static_cast<UInt8*>(TAVIX_MALLOC(kMemVertexData, size)) : nullptr;
        m_BufferSize = size;
    }
    m_Layout.stride = m_Buffer != nullptr ? VBOVertexInput::CopyInterleaved(input, m_Buffer) : 0;
    // Offsets add up in channel order over the channels present and must agree with the order
    // CopyInterleaved writes. If the first two present channels take 12 bytes each, they start at
    // 0 and 12, and a third starts at 24.
    int offset = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (input.channels[channel] == nullptr || m_Buffer == nullptr)
        {
            m_Layout.channels[channel] = nullptr;
            continue;
        }
        m_Layout.channels[channel] = m_Buffer + offset;
        offset += VertexChannelElementSize(channel);
    }
}

bool NullVBO::MapVertexStream(VBOVertexInput& outLayout)
{
    outLayout = m_Layout;
    m_IsMapped = true;
    return true;
}

NullChunkedVBO::~NullChunkedVBO()
{
    TAVIX_FREE(kMemDynamicGeometry, m_Vertices);
    TAVIX_FREE(kMemDynamicGeometry, m_Indices);
}

bool NullChunkedVBO::GetChunk(UInt32 channelMask, int maxVertices, int maxIndices, int mode, void** outVertices,
                              UInt16** outIndices)
{
    m_Open = true;
    m_ChannelMask = channelMask;
    m_Mode = mode;
    m_Stride = StrideOfChannels(channelMask);
    // A count of zero or less still gets room for 8 vertices: with a 24-byte stride that is 192
    // bytes.
    std::size_t vertices = maxVertices > 0 ? std::size_t(maxVertices) : 8;
    GrowBuffer(m_Vertices, m_VertexCapacity, vertices * std::size_t(m_Stride), kMemDynamicGeometry);
    *outVertices = m_Vertices;
    bool indexed = mode == kTriangles || mode == kIndexedTriangleStrip;
    // Two bytes per UInt16 index, so 300 indices need 600 bytes. In other modes, or with no
    // indices asked for, outIndices is left untouched and the caller must not rely on it.
    if (maxIndices > 0 && indexed)
    {
        GrowBuffer(m_Indices, m_IndexCapacity, 2 * std::size_t(maxIndices), kMemDynamicGeometry);
        *outIndices = m_Indices;
    }
    return true;
}

void NullChunkedVBO::ReleaseChunk(int usedVertices, int usedIndices)
{
    m_Open = false;
    m_UsedVertices = usedVertices;
    m_UsedIndices = usedIndices;
    bool indexed = m_Mode == kTriangles || m_Mode == kIndexedTriangleStrip;
    // An empty chunk loses its channel mask. With kTriangles, 12 vertices and 0 indices count as
    // empty; in a mode without indices only the vertex count matters.
    if (usedVertices == 0 || (indexed && usedIndices == 0))
        m_ChannelMask = 0;
}
