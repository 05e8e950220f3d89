#pragma once
// BinaryWrite: the back end that writes an object's fields in declaration order, without names or headers, in the
// machine's (little-endian) byte order: basic values as their bytes, containers as an SInt32 count followed by the
// elements, raw byte blocks as a count and the bytes, persistent pointers as two SInt32 words, and zero padding
// wherever the routine calls Align. The caller binds GetCache() to a sink first and completes it afterwards.

#include "Runtime/Serialize/BlockCacheWriter.h"
#include "Runtime/Serialize/ResourceImage.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferBase.h"

class BinaryWrite : public TransferBase
{
public:
    explicit BinaryWrite(UInt32 flags = kNoTransferInstructionFlags) : TransferBase(flags) {}

    static constexpr bool IsWriting() { return true; }
    BlockCacheWriter& GetCache() { return m_Cache; }

    // --- What transfer routines call ---
    template <typename T> void Transfer(T& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        (void)name;
        (void)metaFlags;
        SerializeTraits<T>::Transfer(data, *this);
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
        if (m_ResourceImageActive)
        {
            WriteToResourceImage(bytes);
            return;
        }
        WriteSInt32(SInt32(bytes.size()));
        WriteBytesAligned(bytes.size(), bytes.data());
    }

    // --- Resource images (the writing twin of BinaryRead's active image) ---
    // The image of a kind the file's bulk data may go to, beside the file (null: none). Only
    // the routine's own choice sends data there, with SetResourceImageActive before its byte block.
    void AttachResourceImage(dynamic_array<UInt8>* image, int kind = ResourceImage::kResourceImageGPU)
    {
        m_ResourceImages[kind] = image;
    }
    dynamic_array<UInt8>* GetResourceImage(int kind = ResourceImage::kResourceImageGPU) const
    {
        return m_ResourceImages[kind];
    }
    // The next byte block goes to the attached image of the kind, stored as its count and offset there (nothing
    // without one).
    void SetResourceImageActive(int kind = ResourceImage::kResourceImageGPU)
    {
        m_ResourceImage = m_ResourceImages[kind];
        m_ResourceImageActive = m_ResourceImage != nullptr;
    }

    // --- What SerializeTraits call ---
    template <typename T> void TransferBasicData(T& data) { m_Cache.Write(data); }
    template <typename Container>
    void TransferSTLStyleArray(Container& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        using Element = typename Container::value_type;
        WriteSInt32(SInt32(data.size()));
        if constexpr (SerializeTraits<Element>::kIsBasicType)
        {
            if (!data.empty())
                m_Cache.WriteBytes(&*data.begin(), data.size() * sizeof(Element));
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
        WriteSInt32(SInt32(data.size()));
        for (const auto& stored : data)
        {
            // The copy only drops the key's constness; writing never changes it.
            Element element(stored);
            Transfer(element, "data", metaFlags);
        }
    }
    template <typename T> void TransferPPtr(PPtr<T>& data)
    {
        SerializedPPtr stored = {data.GetInstanceID(), 0};
        if (NeedsInstanceIDRemapping())
            GetSerializedPPtrOfInstanceID(data.GetInstanceID(), stored);
        m_Cache.Write(stored.m_FileID);
        m_Cache.Write(stored.m_PathID);
    }

    // --- Raw access ---
    void WriteSInt32(SInt32 value) { m_Cache.Write(value); }
    // The bytes of a raw block, then padding.
    void WriteBytesAligned(std::size_t size, const void* data)
    {
        if (size != 0)
            m_Cache.WriteBytes(data, size);
        m_Cache.Align();
    }

private:
    void WriteToResourceImage(dynamic_array<UInt8>& bytes)
    {
        m_ResourceImageActive = false;
        // Blocks start on multiples of 16 in the image, as the reader's data wants them aligned.
        const std::size_t offset = (m_ResourceImage->size() + 15) & ~std::size_t(15);
        m_ResourceImage->resize_zeroed(UInt32(offset));
        m_ResourceImage->insert(m_ResourceImage->end(), bytes.begin(), bytes.end());
        WriteSInt32(SInt32(bytes.size()));
        WriteSInt32(SInt32(offset));
    }

    BlockCacheWriter m_Cache;
    dynamic_array<UInt8>* m_ResourceImages[ResourceImage::kResourceImageKindCount] = {};
    dynamic_array<UInt8>* m_ResourceImage = nullptr;
    bool m_ResourceImageActive = false;
};
