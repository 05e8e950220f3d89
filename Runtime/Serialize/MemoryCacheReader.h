#pragma once
// MemoryCacheReader: a block source over a byte array it does not own, served in 256-byte blocks straight out of
// the array without copying. The array must stay alive and unchanged while the reader is used.

#include "Runtime/Serialize/CacheReaderBase.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

class MemoryCacheReader : public CacheReaderBase
{
public:
    static constexpr std::uint32_t kBlockSize = 256;

    explicit MemoryCacheReader(const dynamic_array<UInt8>& source) : m_Source(source) {}

    bool DirectRead(void* buffer, std::size_t position, std::size_t size) override;
    bool LockBlock(int index, std::uint8_t*& begin, std::uint8_t*& end) override;
    void UnlockBlock(int index) override;
    std::uint32_t BlockSize() const override { return kBlockSize; }
    EngineString PathName() const override { return "MemoryStream"; }
    std::size_t FileSize() const override { return m_Source.size(); }
    void* GetAddressOfMemory() override { return const_cast<UInt8*>(m_Source.data()); }

    SInt32 GetLockCount() const { return m_LockCount; }

private:
    const dynamic_array<UInt8>& m_Source;
    SInt32 m_LockCount = 0;
};
