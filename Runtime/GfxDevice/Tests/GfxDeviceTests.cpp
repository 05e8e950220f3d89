/*
 * Covers what the device base class does for its back ends: caching state objects, tracking
 * matrices and applied states, handing out texture identifiers, listing vertex buffers and
 * managing the current-device globals. A recording device logs the calls it receives as text, and
 * a smaller tracing device logs just the protected hooks, so tests compare lists of strings. The
 * shader hooks, the caps and the current device are global, so a test that changes them puts them
 * back before it ends. The ownership test adds a second thread, since its result depends on which
 * thread asks.
 */
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Testing/Gfx/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
} // namespace

// The cache looks up by the descriptor's contents, not its address, so a copy finds the first
// object. The fill callback is where a back end would create its native object, and it must run
// once per distinct descriptor.
TEST(GfxDeviceStateTest, EqualDescriptorsGiveTheSameObjectAndOnlyANewOneIsFilled)
{
    DeviceStateCache<BlendStateDesc, DeviceBlendState> cache;
    int fills = 0;
    auto fill = [&fills](DeviceBlendState&) { ++fills; };
    BlendStateDesc alpha;
    alpha.srcBlend = kBlendSrcAlpha;
    alpha.dstBlend = kBlendOneMinusSrcAlpha;
    const DeviceBlendState* first = cache.Make(alpha, fill);
    BlendStateDesc same = alpha;
    EXPECT_EQ(cache.Make(same, fill), first);
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(first->sourceState, alpha);

    BlendStateDesc masked = alpha;
    // Changing this one field must give a second object; otherwise two different states would
    // share one.
    masked.alphaToMask = true; // part of the key
    EXPECT_NE(cache.Make(masked, fill), first);
    EXPECT_EQ(fills, 2);
    EXPECT_EQ(cache.Count(), 2u);
}

TEST(GfxDeviceStateTest, DefaultsAndBlendingDisabled)
{
    BlendStateDesc blend;
    EXPECT_TRUE(blend.BlendingDisabled());
    EXPECT_EQ(blend.renderTargetWriteMask, 15u);
    // Blending counts as disabled just while the alpha factors are at their defaults too, so
    // changing the alpha destination alone turns it on.
    blend.dstBlendAlpha = kBlendOne;
    EXPECT_FALSE(blend.BlendingDisabled());

    StencilStateDesc stencil;
    EXPECT_FALSE(stencil.enabled);
    EXPECT_EQ(stencil.readMask, 255);
    EXPECT_EQ(stencil.front.func, kFuncAlways);
    EXPECT_EQ(stencil.back.passOp, kStencilOpKeep);
}

// Equal descriptors must return the same pointer for depth, stencil and raster states, because
// states are later compared by pointer when applied.
TEST(GfxDeviceStateTest, EveryStateKindIsCachedByTheRecordingDevice)
{
    RecordingGfxDevice device;
    DepthStateDesc depth{false, kFuncLEqual};
    EXPECT_EQ(device.MakeDepthState(depth), device.MakeDepthState(depth));
    EXPECT_NE(device.MakeDepthState(depth), device.MakeDepthState(DepthStateDesc{true, kFuncLEqual}));
    StencilStateDesc stencil;
    stencil.back.func = kFuncNever;
    EXPECT_EQ(device.MakeStencilState(stencil), device.MakeStencilState(stencil));
    EXPECT_NE(device.MakeStencilState(stencil), device.MakeStencilState(StencilStateDesc()));
    RasterStateDesc raster{kCullOff, 1, 0.5f};
    EXPECT_EQ(device.MakeRasterState(raster), device.MakeRasterState(raster));
    EXPECT_EQ(device.MakeRasterState(raster)->sourceState.slopeScaledDepthBias, 0.5f);
}

// The identifier counter is shared by all devices and threads. Identifiers start at 1 or above, so
// 0 is not handed out.
TEST(GfxDeviceTextureIDThreadTest, IdentifiersAreUniqueAcrossThreadsAndKeepIncreasingAcrossDevices)
{
    RecordingGfxDevice first;
    TextureID before = first.NewTextureID();
    EXPECT_GE(before, 1u);

    // Sized before the threads start, so the reference each thread captures stays valid. One
    // vector per thread also means the pushes need no lock.
    std::vector<std::vector<TextureID>> perThread(4);
    std::vector<std::thread> threads;
    for (auto& ids : perThread)
    {
        threads.emplace_back(
            [&first, &ids]
            {
                for (int i = 0; i < 500; ++i)
                    ids.push_back(first.NewTextureID());
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<TextureID> all;
    for (const auto& ids : perThread)
        all.insert(ids.begin(), ids.end());
    // A set drops duplicates, so 4 * 500 distinct identifiers prove that no two threads got the
    // same one.
    EXPECT_EQ(all.size(), 2000u);
    EXPECT_GT(*all.begin(), before);

    RecordingGfxDevice second;
    // A new device continues from the highest identifier so far instead of starting over.
    EXPECT_EQ(second.NewTextureID(), *all.rbegin() + 1);
}

// The kind is a set of bits: 2 and 4 are passed on as the normalization mode, 8 flips the winding
// and 1 has no effect here. Kind 10 is 8 + 2, so it gives mode 2 with the flip.
TEST(GfxDeviceTest, WorldMatrixKindSelectsNormalizationAndWinding)
{
    struct Case
    {
        int kind;
        const char* expected;
    };
    const Case cases[] = {
        {0, "SetNormalizationAndFlip(0, false)"}, {2, "SetNormalizationAndFlip(2, false)"},
        {4, "SetNormalizationAndFlip(4, false)"}, {6, "SetNormalizationAndFlip(6, false)"},
        {8, "SetNormalizationAndFlip(0, true)"},  {10, "SetNormalizationAndFlip(2, true)"},
        {1, "SetNormalizationAndFlip(0, false)"},
    };
    for (const Case& c : cases)
    {
        RecordingGfxDevice device;
        device.SetWorldMatrixAndKind(kIdentity, c.kind);
        ASSERT_EQ(device.Calls().size(), 3u) << c.kind;
        // The matrix must be loaded before the normalization is set; the first logged call isn't
        // compared.
        EXPECT_EQ(device.Calls()[1].rfind("LoadWorldMatrix(", 0), 0u) << c.kind;
        EXPECT_EQ(device.Calls()[2], c.expected) << c.kind;
    }
}

// A back end that implements only the hooks of the tracked state and notes what reaches them.
class HookTraceDevice : public InertGfxDevice
{
public:
    // Each entry holds the hook's name and at most one of its values, enough to tell calls apart.
    // Floats go through std::to_string and so have six decimals.
    std::vector<std::string> hooks;

protected:
    void SendWorldMatrix(const float world[16]) override { hooks.push_back("world " + std::to_string(world[12])); }
    void SendViewMatrix(const float view[16]) override { hooks.push_back("view " + std::to_string(view[12])); }
    void SendProjectionMatrix(const float proj[16]) override { hooks.push_back("proj " + std::to_string(proj[0])); }
    void SendViewport(int x, int, int, int) override { hooks.push_back("viewport " + std::to_string(x)); }
    void SendScissorRect(int x, int, int, int) override { hooks.push_back("scissor " + std::to_string(x)); }
    void SendScissorOff() override { hooks.push_back("no scissor"); }
    void SendBlendState(const DeviceBlendState*, float alphaRef) override
    {
        hooks.push_back("blend " + std::to_string(alphaRef));
    }
    void SendDepthState(const DeviceDepthState*) override { hooks.push_back("depth"); }
    void SendStencilState(const DeviceStencilState*, int stencilRef) override
    {
        hooks.push_back("stencil " + std::to_string(stencilRef));
    }
};

// The getters must return what was set although this back end stores nothing itself, which shows
// that the base class keeps the values.
TEST(GfxDeviceTest, TheBaseKeepsMatricesViewportAndScissorAndHandsEachToTheBackEnd)
{
    HookTraceDevice device;
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
    const float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 1, 0, 1};
    const float proj[16] = {3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    device.LoadWorldMatrix(world);
    device.LoadViewMatrix(view); // resets the world matrix
    // Loading a view resets the tracked world matrix to identity without sending it: the expected
    // list has no world entry between the view and the next explicit load.
    EXPECT_EQ(device.ReadWorldMatrix()[0], 1.0f);
    device.LoadWorldMatrix(world);
    device.LoadProjectionMatrix(proj, false);
    float worldView[16];
    device.ReadWorldViewMatrix(worldView);
    // The product applies the world first and then the view: the scale of 2 comes from the world,
    // x = 0 + 5 from the view's translation and y = 1 from the world's.
    EXPECT_EQ(worldView[0], 2.0f);
    EXPECT_EQ(worldView[12], 5.0f);
    EXPECT_EQ(worldView[13], 1.0f);
    EXPECT_EQ(device.ReadViewMatrix()[12], 5.0f);
    EXPECT_EQ(device.ReadDeviceProjectionMatrix()[0], 3.0f);

    device.SetViewport(1, 2, 3, 4);
    device.SetScissorRect(5, 6, 7, 8);
    int rect[4];
    device.GetViewport(rect);
    EXPECT_EQ(std::vector<int>(rect, rect + 4), std::vector<int>({1, 2, 3, 4}));
    device.GetScissorRect(rect);
    EXPECT_EQ(std::vector<int>(rect, rect + 4), std::vector<int>({5, 6, 7, 8}));
    EXPECT_TRUE(device.IsScissorEnabled());
    device.DisableScissor();
    EXPECT_FALSE(device.IsScissorEnabled());

    const std::vector<std::string> expected = {"world 0.000000", "view 5.000000", "world 0.000000", "proj 3.000000",
                                               "viewport 1",     "scissor 5",     "no scissor"};
    EXPECT_EQ(device.hooks, expected);
}

// States are compared by pointer together with their reference value. The two blend states have
// equal contents but different addresses, so switching between them is sent.
TEST(GfxDeviceTest, ApplyingTheStateLastAppliedSendsNothing)
{
    HookTraceDevice device;
    const DeviceBlendState blendA = {}, blendB = {};
    const DeviceDepthState depth = {};
    const DeviceStencilState stencil = {};
    device.ApplyBlendState(&blendA, 0.5f);
    device.ApplyBlendState(&blendA, 0.5f); // same: nothing
    device.ApplyBlendState(&blendA, 0.25f);
    device.ApplyBlendState(&blendB, 0.25f);
    device.ApplyBlendState(nullptr, 0.0f); // recorded, not sent
    // The null state replaced the remembered one, so this state is sent again. That makes the
    // fourth blend entry below.
    device.ApplyBlendState(&blendB, 0.25f);
    device.ApplyDepthState(&depth);
    device.ApplyDepthState(&depth);
    device.ApplyStencilState(&stencil, 1);
    device.ApplyStencilState(&stencil, 1);
    device.ApplyStencilState(&stencil, 2);
    EXPECT_EQ(device.GetAppliedStates().blend, &blendB);
    const std::vector<std::string> expected = {"blend 0.500000", "blend 0.250000", "blend 0.250000", "blend 0.250000",
                                               "depth",          "stencil 1",      "stencil 2"};
    EXPECT_EQ(device.hooks, expected);
}

// The five-argument form forwards to BindRenderTargets without its last argument, so a back end
// has just one bind function to implement.
TEST(GfxDeviceTest, BindRenderTargetDropsTheFlags)
{
    RecordingGfxDevice device;
    RenderSurfaceHandle colors[1] = {nullptr};
    device.BindRenderTarget(1, colors, nullptr, 3, 0xFF);
    ASSERT_EQ(device.Calls().size(), 1u);
    EXPECT_EQ(device.Calls()[0], "BindRenderTargets(1, null, null, 3)");
}

TEST(GfxDeviceTest, FitsRenderTargetLimitIsInclusive)
{
    // The caps are global, so the whole structure is copied and written back at the end.
    DeviceCaps saved = GetDeviceCaps();
    GetDeviceCaps().maxRenderTextureSize = 512;
    RecordingGfxDevice device;
    // Each side is compared with the limit on its own, and a side equal to the limit still fits.
    EXPECT_TRUE(device.FitsRenderTargetLimit(512, 512, 0, 0));
    EXPECT_TRUE(device.FitsRenderTargetLimit(1, 512, 0, 0));
    EXPECT_FALSE(device.FitsRenderTargetLimit(513, 1, 0, 0));
    EXPECT_FALSE(device.FitsRenderTargetLimit(1, 513, 0, 0));
    GetDeviceCaps() = saved;
}

// Zero or fewer bits mean no depth buffer, 1 to 16 give format 1 and anything above 16 gives
// format 2.
TEST(GfxDeviceTest, DepthBitsToFormat)
{
    const std::pair<int, int> cases[] = {{-8, 0}, {0, 0}, {1, 1}, {16, 1}, {17, 2}, {24, 2}, {32, 2}};
    for (const auto& [bits, format] : cases)
        EXPECT_EQ(DepthBitsToFormat(bits), format) << bits;
}

TEST(GfxDeviceTest, DeviceProjectionMatrix)
{
    // A perspective projection: Z row (0, 0, -1, -1), W row (0, 0, -1, 0).
    float projection[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, -1, 0, 0, -1, 0};
    float out[16];
    // With the first flag set the matrix is copied unchanged, even though the second flag asks for
    // a flip.
    MakeDeviceProjectionMatrix(projection, out, true, true);
    EXPECT_TRUE(std::equal(out, out + 16, projection));

    MakeDeviceProjectionMatrix(projection, out, false, false);
    // The matrix is stored by columns, so its Z row is every fourth element from index 2. The
    // depth range changes from -1..1 to 0..1 by making Z the average of the Z and W rows: (-1 - 1)
    // / 2 = -1 and (-1 + 0) / 2 = -0.5.
    const float zRow[4] = {out[2], out[6], out[10], out[14]};
    const float expectedZ[4] = {0, 0, -1, -0.5f};
    EXPECT_TRUE(std::equal(zRow, zRow + 4, expectedZ));
    EXPECT_EQ(out[5], 2.0f);

    // Source and destination may be the same array. The second flag negates the Y row, so 2
    // becomes -2.
    MakeDeviceProjectionMatrix(projection, projection, false, true); // in place
    EXPECT_EQ(projection[5], -2.0f);
    EXPECT_EQ(projection[14], -0.5f);
}

// Pins the values a device has before anything is set.
TEST(GfxDeviceTest, ConstructionDefaults)
{
    RecordingGfxDevice device;
    const BuiltinParams& params = device.GetBuiltinParamValues();
    for (int i = 0; i < kBuiltinVectorCount; ++i)
    {
        // Vectors 4 to 7 start with x = 1 and the others with 0. Matrices start as all zeros and
        // not as identity, which the check on element 15 shows.
        float x = (i >= 4 && i < 8) ? 1.0f : 0.0f;
        EXPECT_EQ(params.GetVector(i).x, x) << i;
        EXPECT_EQ(params.GetVector(i).w, 0.0f) << i;
    }
    EXPECT_EQ(params.GetMatrix(11).m_Data[15], 0.0f);
    for (int i = 0; i < kBuiltinProgramMatrixCount; ++i)
        EXPECT_EQ(device.GetNoProgramMatrixIndices().entries[i].gpuIndex, -1);
    // An index of -1 marks a matrix the program doesn't use.
    EXPECT_EQ(device.GetRenderer(), kGfxBackendNull);
    EXPECT_EQ(device.GetActiveRenderTexture(), nullptr);
    EXPECT_EQ(device.GetMaxQueuedFrames(), -1);
    EXPECT_EQ(device.DefaultHDRRenderTextureFormat(), 2);
    EXPECT_TRUE(device.HandleInvalidState());
    EXPECT_EQ(device.PostCPUFence(), 0u);
    EXPECT_FALSE(device.BeginCommandCapture(true));

    device.SetScaleParamW(0.25f);
    // The parameters were fetched by reference earlier, so the new value shows through. Just w
    // changes.
    const Vector4f& scale = params.GetVector(kBuiltinVecScale);
    EXPECT_EQ(scale.x, 0.0f);
    EXPECT_EQ(scale.w, 0.25f);
}

// The property forms ask the shader hooks for numbers and then call the plain setters. Without
// hooks they must return before reaching a setter, so the log stays empty.
TEST(GfxDeviceTest, PropertyFormsEvaluateThroughTheHookAndDoNothingWithout)
{
    RecordingGfxDevice device;
    const DeviceBlendState* state = device.MakeBlendState(BlendStateDesc());
    // Making the state is left out of the log, so that the emptiness check covers just the
    // property calls.
    device.ClearCalls();
    const LustrelFloat& noFloat = *reinterpret_cast<const LustrelFloat*>(&device);
    const LustrelVector& noVector = *reinterpret_cast<const LustrelVector*>(&device);
    device.ApplyBlendStateWithRefProperty(state, noFloat, nullptr);
    device.SetFogFromProperties(kFogLinear, noFloat, noFloat, noFloat, noVector, nullptr);
    EXPECT_TRUE(device.Calls().empty());

    // The table is registered by pointer, so it is static and outlives the calls that use it.
    static const GfxDeviceShaderHooks kHooks = []
    {
        GfxDeviceShaderHooks hooks{};
        hooks.EvaluateFloat = [](const LustrelFloat&, const RuntimePropertySheet*) { return 0.5f; };
        hooks.EvaluateVector = [](const LustrelVector&, const RuntimePropertySheet*) { return Vector4f(1, 2, 3, 4); };
        return hooks;
    }();
    SetGfxDeviceShaderHooks(&kHooks);
    device.ApplyBlendStateWithRefProperty(state, noFloat, nullptr);
    device.SetFogFromProperties(kFogExp, noFloat, noFloat, noFloat, noVector, nullptr);
    device.SetVertexColorFromProperty(noVector, nullptr);
    SetGfxDeviceShaderHooks(nullptr);
    const std::vector<std::string> expected = {"ApplyBlendState(ptr, 0.5)", "SetFogParams(2, [1 2 3 4], 0.5, 0.5, 0.5)",
                                               "SetVertexColor([1 2 3 4])"};
    EXPECT_EQ(device.Calls(), expected);
}

// The device keeps a list of its live buffers but doesn't own them. Freeing one takes it off the
// list, and freeing null does nothing.
TEST(GfxDeviceTest, LiveVBOsAreListedAndDetachedNotDeletedWithTheDevice)
{
    VBO* survivor = nullptr;
    {
        RecordingGfxDevice device;
        VBO* a = device.NewVBO();
        survivor = device.NewVBO();
        EXPECT_EQ(device.LiveVBOCount(), 2u);
        device.FreeVBO(a);
        device.FreeVBO(nullptr);
        EXPECT_EQ(device.LiveVBOCount(), 1u);
    }
    // The buffer outlived its device, so it must no longer be linked into a list that is gone. The
    // test deletes it itself.
    EXPECT_FALSE(survivor->m_DeviceListNode.is_attached());
    TAVIX_DELETE(survivor, kMemVertexData);
}

TEST(GfxDeviceTest, CurrentDeviceGlobals)
{
    // Relies on earlier tests having destroyed their current device.
    EXPECT_FALSE(HasGfxDevice());
    // Allocated on the heap because DestroyGfxDevice deletes the current device.
    RecordingGfxDevice* device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
    SetGfxDevice(device);
    EXPECT_TRUE(HasGfxDevice());
    EXPECT_EQ(&CurrentGfxDevice(), device);
    EXPECT_EQ(&BackendGfxDevice(), device); // no client: the current device
    {
        GfxDeviceOwnershipScope scope; // no back end behind a client: nothing to take
    }
    EXPECT_TRUE(device->Calls().empty());
    DestroyGfxDevice();
    EXPECT_FALSE(HasGfxDevice());
}

// The thread that sets the back-end device becomes the render thread. Ownership calls go to the
// client device and are expected just when another thread opens the scope.
TEST(GfxDeviceOwnershipThreadTest, OwnershipIsTakenOnlyOffTheRenderThread)
{
    RecordingGfxDevice* client = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
    SetGfxDevice(client);
    std::thread renderThread(
        []
        {
            SetBackendGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
            GfxDeviceOwnershipScope scope; // the render thread owns the API already
        });
    // Joining first makes the other thread's work visible here, so the client's log can be read
    // without a lock.
    renderThread.join();
    EXPECT_TRUE(client->Calls().empty());
    EXPECT_NE(&BackendGfxDevice(), client);
    EXPECT_FALSE(IsRenderThread(GetRenderThreadId()));
    {
        // Entering the scope acquires ownership and leaving it releases, so the second entry
        // appears after the closing brace.
        GfxDeviceOwnershipScope scope;
        EXPECT_EQ(client->Calls(), std::vector<std::string>{"AcquireDeviceOwnership()"});
    }
    const std::vector<std::string> expected = {"AcquireDeviceOwnership()", "ReleaseDeviceOwnership()"};
    EXPECT_EQ(client->Calls(), expected);
    // With the back end gone, BackendGfxDevice returns the current device again. The client is
    // destroyed last.
    DestroyBackendGfxDevice();
    EXPECT_EQ(&BackendGfxDevice(), client);
    DestroyGfxDevice();
}

TEST(GfxDeviceTest, BuiltinTextureEnvironmentsComeFromTheShaderSystemHooks)
{
    // The hooks here store and compare this address; they don't read through it.
    static TexEnv* const kMade = reinterpret_cast<TexEnv*>(0x1000);
    static int destroyed = 0;
    static const GfxDeviceShaderHooks kHooks = []
    {
        GfxDeviceShaderHooks hooks{};
        hooks.CreateBuiltinTexEnvs = [](TexEnv** slots)
        {
            for (int i = 0; i < kBuiltinTexEnvCount; ++i)
                slots[i] = kMade;
        };
        hooks.DestroyBuiltinTexEnvs = [](TexEnv** slots)
        {
            // Counts just the slots that still hold the pointer, so the total is right when the
            // device hands back the same slots that were filled.
            for (int i = 0; i < kBuiltinTexEnvCount; ++i)
                destroyed += slots[i] == kMade ? 1 : 0;
        };
        return hooks;
    }();
    SetGfxDeviceShaderHooks(&kHooks);
    {
        // The slots are filled during construction and released during destruction, so the hooks
        // must be registered over the device's whole life.
        RecordingGfxDevice device;
        EXPECT_EQ(device.GetBuiltinParamValues().GetTexEnv(13), kMade);
    }
    EXPECT_EQ(destroyed, kBuiltinTexEnvCount);
    SetGfxDeviceShaderHooks(nullptr);

    // Built with no hooks registered, so its slots stay null.
    RecordingGfxDevice withoutShaders;
    EXPECT_EQ(withoutShaders.GetBuiltinParamValues().GetTexEnv(0), nullptr);
}
