#pragma once
// CapturedCommandList: a run of device commands recorded between GfxDevice::BeginCommandCapture and
// GfxDevice::EndCommandCapture, replayed later with one call instead of issuing the commands again. Only a device
// that can capture makes one; each kind of capturing device derives its own list.
//
// Lists are shared: whoever keeps one (a material's pass cache) holds one reference, and a replay in flight on the
// render thread holds another, so a list the holder lets go stays alive until that replay has run. The count starts
// at 1 for the caller of EndCommandCapture and changes atomically; the object itself is used by one thread at a time.

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/Types.h"

#include <atomic>

class CapturedCommandList
{
public:
    CapturedCommandList() = default;
    CapturedCommandList(const CapturedCommandList&) = delete;
    CapturedCommandList& operator=(const CapturedCommandList&) = delete;

    // Issues the recorded commands again on the current device, with the values that may change taken as they
    // are now.
    virtual void Replay() = 0;

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one deletes the list (made with TAVIX_NEW under kMemRenderer).
    void Release()
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            TAVIX_DELETE(this, kMemRenderer);
    }
    int GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

protected:
    virtual ~CapturedCommandList() = default;
    friend void DeleteWithLabel<CapturedCommandList>(CapturedCommandList*, MemLabel);

private:
    std::atomic<SInt32> m_RefCount{1};
};
