/*
 * Points OpenGL's vertex arrays at a draw's data and leaves out calls whose result GL already has.
 * A draw passes through SetupArrays: it empties the used mask, sets a pointer for each bound
 * target that has data, then lets the enables follow the mask. The pointer cache also records the
 * array buffer bound at the time, so the vertex buffer must be bound before SetupArrays runs. The
 * caches hold while bindings and arrays change through this class; after outside changes they must
 * be forgotten. A free function cuts long indexed draws into pieces.
 */
#include "Runtime/GfxDevice/opengl/GLVertexArrayState.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengl/GLBufferVBO.h"
#include "Runtime/GfxDevice/opengl/GLChunkedVBO.h"
#include "Runtime/GfxDevice/opengl/GLClientArrayVBO.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace
{
// The array state that UnbindGLBuffers reaches from outside the device; the device has one at a time.
GLVertexArrayState* s_LiveArrayState = nullptr;

// What the API is told about each channel's data.
struct ChannelFormat
{
    int components;
    GLenum type;
};
const ChannelFormat kChannelFormats[kVertexChannelCount] = {
    {3, GL_FLOAT}, {3, GL_FLOAT}, {4, GL_UNSIGNED_BYTE}, {2, GL_FLOAT}, {2, GL_FLOAT}, {4, GL_FLOAT},
};

// A driver that reports 16 sets gets 8 and a negative count becomes 0, which bounds the targets
// TargetHasArray accepts.
int TexCoordSetCount()
{
    return std::clamp(GetDeviceCaps().maxTextureCoords, 0, 8);
}

int VertexAttribCount()
{
    const DeviceCaps& caps = GetDeviceCaps();
    return caps.supportsVertexPrograms ? std::clamp(caps.maxVertexProgramAttribs, 0, 16) : 0;
}

// Whether the target has an array on this driver: the three fixed arrays, the texture coordinate sets the card
// has, and the generic attributes of vertex programs.
bool TargetHasArray(int target)
{
    if (target >= kVertexTargetVertex && target <= kVertexTargetNormal)
        return true;
    if (target >= kVertexTargetTexCoord0 && target < kVertexTargetAttrib0)
        return target - kVertexTargetTexCoord0 < TexCoordSetCount();
    if (target >= kVertexTargetAttrib0 && target < kVertexTargetCount)
        return target - kVertexTargetAttrib0 < VertexAttribCount();
    return false;
}

// The texture coordinate pointer and its enable act on the client's active set, so this comes
// before either. With a single set there is nothing to choose and the multitexture call is not
// made.
void SelectClientTexCoordSet(const GLFunctions& gl, int set)
{
    if (TexCoordSetCount() > 1)
        gl.glClientActiveTextureARB(GL_TEXTURE0_ARB + set);
}
} // namespace

GLVertexArrayState::GLVertexArrayState(GfxDevice& device) : m_Device(device)
{
    std::fill(std::begin(m_Enabled), std::end(m_Enabled), SInt8(-1));
    s_LiveArrayState = this;
}

GLVertexArrayState::~GLVertexArrayState()
{
    // The chunked buffer was made with a reference to this state, so it goes first, while the
    // state is whole and still live.
    m_ChunkedVBO.reset();
    if (s_LiveArrayState == this)
        s_LiveArrayState = nullptr;
}

VBO* GLVertexArrayState::NewVBO()
{
    VBO* vbo = nullptr;
    if (GetDeviceCaps().supportsVBO)
        vbo = TAVIX_NEW(GLBufferVBO, kMemVertexData)(*this);
    else
        vbo = TAVIX_NEW(GLClientArrayVBO, kMemVertexData)(*this);
    m_Device.RegisterVBO(vbo);
    return vbo;
}

ChunkedVBO* GLVertexArrayState::GetChunkedVBO()
{
    if (m_ChunkedVBO == nullptr)
        m_ChunkedVBO = std::make_unique<GLChunkedVBO>(*this);
    return m_ChunkedVBO.get();
}

// GL fixes an array's buffer at the pointer call, so a new binding leaves arrays set earlier where
// they were and m_Pointers stays valid.
void GLVertexArrayState::BindArrayBuffer(unsigned buffer)
{
    if (m_ArrayBuffer == buffer)
        return;
    GetGLFunctions().glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
    m_ArrayBuffer = buffer;
}

void GLVertexArrayState::BindElementArrayBuffer(unsigned buffer)
{
    if (m_ElementArrayBuffer == buffer)
        return;
    GetGLFunctions().glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, buffer);
    m_ElementArrayBuffer = buffer;
}

void GLVertexArrayState::ForgetDeletedBuffer(unsigned buffer)
{
    // Deleting a bound buffer makes GL bind 0 in its place.
    if (m_ArrayBuffer == buffer)
        m_ArrayBuffer = 0;
    if (m_ElementArrayBuffer == buffer)
        m_ElementArrayBuffer = 0;
    // GL detaches the deleted buffer from the arrays too; a new buffer of the same name must be pointed at again.
    for (ArrayPointer& cached : m_Pointers)
    {
        if (cached.buffer == buffer)
            cached.known = false;
    }
}

void GLVertexArrayState::UnbindGLBuffers()
{
    const GLFunctions& gl = GetGLFunctions();
    if (!GetDeviceCaps().supportsVBO || gl.glBindBufferARB == nullptr)
        return;
    // Binds without looking at the cached names, because around a context switch they may describe
    // another context.
    gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    gl.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    m_ArrayBuffer = 0;
    m_ElementArrayBuffer = 0;
    // Callers leave no buffer bound around context switches, after which another context's arrays are current.
    std::fill(std::begin(m_Pointers), std::end(m_Pointers), ArrayPointer());
}

void GLVertexArrayState::BindNoBuffers()
{
    // Without buffer objects the cached binding stays as it was; while it is unknown, no pointer
    // is remembered and each draw sends its pointers again.
    if (!GetDeviceCaps().supportsVBO)
        return;
    BindArrayBuffer(0);
    BindElementArrayBuffer(0);
}

void GLVertexArrayState::ForgetGLClientArrays()
{
    std::fill(std::begin(m_Enabled), std::end(m_Enabled), SInt8(-1));
    std::fill(std::begin(m_Pointers), std::end(m_Pointers), ArrayPointer());
    m_ArrayBuffer = kUnknownBuffer;
    m_ElementArrayBuffer = kUnknownBuffer;
}

void GLVertexArrayState::SetupArrays(const VertexChannelBindings& channels,
                                     const void* const channelPointers[kVertexChannelCount], int stride)
{
    // A bit left from the previous draw would keep an array enabled that this draw does not
    // supply.
    m_UsedTargets = 0;
    for (int target = 0; target < kVertexTargetCount; ++target)
    {
        if ((channels.targetMask & (1u << target)) == 0)
            continue;
        const int channel = channels.slots[target];
        if (channel < 0 || channel >= kVertexChannelCount || channelPointers[channel] == nullptr)
            continue;
        SetGLVertexArray(channel, target, channelPointers[channel], stride);
    }
    ApplyGLClientArrays();
    m_Device.PrepareDrawState(false);
}

void GLVertexArrayState::SetGLVertexArray(int channel, int target, const void* pointer, int stride)
{
    if (target == kVertexTargetTexCoord)
    {
        ConsolePrintf("Warning: unspecified texcoord bound\n");
        return;
    }
    const ChannelFormat format = kChannelFormats[channel];
    // Packed bytes are no valid position, normal or texture coordinate array; GL would refuse the pointer and
    // leave the array reading whatever it pointed at before, so the target gets no array instead.
    const bool bytesAllowed = target == kVertexTargetColor || target >= kVertexTargetAttrib0;
    // Returning before the target is marked used makes ApplyGLClientArrays switch its array off.
    if (format.type == GL_UNSIGNED_BYTE && !bytesAllowed)
        return;
    SetGLArrayPointer(target, format.components, format.type, stride, pointer);
}

void GLVertexArrayState::SetGLArrayPointer(int target, int components, unsigned type, int stride, const void* pointer)
{
    if (!TargetHasArray(target))
        return;
    // Marked before the cache test, so a draw whose pointer call is skipped still keeps the array
    // enabled.
    m_UsedTargets |= 1u << target;
    // The pointer call captures the bound array buffer, so that binding is part of what the array points at.
    ArrayPointer& cached = m_Pointers[target];
    // With buffer 5 bound, offset 12 and stride 32 set twice, the second call ends here; with
    // buffer 6 bound the same offset means other data and the call is made.
    if (cached.known && cached.buffer == m_ArrayBuffer && cached.pointer == pointer && cached.stride == stride &&
        cached.components == components && cached.type == type)
        return;
    cached = ArrayPointer{m_ArrayBuffer != kUnknownBuffer, m_ArrayBuffer, pointer, stride, components, type};
    const GLFunctions& gl = GetGLFunctions();
    switch (target)
    {
    case kVertexTargetVertex:
        gl.glVertexPointer(components, type, stride, pointer);
        break;
    case kVertexTargetColor:
        gl.glColorPointer(components, type, stride, pointer);
        break;
    case kVertexTargetNormal:
        gl.glNormalPointer(type, stride, pointer);
        break;
    default:
        if (target < kVertexTargetAttrib0)
        {
            SelectClientTexCoordSet(gl, target - kVertexTargetTexCoord0);
            gl.glTexCoordPointer(components, type, stride, pointer);
        }
        else
        {
            // GL_TRUE maps unsigned integer data to 0..1, so a byte of 255 reaches the program as
            // 1.0; floats pass unchanged.
            gl.glVertexAttribPointerARB(target - kVertexTargetAttrib0, components, type, GL_TRUE, stride, pointer);
        }
        break;
    }
}

// After a draw with targets 1 and 2, one with 1 and 3 disables 2, enables 3 and leaves 1 alone. An
// unknown flag differs from both 0 and 1, so it counts as needing the call.
void GLVertexArrayState::ApplyGLClientArrays()
{
    for (int target = 1; target < kVertexTargetCount; ++target)
    {
        if ((m_UsedTargets & (1u << target)) == 0 && m_Enabled[target] != 0 && TargetHasArray(target))
            EnableTarget(target, false);
    }
    for (int target = 1; target < kVertexTargetCount; ++target)
    {
        // No driver test is needed here: SetGLArrayPointer sets a bit only for a target that has
        // an array.
        if ((m_UsedTargets & (1u << target)) != 0 && m_Enabled[target] != 1)
            EnableTarget(target, true);
    }
}

void GLVertexArrayState::EnableTarget(int target, bool enable)
{
    const GLFunctions& gl = GetGLFunctions();
    m_Enabled[target] = enable ? 1 : 0;
    GLenum array = 0;
    switch (target)
    {
    case kVertexTargetVertex:
        array = GL_VERTEX_ARRAY;
        break;
    case kVertexTargetColor:
        array = GL_COLOR_ARRAY;
        break;
    case kVertexTargetNormal:
        array = GL_NORMAL_ARRAY;
        break;
    default:
        if (target >= kVertexTargetAttrib0)
        {
            const GLuint index = GLuint(target - kVertexTargetAttrib0);
            if (enable)
                gl.glEnableVertexAttribArrayARB(index);
            else
                gl.glDisableVertexAttribArrayARB(index);
            return;
        }
        SelectClientTexCoordSet(gl, target - kVertexTargetTexCoord0);
        array = GL_TEXTURE_COORD_ARRAY;
        break;
    }
    if (enable)
        gl.glEnableClientState(array);
    else
        gl.glDisableClientState(array);
}

void GLVertexArrayState::CountDraw(int triangles, int vertices)
{
    m_Device.GetFrameStats().AddDrawCall(triangles, triangles, vertices);
}

void UnbindGLBuffers()
{
    // Going through the live state keeps its caches true; a bind of 0 behind its back would make
    // BindArrayBuffer skip a rebind that GL needs.
    if (s_LiveArrayState != nullptr)
    {
        s_LiveArrayState->UnbindGLBuffers();
        return;
    }
    const GLFunctions& gl = GetGLFunctions();
    if (GetDeviceCaps().supportsVBO && gl.glBindBufferARB != nullptr)
    {
        gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        gl.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
}

// A list of 130000 indices gives pieces at 0, 63000 and 126000, the last with 4000. A strip of
// 100000 gives 63000 from 0, then 37002 from 62998. 63000 divides by 2, 3 and 4, so a list is not
// cut inside a line, triangle or quad.
bool NextGLIndexPiece(int indexCount, bool strip, GLIndexPiece& piece)
{
    int start = 0;
    if (piece.count != 0)
    {
        const int end = piece.firstIndex + piece.count;
        // Tested before a strip steps back: otherwise the last 2 indices would come back as a new
        // piece forever.
        if (end >= indexCount)
            return false;
        start = strip ? end - 2 : end;
    }
    const int remaining = indexCount - start;
    // An empty draw ends here with the piece unchanged.
    if (remaining <= 0)
        return false;
    piece.firstIndex = start;
    piece.count = std::min(remaining, kGLMaxIndicesPerDraw);
    return true;
}
