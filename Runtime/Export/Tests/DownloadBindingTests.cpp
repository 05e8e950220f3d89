// Downloads, the download cache and the log writer from scripts, against a loopback server: the data names, the
// refusals of running, failed, disposed and cached downloads, the blocking GetURL and the caching switches.

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/Export/Tests/BindingTestFixture.h"
#include "Runtime/Export/WWW/ScriptWWW.h"
#include "Runtime/Export/WWW/WWW.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Testing/Http/LoopbackHttpServer.h"
#include "Testing/LogCapture.h"
#include "Testing/ScopedEnvironmentVariable.h"
#include "Testing/ScopedManager.h"
#include "Testing/TemporaryFolder.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace bindingtest
{
namespace
{
class DownloadBindingTest : public BindingTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartScriptTest(
            {.installer = &InstallInternalCallTables,
             .classes = {&RegisterClass_TimeManager, &RegisterClass_BuildSettings, &RegisterClass_Texture2D,
                         &RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Transform},
             .messages = true}));
        m_Time.Make(kTimeManagerSlot);
        m_Settings.Make(kBuildSettingsSlot);
        ASSERT_NO_FATAL_FAILURE(LoadScripts({"BindingProbes.dll"}));
        m_Persistent = std::make_unique<PlayerPersistentManager>(2);
        ASSERT_TRUE(m_Server.IsListening());
        LoopbackResponse text;
        text.body.assign("hello\0hidden", 12);
        m_Server.SetResponse("/text", text);
    }
    void TearDown() override
    {
        DestroyPreloadManager();
        CachingManager::Destroy();
        m_Persistent.reset();
        BindingTest::TearDown();
    }

    MonoObject* Start(const char* path)
    {
        return Call("StartDownload", {CreateManagedString(m_Server.Url(path).c_str())});
    }
    static void Wait(MonoObject* www) { ScriptDownload(www)->BlockUntilDone(); }

    std::vector<std::string> Strings(MonoObject* result)
    {
        std::vector<std::string> texts;
        MonoArray* array = reinterpret_cast<MonoArray*>(result);
        for (std::int32_t i = 0; array != nullptr && i < GetManagedArrayLength(array); ++i)
        {
            MonoString* text = *reinterpret_cast<MonoString**>(reinterpret_cast<char*>(array) +
                                                               MonoObjectLayout::kArrayDataOffset + i * sizeof(void*));
            texts.push_back(text != nullptr ? ManagedStringToUtf8(text).c_str() : "<null>");
        }
        return texts;
    }

    ScopedManager<TimeManager> m_Time;
    ScopedManager<BuildSettings> m_Settings;
    TemporaryFolder m_Folder;
    ScopedEnvironmentVariable m_CacheRoot{"TAVIX_CACHE_ROOT", m_Folder.Path("Cache").c_str()};
    std::unique_ptr<PlayerPersistentManager> m_Persistent;
    LoopbackHttpServer m_Server;
};
} // namespace

TEST_F(DownloadBindingTest, FinishedAndFailedDownloadsThroughTheDataNames)
{
    LogCapture log;
    MonoObject* www = Start("/text");
    ASSERT_NE(www, nullptr) << m_LastException;
    Wait(www);
    const std::string url = m_Server.Url("/text");
    // The bytes keep every byte (the text is read back here up to its zero byte; GetURL cuts it there itself).
    EXPECT_EQ(Strings(Call("DescribeDownload", {www})),
              (std::vector<std::string>{"done", "<no error>", "12", "hello", "12", "1", url, "headers", "texture",
                                        "no movie"}));

    MonoObject* missing = Start("/missing");
    Wait(missing);
    // A failed download still gives a texture, filled from no data; its bytes are an empty array.
    EXPECT_EQ(Strings(Call("DescribeDownload", {missing})),
              (std::vector<std::string>{"done", "404 Not Found", "0", "", "0", "1", m_Server.Url("/missing"), "headers",
                                        "texture", "no movie"}));
    EXPECT_TRUE(log.Holds("You are trying to load data from a www stream which had the following error when "
                          "downloading.\n404 Not Found",
                          "Runtime/Export/WWW/WWWTransfer"));

    EXPECT_EQ(Strings(Call("DisposeTwice", {www})),
              (std::vector<std::string>{"WWW request was cancelled", "WWW class has already been disposed."}));
    EXPECT_EQ(ScriptDownload(www), nullptr);
}

TEST_F(DownloadBindingTest, RunningRefusedAndCachedDownloads)
{
    LogCapture log;
    LoopbackResponse slow;
    slow.body = std::string(10000, 's');
    slow.holdAfter = 10;
    m_Server.SetResponse("/slow", slow);
    MonoObject* running = Start("/slow");
    ASSERT_TRUE(m_Server.WaitUntilHeld(60.0));
    const std::vector<std::string> early = Strings(Call("DescribeDownload", {running}));
    ASSERT_EQ(early.size(), 10u);
    EXPECT_EQ(early[0], "running");
    EXPECT_EQ(early[2], "0"); // an empty array, not null
    EXPECT_TRUE(log.Holds("You are trying to load data from a www stream which has not completed the download "
                          "yet.\nYou need to yield the download or wait until isDone returns true.",
                          "Runtime/Export/WWW/WWWTransfer"));
    m_Server.ReleaseHeld();
    Wait(running);

    // Only posts carry headers: a GET with one is refused at once.
    MonoString* name = CreateManagedString("X-Probe");
    MonoObject* refused = Call(
        "StartPost", {CreateManagedString(m_Server.Url("/text").c_str()), nullptr, name, CreateManagedString("1")});
    ASSERT_NE(refused, nullptr) << m_LastException;
    EXPECT_EQ(ScriptDownload(refused)->GetError(),
              "Error when creating request. GET request with custom headers is not supported.");

    int version = 1;
    MonoObject* cached = Call("StartCached", {CreateManagedString(m_Server.Url("/text").c_str()), &version});
    ASSERT_NE(cached, nullptr) << m_LastException;
    EXPECT_EQ(ScriptDownload(cached)->GetType(), WWW::kCached);
    MonoObject* bytes = Call("CachedBytes", {cached});
    ASSERT_NE(bytes, nullptr) << m_LastException;
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(bytes)), "<null bytes>");
    EXPECT_TRUE(
        log.Holds("WWWCached data can only be accessed using the assetBundle property!", "Runtime/Export/Utils"));
}

TEST_F(DownloadBindingTest, GetURLWaitsAndCachingAnswers)
{
    MonoObject* text = Call("GetText", {CreateManagedString(m_Server.Url("/text").c_str())});
    ASSERT_NE(text, nullptr) << m_LastException;
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(text)), "hello");

    LogCapture log;
    CachingManager::Instance().GetCurrentCache().WaitForScan();
    EXPECT_EQ(Strings(Call("DescribeCaching", {CreateManagedString(m_Server.Url("/text").c_str())})),
              (std::vector<std::string>{"12960000", "123456789", "disabled", "not cached", "not marked", "kept", "-1",
                                        "0", "0", "cleaned"}));
    EXPECT_TRUE(log.Holds("Cache expiration may not be higher then 12960000", "Runtime/Misc/CachingManager"));
}
} // namespace bindingtest
