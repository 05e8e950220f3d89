/*
 * Backs the kit's stream interface with a block of memory that is read and written at two separate
 * positions. The typed reads go through ReadValue to ReadBuffer, which checks the limit; the typed
 * stores go through StoreBuffer, which asks MakeRoom before it appends. MakeRoom is also where a
 * stream over outside bytes becomes an owning one. From then on the read limit is the written
 * length, while the read position stays as it was.
 */
#include "Runtime/Dynamics/PhysicsMemoryStream.h"

#include "Runtime/Allocator/MemoryMacros.h"

#include <cstring>

namespace
{
constexpr int kStreamAlignment = 4;
constexpr UInt32 kStreamGrowth = 4096;

UInt8* AllocateStreamBytes(UInt64 size)
{
    // Capacities are kept in 32 bits, so a larger size is refused here before a cast could cut it.
    // Size 0 also gives null, and an owning stream may therefore start without a buffer.
    if (size == 0 || size > 0xFFFFFFFFull)
        return nullptr;
    return static_cast<UInt8*>(
        AllocateMemory(size_t(size), kStreamAlignment, kMemFile, 0, "Runtime/Dynamics/PhysicsMemoryStream", 15));
}
} // namespace

PhysicsMemoryStream::PhysicsMemoryStream(const void* bytes, UInt32 size)
{
    if (bytes != nullptr)
    {
        // Never written through: stores move to a buffer of the stream's own first.
        m_Buffer = static_cast<UInt8*>(const_cast<void*>(bytes));
        m_Capacity = size;
        return;
    }
    m_OwnsBuffer = true;
    m_Buffer = AllocateStreamBytes(size);
    m_Capacity = m_Buffer != nullptr ? size : 0;
}

PhysicsMemoryStream::~PhysicsMemoryStream()
{
    if (m_OwnsBuffer && m_Buffer != nullptr)
        FreeMemory(m_Buffer, kMemFile);
}

void PhysicsMemoryStream::ReadBuffer(void* buffer, UInt32 size)
{
    // Added in 64 bits: position 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 bits and pass the
    // test.
    if (UInt64(m_ReadPosition) + size > ReadLimit())
        return;
    if (size != 0)
        std::memcpy(buffer, m_Buffer + m_ReadPosition, size);
    m_ReadPosition += size;
}

UInt32 PhysicsMemoryStream::GetReadableBytes() const
{
    // A stream over outside bytes that was then written holds only what was written, maybe less than was read.
    return ReadLimit() > m_ReadPosition ? ReadLimit() - m_ReadPosition : 0;
}

namespace
{
template <class T> T ReadValue(PhysicsMemoryStream& stream)
{
    // Set to zero first, because ReadBuffer leaves it untouched when the read does not fit.
    T value = T();
    stream.ReadBuffer(&value, sizeof(T));
    return value;
}
} // namespace

UInt8 PhysicsMemoryStream::ReadByte()
{
    return ReadValue<UInt8>(*this);
}

UInt16 PhysicsMemoryStream::ReadWord()
{
    return ReadValue<UInt16>(*this);
}

UInt32 PhysicsMemoryStream::ReadDword()
{
    return ReadValue<UInt32>(*this);
}

float PhysicsMemoryStream::ReadFloat()
{
    return ReadValue<float>(*this);
}

double PhysicsMemoryStream::ReadDouble()
{
    return ReadValue<double>(*this);
}

bool PhysicsMemoryStream::MakeRoom(UInt32 size)
{
    // With capacity 100 and length 90, a store of 9 fits, while a store of 10 would reach the
    // capacity and grows it to 4196. A store of 5000 grows it to 100 + 10000 = 10100.
    if (m_OwnsBuffer && UInt64(m_Length) + size < m_Capacity)
        return true;
    const UInt64 growth = size <= kStreamGrowth ? kStreamGrowth : UInt64(size) * 2;
    const UInt64 capacity = UInt64(m_Capacity) + growth;
    UInt8* grown = AllocateStreamBytes(capacity);
    if (grown == nullptr)
        return false;
    // The old block is read here, so it may be freed only afterwards.
    if (m_Length != 0)
        std::memcpy(grown, m_Buffer, m_Length);
    if (m_OwnsBuffer && m_Buffer != nullptr)
        FreeMemory(m_Buffer, kMemFile);
    m_Buffer = grown;
    m_Capacity = UInt32(capacity);
    m_OwnsBuffer = true;
    return true;
}

PhysKitStream& PhysicsMemoryStream::StoreBuffer(const void* buffer, UInt32 size)
{
    if (size == 0 || !MakeRoom(size))
        return *this;
    std::memcpy(m_Buffer + m_Length, buffer, size);
    m_Length += size;
    return *this;
}

PhysKitStream& PhysicsMemoryStream::StoreByte(UInt8 value)
{
    return StoreBuffer(&value, sizeof(value));
}

PhysKitStream& PhysicsMemoryStream::StoreWord(UInt16 value)
{
    return StoreBuffer(&value, sizeof(value));
}

PhysKitStream& PhysicsMemoryStream::StoreDword(UInt32 value)
{
    return StoreBuffer(&value, sizeof(value));
}

PhysKitStream& PhysicsMemoryStream::StoreFloat(float value)
{
    return StoreBuffer(&value, sizeof(value));
}

PhysKitStream& PhysicsMemoryStream::StoreDouble(double value)
{
    return StoreBuffer(&value, sizeof(value));
}
