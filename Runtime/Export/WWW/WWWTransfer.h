#pragma once
// WWWTransfer: a download through the transfer library's easy interface, one transfer on one worker thread. The
// worker appends the received bytes (the data lock guards the buffer, its capacity and the response headers; only
// the worker writes behind the current size) and feeds them to the web stream once they parse as one. Peers of
// https are verified; redirects are followed to http and https only, at most kMaxRedirects times. The final
// response's status counts: a 302 that leads to a 404 is an error.
//
// A transfer that fails after its web stream exists aborts the stream with its error, so every wait ends.

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Export/WWW/WWW.h"
#include "Runtime/Threads/Mutex.h"

#include <memory>

class StreamingBytes;

class WWWTransfer : public WWW
{
public:
    static constexpr int kMaxRedirects = 10;
    // The most a "Content-Length" reserves up front; a larger body grows the buffer as it arrives.
    static constexpr std::size_t kMaxReservation = std::size_t(256) << 20;

    WWWTransfer(const char* url, const UInt8* postData, SInt32 postLength, const WWWHeaders& headers, bool cached,
                SInt32 cacheVersion);

    void Retain() override;
    void Release() override;
    const UInt8* GetData() override;
    const UInt8* GetPartialData() const override { return m_Data; }
    std::size_t GetSize() override;
    std::size_t GetPartialSize() const override { return m_Size.load(); }
    double GetETA() override;
    void LockPartialData() override { m_DataMutex.Lock(); }
    void UnlockPartialData() override { m_DataMutex.Unlock(); }
    void Cancel() override;
    bool IsDone() override;
    float GetProgress() override { return m_Progress.load(); }
    float GetUploadProgress() override { return m_UploadProgress.load(); }
    EngineString GetError() override;
    void SetError(const EngineString& error) override;
    const EngineString& GetUrl() const override { return m_Url; }
    EngineString GetResponseHeaders() override;
    bool CheckDownloadedData() override;
    void BlockUntilDone() override;
    Type GetType() const override { return kTransfer; }

    // Whether the transfer itself failed (refused, cancelled, an error status or a broken connection), as against its
    // web stream's decoding.
    bool HasTransferError() const;
    // Hands the bytes so far, and every later byte as it arrives, to an audio clip's stream, which is finished when
    // the transfer ends.
    void AttachStreamingBytes(const std::shared_ptr<StreamingBytes>& bytes);
    // The result code of the transfer: -1 for a request refused at creation.
    int GetResultCode() const { return m_ResultCode.load(); }

protected:
    // Only the last Release deletes a transfer.
    ~WWWTransfer() override;
    friend void DeleteWithLabel<WWWTransfer>(WWWTransfer*, MemLabel);
    void ApplyThreadPriority(int priority) override;

private:
    static void* WorkerEntry(void* transfer);
    int Perform();
    // Reserves room for n more bytes and, with bytes, appends them; n, or 0 when memory runs out.
    std::size_t AppendData(const void* bytes, std::size_t n);
    void FeedWebStream(bool last);
    // Reads a status line of the response: statuses from 400 up are the error.
    void CheckHttpStatus(const char* line, std::size_t length);
    void JoinWorker();

    static std::size_t WriteCallback(char* bytes, std::size_t size, std::size_t count, void* transfer);
    static std::size_t ReadCallback(char* bytes, std::size_t size, std::size_t count, void* transfer);
    static std::size_t HeaderCallback(char* line, std::size_t size, std::size_t count, void* transfer);
    static int ProgressCallback(void* transfer, SInt64 totalDown, SInt64 down, SInt64 totalUp, SInt64 up);

    EngineString m_Url;
    WWWHeaders m_Headers;
    UInt8* m_PostData = nullptr;
    SInt32 m_PostLength = -1;
    std::size_t m_PostPosition = 0;

    mutable Mutex m_DataMutex;
    UInt8* m_Data = nullptr;
    std::atomic<std::size_t> m_Size{0};
    std::size_t m_Capacity = 0;
    std::size_t m_ExpectedLength = 0;
    bool m_HeaderChecked = false;
    std::shared_ptr<StreamingBytes> m_StreamingBytes;
    bool m_TransferEnded = false;
    std::size_t m_FedBytes = 0;

    mutable Mutex m_ErrorMutex;
    EngineString m_Error;
    std::atomic<bool> m_Abort{false};
    std::atomic<float> m_Progress{0.0f};
    std::atomic<float> m_UploadProgress{0.0f};
    std::atomic<double> m_TimeRemaining;
    double m_StartTime = 0.0;
    std::atomic<int> m_ResultCode{0};

    Thread m_Worker;
    std::atomic<bool> m_WorkerEnded{false};
    Mutex m_JoinMutex;
    bool m_WorkerJoined = true;

    Mutex m_ReferenceMutex;
    SInt32 m_ReferenceCount = 0;
};

// A response's status line with a status from 400 up: error receives the status and its reason phrase.
bool ParseHttpStatusError(const char* line, std::size_t length, EngineString& error);
// A "Content-Length:" header line (that spelling only) with a positive length.
bool ParseContentLength(const char* line, std::size_t length, std::size_t& value);
// Seconds until total bytes arrive at the rate so far (done bytes since start); +infinity before any has.
double EstimateTimeRemaining(double done, double total, double startTime);
