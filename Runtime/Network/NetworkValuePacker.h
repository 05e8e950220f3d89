#pragma once
// NetworkValuePacker: reads or writes one value at a time against a bit stream, optionally against a delta
// reference (the record of the values sent or received last time). With a record buffer each value but bools
// travels behind one changed bit, and only when it changed; every value is recorded, so the record becomes the next
// reference. Floats that moved less than their threshold record the reference value, so a slow drift adds up
// until it is sent. Without a record buffer every value is written in full and `changed` is always set.
//
// Record formats (little-endian): bool and char 1 byte, short 2, int and float 4, view ID 12 (prefix, id, type),
// string a 32-bit length and its bytes. A reference that runs out reads as zeros.

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/dynamic_array.h"

class BitStream;

class NetworkValuePacker
{
public:
    // Delta mode when a record buffer is given (the reference may be null: it then reads as zeros).
    NetworkValuePacker(BitStream& stream, dynamic_array<UInt8>* record, const UInt8* reference, UInt32 referenceSize,
                       bool reading);
    // Plain mode.
    NetworkValuePacker(BitStream& stream, bool reading);

    bool IsReading() const { return m_Reading; }
    bool IsWriting() const { return !m_Reading; }
    bool HasChanged() const { return m_Changed; }
    bool HasReadOK() const { return m_Success; }
    BitStream& GetStream() { return m_Stream; }

    void Serialize(bool& value);
    void Serialize(char& value);
    void Serialize(SInt16& value);
    void Serialize(SInt32& value);
    void Serialize(float& value, float maxDelta);
    void Serialize(Vector3f& value, float maxDelta);
    void Serialize(Quaternionf& value, float maxDelta);
    void Serialize(NetworkViewID& value);
    // Strings of 4096 bytes or more cannot travel: writing one sends the empty string and reports failure through
    // HasWriteFailed, so a caller refuses the send instead of cutting the text.
    void Serialize(EngineString& value);
    // Plain mode only: count raw bytes.
    void Serialize(UInt8* bytes, UInt32 count);

    bool HasWriteFailed() const { return m_WriteFailed; }

private:
    template <class T> T ReadReference();
    template <class T> void Record(const T& value);
    EngineString ReadReferenceString();
    void RecordString(const EngineString& value);
    bool Delta() const { return m_Record != nullptr; }
    template <class T> void SerializeIntegral(T& value);

    BitStream& m_Stream;
    dynamic_array<UInt8>* m_Record = nullptr;
    const UInt8* m_Reference = nullptr;
    UInt32 m_ReferenceSize = 0;
    UInt32 m_ReferencePosition = 0;
    bool m_Changed = false;
    bool m_Reading = false;
    bool m_Success = true;
    bool m_WriteFailed = false;
};
