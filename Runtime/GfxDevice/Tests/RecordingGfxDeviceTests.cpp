/*
 * Checks the two test devices that other graphics tests rely on. One turns each call into a line
 * of text while keeping enough state, such as matrices, viewport and bound surfaces, to answer
 * queries. The other can also capture calls into a list that is replayed later on whichever device
 * is current. The exact text matters, because tests compare whole call logs with it.
 */
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Testing/Gfx/CapturingGfxDevice.h"
#include "Testing/Gfx/RecordingGfxDevice.h"

#include <gtest/gtest.h>

TEST(RecordingGfxDeviceTest, RecordsEveryCallInOrderWithItsArguments)
{
    RecordingGfxDevice device;
    const float black[4] = {0, 0, 0, 1};
    device.BeginFrame();
    device.Clear(kGfxClearAll, black, 1.0f, 0);
    device.SetViewport(0, 0, 640, 480);
    // The descriptor is recorded field by field, so the expected line below also fixes the default
    // blend values.
    const DeviceBlendState* blend = device.MakeBlendState(BlendStateDesc());
    device.ApplyBlendState(blend, 0.5f);
    // Pointers are logged only as ptr or null, since real addresses would differ from run to run.
    device.ApplyBlendState(nullptr, 0.0f);
    device.ImmBegin(kPrimitiveTriangles);
    device.ImmVertex(1.5f, 2, 3);
    device.ImmEnd();
    device.BindTextureUnit(0, 42, kTexDim2D);
    device.SetFixedLighting(true, false, 2);
    device.EndFrame();
    device.PresentFrame();

    const std::vector<std::string> expected = {
        "BeginFrame()",
        "Clear(7, [0 0 0 1], 1, 0)",
        "SetViewport(0, 0, 640, 480)",
        "MakeBlendState(1, 0, 1, 0, 0, 0, 15, 0, false)",
        "ApplyBlendState(ptr, 0.5)",
        "ApplyBlendState(null, 0)",
        "ImmBegin(0)",
        "ImmVertex(1.5, 2, 3)",
        "ImmEnd()",
        "BindTextureUnit(0, 42, 2)",
        "SetFixedLighting(true, false, 2)",
        "EndFrame()",
        "PresentFrame()",
    };
    EXPECT_EQ(device.Calls(), expected);
    EXPECT_EQ(device.CallsNamed("ApplyBlendState").size(), 2u);
    // The filter matches the whole call name, so a mere prefix finds nothing.
    EXPECT_TRUE(device.CallsNamed("Apply").empty());
    int viewport[4];
    device.GetViewport(viewport);
    EXPECT_EQ(viewport[3], 480);
    device.ClearCalls();
    EXPECT_TRUE(device.Calls().empty());
}

TEST(RecordingGfxDeviceTest, KeepsTheMatricesItIsGiven)
{
    RecordingGfxDevice device;
    // Column-major, so the translation sits in elements 12 to 14: the view moves x by 5, while the
    // world scales by 2 and moves y by 1.
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
    float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 1, 0, 1};
    device.LoadViewMatrix(view);
    device.LoadWorldMatrix(world);
    float worldView[16];
    device.ReadWorldViewMatrix(worldView);
    EXPECT_EQ(worldView[0], 2.0f);
    // This element shows the order of the product. View times world leaves the translation at 5;
    // world times view would scale it to 10.
    EXPECT_EQ(worldView[12], 5.0f);
    EXPECT_EQ(worldView[13], 1.0f);
    device.LoadViewMatrix(view); // also resets the world matrix
    EXPECT_EQ(device.ReadWorldMatrix()[0], 1.0f);
}

TEST(RecordingGfxDeviceTest, RecordsBatchingFencesAndCaptureToo)
{
    RecordingGfxDevice device;
    device.StartSkinningBatch(2);
    device.FinishSkinningBatch();
    device.FlushDynamicBatch(2, 12);
    // Leaves two entries in the log, its own and then that of the plain BeginFrame.
    device.BeginFrameFlagged(true);
    EXPECT_EQ(device.PostCPUFence(), 0u);
    // The call is recorded even though this device refuses to capture.
    EXPECT_FALSE(device.BeginCommandCapture(false));
    device.NewTextureID();
    const std::vector<std::string> expected = {
        "StartSkinningBatch(2)", "FinishSkinningBatch()", "FlushDynamicBatch(2, 12)",   "BeginFrameFlagged(true)",
        "BeginFrame()",          "PostCPUFence()",        "BeginCommandCapture(false)", "NewTextureID()",
    };
    EXPECT_EQ(device.Calls(), expected);
}

TEST(RecordingGfxDeviceTest, SurfacesAreRealRecordsThatBindAndFree)
{
    RecordingGfxDevice device;
    RenderSurfaceHandle color = device.NewColorSurface(3, 256, 128, 0, kSurfaceCreateMipmap);
    RenderSurfaceHandle depth = device.NewDepthSurface(0, 256, 128, 2, 0);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->width, 256);
    EXPECT_EQ(color->flags, UInt32(kSurfaceCreateMipmap));
    // This flag is what tells a depth surface from a colour surface in the shared record.
    EXPECT_FALSE(depth->colorSurface);
    EXPECT_TRUE(device.BindRenderTarget(1, &color, depth, 0, 0));
    // Binding the same set again returns false, which means nothing had to change rather than that
    // the call failed.
    EXPECT_FALSE(device.BindRenderTargets(1, &color, depth, 0)); // unchanged
    EXPECT_EQ(device.ActiveColorSurface(0), color);
    // Freeing a surface that is still bound unbinds it and also nulls the caller's handle, so
    // neither is left dangling.
    device.FreeRenderSurface(&color);
    device.FreeRenderSurface(&depth);
    EXPECT_EQ(color, nullptr);
    EXPECT_EQ(device.ActiveColorSurface(0), nullptr);
    EXPECT_EQ(device.ActiveDepthSurface(), nullptr);
}

TEST(CapturingGfxDeviceTest, ListReplaysTheCallsOfItsCaptureOnTheCurrentDevice)
{
    // Allocated with the engine macro because DestroyGfxDevice, not this test, ends its life.
    CapturingGfxDevice* device = TAVIX_NEW(CapturingGfxDevice, kMemRenderer)();
    SetGfxDevice(device);
    device->SetViewport(0, 0, 8, 8); // before the capture: not part of it
    ASSERT_TRUE(device->BeginCommandCapture(true));
    device->SetViewport(1, 2, 3, 4);
    device->DisableFog();
    CapturedCommandList* list = nullptr;
    ASSERT_TRUE(device->EndCommandCapture(&list));
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(device->IsCapturing());

    // Clears the log so that only the calls made by the replay are compared.
    device->ClearCalls();
    list->Replay();
    // The device first notes the replay with the number of captured calls, then receives those
    // calls in their original order.
    const std::vector<std::string> expected = {"ReplayCapturedList(2)", "SetViewport(1, 2, 3, 4)", "DisableFog()"};
    EXPECT_EQ(device->Calls(), expected);

    // A list outlives the device that made it.
    DestroyGfxDevice();
    list->Replay(); // no current device: nothing to do
    // The holder of the list has to release it, as destroying the device did not.
    list->Release();
}

TEST(CapturingGfxDeviceTest, DroppedCaptureAndNonCapturingDeviceHandOutNoList)
{
    CapturingGfxDevice capturing;
    // Makes the capture start normally but end without a list, so callers can be tested on that
    // path.
    capturing.dropCaptures = true;
    ASSERT_TRUE(capturing.BeginCommandCapture(true));
    capturing.DisableFog();
    CapturedCommandList* list = reinterpret_cast<CapturedCommandList*>(&capturing); // must be overwritten
    EXPECT_FALSE(capturing.EndCommandCapture(&list));
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(capturing.ListsCreated(), 0);

    RecordingGfxDevice plain;
    EXPECT_FALSE(plain.BeginCommandCapture(true));
    // Only a non-null marker that is never dereferenced: ending a capture that never began must
    // still write null.
    list = reinterpret_cast<CapturedCommandList*>(&plain);
    EXPECT_FALSE(plain.EndCommandCapture(&list));
    EXPECT_EQ(list, nullptr);
}
