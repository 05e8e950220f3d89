#pragma once
// Runs out of memory on purpose: while a ScopedRefusedLabel lives, the process's memory manager refuses every new
// block and every reallocation under its label (and reports each refusal, as for a real shortage). Blocks handed out
// before stay with the allocator that made them and are freed by it. The manager's routing takes no lock, so only the
// test's own thread may allocate under the label meanwhile.

#include "Runtime/Allocator/Allocator.h"
#include "Runtime/Allocator/MemoryManager.h"

class ScopedRefusedLabel : private Allocator
{
public:
    explicit ScopedRefusedLabel(MemLabel label)
        : Allocator("ALLOC_REFUSING"), m_Label(label), m_Owner(MemoryManager::Instance().GetAllocator(label))
    {
        MemoryManager::Instance().SetLabelAllocator(m_Label, this);
    }
    ~ScopedRefusedLabel() override { MemoryManager::Instance().SetLabelAllocator(m_Label, m_Owner); }
    ScopedRefusedLabel(const ScopedRefusedLabel&) = delete;
    ScopedRefusedLabel& operator=(const ScopedRefusedLabel&) = delete;

private:
    void* Allocate(std::size_t, int) override { return nullptr; }
    void* Reallocate(void*, std::size_t, int) override { return nullptr; }
    // Claiming the owner's blocks keeps reallocations here, where they are refused, instead of at the owner.
    void Deallocate(void* pointer) override { m_Owner->Deallocate(pointer); }
    bool Contains(const void* pointer) override { return m_Owner->Contains(pointer); }

    MemLabel m_Label;
    Allocator* m_Owner;
};
