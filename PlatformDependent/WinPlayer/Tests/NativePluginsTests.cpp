#include "PlatformDependent/WinPlayer/NativePlugins.h"

#include "PlatformDependent/PlatformDynamicLibrary.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Testing/TemporaryFolder.h"
#include "Runtime/Utilities/File.h"
#include "Testing/Gfx/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
typedef void (*TestPluginRecorder)(const char* tag, const char* call, void* device, int first, int second);
typedef void (*SetRecorderFunc)(TestPluginRecorder recorder, const char* tag);

// Every plug-in call and every device state invalidation, in the order they happened.
std::mutex s_EventsLock;
std::vector<std::string> s_Events;

void AddEvent(const std::string& event)
{
    std::lock_guard<std::mutex> lock(s_EventsLock);
    s_Events.push_back(event);
}

std::vector<std::string> TakeEvents()
{
    std::lock_guard<std::mutex> lock(s_EventsLock);
    std::vector<std::string> events;
    events.swap(s_Events);
    return events;
}

void RecordPluginCall(const char* tag, const char* call, void* device, int first, int second)
{
    std::string event = std::string(tag) + " " + call + " " + std::to_string(first);
    if (std::string(call) == "SetGraphicsDevice")
        event += std::string(" ") + std::to_string(second) + (device != nullptr ? " device" : " null");
    AddEvent(event);
}

int s_DeviceMarker;

// A device of a chosen kind with a native handle, whose state invalidations land in the shared event list.
class PluginTestDevice : public RecordingGfxDevice
{
public:
    explicit PluginTestDevice(GfxBackendKind kind) { m_Renderer = kind; }
    void* NativeDeviceHandle() override { return &s_DeviceMarker; }
    void InvalidateState() override
    {
        AddEvent("InvalidateState");
        RecordingGfxDevice::InvalidateState();
    }
};

// A data folder whose "Plugins" holds copies of the test plug-ins; each copy loads as a library of its own.
class NativePluginsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_Folder.Path("Plugins").c_str());
        SetBaseFolder(m_Folder.Path("").c_str());
        static const GfxDevicePluginHooks kHooks = {&SendRenderEventToPlugins, &SendDeviceEventToPlugins};
        SetGfxDevicePluginHooks(&kHooks);
        TakeEvents();
    }
    void TearDown() override
    {
        // Plug-ins stay loaded for the whole run: silence this test's copies.
        for (void* library : m_Libraries)
        {
            if (auto setRecorder = SetRecorder(library))
                setRecorder(nullptr, "");
            PlatformFreeDynamicLibrary(library);
        }
        SetGfxDevice(nullptr);
        SetGfxDevicePluginHooks(nullptr);
        SetBaseFolder("");
    }

    static SetRecorderFunc SetRecorder(void* library)
    {
        return reinterpret_cast<SetRecorderFunc>(PlatformDynamicLibrarySymbol(library, "TavixTestPluginSetRecorder"));
    }

    // Copies a plug-in into Plugins/<name>.so and points its recorder at the shared list under the name (the test
    // holds the library open from here on, so the resolver's load finds the same one).
    void AddPlugin(const std::string& name, const char* built = TAVIX_RENDER_TEST_PLUGIN)
    {
        const std::string path = m_Folder.Path("Plugins/" + name + ".so").c_str();
        std::filesystem::copy_file(built, path);
        void* library = PlatformLoadDynamicLibrary(path.c_str());
        ASSERT_NE(library, nullptr) << PlatformDynamicLibraryError();
        m_Tags.push_back(name);
        SetRecorder(library)(&RecordPluginCall, m_Tags.back().c_str());
        m_Libraries.push_back(library);
    }

    std::string PluginPath(const std::string& name) { return m_Folder.Path("Plugins/" + name + ".so").c_str(); }

    TemporaryFolder m_Folder;
    std::vector<void*> m_Libraries;
    std::deque<std::string> m_Tags; // stable addresses: the plug-ins keep pointers to them
};

TEST_F(NativePluginsTest, PluginPathsStayInsideThePluginsFolder)
{
    // Files that a name escaping the folder would reach.
    for (const char* file : {"Escape.so", "Plugins/sub/Inner.so", "Plugins/C:Drive.so", "Plugins/Ctl\x01.so",
                             "Plugins/..so", "Plugins/Render.so.so"})
    {
        std::filesystem::create_directories(std::filesystem::path(m_Folder.Path(file).c_str()).parent_path());
        std::FILE* created = std::fopen(m_Folder.Path(file).c_str(), "wb");
        ASSERT_NE(created, nullptr) << file;
        std::fclose(created);
    }
    AddPlugin("Render");

    EXPECT_EQ(FindPluginPath("Render"), PluginPath("Render").c_str());
    // The extension is appended to every name, one that has it too.
    EXPECT_EQ(FindPluginPath("Render.so"), PluginPath("Render.so").c_str());
    const std::string absolute = m_Folder.Path("Escape").c_str();
    for (const std::string& name : {std::string("Missing"), std::string(""), std::string("."), std::string(".."),
                                    std::string("../Escape"), std::string("sub/Inner"), std::string("sub\\Inner"),
                                    absolute, std::string("C:Drive"), std::string("Ctl\x01")})
    {
        EXPECT_EQ(FindPluginPath(name.c_str()), name.c_str()) << name;
        // Handed back as it came, and nothing is loaded or recorded for it.
        const int before = NativePluginCount();
        EXPECT_EQ(LoadNativePluginByName(name.c_str()), name.c_str()) << name;
        EXPECT_EQ(NativePluginCount(), before);
    }
    EXPECT_EQ(LoadNativePluginByName(nullptr), nullptr);
}

TEST_F(NativePluginsTest, ImportsOfOneLibraryRecordItOnceAndItsInitializeEventComesWithTheDevice)
{
    AddPlugin("Before");
    AddPlugin("After");
    const int before = NativePluginCount();

    // No device yet: recorded without an initialize event.
    EXPECT_STREQ(LoadNativePluginByName("Before"), PluginPath("Before").c_str());
    EXPECT_STREQ(LoadNativePluginByName("Before"), PluginPath("Before").c_str());
    EXPECT_EQ(NativePluginCount(), before + 1);
    EXPECT_TRUE(TakeEvents().empty());

    // Imported once a device exists: initialized at once with the device's handle and kind.
    PluginTestDevice device(kGfxBackendOpenGL);
    SetGfxDevice(&device);
    LoadNativePluginByName("After");
    LoadNativePluginByName("After");
    EXPECT_EQ(NativePluginCount(), before + 2);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"After SetGraphicsDevice 0 0 device"});
    EXPECT_EQ(RegisterNativePluginModule(m_Libraries[1]), before + 1);

    // Later device events reach every plug-in in load order, through the device's hook as the back ends call it.
    GetGfxDevicePluginHooks().SendDeviceEventToPlugins(nullptr, kGfxBackendOpenGL, kGfxDeviceEventShutdown);
    const std::vector<std::string> shutdown = {"Before SetGraphicsDevice 0 1 null", "After SetGraphicsDevice 0 1 null"};
    EXPECT_EQ(TakeEvents(), shutdown);
}

TEST_F(NativePluginsTest, RenderEventsReachPluginsInLoadOrderWithTheStateInvalidatedAroundEach)
{
    for (const char* name : {"First", "Second", "Third"})
        AddPlugin(name);
    AddPlugin("Bare", TAVIX_BARE_TEST_PLUGIN);
    for (const char* name : {"First", "Bare", "Second", "Third"})
        LoadNativePluginByName(name);

    // Without a device nothing is called.
    SendRenderEventToPlugins(5);
    EXPECT_TRUE(TakeEvents().empty());

    PluginTestDevice device(kGfxBackendNull);
    SetGfxDevice(&device);
    CurrentGfxDevice().IssuePluginEvent(7);
    // Plug-ins of earlier tests in this process come first: this test's are the last ones called.
    std::vector<std::string> events = TakeEvents();
    const std::vector<std::string> expected = {"InvalidateState", "First RenderEvent 7",  "InvalidateState",
                                               "InvalidateState", "Second RenderEvent 7", "InvalidateState",
                                               "InvalidateState", "Third RenderEvent 7",  "InvalidateState"};
    ASSERT_GE(events.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(events.end() - std::ptrdiff_t(expected.size()), events.end()), expected);
}

// Plug-ins imported on the main thread while the render thread sends events: the table never changes under the
// reader (run under ThreadSanitizer).
TEST_F(NativePluginsTest, RegisteringWhileTheRenderThreadSendsEventsThreadTest)
{
    constexpr int kPlugins = 12;
    for (int index = 0; index < kPlugins; ++index)
        AddPlugin("Concurrent" + std::to_string(index));
    PluginTestDevice device(kGfxBackendNull);
    SetGfxDevice(&device);
    const int before = NativePluginCount();

    std::atomic<bool> done{false};
    std::thread renderThread(
        [&done]
        {
            while (!done.load())
                SendRenderEventToPlugins(3);
        });
    for (int index = 0; index < kPlugins; ++index)
        LoadNativePluginByName(("Concurrent" + std::to_string(index)).c_str());
    done.store(true);
    renderThread.join();

    EXPECT_EQ(NativePluginCount(), before + kPlugins);
    // Each plug-in heard its initialize event before any render event.
    std::vector<std::string> events = TakeEvents();
    for (int index = 0; index < kPlugins; ++index)
    {
        const std::string tag = "Concurrent" + std::to_string(index) + " ";
        bool initialized = false;
        for (const std::string& event : events)
        {
            if (event.compare(0, tag.size(), tag) != 0)
                continue;
            if (event.find("SetGraphicsDevice") != std::string::npos)
                initialized = true;
            else
                EXPECT_TRUE(initialized) << event;
        }
        EXPECT_TRUE(initialized) << tag;
    }
}
} // namespace
