// Binding the runtime library: missing exports, missing libraries, a runtime that refuses to start, and what the
// player hands the runtime on the way. The stand-in libraries never start a runtime, so these tests share a process.

#include "PlatformDependent/PlatformDynamicLibrary.h"
#include "PlatformDependent/PlatformProcess.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoRuntimeBinding.h"
#include "Runtime/Mono/Tests/Fakes/FakeMonoRecord.h"
#include "Testing/Scripting/ScriptTestRuntime.h"
#include "Testing/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
std::string FakeLibrary(const char* name)
{
    return std::string(TAVIX_FAKE_MONO_DIR) + "/lib" + name + ".so";
}

class MonoBindingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        s_Reported.clear();
        static const MonoStartupHooks kHooks = {&Record};
        SetMonoStartupHooks(&kHooks);
    }
    void TearDown() override
    {
        SetMonoStartupHooks(nullptr);
        UnloadMonoRuntime();
    }

    static bool Load(const std::string& library)
    {
        EngineVector<EngineString> folders;
        folders.push_back("Data/Managed");
        folders.push_back("Data/Mono");
        return LoadMonoRuntime(folders, "Data/Mono/etc", EngineString(library.c_str()));
    }

    static void Record(const char* message) { s_Reported.push_back(message); }
    static std::vector<std::string> s_Reported;
};
std::vector<std::string> MonoBindingTest::s_Reported;

} // namespace

TEST_F(MonoBindingTest, MissingExportsAreEachReportedInBindingOrderAndRefused)
{
    struct Case
    {
        const char* library;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"FakeMonoWithoutLast", {"mono: function mono_gc_wbarrier_set_arrayref not found"}},
        {"FakeMonoWithoutThree",
         {"mono: function mono_thread_pool_cleanup not found", "mono: function mono_class_get_name not found",
          "mono: function g_free not found"}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.library);
        s_Reported.clear();
        EXPECT_FALSE(Load(FakeLibrary(test.library)));
        EXPECT_EQ(s_Reported, test.messages);
        EXPECT_EQ(gMono.module, nullptr);
    }
}

TEST_F(MonoBindingTest, MissingLibraryIsReportedWithItsPath)
{
    std::string path = FakeLibrary("DoesNotExist");
    EXPECT_FALSE(Load(path));
    // The loader's reason follows.
    ASSERT_EQ(s_Reported.size(), 2u);
    EXPECT_EQ(s_Reported[0], "Unable to load mono library from " + path);
    EXPECT_EQ(s_Reported[1], path + ": it cannot be read");
    EXPECT_TRUE(EveryMonoEntryIsNull());
}

// A core library the runtime would abort on (here another assembly under its name) is refused before the runtime
// starts, naming the file.
TEST_F(MonoBindingTest, AForeignCoreLibraryIsRefusedBeforeTheRuntimeStarts)
{
    TemporaryFolder folder;
    const std::filesystem::path mono = std::filesystem::path(folder.Path("Mono").c_str());
    std::filesystem::create_directories(mono);
    std::filesystem::copy_file(TestDataPath("Managed/TavixEngine.dll").c_str(), mono / "mscorlib.dll");
    const std::string path = FakeLibrary("FakeMonoComplete");
    void* held = PlatformLoadDynamicLibrary(path.c_str());
    ASSERT_NE(held, nullptr);
    auto recording =
        reinterpret_cast<const FakeMonoRecord* (*)()>(PlatformDynamicLibrarySymbol(held, "FakeMonoRecording"));
    const int startsBefore = recording()->jitInitCalls;

    EngineVector<EngineString> folders;
    folders.push_back(folder.Path("Managed").c_str());
    folders.push_back(mono.string().c_str());
    EXPECT_FALSE(LoadMonoRuntime(folders, "Data/Mono/etc", EngineString(path.c_str())));
    const std::vector<std::string> expected = {"'" + (mono / "mscorlib.dll").string() +
                                                   "' is not a core library: it does not define System.Object",
                                               "mono: initialization failed"};
    EXPECT_EQ(s_Reported, expected);
    EXPECT_EQ(recording()->jitInitCalls, startsBefore);
    EXPECT_EQ(gMono.module, nullptr);
    PlatformFreeDynamicLibrary(held);
}

TEST_F(MonoBindingTest, RuntimeThatRefusesToStartIsReleasedAndReported)
{
    std::string path = FakeLibrary("FakeMonoComplete");
    // Held here as well, so its recording outlives the player's release of it.
    void* held = PlatformLoadDynamicLibrary(path.c_str());
    ASSERT_NE(held, nullptr);
    auto recording =
        reinterpret_cast<const FakeMonoRecord* (*)()>(PlatformDynamicLibrarySymbol(held, "FakeMonoRecording"));
    ASSERT_NE(recording, nullptr);

    LogCapture log;
    EXPECT_FALSE(Load(path));
    EXPECT_EQ(s_Reported, std::vector<std::string>{"mono: initialization failed"});
    EXPECT_EQ(gMono.module, nullptr);

    const FakeMonoRecord& record = *recording();
    EXPECT_EQ(record.jitInitCalls, 1);
    EXPECT_EQ(record.assemblyRoot, "Data/Managed");
    EXPECT_EQ(record.configurationFolder, "Data/Mono/etc");
    EXPECT_EQ(record.assembliesPath, "Data/Managed;Data/Mono");
    std::string text = log.Text();
    EXPECT_NE(text.find("Mono path[0] = 'Data/Managed'\nMono path[1] = 'Data/Mono'\n"), std::string::npos) << text;

    // Relative folders are kept in absolute form with forward slashes.
    const EngineVector<EngineString>& platformFolders = PlatformAssemblyFolders();
    ASSERT_GE(platformFolders.size(), 2u);
    EngineString expected = AbsolutePathForRuntime("Data/Mono");
    EXPECT_EQ(platformFolders.back(), expected);
    EXPECT_EQ(expected[0], '/');
    EXPECT_EQ(expected.substr(expected.size() - 10), "/Data/Mono");

    // The command line reaches the runtime, an argument of more than 998 bytes as an empty one. The test runner
    // passes such an argument after "--tavix-short-argument".
    const std::vector<std::string>& arguments = record.arguments;
    auto shortArgument = std::find(arguments.begin(), arguments.end(), "--tavix-short-argument");
    if (shortArgument == arguments.end())
        GTEST_SKIP() << "run without the long test argument";
    ASSERT_NE(shortArgument + 1, arguments.end());
    EXPECT_EQ(*(shortArgument + 1), "");
    EXPECT_GE(arguments.size(), 3u);
    EXPECT_FALSE(arguments[0].empty());

    PlatformFreeDynamicLibrary(held);
}

TEST_F(MonoBindingTest, LibraryPathWithBackslashesLoadsTheSameFile)
{
    std::string path = FakeLibrary("FakeMonoComplete");
    std::replace(path.begin(), path.end(), '/', '\\');
    EXPECT_FALSE(Load(path));
    // It got as far as starting the runtime: the library was found.
    EXPECT_EQ(s_Reported, std::vector<std::string>{"mono: initialization failed"});
}

TEST_F(MonoBindingTest, UnloadClearsEveryEntry)
{
    // A failed load leaves the entries it found; unloading clears them all.
    EXPECT_FALSE(Load(FakeLibrary("FakeMonoWithoutLast")));
    EXPECT_TRUE(gMono.mono_set_dirs.IsBound());
    UnloadMonoRuntime();
    EXPECT_TRUE(EveryMonoEntryIsNull());
}

TEST_F(MonoBindingTest, DebuggerPauseComesWithTheVariableEvenWhenEmpty)
{
    // The pause waits for a line on standard input; an empty input answers it at once.
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    const char* prompt = "Debug: You can attach a debugger now if you want";
    for (bool set : {true, false})
    {
        SCOPED_TRACE(set);
        if (set)
        {
            ASSERT_TRUE(PlatformSetEnvironmentVariable("TAVIX_GIVE_CHANCE_TO_ATTACH_DEBUGGER", ""));
        }
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Load(FakeLibrary("FakeMonoComplete")));
        std::string shown = testing::internal::GetCapturedStderr();
        PlatformUnsetEnvironmentVariable("TAVIX_GIVE_CHANCE_TO_ATTACH_DEBUGGER");
        EXPECT_EQ(shown.find(prompt) != std::string::npos, set) << shown;
    }
}
