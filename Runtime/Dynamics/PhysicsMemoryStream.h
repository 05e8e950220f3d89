#pragma once
// PhysicsMemoryStream: the kit's byte stream held in memory, for cooked collision data between cooking and mesh
// creation. Values are stored as their raw bytes in the machine's order, with no header or padding.
//
// Reads stop at what the stream holds: the written length of a stream with its own buffer, the given size of one
// made over outside bytes. A read that does not fit copies nothing and leaves the position, so a typed read past the
// end yields 0. A store first grows the buffer when it would reach the capacity (by 4096 bytes for stores up to 4096
// bytes, else by twice the store). A stream made over outside bytes never writes into, frees or replaces them: its
// first store copies what it has written into a buffer of its own.

#include "Runtime/Dynamics/PhysKit.h"

class PhysicsMemoryStream : public PhysKitStream
{
public:
    // With bytes: reads them in place (not owned). Without: allocates size bytes of its own.
    PhysicsMemoryStream(const void* bytes, UInt32 size);
    ~PhysicsMemoryStream() override;
    PhysicsMemoryStream(const PhysicsMemoryStream&) = delete;
    PhysicsMemoryStream& operator=(const PhysicsMemoryStream&) = delete;

    UInt8 ReadByte() override;
    UInt16 ReadWord() override;
    UInt32 ReadDword() override;
    float ReadFloat() override;
    double ReadDouble() override;
    void ReadBuffer(void* buffer, UInt32 size) override;
    PhysKitStream& StoreByte(UInt8 value) override;
    PhysKitStream& StoreWord(UInt16 value) override;
    PhysKitStream& StoreDword(UInt32 value) override;
    PhysKitStream& StoreFloat(float value) override;
    PhysKitStream& StoreDouble(double value) override;
    PhysKitStream& StoreBuffer(const void* buffer, UInt32 size) override;
    UInt32 GetReadableBytes() const override;

    const UInt8* GetBuffer() const { return m_Buffer; }
    UInt32 GetLength() const { return m_Length; }
    UInt32 GetCapacity() const { return m_Capacity; }
    UInt32 GetReadPosition() const { return m_ReadPosition; }
    bool OwnsBuffer() const { return m_OwnsBuffer; }

private:
    UInt32 ReadLimit() const { return m_OwnsBuffer ? m_Length : m_Capacity; }
    // A buffer of its own with room for size more bytes; false (nothing changed) when that cannot be had.
    bool MakeRoom(UInt32 size);

    bool m_OwnsBuffer = false;
    UInt32 m_ReadPosition = 0;
    UInt32 m_Length = 0;
    UInt32 m_Capacity = 0;
    UInt8* m_Buffer = nullptr;
};
