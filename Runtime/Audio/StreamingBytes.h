#pragma once
// StreamingBytes: the bytes of a file that arrives over time, a download say. One thread appends what arrives and
// reports the progress; the kit's threads read what is there by position through the file callbacks below, so a
// sound can be made (or even played) before the whole file is in. Every access holds the one lock. Made with
// std::make_shared: the kit's open files share it, so it outlives the last sound that reads it.

#include "Runtime/Audio/AudioKit/AudioKitTypes.h"
#include "Runtime/Threads/Mutex.h"

#include <memory>
#include <string>
#include <vector>

class StreamingBytes : public std::enable_shared_from_this<StreamingBytes>
{
public:
    // The file size the callbacks report while the length is not known.
    static constexpr UInt32 kUnknownSize = 0xffffffffu;

    explicit StreamingBytes(std::string url) : m_URL(std::move(url)) {}
    const std::string& GetURL() const { return m_URL; }

    // --- The producer ---
    // Adds bytes that arrived; progress is the share of the file that is now in (0 while the length is unknown).
    void Append(const void* data, std::size_t size, float progress);
    // The whole file is in: progress 1.
    void Finish();

    // --- Readers, on any thread ---
    std::size_t GetSize() const;
    float GetProgress() const;
    bool IsDone() const;
    // The file size that the bytes so far and the progress point to; kUnknownSize while the progress is 0.
    UInt32 GetEstimatedSize() const;
    // Copies up to size bytes from position, answering how many; complete tells, as of the same moment, whether the
    // file is all in (so that a short read means its end).
    std::size_t Read(UInt64 position, void* out, std::size_t size, bool& complete) const;

    // Points the creation record's four file callbacks (and its user data) at these bytes.
    void FillFileCallbacks(AudioKitCreateSoundInfo& info);

private:
    UInt32 EstimatedSizeLocked() const;

    mutable Mutex m_Lock;
    std::string m_URL;
    std::vector<UInt8> m_Bytes;
    float m_Progress = 0.0f;
    bool m_Done = false;
};
