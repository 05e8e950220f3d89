#pragma once
// SharedObject: the base of shader-system objects that several owners hold at once (property sheets, program
// variant sets). The count starts at 1 for the creator; each holder releases its reference and the last release
// deletes the object. Only the count is thread-safe; the object itself is not.

#include "Runtime/Allocator/MemoryMacros.h"

#include <atomic>

class SharedObject
{
public:
    SharedObject() = default;
    SharedObject(const SharedObject&) : m_RefCount(1) {}
    SharedObject& operator=(const SharedObject&) = delete;

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; deletes the object (made with TAVIX_NEW under kMemDefault) when it was the last.
    void Release()
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            TAVIX_DELETE(this, kMemDefault);
    }
    int GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

protected:
    virtual ~SharedObject() = default;
    friend void DeleteWithLabel<SharedObject>(SharedObject*, MemLabel);

private:
    std::atomic<SInt32> m_RefCount{1};
};
