#pragma once
// MemoryCacheWriter: a block sink that keeps the written bytes in a byte array it does not own. The array grows in
// whole 256-byte blocks with capacity doubling while writing, and is trimmed to the written size once at the end.
// When the array cannot grow, writes land in a scratch block and CompleteWriting reports the failure.

#include "Runtime/Serialize/CacheWriterBase.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

class MemoryCacheWriter : public CacheWriterBase
{
public:
    static constexpr UInt32 kBlockSize = 256;

    explicit MemoryCacheWriter(dynamic_array<UInt8>& target) : m_Target(target) {}

    bool CompleteWriting(std::size_t size) override;
    void LockBlock(int index, std::uint8_t*& begin, std::uint8_t*& end) override;
    void UnlockBlock(int index) override;
    std::uint32_t BlockSize() const override { return kBlockSize; }
    EngineString PathName() const override { return "MemoryStream"; }
    std::size_t FileSize() const override { return m_Target.size(); }

    SInt32 GetLockCount() const { return m_LockCount; }

private:
    dynamic_array<UInt8>& m_Target;
    SInt32 m_LockCount = 0;
    bool m_Failed = false;
    UInt8 m_Scratch[kBlockSize];
};
