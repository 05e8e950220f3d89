#include "Runtime/Audio/StreamingBytes.h"

#include <algorithm>
#include <cstring>

namespace
{
// What an open file of the kit holds: the bytes, kept alive while the kit reads, and its own read position.
struct StreamingFile
{
    std::shared_ptr<StreamingBytes> bytes;
    UInt64 position = 0;
    UInt32 size = 0;
};

AudioKitResult StreamingOpen(const char*, int, UInt32* fileSize, void** handle, void** userData)
{
    StreamingBytes* bytes = static_cast<StreamingBytes*>(*userData);
    // Nothing yet: the kit asks again later.
    if (bytes->GetSize() == 0)
        return kAudioKitErrNotReady;
    UInt32 size = bytes->GetEstimatedSize();
    *fileSize = size;
    *handle = new StreamingFile{bytes->shared_from_this(), 0, size};
    return kAudioKitOK;
}

AudioKitResult StreamingClose(void* handle, void*)
{
    delete static_cast<StreamingFile*>(handle);
    return kAudioKitOK;
}

// Bytes past what has arrived are not ready; a short read is the end only when the whole file is in. A download
// still arriving answers with what it has, so a stream read early does not take that for its end.
AudioKitResult StreamingRead(void* handle, void* buffer, UInt32 size, UInt32* read, void*)
{
    StreamingFile& file = *static_cast<StreamingFile*>(handle);
    bool complete = false;
    std::size_t copied = file.bytes->Read(file.position, buffer, size, complete);
    *read = UInt32(copied);
    file.position += copied;
    if (copied == size)
        return kAudioKitOK;
    if (complete)
        return kAudioKitErrFileEOF;
    return copied == 0 ? kAudioKitErrNotReady : kAudioKitOK;
}

// A file still arriving cannot seek (the stream reads it in order); a finished one can, within its size.
AudioKitResult StreamingSeek(void* handle, UInt32 position, void*)
{
    StreamingFile& file = *static_cast<StreamingFile*>(handle);
    if (!file.bytes->IsDone() || position > file.bytes->GetEstimatedSize())
        return kAudioKitErrFileCouldNotSeek;
    file.position = position;
    return kAudioKitOK;
}
} // namespace

void StreamingBytes::Append(const void* data, std::size_t size, float progress)
{
    Mutex::AutoLock lock(m_Lock);
    const UInt8* in = static_cast<const UInt8*>(data);
    m_Bytes.insert(m_Bytes.end(), in, in + size);
    m_Progress = std::clamp(progress, 0.0f, 1.0f);
    m_Done = m_Done || m_Progress >= 1.0f;
}

void StreamingBytes::Finish()
{
    Mutex::AutoLock lock(m_Lock);
    m_Progress = 1.0f;
    m_Done = true;
}

std::size_t StreamingBytes::GetSize() const
{
    Mutex::AutoLock lock(m_Lock);
    return m_Bytes.size();
}

float StreamingBytes::GetProgress() const
{
    Mutex::AutoLock lock(m_Lock);
    return m_Progress;
}

bool StreamingBytes::IsDone() const
{
    Mutex::AutoLock lock(m_Lock);
    return m_Done;
}

UInt32 StreamingBytes::GetEstimatedSize() const
{
    Mutex::AutoLock lock(m_Lock);
    return EstimatedSizeLocked();
}

UInt32 StreamingBytes::EstimatedSizeLocked() const
{
    if (m_Done)
        return UInt32(std::min<std::size_t>(m_Bytes.size(), kUnknownSize - 1));
    // A download of unknown length reports progress 0 however much has arrived: the size is not known then, rather
    // than the bytes divided by nothing.
    if (m_Progress <= 0.0f)
        return kUnknownSize;
    double estimate = double(m_Bytes.size()) / m_Progress;
    return estimate >= double(kUnknownSize) ? kUnknownSize - 1 : UInt32(estimate);
}

std::size_t StreamingBytes::Read(UInt64 position, void* out, std::size_t size, bool& complete) const
{
    Mutex::AutoLock lock(m_Lock);
    complete = m_Done;
    if (position >= m_Bytes.size())
        return 0;
    std::size_t count = std::min<std::size_t>(size, m_Bytes.size() - std::size_t(position));
    std::memcpy(out, m_Bytes.data() + position, count);
    return count;
}

void StreamingBytes::FillFileCallbacks(AudioKitCreateSoundInfo& info)
{
    info.fileOpen = &StreamingOpen;
    info.fileClose = &StreamingClose;
    info.fileRead = &StreamingRead;
    info.fileSeek = &StreamingSeek;
    info.userData = this;
}
