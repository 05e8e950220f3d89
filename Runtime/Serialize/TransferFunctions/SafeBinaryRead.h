#pragma once
// SafeBinaryRead: the back end that reads an object whose stored layout differs from the running class's. It runs
// the class's ordinary transfer routine, but looks every requested field up by name in the stored type tree, seeks
// to the field's stored position and then reads it as stored, converts it through a registered converter, or
// leaves it untouched when the file does not have it (the object was reset to its defaults before). Stored fields
// the class no longer asks for are skipped by walking their stored tree; old field and type names registered at
// start-up are found under the new names.
//
// A reader lives for one object: Init names the stored root and the object's byte range, GetCache().Init binds the
// cursor to the same range, the object's TransferSafeRead entry reads, End finishes. The field stack holds one entry
// per entered field (stored node, requested type name, position, the lookup cache); the array stack one entry per
// entered array (element positioning). Both are empty before the root is entered and after it is left.
//
// The data is not trusted: counts read from it are checked against the bytes the object has left before they size
// a container or drive a walk, and every read goes through the range-checked cursor, which logs the file's
// corruption message once and yields zeros from then on. End then answers past the object's size, so the caller
// reports the mismatch.

#include "Runtime/Serialize/BlockCacheReader.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/StoredBool.h"
#include "Runtime/Serialize/SwapEndianBytes.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Serialize/TypeTree.h"

#include <cstddef>
#include <utility>

class SafeBinaryRead;

// Reads the current field's stored value and stores it, converted, in destination (of the requested type).
using ConversionFunction = bool (*)(void* destination, SafeBinaryRead& reader);

class SafeBinaryRead : public TransferBase
{
public:
    // EnterField's answers.
    enum
    {
        kNotFound = 0,
        kMatchesType = 1,           // same or compatible type; variable size or alignment inside
        kFastPathMatchesType = 2,   // same or compatible type; fixed size without alignment
        kNotFoundDifferentType = -1 // entered, but stored with another type
    };

    explicit SafeBinaryRead(UInt32 flags = kNoTransferInstructionFlags);
    SafeBinaryRead(const SafeBinaryRead&) = delete;
    SafeBinaryRead& operator=(const SafeBinaryRead&) = delete;

    // The stored root of the object's type and its byte range [basePosition, basePosition + baseSize) in the source;
    // the caller then binds GetCache() to the same range.
    void Init(const TypeTree& storedRoot, std::size_t basePosition, std::size_t baseSize, UInt32 flags);
    // Finishes the cursor. Answers the furthest position the read needed: past basePosition + baseSize when the
    // stored tree asked for more bytes than the object has.
    std::size_t End();
    // The position after the object as its stored tree describes it, walked over the object's bytes: a tree that
    // describes the bytes ends at basePosition + baseSize whatever the class reads of it.
    std::size_t StoredEnd();

    static constexpr bool IsReading() { return true; }
    BlockCacheReader& GetCache() { return m_Cache; }

    // --- What transfer routines call ---
    template <typename T> void Transfer(T& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        (void)metaFlags;
        TransferField(data, name, SerializeTraits<T>::GetTypeString());
    }
    // A 32-bit field that the running layout names "int" or "unsigned int"; a stored "SInt32" or "UInt32" (or any
    // other integer) converts.
    template <typename Integer>
    void TransferAsInt(Integer& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        (void)metaFlags;
        TransferField(data, name, StoredIntTypeName<Integer>());
    }
    // The version the running routine declares for the field it is reading.
    void SetVersion(SInt32 version) { SetExpectedVersion(version); }
    // Positions come from the stored tree, so padding needs no action here.
    void Align() {}
    void TransferTypeless(const char* name, dynamic_array<UInt8>& bytes,
                          TransferMetaFlags metaFlags = kNoTransferFlags);
    // An object's root: the field "Base" typed with the class name, holding the class's fields.
    template <class T> void TransferRoot(T& object, const char* className)
    {
        if (EnterField("Base", className, nullptr) == kNotFound)
            return;
        object.Transfer(*this);
        LeaveField();
    }

    // --- What SerializeTraits call ---
    template <typename T> void TransferBasicData(T& data) { ReadValue(data); }
    template <typename Container>
    void TransferSTLStyleArray(Container& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        (void)metaFlags;
        using Element = typename Container::value_type;
        SInt32 count = SInt32(data.size());
        if (!EnterArrayField("Array", "Array", count))
            return;
        if (!ResizeForPartialReading(data, UInt32(count)))
        {
            data.clear();
            count = 0;
        }
        Element* elements = count > 0 ? &*data.begin() : nullptr;
        ReadArrayElements<Element>(
            count, elements, [&](SInt32 i) -> Element& { return elements[i]; }, [](Element&) {});
        LeaveArrayField();
    }
    template <typename Container>
    void TransferSTLStyleMap(Container& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        (void)metaFlags;
        using Element = typename NonConstContainerValueType<typename Container::value_type>::Type;
        SInt32 count = 0;
        if (!EnterArrayField("Array", "Array", count))
            return;
        data.clear();
        Element element{};
        ReadArrayElements<Element>(
            count, nullptr,
            [&](SInt32) -> Element&
            {
                element = Element{};
                return element;
            },
            [&](Element& read) { data.insert(std::move(read)); });
        LeaveArrayField();
    }
    template <typename T> void TransferPPtr(PPtr<T>& data)
    {
        SerializedPPtr stored = {0, 0};
        Transfer(stored.m_FileID, "m_FileID");
        Transfer(stored.m_PathID, "m_PathID");
        data.SetInstanceID(InstanceIDOfStoredPPtr(stored, NeedsInstanceIDRemapping()));
    }

    // --- Field lookup ---
    // Enters the field name of the current field; see the enum above. converter, when given, receives the
    // registered converter for a differing stored type (null when there is none). Every non-zero answer is
    // followed by LeaveField.
    int EnterField(const char* name, const char* typeName, ConversionFunction* converter);
    void LeaveField();
    // Enters an array field and reads its stored element count into count (left as given when the stored array
    // has no count). False, nothing entered, when the field is absent. A count the object's bytes cannot hold is
    // refused: the reader is flagged and count becomes 0. Followed by LeaveArrayField.
    bool EnterArrayField(const char* name, const char* typeName, SInt32& count);
    void LeaveArrayField();
    // The element count of a raw byte block (0 when absent); the cursor then stands on its first byte.
    SInt32 EnterTypelessData(const char* name);
    // Reads size bytes at the cursor (a raw block's bytes after EnterTypelessData).
    void ReadBytes(std::size_t size, void* buffer);
    // Reads the current field's stored bytes, reversed for big-endian data (a bool as "not zero").
    template <typename T> void ReadValue(T& value)
    {
        ReadStoredBytes(&value, sizeof(T));
        if (ConvertEndianess())
            SwapEndianBytes(value);
        SettleStoredBools(&value, 1);
    }

    // --- Versions of the current field ---
    void SetExpectedVersion(SInt32 version);
    bool StoredVersionIsExpected() const;
    bool StoredVersionIs(SInt32 version) const;
    bool StoredVersionAtMost(SInt32 version) const;
    // The stored node of the current field (null before the root is entered).
    const TypeTree* GetCurrentStoredType() const;
    // Renamed fields of the current field are looked up under this type name from now on (a script behaviour names
    // its script class on its root). The name must outlive the reader.
    void SetCurrentTypeName(const char* typeName);

    // --- Start-up registries; names are kept as given, so they must be string constants ---
    static void RegisterRenamedType(const char* oldTypeName, const char* newTypeName);
    static void RegisterRenamedField(const char* className, const char* oldFieldName, const char* newFieldName);
    static void RegisterConverter(const char* storedTypeName, const char* requestedTypeName,
                                  ConversionFunction function);
    // The built-in renamed types and the converters between basic types. Runs once; later calls do nothing.
    static void RegisterRenamedTypesAndConverters();
    // True when a stored type may be read where the running code asks for requested.
    static bool IsCompatibleType(const char* storedTypeName, const char* requestedTypeName);
    static ConversionFunction FindConverter(const char* storedTypeName, const char* requestedTypeName);

private:
    struct FieldEntry
    {
        const TypeTree* type;
        const char* typeName;
        std::size_t bytePosition;
        SInt32 expectedVersion;
        std::size_t cachedBytePosition;
        TypeTree::TypeTreeList::const_iterator cachedChild;
    };
    struct ArrayPositionEntry
    {
        SInt32 nextElementIndex;
        std::size_t cachedBytePosition;
        SInt32 cachedElementIndex;
        std::size_t fieldDepth; // the field stack's size when the array was entered: the array's own entry
    };

    // Reads the field name, which the running layout types typeName: as stored, converted, or not at all.
    template <typename T> void TransferField(T& data, const char* name, const char* typeName)
    {
        ConversionFunction converter = nullptr;
        const int result = EnterField(name, typeName, &converter);
        if (result == kNotFound)
            return;
        if (result > 0)
            SerializeTraits<T>::Transfer(data, *this);
        else if constexpr (SerializeTraits<T>::kIsBasicType)
        {
            if (converter != nullptr)
                converter(&data, *this);
        }
        LeaveField();
    }

    // Positions the reader on each of count elements in turn; slot(i) gives the element to fill, commit(element)
    // takes it afterwards. Elements of fixed stored size are placed by multiplication (plain values equal to the
    // stored ones in one block read when contiguous is given); others are found by EnterField's element walk.
    template <typename Element, typename Slot, typename Commit>
    void ReadArrayElements(SInt32 count, Element* contiguous, Slot slot, Commit commit)
    {
        if (count <= 0)
            return;
        const int found = EnterField("data", SerializeTraits<Element>::GetTypeString(), nullptr);
        if (found == kFastPathMatchesType)
        {
            const std::size_t depth = m_Fields.size() - 1;
            const std::size_t start = m_Fields[depth].bytePosition;
            const std::size_t size = std::size_t(m_Fields[depth].type->m_ByteSize);
            if constexpr (SerializeTraits<Element>::kIsBasicType)
            {
                if (contiguous != nullptr && size == sizeof(Element))
                {
                    ReadBulkAt(start, contiguous, std::size_t(count) * sizeof(Element));
                    if (ConvertEndianess() && sizeof(Element) > 1)
                        for (SInt32 i = 0; i < count; ++i)
                            SwapEndianBytes(contiguous[i]);
                    SettleStoredBools(contiguous, std::size_t(count));
                    LeaveField();
                    return;
                }
            }
            for (SInt32 i = 0; i < count; ++i)
            {
                FieldEntry& entry = m_Fields[depth];
                entry.bytePosition = entry.cachedBytePosition = start + std::size_t(i) * size;
                entry.cachedChild = entry.type->m_Children.begin();
                Element& element = slot(i);
                SerializeTraits<Element>::Transfer(element, *this);
                commit(element);
            }
            LeaveField();
            return;
        }
        if (found != kNotFound)
            LeaveField();
        // The probe above took element 0's place; the element walk starts from the first element again.
        if (!m_Arrays.empty())
            m_Arrays.back().nextElementIndex = 0;
        for (SInt32 i = 0; i < count; ++i)
        {
            Element& element = slot(i);
            Transfer(element, "data");
            commit(element);
        }
    }

    // False when the stack cannot grow (out of memory): the field is then treated as absent.
    bool PushField(const TypeTree& type, const char* typeName, std::size_t position);
    // The position after node's stored data at position, reading array counts from the data.
    std::size_t WalkStoredField(const TypeTree& node, std::size_t position);
    // Checks a stored count of elements shaped like element at position; false (reader flagged) when it is
    // negative or needs more bytes than the object has left.
    bool CheckStoredCount(SInt32 count, const TypeTree* element, std::size_t position);
    SInt32 ReadSInt32At(std::size_t position);
    void ReadStoredBytes(void* buffer, std::size_t size);
    void ReadBulkAt(std::size_t position, void* buffer, std::size_t size);
    void NoteRead(std::size_t position, std::size_t size);
    // The position after a raw block's count, or none when the field is absent.
    bool EnterTypelessDataAt(const char* name, SInt32& count, std::size_t& dataPosition);

    // Stored trees are rarely deeper than this; the stacks start in the reader itself, so reading an object
    // allocates nothing for them.
    static constexpr int kInlineFieldDepth = 16;
    static constexpr int kInlineArrayDepth = 8;

    BlockCacheReader m_Cache;
    std::size_t m_BasePosition;
    std::size_t m_BaseSize;
    std::size_t m_FurthestEnd;
    const TypeTree* m_OldBaseType;
    dynamic_array<FieldEntry> m_Fields;
    dynamic_array<ArrayPositionEntry> m_Arrays;
    FieldEntry m_InlineFields[kInlineFieldDepth];
    ArrayPositionEntry m_InlineArrays[kInlineArrayDepth];
};
