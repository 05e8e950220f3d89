#pragma once
// BinaryRead: the back end that reads an object's fields in declaration order from the layout BinaryWrite writes,
// through a BlockCacheReader bound to the object's byte range. BinaryReadSwapped (BinaryReadSwapped.h) is the same
// reader for big-endian data; both are BinaryReader<Derived, kSwap> below, so a fix to one is a fix to both.
//
// The reader trusts the layout but not the data: a stored count that is negative, or that needs more bytes than
// the range has left, is refused like a read past the range (the reader logs the file's corruption message once,
// gives an empty container and zeros from then on), so no container is ever sized from a hostile count.

#include "Runtime/Serialize/BlockCacheReader.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/StoredBool.h"
#include "Runtime/Serialize/StoredBytesCursor.h"
#include "Runtime/Serialize/SwapEndianBytes.h"
#include "Runtime/Serialize/TransferBase.h"

#include <algorithm>
#include <utility>

// The fewest stored bytes one element of T can take: a basic value its size, anything else at least one byte.
template <typename T> constexpr UInt64 MinimumStoredByteSize()
{
    if constexpr (SerializeTraits<T>::kIsBasicType)
        return sizeof(T);
    else
        return 1;
}

template <class Derived, bool kSwap> class BinaryReader : public TransferBase
{
public:
    explicit BinaryReader(UInt32 flags = kNoTransferInstructionFlags) : TransferBase(flags) {}
    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;

    static constexpr bool IsReading() { return true; }
    BlockCacheReader& GetCache() { return m_Cache; }

    // --- What transfer routines call ---
    template <typename T> void Transfer(T& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        (void)name;
        (void)metaFlags;
        SerializeTraits<T>::Transfer(data, Self());
    }
    // The stored type name is no concern of a sequential back end.
    template <typename Integer>
    void TransferAsInt(Integer& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        Transfer(data, name, metaFlags);
    }
    void Align() { m_Cache.Align(); }
    void TransferTypeless(const char* name, dynamic_array<UInt8>& bytes, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        (void)name;
        (void)metaFlags;
        // Bytes kept in the active resource image are stored as their count and offset there.
        if (m_Cache.GetActiveResourceImage() != nullptr)
        {
            TransferArrayFromResourceImage(bytes);
            return;
        }
        SInt32 count = 0;
        if (!ReadCount(count, 1))
        {
            bytes.clear();
            return;
        }
        if (bytes.resize_raw(UInt32(count)))
            ReadOrSkipBytes(std::size_t(count), bytes.data());
        else
        {
            bytes.clear();
            ReadOrSkipBytes(std::size_t(count), nullptr);
        }
    }

    // --- What SerializeTraits call ---
    template <typename T> void TransferBasicData(T& data)
    {
        m_Cache.ReadValue(data);
        if constexpr (kSwap)
            SwapEndianBytes(data);
        SettleStoredBools(&data, 1);
    }

    template <typename Container>
    void TransferSTLStyleArray(Container& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        using Element = typename Container::value_type;
        if (m_Cache.GetActiveResourceImage() != nullptr)
        {
            TransferArrayFromResourceImage(data);
            return;
        }
        SInt32 count = 0;
        if (!ReadCount(count, MinimumStoredByteSize<Element>()) || !ResizeForReading(data, UInt32(count)))
        {
            data.clear();
            return;
        }
        if constexpr (SerializeTraits<Element>::kIsBasicType)
        {
            if (count == 0)
                return;
            Element* elements = &*data.begin();
            m_Cache.ReadBulk(elements, std::size_t(count) * sizeof(Element));
            if constexpr (kSwap && sizeof(Element) > 1)
            {
                for (SInt32 i = 0; i < count; ++i)
                    SwapEndianBytes(elements[i]);
            }
            SettleStoredBools(elements, std::size_t(count));
        }
        else
        {
            for (Element& element : data)
                Transfer(element, "data", metaFlags);
        }
    }

    template <typename Container>
    void TransferSTLStyleMap(Container& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        using Element = typename NonConstContainerValueType<typename Container::value_type>::Type;
        data.clear();
        SInt32 count = 0;
        if (!ReadCount(count, MinimumStoredByteSize<Element>()))
            return;
        for (SInt32 i = 0; i < count; ++i)
        {
            Element element{};
            Transfer(element, "data", metaFlags);
            // Writers store a map in its order: placed at the end, each element is inserted without a search.
            // Elements out of order still land where their key belongs, and equal keys stay in read order.
            data.insert(data.end(), std::move(element));
        }
    }

    template <typename T> void TransferPPtr(PPtr<T>& data)
    {
        SerializedPPtr stored = {0, 0};
        TransferBasicData(stored.m_FileID);
        TransferBasicData(stored.m_PathID);
        data.SetInstanceID(InstanceIDOfStoredPPtr(stored, NeedsInstanceIDRemapping()));
    }

    // --- Raw access ---
    SInt32 ReadSInt32()
    {
        SInt32 value = 0;
        TransferBasicData(value);
        return value;
    }
    void ReadBulk(void* buffer, std::size_t size) { m_Cache.ReadBulk(buffer, size); }
    void ReadBytes(std::size_t size, void* buffer)
    {
        if (size != 0 && buffer != nullptr)
            m_Cache.ReadBulk(buffer, size);
    }
    // The bytes of a raw block into buffer, or skipped when buffer is null; then padding.
    void ReadOrSkipBytes(std::size_t size, void* buffer)
    {
        if (buffer != nullptr)
            ReadBytes(size, buffer);
        else if (size != 0)
            m_Cache.Skip(size);
        m_Cache.Align();
    }
    // Data kept in the active (streamed) resource image: reads its size and offset and fills out. False, reading
    // nothing, when no image is active; the image stays active until the reader ends.
    bool ReadStreamedResource(ResourceImageLocationInfo& out)
    {
        if (m_Cache.GetActiveResourceImage() == nullptr)
            return false;
        SInt32 size = ReadSInt32();
        SInt32 offset = ReadSInt32();
        return m_Cache.ResourceImageLocation(UInt32(offset), UInt32(size), out);
    }

    // Reads a stored count and checks it: not negative, and count * minimum element size within the bytes the range
    // and the source have left. A bad count flags the reader (one corruption message) and answers false.
    bool ReadCount(SInt32& count, UInt64 minimumElementBytes)
    {
        count = ReadSInt32();
        if (m_Cache.IsOutOfBounds())
        {
            count = 0;
            return false;
        }
        const UInt64 left = m_Cache.BytesLeft();
        if (!StoredBytesCursor::CountFits(count, minimumElementBytes, left))
        {
            // A check of one byte more than is left trips the reader's own range test and message.
            m_Cache.CheckRange(m_Cache.Position(), std::size_t(left) + 1);
            count = 0;
            return false;
        }
        return true;
    }

private:
    Derived& Self() { return static_cast<Derived&>(*this); }

    // The array's bytes lie in the active resource image: count and byte offset are stored instead of the
    // elements. A dynamic_array is made to refer to the image's memory; other containers keep what they hold.
    template <typename Container> void TransferArrayFromResourceImage(Container& data)
    {
        using Element = typename Container::value_type;
        SInt32 count = ReadSInt32();
        SInt32 offset = ReadSInt32();
        UInt64 bytes = count < 0 ? ~UInt64(0) : UInt64(count) * sizeof(Element);
        UInt8* address = m_Cache.ResourceImageAddress(UInt32(offset), bytes);
        m_Cache.SetActiveResourceImage(nullptr);
        if constexpr (requires { data.wrap_external(nullptr, nullptr); })
        {
            if (address == nullptr || count <= 0)
                data.clear();
            else
            {
                Element* first = reinterpret_cast<Element*>(address);
                data.wrap_external(first, first + count);
            }
        }
    }

    BlockCacheReader m_Cache;
};

class BinaryRead : public BinaryReader<BinaryRead, false>
{
public:
    using BinaryReader::BinaryReader;
};
