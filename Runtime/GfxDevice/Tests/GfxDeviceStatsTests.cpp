/*
 * Checks the arithmetic of the per-frame statistics and which fields survive each kind of reset.
 * Counters change just while recording is on, which StartFrameStats begins and StopFrameStats
 * ends. Clearing, stopping and push/pop each treat the screen, time and state fields differently,
 * so the tests fill those fields with distinct values first. Two tests go through a recording
 * device to show that its own calls drive the same object.
 */
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Testing/Gfx/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(GfxDeviceStatsTest, NothingIsCountedWhileRecordingIsOff)
{
    GfxDeviceStats stats;
    stats.AddDrawCall(10, 10, 30);
    stats.AddVertexBufferUpload(100);
    stats.AddIndexBufferUpload(20);
    stats.AddRenderTargetChange();
    stats.AddBatch(2, 4, 8, 99);
    stats.AddDrawTime(5);
    EXPECT_EQ(stats.m_DrawCalls, 0);
    EXPECT_EQ(stats.m_VertexBufferUploads, 0);
    EXPECT_EQ(stats.m_RenderTargetChanges, 0);
    EXPECT_EQ(stats.m_Batches, 0);
    EXPECT_EQ(stats.m_DrawTime, 0u);

    // Starting a frame turns recording on. The two draws then add up to 10 + 1 triangles, 12 + 1
    // primitives and 30 + 3 vertices.
    stats.StartFrameStats(1.0);
    stats.AddDrawCall(10, 12, 30);
    stats.AddDrawCall(1, 1, 3);
    stats.AddVertexBufferUpload(100);
    stats.AddIndexBufferUpload(20);
    stats.AddBatch(2, 4, 8, 99);
    EXPECT_EQ(stats.m_DrawCalls, 2);
    EXPECT_EQ(stats.m_Triangles, 11);
    EXPECT_EQ(stats.m_Primitives, 13);
    EXPECT_EQ(stats.m_Vertices, 33);
    EXPECT_EQ(stats.m_VertexBufferUploadBytes, 100);
    EXPECT_EQ(stats.m_IndexBufferUploads, 1);
    EXPECT_EQ(stats.m_BatchedVertices, 8);
    EXPECT_EQ(stats.m_BatchTime, 99u);
}

// Clearing the frame resets draw calls and the first state counter, but keeps the frame time of
// 10.5 - 10.0 = 0.5. ClearStateStats does reset that time and still leaves the second state
// counter alone.
TEST(GfxDeviceStatsTest, ClearKeepsTheScreenGroupTheTimesAndTheSecondStateCounter)
{
    GfxDeviceStats stats;
    EXPECT_EQ(stats.m_ScreenWidth, 64);
    EXPECT_EQ(stats.m_ScreenBytes, 49152);
    stats.StartFrameStats(10.0);
    stats.AddDrawCall(1, 1, 3);
    stats.StopFrameStats(10.5);
    stats.m_StateCounters[0] = 3;
    stats.m_StateCounters[1] = 4;
    stats.m_Reserved = 7;
    stats.m_RenderThreadTime = 2.0f;
    stats.UpdateScreenStats(100, 50, 4, 4, 4, 0);

    stats.ClearFrameStats();
    EXPECT_EQ(stats.m_DrawCalls, 0);
    EXPECT_EQ(stats.m_StateCounters[0], 0);
    EXPECT_EQ(stats.m_StateCounters[1], 4);
    EXPECT_EQ(stats.m_Reserved, 7);
    EXPECT_EQ(stats.m_FrameTime, 0.5f);
    EXPECT_EQ(stats.m_RenderThreadTime, 2.0f);
    EXPECT_EQ(stats.m_StartTime, 10.0);
    EXPECT_EQ(stats.m_ScreenWidth, 100);

    stats.ClearStateStats();
    EXPECT_EQ(stats.m_StateCounters[1], 4);
    EXPECT_EQ(stats.m_FrameTime, 0.0f);
}

// Stopping doesn't move the start time, so the second stop counts the first interval again: 0.25 +
// 0.5 = 0.75. The render thread's time is summed separately.
TEST(GfxDeviceStatsTest, StoppingTwiceAddsTheElapsedTimeTwiceFromTheSameStart)
{
    GfxDeviceStats stats;
    stats.StartFrameStats(1.0);
    stats.StopFrameStats(1.25);
    stats.StopFrameStats(1.5);
    EXPECT_FLOAT_EQ(stats.m_FrameTime, 0.75f);
    EXPECT_FALSE(stats.IsRecording());
    stats.StartFrameStats(2.0);
    stats.StopRenderThreadStats(2.5);
    EXPECT_FLOAT_EQ(stats.m_RenderThreadTime, 0.5f);
    EXPECT_FLOAT_EQ(stats.m_FrameTime, 0.75f);
}

TEST(GfxDeviceStatsTest, ScreenBytes)
{
    GfxDeviceStats stats;
    stats.UpdateScreenStats(1024, 768, 4, 4, 4, 0);
    EXPECT_EQ(stats.m_ScreenBytes, 1024 * 768 * 12);
    stats.UpdateScreenStats(1024, 768, 4, 4, 4, 4);
    // Without multisampling a pixel takes 4 + 4 + 4 = 12 bytes. With four samples two of the parts
    // are multiplied and one stays single: 4 * 8 + 4 = 36.
    EXPECT_EQ(stats.m_ScreenBytes, 1024 * 768 * 36);
    EXPECT_EQ(stats.m_ScreenSamples, 4);
    EXPECT_EQ(stats.m_ScreenHeight, 768);
    stats.UpdateScreenStats(8192, 8192, 4, 4, 4, 8); // 4.6 GB would wrap in 32 bits
    // The total is clamped to the largest 32-bit value instead of wrapping.
    EXPECT_EQ(stats.m_ScreenBytes, INT32_MAX);
}

TEST(GfxDeviceStatsTest, PushAndPopRestoreCountersStateGroupAndTimes)
{
    RecordingGfxDevice device;
    // A reference to the device's own statistics, so its push and pop act on the values changed
    // here.
    GfxDeviceStats& stats = device.GetFrameStats();
    stats.StartFrameStats(0.0);
    stats.AddDrawCall(5, 5, 15);
    stats.m_StateCounters[2] = 9;
    stats.m_FrameTime = 1.0f;
    stats.m_RenderThreadTime = 2.0f;
    device.PushDrawStats();

    stats.AddDrawCall(1, 1, 3);
    stats.m_StateCounters[2] = 0;
    stats.m_FrameTime = 7.0f;
    stats.m_RenderThreadTime = 8.0f;
    stats.UpdateScreenStats(10, 10, 1, 1, 1, 0);
    device.PopDrawStats();
    // The push saves without clearing: the count went from 1 to 2 and the pop brings back 1.
    EXPECT_EQ(stats.m_DrawCalls, 1);
    EXPECT_EQ(stats.m_Vertices, 15);
    EXPECT_EQ(stats.m_StateCounters[2], 9);
    EXPECT_EQ(stats.m_FrameTime, 1.0f);
    EXPECT_EQ(stats.m_RenderThreadTime, 2.0f);
    EXPECT_EQ(stats.m_ScreenWidth, 10); // not part of the saved fields
}

TEST(GfxDeviceStatsTest, DeviceSlotsDriveRecording)
{
    RecordingGfxDevice device;
    device.StartFrameStats();
    EXPECT_TRUE(device.GetFrameStats().IsRecording());
    device.StopFrameStats();
    EXPECT_FALSE(device.GetFrameStats().IsRecording());
    // The device reads a real clock, so no exact time can be expected.
    EXPECT_GE(device.GetFrameStats().m_FrameTime, 0.0f);
}

// The result is what gets drawn: 12 quad vertices are 3 quads, or 6 triangles, and a strip of 12
// gives 12 - 2 = 10. A strip too short for one triangle gives 0, not a negative count.
TEST(GfxDeviceStatsTest, PrimitiveCountsPerTopology)
{
    EXPECT_EQ(PrimitiveCountForTopology(kPrimitiveTriangles, 12), 4);
    EXPECT_EQ(PrimitiveCountForTopology(kPrimitiveTriangleStrip, 12), 10);
    EXPECT_EQ(PrimitiveCountForTopology(kPrimitiveQuads, 12), 6);
    EXPECT_EQ(PrimitiveCountForTopology(kPrimitiveLines, 12), 6);
    EXPECT_EQ(PrimitiveCountForTopology(kPrimitiveTriangleStrip, 1), 0);
}
