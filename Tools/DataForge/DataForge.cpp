/*
 * Builds a serialized file image from live objects and stored layouts, in a chosen format version
 * and byte order. Callers first fill the tables of objects, pointers, externals and script fields;
 * a write then turns each object into its own byte array, places the arrays, describes them in a
 * metadata block and joins everything behind a header. Type trees serve twice: they are stored for
 * readers and they steer the byte swapping. While objects are written, a thread-local table and a
 * temporary hook turn instance IDs into file and path IDs.
 */
#include "Tools/DataForge/DataForge.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/MemoryCacheWriter.h"
#include "Runtime/Serialize/SwapEndianBytes.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tools/DataForge/ForgeScriptFields.h"
#include "Tools/DataForge/TypeTreeByteSwap.h"

#include <cstring>
#include <fstream>

namespace
{
constexpr UInt32 kObjectAlignment = 8;

// The alignment must be a power of two, since the mask clears the low bits: AlignUp(13, 8) is 20 &
// ~7 = 16, and 16 stays 16.
UInt64 AlignUp(UInt64 value, UInt64 alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// Appends numbers in the file's byte order and zero-terminated strings to a byte array.
class ByteSink
{
public:
    ByteSink(dynamic_array<UInt8>& out, bool swap) : m_Out(out), m_Swap(swap) {}

    void Bytes(const void* data, std::size_t size)
    {
        const UInt32 at = m_Out.size();
        // Growing to at least twice the capacity keeps many small appends from reallocating each
        // time.
        if (at + size > m_Out.capacity())
            m_Out.reserve(UInt32(std::max<std::size_t>(at + size, std::size_t(m_Out.capacity()) * 2)));
        m_Out.resize_raw(UInt32(at + size));
        // An empty source may come with a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (size != 0)
            std::memcpy(m_Out.data() + at, data, size);
    }
    template <typename T> void Number(T value)
    {
        // The value is a by-value copy, so swapping it leaves the caller's number alone.
        if (m_Swap)
            SwapEndianBytes(value);
        Bytes(&value, sizeof(T));
    }
    void String(const EngineString& text) { Bytes(text.c_str(), text.size() + 1); }
    // Pads up to an absolute size of the array, not by a count; an array already that long is left
    // as it is.
    void ZerosTo(std::size_t size)
    {
        while (m_Out.size() < size)
            Number(UInt8(0));
    }
    // Stores the most significant byte first whatever m_Swap says, because the header numbers do
    // not follow the file's byte order.
    static void BigEndianUInt32(UInt8* at, UInt32 value)
    {
        at[0] = UInt8(value >> 24);
        at[1] = UInt8(value >> 16);
        at[2] = UInt8(value >> 8);
        at[3] = UInt8(value);
    }

private:
    dynamic_array<UInt8>& m_Out;
    bool m_Swap;
};

// The forge's pointer table, reached by the pointer hook while one file is written.
thread_local const EngineMap<SInt32, SerializedPPtr>* t_PointerMap = nullptr;

void InstanceIDToForgedPPtr(SInt32 instanceID, SerializedPPtr& pointer)
{
    // An instance ID without an entry in the table is written as the null pointer {0, 0}, and the
    // write goes on.
    pointer = {0, 0};
    if (t_PointerMap == nullptr)
        return;
    auto found = t_PointerMap->find(instanceID);
    if (found != t_PointerMap->end())
        pointer = found->second;
}

// Installs the forge's pointer hook for one write and restores the hooks that were registered.
class ScopedPointerHook
{
public:
    explicit ScopedPointerHook(const EngineMap<SInt32, SerializedPPtr>& map) : m_Previous(GetPersistentManagerHooks())
    {
        // Starting from a copy of the registered hooks keeps the others working; only the pointer
        // conversion is replaced. The registered table is a member, so this object must stay in
        // place until its destructor restores the old one.
        if (m_Previous != nullptr)
            m_Hooks = *m_Previous;
        m_Hooks.InstanceIDToSerializedPPtr = &InstanceIDToForgedPPtr;
        t_PointerMap = &map;
        SetPersistentManagerHooks(&m_Hooks);
    }
    ~ScopedPointerHook()
    {
        SetPersistentManagerHooks(m_Previous);
        t_PointerMap = nullptr;
    }
    ScopedPointerHook(const ScopedPointerHook&) = delete;
    ScopedPointerHook& operator=(const ScopedPointerHook&) = delete;

private:
    const PersistentManagerHooks* m_Previous;
    PersistentManagerHooks m_Hooks = {};
};

// One object's finished data. typeID equals classID for a fixed layout and is negative for a
// layout that follows the instance; the object table stores both.
struct WrittenObject
{
    SInt32 pathID;
    SInt32 classID;
    SInt32 typeID;
    dynamic_array<UInt8> bytes;
};

// Renumbers the node and everything below it in pre-order, as the builder numbers them, from next on.
void RenumberTypeTree(TypeTree& node, SInt32& next)
{
    node.m_Index = next++;
    for (TypeTree& child : node.m_Children)
        RenumberTypeTree(child, next);
}

SInt32 CountTypeTreeNodes(const TypeTree& node)
{
    SInt32 count = 1;
    for (const TypeTree& child : node.m_Children)
        count += CountTypeTreeNodes(child);
    return count;
}

// Appends the nodes of the script fields to the behaviour's tree, as the engine's transfer describes them inside the
// record's root after the behaviour's own fields.
void AppendScriptFieldNodes(TypeTree& root, const ScriptFieldForge& fields, UInt32 flags)
{
    TypeTree appended;
    TypeTreeBuilder builder(appended, flags);
    // The root is entered without kChildAligns, so if the flag is set after LeaveNode it came from
    // the script fields.
    builder.EnterNode(root.m_Name.c_str(), root.m_Type.c_str(), nullptr, root.m_MetaFlags & ~UInt32(kChildAligns));
    fields.Describe(builder);
    builder.LeaveNode();
    // The number of existing nodes is the next free index when numbering starts at zero: a tree of
    // 5 nodes uses 0 to 4, so the first added node gets 5.
    SInt32 next = CountTypeTreeNodes(root);
    for (const TypeTree& child : appended.m_Children)
    {
        TypeTree& added = root.AddChild();
        added = child;
        RenumberTypeTree(added, next);
        // -1 marks a size that is not fixed. One such child makes the whole root -1, and later
        // children cannot turn it back into a number.
        if (added.m_ByteSize == -1 || root.m_ByteSize == -1)
            root.m_ByteSize = -1;
        else
            root.m_ByteSize += added.m_ByteSize;
    }
    root.m_MetaFlags |= appended.m_MetaFlags & kChildAligns;
}

// The stored fields grow with the version: 4 has only the path, 5 puts the GUID and type before
// it, and 6 puts the second name before those.
void WriteExternal(ByteSink& sink, const ExternalFileReference& external, UInt32 version)
{
    if (version >= 6)
        sink.String(external.m_SecondName);
    if (version >= 5)
    {
        for (UInt32 word : external.m_Guid)
            sink.Number(word);
        sink.Number(external.m_Type);
    }
    sink.String(external.m_PathName);
}
} // namespace

DataForge::DataForge() = default;
DataForge::~DataForge() = default;

// Keeps a bare pointer, so the object must outlive the last write. A path ID already in use is
// refused before either table changes. File ID 0 in the pointer entry stands for the forged file
// itself.
bool DataForge::AddObject(SInt32 pathID, Object& object)
{
    if (m_Objects.count(pathID) != 0)
        return false;
    m_Objects[pathID] = {pathID, &object, nullptr, 0};
    m_PointerMap[object.GetInstanceID()] = {0, pathID};
    return true;
}

// There is no live object here, hence no instance ID and no pointer entry. The layout is shared,
// so it stays alive as long as the forge needs it.
bool DataForge::AddObjectInLayout(SInt32 pathID, SInt32 classID, std::shared_ptr<const ForgeStoredLayout> layout)
{
    if (m_Objects.count(pathID) != 0 || layout == nullptr)
        return false;
    m_Objects[pathID] = {pathID, nullptr, std::move(layout), classID};
    return true;
}

void DataForge::AddExternal(const ExternalFileReference& reference)
{
    m_Externals.push_back(reference);
}

// Uses the same table as AddObject, so the later of two calls for one instance ID decides where
// its pointers lead.
void DataForge::MapExternalObject(SInt32 instanceID, SInt32 fileID, SInt32 pathID)
{
    m_PointerMap[instanceID] = {fileID, pathID};
}

// Stores a copy, so changes the caller makes to fields afterwards have no effect; a second call
// for the same behaviour replaces the first.
void DataForge::SetScriptFields(const Object& behaviour, const ScriptFieldForge& fields)
{
    m_ScriptFields[behaviour.GetInstanceID()] = std::make_shared<const ScriptFieldForge>(fields);
}

// Works in four passes: write the objects, place them, build the metadata, then join the file. The
// metadata needs the placements, and the header needs the metadata's size. Failures up to the size
// check leave out untouched, though resource images may already have been cleared or filled.
bool DataForge::WriteToMemory(const DataForgeOptions& options, dynamic_array<UInt8>& out) const
{
    const UInt32 version = options.formatVersion;
    if (version < kMinimumSerializedFileVersion || version > kCurrentSerializedFileVersion ||
        options.dataAlignment < kObjectAlignment || (options.dataAlignment & (options.dataAlignment - 1)) != 0)
        return false;
    const bool swap = options.bigEndian;
    for (dynamic_array<UInt8>* image : {options.gpuResourceImage, options.streamedResourceImage})
    {
        if (image == nullptr)
            continue;
        // A big-endian write is refused as soon as an image is given, before either image has been
        // cleared.
        if (swap)
            return false;
        image->clear();
    }

    // Each object's data and, per type, the tree it was written with: the class ID names the type of a class whose
    // layout is fixed; each distinct layout of a class whose layout follows the instance gets a negative type ID.
    EngineVector<WrittenObject> objects;
    EngineMap<SInt32, TypeTree> trees;
    SInt32 nextInstanceTypeID = -1;
    // Writes one object's fields into its own bytes, turned to the file's byte order along its tree.
    auto writeObject = [&](SInt32 pathID, SInt32 classID, SInt32 typeID, const TypeTree& tree, auto writeFields)
    {
        WrittenObject written{pathID, classID, typeID, dynamic_array<UInt8>(kMemSerialization)};
        // The writer fills written.bytes through its cache, so the bytes are complete only after
        // CompleteWriting succeeds; swapping must come after it.
        MemoryCacheWriter sink(written.bytes);
        // The swap flag tells classes that keep numbers in raw blocks, which the type tree cannot turn, to write
        // those blocks in the file's byte order themselves.
        BinaryWrite transfer(kReadWriteFromSerializedFile | (swap ? UInt32(kSwapEndianess) : 0u));
        transfer.GetCache().Init(&sink);
        writeFields(transfer);
        if (!transfer.GetCache().CompleteWriting())
            return false;
        if (swap && !SwapObjectBytesByTypeTree(tree, written.bytes.data(), written.bytes.size()))
            return false;
        // Objects are appended in the order of m_Objects, and the placement and metadata passes
        // below rely on this index staying the same.
        objects.push_back(std::move(written));
        return true;
    };
    {
        // The hook covers just the object writes; the block's end restores the old hooks, on an
        // early return as well.
        ScopedPointerHook hook(m_PointerMap);
        for (const auto& [pathID, forged] : m_Objects)
        {
            if (forged.layout != nullptr)
            {
                // The first layout met for a class ID supplies the tree for all objects of that
                // ID, so layouts sharing an ID must describe the same fields.
                auto tree = trees.find(forged.layoutClassID);
                if (tree == trees.end())
                {
                    tree = trees.emplace(forged.layoutClassID, TypeTree()).first;
                    forged.layout->BuildTree(tree->second);
                }
                if (!writeObject(pathID, forged.layoutClassID, forged.layoutClassID, tree->second,
                                 [&layout = forged.layout](BinaryWrite& transfer) { layout->Write(transfer); }))
                    return false;
                continue;
            }
            Object& object = *forged.object;
            const SInt32 classID = object.GetClassID();
            auto scriptFields = m_ScriptFields.find(object.GetInstanceID());
            const ScriptFieldForge* fields =
                scriptFields != m_ScriptFields.end() ? scriptFields->second.get() : nullptr;
            SInt32 typeID = classID;
            auto tree = trees.end();
            if (object.HasPerInstanceTypeTree())
            {
                // The tree is built for this instance first, script fields included, and only then
                // compared, since two objects of one class may differ in their script fields
                // alone.
                TypeTree own;
                GenerateTypeTree(object, own, kNoTransferInstructionFlags);
                if (fields != nullptr)
                    AppendScriptFieldNodes(own, *fields, kNoTransferInstructionFlags);
                // Keys are sorted, so negative type IDs come first and the scan can stop at the
                // first class ID. Two behaviours with equal trees share -1; a third with other
                // fields gets -2.
                for (auto known = trees.begin(); known != trees.end() && known->first < 0 && tree == trees.end();
                     ++known)
                {
                    if (IsEqualTypeTree(known->second, own))
                        tree = known;
                }
                if (tree == trees.end())
                    tree = trees.emplace(nextInstanceTypeID--, std::move(own)).first;
                typeID = tree->first;
            }
            else
            {
                tree = trees.find(classID);
                if (tree == trees.end())
                {
                    tree = trees.emplace(classID, TypeTree()).first;
                    GenerateTypeTree(object, tree->second, kNoTransferInstructionFlags);
                }
            }
            // Format 3 trees keep no meta flags, so they cannot tell a reader where padding lies.
            if (version == 3 && options.storeTypeTrees && (tree->second.m_MetaFlags & kChildAligns) != 0)
                return false;
            if (!writeObject(pathID, classID, typeID, tree->second,
                             [&](BinaryWrite& transfer)
                             {
                                 transfer.AttachResourceImage(options.gpuResourceImage,
                                                              ResourceImage::kResourceImageGPU);
                                 transfer.AttachResourceImage(options.streamedResourceImage,
                                                              ResourceImage::kResourceImageStreamed);
                                 // The behaviour's own fields go first and the script fields after
                                 // them, the order in which AppendScriptFieldNodes extends the
                                 // tree; the byte swap walks the data in that order.
                                 object.TransferWrite(transfer);
                                 if (fields != nullptr)
                                     fields->Write(transfer);
                             }))
                return false;
        }
    }

    // Object placement, relative to the start of the object data.
    EngineVector<UInt64> starts;
    // Only the starts are aligned; the last object gets no padding. Objects of 13 and 5 bytes
    // start at 0 and 16 and give a dataSize of 21.
    UInt64 dataSize = 0;
    for (const WrittenObject& object : objects)
    {
        dataSize = AlignUp(dataSize, kObjectAlignment);
        starts.push_back(dataSize);
        dataSize += object.bytes.size();
    }

    // Before format 9 the objects follow the header and their starts count from the file's start.
    const UInt64 firstObject = version >= 9 ? 0 : AlignUp(kSerializedFileHeaderSize, kObjectAlignment);

    dynamic_array<UInt8> metadata(kMemSerialization);
    ByteSink meta(metadata, swap);
    if (version >= 7)
        meta.String(options.versionString);
    if (version >= 8)
        meta.Number(options.targetPlatform);
    if (options.storeTypeTrees)
    {
        meta.Number(SInt32(trees.size()));
        for (const auto& [typeID, tree] : trees)
        {
            meta.Number(typeID);
            // Appends straight to metadata, past the sink. The order still holds because the sink
            // buffers nothing and looks up the array's size on each append.
            WriteTypeTree(tree, metadata, SInt32(version), swap);
        }
    }
    else
        meta.Number(SInt32(0));
    // Formats before 7 have no flag to announce long path IDs, so the option is ignored there.
    const bool longPathIDs = options.longPathIDs && version >= 7;
    if (version >= 7)
        meta.Number(SInt32(longPathIDs ? 1 : 0));
    meta.Number(SInt32(objects.size()));
    for (std::size_t i = 0; i < objects.size(); ++i)
    {
        if (longPathIDs)
            meta.Number(SInt64(objects[i].pathID));
        else
            meta.Number(objects[i].pathID);
        // From format 9 on, firstObject is 0 and the start counts from the data offset. A value
        // too large for 32 bits never reaches the output, because the file size check below
        // rejects the write.
        meta.Number(SInt32(firstObject + starts[i]));
        meta.Number(SInt32(objects[i].bytes.size()));
        // This must match a key of the tree list above, so a reader can find the layout; the class
        // ID follows separately because a negative type ID does not name the class.
        meta.Number(objects[i].typeID);
        meta.Number(UInt16(objects[i].classID));
        meta.Number(UInt16(0));
    }
    meta.Number(SInt32(m_Externals.size()));
    for (const ExternalFileReference& external : m_Externals)
        WriteExternal(meta, external, version);
    if (version >= 5)
        meta.String(options.userInformation);

    // Header, then the parts in the format's order.
    out.clear();
    ByteSink file(out, swap);
    UInt8 header[kSerializedFileHeaderSize] = {};
    UInt64 dataOffset = 0;
    UInt64 metadataSize;
    UInt64 fileSize;
    // From format 9 on the metadata precedes the objects and the data starts at an aligned offset:
    // with a dataAlignment of 4096, a header and metadata of 1000 bytes together put it at 4096.
    // Older formats put the metadata last.
    if (version >= 9)
    {
        metadataSize = metadata.size();
        dataOffset = AlignUp(kSerializedFileHeaderSize + metadataSize, options.dataAlignment);
        fileSize = dataOffset + dataSize;
        header[16] = swap ? 1 : 0;
    }
    else
    {
        // The extra byte is the byte order mark written just before the metadata at the end of the
        // file; newer formats keep it in header[16].
        metadataSize = metadata.size() + 1;
        fileSize = firstObject + dataSize + metadataSize;
    }
    // Offsets and sizes are stored as signed 32-bit numbers, so this is the largest file they can
    // describe. Here out has already been cleared.
    if (fileSize > 0x7fffffffu)
        return false;
    ByteSink::BigEndianUInt32(header + 0, UInt32(metadataSize));
    ByteSink::BigEndianUInt32(header + 4, UInt32(fileSize));
    ByteSink::BigEndianUInt32(header + 8, version);
    ByteSink::BigEndianUInt32(header + 12, UInt32(dataOffset));
    if (!out.reserve(UInt32(fileSize)))
        return false;
    file.Bytes(header, sizeof(header));
    if (version >= 9)
        file.Bytes(metadata.data(), metadata.size());
    const UInt64 objectBase = version >= 9 ? dataOffset : firstObject;
    for (std::size_t i = 0; i < objects.size(); ++i)
    {
        // Fills the gap left by alignment; before the first object this also covers the space
        // between the header or metadata and the data.
        file.ZerosTo(std::size_t(objectBase + starts[i]));
        file.Bytes(objects[i].bytes.data(), objects[i].bytes.size());
    }
    // Matters when there are no objects: the loop above then pads nothing, yet fileSize counts the
    // bytes up to the start of the data.
    file.ZerosTo(std::size_t(objectBase + dataSize));
    if (version < 9)
    {
        file.Number(UInt8(swap ? 1 : 0));
        file.Bytes(metadata.data(), metadata.size());
    }
    // Checks the bytes really appended against the size computed beforehand and already stored in
    // the header.
    return out.size() == fileSize;
}

// The whole image is built in memory first, so a refused write leaves an existing file at the path
// as it was.
bool DataForge::WriteToFile(const EngineString& path, const DataForgeOptions& options) const
{
    dynamic_array<UInt8> bytes(kMemSerialization);
    if (!WriteToMemory(options, bytes))
        return false;
    std::ofstream stream(path.c_str(), std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffered bytes, so the state is read afterwards; it also reports a
    // failed open or write.
    stream.close();
    return !stream.fail();
}
