/*
 * Reads stored data by the type tree that was saved with it, so that fields may have moved, been
 * renamed or changed type since. Init sets the root node and byte window; LookUpField then matches
 * a requested name and type against the children of the innermost open field, works out the byte
 * position and pushes an entry, which LeaveField pops after the value is read. Array entries in
 * m_Arrays follow the element index alongside. Answers to constant names are recorded per visit,
 * published on the tree node and replayed later. Registrations of renames and converters belong
 * before loading starts.
 */
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Serialize/StoredBytesCursor.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
// Stops at SIZE_MAX instead of wrapping, so a huge stored count gives a position past the data and
// not a low one that looks valid.
std::size_t SaturatingAdd(std::size_t a, std::uint64_t b)
{
    // The comparison is made in 64 bits before b is narrowed, so where size_t has 32 bits no high
    // bits of b are lost unnoticed.
    return b > std::uint64_t(SIZE_MAX - a) ? SIZE_MAX : a + std::size_t(b);
}

// Rounds up to a multiple of four, counted from position zero and not from the base position: 5
// gives 8, and 8 stays 8. The three highest values would wrap to zero and give SIZE_MAX instead.
std::size_t AlignTo4(std::size_t position)
{
    return position > SIZE_MAX - 3 ? SIZE_MAX : (position + 3) & ~std::size_t(3);
}

// A node whose stored bytes can be stepped over by its size: fixed, and no padding inside. Sizes other than the
// documented -1 that are negative count as variable too, so that no position ever moves backwards.
bool HasFixedUnalignedSize(const TypeTree& node)
{
    return node.m_ByteSize >= 0 && (node.m_MetaFlags & (kAlignAfter | kChildAligns)) == 0;
}

// Allows kAlignAfter, because WalkStoredField adds that padding itself after the size. An array of
// such nodes still can't be stepped over as count times size, since each element may be padded.
bool HasFixedSizeForWalking(const TypeTree& node)
{
    return node.m_ByteSize >= 0 && (node.m_MetaFlags & kChildAligns) == 0;
}

// The fewest bytes node's stored data can take (padding aside): what a stored count is checked against.
std::uint64_t MinimumStoredBytes(const TypeTree& node)
{
    if (HasFixedSizeForWalking(node))
        return std::uint64_t(node.m_ByteSize);
    // An array may be empty, which leaves just its 4-byte count. A structure of a 4-byte integer
    // and an array therefore takes at least 8 bytes.
    if (node.m_IsArray != 0)
        return 4;
    std::uint64_t sum = 0;
    for (const TypeTree& child : node.m_Children)
        sum += MinimumStoredBytes(child);
    return sum;
}

// Field and type names are compared for every field read; most comparisons fail on the first characters, which
// strcmp sees without measuring the requested name first.
bool NameIs(const EngineString& stored, const char* name)
{
    return std::strcmp(stored.c_str(), name) == 0;
}

// The keys are plain pointers, so they are ordered by their text. The containers keep the pointers
// without copying the characters, which means that registered names must outlive the registries.
struct CStringLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};
using NamePair = std::pair<const char*, const char*>;
struct CStringPairLess
{
    bool operator()(const NamePair& a, const NamePair& b) const
    {
        // The second names decide only when the first ones are equal, which gives the strict order
        // the maps need.
        const int first = std::strcmp(a.first, b.first);
        return first != 0 ? first < 0 : std::strcmp(a.second, b.second) < 0;
    }
};
using OldFieldNames = EngineSet<const char*, CStringLess>;

// Filled at start-up, before any loading thread exists, and only read afterwards.
struct Registries
{
    // Maps a stored type name to the names it may be read as. It is a multimap because one stored
    // name can serve several: PPtr<FileTexture> is read as both PPtr<Texture2D> and PPtr<Texture>.
    EngineMultiMap<const char*, const char*, CStringLess> renamedTypes{
        STLAllocator<std::pair<const char* const, const char*>>(kMemSerialization)};
    // The key is the class name with the new field name, and the value is the set of old names
    // that the field may be stored under.
    EngineMap<NamePair, OldFieldNames, CStringPairLess> renamedFields{
        STLAllocator<std::pair<const NamePair, OldFieldNames>>(kMemSerialization)};
    // The key is the stored type name followed by the requested one; a conversion in the other
    // direction needs its own entry.
    EngineMap<NamePair, ConversionFunction, CStringPairLess> converters{
        STLAllocator<std::pair<const NamePair, ConversionFunction>>(kMemSerialization)};
    // Keeps a second call from adding the built-in renames again, which the multimap would hold as
    // duplicates.
    bool builtInsRegistered = false;
};

// Moves on with every registration: match tables recorded before answer from older registries.
std::atomic<UInt32> g_RegistryGeneration{0};

Registries& GetRegistries()
{
    // Built on first use, so registrations made by static initializers elsewhere find it ready
    // whatever the order of initialization.
    static Registries registries;
    return registries;
}

// --- Conversions ---
// Integers: the stored value is read with its own type and converted as C++ converts integers: signed types widen
// with sign extension, unsigned ones with zeros, narrowing keeps the low bits, and a bool destination gets 1 for
// any non-zero value. A stored bool is read as its raw byte ("copy" into byte-sized destinations).
template <typename Stored, typename Requested> bool ConvertInteger(void* destination, SafeBinaryRead& reader)
{
    // The value comes from the innermost open field, so a converter has to run between entering
    // that field and leaving it.
    Stored stored = 0;
    reader.ReadValue(stored);
    Requested converted;
    // A stored UInt32 of 300 becomes 44 as UInt8 (300 - 256) and true as bool; a stored SInt32 of
    // -1 becomes the largest value as UInt64.
    if constexpr (std::is_same_v<Requested, bool>)
        converted = stored != 0;
    else
        converted = static_cast<Requested>(stored);
    // The destination is untyped: it needs room for sizeof(Requested) bytes, and copying them
    // makes no demand on its alignment.
    std::memcpy(destination, &converted, sizeof(converted));
    return true;
}

// A double holds any float value exactly, so there is no rounding or range case to handle here.
bool ConvertFloatToDouble(void* destination, SafeBinaryRead& reader)
{
    float stored = 0.0f;
    reader.ReadValue(stored);
    const double converted = stored;
    std::memcpy(destination, &converted, sizeof(converted));
    return true;
}

bool ConvertDoubleToFloat(void* destination, SafeBinaryRead& reader)
{
    double stored = 0.0;
    reader.ReadValue(stored);
    // Rounds to the nearest float; magnitudes beyond the float range become infinities rather than undefined.
    float converted;
    // Infinities and NaN fail isfinite and go through the plain cast, which keeps them. A finite
    // 1e39 becomes infinity, and so does a value just above the largest float, which would
    // otherwise have rounded down to it.
    if (std::isfinite(stored) && std::fabs(stored) > double(std::numeric_limits<float>::max()))
        converted = stored > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    else
        converted = static_cast<float>(stored);
    std::memcpy(destination, &converted, sizeof(converted));
    return true;
}

// The integer type names: stored name, the type it is read as, the type it is written as when requested.
#define TAVIX_INTEGER_TYPE_NAMES(X)                                                                                    \
    X("UInt64", UInt64, UInt64)                                                                                        \
    X("SInt32", SInt32, SInt32)                                                                                        \
    X("int", SInt32, SInt32)                                                                                           \
    X("UInt32", UInt32, UInt32)                                                                                        \
    X("unsigned int", UInt32, UInt32)                                                                                  \
    X("UInt16", UInt16, UInt16)                                                                                        \
    X("SInt16", SInt16, SInt16)                                                                                        \
    X("UInt8", UInt8, UInt8)                                                                                           \
    X("SInt8", SInt8, SInt8)                                                                                           \
    X("char", SInt8, SInt8)                                                                                            \
    X("bool", UInt8, bool)

// Registers one stored name against all eleven names in the list. Stored is the type that name is
// read as, so "bool" reads a byte while a request for "bool" writes a real bool.
template <typename Stored> void RegisterIntegerConvertersFrom(const char* storedName)
{
#define TAVIX_REGISTER_TO(NAME, STORED, REQUESTED)                                                                     \
    SafeBinaryRead::RegisterConverter(storedName, NAME, &ConvertInteger<Stored, REQUESTED>);
    TAVIX_INTEGER_TYPE_NAMES(TAVIX_REGISTER_TO)
#undef TAVIX_REGISTER_TO
}

// Crosses the list with itself, giving 121 pairs. Pairs of equal names are harmless extras:
// SearchField compares the names before it looks for a converter. Pairs such as "int" and "SInt32"
// do matter, since those names count as different types.
void RegisterIntegerConverters()
{
#define TAVIX_REGISTER_FROM(NAME, STORED, REQUESTED) RegisterIntegerConvertersFrom<STORED>(NAME);
    TAVIX_INTEGER_TYPE_NAMES(TAVIX_REGISTER_FROM)
#undef TAVIX_REGISTER_FROM
}

// --- Memos on stored nodes ---
enum : UInt32
{
    // Both kinds hang in the same list on a node, and the kind decides which type a memo is cast
    // to, so the values must differ.
    kMatchTableMemo = 1,
    kRunningTreeMatchMemo = 2
};

// Whether a stored node is the running type's own tree, for one type and set of transfer flags.
struct RunningTreeMatch : TypeTreeReadMemo
{
    // Part of what identifies the memo together with its key, because the running type's tree can
    // depend on the transfer flags.
    UInt32 flags = 0;
    bool matches = false;
};

// The list knows memos by their base type, so each carries the function that deletes it as its
// real type and under the label it was allocated with.
void DestroyRunningTreeMatch(TypeTreeReadMemo* memo)
{
    TAVIX_DELETE(static_cast<RunningTreeMatch*>(memo), kMemTypeTree);
}

// A visit of a node may make at most this many recorded requests; later ones search by name.
constexpr std::size_t kMaxRecordedRequests = 1024;
// A node keeps at most this many tables (one per requested type name, and longer ones replacing shorter).
constexpr int kMaxTablesPerNode = 8;
} // namespace

// Serves as the destroy function of published tables, and is called directly for tables that no
// node has taken over.
void SafeBinaryRead::DestroyMatchTable(TypeTreeReadMemo* memo)
{
    TAVIX_DELETE(static_cast<MatchTable*>(memo), kMemTypeTree);
}

SafeBinaryRead::SafeBinaryRead(UInt32 flags)
    : TransferBase(flags), m_BasePosition(0), m_BaseSize(0), m_FurthestEnd(0), m_OldBaseType(nullptr),
      m_Fields(TempLabelOf(kMemSerialization)), m_Arrays(TempLabelOf(kMemSerialization))
{
    // Both stacks start out in storage inside the reader itself, so the usual nesting depth needs
    // no separate allocation. The clear after wrapping leaves them empty.
    FieldEntry* fields = reinterpret_cast<FieldEntry*>(m_InlineFields);
    m_Fields.wrap_external(fields, fields + kInlineFieldDepth);
    m_Fields.clear();
    ArrayPositionEntry* arrays = reinterpret_cast<ArrayPositionEntry*>(m_InlineArrays);
    m_Arrays.wrap_external(arrays, arrays + kInlineArrayDepth);
    m_Arrays.clear();
}

// Fields may still be open when reading was broken off; their unpublished tables belong to nobody
// else and would leak.
SafeBinaryRead::~SafeBinaryRead()
{
    DropRecordings();
}

// Readies the reader for another object. The recordings are dropped first, because clearing
// m_Fields would lose the pointers to them. The root node is kept by pointer and must live as long
// as the reading goes on.
void SafeBinaryRead::Init(const TypeTree& storedRoot, std::size_t basePosition, std::size_t baseSize, UInt32 flags)
{
    DropRecordings();
    m_OldBaseType = &storedRoot;
    m_BasePosition = basePosition;
    m_BaseSize = baseSize;
    m_FurthestEnd = basePosition;
    m_Flags = flags;
    m_Fields.clear();
    m_Arrays.clear();
}

// Fields can be read out of stored order, so the cursor may stand before bytes that were read
// earlier; the further of the two ends counts.
std::size_t SafeBinaryRead::End()
{
    const std::size_t position = m_Cache.End();
    return std::max(position, m_FurthestEnd);
}

// Walks the whole tree, so fields that nobody asked for are included, unlike in End. The walk
// moves the cursor wherever it has to read an array count.
std::size_t SafeBinaryRead::StoredEnd()
{
    return m_OldBaseType != nullptr ? WalkStoredField(*m_OldBaseType, m_BasePosition) : m_BasePosition;
}

// Finds the stored child for a request by name and sets position to its first byte. With stored
// fields a, b, c of 4, 4 and 8 bytes at position 100 and b found last at 104, asking for c walks b
// to 108, while asking for a runs to the end and starts over at 100.
SafeBinaryRead::MatchAnswer SafeBinaryRead::SearchField(FieldEntry& current, const char* name, const char* typeName,
                                                        std::size_t& position)
{
    const TypeTree& node = *current.type;
    const auto end = node.m_Children.end();
    MatchAnswer answer{end, nullptr, kNotFound, true, kStepByWalking, false, 0};

    // Fields requested in stored order are found by going on from the one found last.
    position = current.cachedBytePosition;
    // This is the field found last and not the one after it, so asking for the same field again,
    // as array elements do, finds it with no walk.
    auto child = current.cachedChild;
    for (; child != end; ++child)
    {
        if (NameIs(child->m_Name, name))
            break;
        position = WalkStoredField(*child, position);
    }
    // Otherwise from the start, also under the field's old names.
    if (child == end)
    {
        // Old names count in this second pass only. The first child in stored order that has
        // either the name or one of its old names wins.
        answer.foundFromCachedChild = false;
        const OldFieldNames* oldNames = nullptr;
        const Registries& registries = GetRegistries();
        // The class is the type name the reading code asked for, not the stored one, so renames
        // are registered under the current class name.
        auto renamed = registries.renamedFields.find(NamePair(current.typeName, name));
        if (renamed != registries.renamedFields.end())
            oldNames = &renamed->second;
        position = current.bytePosition;
        for (child = node.m_Children.begin(); child != end; ++child)
        {
            if (NameIs(child->m_Name, name) || (oldNames != nullptr && oldNames->count(child->m_Name.c_str()) != 0))
                break;
            position = WalkStoredField(*child, position);
        }
        if (child == end)
            return answer;
    }
    answer.child = child;
    // Of the types that may be read directly, those with a fixed size and no padding get the
    // fast-path result, since their values can be placed by size alone.
    if (NameIs(child->m_Type, typeName) || IsCompatibleType(child->m_Type.c_str(), typeName))
        answer.result = HasFixedUnalignedSize(*child) ? kFastPathMatchesType : kMatchesType;
    else
    {
        // The field exists with another type. The converter may be null, and then it is left to
        // the caller what to do with the entered field.
        answer.result = kNotFoundDifferentType;
        answer.converter = FindConverter(child->m_Type.c_str(), typeName);
    }
    return answer;
}

// Picks the memo state for a new visit: replay a table of this type name and registry generation,
// record a new one, or do without when the node holds too many.
void SafeBinaryRead::AttachMatchTable(FieldEntry& current)
{
    const UInt32 generation = g_RegistryGeneration.load(std::memory_order_acquire);
    current.nextRequest = 0;
    int tables = 0;
    for (const TypeTreeReadMemo* memo = current.type->FirstReadMemo(); memo != nullptr; memo = memo->next)
    {
        if (memo->kind != kMatchTableMemo)
            continue;
        // Tables of other type names and older generations count as well, so the limit bounds all
        // tables that a node gathers.
        ++tables;
        const MatchTable* table = static_cast<const MatchTable*>(memo);
        // The key is compared as a pointer, not as text, which is why RestartVisit turns the memo
        // off for type names that aren't constant.
        if (memo->key == current.typeName && table->generation == generation)
        {
            // Casting const away just fits the member's type: a published table is shared, and
            // nothing writes to it while the state is kMemoReplaying.
            current.table = const_cast<MatchTable*>(table);
            current.memo = kMemoReplaying;
            current.replayNext = table->requests.begin();
            current.replayEnd = table->requests.end();
            return;
        }
    }
    if (tables >= kMaxTablesPerNode)
    {
        current.memo = kMemoOff;
        return;
    }
    // Until FinishMemo publishes it, the table belongs to this entry alone and may be changed
    // freely.
    current.table = TAVIX_NEW(MatchTable, kMemTypeTree)();
    current.table->destroy = &DestroyMatchTable;
    current.table->kind = kMatchTableMemo;
    current.table->key = current.typeName;
    current.table->generation = generation;
    current.memo = kMemoRecording;
}

// Returns the recorded answer if this visit repeats the recorded requests in the same order, or
// null when the caller must search by name. The names are compared as pointers, so equal text at
// another address merely costs a search.
const SafeBinaryRead::MatchAnswer* SafeBinaryRead::ReplayedAnswer(FieldEntry& current, const char* name,
                                                                  const char* typeName)
{
    if (current.memo == kMemoUnknown)
        AttachMatchTable(current);
    if (current.memo != kMemoReplaying)
        return nullptr;

    const MatchTable& table = *current.table;
    const std::size_t count = table.requests.size();
    std::size_t index = current.nextRequest;
    // With three requests recorded and the last one repeating, requests 3, 4 and so on all use
    // index 2. The table isn't empty here, since RecordAnswer sets the flag at two requests or
    // more.
    if (index >= count && table.repeatsLast)
        index = count - 1;
    if (index < count)
    {
        const MatchTable::Request& request = table.requests[index];
        if (request.name == name && request.typeName == typeName)
        {
            ++current.nextRequest;
            // Keeps replayNext in step with nextRequest, but at the end of the requests once the
            // repeated answer has carried nextRequest past them.
            current.replayNext = table.requests.begin() + std::min<std::size_t>(current.nextRequest, count);
            return &request.answer;
        }
        // This visit asks in another order than the recorded one, so the rest of it is searched by
        // name; the shared table stays as it is.
        current.memo = kMemoOff;
        return nullptr;
    }
    // This visit asks for more than the recorded one did: record a longer table, starting from a copy.
    if (count >= kMaxRecordedRequests)
    {
        current.memo = kMemoOff;
        return nullptr;
    }
    // The published table may be in use by other readers, so it is copied and not extended. All
    // its requests have been replayed by now, so the answer that the caller searches for next
    // lands right after the copied ones.
    MatchTable* longer = TAVIX_NEW(MatchTable, kMemTypeTree)();
    longer->destroy = &DestroyMatchTable;
    longer->kind = kMatchTableMemo;
    longer->key = table.key;
    longer->generation = table.generation;
    longer->requests = table.requests;
    current.table = longer;
    current.memo = kMemoRecording;
    return nullptr;
}

// Works out the position for a recorded answer. Which child matches depends on the tree alone, but
// the bytes before it depend on the array counts in this data, so the fields on the way are walked
// again.
bool SafeBinaryRead::ReplayWalk(const FieldEntry& current, const MatchAnswer& answer, std::size_t& position)
{
    const TypeTree& node = *current.type;
    const auto end = node.m_Children.end();
    position = current.cachedBytePosition;
    auto child = current.cachedChild;
    if (answer.foundFromCachedChild)
    {
        for (; child != answer.child; ++child)
        {
            // The recorded child lies before the field found last, so going forward can't reach
            // it; the caller then searches by name.
            if (child == end)
                return false;
            position = WalkStoredField(*child, position);
        }
        return true;
    }
    // The search went on to the last field before starting over; its walks read the counts of the fields on the
    // way, so they are made again.
    for (; child != end; ++child)
        position = WalkStoredField(*child, position);
    position = current.bytePosition;
    for (child = node.m_Children.begin(); child != answer.child; ++child)
        position = WalkStoredField(*child, position);
    return true;
}

// Sums up the way from the field found last to the answer, so that a replay can add a constant and
// skip the walk. It reads current.cachedChild and so must run before LookUpField moves that on.
// From a 4-byte field over another of 4 bytes, the step is 8.
SafeBinaryRead::StepKind SafeBinaryRead::StepOf(const FieldEntry& current, const MatchAnswer& answer, std::size_t& step,
                                                bool& aligns)
{
    step = 0;
    aligns = false;
    const auto begin = current.type->m_Children.begin();
    const auto end = current.type->m_Children.end();
    if (answer.result == kNotFound)
    {
        // The search walked every field; with none that reads a count, replaying it changes nothing.
        for (auto child = begin; child != end; ++child)
            if (!HasFixedSizeForWalking(*child))
                return kStepByWalking;
        return kStepNone;
    }
    if (!answer.foundFromCachedChild)
        return kStepByWalking;
    // Fixed sizes add up as long as padding comes at most after the last field on the way. The first field may
    // vary in a structure (not in an array, whose element is placed by its index): its read may leave its end known.
    StepKind kind = kStepBySize;
    for (auto child = current.cachedChild; child != answer.child; ++child)
    {
        // The step then counts just the fields after this first one and is to be added to its end,
        // once that is known.
        if (child == current.cachedChild && !HasFixedSizeForWalking(*child) && current.type->m_IsArray == 0)
        {
            kind = kStepAfterEnd;
            continue;
        }
        // Padding depends on the position, so nothing can be added to the constant after it: a
        // 1-byte aligned field ends at 12 when it starts at 8, but also when it starts at 11. The
        // limit on step keeps the sum from overflowing.
        if (aligns || !HasFixedSizeForWalking(*child) || step > SIZE_MAX / 2)
            return kStepByWalking;
        step += std::size_t(child->m_ByteSize);
        aligns = child->AlignsAfter();
    }
    return kind;
}

// Tells where a field ends without reading any counts, from what its visit has already learned.
// Returns false if a part of variable size remains whose end isn't known.
bool SafeBinaryRead::KnownEnd(const FieldEntry& entry, std::size_t& end) const
{
    const TypeTree& node = *entry.type;
    // Fixed sizes are stepped over without a walk anyway; a failed cursor makes a walk read zeros.
    if (HasFixedSizeForWalking(node) || m_Cache.IsOutOfBounds())
        return false;
    std::size_t position;
    if (node.m_IsArray != 0)
    {
        // SIZE_MAX stands for an end that EnterArrayFieldAs couldn't work out.
        if (entry.ownEnd == SIZE_MAX)
            return false;
        position = entry.ownEnd;
    }
    else
    {
        position = entry.cachedBytePosition;
        for (auto child = entry.cachedChild; child != node.m_Children.end(); ++child)
        {
            // The end noted by LeaveField holds only for the same child at the same start. If that
            // child ended at 24 and a 4-byte field follows, the structure ends at 28.
            if (child == entry.cachedChild && &*child == entry.endOf && position == entry.endStart)
                position = entry.endPosition;
            else if (HasFixedSizeForWalking(*child))
            {
                position = SaturatingAdd(position, std::uint64_t(child->m_ByteSize));
                if (child->AlignsAfter())
                    position = AlignTo4(position);
            }
            else
                return false;
        }
    }
    end = node.AlignsAfter() ? AlignTo4(position) : position;
    return true;
}

// Appends a searched answer to the table being recorded. It has to be called before the field
// found last is moved on, because StepOf measures from there.
void SafeBinaryRead::RecordAnswer(FieldEntry& current, const char* name, const char* typeName,
                                  const MatchAnswer& answer)
{
    if (current.memo != kMemoRecording)
        return;
    MatchTable& table = *current.table;
    if (table.requests.size() >= kMaxRecordedRequests)
    {
        // The table is kept for publishing but takes no further requests; the visit goes on by
        // searching.
        current.memo = kMemoRecorded;
        return;
    }
    MatchTable::Request* request = table.requests.push_back();
    // No room could be had for another request; what is recorded so far remains a valid, shorter
    // table.
    if (request == nullptr)
    {
        current.memo = kMemoRecorded;
        return;
    }
    *request = MatchTable::Request{name, typeName, answer};
    request->answer.stepKind = StepOf(current, answer, request->answer.step, request->answer.stepAligns);
    ++current.nextRequest;
    // The second element of an array answers as the first one did, and so do all after it.
    const std::size_t count = table.requests.size();
    // Two equal data requests in a row are enough to answer for arrays of any length, so the table
    // doesn't grow with the element count.
    if (current.type->m_IsArray != 0 && name == kDataName && count >= 2)
    {
        const MatchTable::Request& before = table.requests[count - 2];
        if (before.name == name && before.typeName == typeName && before.answer.child == answer.child &&
            before.answer.result == answer.result && before.answer.foundFromCachedChild && answer.foundFromCachedChild)
        {
            table.repeatsLast = true;
            current.memo = kMemoRecorded;
        }
    }
}

// Ends the entry's use of its table. A recorded table passes to the node for later visits, an
// empty one is destroyed, and a replayed one already belongs to the node, so just the pointer is
// dropped.
void SafeBinaryRead::FinishMemo(FieldEntry& entry, MemoState next)
{
    if (entry.memo == kMemoRecording || entry.memo == kMemoRecorded)
    {
        if (entry.table->requests.empty())
            DestroyMatchTable(entry.table);
        else
            entry.type->PublishReadMemo(entry.table);
    }
    entry.table = nullptr;
    entry.memo = next;
}

// Makes the entry ready for another visit: it publishes what was recorded and forgets the ends
// learned, which held for the earlier data.
void SafeBinaryRead::RestartVisit(FieldEntry& entry)
{
    FinishMemo(entry, entry.constantTypeName ? kMemoUnknown : kMemoOff);
    entry.nextRequest = 0;
    entry.endOf = nullptr;
    entry.ownEnd = SIZE_MAX;
}

// Destroys unfinished tables where FinishMemo would publish them. The state is reset too, so a
// second call finds nothing left to destroy.
void SafeBinaryRead::DropRecordings()
{
    for (FieldEntry& entry : m_Fields)
    {
        if (entry.memo == kMemoRecording || entry.memo == kMemoRecorded)
            DestroyMatchTable(entry.table);
        entry.table = nullptr;
        entry.memo = kMemoOff;
    }
}

// Enters a child of the innermost field, or the root if none is open. Any result but kNotFound
// leaves an entry on the stack, also when the type differs, and the caller must match it with
// LeaveField.
int SafeBinaryRead::LookUpField(const char* name, const char* typeName, ConversionFunction* converter,
                                bool constantName)
{
    if (converter != nullptr)
        *converter = nullptr;

    if (m_Fields.empty())
    {
        // A root name that differs is reported but doesn't stop the reading, and the root's type
        // name isn't compared at all.
        if (m_OldBaseType == nullptr)
            return kNotFound;
        if (m_OldBaseType->m_Name != name)
            AssertString("name != m_OldBaseType->m_Name");
        return PushField(*m_OldBaseType, typeName, m_BasePosition, constantName) ? kMatchesType : kNotFound;
    }

    FieldEntry& current = m_Fields.back();
    const TypeTree& node = *current.type;

    std::size_t position = 0;
    MatchAnswer answer;
    const MatchAnswer* replayed = nullptr;
    // Tables hold names by pointer, so a name that may not be constant ends the recording; what
    // came before it is still published.
    if (constantName)
        replayed = ReplayedAnswer(current, name, typeName);
    else if (current.memo != kMemoOff)
        FinishMemo(current, kMemoOff);
    if (replayed != nullptr && ReplayWalk(current, *replayed, position))
        answer = *replayed;
    else
    {
        // The replay went astray. Turning the memo off keeps later requests from being answered
        // out of the same table, and the search below sets position afresh.
        if (replayed != nullptr)
            current.memo = kMemoOff;
        answer = SearchField(current, name, typeName, position);
        RecordAnswer(current, name, typeName, answer);
    }
    // The field found last stays as it was, so a request for a missing field doesn't make the next
    // one start over.
    if (answer.result == kNotFound)
        return kNotFound;
    const auto child = answer.child;
    // For an array this remains the place of element 0, since the element's offset is added to the
    // local position only. Storing the offset position here would count it twice for the next
    // element.
    current.cachedChild = child;
    current.cachedBytePosition = position;

    // An element of the array entered last: its place follows from the element index.
    if (node.m_IsArray != 0 && child != node.m_Children.begin() && !m_Arrays.empty() &&
        m_Arrays.back().fieldDepth == m_Fields.size())
    {
        // The depth check makes sure that this entry belongs to the current array and not to an
        // outer one, and the size child was ruled out because it has no index.
        ArrayPositionEntry& array = m_Arrays.back();
        const SInt32 index = array.nextElementIndex;
        if (!HasFixedUnalignedSize(*child))
        {
            SInt32 walked = 0;
            std::size_t walkPosition = position;
            // Going on from the last element placed makes reading in order cheap: element 5 after
            // element 4 takes one walk, not five. When the cached index is greater, the walk
            // starts from element 0.
            if (index >= array.cachedElementIndex)
            {
                walked = array.cachedElementIndex;
                walkPosition = array.cachedBytePosition;
            }
            // Stops once the cursor has failed, so that damaged data can't cause a long run of
            // useless walks.
            for (; walked < index && !m_Cache.IsOutOfBounds(); ++walked)
                walkPosition = WalkStoredField(*child, walkPosition);
            array.cachedElementIndex = index;
            array.cachedBytePosition = walkPosition;
            position = walkPosition;
        }
        else
            position = SaturatingAdd(position, std::uint64_t(index) * std::uint64_t(child->m_ByteSize));
        // Stays at INT_MAX, because going beyond it would overflow a signed integer.
        if (array.nextElementIndex < INT_MAX)
            ++array.nextElementIndex;
    }

    if (!PushField(*child, typeName, position, constantName))
        return kNotFound;
    if (converter != nullptr)
        *converter = answer.converter;
    return answer.result;
}

// Closes the innermost field, publishes its recording and hands its end to the parent if that is
// known. With no field open it does nothing.
void SafeBinaryRead::LeaveField()
{
    if (m_Fields.empty())
        return;
    FieldEntry& left = m_Fields.back();
    FinishMemo(left, kMemoOff);
    std::size_t end = 0;
    // Must come before the pop, which ends the life of the entry; the node and the start are
    // copied out for the same reason. The root has no parent to tell.
    const bool known = m_Fields.size() >= 2 && KnownEnd(left, end);
    const TypeTree* node = left.type;
    const std::size_t start = left.bytePosition;
    m_Fields.pop_back();
    // The structure's next field then starts where this one ends, with no walk over it.
    if (known)
    {
        FieldEntry& parent = m_Fields.back();
        // Array elements are left out, since they are placed by index. The start must agree as
        // well, so that the end is noted for the very field the parent found last.
        if (parent.type->m_IsArray == 0 && parent.cachedChild != parent.type->m_Children.end() &&
            &*parent.cachedChild == node && parent.cachedBytePosition == start)
        {
            parent.endOf = node;
            parent.endStart = start;
            parent.endPosition = end;
        }
    }
}

// Enters an array field, reads its element count and starts the element index at 0. After true the
// caller must call LeaveArrayField; after false nothing stays open.
bool SafeBinaryRead::EnterArrayFieldAs(const char* name, const char* typeName, SInt32& count, bool constantName)
{
    const int found =
        constantName ? EnterFieldOfConstantName(name, typeName, nullptr) : LookUpField(name, typeName, nullptr, false);
    if (found == kNotFound)
        return false;
    // Copied, because entering the size field pushes onto m_Fields and may move its entries.
    const std::size_t arrayPosition = m_Fields.back().bytePosition;
    const TypeTree& arrayNode = *m_Fields.back().type;

    // Starts from the caller's value, so count comes back unchanged if the array has no size
    // field.
    SInt32 stored = count;
    ConversionFunction converter = nullptr;
    int sizeFound;
    std::size_t sizePosition = SIZE_MAX;
    // On replay the size is read straight from its position, with no entry pushed for it.
    if (const MatchAnswer* replayed = ReplayInStep(kSizeName, "SInt32", sizePosition))
    {
        sizeFound = replayed->result;
        if (sizeFound > 0)
            ReadBasicValueAt(sizePosition, stored);
        else if (sizeFound < 0)
        {
            // A converter reads from the innermost field, so here the size field has to be entered
            // after all.
            if (PushField(*replayed->child, "SInt32", sizePosition, true))
            {
                if (replayed->converter != nullptr)
                    replayed->converter(&stored, *this);
                LeaveField();
            }
            else
                sizeFound = kNotFound;
        }
    }
    else
    {
        sizeFound = LookUpField(kSizeName, "SInt32", &converter, true);
        if (sizeFound > 0)
        {
            sizePosition = m_Fields.back().bytePosition;
            ReadValue(stored);
        }
        else if (sizeFound < 0 && converter != nullptr)
            converter(&stored, *this);
        if (sizeFound != kNotFound)
            LeaveField();
    }
    std::size_t ownEnd = SIZE_MAX;
    if (sizeFound != kNotFound)
    {
        // With fewer than two children the last one would be the size field and not an element.
        const TypeTree* element = arrayNode.m_Children.size() >= 2 ? &arrayNode.m_Children.back() : nullptr;
        const std::size_t dataPosition = SaturatingAdd(arrayPosition, 4);
        // A count that the remaining bytes can't hold makes the array empty, so callers may
        // allocate by the count returned.
        if (!CheckStoredCount(stored, element, dataPosition))
            stored = 0;
        // A count read as stored where a walk reads it, of elements a walk steps over by size: the array's end.
        else if (sizeFound > 0 && sizePosition == arrayPosition && element != nullptr &&
                 (stored == 0 || HasFixedUnalignedSize(*element)))
            ownEnd = SaturatingAdd(dataPosition, std::uint64_t(stored) * std::uint64_t(element->m_ByteSize));
    }
    // An array at 100 with 3 elements of 8 unpadded bytes ends at 104 + 24 = 128. Padding after
    // the array itself isn't included; KnownEnd adds it.
    m_Fields.back().ownEnd = ownEnd;
    ArrayPositionEntry* array = m_Arrays.push_back();
    if (array == nullptr)
    {
        LeaveField();
        return false;
    }
    *array = ArrayPositionEntry{0, 0, INT_MAX, m_Fields.size()};
    count = stored;
    return true;
}

// Counterpart of a successful EnterArrayFieldAs. Both stacks must be popped together, or the depth
// check in LookUpField would compare against the wrong array.
void SafeBinaryRead::LeaveArrayField()
{
    if (!m_Arrays.empty())
        m_Arrays.pop_back();
    LeaveField();
}

// Returns 1 or 0 for a match already decided, or -1 if none has been published for this type and
// these flags.
int SafeBinaryRead::FindRunningTreeMatch(const TypeTree& stored, const void* typeKey, UInt32 flags)
{
    for (const TypeTreeReadMemo* memo = stored.FirstReadMemo(); memo != nullptr; memo = memo->next)
    {
        if (memo->kind != kRunningTreeMatchMemo || memo->key != typeKey)
            continue;
        const RunningTreeMatch* match = static_cast<const RunningTreeMatch*>(memo);
        if (match->flags == flags)
            return match->matches ? 1 : 0;
    }
    return -1;
}

// Decides whether the stored tree equals the running one and keeps the answer on the stored node.
// A negative answer is published too, so that the comparison needn't be repeated.
bool SafeBinaryRead::PublishRunningTreeMatch(const TypeTree& stored, const void* typeKey, UInt32 flags,
                                             const TypeTree& running)
{
    // Every node fixed and unpadded on both sides, so that stepping by sizes and reading in order agree.
    const bool matches = HasFixedUnalignedSize(running) && IsEqualTypeTree(stored, running);
    RunningTreeMatch* match = TAVIX_NEW(RunningTreeMatch, kMemTypeTree)();
    match->destroy = &DestroyRunningTreeMatch;
    match->kind = kRunningTreeMatchMemo;
    match->key = typeKey;
    match->flags = flags;
    match->matches = matches;
    stored.PublishReadMemo(match);
    return matches;
}

// Tells whether count elements can lie between position and the end of the window. If not, it
// marks the cursor as failed, which also stops the loops that walk elements.
bool SafeBinaryRead::CheckStoredCount(SInt32 count, const TypeTree* element, std::size_t position)
{
    const std::size_t end = SaturatingAdd(m_BasePosition, m_BaseSize);
    const std::uint64_t left = position < end ? std::uint64_t(end - position) : 0;
    // At least one byte is charged per element; otherwise elements with no stored bytes would let
    // any count through.
    const std::uint64_t elementBytes =
        element != nullptr ? std::max<std::uint64_t>(MinimumStoredBytes(*element), 1) : 1;
    if (StoredBytesCursor::CountFits(count, elementBytes, left))
        return true;
    // A check of one byte more than is left trips the cursor's own range test and message.
    const std::uint64_t needed = count < 0 ? left + 1 : std::uint64_t(count) * elementBytes;
    // With 10 bytes left, 3 elements of 4 bytes are noted as a read of 12. A negative count has no
    // size of its own and is noted as one byte more than is left.
    NoteRead(position, std::size_t(std::min<std::uint64_t>(needed, SIZE_MAX)));
    m_Cache.CheckRange(position, std::size_t(left) + 1);
    return false;
}

// Finds a raw byte block and leaves the field again at once, so the caller gets the count and
// position but has nothing to close.
bool SafeBinaryRead::EnterTypelessDataAt(const char* name, SInt32& count, std::size_t& dataPosition, bool constantName)
{
    count = 0;
    if (!EnterArrayFieldAs(name, "TypelessData", count, constantName))
        return false;
    dataPosition = SaturatingAdd(m_Fields.back().bytePosition, 4);
    LeaveArrayField();
    return true;
}

SInt32 SafeBinaryRead::EnterTypelessData(const char* name)
{
    SInt32 count = 0;
    std::size_t dataPosition = 0;
    if (!EnterTypelessDataAt(name, count, dataPosition, false))
        return 0;
    // ReadBytes goes on from the cursor and not from a field's start, so nothing else may move the
    // cursor between this call and the reads that follow.
    m_Cache.SetPosition(dataPosition);
    return count;
}

void SafeBinaryRead::ReadBytes(std::size_t size, void* buffer)
{
    // Nothing is skipped in this case: the cursor stays where it was.
    if (size == 0 || buffer == nullptr)
        return;
    NoteRead(m_Cache.Position(), size);
    m_Cache.ReadBulk(buffer, size);
}

void SafeBinaryRead::TransferTypeless(const char* name, dynamic_array<UInt8>& bytes, TransferMetaFlags metaFlags)
{
    (void)metaFlags;
    SInt32 count = 0;
    std::size_t dataPosition = 0;
    if (!EnterTypelessDataAt(name, count, dataPosition, true))
        return;
    // An empty block and a failed allocation both end with an empty array, whereas a field that
    // isn't found leaves bytes untouched.
    if (count <= 0 || !bytes.resize_raw(UInt32(count)))
    {
        bytes.clear();
        return;
    }
    ReadBulkAt(dataPosition, bytes.data(), std::size_t(count));
}

// Returns the position just after node's stored data, padding included. An array at 100 with 3
// unpadded elements of 2 bytes ends at 104 + 6 = 110, or at 112 if it aligns. Counts are read on
// the way, which moves the cursor.
std::size_t SafeBinaryRead::WalkStoredField(const TypeTree& node, std::size_t position)
{
    if (HasFixedSizeForWalking(node))
        position = SaturatingAdd(position, std::uint64_t(node.m_ByteSize));
    else if (node.m_IsArray != 0)
    {
        const SInt32 count = ReadSInt32At(position);
        position = SaturatingAdd(position, 4);
        const TypeTree* element = node.m_Children.empty() ? nullptr : &node.m_Children.back();
        // After a count that can't be right, the position stays just behind the count.
        if (element != nullptr && count != 0 && CheckStoredCount(count, element, position))
        {
            if (HasFixedUnalignedSize(*element))
                position = SaturatingAdd(position, std::uint64_t(count) * std::uint64_t(element->m_ByteSize));
            else
                for (SInt32 i = 0; i < count && !m_Cache.IsOutOfBounds(); ++i)
                    position = WalkStoredField(*element, position);
        }
    }
    else
    {
        for (const TypeTree& child : node.m_Children)
            position = WalkStoredField(child, position);
    }
    if (node.AlignsAfter())
        position = AlignTo4(position);
    return position;
}

// Reads a count in the byte order of the running machine, whichever order it was stored in. The
// cursor is left behind the value.
SInt32 SafeBinaryRead::ReadSInt32At(std::size_t position)
{
    SInt32 value = 0;
    NoteRead(position, sizeof(value));
    m_Cache.SetPosition(position);
    m_Cache.ReadValue(value);
    if (ConvertEndianess())
        SwapEndianBytes(value);
    return value;
}

// Reads from the start of the innermost field, or of the window if none is open, so calling it
// twice gives the same bytes. The byte order is left as stored.
void SafeBinaryRead::ReadStoredBytes(void* buffer, std::size_t size)
{
    const std::size_t position = m_Fields.empty() ? m_BasePosition : m_Fields.back().bytePosition;
    NoteRead(position, size);
    m_Cache.SetPosition(position);
    m_Cache.ReadBytes(buffer, size);
}

// Takes its position from the caller, which lets it read a block whose field has already been
// left. The bytes are not swapped.
void SafeBinaryRead::ReadBulkAt(std::size_t position, void* buffer, std::size_t size)
{
    NoteRead(position, size);
    m_Cache.SetPosition(position);
    m_Cache.ReadBulk(buffer, size);
}

// Applies to the innermost open field, so it has to follow the entering of the structure whose
// version it states.
void SafeBinaryRead::SetExpectedVersion(SInt32 version)
{
    if (!m_Fields.empty())
        m_Fields.back().expectedVersion = version;
}

// With no field open there is nothing to differ, so the answer is true, whereas the two checks for
// particular versions below answer false.
bool SafeBinaryRead::StoredVersionIsExpected() const
{
    return m_Fields.empty() || m_Fields.back().type->m_Version == m_Fields.back().expectedVersion;
}

bool SafeBinaryRead::StoredVersionIs(SInt32 version) const
{
    return !m_Fields.empty() && m_Fields.back().type->m_Version == version;
}

bool SafeBinaryRead::StoredVersionAtMost(SInt32 version) const
{
    return !m_Fields.empty() && m_Fields.back().type->m_Version <= version;
}

// Points into the stored tree, which the caller doesn't own; null until the root has been entered.
const TypeTree* SafeBinaryRead::GetCurrentStoredType() const
{
    return m_Fields.empty() ? nullptr : m_Fields.back().type;
}

void SafeBinaryRead::SetCurrentTypeName(const char* typeName)
{
    if (m_Fields.empty())
        return;
    // The recorded answers looked renamed fields up under the old name.
    FinishMemo(m_Fields.back(), kMemoOff);
    m_Fields.back().typeName = typeName;
    m_Fields.back().constantTypeName = false;
}

void SafeBinaryRead::RegisterRenamedType(const char* oldTypeName, const char* newTypeName)
{
    Registries& registries = GetRegistries();
    registries.renamedTypes.emplace(oldTypeName, newTypeName);
    // Raised after the entry is in place, so tables recorded without it no longer match in
    // AttachMatchTable.
    g_RegistryGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// Several old names may be registered for one field; they gather in one set under the class and
// the new name.
void SafeBinaryRead::RegisterRenamedField(const char* className, const char* oldFieldName, const char* newFieldName)
{
    Registries& registries = GetRegistries();
    auto found = registries.renamedFields.find(NamePair(className, newFieldName));
    if (found == registries.renamedFields.end())
        found =
            registries.renamedFields
                .emplace(NamePair(className, newFieldName), OldFieldNames(STLAllocator<const char*>(kMemSerialization)))
                .first;
    found->second.insert(oldFieldName);
    g_RegistryGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void SafeBinaryRead::RegisterConverter(const char* storedTypeName, const char* requestedTypeName,
                                       ConversionFunction function)
{
    Registries& registries = GetRegistries();
    // A later registration for the same pair replaces the earlier one.
    registries.converters[NamePair(storedTypeName, requestedTypeName)] = function;
    g_RegistryGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// Works in one direction and for a single step: a stored "map" is read as "vector" but not the
// reverse, and the built-in renames don't chain "vector_map" by way of "map" to "vector". Equal
// names aren't covered, so callers compare those first.
bool SafeBinaryRead::IsCompatibleType(const char* storedTypeName, const char* requestedTypeName)
{
    // Any stored persistent pointer may be read where a pointer to a script class is asked for.
    if (std::strncmp(requestedTypeName, "PPtr<$", 6) == 0 && std::strncmp(storedTypeName, "PPtr<", 5) == 0)
        return true;
    const auto& renamedTypes = GetRegistries().renamedTypes;
    const auto range = renamedTypes.equal_range(storedTypeName);
    for (auto it = range.first; it != range.second; ++it)
        if (std::strcmp(it->second, requestedTypeName) == 0)
            return true;
    return false;
}

// Null means that no conversion is registered for this pair in this direction.
ConversionFunction SafeBinaryRead::FindConverter(const char* storedTypeName, const char* requestedTypeName)
{
    const auto& converters = GetRegistries().converters;
    auto found = converters.find(NamePair(storedTypeName, requestedTypeName));
    return found != converters.end() ? found->second : nullptr;
}

// Needs to run before reading starts; until then neither the renames nor the integer and
// floating-point conversions below are known.
void SafeBinaryRead::RegisterRenamedTypesAndConverters()
{
    Registries& registries = GetRegistries();
    if (registries.builtInsRegistered)
        return;
    registries.builtInsRegistered = true;

    // Each pair is the stored name, then the requested one. A pair merely lets the field be read
    // directly; the children inside it are still matched by their own names and types.
    static const char* const kRenamedTypes[][2] = {
        {"PPtr<TransformComponent>", "PPtr<Transform>"},
        {"PPtr<FileTexture>", "PPtr<Texture2D>"},
        {"PPtr<FileTexture>", "PPtr<Texture>"},
        {"PPtr<Animation>", "PPtr<AnimationClip>"},
        {"PPtr<GOComponent>", "PPtr<Component>"},
        {"PPtr<Script>", "PPtr<TextAsset>"},
        {"UniqueIdentifier", "GUID"},
        {"Vector3f", "Vector2f"},
        {"Vector3f", "Vector4f"},
        {"vector_set", "set"},
        {"vector_map", "map"},
        {"map", "vector"},
        {"set", "vector"},
        {"list", "vector"},
        {"deque", "vector"},
        {"dynamic_array", "vector"},
        {"TypelessData", "dynamic_array"},
        {"tricky_vector", "vector"},
        {"PPtr<DataTemplate>", "PPtr<Prefab>"},
        {"PPtr<EditorExtension>", "PPtr<Object>"},
    };
    for (const auto& renamed : kRenamedTypes)
        RegisterRenamedType(renamed[0], renamed[1]);

    // Integers convert among themselves, and float and double to each other; none of these
    // registrations crosses between the two groups.
    RegisterIntegerConverters();
    RegisterConverter("float", "double", &ConvertFloatToDouble);
    RegisterConverter("double", "float", &ConvertDoubleToFloat);
}
