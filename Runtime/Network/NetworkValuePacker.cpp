/*
 * Carries single values between variables and a bit stream, in plain form or as deltas against a
 * byte record of an earlier pass. In delta mode each typed value first takes its old bytes from
 * the reference, then goes to or comes from the stream, and is finally appended to the new record.
 * The reference has no field marks, so the reads from it must match the order and widths of the
 * earlier appends. Failures don't stop a pass: they set a flag that the caller can query
 * afterwards, and HasChanged tells a writer whether anything is worth sending.
 */
#include "Runtime/Network/NetworkValuePacker.h"

#include "Runtime/Network/BitStream.h"
#include "Runtime/Network/StringCompressor.h"

#include <cmath>
#include <cstring>

// A null reference forces the size to 0, so the bounds checks fail before the pointer is ever
// used.
NetworkValuePacker::NetworkValuePacker(BitStream& stream, dynamic_array<UInt8>* record, const UInt8* reference,
                                       UInt32 referenceSize, bool reading)
    : m_Stream(stream), m_Record(record), m_Reference(reference),
      m_ReferenceSize(reference != nullptr ? referenceSize : 0), m_Reading(reading)
{
}

NetworkValuePacker::NetworkValuePacker(BitStream& stream, bool reading) : m_Stream(stream), m_Reading(reading) {}

// The position advances even when the value doesn't fit. With 6 reference bytes, a first 4-byte
// read takes bytes 0 to 3; a second would need 8, so it yields zero and still moves the position
// to 8.
template <class T> T NetworkValuePacker::ReadReference()
{
    T value{};
    if (UInt64(m_ReferencePosition) + sizeof(T) <= m_ReferenceSize)
        std::memcpy(&value, m_Reference + m_ReferencePosition, sizeof(T));
    m_ReferencePosition += sizeof(T);
    return value;
}

// The old size is taken before growing, as it is the offset of the new value. memcpy is needed
// because that offset may be unaligned, for example a float recorded right after a one-byte bool.
template <class T> void NetworkValuePacker::Record(const T& value)
{
    const UInt32 at = m_Record->size();
    m_Record->resize_raw(at + sizeof(T));
    std::memcpy(m_Record->data() + at, &value, sizeof(T));
}

EngineString NetworkValuePacker::ReadReferenceString()
{
    if (UInt64(m_ReferencePosition) + 4 > m_ReferenceSize)
        return EngineString();
    UInt32 length = 0;
    std::memcpy(&length, m_Reference + m_ReferencePosition, 4);
    m_ReferencePosition += 4;
    // Added in 64 bits because a 32-bit sum could wrap and pass the bounds check: position 8 plus
    // length 0xFFFFFFFF would come out as 7.
    const UInt64 end = UInt64(m_ReferencePosition) + length;
    EngineString text;
    if (end <= m_ReferenceSize)
        text.assign(reinterpret_cast<const char*>(m_Reference + m_ReferencePosition), length);
    m_ReferencePosition = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : UInt32(end);
    return text;
}

// The length goes first because ReadReferenceString needs it to know how many bytes follow. An
// empty string records just its four length bytes.
void NetworkValuePacker::RecordString(const EngineString& value)
{
    Record(UInt32(value.size()));
    const UInt32 at = m_Record->size();
    m_Record->resize_raw(at + UInt32(value.size()));
    if (!value.empty())
        std::memcpy(m_Record->data() + at, value.data(), value.size());
}

namespace
{
// The width is picked at compile time from the size of T, and ReadValue must pick the same one.
// The unsigned cast keeps the bit pattern: an SInt16 of -1 travels as 0xFFFF and is cast back on
// reading.
template <class T> void WriteValue(BitStream& stream, T value)
{
    if constexpr (sizeof(T) == 1)
        stream.WriteUInt8(UInt8(value));
    else if constexpr (sizeof(T) == 2)
        stream.WriteUInt16(UInt16(value));
    else
        stream.WriteUInt32(UInt32(value));
}

// The value is assigned after the read has succeeded, so on failure it keeps what it held before.
template <class T> bool ReadValue(BitStream& stream, T& value)
{
    if constexpr (sizeof(T) == 1)
    {
        UInt8 raw;
        if (!stream.ReadUInt8(raw))
            return false;
        value = T(raw);
    }
    else if constexpr (sizeof(T) == 2)
    {
        UInt16 raw;
        if (!stream.ReadUInt16(raw))
            return false;
        value = T(raw);
    }
    else
    {
        UInt32 raw;
        if (!stream.ReadUInt32(raw))
            return false;
        value = T(raw);
    }
    return true;
}
} // namespace

void NetworkValuePacker::Serialize(bool& value)
{
    if (Delta())
    {
        // Needed when reading too, although the result is not used there: the call moves the
        // position past this value's byte, and without it the values after it would get the wrong
        // reference bytes.
        const UInt8 reference = ReadReference<UInt8>();
        if (m_Reading)
        {
            bool bit = false;
            if (m_Stream.ReadBit(bit))
                value = bit;
            else
                m_Success = false;
        }
        else
        {
            m_Stream.WriteBit(value);
            // The bit is written whether or not it changed, as a changed marker would cost as much
            // as the value. The reference just decides whether the pass counts as changed.
            m_Changed = m_Changed || (reference != 0) != value;
        }
        Record(UInt8(value ? 1 : 0));
        return;
    }
    if (m_Reading)
    {
        bool bit = false;
        if (m_Stream.ReadBit(bit))
            value = bit;
        else
            m_Success = false;
        return;
    }
    m_Stream.WriteBit(value);
    m_Changed = true;
}

template <class T> void NetworkValuePacker::SerializeIntegral(T& value)
{
    if (!Delta())
    {
        // The read stands left of && so that it runs even after an earlier failure, and a failure
        // once noted is never cleared.
        if (m_Reading)
            m_Success = ReadValue(m_Stream, value) && m_Success;
        else
            WriteValue(m_Stream, value), m_Changed = true;
        return;
    }
    const T reference = ReadReference<T>();
    if (m_Reading)
    {
        bool changed = false;
        if (!m_Stream.ReadBit(changed))
            m_Success = false;
        if (changed)
        {
            T read = reference;
            // A failed read falls back to the reference, so the value and the record below both
            // get the last known number.
            if (!ReadValue(m_Stream, read))
                m_Success = false, read = reference;
            value = read;
        }
        else
            value = reference;
        Record(value);
        return;
    }
    // For an SInt32 with reference 5, writing 5 costs one bit, while writing 6 costs the marker
    // plus 32 bits.
    if (value == reference)
    {
        m_Stream.Write0();
        Record(reference);
        return;
    }
    m_Stream.Write1();
    WriteValue(m_Stream, value);
    Record(value);
    m_Changed = true;
}

void NetworkValuePacker::Serialize(char& value)
{
    SerializeIntegral(value);
}

void NetworkValuePacker::Serialize(SInt16& value)
{
    SerializeIntegral(value);
}

void NetworkValuePacker::Serialize(SInt32& value)
{
    SerializeIntegral(value);
}

void NetworkValuePacker::Serialize(float& value, float maxDelta)
{
    if (!Delta())
    {
        if (m_Reading)
        {
            float read;
            if (m_Stream.ReadFloat(read))
                value = read;
            else
                m_Success = false;
        }
        else
            m_Stream.WriteFloat(value), m_Changed = true;
        return;
    }
    const float reference = ReadReference<float>();
    if (m_Reading)
    {
        bool changed = false;
        if (!m_Stream.ReadBit(changed))
            m_Success = false;
        float read = reference;
        if (changed && !m_Stream.ReadFloat(read))
            m_Success = false, read = reference;
        value = read;
        Record(value);
        return;
    }
    // With a threshold of 0.01 and reference 1.0, a value of 1.004 sends a zero bit and records
    // 1.0 again. If it then reaches 1.012, the difference is measured from 1.0, not 1.004, and the
    // float is sent. A NaN fails the comparison and so is sent.
    if (std::fabs(value - reference) < maxDelta)
    {
        m_Stream.Write0();
        Record(reference);
        return;
    }
    m_Stream.Write1();
    m_Stream.WriteFloat(value);
    Record(value);
    m_Changed = true;
}

void NetworkValuePacker::Serialize(Vector3f& value, float maxDelta)
{
    Serialize(value.x, maxDelta);
    Serialize(value.y, maxDelta);
    Serialize(value.z, maxDelta);
}

void NetworkValuePacker::Serialize(Quaternionf& value, float maxDelta)
{
    Serialize(value.x, maxDelta);
    Serialize(value.y, maxDelta);
    Serialize(value.z, maxDelta);
    Serialize(value.w, maxDelta);
}

void NetworkValuePacker::Serialize(NetworkViewID& value)
{
    auto write = [&](const NetworkViewID& id)
    {
        if (!id.Write(m_Stream))
        {
            // No wire form: the null ID keeps the receiver's reading in step.
            NetworkViewID().Write(m_Stream);
            m_WriteFailed = true;
        }
    };
    if (!Delta())
    {
        if (m_Reading)
        {
            NetworkViewID read;
            if (read.Read(m_Stream))
                value = read;
            else
                m_Success = false;
        }
        else
            write(value), m_Changed = true;
        return;
    }
    NetworkViewID reference;
    // These three reads must keep the order of the three Record calls at the end of the method,
    // because the record is a bare run of bytes.
    reference.m_LevelPrefix = ReadReference<UInt32>();
    reference.m_ID = ReadReference<UInt32>();
    reference.m_Type = ReadReference<UInt32>();
    if (m_Reading)
    {
        bool changed = false;
        if (!m_Stream.ReadBit(changed))
            m_Success = false;
        NetworkViewID read = reference;
        if (changed && !read.Read(m_Stream))
            m_Success = false, read = reference;
        value = read;
    }
    else if (value == reference)
        m_Stream.Write0();
    else
    {
        m_Stream.Write1();
        write(value);
        m_Changed = true;
    }
    Record(value.m_LevelPrefix);
    Record(value.m_ID);
    Record(value.m_Type);
}

void NetworkValuePacker::Serialize(EngineString& value)
{
    auto encode = [&](const EngineString& text)
    {
        if (!EncodeString(text.data(), UInt32(text.size()), kStringCompressorLimit, m_Stream))
        {
            EncodeString("", 0, kStringCompressorLimit, m_Stream);
            m_WriteFailed = true;
        }
    };
    if (!Delta())
    {
        if (m_Reading)
        {
            EngineString read;
            // Unlike the numeric overloads, which leave the value alone when a plain read fails, a
            // string that can't be decoded is emptied.
            if (DecodeString(m_Stream, kStringCompressorLimit, read))
                value = read;
            else
                value.clear(), m_Success = false;
        }
        else
            encode(value), m_Changed = true;
        return;
    }
    const EngineString reference = ReadReferenceString();
    if (m_Reading)
    {
        bool changed = false;
        if (!m_Stream.ReadBit(changed))
            m_Success = false;
        EngineString read;
        if (!changed || !DecodeString(m_Stream, kStringCompressorLimit, read))
            read = reference;
        value = read;
    }
    else if (value == reference)
        m_Stream.Write0();
    else
    {
        m_Stream.Write1();
        encode(value);
        m_Changed = true;
    }
    RecordString(value);
}

// These bytes bypass both the reference and the record, so they are written in full on each call.
void NetworkValuePacker::Serialize(UInt8* bytes, UInt32 count)
{
    if (m_Reading)
        m_Success = m_Stream.ReadBytes(bytes, count) && m_Success;
    else
        m_Stream.WriteBytes(bytes, count), m_Changed = true;
}
