#pragma once
// StoredBytesCursor: the one way to read stored values out of a block of bytes in memory (the metadata and type trees
// of serialized files, the headers and tables of assembly images). It owns nothing; the bytes must outlive it.
//
// Every read is bounded by the block: a value that would run past the end is not read, the cursor stays where it
// is and fails, and the failure is sticky, so a reader can take several values and test once:
//
//     StoredBytesCursor cursor(data, size, StoredByteOrder::kBigEndian);
//     const UInt32 version = cursor.Read<UInt32>();
//     SInt32 count = 0;
//     if (!cursor.ReadCount(count, kRecordBytes) || cursor.HasFailed())
//         return false;
//
// Counts read from data are checked against the bytes that remain before they size or drive anything (CountFits,
// in 64-bit arithmetic that cannot wrap); readers that keep their own position use CountFits directly.

#include "Runtime/Serialize/SwapEndianBytes.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

enum class StoredByteOrder
{
    kLittleEndian,
    kBigEndian,
};

// The byte order of this machine, and the other one: files that "swap" are stored in the other.
constexpr StoredByteOrder kNativeByteOrder =
    std::endian::native == std::endian::little ? StoredByteOrder::kLittleEndian : StoredByteOrder::kBigEndian;
constexpr StoredByteOrder kSwappedByteOrder =
    kNativeByteOrder == StoredByteOrder::kLittleEndian ? StoredByteOrder::kBigEndian : StoredByteOrder::kLittleEndian;

class StoredBytesCursor
{
public:
    StoredBytesCursor(const void* data, std::size_t size, StoredByteOrder order)
        : m_Begin(static_cast<const UInt8*>(data)), m_Cursor(m_Begin),
          m_End(data != nullptr ? m_Begin + size : m_Begin), m_Swap(order != kNativeByteOrder)
    {
    }

    // Whether count records of at least minimumRecordBytes each can fit in remaining bytes; a negative count never
    // fits. Taken by division, so no product can wrap.
    static constexpr bool CountFits(SInt64 count, UInt64 minimumRecordBytes, UInt64 remaining)
    {
        return count >= 0 && (minimumRecordBytes == 0 || UInt64(count) <= remaining / minimumRecordBytes);
    }

    // Reads a fixed-width value (an integer, a float or an enum) in the cursor's byte order. Fails (false, out zero,
    // cursor unmoved) when fewer bytes remain or the cursor has failed before.
    template <typename T> bool Read(T& out)
    {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "fixed-width values only");
        if (m_Failed || Remaining() < sizeof(T))
        {
            out = T();
            return Fail();
        }
        std::memcpy(&out, m_Cursor, sizeof(T));
        if (m_Swap)
            SwapEndianBytes(out);
        m_Cursor += sizeof(T);
        return true;
    }
    // Read, returning the value (zero on failure).
    template <typename T> T Read()
    {
        T value;
        Read(value);
        return value;
    }

    // Reads a string that ends at a zero byte (passed over) or at the block's end. Fails only on a failed cursor.
    bool ReadString(EngineString& out)
    {
        out.clear();
        if (m_Failed)
            return false;
        const UInt8* start = m_Cursor;
        const void* zero = m_Cursor < m_End ? std::memchr(m_Cursor, 0, std::size_t(m_End - m_Cursor)) : nullptr;
        m_Cursor = zero != nullptr ? static_cast<const UInt8*>(zero) : m_End;
        out.assign(reinterpret_cast<const char*>(start), std::size_t(m_Cursor - start));
        if (m_Cursor < m_End)
            ++m_Cursor;
        return true;
    }

    // Passes over bytes; fails (unmoved) when fewer remain.
    bool Skip(UInt64 bytes)
    {
        if (m_Failed || Remaining() < bytes)
            return Fail();
        m_Cursor += bytes;
        return true;
    }

    // Reads a stored 32-bit count and checks it with CountFits against the bytes after it. A bad count fails the
    // cursor and comes back as 0.
    bool ReadCount(SInt32& count, UInt64 minimumRecordBytes)
    {
        if (!Read(count))
            return false;
        if (CountFits(count, minimumRecordBytes, Remaining()))
            return true;
        count = 0;
        return Fail();
    }

    // A cursor over the same block at an absolute offset, for readers that follow stored offsets; it has failed when
    // the offset lies past the end.
    StoredBytesCursor At(UInt64 offset) const
    {
        StoredBytesCursor moved = *this;
        moved.m_Failed = false;
        if (offset > Size())
            moved.Fail();
        else
            moved.m_Cursor = m_Begin + offset;
        return moved;
    }
    // Whether size bytes from the absolute offset lie inside the block.
    bool Holds(UInt64 offset, UInt64 size) const { return offset <= Size() && size <= Size() - offset; }

    // Marks the cursor failed; every later read fails. Returns false, for "return cursor.Fail();".
    bool Fail()
    {
        m_Failed = true;
        return false;
    }
    bool HasFailed() const { return m_Failed; }

    UInt64 Remaining() const { return UInt64(m_End - m_Cursor); }
    UInt64 Position() const { return UInt64(m_Cursor - m_Begin); }
    UInt64 Size() const { return UInt64(m_End - m_Begin); }
    // The bytes at the cursor (Remaining() of them).
    const UInt8* Current() const { return m_Cursor; }

private:
    const UInt8* m_Begin;
    const UInt8* m_Cursor;
    const UInt8* m_End;
    bool m_Swap;
    bool m_Failed = false;
};
