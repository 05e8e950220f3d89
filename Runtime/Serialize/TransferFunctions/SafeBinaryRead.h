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
// Lookups are memoised on the stored tree, so a file's second object of a class compares no names. Per stored node
// and requested type name, a match table lists the requests a visit of the node made, in order, with what each
// found; it is recorded while the first visit searches by name and published on the node when the visit ends.
// Later visits replay it as long as each request names the same field and type as the recorded one (the same
// pointers: Transfer, TransferAsInt and TransferTypeless take their names from the class's routine, which passes
// string constants, or builds a name the same way at the same place each time), repeating the recorded walks over
// stored fields, so positions, counts read and checks come out as the search's. A request that differs, a name
// given through EnterField (built at run time) or a changed type name ends the replay for the rest of the visit.
// The tables are rebuilt after renamed fields, types or converters are registered.
//
// A field whose stored subtree has a fixed size and equals the running type's own tree (names, types, sizes,
// versions, padding) is read by the plain reader's fast path instead of field by field; whether it does is worked
// out once per stored node and running type.
//
// The data is not trusted: counts read from it are checked against the bytes the object has left before they size
// a container or drive a walk, and every read goes through the range-checked cursor, which logs the file's
// corruption message once and yields zeros from then on. End then answers past the object's size, so the caller
// reports the mismatch.

#include "Runtime/Serialize/BlockCacheReader.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/StoredBool.h"
#include "Runtime/Serialize/StoredInt.h"
#include "Runtime/Serialize/SwapEndianBytes.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Serialize/TransferFunctions/BinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/BinaryReadSwapped.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

class SafeBinaryRead;

class AABB;
class ColorRGBA;
class ColorRGBA32;
class Matrix4x4f;
class Quaternionf;
class Rectf;
class Vector2f;
class Vector3f;
class Vector4f;
template <class T> class LazyObjectPtr;

// Structures whose transfer routine runs with every back end, so that a stored copy of their own tree can go to the
// plain reader: those declared with DECLARE_SERIALIZE, the engine's value types, persistent pointers and pairs of
// these. A routine written for this reader alone is read field by field.
template <typename T> inline constexpr bool kReadsWithPlainReader = requires
{
    typename T::TransfersWithEveryBackEnd;
};
template <typename T> inline constexpr bool kReadsWithPlainReader<PPtr<T>> = true;
template <typename T> inline constexpr bool kReadsWithPlainReader<LazyObjectPtr<T>> = true;
template <typename A, typename B>
inline constexpr bool kReadsWithPlainReader<std::pair<A, B>> =
    (SerializeTraits<A>::kIsBasicType || kReadsWithPlainReader<A>)&&(SerializeTraits<B>::kIsBasicType ||
                                                                     kReadsWithPlainReader<B>);
template <> inline constexpr bool kReadsWithPlainReader<AABB> = true;
template <> inline constexpr bool kReadsWithPlainReader<ColorRGBA> = true;
template <> inline constexpr bool kReadsWithPlainReader<ColorRGBA32> = true;
template <> inline constexpr bool kReadsWithPlainReader<Matrix4x4f> = true;
template <> inline constexpr bool kReadsWithPlainReader<Quaternionf> = true;
template <> inline constexpr bool kReadsWithPlainReader<Rectf> = true;
template <> inline constexpr bool kReadsWithPlainReader<Vector2f> = true;
template <> inline constexpr bool kReadsWithPlainReader<Vector3f> = true;
template <> inline constexpr bool kReadsWithPlainReader<Vector4f> = true;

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
    ~SafeBinaryRead();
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
    // Names given here are the routine's own (see the memoised lookups above); a name made from run-time data goes
    // through EnterField.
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
        if (LookUpField("Base", className, nullptr, true) == kNotFound)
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
        if (!EnterArrayFieldAs(kArrayName, "Array", count, true))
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
        if (!EnterArrayFieldAs(kArrayName, "Array", count, true))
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
    // followed by LeaveField. Searches by name every time: for names made at run time.
    int EnterField(const char* name, const char* typeName, ConversionFunction* converter)
    {
        return LookUpField(name, typeName, converter, false);
    }
    void LeaveField();
    // Enters an array field and reads its stored element count into count (left as given when the stored array
    // has no count). False, nothing entered, when the field is absent. A count the object's bytes cannot hold is
    // refused: the reader is flagged and count becomes 0. Followed by LeaveArrayField.
    bool EnterArrayField(const char* name, const char* typeName, SInt32& count)
    {
        return EnterArrayFieldAs(name, typeName, count, false);
    }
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
    // its script class on its root); the rest of the field's lookups search by name. The name must outlive the
    // reader.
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
    // Where a field entry stands with its node's match table.
    enum MemoState : UInt8
    {
        kMemoUnknown,   // no request yet: the table is looked up on the first
        kMemoReplaying, // following a published table
        kMemoRecording, // the first visit: searching, and writing the answers down
        kMemoRecorded,  // recording ended early; what was written is published
        kMemoOff        // searching by name for the rest of the visit
    };
    // How a replay reaches the answer's position from the field found last.
    enum StepKind : UInt8
    {
        kStepByWalking, // walk the stored fields as the search did
        kStepBySize,    // the fields on the way have fixed sizes: add step, then pad to 4 when stepAligns
        kStepAfterEnd,  // the first field on the way varies, the rest are fixed: as kStepBySize from where the
                        // first ends, when its read left that known (FieldEntry::endOf), else by walking
        kStepNone       // not found, and no walk on the way reads anything
    };
    // What a lookup found: the child (the node's end when none), how the search reached it, the answer.
    struct MatchAnswer
    {
        TypeTree::TypeTreeList::const_iterator child;
        ConversionFunction converter;
        SInt32 result;
        bool foundFromCachedChild; // found going on from the field found last, without starting over
        StepKind stepKind;
        bool stepAligns;
        std::size_t step;
    };
    // The requests one visit of a stored node made for one requested type name, in order, with their answers.
    struct MatchTable : TypeTreeReadMemo
    {
        struct Request
        {
            const char* name;
            const char* typeName;
            MatchAnswer answer;
        };
        UInt32 generation = 0;
        // An array's visit repeats its last request, the element "data", once per element.
        bool repeatsLast = false;
        dynamic_array<Request> requests{kMemTypeTree};
    };
    struct FieldEntry
    {
        const TypeTree* type;
        const char* typeName;
        std::size_t bytePosition;
        SInt32 expectedVersion;
        std::size_t cachedBytePosition;
        TypeTree::TypeTreeList::const_iterator cachedChild;
        MatchTable* table; // replaying: published, not changed; recording: owned by the reader
        UInt32 nextRequest;
        MemoState memo;
        bool constantTypeName; // typeName came from a transfer routine, so a table may be keyed by it
        // Where the stored data of the child endOf, starting at endStart, ends (its padding included), as a walk
        // over it would find: noted when its read left that known, so the next field needs no walk over it.
        const TypeTree* endOf;
        std::size_t endStart;
        std::size_t endPosition;
        // Where the entry's own data ends (before its padding), when known from an array's count; else SIZE_MAX.
        std::size_t ownEnd;
        // While replaying: the table's request at nextRequest (clamped to its end) and its end, so that the inline
        // replay reaches the request without going through the table.
        const MatchTable::Request* replayNext;
        const MatchTable::Request* replayEnd;
    };

    // Arrays, so that every use names the one object.
    static constexpr char kArrayName[] = "Array";
    static constexpr char kSizeName[] = "size";
    static constexpr char kDataName[] = "data";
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
        int result;
        std::size_t position = 0;
        if (const MatchAnswer* replayed = ReplayInStep(name, typeName, position))
        {
            result = replayed->result;
            if (result == kNotFound)
                return;
            if constexpr (SerializeTraits<T>::kIsBasicType)
            {
                // A value needs no entry of its own.
                if (result > 0)
                {
                    ReadBasicValueAt(position, data);
                    return;
                }
            }
            if constexpr (kReadsWithPlainReader<T>)
            {
                // Nor does a structure the plain reader reads whole.
                const TypeTree& stored = *replayed->child;
                if (result == kFastPathMatchesType && MatchesRunningTree(stored, data))
                {
                    ReadDirectly(position, std::size_t(stored.m_ByteSize),
                                 [&](auto& reader) { SerializeTraits<T>::Transfer(data, reader); });
                    return;
                }
            }
            if (!PushField(*replayed->child, typeName, position, true))
                return;
            converter = replayed->converter;
        }
        else
        {
            result = LookUpField(name, typeName, &converter, true);
            if (result == kNotFound)
                return;
        }
        if constexpr (kReadsWithPlainReader<T>)
        {
            if (result == kFastPathMatchesType && MatchesRunningTree(*m_Fields.back().type, data))
            {
                const FieldEntry& entry = m_Fields.back();
                ReadDirectly(entry.bytePosition, std::size_t(entry.type->m_ByteSize),
                             [&](auto& reader) { SerializeTraits<T>::Transfer(data, reader); });
                LeaveField();
                return;
            }
        }
        if (result > 0)
            SerializeTraits<T>::Transfer(data, *this);
        else if constexpr (SerializeTraits<T>::kIsBasicType)
        {
            if (converter != nullptr)
                converter(&data, *this);
        }
        LeaveField();
    }

    // The replay's common case, inline: the current field follows a published table, the request is the recorded
    // one, and its place is a fixed step from the field found last (or it is absent and nothing needs walking).
    // Advances the entry as LookUpField would and gives the answer and position; null leaves everything as it was.
    const MatchAnswer* ReplayInStep(const char* name, const char* typeName, std::size_t& position)
    {
        if (m_Fields.empty())
            return nullptr;
        FieldEntry& current = m_Fields.back();
        if (current.memo == kMemoUnknown)
            AttachMatchTable(current);
        if (current.memo != kMemoReplaying || current.replayNext == current.replayEnd)
            return nullptr;
        const MatchTable::Request& request = *current.replayNext;
        if (request.name != name || request.typeName != typeName || request.answer.stepKind == kStepByWalking)
            return nullptr;
        std::size_t from = current.cachedBytePosition;
        if (request.answer.stepKind == kStepAfterEnd)
        {
            // A walk would read the field's counts again; after a failed read it would find zeros there instead.
            if (current.cachedChild == current.type->m_Children.end() || &*current.cachedChild != current.endOf ||
                current.endStart != from || m_Cache.IsOutOfBounds())
                return nullptr;
            from = current.endPosition;
        }
        // An element of the array entered last is placed by its index; one of variable size by walking
        // (LookUpField).
        ArrayPositionEntry* array = nullptr;
        if (current.type->m_IsArray != 0 && request.answer.stepKind != kStepNone &&
            request.answer.child != current.type->m_Children.begin() && !m_Arrays.empty() &&
            m_Arrays.back().fieldDepth == m_Fields.size())
        {
            const TypeTree& element = *request.answer.child;
            if (element.m_ByteSize < 0 || (element.m_MetaFlags & (kAlignAfter | kChildAligns)) != 0)
                return nullptr;
            array = &m_Arrays.back();
        }
        ++current.nextRequest;
        ++current.replayNext;
        if (request.answer.stepKind == kStepNone)
            return &request.answer;
        position = AddSaturating(from, request.answer.step);
        if (request.answer.stepAligns)
            position = position > SIZE_MAX - 3 ? SIZE_MAX : (position + 3) & ~std::size_t(3);
        current.cachedChild = request.answer.child;
        current.cachedBytePosition = position;
        if (array != nullptr)
        {
            const std::uint64_t offset =
                std::uint64_t(array->nextElementIndex) * std::uint64_t(request.answer.child->m_ByteSize);
            position = offset > SIZE_MAX ? SIZE_MAX : AddSaturating(position, std::size_t(offset));
            if (array->nextElementIndex < INT_MAX)
                ++array->nextElementIndex;
        }
        return &request.answer;
    }
    static std::size_t AddSaturating(std::size_t a, std::size_t b) { return b > SIZE_MAX - a ? SIZE_MAX : a + b; }
    // Enters a field named by a transfer routine: the replay's common case inline, else LookUpField.
    int EnterFieldOfConstantName(const char* name, const char* typeName, ConversionFunction* converter)
    {
        std::size_t position = 0;
        const MatchAnswer* replayed = ReplayInStep(name, typeName, position);
        if (replayed == nullptr)
            return LookUpField(name, typeName, converter, true);
        if (converter != nullptr)
            *converter = replayed->converter;
        if (replayed->result == kNotFound || !PushField(*replayed->child, typeName, position, true))
            return kNotFound;
        return replayed->result;
    }
    template <typename T> void ReadBasicValueAt(std::size_t position, T& value)
    {
        if constexpr (std::is_same_v<T, StoredInt>)
            ReadBasicValueAt(position, value.value);
        else
        {
            NoteRead(position, sizeof(T));
            m_Cache.SetPosition(position);
            m_Cache.ReadBytes(&value, sizeof(T));
            if (ConvertEndianess())
                SwapEndianBytes(value);
            SettleStoredBools(&value, 1);
        }
    }

    // Positions the reader on each of count elements in turn; slot(i) gives the element to fill, commit(element)
    // takes it afterwards. Elements of fixed stored size are placed by multiplication (plain values equal to the
    // stored ones in one block read when contiguous is given); others are found by EnterField's element walk.
    template <typename Element, typename Slot, typename Commit>
    void ReadArrayElements(SInt32 count, Element* contiguous, Slot slot, Commit commit)
    {
        if (count <= 0)
            return;
        // The elements' stored node and where the first one starts; the entry is pushed only for reads field by field.
        const char* const typeName = SerializeTraits<Element>::GetTypeString();
        std::size_t start = 0;
        const TypeTree* stored = nullptr;
        int found;
        bool entered = false;
        if (const MatchAnswer* replayed = ReplayInStep(kDataName, typeName, start))
        {
            found = replayed->result;
            stored = found != kNotFound ? &*replayed->child : nullptr;
        }
        else
        {
            found = LookUpField(kDataName, typeName, nullptr, true);
            entered = found != kNotFound;
            if (entered)
            {
                stored = m_Fields.back().type;
                start = m_Fields.back().bytePosition;
            }
        }
        if (found == kFastPathMatchesType)
        {
            const std::size_t size = std::size_t(stored->m_ByteSize);
            if constexpr (SerializeTraits<Element>::kIsBasicType)
            {
                if (contiguous != nullptr && size == sizeof(Element))
                {
                    ReadBulkAt(start, contiguous, std::size_t(count) * sizeof(Element));
                    if (ConvertEndianess() && sizeof(Element) > 1)
                        for (SInt32 i = 0; i < count; ++i)
                            SwapEndianBytes(contiguous[i]);
                    SettleStoredBools(contiguous, std::size_t(count));
                    if (entered)
                        LeaveField();
                    return;
                }
            }
            else if constexpr (kReadsWithPlainReader<Element>)
            {
                if (MatchesRunningTree(*stored, slot(0)))
                {
                    // Elements laid out as the running type lays them out follow one another without gaps.
                    const std::uint64_t bytes = std::uint64_t(count) * std::uint64_t(size);
                    ReadDirectly(start, std::size_t(std::min<std::uint64_t>(bytes, SIZE_MAX)),
                                 [&](auto& reader)
                                 {
                                     for (SInt32 i = 0; i < count; ++i)
                                     {
                                         Element& element = slot(i);
                                         SerializeTraits<Element>::Transfer(element, reader);
                                         commit(element);
                                     }
                                 });
                    if (entered)
                        LeaveField();
                    return;
                }
            }
            if (!entered && !PushField(*stored, typeName, start, true))
                found = kNotFound;
            entered = found != kNotFound;
        }
        if (found == kFastPathMatchesType)
        {
            const std::size_t depth = m_Fields.size() - 1;
            const std::size_t size = std::size_t(stored->m_ByteSize);
            for (SInt32 i = 0; i < count; ++i)
            {
                FieldEntry& entry = m_Fields[depth];
                RestartVisit(entry);
                entry.bytePosition = entry.cachedBytePosition = start + std::size_t(i) * size;
                entry.cachedChild = entry.type->m_Children.begin();
                Element& element = slot(i);
                SerializeTraits<Element>::Transfer(element, *this);
                commit(element);
            }
            LeaveField();
            return;
        }
        if (entered)
            LeaveField();
        // The probe above took element 0's place; the element walk starts from the first element again.
        if (!m_Arrays.empty())
            m_Arrays.back().nextElementIndex = 0;
        for (SInt32 i = 0; i < count; ++i)
        {
            Element& element = slot(i);
            Transfer(element, kDataName);
            commit(element);
        }
    }

    // True when the stored subtree (fixed size, no padding) is the running type's own tree for data, so the plain
    // reader may read it. Worked out once per stored node, running type and transfer flags.
    template <typename T> bool MatchesRunningTree(const TypeTree& stored, T& data)
    {
        // Writable, so that no two types' keys are ever folded into one.
        static char sTypeKey = 0;
        const int known = FindRunningTreeMatch(stored, &sTypeKey, m_Flags);
        if (known >= 0)
            return known != 0;
        TypeTree running;
        TypeTreeBuilder builder(running, m_Flags);
        builder.Transfer(data, stored.m_Name.c_str());
        return PublishRunningTreeMatch(stored, &sTypeKey, m_Flags, running);
    }
    // Reads [position, position + size) with the plain reader of the data's byte order, through this reader's
    // cursor; read(reader) transfers the values.
    template <typename Read> void ReadDirectly(std::size_t position, std::size_t size, Read read)
    {
        NoteRead(position, size);
        if (ConvertEndianess())
            ReadDirectlyWith<BinaryReadSwapped>(position, read);
        else
            ReadDirectlyWith<BinaryRead>(position, read);
    }
    template <class Reader, typename Read> void ReadDirectlyWith(std::size_t position, Read& read)
    {
        Reader reader(m_Flags);
        reader.GetCache().TakeCursorOf(m_Cache);
        reader.GetCache().SetPosition(position);
        read(reader);
        m_Cache.TakeCursorOf(reader.GetCache());
    }
    // -1 when not yet worked out, else whether the stored node matches the running type keyed by typeKey.
    static int FindRunningTreeMatch(const TypeTree& stored, const void* typeKey, UInt32 flags);
    // Compares and publishes the answer; returns it.
    static bool PublishRunningTreeMatch(const TypeTree& stored, const void* typeKey, UInt32 flags,
                                        const TypeTree& running);

    // EnterField and the reader's own lookups; constantName says the names come from a transfer routine, so the
    // match table may answer.
    int LookUpField(const char* name, const char* typeName, ConversionFunction* converter, bool constantName);
    bool EnterArrayFieldAs(const char* name, const char* typeName, SInt32& count, bool constantName);
    // The search by name from the current field's cached child, then from its first child under old names too.
    MatchAnswer SearchField(FieldEntry& current, const char* name, const char* typeName, std::size_t& position);
    // Looks the published table of the entry's node and type name up, or starts recording one.
    void AttachMatchTable(FieldEntry& current);
    // The recorded answer for the request, or null when the table cannot answer (the entry then searches).
    const MatchAnswer* ReplayedAnswer(FieldEntry& current, const char* name, const char* typeName);
    // The walks the search made to reach answer, without comparing names; false when the entry's state is not
    // the recorded one after all.
    bool ReplayWalk(const FieldEntry& current, const MatchAnswer& answer, std::size_t& position);
    void RecordAnswer(FieldEntry& current, const char* name, const char* typeName, const MatchAnswer& answer);
    // How a replay of answer, made from the entry's state before the request, reaches its position.
    static StepKind StepOf(const FieldEntry& current, const MatchAnswer& answer, std::size_t& step, bool& aligns);
    // Ends the entry's memo use: a recording is published (or dropped when empty); the state becomes next.
    void FinishMemo(FieldEntry& entry, MemoState next);
    // An array element entry about to be reused for the next element.
    void RestartVisit(FieldEntry& entry);
    // Frees recordings still owned by the field stack.
    void DropRecordings();
    static void DestroyMatchTable(TypeTreeReadMemo* memo);
    // False when the stack cannot grow (out of memory): the field is then treated as absent.
    bool PushField(const TypeTree& type, const char* typeName, std::size_t position, bool constantName)
    {
        FieldEntry* entry = m_Fields.push_back();
        if (entry == nullptr)
            return false;
        // A type name given at run time may not name the same type the next time it is seen at this address.
        *entry = FieldEntry{&type,
                            typeName,
                            position,
                            1,
                            position,
                            type.m_Children.begin(),
                            nullptr,
                            0,
                            constantName ? kMemoUnknown : kMemoOff,
                            constantName,
                            nullptr,
                            0,
                            0,
                            SIZE_MAX,
                            nullptr,
                            nullptr};
        return true;
    }
    // The position after the entry's stored data (its padding included) when its read has made it known without a
    // walk: an array by its checked count of fixed-size elements, a structure by the known ends and fixed sizes of
    // its fields from the one read last. False when unknown.
    bool KnownEnd(const FieldEntry& entry, std::size_t& end) const;
    // The position after node's stored data at position, reading array counts from the data.
    std::size_t WalkStoredField(const TypeTree& node, std::size_t position);
    // Checks a stored count of elements shaped like element at position; false (reader flagged) when it is
    // negative or needs more bytes than the object has left.
    bool CheckStoredCount(SInt32 count, const TypeTree* element, std::size_t position);
    SInt32 ReadSInt32At(std::size_t position);
    void ReadStoredBytes(void* buffer, std::size_t size);
    void ReadBulkAt(std::size_t position, void* buffer, std::size_t size);
    void NoteRead(std::size_t position, std::size_t size)
    {
        const std::size_t end = position + size < position ? SIZE_MAX : position + size;
        if (end > m_FurthestEnd)
            m_FurthestEnd = end;
    }
    // The position after a raw block's count, or none when the field is absent.
    bool EnterTypelessDataAt(const char* name, SInt32& count, std::size_t& dataPosition, bool constantName);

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
    // Raw, so that making a reader per object does not clear them: entries are written when pushed.
    alignas(FieldEntry) unsigned char m_InlineFields[kInlineFieldDepth * sizeof(FieldEntry)];
    alignas(ArrayPositionEntry) unsigned char m_InlineArrays[kInlineArrayDepth * sizeof(ArrayPositionEntry)];
};
