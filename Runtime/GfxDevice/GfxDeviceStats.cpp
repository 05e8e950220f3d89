/*
 * Counts the work a render device does in a frame and lets that count be cleared, saved and
 * restored. Starting turns recording on and notes the time; until one of the two stop methods
 * turns it off, the Add methods raise the counters, and outside that span they do nothing.
 * Clearing, pushing and popping leave the recording flag, the start time and the screen fields
 * alone. The screen record and the topology helper do not depend on recording.
 */
#include "Runtime/GfxDevice/GfxDeviceStats.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

GfxDeviceStats::GfxDeviceStats() = default;

// Copies field by field because assigning the whole object would also overwrite the recording
// flag, start time and screen fields. A new counter has to be added here, or clearing, pushing and
// popping will all miss it.
void GfxDeviceStats::CopyCounters(const GfxDeviceStats& from)
{
    m_RenderTargetChanges = from.m_RenderTargetChanges;
    m_VertexBufferUploads = from.m_VertexBufferUploads;
    m_VertexBufferUploadBytes = from.m_VertexBufferUploadBytes;
    m_IndexBufferUploads = from.m_IndexBufferUploads;
    m_IndexBufferUploadBytes = from.m_IndexBufferUploadBytes;
    m_DrawCalls = from.m_DrawCalls;
    m_Triangles = from.m_Triangles;
    m_Primitives = from.m_Primitives;
    m_Vertices = from.m_Vertices;
    m_Batches = from.m_Batches;
    m_BatchedDrawCalls = from.m_BatchedDrawCalls;
    m_BatchedPrimitives = from.m_BatchedPrimitives;
    m_BatchedVertices = from.m_BatchedVertices;
    m_DrawTime = from.m_DrawTime;
    m_BatchTime = from.m_BatchTime;
    m_Extra[0] = from.m_Extra[0];
    m_Extra[1] = from.m_Extra[1];
}

void GfxDeviceStats::CopyStateGroup(const GfxDeviceStats& from)
{
    std::copy(std::begin(from.m_StateCounters), std::end(from.m_StateCounters), m_StateCounters);
}

void GfxDeviceStats::ClearFrameStats()
{
    // A default-constructed object has zero in every counter, so copying from it is the reset.
    CopyCounters(GfxDeviceStats());
    SInt32 kept = m_StateCounters[1];
    std::fill(std::begin(m_StateCounters), std::end(m_StateCounters), 0);
    m_StateCounters[1] = kept;
}

void GfxDeviceStats::StartFrameStats(double now)
{
    m_Recording = true;
    m_StartTime = now;
}

void GfxDeviceStats::StopFrameStats(double now)
{
    m_Recording = false;
    // Subtracts in double and narrows only the difference, since a float would lose the small step
    // between two large clock values. Several start and stop pairs add up until ClearStateStats.
    m_FrameTime += static_cast<float>(now - m_StartTime);
}

void GfxDeviceStats::StopRenderThreadStats(double now)
{
    m_Recording = false;
    // Measured from the same start time as the frame time. Neither clear method resets this sum.
    m_RenderThreadTime += static_cast<float>(now - m_StartTime);
}

void GfxDeviceStats::ClearStateStats()
{
    SInt32 kept = m_StateCounters[1];
    std::fill(std::begin(m_StateCounters), std::end(m_StateCounters), 0);
    m_StateCounters[1] = kept;
    m_FrameTime = 0.0f;
}

void GfxDeviceStats::PushDrawStats(GfxDeviceStats& saved) const
{
    saved.CopyCounters(*this);
    saved.m_RenderThreadTime = m_RenderThreadTime;
    saved.CopyStateGroup(*this);
    saved.m_FrameTime = m_FrameTime;
}

void GfxDeviceStats::PopDrawStats(const GfxDeviceStats& saved)
{
    // Overwrites rather than adds, so whatever was counted since the push is dropped.
    CopyCounters(saved);
    m_RenderThreadTime = saved.m_RenderThreadTime;
    CopyStateGroup(saved);
    m_FrameTime = saved.m_FrameTime;
}

void GfxDeviceStats::UpdateScreenStats(int width, int height, int bytesA, int bytesB, int bytesC, int samples)
{
    m_ScreenWidth = width;
    m_ScreenHeight = height;
    m_ScreenSamples = samples;
    // In 64 bits: a large multisampled screen overflows 32 bits; the record keeps at most the 32-bit maximum.
    SInt64 bytes = SInt64(width) * height * (SInt64(bytesA + bytesC) * std::max(samples, 1) + bytesB);
    // 7680 x 4320 with 4, 4 and 4 bytes and 8 samples gives 33177600 * 68 = 2256076800, which is
    // stored as 2147483647.
    m_ScreenBytes = SInt32(std::clamp<SInt64>(bytes, 0, INT32_MAX));
}

void GfxDeviceStats::AddDrawCall(int triangles, int primitives, int vertices)
{
    if (!m_Recording)
        return;
    m_DrawCalls += 1;
    m_Triangles += triangles;
    m_Primitives += primitives;
    m_Vertices += vertices;
}

void GfxDeviceStats::AddDrawTime(UInt64 ticks)
{
    if (m_Recording)
        m_DrawTime += ticks;
}

void GfxDeviceStats::AddVertexBufferUpload(int bytes)
{
    if (!m_Recording)
        return;
    m_VertexBufferUploads += 1;
    m_VertexBufferUploadBytes += bytes;
}

void GfxDeviceStats::AddIndexBufferUpload(int bytes)
{
    if (!m_Recording)
        return;
    m_IndexBufferUploads += 1;
    m_IndexBufferUploadBytes += bytes;
}

void GfxDeviceStats::AddRenderTargetChange()
{
    if (m_Recording)
        m_RenderTargetChanges += 1;
}

void GfxDeviceStats::AddBatch(int drawCalls, int primitives, int vertices, UInt64 ticks)
{
    if (!m_Recording)
        return;
    m_Batches += 1;
    m_BatchedDrawCalls += drawCalls;
    m_BatchedPrimitives += primitives;
    m_BatchedVertices += vertices;
    m_BatchTime += ticks;
}

int PrimitiveCountForTopology(GfxPrimitiveType topology, int count)
{
    switch (topology)
    {
    case kPrimitiveTriangles:
        return count / 3;
    case kPrimitiveTriangleStrip:
        return std::max(count - 2, 0);
    case kPrimitiveQuads:
        // Divides first so that an incomplete quad adds nothing: 6 vertices give 2 triangles, not
        // 3.
        return count / 4 * 2;
    case kPrimitiveLines:
        return count / 2;
    }
    return 0;
}
