/*
 * Runs an object's transfer routine against in-memory back ends to save, load, copy or scan it.
 * Copying chains the first two: source to temporary buffer, buffer to destination, then the
 * destination's follow-up calls. Scanning uses the remap back end instead, with a functor that
 * hands each ID back unchanged and uses the calls just to discover references.
 */
#include "Runtime/Serialize/TransferUtility.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/MemoryCacheReader.h"
#include "Runtime/Serialize/MemoryCacheWriter.h"
#include "Runtime/Serialize/TransferFunctions/BinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

void WriteObjectToBuffer(Object& object, dynamic_array<UInt8>& buffer, UInt32 flags)
{
    // Starts from an empty array under the same memory label, so that its final size can be
    // compared with the written position.
    buffer = dynamic_array<UInt8>(buffer.label());
    MemoryCacheWriter sink(buffer);
    BinaryWrite transfer(flags);
    transfer.GetCache().Init(&sink);
    object.TransferWrite(transfer);
    // Taken before CompleteWriting, this is the size the array must have once writing is complete.
    std::size_t written = transfer.GetCache().GetPosition();
    if (!transfer.GetCache().CompleteWriting() || buffer.size() != written)
        ErrorString("Error while writing serialized data.");
}

void ReadObjectFromBuffer(Object& object, const dynamic_array<UInt8>& buffer, UInt32 flags)
{
    MemoryCacheReader source(buffer);
    BinaryRead transfer(flags);
    transfer.GetCache().Init(source, 0, buffer.size());
    object.TransferRead(transfer);
    std::size_t end = transfer.GetCache().End();
    // A reader that left the array has stopped moving, so its position alone does not show it.
    if (end > buffer.size() || transfer.GetCache().IsOutOfBounds())
        ErrorString("Error while reading serialized data.");
}

void CopySerializedState(Object& source, Object& destination)
{
    dynamic_array<UInt8> buffer(TempLabelOf(kMemSerialization));
    // Both passes use the same flags: the buffer carries no description of its layout, so the
    // reader has to walk the fields exactly as the writer did.
    WriteObjectToBuffer(source, buffer, 0);
    ReadObjectFromBuffer(destination, buffer, 0);
    destination.ClearAfterCopy();
    destination.AwakeObject(kAwakeFromCode);
}

namespace
{
// Follows strong references only. The walk keeps its own work list instead of recursing, so a long chain of
// assets cannot exhaust the stack.
class DependencyCollector : public ReferenceRemapFunctor
{
public:
    explicit DependencyCollector(EngineSet<SInt32>& collected)
        : m_Collected(collected), m_Pending(STLAllocator<Object*>(TempLabelOf(kMemSerialization)))
    {
    }

    SInt32 Remap(SInt32 instanceID, UInt32 metaFlags) override
    {
        if ((metaFlags & kStrongReference) == 0 || instanceID == 0)
            return instanceID;
        Object* object = Object::FindByInstanceID(instanceID);
        if (object == nullptr)
            object = LoadObjectByInstanceID(instanceID);
        // An ID that fails to load stays out of the set, so a later reference to it tries the load
        // again.
        if (object == nullptr)
            return instanceID;
        // The insert succeeds just for a new ID, which ends cycles: if A refers to B and B back to
        // A, the second visit to A queues nothing. IDs the caller already had in the set count as
        // visited and are not expanded.
        if (m_Collected.insert(instanceID).second)
            m_Pending.push_back(object);
        return instanceID;
    }

    void Run()
    {
        while (!m_Pending.empty())
        {
            // The walk only reads, so no object found here can go away before it is expanded.
            Object* object = m_Pending.back();
            m_Pending.pop_back();
            ReferenceRemapTransfer transfer(0, false);
            transfer.SetFunctor(this);
            object->TransferRemap(transfer);
        }
    }

private:
    EngineSet<SInt32>& m_Collected;
    EngineVector<Object*> m_Pending;
};
} // namespace

void CollectDependencies(Object& object, EngineSet<SInt32>& instanceIDs)
{
    DependencyCollector collector(instanceIDs);
    // Seeds the work list through the same filter as a found reference, which also puts the start
    // object in the set. Without the strong flag Remap would ignore it.
    collector.Remap(object.GetInstanceID(), kStrongReference);
    collector.Run();
}
