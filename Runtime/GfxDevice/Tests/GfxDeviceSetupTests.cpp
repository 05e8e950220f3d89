/*
 * Checks how command-line options, registered back-end factories and the hook table together
 * decide which graphics device is created. Fake factories and a fake client append each request to
 * one shared list and succeed just for the kinds marked as working, so a test can compare the
 * exact sequence of attempts. The fixture empties that shared state before a test and puts the
 * global options, factories, hooks, command line, caps and colour space back after it.
 * Table-driven tests reset the options, parse a command line, run SetupGfxDevice and destroy the
 * device before the next row, because options and device are global.
 */
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Utilities/CommandLine.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// What the fake factories and the fake client were asked for, in order.
std::vector<std::string> s_Requests;
// Kinds whose fake factory succeeds.
std::vector<int> s_Working;

// An empty list makes every fake creation fail, which is the state each test starts in.
bool Works(int kind)
{
    for (int working : s_Working)
    {
        if (working == kind)
            return true;
    }
    return false;
}

// A factory receives just the reference flag, so the kind has to be a template argument for the
// log to show it. The request is logged before the outcome is decided, which makes failed attempts
// visible too: kind 1 with the flag logs "backend 1 ref".
template <int Kind> GfxDevice* FakeFactory(bool reference)
{
    s_Requests.push_back("backend " + std::to_string(Kind) + (reference ? " ref" : ""));
    return Works(Kind) ? TAVIX_NEW(RecordingGfxDevice, kMemRenderer)() : nullptr;
}

// One function serves all kinds, since the client hook is handed the kind. The flags are logged as
// a decimal sum of bits.
GfxDevice* FakeClient(int kind, UInt32 flags)
{
    s_Requests.push_back("client " + std::to_string(kind) + " flags " + std::to_string(flags));
    return Works(kind) ? TAVIX_NEW(RecordingGfxDevice, kMemRenderer)() : nullptr;
}

// Texts handed to the ReportError hook. It stays empty unless a test calls CaptureReports.
std::vector<std::string> s_Reports;

class GfxDeviceSetupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        GetGfxDeviceOptions() = GfxDeviceOptions();
        s_Hooks = GfxDeviceSetupHooks();
        // Set after the table is reset, so that the threading decision doesn't depend on the
        // machine running the test.
        s_Hooks.CountProcessors = [] { return 1; };
        SetGfxDeviceSetupHooks(&s_Hooks);
        s_Requests.clear();
        s_Working.clear();
        s_Reports.clear();
        m_SavedCaps = GetDeviceCaps();
    }
    void TearDown() override
    {
        DestroyGfxDevice();
        // Must list the same kinds as RegisterFakes. A kind missing here would keep its fake
        // factory for later tests.
        for (int kind : {0, 1, 2, 7, 8})
            RegisterGfxBackendFactory(kind, nullptr);
        SetGfxDeviceSetupHooks(nullptr);
        GetGfxDeviceOptions() = GfxDeviceOptions();
        StoreCommandLine(0, nullptr);
        GetDeviceCaps() = m_SavedCaps;
        SetCurrentColorSpace(kGammaColorSpace);
    }

    void CommandLine(std::vector<const char*> options)
    {
        // "player" takes the place of the program name, so the options start at index 1 as in a
        // real argument array. The array is a member and stays alive after this call returns.
        m_Arguments = {"player"};
        m_Arguments.insert(m_Arguments.end(), options.begin(), options.end());
        StoreCommandLine(int(m_Arguments.size()), m_Arguments.data());
        ParseGfxDeviceOptions();
    }
    void RegisterFakes()
    {
        RegisterGfxBackendFactory(0, FakeFactory<0>);
        RegisterGfxBackendFactory(1, FakeFactory<1>);
        RegisterGfxBackendFactory(2, FakeFactory<2>);
        RegisterGfxBackendFactory(7, FakeFactory<7>);
        RegisterGfxBackendFactory(8, FakeFactory<8>);
    }
    // Without this hook the failure texts end up in the log, which is what the test without back
    // ends relies on.
    static void CaptureReports()
    {
        s_Hooks.ReportError = [](const char* text) { s_Reports.push_back(text); };
    }

    // The test's own table, registered for every test and changed entry by entry.
    inline static GfxDeviceSetupHooks s_Hooks{};
    std::vector<const char*> m_Arguments;
    DeviceCaps m_SavedCaps;
};

const char* const kD3D9Failed = "Failed to initialize Direct3D 9.\r\nMake sure you have DirectX 9.0c installed, have "
                                "drivers for your\r\ngraphics card and have not disabled 3D acceleration\r\nin "
                                "display settings.";
} // namespace

// Precedence is fixed and doesn't follow the order on the command line: direct beats
// single-threaded, which beats multithreaded, and GLES 2.0 beats OpenGL even when OpenGL comes
// last. Matching ignores case but needs exactly one leading dash. A kind of -1 means nothing was
// forced, and the reference option sets its flag without replacing a forced kind.
TEST_F(GfxDeviceSetupTest, OptionTable)
{
    struct Case
    {
        std::vector<const char*> options;
        int kind;
        int mode;
        bool reference;
    };
    const Case cases[] = {
        {{}, -1, kGfxThreadingAuto, false},
        {{"-force-gfx-st", "-force-gfx-mt"}, -1, kGfxThreadingForceST, false},
        {{"-force-gfx-mt"}, -1, kGfxThreadingForceMT, false},
        {{"-force-gfx-mt", "-force-gfx-direct"}, -1, kGfxThreadingForceDirect, false},
        {{"-force-gfx-direct", "-force-gfx-st"}, -1, kGfxThreadingForceDirect, false},
        {{"-force-opengl"}, 0, kGfxThreadingAuto, false},
        {{"-force-gles20", "-force-opengl"}, 8, kGfxThreadingAuto, false},
        {{"-force-opengl", "-force-d3d11"}, 2, kGfxThreadingAuto, false},
        {{"-force-gles11", "-force-d3d11"}, 7, kGfxThreadingAuto, false},
        {{"-FORCE-OpenGL", "-force-d3d9-ref"}, 0, kGfxThreadingAuto, true},
        {{"force-opengl", "--force-opengl"}, -1, kGfxThreadingAuto, false},
    };
    for (const Case& c : cases)
    {
        GetGfxDeviceOptions() = GfxDeviceOptions();
        CommandLine(c.options);
        const GfxDeviceOptions& options = GetGfxDeviceOptions();
        // Just the first option, so rows that begin with the same option share a label.
        std::string label = c.options.empty() ? "(none)" : c.options[0];
        EXPECT_EQ(options.forcedKind, c.kind) << label;
        EXPECT_EQ(options.threadingMode, c.mode) << label;
        EXPECT_EQ(options.referenceDevice, c.reference) << label;
    }
}

// No factory is registered here, so the null device has to come up without one, and the
// multithreading option must not get in the way. The batch-mode step runs between parsing and
// setup.
TEST_F(GfxDeviceSetupTest, BatchModeGivesTheNullDevice)
{
    CommandLine({"-batchmode", "-force-gfx-mt"});
    ApplyBatchModeGfxDeviceKind();
    LogCapture capture;
    ASSERT_TRUE(SetupGfxDevice());
    ASSERT_TRUE(HasGfxDevice());
    EXPECT_EQ(CurrentGfxDevice().GetRenderer(), kGfxBackendNull);
    // A reverse search limited to position 0 is a "starts with" test; more log text may follow.
    EXPECT_EQ(capture.Text().rfind("Forcing GfxDevice: 4\nNullGfxDevice:\n", 0), 0u) << capture.Text();
}

// With no factory and no report hook, the default sequence tries Direct3D 9, then OpenGL, and logs
// the final error itself. That error names Direct3D 9 although OpenGL was the last attempt.
TEST_F(GfxDeviceSetupTest, WithoutBackEndsEveryFallBackFailsWithItsMessages)
{
    CommandLine({});
    LogCapture capture;
    EXPECT_FALSE(SetupGfxDevice());
    EXPECT_FALSE(HasGfxDevice());
    EXPECT_EQ(capture.Text(), std::string("D3D9 initialization failed, trying OpenGL\n") + kD3D9Failed + "\n");
}

// Each row gives the kinds that work and the attempts expected. With Direct3D 11 forced and just
// kind 0 working, kinds 2 and 1 fail in turn and kind 0 creates the device, with no error
// reported.
TEST_F(GfxDeviceSetupTest, FallBackOrder)
{
    struct Case
    {
        std::vector<const char*> options;
        std::vector<int> working;
        std::vector<std::string> requests;
        bool created;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {{}, {1}, {"backend 1"}, true, {}},
        {{}, {0}, {"backend 1", "backend 0"}, true, {}},
        {{}, {}, {"backend 1", "backend 0"}, false, {kD3D9Failed}},
        // A forced kind that fails falls back to the default sequence.
        {{"-force-d3d11"}, {0}, {"backend 2", "backend 1", "backend 0"}, true, {}},
        {{"-force-gles20"}, {8, 1}, {"backend 8"}, true, {}},
        // The reference device gets no OpenGL fall-back.
        {{"-force-d3d9-ref"},
         {0},
         {"backend 1 ref"},
         false,
         {"Failed to initialize Direct3D 9 REF device.\r\nMake sure you have DX9 SDK installed."}},
    };
    RegisterFakes();
    CaptureReports();
    for (const Case& c : cases)
    {
        std::string label = c.options.empty() ? "(none)" : c.options[0];
        GetGfxDeviceOptions() = GfxDeviceOptions();
        CommandLine(c.options);
        s_Working = c.working;
        s_Requests.clear();
        s_Reports.clear();
        LogCapture capture;
        EXPECT_EQ(SetupGfxDevice(), c.created) << label;
        EXPECT_EQ(HasGfxDevice(), c.created) << label;
        EXPECT_EQ(s_Requests, c.requests) << label;
        EXPECT_EQ(s_Reports, c.reports) << label;
        // A fall-back means OpenGL was tried after something else. The single request "backend 1"
        // gives false, and "backend 2", "backend 1", "backend 0" gives true.
        bool fellBack = c.requests.size() > 1 && c.requests.back() == "backend 0";
        EXPECT_EQ(capture.Text().find("D3D9 initialization failed, trying OpenGL\n") != std::string::npos, fellBack)
            << label;
        DestroyGfxDevice();
    }
}

// In automatic mode the threaded flag (1) appears with four processors, a hook that wants
// threading and no -automated. The two force options override both processors and hook:
// -force-gfx-mt gives flag 1 even with one processor and an unwilling hook. The reference device
// adds flag 2.
TEST_F(GfxDeviceSetupTest, ThreadingDecidesTheCreationFlags)
{
    struct Case
    {
        std::vector<const char*> options;
        int processors;
        bool wantsMT;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {{}, 1, true, {"client 1 flags 0"}},
        {{}, 4, true, {"client 1 flags 1"}},
        {{}, 4, false, {"client 1 flags 0"}},
        {{"-automated"}, 4, true, {"client 1 flags 0"}},
        {{"-force-gfx-mt"}, 1, false, {"client 1 flags 1"}},
        {{"-force-gfx-st"}, 4, true, {"client 1 flags 0"}},
        // Direct creation (flag 4) skips the client and makes the back end at once.
        {{"-force-gfx-direct"}, 4, true, {"backend 1"}},
        // A forced kind other than Direct3D 9 always runs direct, even when threading was decided.
        {{"-force-opengl"}, 4, true, {"backend 0"}},
        {{"-force-d3d9-ref"}, 1, false, {"client 1 flags 2"}},
    };
    RegisterFakes();
    s_Working = {0, 1};
    for (const Case& c : cases)
    {
        std::string label = c.options.empty() ? "(none)" : c.options[0];
        GetGfxDeviceOptions() = GfxDeviceOptions();
        CommandLine(c.options);
        s_Hooks.CreateDeviceClient = FakeClient;
        // The hooks are plain function pointers, so their lambdas can't capture the row. Static
        // locals need no capture and are read when the hook runs, so they must be set before
        // SetupGfxDevice.
        static int processors;
        static bool wantsMT;
        processors = c.processors;
        wantsMT = c.wantsMT;
        s_Hooks.CountProcessors = [] { return processors; };
        s_Hooks.WantsMultithreadedRendering = [] { return wantsMT; };
        s_Requests.clear();
        LogCapture capture;
        EXPECT_TRUE(SetupGfxDevice()) << label;
        ASSERT_FALSE(s_Requests.empty()) << label;
        EXPECT_EQ(s_Requests, c.requests) << label;
        DestroyGfxDevice();
    }
}

// The direct flag wins although a client hook is installed, and the reference flag still reaches
// the factory. The returned device belongs to the caller, who deletes it under the label the fake
// allocated it with.
TEST_F(GfxDeviceSetupTest, DirectCreationBypassesTheClient)
{
    RegisterFakes();
    s_Working = {0};
    s_Hooks.CreateDeviceClient = FakeClient;
    GfxDevice* device = CreateGfxDeviceWithClient(0, kGfxCreateDirect | kGfxCreateReference);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(s_Requests, std::vector<std::string>{"backend 0 ref"});
    TAVIX_DELETE(device, kMemRenderer);
    // Kind 3 has no fake registered; negative and large kinds must give null in the same way.
    EXPECT_EQ(CreateBackendGfxDevice(3, false), nullptr);
    EXPECT_EQ(CreateBackendGfxDevice(-1, false), nullptr);
    EXPECT_EQ(CreateBackendGfxDevice(99, false), nullptr);
}

// The hook's plain integer 1 has to end up as the linear colour space. Forcing the null device
// lets setup succeed without a factory.
TEST_F(GfxDeviceSetupTest, ColourSpaceComesFromThePlayerSettings)
{
    s_Hooks.ActiveColorSpace = [] { return 1; };
    GetGfxDeviceOptions().forcedKind = kGfxBackendNull;
    LogCapture capture;
    EXPECT_TRUE(SetupGfxDevice());
    EXPECT_EQ(CurrentColorSpace(), kLinearColorSpace);
}

// The argument is a set of bits. Bit 1 releases the render textures, bits 2 and 4 together cover
// textures and programs, and cloth is refreshed even for 0. With all bits set, render textures
// come last.
TEST_F(GfxDeviceSetupTest, ReloadOrderAndClothAlways)
{
    static std::vector<std::string> calls;
    GfxDeviceSetupHooks& hooks = s_Hooks;
    hooks.ReloadAllTextures = [] { calls.push_back("textures"); };
    hooks.RecreateAllShaderPrograms = [] { calls.push_back("programs"); };
    hooks.RefreshSkinnedClothBindings = [] { calls.push_back("cloth"); };
    hooks.ReleaseAllRenderTextures = [] { calls.push_back("render textures"); };
    ReloadGraphicsResources(0);
    EXPECT_EQ(calls, std::vector<std::string>{"cloth"});
    calls.clear();
    ReloadGraphicsResources(7);
    const std::vector<std::string> all = {"textures", "programs", "cloth", "render textures"};
    EXPECT_EQ(calls, all);
    calls.clear();
    ReloadGraphicsResources(1);
    const std::vector<std::string> releaseOnly = {"cloth", "render textures"};
    EXPECT_EQ(calls, releaseOnly);
}
