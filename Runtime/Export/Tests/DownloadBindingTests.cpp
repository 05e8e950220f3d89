// Downloads, the download cache and the log writer from scripts, against a loopback server: the data names, the
// refusals of running, failed, disposed and cached downloads and of downloads without access, images loaded into
// script textures, the blocking GetURL, the caching switches, and coroutines that wait for a download.

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/Export/ScriptBindingSupport.h"
#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"
#include "Runtime/Export/Tests/BindingTestFixture.h"
#include "Runtime/Export/WWW/ScriptWWW.h"
#include "Runtime/Export/WWW/WWW.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/PNGEncoding.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/ScriptWrapper.h"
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
// A 2 x 2 picture, bytes R, G, B, A from its bottom row up, and its PNG file from the engine's own encoder.
const std::vector<UInt8> kPicture = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};

std::string PictureFile()
{
    std::vector<UInt8> pixels = kPicture;
    dynamic_array<UInt8> png;
    EXPECT_TRUE(EncodeImageToPNG(ImageView(2, 2, 8, kTexFormatRGBA32, pixels.data()), png));
    return std::string(reinterpret_cast<const char*>(png.data()), png.size());
}

std::string Text(MonoObject* result)
{
    return result != nullptr ? ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)).c_str() : "<null>";
}

std::vector<UInt8> Bytes(MonoObject* result)
{
    MonoArray* array = reinterpret_cast<MonoArray*>(result);
    if (array == nullptr)
        return {};
    const UInt8* data = reinterpret_cast<const UInt8*>(array) + MonoObjectLayout::kArrayDataOffset;
    return std::vector<UInt8>(data, data + GetManagedArrayLength(array));
}

// The access policy every download answers while it lives, and the screen readable again after it.
class ScopedDownloadPolicy
{
public:
    explicit ScopedDownloadPolicy(int policy) { SetWWWSecurityPolicyForTests(policy); }
    ~ScopedDownloadPolicy()
    {
        SetWWWSecurityPolicyForTests(1);
        AllowScreenReadForTests();
    }
};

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
        LoopbackResponse picture;
        picture.body = PictureFile();
        m_Server.SetResponse("/picture.png", picture);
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
    MonoObject* NewTexture()
    {
        int size = 1, format = kTexFormatARGB32;
        bool mipmap = false;
        return Call("NewTexture", {&size, &size, &format, &mipmap});
    }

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
// This player always allows access; under another policy the data names refuse, and textures are made without read
// access and forbid reading the screen back from then on.
TEST_F(DownloadBindingTest, DownloadsWithoutAccessRefuseTheirDataAndForbidScreenReads)
{
    MonoObject* www = Start("/picture.png");
    Wait(www);
    MonoObject* target = NewTexture();
    ASSERT_NE(target, nullptr) << m_LastException;
    ScopedDownloadPolicy policy(0);
    const std::string refused = "SecurityException: No valid crossdomain policy available to allow access";
    EXPECT_EQ(Strings(Call("PolicyGuardedNames", {www})), (std::vector<std::string>{refused, refused, refused}));
    EXPECT_TRUE(IsScreenReadAllowed());

    Texture2D* texture = ScriptWrapperToObject<Texture2D>(Call("TextureOfDownload", {www}));
    ASSERT_NE(texture, nullptr) << m_LastException;
    EXPECT_EQ(texture->GetDataWidth(), 2);
    EXPECT_FALSE(texture->GetReadAllowed());
    EXPECT_FALSE(IsScreenReadAllowed());
    EXPECT_EQ(Text(Call("ReadScreenInto", {target})),
              "SecurityException: Reading from the screen is not allowed when you have used a downloaded texture "
              "without proper crossdomain.xml authorization");

    AllowScreenReadForTests();
    EXPECT_EQ(Text(Call("LoadInto", {www, target})), "ok");
    EXPECT_EQ(ScriptWrapperToObject<Texture2D>(target)->GetDataWidth(), 2);
    EXPECT_FALSE(ScriptWrapperToObject<Texture2D>(target)->GetReadAllowed());
    EXPECT_FALSE(IsScreenReadAllowed());
}

TEST_F(DownloadBindingTest, ImagesLoadIntoScriptTexturesAndWebFilesAreOnlyNamed)
{
    LogCapture log;
    MonoObject* www = Start("/picture.png");
    Wait(www);
    MonoObject* target = NewTexture();
    ASSERT_NE(target, nullptr) << m_LastException;
    EXPECT_EQ(Text(Call("LoadInto", {www, target})), "ok");
    int level = 0;
    EXPECT_EQ(Bytes(Call("GetPixels32", {target, &level})), kPicture);
    EXPECT_TRUE(ScriptWrapperToObject<Texture2D>(target)->GetReadAllowed());
    EXPECT_TRUE(IsScreenReadAllowed());

    // A failed download leaves the texture as it was; a missing texture raises.
    MonoObject* missing = Start("/missing");
    Wait(missing);
    MonoObject* untouched = NewTexture();
    EXPECT_EQ(Text(Call("LoadInto", {missing, untouched})), "ok");
    EXPECT_EQ(ScriptWrapperToObject<Texture2D>(untouched)->GetDataWidth(), 1);
    EXPECT_EQ(Text(Call("LoadInto", {www, nullptr})), "NullReferenceException: ");

    // A web file is only named in the log: this player does not load one from a download.
    EXPECT_EQ(Text(Call("LoadTavixWeb", {www})), "ok");
    EXPECT_TRUE(log.Holds("Requested loading tavix web file " + m_Server.Url("/picture.png") +
                              ". This will only be loaded in the web player.",
                          "Runtime/Export/Utils"));

    // The priority a script sets is the download's.
    int low = 0;
    EXPECT_EQ(Ints("SwapThreadPriority", {www, &low}), (std::vector<int>{Thread::kNormalPriority, 0}));
    EXPECT_EQ(ScriptDownload(www)->GetThreadPriority(), 0);
}

// Coroutines that yield a download, on the real runtime against the loopback server.
class DownloadCoroutineTest : public BehaviourBindingTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BehaviourBindingTest::SetUp());
        // The player installs them at start-up, which this fixture does not run.
        InstallDownloadScriptHooks();
        ASSERT_TRUE(m_Server.IsListening());
        LoopbackResponse slow;
        slow.body = "arrived late";
        slow.holdAfter = 3;
        m_Server.SetResponse("/slow", slow);
    }
    void TearDown() override
    {
        m_Server.ReleaseHeld();
        BehaviourBindingTest::TearDown();
        SetCoroutineHooks(nullptr);
    }

    MonoObject* Download(MonoBehaviour& waiter, const char* path)
    {
        MonoObject* www = CallScript(waiter, "Download", {CreateManagedString(m_Server.Url(path).c_str())});
        EXPECT_NE(www, nullptr) << m_LastException;
        return www;
    }

    LoopbackHttpServer m_Server;
};

// The coroutine sleeps through the frames while the body is held, and resumes in the first frame after it is done,
// with the data (or the error) there to read.
TEST_F(DownloadCoroutineTest, YieldedDownloadResumesTheFrameAfterItIsDone)
{
    MonoBehaviour* waiter =
        AddScript(*NewTransform("Waiter", nullptr, Vector3f())->ResolveGameObject(), "DownloadWaiter");
    MonoObject* www = Download(*waiter, "/slow");
    ASSERT_NE(www, nullptr);
    EXPECT_EQ(TakeTrace(), "waiting:running");
    ASSERT_TRUE(m_Server.WaitUntilHeld(60.0));
    EXPECT_EQ(TraceFrames(3), (std::vector<std::string>{"", "", ""}));
    m_Server.ReleaseHeld();
    ScriptDownload(www)->BlockUntilDone();
    EXPECT_EQ(TraceFrames(2), (std::vector<std::string>{"resumed:done::arrived late", ""}));

    MonoObject* missing = Download(*waiter, "/missing");
    ASSERT_NE(missing, nullptr);
    ScriptDownload(missing)->BlockUntilDone();
    EXPECT_EQ(TakeTrace(), "waiting:running");
    EXPECT_EQ(TraceFrames(1), (std::vector<std::string>{"resumed:done:404 Not Found:"}));
}

// A waiter destroyed while its download runs is never resumed; the download finishes and is still readable.
TEST_F(DownloadCoroutineTest, WaiterDestroyedDuringTheDownloadIsNotResumed)
{
    GameObject* holder = NewTransform("Waiter", nullptr, Vector3f())->ResolveGameObject();
    MonoBehaviour* waiter = AddScript(*holder, "DownloadWaiter");
    MonoObject* www = Download(*waiter, "/slow");
    ASSERT_NE(www, nullptr);
    ASSERT_TRUE(m_Server.WaitUntilHeld(60.0));
    RunFrame();
    DestroyObjectImmediately(holder);
    EXPECT_EQ(TakeTrace(), "waiting:running");
    m_Server.ReleaseHeld();
    ScriptDownload(www)->BlockUntilDone();
    EXPECT_EQ(TraceFrames(3), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(ScriptDownload(www)->GetError(), "");
    EXPECT_EQ(ScriptDownload(www)->GetSize(), 12u);
}
} // namespace bindingtest
