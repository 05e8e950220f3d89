/*
 * Downloads a URL with libcurl on a worker thread and collects the body in one growing buffer.
 * Curl's callbacks run on that worker: headers size the buffer, body bytes are appended, and if
 * the body begins with a web stream header the bytes are passed on to a TavixWebStream as they
 * arrive. After the transfer the worker makes the last feed, or aborts the stream, and only then
 * reports its end. Other threads look in through atomics, with m_DataMutex guarding buffer changes
 * and response headers and m_ErrorMutex the error text. The worker has to be joined before the
 * buffers are freed.
 */
#include "Runtime/Export/WWW/WWWTransfer.h"

#include "PlatformDependent/PlatformClock.h"
#include "PlatformDependent/PlatformMemory.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Audio/StreamingBytes.h"
#include "Runtime/Misc/TavixWebStream.h"
#include "Runtime/Misc/WebStreamFormat.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
constexpr const char* kCancelled = "WWW request was cancelled";
constexpr const char* kUserAgent = "TavixPlayer/3.5.0f5 (http://127.0.0.1/)";
constexpr std::size_t kMaxErrorLength = 255;

// One setting for all transfers, read on their worker threads without a lock, so it has to be set
// before the first transfer starts.
EngineString s_ExtraCAFile;

// Adds the extra CA file to the transfer's trust store, beside the system's certificates.
CURLcode AddExtraCA(CURL*, void* sslContext, void*)
{
    // The store belongs to the SSL context and is not freed here. Any result but CURLE_OK makes
    // curl fail the connection, so a bad CA file ends the download with an error rather than being
    // passed over.
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (store == nullptr || X509_STORE_load_locations(store, s_ExtraCAFile.c_str(), nullptr) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

// The host and port of a proxy setting, without a scheme, credentials or path: only they may be logged.
EngineString ProxyHostAndPort(const EngineString& proxy)
{
    EngineString text = proxy;
    // The scheme goes first, since its slashes would otherwise be taken for the start of the path.
    // What is left, say u:p@host:80/x, becomes u:p@host:80 and then host:80.
    const EngineString::size_type scheme = text.find("://");
    if (scheme != EngineString::npos)
        text = text.substr(scheme + 3);
    const EngineString::size_type path = text.find('/');
    if (path != EngineString::npos)
        text = text.substr(0, path);
    // The last '@' is searched for, so one inside the password is cut away with it.
    const EngineString::size_type credentials = text.rfind('@');
    if (credentials != EngineString::npos)
        text = text.substr(credentials + 1);
    return text;
}

// Whether the bytes so far can still be the start of a web stream's signature.
bool StartsLikeWebStream(const UInt8* bytes, std::size_t count)
{
    // With no bytes yet the buffer may still be null, so it must not reach memcmp.
    if (count == 0)
        return true;
    for (const char* signature : {kWebStreamCompressedSignature, kWebStreamRawSignature})
    {
        // The signature's closing zero byte is compared too, so a longer word that merely begins
        // with it does not match. With only 3 bytes received, just those 3 are compared.
        const std::size_t length = std::min(count, std::strlen(signature) + 1);
        if (std::memcmp(bytes, signature, length) == 0)
            return true;
    }
    return false;
}

void EnsureCurlInitialized()
{
    // A static local is initialised once even when several workers arrive together, which keeps
    // curl's global setup from running in two threads at a time.
    static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialized;
}

// The download's buffer at a new size. A big body is written once, front to back, into memory nobody touched yet: on
// large pages that costs a few page faults where small ones cost one per 4 KB, which for tens of megabytes is a
// good part of the whole download.
UInt8* ResizeDownloadBuffer(UInt8* data, std::size_t size)
{
    constexpr std::size_t kLargeBuffer = std::size_t(4) << 20;
    UInt8* resized = static_cast<UInt8*>(TAVIX_REALLOC(kMemFile, data, size));
    // On failure the result is null, and both callers then keep their old buffer and capacity.
    if (resized != nullptr && size >= kLargeBuffer)
        PlatformAdviseLargePages(resized, size);
    return resized;
}
} // namespace

void SetWWWExtraCAFile(const EngineString& path)
{
    s_ExtraCAFile = path;
}

double EstimateTimeRemaining(double done, double total, double startTime)
{
    // At least 0.1 seconds are assumed, so the first moments neither divide by zero nor give a
    // wild rate. With 50 of 200 bytes after 10 seconds the rate is 5, and the remaining 150 bytes
    // take 30 seconds.
    const double elapsed = std::max(PlatformClockSeconds() - startTime, 0.1);
    const double rate = done / elapsed;
    // Nothing received yet means no rate to go by, so the time left is infinite rather than a
    // division by zero.
    if (rate <= 0.0)
        return std::numeric_limits<double>::infinity();
    return std::max(total - done, 0.0) / rate;
}

WWW* CreateWWW(const char* url, const UInt8* postData, SInt32 postLength, const WWWHeaders& headers, bool cached,
               SInt32 cacheVersion)
{
    // A request refused in the constructor still comes back as an object: IsDone is true at once
    // and GetError holds the reason. The caller takes its reference with Retain.
    return TAVIX_NEW(WWWTransfer, kMemFile)(url, postData, postLength, headers, cached, cacheVersion);
}

// --- Construction and lifetime ---

WWWTransfer::WWWTransfer(const char* url, const UInt8* postData, SInt32 postLength, const WWWHeaders& headers,
                         bool cached, SInt32 cacheVersion)
    : WWW(cached, cacheVersion), m_Url(url != nullptr ? url : ""),
      m_TimeRemaining(std::numeric_limits<double>::infinity())
{
    m_StartTime = PlatformClockSeconds();
    const char* refusal = nullptr;
    if (postData == nullptr && postLength > 0)
        refusal = "Internal error when creating request. Post data is NULL but length is larger than 0";
    else if (postLength < 0 && !headers.empty())
        refusal = "Error when creating request. GET request with custom headers is not supported.";
    else if (postData != nullptr && postLength == 0)
        refusal = "Error when creating request. POST request with a zero-sized post buffer is not supported.";
    // No thread is started for a refused request, so the fields a finished worker would have set
    // are filled in here.
    if (refusal != nullptr)
    {
        m_Error = refusal;
        m_ResultCode = -1;
        m_Progress = 1.0f;
        m_WorkerEnded = true;
        return;
    }
    m_Headers = headers;
    if (postData != nullptr && postLength >= 0)
    {
        m_PostLength = postLength;
        // The worker reads the body later on its own thread, so it gets a copy and the caller may
        // free its buffer after this constructor.
        m_PostData = static_cast<UInt8*>(TAVIX_MALLOC(kMemFile, std::size_t(postLength)));
        if (m_PostData != nullptr)
            std::memcpy(m_PostData, postData, std::size_t(postLength));
    }
    m_Worker.SetName("WWWTransfer");
    // Marked before Start and taken back if that fails, so JoinWorker never waits for a thread
    // that did not run. The headers, the post copy and the start time are also in place by now,
    // because the worker may read them at once.
    m_WorkerJoined = false;
    if (!m_Worker.Start(&WorkerEntry, this))
    {
        m_WorkerJoined = true;
        SetError("Could not start the download thread");
        m_Progress = 1.0f;
        m_WorkerEnded = true;
    }
}

WWWTransfer::~WWWTransfer()
{
    // The worker writes to m_Data and reads m_PostData, so it must have ended before they are
    // freed. Nothing here asks it to stop: without an earlier Cancel this waits for the whole
    // transfer.
    JoinWorker();
    // Gives back the reference FeedWebStream took when it made the stream.
    if (TavixWebStream* stream = m_WebStream.exchange(nullptr))
        stream->Release();
    TAVIX_FREE(kMemFile, m_Data);
    TAVIX_FREE(kMemFile, m_PostData);
}

void WWWTransfer::Retain()
{
    Mutex::AutoLock lock(m_ReferenceMutex);
    ++m_ReferenceCount;
}

void WWWTransfer::Release()
{
    bool last;
    {
        Mutex::AutoLock lock(m_ReferenceMutex);
        last = --m_ReferenceCount <= 0;
    }
    // Runs outside the lock, because the mutex dies with the object. The thread that drops the
    // last reference also waits in the destructor for the worker.
    if (last)
        TAVIX_DELETE(this, kMemFile);
}

void WWWTransfer::JoinWorker()
{
    // The lock is held during the join, so a second caller returns only when the worker has really
    // ended, and the thread is joined once.
    Mutex::AutoLock lock(m_JoinMutex);
    if (m_WorkerJoined)
        return;
    m_Worker.Join(false);
    m_WorkerJoined = true;
}

void WWWTransfer::ApplyThreadPriority(int priority)
{
    if (!m_WorkerEnded.load())
        m_Worker.ApplyPriority(priority);
}

// --- Worker ---

void* WWWTransfer::WorkerEntry(void* transfer)
{
    WWWTransfer& self = *static_cast<WWWTransfer*>(transfer);
    self.m_ResultCode = self.Perform();
    {
        // Flag and Finish change under one lock: a clip attached before this is finished here, and
        // one attached later sees the flag and is finished in AttachStreamingBytes.
        Mutex::AutoLock lock(self.m_DataMutex);
        self.m_TransferEnded = true;
        if (self.m_StreamingBytes != nullptr)
            self.m_StreamingBytes->Finish();
    }
    // GetError also covers an HTTP error status and the stream's own failure, so in those cases
    // too the stream gets no final feed.
    if (!self.m_Abort.load() && self.GetError().empty())
        self.FeedWebStream(true);
    else if (TavixWebStream* stream = self.m_WebStream.load())
    {
        // The stream will get no more data: it ends with the download's error rather than waiting for ever.
        stream->Abort(self.GetError().c_str());
    }
    // Set last, after the final feed. IsDone relies on this flag while there is no stream, and
    // setting it earlier could report a short body as done before its stream was created.
    self.m_WorkerEnded = true;
    return nullptr;
}

int WWWTransfer::Perform()
{
    EnsureCurlInitialized();
    CURL* curl = curl_easy_init();
    int result = 1;
    if (curl != nullptr)
    {
        // Curl keeps a pointer to this buffer, so it has to live until curl_easy_cleanup.
        char errorBuffer[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(curl, CURLOPT_URL, m_Url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteCallback);
        // Peers are verified against the system's certificates (and the extra CA file when one is set).
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 makes curl check that the certificate was issued for the host being asked.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!s_ExtraCAFile.empty())
            curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &AddExtraCA);
        // Curl must not use signals for its timeouts, as they are not fit for a process with
        // several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_slist* headerList = nullptr;
        WWWHeaders headers = m_Headers;
        if (m_PostData != nullptr && m_PostLength >= 0)
        {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            // Only the size is given and no body pointer, so curl fetches the body through
            // ReadCallback.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(m_PostLength));
            curl_easy_setopt(curl, CURLOPT_READDATA, this);
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadCallback);
            // The length is the body's, whatever the caller gave.
            headers["Content-Length"] = FormatString("%d", int(m_PostLength));
        }
        // Curl copies each string, so the temporary may go, but the list itself is used during the
        // transfer and is freed after the handle.
        for (const auto& header : headers)
            headerList = curl_slist_append(headerList, (header.first + ": " + header.second).c_str());
        if (headerList != nullptr)
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
        // Curl calls the progress function only when this is 0. That call also lets a cancel take
        // effect while no data is arriving.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(kMaxRedirects));
        // A server may send a download to http or https, never to a local file or another scheme.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HeaderCallback);
        if (const char* proxy = std::getenv("TAVIX_PROXYSERVER"); proxy != nullptr)
        {
            // Proxy settings often carry credentials: only the host and port are printed.
            ConsolePrintf("Setting up proxyserver from TAVIX_PROXYSERVER environment variable. Setting to: %s\n",
                          ProxyHostAndPort(proxy).c_str());
            curl_easy_setopt(curl, CURLOPT_PROXY, proxy);
        }
        const CURLcode code = curl_easy_perform(curl);
        result = int(code);
        // A cancelled transfer fails because a callback stopped it; curl's message for that must
        // not replace the cancel text. The error buffer may be empty, and then the general text
        // for the code is used.
        if (code != CURLE_OK && !m_Abort.load())
            SetError(errorBuffer[0] != 0 ? errorBuffer : curl_easy_strerror(code));
        curl_easy_cleanup(curl);
        curl_slist_free_all(headerList);
    }
    else
        SetError("Could not start the transfer");
    // These end values are set after a failure as well, so progress reaches 1 however the transfer
    // ended.
    m_Progress = 1.0f;
    m_UploadProgress = 1.0f;
    m_TimeRemaining = 0.0;
    return result;
}

std::size_t WWWTransfer::WriteCallback(char* bytes, std::size_t size, std::size_t count, void* transfer)
{
    WWWTransfer& self = *static_cast<WWWTransfer*>(transfer);
    // Returning fewer bytes than were handed over makes curl stop with a write error. This is how
    // a cancel gets through here, and also how a failed AppendData ends the download.
    if (self.m_Abort.load())
        return 0;
    const std::size_t appended = self.AppendData(bytes, size * count);
    self.FeedWebStream(false);
    return appended;
}

std::size_t WWWTransfer::ReadCallback(char* bytes, std::size_t size, std::size_t count, void* transfer)
{
    WWWTransfer& self = *static_cast<WWWTransfer*>(transfer);
    if (self.m_Abort.load())
        return CURL_READFUNC_ABORT;
    // The body goes out in pieces: with room for 16384 bytes a body of 20000 is sent as 16384 and
    // 3616, and the following 0 tells curl it is complete.
    const std::size_t n = std::min(size * count, std::size_t(self.m_PostLength) - self.m_PostPosition);
    std::memcpy(bytes, self.m_PostData + self.m_PostPosition, n);
    self.m_PostPosition += n;
    return n;
}

std::size_t WWWTransfer::HeaderCallback(char* line, std::size_t size, std::size_t count, void* transfer)
{
    WWWTransfer& self = *static_cast<WWWTransfer*>(transfer);
    const std::size_t length = size * count;
    if (self.m_Abort.load())
        return 0;
    // Curl's line has no closing zero byte, so it is copied by its length.
    const EngineString text(line, length);
    std::size_t announced = 0;
    // A server's length is a hint, capped, never trusted to size the buffer.
    if (ParseContentLength(line, length, announced))
    {
        const std::size_t wanted = std::min(announced, kMaxReservation);
        Mutex::AutoLock lock(self.m_DataMutex);
        self.m_ExpectedLength = announced;
        // Reserving now, before the body arrives, saves growing step by step. If it fails nothing
        // is lost, since AppendData tries again when the bytes come.
        if (wanted > self.m_Capacity)
        {
            if (UInt8* grown = ResizeDownloadBuffer(self.m_Data, wanted))
            {
                self.m_Data = grown;
                self.m_Capacity = wanted;
            }
        }
    }
    {
        Mutex::AutoLock lock(self.m_DataMutex);
        self.m_ResponseHeaders += EngineString(text.c_str()) + "\r\n";
    }
    self.CheckHttpStatus(line, length);
    // Curl expects the full length back and would end the transfer on any other value.
    return length;
}

int WWWTransfer::ProgressCallback(void* transfer, SInt64 totalDown, SInt64 down, SInt64 totalUp, SInt64 up)
{
    WWWTransfer& self = *static_cast<WWWTransfer*>(transfer);
    // Any value but 0 makes curl abort the transfer.
    if (self.m_Abort.load())
        return 1;
    // Once a download size is known the upload counts as finished. With 25 of 100 bytes down the
    // progress is 0.25; while both totals are 0 the old values stay.
    if (totalDown > 0)
    {
        self.m_Progress = float(double(down) / double(totalDown));
        self.m_TimeRemaining = EstimateTimeRemaining(double(down), double(totalDown), self.m_StartTime);
        self.m_UploadProgress = 1.0f;
    }
    else if (totalUp > 0)
        self.m_UploadProgress = float(double(up) / double(totalUp));
    return 0;
}

void WWWTransfer::CheckHttpStatus(const char* line, std::size_t length)
{
    // Each response of a redirect chain starts with its status line; the last one decides.
    EngineString error;
    // Curl is not told to fail on HTTP errors and returns CURLE_OK for a 404, so this is where
    // such an answer becomes an error. The transfer itself runs on to its end.
    if (ParseHttpStatusError(line, length, error))
        SetError(error);
}

bool ParseHttpStatusError(const char* line, std::size_t length, EngineString& error)
{
    if (length < 5 || std::strncmp(line, "HTTP/", 5) != 0)
        return false;
    EngineString status(line, length);
    while (!status.empty() && (status.back() == '\r' || status.back() == '\n'))
        status.pop_back();
    // The text after the first blank is kept: "HTTP/1.1 404 Not Found" gives "404 Not Found" and
    // the code 404. A 302 is below 400 and leaves the error untouched.
    const EngineString::size_type blank = status.find(' ');
    if (blank == EngineString::npos)
        return false;
    status = status.substr(blank + 1);
    int code = 0;
    if (std::sscanf(status.c_str(), "%d", &code) != 1 || code < 400)
        return false;
    error = status;
    return true;
}

bool ParseContentLength(const char* line, std::size_t length, std::size_t& value)
{
    // Only the exact spelling counts.
    const EngineString text(line, length);
    int announced = 0;
    // The %d skips blanks, so "Content-Length: 1234" gives 1234. For a lower-case name, zero or a
    // negative number the result is false and the expected length stays as it was.
    if (std::sscanf(text.c_str(), "Content-Length:%d", &announced) != 1 || announced <= 0)
        return false;
    value = std::size_t(announced);
    return true;
}

std::size_t WWWTransfer::AppendData(const void* bytes, std::size_t n)
{
    const std::size_t size = m_Size.load();
    // Guards size + n against wrapping round, which would make the buffer look big enough.
    if (n > std::numeric_limits<std::size_t>::max() - size)
        return 0;
    // The capacity can be read without the lock because only the worker changes it, here and in
    // HeaderCallback.
    if (size + n > m_Capacity)
    {
        Mutex::AutoLock lock(m_DataMutex);
        // The best guess at the final size is the announced length, else the file size in the web
        // stream's header. It is capped like the reservation, so neither can ask for any amount of
        // memory.
        std::size_t target = m_ExpectedLength;
        if (target == 0)
        {
            TavixWebStream* stream = m_WebStream.load();
            if (stream != nullptr && stream->IsHeaderParsed())
                target = stream->GetHeader().completeFileSize;
        }
        target = std::min(target, kMaxReservation);
        // Without a usable guess the buffer grows by half plus the new bytes: a full buffer of
        // 1000 with 200 more becomes 1700. As size never exceeds the capacity, this has room for
        // size + n.
        if (target < size + n)
            target = m_Capacity + m_Capacity / 2 + n;
        UInt8* grown = ResizeDownloadBuffer(m_Data, target);
        // The old buffer and the bytes in it stay as they are; the 0 makes curl end the transfer.
        if (grown == nullptr)
        {
            ErrorString("WWW: out of memory");
            return 0;
        }
        // Growing may move the buffer, so pointer and capacity change under the lock that
        // AttachStreamingBytes holds while it reads.
        m_Data = grown;
        m_Capacity = target;
    }
    if (bytes == nullptr)
        return 0;
    // Only this thread writes behind the current size; readers look at the bytes before it.
    std::memcpy(m_Data + size, bytes, n);
    // The new size and an audio clip's copy change together, so a clip attached meanwhile gets every byte once.
    Mutex::AutoLock lock(m_DataMutex);
    m_Size.store(size + n);
    // Without an announced length the fraction passed along is 0.
    if (m_StreamingBytes != nullptr)
        m_StreamingBytes->Append(bytes, n, m_ExpectedLength > 0 ? float(double(size + n) / m_ExpectedLength) : 0.0f);
    return n;
}

void WWWTransfer::FeedWebStream(bool last)
{
    // The question whether the body is a web stream is settled once, on the worker; until then
    // each new piece of data asks it again from the first byte.
    if (!m_HeaderChecked)
    {
        Mutex::AutoLock lock(m_DataMutex);
        WebStreamHeader header;
        // A stream's header lies within its first chunk (its feeder reads it from there): bytes that have not made
        // one by then are plain data, and no more than a chunk is ever searched for it.
        const std::size_t size = m_Size.load();
        const std::size_t searched = std::min<std::size_t>(size, TavixWebStream::kChunkSize);
        switch (StartsLikeWebStream(m_Data, searched) ? ParseWebStreamHeader(header, m_Data, m_Data + searched)
                                                      : kWebStreamInvalid)
        {
        case kWebStreamParsed:
        {
            // Only a cached request passes its URL to the stream.
            TavixWebStream* stream =
                TAVIX_NEW(TavixWebStream, kMemFile)(m_Cached ? m_Url.c_str() : nullptr, m_CacheVersion);
            stream->GetFeederThread().ApplyPriority(GetThreadPriority());
            stream->Retain();
            // Published after it has its priority and reference, because IsDone, GetError and
            // Cancel use the stream from other threads as soon as the pointer is set.
            m_WebStream.store(stream);
            m_HeaderChecked = true;
            break;
        }
        case kWebStreamInvalid:
            m_HeaderChecked = true;
            break;
        case kWebStreamNeedMoreData:
            // A short body that ends before a whole header is plain data.
            m_HeaderChecked = last || searched >= TavixWebStream::kChunkSize;
            break;
        }
    }
    TavixWebStream* stream = m_WebStream.load();
    // No stream means plain data or a header still incomplete. m_FedBytes is left alone, so a
    // stream made later gets the body from its first byte.
    if (stream == nullptr)
        return;
    const std::size_t size = m_Size.load();
    // Only what is new is passed on: if 10 bytes were too few for a header and 500 more complete
    // it, the first feed has 510. The final call may carry no bytes and just the last flag.
    stream->FeedData(m_Data + m_FedBytes, UInt32(size - m_FedBytes), last);
    m_FedBytes = size;
}

// --- Queries ---

const UInt8* WWWTransfer::GetData()
{
    // While the worker runs it may move the buffer, so the pointer is given out only after the
    // wait. It belongs to the transfer and is valid as long as that lives.
    BlockUntilDone();
    return m_Data;
}

std::size_t WWWTransfer::GetSize()
{
    BlockUntilDone();
    return m_Size.load();
}

double WWWTransfer::GetETA()
{
    // Before the first progress report the time left is infinity, the value set in the
    // constructor.
    return IsDone() ? 0.0 : m_TimeRemaining.load();
}

void WWWTransfer::Cancel()
{
    // The text is set before the flag, so a worker that notices the abort finds it when it ends
    // the stream with GetError.
    SetError(kCancelled);
    if (!m_WorkerEnded.load())
        m_Abort = true;
    // Aborted here as well so the stream need not wait for the worker to notice. A stream created
    // after this look is aborted at the end of WorkerEntry.
    if (TavixWebStream* stream = m_WebStream.load())
        stream->Abort(kCancelled);
}

bool WWWTransfer::IsDone()
{
    // When there is a stream, it decides: it can still be busy after the last byte has arrived,
    // and its failure also counts as an end.
    if (TavixWebStream* stream = m_WebStream.load())
    {
        stream->UpdateProgress();
        return stream->IsReady() || stream->HasError();
    }
    return m_WorkerEnded.load();
}

EngineString WWWTransfer::GetError()
{
    {
        // The transfer's own error takes precedence over the stream's, and the lock is dropped
        // before the stream is asked.
        Mutex::AutoLock lock(m_ErrorMutex);
        if (!m_Error.empty())
            return m_Error;
    }
    TavixWebStream* stream = m_WebStream.load();
    if (stream != nullptr && stream->HasError())
        return (stream->GetError() + " URL: " + m_Url).substr(0, kMaxErrorLength);
    return EngineString();
}

void WWWTransfer::AttachStreamingBytes(const std::shared_ptr<StreamingBytes>& bytes)
{
    Mutex::AutoLock lock(m_DataMutex);
    m_StreamingBytes = bytes;
    // A clip attached late first gets all bytes so far and later pieces from AppendData, which
    // needs the same lock. With 300 of 1000 bytes present it gets those 300 and the fraction 0.3.
    const std::size_t size = m_Size.load();
    if (size > 0)
        bytes->Append(m_Data, size, m_ExpectedLength > 0 ? float(double(size) / m_ExpectedLength) : 0.0f);
    if (m_TransferEnded)
        bytes->Finish();
}

bool WWWTransfer::HasTransferError() const
{
    Mutex::AutoLock lock(m_ErrorMutex);
    return !m_Error.empty();
}

void WWWTransfer::SetError(const EngineString& error)
{
    Mutex::AutoLock lock(m_ErrorMutex);
    // A later error replaces an earlier one.
    m_Error = error.substr(0, kMaxErrorLength);
}

EngineString WWWTransfer::GetResponseHeaders()
{
    // The worker may still be adding lines, so a copy is returned under the lock.
    Mutex::AutoLock lock(m_DataMutex);
    return m_ResponseHeaders;
}

bool WWWTransfer::CheckDownloadedData()
{
    const EngineString error = GetError();
    if (!error.empty())
    {
        ErrorString(FormatString(
            "You are trying to load data from a www stream which had the following error when downloading.\n%s",
            error.c_str()));
        return false;
    }
    // A local file passes even when unfinished, since GetData and GetSize wait for the end
    // themselves.
    if (IsDone() || StartsWithPrefix(m_Url.c_str(), "file://"))
        return true;
    ErrorString("You are trying to load data from a www stream which has not completed the download yet.\nYou need "
                "to yield the download or wait until isDone returns true.");
    return false;
}

void WWWTransfer::BlockUntilDone()
{
    // The join comes first: after it the last feed has been made and no new stream can appear.
    // Looking for the stream earlier could miss one and return too soon.
    JoinWorker();
    if (TavixWebStream* stream = m_WebStream.load())
        stream->WaitForCompletion();
}
