/*
 * Tests plain transfers from creation to release against a loopback HTTP server: refused requests,
 * GET and POST, status codes and redirects, web stream bodies, dropped and cancelled transfers,
 * file URLs, TLS checks and waiting callbacks. A test sets the server's response for a path,
 * starts a download, usually blocks until it is done, and then compares error, bytes and what the
 * server received. Responses that drop or hold after a given number of bytes fix the point at
 * which a transfer is interrupted, so these tests do not depend on timing.
 */
#include "Runtime/Export/WWW/WWWTransfer.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Misc/TavixWebStream.h"
#include "Testing/Http/LoopbackHttpServer.h"
#include "Testing/Http/TestCertificates.h"
#include "Testing/LogCapture.h"
#include "Testing/ScopedManager.h"
#include "Testing/StandInClasses.h"
#include "Testing/TemporaryFolder.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/ForgeWebStream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
// A download held by the test; released at the end of the scope.
struct Download
{
    // CreateWWW returns a download without a reference, so the holder takes the first one; the
    // destructor gives it back, which deletes the download unless something else still holds it.
    explicit Download(WWW* created) : www(created) { www->Retain(); }
    ~Download() { www->Release(); }
    WWW* operator->() const { return www; }
    // GetData and GetSize both wait for the end of the transfer, so this may be called on a
    // download that is still running.
    std::string Bytes() const { return std::string(reinterpret_cast<const char*>(www->GetData()), www->GetSize()); }
    WWW* www;
};

WWW* Get(const std::string& url)
{
    // The headers stay empty on purpose: a GET with custom headers is refused.
    return CreateWWW(url.c_str(), nullptr, -1, WWWHeaders(), false, 0);
}

std::string StreamBody(std::size_t fileSize)
{
    std::vector<WebStreamForgeFile> files(1);
    files[0].name = "CAB-data";
    // Fills the file with a pattern cut to one byte: index 36 gives 252, index 37 gives 259 - 256
    // = 3. It repeats every 256 bytes.
    for (std::size_t i = 0; i < fileSize; ++i)
        files[0].bytes.push_back(UInt8(i * 7));
    WebStreamForgeOptions options;
    // Uncompressed, so the body is no shorter than fileSize and a drop at a chosen byte count
    // falls inside it.
    options.compressed = false;
    dynamic_array<UInt8> bytes(kMemTempAlloc);
    EXPECT_TRUE(WriteWebStream(files, options, bytes));
    return std::string(bytes.begin(), bytes.end());
}

class WWWTransferTest : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test body from running without a server.
    void SetUp() override { ASSERT_TRUE(m_Server.IsListening()); }
    LoopbackHttpServer m_Server;
};

TEST(WWWRequestTest, InconsistentRequestsAreRefusedAndDoneAtOnce)
{
    struct Case
    {
        bool withData;
        SInt32 length;
        bool withHeader;
        const char* error;
    };
    // In order: a length without data, a header on a GET, and data with length 0. Only the second
    // case sends a header, so each request breaks one rule.
    const Case cases[] = {
        {false, 4, false, "Internal error when creating request. Post data is NULL but length is larger than 0"},
        {false, -1, true, "Error when creating request. GET request with custom headers is not supported."},
        {true, 0, false, "Error when creating request. POST request with a zero-sized post buffer is not supported."},
    };
    const UInt8 data[4] = {1, 2, 3, 4};
    for (const Case& c : cases)
    {
        WWWHeaders headers;
        if (c.withHeader)
            headers["X-Test"] = "1";
        // The cast is needed for GetResultCode, which the WWW interface does not have.
        WWWTransfer* transfer = static_cast<WWWTransfer*>(
            CreateWWW("http://127.0.0.1:9/", c.withData ? data : nullptr, c.length, headers, false, 0));
        Download download(transfer);
        // Read with no wait before it: the refusal has to be complete when CreateWWW returns.
        EXPECT_TRUE(download->IsDone()) << c.error;
        EXPECT_EQ(download->GetProgress(), 1.0f);
        EXPECT_EQ(download->GetError(), c.error);
        EXPECT_EQ(transfer->GetResultCode(), -1);
    }
}

TEST_F(WWWTransferTest, GetDeliversTheBodyAndHeaders)
{
    LoopbackResponse response;
    response.body = "plain text, not a stream";
    response.headers.push_back({"X-Served-By", "loopback"});
    m_Server.SetResponse("/text", response);
    Download download(Get(m_Server.Url("/text")));
    download->BlockUntilDone();
    EXPECT_TRUE(download->IsDone());
    EXPECT_EQ(download->GetError(), "");
    EXPECT_EQ(download.Bytes(), response.body);
    // The body does not parse as a web stream, so it is kept as plain bytes only.
    EXPECT_EQ(download->GetWebStream(), nullptr);
    EXPECT_EQ(download->GetProgress(), 1.0f);
    EXPECT_EQ(download->GetETA(), 0.0);
    const EngineString headers = download->GetResponseHeaders();
    // Found at position 0: the status line comes first in the header text, before the named
    // headers.
    EXPECT_EQ(headers.find("HTTP/1.1 200 OK"), 0u) << headers;
    EXPECT_NE(headers.find("X-Served-By: loopback"), EngineString::npos) << headers;
    EXPECT_NE(m_Server.GetLastRequest().find("User-Agent: TavixPlayer/3.5.0f5 ("), std::string::npos);
}

TEST_F(WWWTransferTest, PostSendsTheBodyWithItsOwnLengthAndTheHeaders)
{
    LoopbackResponse echo;
    // The server sends the request it received back as the body, so the checks below read the raw
    // request from the download.
    echo.echo = true;
    m_Server.SetResponse("/form", echo);
    WWWHeaders headers;
    headers["X-Form"] = "yes";
    // A wrong length given by the caller; the request must carry the real body size, 5, and no
    // trace of the 99.
    headers["Content-Length"] = "99";
    const UInt8 body[] = {'a', '=', '1', '&', 'b'};
    Download download(CreateWWW(m_Server.Url("/form").c_str(), body, 5, headers, false, 0));
    download->BlockUntilDone();
    EXPECT_EQ(download->GetError(), "");
    const std::string request = download.Bytes();
    EXPECT_EQ(request.find("POST /form HTTP/1.1"), 0u) << request;
    // The line breaks on both sides make this match a whole header line, so a length such as 50
    // would not pass.
    EXPECT_NE(request.find("\r\nContent-Length: 5\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("99"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nX-Form: yes\r\n"), std::string::npos) << request;
    // The last five bytes of the request are the body, unchanged.
    EXPECT_EQ(request.substr(request.size() - 5), "a=1&b");
    EXPECT_EQ(download->GetUploadProgress(), 1.0f);
}

TEST_F(WWWTransferTest, TheFinalResponsesStatusCounts)
{
    LoopbackResponse found;
    found.body = "here";
    m_Server.SetResponse("/found", found);
    m_Server.SetRedirect("/moved", "/found");
    m_Server.SetRedirect("/moved-to-missing", "/missing");
    m_Server.SetRedirect("/to-file", "file:///etc/hostname");
    LoopbackResponse failing;
    failing.status = 500;
    failing.reason = "Internal Server Error";
    m_Server.SetResponse("/failing", failing);
    struct Case
    {
        const char* path;
        const char* error; // null: any error; "": none
        const char* body;
    };
    LoopbackResponse empty;
    m_Server.SetResponse("/empty", empty);
    // A redirect's own status is not an error: "/moved" ends with the target's body,
    // "/moved-to-missing" with the target's 404. An empty body under a good status is a success
    // too. "/to-file" accepts any text, as its failure is no HTTP status.
    const Case cases[] = {
        {"/empty", "", ""},
        {"/found", "", "here"},
        {"/moved", "", "here"},
        {"/missing", "404 Not Found", nullptr},
        {"/moved-to-missing", "404 Not Found", nullptr},
        {"/failing", "500 Internal Server Error", nullptr},
        {"/to-file", nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        Download download(Get(m_Server.Url(c.path)));
        download->BlockUntilDone();
        if (c.error == nullptr)
            EXPECT_NE(download->GetError(), "") << c.path;
        else
            EXPECT_EQ(download->GetError(), c.error) << c.path;
        // Failing cases leave the body null, since what a failed download keeps is not part of
        // this test.
        if (c.body != nullptr)
        {
            EXPECT_EQ(download.Bytes(), c.body) << c.path;
        }
    }
    // A redirect into the local file system is never followed.
    EXPECT_EQ(m_Server.GetRequestCount("/to-file"), 1);
}

TEST_F(WWWTransferTest, AWebStreamBodyFeedsAStreamAndIsDoneWhenItIsReady)
{
    LoopbackResponse response;
    response.body = StreamBody(300000);
    m_Server.SetResponse("/bundle", response);
    Download download(Get(m_Server.Url("/bundle")));
    download->BlockUntilDone();
    EXPECT_EQ(download->GetError(), "");
    // An assertion and not an expectation, because the next line uses the pointer.
    ASSERT_NE(download->GetWebStream(), nullptr);
    EXPECT_TRUE(download->GetWebStream()->IsReady());
    EXPECT_TRUE(download->IsDone());
    // The download may count as done before the last bytes arrive; GetSize waits for the end, so
    // the full length is expected here.
    EXPECT_EQ(download->GetSize(), response.body.size());
}

TEST_F(WWWTransferTest, ADroppedConnectionEndsEveryWaitWithAnError)
{
    // Plain data and a web stream reach their end by different ways, so both are cut after 200000
    // bytes of a body of at least 400000.
    for (bool stream : {false, true})
    {
        LoopbackResponse response;
        response.body = stream ? StreamBody(400000) : std::string(400000, 'x');
        response.dropAfter = 200000;
        m_Server.SetResponse("/dropped", response);
        Download download(Get(m_Server.Url("/dropped")));
        // For the stream this must return although the stream never gets its remaining bytes.
        download->BlockUntilDone();
        EXPECT_TRUE(download->IsDone()) << stream;
        EXPECT_NE(download->GetError(), "") << stream;
        // The first half was enough to recognize the web stream, so it exists even though the
        // transfer failed.
        EXPECT_EQ(download->GetWebStream() != nullptr, stream);
    }
}

TEST_F(WWWTransferTest, CancelEndsARunningTransfer)
{
    LoopbackResponse response;
    response.body = std::string(100000, 'y');
    response.holdAfter = 1000;
    m_Server.SetResponse("/slow", response);
    Download download(Get(m_Server.Url("/slow")));
    // Makes sure the transfer is under way, with 1000 of 100000 bytes sent, before it is
    // cancelled.
    ASSERT_TRUE(m_Server.WaitUntilHeld(60.0));
    download->Cancel();
    // The server still holds the response here and lets go only further down, so the wait must end
    // through the cancel alone.
    download->BlockUntilDone();
    EXPECT_TRUE(download->IsDone());
    EXPECT_EQ(download->GetError(), "WWW request was cancelled");
    EXPECT_LT(download->GetSize(), response.body.size());
    m_Server.ReleaseHeld();

    // After the end a cancel only sets the text.
    LoopbackResponse quick;
    quick.body = "done";
    m_Server.SetResponse("/quick", quick);
    Download finished(Get(m_Server.Url("/quick")));
    finished->BlockUntilDone();
    finished->Cancel();
    EXPECT_EQ(finished->GetError(), "WWW request was cancelled");
    // The bytes of the completed transfer survive the late cancel, though the error text is now
    // set.
    EXPECT_EQ(finished.Bytes(), "done");
}

TEST(WWWFileTest, FileUrlsReadLocalFilesAndPassTheDataCheckAtOnce)
{
    TemporaryFolder folder;
    const std::string path = folder.Path("note.txt").c_str();
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the download opens it.
    std::ofstream(path) << "local bytes";
    LogCapture log;
    Download download(Get("file://" + path));
    // Called without BlockUntilDone: for a file URL the check must pass even right after creation.
    EXPECT_TRUE(download->CheckDownloadedData());
    EXPECT_EQ(download.Bytes(), "local bytes");
    EXPECT_EQ(download->GetError(), "");

    Download missing(Get(std::string("file://") + folder.Path("absent.txt").c_str()));
    // The wait makes sure the failure is known, so the check below refuses because of the error
    // and logs it.
    missing->BlockUntilDone();
    EXPECT_NE(missing->GetError(), "");
    EXPECT_FALSE(missing->CheckDownloadedData());
    EXPECT_TRUE(log.Holds("You are trying to load data from a www stream which had the following error when "
                          "downloading.",
                          "Runtime/Export/WWW/WWWTransfer"));
}
} // namespace

namespace
{
// https against a local authority: trusted once its certificate is the extra CA file, refused without it, and refused
// for a certificate made out to another host.
TEST(WWWTlsTest, PeersAreVerifiedAgainstTheTrustedAuthorities)
{
    TemporaryFolder folder;
    struct Case
    {
        const char* altNames;
        bool trustAuthority;
        bool succeeds;
    };
    const Case cases[] = {
        {"IP:127.0.0.1", true, true},
        {"IP:127.0.0.1", false, false},
        {"DNS:elsewhere.invalid", true, false},
    };
    for (const Case& c : cases)
    {
        // Certificates are made anew for each case, so the authority file is written again each
        // time as well.
        TestCertificates certificates;
        ASSERT_TRUE(MakeTestCertificates(c.altNames, certificates));
        LoopbackHttpServer server;
        ASSERT_TRUE(server.EnableTls(certificates.serverCertificatePem, certificates.serverKeyPem));
        LoopbackResponse response;
        response.body = "secret";
        server.SetResponse("/secure", response);
        const EngineString authority = folder.Path("authority.pem");
        std::ofstream(authority.c_str()) << certificates.authorityPem;
        // This setting is shared by the whole process. It is set before the download is created
        // and emptied at the end of each pass, so that later tests do not trust this authority.
        SetWWWExtraCAFile(c.trustAuthority ? authority : EngineString());
        {
            // The inner scope releases the download before the extra authority is taken away and
            // the server goes.
            Download download(Get(server.Url("/secure")));
            download->BlockUntilDone();
            // The second case fails for want of a trusted authority, the third because the
            // certificate names another host although its authority is trusted.
            EXPECT_EQ(download->GetError().empty(), c.succeeds) << c.altNames << " " << download->GetError();
            // A refused peer must also deliver nothing: the body may equal "secret" only where the
            // case succeeds.
            EXPECT_EQ(download.Bytes() == "secret", c.succeeds) << c.altNames;
        }
        SetWWWExtraCAFile(EngineString());
    }
}
} // namespace

namespace
{
using WaitTarget = StandIn<Object, 211, "WWWWaitTarget">;

// The frame number the delayed calls see; the test moves it by hand while ReadTime stands still at
// 10.
SInt32 s_Frame = 0;
double ReadTime()
{
    return 10.0;
}
SInt32 ReadFrame()
{
    return s_Frame;
}
const DelayedCallTimeHooks kFrameClock = {&ReadTime, &ReadFrame};

// Counts callback and clean-up separately, so a second run of either shows.
struct WaitRecord
{
    int calls = 0;
    int cleanups = 0;
};

// A waiter (a coroutine) is called once, in the first after-Update pass that finds the download done, and its
// clean-up runs once; the download stays alive while it waits.
TEST_F(WWWTransferTest, CallWhenDoneCallsOnceAfterTheDownloadEnds)
{
    // The manager and the waiting object are created by class, so their classes and the manager's
    // bases are registered first.
    StartTestClassRegistry({&RegisterClass_GameManager, &RegisterClass_GlobalGameManager,
                            &RegisterClass_DelayedCallManager, &WaitTarget::Register});
    s_Frame = 1;
    // The clock is in place before the manager exists, so all its passes read the test's frame
    // number.
    SetDelayedCallTimeHooks(&kFrameClock);
    ScopedManager<DelayedCallManager> manager(kDelayedCallManagerSlot);
    Object* target = Object::CreateObjectOfClass(WaitTarget::kClassID, 0, kMemBaseObject, kCreateObjectDefault);

    LoopbackResponse response;
    response.body = std::string(5000, 'z');
    response.holdAfter = 100;
    m_Server.SetResponse("/wait", response);
    WaitRecord record;
    WWW* www = Get(m_Server.Url("/wait"));
    www->Retain();
    WWW::CallWhenDone(
        www, [](Object*, void* data) { ++static_cast<WaitRecord*>(data)->calls; }, target, &record,
        [](void* data) { ++static_cast<WaitRecord*>(data)->cleanups; });
    // The download has begun but cannot finish while the server holds it, so the passes below must
    // find it not done.
    ASSERT_TRUE(m_Server.WaitUntilHeld(60.0));
    // Runs passes in frames 1, 2 and 3 and leaves s_Frame at 4; none of them may call back.
    for (int frame = 0; frame < 3; ++frame, ++s_Frame)
        manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(record.calls, 0);
    m_Server.ReleaseHeld();
    www->BlockUntilDone();
    // The waiter holds its own reference: the download outlives the creator's release.
    www->Release();
    // Frame 5 is the first pass after the end. It drops the waiter's reference, the last one, so
    // www must not be used from here on.
    ++s_Frame;
    manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.cleanups, 1);
    // A further pass finds nothing to do: the wait was removed with its only call.
    manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(manager->GetCallCount(), 0u);
    DestroyObjectInstance(target);
    SetDelayedCallTimeHooks(nullptr);
}
} // namespace
