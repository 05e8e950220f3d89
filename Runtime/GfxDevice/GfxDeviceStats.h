#pragma once
// What a render device counted during a frame: draw calls, primitives and vertices, batches, buffer uploads,
// render-target changes, the frame's CPU time and the memory of the screen buffers. Counting happens only while
// recording is on (between StartFrameStats and StopFrameStats); only the thread that owns the device writes it.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDeviceStats
{
public:
    // The six counters that the render loops keep (shadow and clear passes); Clear keeps the second.
    static constexpr int kStateCounterCount = 6;

    GfxDeviceStats();

    // Zeroes the draw, batch, upload and render-target counters and the state group except its second counter;
    // the screen group, the start time, frame time and render-thread time stay.
    void ClearFrameStats();
    // Recording on from `now` (seconds of the platform clock).
    void StartFrameStats(double now);
    // Recording off; the time since the start is added to the frame time.
    void StopFrameStats(double now);
    // Recording off; the time since the start is added to the render-thread time.
    void StopRenderThreadStats(double now);
    // Zeroes the state group except its second counter, and the frame time.
    void ClearStateStats();
    // Copies the counters with the render-thread time, and the state group with the frame time, into `saved`.
    void PushDrawStats(GfxDeviceStats& saved) const;
    // The reverse of PushDrawStats.
    void PopDrawStats(const GfxDeviceStats& saved);
    // Screen size, samples and screen bytes = width * height * ((bytesA + bytesC) * max(samples, 1) + bytesB),
    // held at the 32-bit maximum when larger.
    void UpdateScreenStats(int width, int height, int bytesA, int bytesB, int bytesC, int samples);

    // Counting by the back ends; each does nothing while recording is off.
    void AddDrawCall(int triangles, int primitives, int vertices);
    void AddDrawTime(UInt64 ticks);
    void AddVertexBufferUpload(int bytes);
    void AddIndexBufferUpload(int bytes);
    void AddRenderTargetChange();
    void AddBatch(int drawCalls, int primitives, int vertices, UInt64 ticks);

    bool IsRecording() const { return m_Recording; }

    // Counters, in the record's order.
    SInt32 m_RenderTargetChanges = 0;
    SInt32 m_VertexBufferUploads = 0;
    SInt32 m_VertexBufferUploadBytes = 0;
    SInt32 m_IndexBufferUploads = 0;
    SInt32 m_IndexBufferUploadBytes = 0;
    SInt32 m_Reserved = 0; // touched by none of the operations
    SInt32 m_DrawCalls = 0;
    SInt32 m_Triangles = 0;
    SInt32 m_Primitives = 0;
    SInt32 m_Vertices = 0;
    SInt32 m_Batches = 0;
    SInt32 m_BatchedDrawCalls = 0;
    SInt32 m_BatchedPrimitives = 0;
    SInt32 m_BatchedVertices = 0;
    UInt64 m_DrawTime = 0;  // performance-counter ticks
    UInt64 m_BatchTime = 0; // performance-counter ticks
    SInt32 m_Extra[2] = {};
    SInt32 m_StateCounters[kStateCounterCount] = {};
    SInt32 m_ScreenWidth = 64;
    SInt32 m_ScreenHeight = 64;
    SInt32 m_ScreenSamples = 0;
    SInt32 m_ScreenBytes = 64 * 64 * 12;
    SInt32 m_ScreenExtra = 0;
    double m_StartTime = 0.0;        // seconds
    float m_FrameTime = 0.0f;        // seconds
    float m_RenderThreadTime = 0.0f; // seconds
    bool m_Recording = false;

private:
    void CopyCounters(const GfxDeviceStats& from);
    void CopyStateGroup(const GfxDeviceStats& from);
};

// The device memory a back end counts: the textures it was sent and the surfaces of its render textures. Unlike
// the frame counters these are kept whether or not recording is on.
struct GfxDeviceMemoryStats
{
    SInt64 textureBytes = 0;
    SInt64 renderTextureBytes = 0;

    SInt64 TotalBytes() const { return textureBytes + renderTextureBytes; }
};

// Primitives drawn from n vertices or indices: triangles n / 3, strip n - 2, quads n / 4 * 2, lines n / 2.
int PrimitiveCountForTopology(GfxPrimitiveType topology, int count);
