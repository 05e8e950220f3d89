#pragma once
// GLVertexArrayState: the OpenGL device's vertex-array half. It caches the array and element-array buffer
// bindings, which client arrays are enabled and where each points, so that repeated draws of one buffer issue only
// the draw call (a pointer call, even an unchanged one, makes the driver revalidate its vertex input); it wires a
// draw's channel binding to the API's arrays (SetupArrays); and it makes the device's vertex buffers (NewVBO) and owns
// the per-frame ChunkedVBO. The device owns one and forgets its caches in InvalidateState (ForgetGLClientArrays).
//
// A cached value may be unknown (a binding of kUnknownBuffer, an enable flag of -1); an unknown value never equals
// a real one, so the next call reaches the API. Needs a current context for everything but construction.
//
//     GLVertexArrayState arrays(device);           // in the device
//     VBO* vbo = arrays.NewVBO();                  // GfxDevice::NewVBO
//     vbo->UpdateVertexData(input);                // buffer objects or client memory, as the driver allows
//     vbo->DrawVBO(bindings, 0, indexCount, 0, indexCount / 3, 0, vertexCount, 0, input.ChannelMask());

#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"

#include <memory>

class GfxDevice;
class GLChunkedVBO;

class GLVertexArrayState
{
public:
    static constexpr unsigned kUnknownBuffer = ~0u;

    explicit GLVertexArrayState(GfxDevice& device);
    ~GLVertexArrayState();
    GLVertexArrayState(const GLVertexArrayState&) = delete;
    GLVertexArrayState& operator=(const GLVertexArrayState&) = delete;

    // A buffer-object VBO when supportsVBO is set, else one that draws from client memory; registered with the
    // device, freed by GfxDevice::FreeVBO.
    VBO* NewVBO();
    // The per-frame buffer, made on the first call; lives as long as this state.
    ChunkedVBO* GetChunkedVBO();

    // Binds a buffer to GL_ARRAY_BUFFER unless it is bound already.
    void BindArrayBuffer(unsigned buffer);
    // Binds a buffer to GL_ELEMENT_ARRAY_BUFFER unless it is bound already.
    void BindElementArrayBuffer(unsigned buffer);
    // Called before a buffer name is deleted: a cached binding of it becomes 0, which GL binds in its place, and
    // arrays that point into it become unknown.
    void ForgetDeletedBuffer(unsigned buffer);
    // Binds 0 on both targets and caches that (only when buffer objects are supported); array pointers become
    // unknown.
    void UnbindGLBuffers();
    // The same through the caches, for draws from client memory.
    void BindNoBuffers();
    // Makes every cached enable flag, array pointer and buffer binding unknown.
    void ForgetGLClientArrays();

    // Wires a draw's arrays: for every bound target whose source channel has a pointer (or buffer offset), the
    // target's pointer call; then the enables (ApplyGLClientArrays) and the device's draw state.
    void SetupArrays(const VertexChannelBindings& channels, const void* const channelPointers[kVertexChannelCount],
                     int stride);
    // Issues the pointer call of a target for a channel's data; target 4 logs a warning and sets nothing.
    void SetGLVertexArray(int channel, int target, const void* pointer, int stride);
    // Issues the pointer call of a target unless it points there already, and marks it used by the draw being
    // prepared.
    void SetGLArrayPointer(int target, int components, unsigned type, int stride, const void* pointer);
    // Disables the enabled arrays the draw does not use, then enables the used ones that are not enabled.
    void ApplyGLClientArrays();
    // Counts one draw call in the device's frame statistics.
    void CountDraw(int triangles, int vertices);

    GfxDevice& Device() { return m_Device; }
    unsigned BoundArrayBuffer() const { return m_ArrayBuffer; }
    unsigned BoundElementArrayBuffer() const { return m_ElementArrayBuffer; }
    UInt32 UsedTargetMask() const { return m_UsedTargets; }

private:
    // What a target's array was last pointed at; known only when the array buffer binding was known then.
    struct ArrayPointer
    {
        bool known = false;
        unsigned buffer = 0;
        const void* pointer = nullptr;
        int stride = 0;
        int components = 0;
        unsigned type = 0;
    };

    void EnableTarget(int target, bool enable);

    GfxDevice& m_Device;
    std::unique_ptr<GLChunkedVBO> m_ChunkedVBO;
    unsigned m_ArrayBuffer = kUnknownBuffer;
    unsigned m_ElementArrayBuffer = kUnknownBuffer;
    UInt32 m_UsedTargets = 0;
    SInt8 m_Enabled[kVertexTargetCount]; // 1 enabled, 0 disabled, -1 unknown
    ArrayPointer m_Pointers[kVertexTargetCount];
};

// UnbindGLBuffers of the live array state, or plain binds of 0 when there is none; for code outside the device
// that must leave no buffer bound (context switches, immediate mode).
void UnbindGLBuffers();

// One glDrawElements call of an indexed draw.
struct GLIndexPiece
{
    int firstIndex = 0;
    int count = 0;
};

// Indexed draws go out in pieces of at most this many indices.
constexpr int kGLMaxIndicesPerDraw = 63000;

// Advances piece to the next piece of a draw of indexCount indices ({0, 0} before the first); false when none is
// left. A strip's next piece starts 2 indices before the end of the previous one, so no triangle is lost between
// pieces and every piece starts on an even index, keeping the strip's winding.
bool NextGLIndexPiece(int indexCount, bool strip, GLIndexPiece& piece);
