#pragma once
// SerializeTraits<T>: how a value of type T is transferred, shared by every back end. For each type it gives the
// type name stored in type trees, whether the value is a basic value (one node without children, moved as raw
// bytes), whether it may hold persistent pointers (the remapping back end skips what cannot), and the transfer
// itself, which calls the back end's primitives:
//
//     transfer.TransferBasicData(value)               a basic value
//     transfer.TransferSTLStyleArray(container)       SInt32 count, then the elements ("Array" {size, data})
//     transfer.TransferSTLStyleMap(container)         SInt32 count, then the (key, value) pairs
//     transfer.TransferPPtr(pptr)                     a persistent pointer
//     value.Transfer(transfer)                        a structure declared with DECLARE_SERIALIZE
//
// Stored names: "bool", "char", "SInt8", "UInt8", "SInt16", "UInt16", "SInt32", "UInt32", "SInt64", "UInt64",
// "float", "double"; "int" and "unsigned int" (below); "vector" (EngineVector, dynamic_array), "string"
// (EngineString), "map", "set", "pair"; "PPtr<" + class name + ">"; a structure's own name.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/PersistentManagerHooks.h"
#include "Runtime/Serialize/StoredInt.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstring>
#include <utility>

// Structures (not engine objects) declare their transfer routine and stored type name in their body:
//
//     struct Keyframe
//     {
//         DECLARE_SERIALIZE(Keyframe)
//         float time;
//         float value;
//     };
//     template <class TransferFunction> void Keyframe::Transfer(TransferFunction& transfer)
//     {
//         TRANSFER(time);
//         TRANSFER(value);
//     }
#define DECLARE_SERIALIZE(TYPE)                                                                                        \
    static const char* GetTypeString()                                                                                 \
    {                                                                                                                  \
        return #TYPE;                                                                                                  \
    }                                                                                                                  \
    using TransfersWithEveryBackEnd = void;                                                                            \
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

// A structure: its own transfer routine.
template <typename T> struct SerializeTraits
{
    static const char* GetTypeString() { return T::GetTypeString(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = true;
    template <class TransferFunction> static void Transfer(T& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

#define TAVIX_BASIC_SERIALIZE_TRAITS(TYPE, NAME)                                                                       \
    template <> struct SerializeTraits<TYPE>                                                                           \
    {                                                                                                                  \
        static const char* GetTypeString() { return NAME; }                                                            \
        static constexpr bool kIsBasicType = true;                                                                     \
        static constexpr bool kMightContainPPtr = false;                                                               \
        template <class TransferFunction> static void Transfer(TYPE& data, TransferFunction& transfer)                 \
        {                                                                                                              \
            transfer.TransferBasicData(data);                                                                          \
        }                                                                                                              \
    };

TAVIX_BASIC_SERIALIZE_TRAITS(bool, "bool")
TAVIX_BASIC_SERIALIZE_TRAITS(char, "char")
TAVIX_BASIC_SERIALIZE_TRAITS(SInt8, "SInt8")
TAVIX_BASIC_SERIALIZE_TRAITS(UInt8, "UInt8")
TAVIX_BASIC_SERIALIZE_TRAITS(SInt16, "SInt16")
TAVIX_BASIC_SERIALIZE_TRAITS(UInt16, "UInt16")
TAVIX_BASIC_SERIALIZE_TRAITS(SInt32, "SInt32")
TAVIX_BASIC_SERIALIZE_TRAITS(UInt32, "UInt32")
TAVIX_BASIC_SERIALIZE_TRAITS(SInt64, "SInt64")
TAVIX_BASIC_SERIALIZE_TRAITS(UInt64, "UInt64")
TAVIX_BASIC_SERIALIZE_TRAITS(float, "float")
TAVIX_BASIC_SERIALIZE_TRAITS(double, "double")
#undef TAVIX_BASIC_SERIALIZE_TRAITS

// An element or key that the stored layout types "int".
template <> struct SerializeTraits<StoredInt>
{
    static const char* GetTypeString() { return StoredIntTypeName<SInt32>(); }
    static constexpr bool kIsBasicType = true;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(StoredInt& data, TransferFunction& transfer)
    {
        transfer.TransferBasicData(data.value);
    }
};

// Sequences whose elements are stored after an SInt32 count.
template <typename Container> struct SerializeTraitsForArray
{
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = SerializeTraits<typename Container::value_type>::kMightContainPPtr;
    template <class TransferFunction> static void Transfer(Container& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data);
    }
};

template <typename T> struct SerializeTraits<EngineVector<T>> : SerializeTraitsForArray<EngineVector<T>>
{
    static const char* GetTypeString() { return "vector"; }
};

template <typename T> struct SerializeTraits<dynamic_array<T>> : SerializeTraitsForArray<dynamic_array<T>>
{
    static const char* GetTypeString() { return "vector"; }
};

template <> struct SerializeTraits<EngineString> : SerializeTraitsForArray<EngineString>
{
    static const char* GetTypeString() { return "string"; }
};

// Associative containers: elements arrive by insertion.
template <typename Container> struct SerializeTraitsForMap
{
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = true;
    template <class TransferFunction> static void Transfer(Container& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleMap(data);
    }
};

template <typename K, typename V, typename C>
struct SerializeTraits<EngineMap<K, V, C>> : SerializeTraitsForMap<EngineMap<K, V, C>>
{
    static const char* GetTypeString() { return "map"; }
};

// Several values per key: stored as a map, read back in stored order for equal keys.
template <typename K, typename V, typename C>
struct SerializeTraits<EngineMultiMap<K, V, C>> : SerializeTraitsForMap<EngineMultiMap<K, V, C>>
{
    static const char* GetTypeString() { return "map"; }
};

template <typename K, typename C> struct SerializeTraits<EngineSet<K, C>> : SerializeTraitsForMap<EngineSet<K, C>>
{
    static const char* GetTypeString() { return "set"; }
};

template <typename First, typename Second> struct SerializeTraits<std::pair<First, Second>>
{
    static const char* GetTypeString() { return "pair"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr =
        SerializeTraits<First>::kMightContainPPtr || SerializeTraits<Second>::kMightContainPPtr;
    template <class TransferFunction> static void Transfer(std::pair<First, Second>& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.first, "first");
        transfer.Transfer(data.second, "second");
    }
};

// "PPtr<" + T's class name + ">", built once per T.
template <typename T> const char* PPtrTypeString()
{
    static const struct Name
    {
        char text[128];
        Name()
        {
            const char* className = T::GetClassStringStatic();
            std::size_t length = std::strlen(className);
            if (length > sizeof(text) - 7)
                length = sizeof(text) - 7;
            std::memcpy(text, "PPtr<", 5);
            std::memcpy(text + 5, className, length);
            text[5 + length] = '>';
            text[6 + length] = '\0';
        }
    } name;
    return name.text;
}

template <typename T> struct SerializeTraits<PPtr<T>>
{
    static const char* GetTypeString() { return PPtrTypeString<T>(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = true;
    template <class TransferFunction> static void Transfer(PPtr<T>& data, TransferFunction& transfer)
    {
        transfer.TransferPPtr(data);
    }
};

// The element type a container stores and reads (a map's pair without the const key).
template <typename T> struct NonConstContainerValueType
{
    using Type = T;
};
template <typename K, typename V> struct NonConstContainerValueType<std::pair<const K, V>>
{
    using Type = std::pair<K, V>;
};

// Sizes a container that a reader is about to fill with count elements; false when the memory could not be had.
template <typename Container> bool ResizeForReading(Container& data, UInt32 count)
{
    if constexpr (requires { data.resize_raw(count); })
        return data.resize_raw(count);
    else
    {
        data.resize(count);
        return true;
    }
}

// ResizeForReading for a reader that may leave fields of an element unread (the name-matching reader, where the
// stored element lacks them): the new elements start value-initialized, never as leftover memory.
template <typename Container> bool ResizeForPartialReading(Container& data, UInt32 count)
{
    const UInt32 kept = UInt32(data.size());
    if (!ResizeForReading(data, count))
        return false;
    if constexpr (requires { data.resize_raw(count); })
        for (UInt32 i = kept; i < count; ++i)
            data[i] = typename Container::value_type();
    return true;
}

// The instance ID a read persistent pointer stands for: through the file layer for data of a serialized file,
// else the raw instance ID of a memory copy (its second word is unused).
inline SInt32 InstanceIDOfStoredPPtr(const SerializedPPtr& stored, bool fromSerializedFile)
{
    if (!fromSerializedFile)
        return stored.m_FileID;
    SInt32 instanceID = 0;
    RemapSerializedPPtr(stored, instanceID);
    return instanceID;
}
