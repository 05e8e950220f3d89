#include "Runtime/GameCode/CloneObject.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/ScriptComponentHooks.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Serialize/MemoryBlockCacheReader.h"
#include "Runtime/Serialize/MemoryBlockCacheWriter.h"
#include "Runtime/Serialize/PendingAwakeList.h"
#include "Runtime/Serialize/TransferFunctions/BinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"

#include <algorithm>

namespace
{
constexpr UInt32 kInitialTablePairs = 64;
constexpr UInt32 kCloneTransferFlags = kSkipGameObjectComponentLink;
constexpr const char* kCloneSuffix = "(Clone)";

Object* FindOrLoad(SInt32 instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = Object::FindByInstanceID(instanceID);
    return object != nullptr ? object : LoadObjectByInstanceID(instanceID);
}

// The game object's Transform; the class is checked, since a list read from a file may carry a wrong class ID.
Transform* TransformOf(const GameObject& gameObject)
{
    Component* component = gameObject.FindComponentExact(Transform::kClassID);
    return Object::ClassDerivesFrom(component, Transform::kClassID) ? static_cast<Transform*>(component) : nullptr;
}

// Redirects references to copied sources to their copies; any other reference is kept.
class CloneIDMap : public ReferenceRemapFunctor
{
public:
    explicit CloneIDMap(const CloneTable& table) : m_Table(table) {}
    SInt32 Remap(SInt32 instanceID, UInt32 metaFlags) override
    {
        (void)metaFlags;
        SInt32 clone = m_Table.Find(instanceID);
        return clone != 0 ? clone : instanceID;
    }

private:
    const CloneTable& m_Table;
};

// A new game object with copies of the source's components, linked both ways; every pair goes into the table.
// Entries that resolve to nothing, or whose component was copied already (listed twice), are left out.
GameObject* CloneGameObjectAndComponents(GameObject& source, CloneTable& table)
{
    GameObject* copy = DynamicCastToGameObject(ProduceClone(source));
    if (copy == nullptr)
        return nullptr;
    table.Insert(source.GetInstanceID(), copy->GetInstanceID());

    ComponentList& sourceList = source.GetComponentList();
    ComponentList& copyList = copy->GetComponentList();
    copyList.reserve(sourceList.size());
    for (UInt32 i = 0; i < sourceList.size(); ++i)
    {
        const SInt32 classID = sourceList[i].classID;
        Component* component = sourceList[i].component.Get();
        if (component == nullptr || table.Contains(component->GetInstanceID()))
            continue;
        Component* componentCopy = DynamicCastToComponent(ProduceClone(*component));
        if (componentCopy == nullptr)
            continue;
        copyList.push_back(ComponentEntry{classID, LazyObjectPtr<Component>(componentCopy)});
        componentCopy->GetGameObjectPtr() = copy;
        table.Insert(component->GetInstanceID(), componentCopy->GetInstanceID());
    }
    return copy;
}

// Copies the game object and everything below it in the Transform hierarchy, children in their source order. The
// walk keeps its own stack and copies each game object once, so neither a deep hierarchy nor a loop in damaged data
// can exhaust the stack or run forever.
void CloneGameObjectHierarchy(GameObject& root, Transform* rootTransform, CloneTable& table)
{
    struct Step
    {
        GameObject* source;
        Transform* sourceTransform;
        Transform* parentCopy;
    };
    dynamic_array<Step> pending(TempLabelOf(kMemSerialization));
    pending.push_back(Step{&root, rootTransform, nullptr});
    while (!pending.empty())
    {
        const Step step = pending.back();
        pending.pop_back();
        if (table.Contains(step.source->GetInstanceID()))
            continue;
        GameObject* copy = CloneGameObjectAndComponents(*step.source, table);
        if (copy == nullptr || step.sourceTransform == nullptr)
            continue;
        Transform* copyTransform = TransformOf(*copy);
        if (copyTransform == nullptr)
            continue;
        if (step.parentCopy != nullptr)
        {
            copyTransform->GetFatherInternal() = step.parentCopy;
            step.parentCopy->GetChildrenInternal().push_back(LazyObjectPtr<Transform>(copyTransform));
        }
        // Pushed last to first, so the first child is copied (and appended) first.
        Transform& sourceTransform = *step.sourceTransform;
        copyTransform->GetChildrenInternal().reserve(UInt32(sourceTransform.GetChildrenCount()));
        for (int i = sourceTransform.GetChildrenCount() - 1; i >= 0; --i)
        {
            Transform* child = sourceTransform.GetChild(i);
            GameObject* childGameObject = child != nullptr ? child->ResolveGameObject() : nullptr;
            if (childGameObject != nullptr)
                pending.push_back(Step{childGameObject, child, copyTransform});
        }
    }
}

// The copy's data from the source: written into the sink from position 0, read back from the sink's blocks. When a
// block could not be had (the memory manager has reported it) the bytes are incomplete and the blocks may hold
// gaps, so the copy keeps its defaults rather than reading them.
void CopyThroughStoredForm(Object& source, Object& copy, MemoryBlockCacheWriter& sink)
{
    BinaryWrite writer(kCloneTransferFlags);
    writer.GetCache().Init(&sink);
    source.TransferWrite(writer);
    if (!writer.GetCache().CompleteWriting())
        return;

    MemoryBlockCacheReader blocks(sink.GetBlocks(), sink.FileSize(), MemoryBlockCacheWriter::kBlockSize);
    BinaryRead reader(kCloneTransferFlags);
    reader.GetCache().Init(blocks, 0, sink.FileSize());
    copy.TransferRead(reader);
    reader.GetCache().End();
}

void AppendCloneSuffix(Object& object)
{
    EngineString name(object.GetName());
    name += kCloneSuffix;
    object.SetName(name.c_str());
}
} // namespace

CloneTable::CloneTable() : m_Pairs(TempLabelOf(kMemSerialization)) {}

const CloneTable::Pair* CloneTable::LowerBound(SInt32 source) const
{
    return std::lower_bound(m_Pairs.begin(), m_Pairs.end(), source,
                            [](const Pair& pair, SInt32 id) { return pair.source < id; });
}

bool CloneTable::Insert(SInt32 source, SInt32 clone)
{
    const Pair* position = LowerBound(source);
    if (position != m_Pairs.end() && position->source == source)
        return false;
    const Pair pair{source, clone};
    m_Pairs.insert(const_cast<Pair*>(position), &pair, &pair + 1);
    return true;
}

SInt32 CloneTable::Find(SInt32 source) const
{
    const Pair* position = LowerBound(source);
    return position != m_Pairs.end() && position->source == source ? position->clone : 0;
}

bool CloneTable::Contains(SInt32 source) const
{
    const Pair* position = LowerBound(source);
    return position != m_Pairs.end() && position->source == source;
}

GameObject* DynamicCastToGameObject(Object* object)
{
    return Object::ClassDerivesFrom(object, GameObject::kClassID) ? static_cast<GameObject*>(object) : nullptr;
}

Component* DynamicCastToComponent(Object* object)
{
    return Object::ClassDerivesFrom(object, Component::kClassID) ? static_cast<Component*>(object) : nullptr;
}

GameObject* GetGameObjectOf(Object* object)
{
    if (GameObject* gameObject = DynamicCastToGameObject(object))
        return gameObject;
    if (Component* component = DynamicCastToComponent(object))
        return component->ResolveGameObject();
    return nullptr;
}

Object* ProduceClone(Object& source)
{
    Object* clone = Object::CreateObjectOfClass(source.GetClassID(), 0, kMemBaseObject, kCreateObjectDefault);
    // Without the scripting library registered a behaviour copy gets no script of its own.
    if (clone != nullptr && Object::ClassDerivesFrom(clone, kClassIDMonoBehaviour))
        CopyScriptToClone(source, *clone);
    return clone;
}

Object* CloneObjectWithDependents(Object& object, CloneTable& table)
{
    table.Reserve(kInitialTablePairs);
    if (GameObject* gameObject = GetGameObjectOf(&object))
        CloneGameObjectHierarchy(*gameObject, TransformOf(*gameObject), table);
    else if (Object* copy = ProduceClone(object))
        table.Insert(object.GetInstanceID(), copy->GetInstanceID());

    MemoryBlockCacheWriter sink;
    ReferenceRemapTransfer remap(kCloneTransferFlags, true);
    CloneIDMap idMap(table);
    remap.SetFunctor(&idMap);
    for (const CloneTable::Pair& pair : table)
    {
        Object* source = FindOrLoad(pair.source);
        Object* copy = FindOrLoad(pair.clone);
        if (source == nullptr || copy == nullptr)
            continue;
        CopyThroughStoredForm(*source, *copy, sink);
        // Every copied game object starts active, whatever the source's state.
        if (GameObject* gameObject = DynamicCastToGameObject(copy))
            gameObject->SetActiveFlagOnly(true);
        copy->TransferRemap(remap);
    }
    return FindOrLoad(table.Find(object.GetInstanceID()));
}

void AwakeClonedObjects(const CloneTable& table)
{
    PendingAwakeList awakeList;
    awakeList.Reserve(table.size());
    for (const CloneTable::Pair& pair : table)
    {
        Object* copy = FindOrLoad(pair.clone);
        if (copy == nullptr)
            continue;
        copy->SetHideFlags(0);
        // Clearing the flags may run code of the copy's class; look it up again before keeping it.
        if (Object* again = FindOrLoad(pair.clone))
            awakeList.Add(*again);
    }
    awakeList.AwakeAll(kAwakeFromCode);
}

namespace
{
Object* AwakeClonedObjectsAndFindCopy(const CloneTable& table, Object* copy)
{
    // The copies' scripts may destroy the copy in Awake: it is found again by ID afterwards.
    const SInt32 copyID = copy != nullptr ? copy->GetInstanceID() : 0;
    AwakeClonedObjects(table);
    return copyID != 0 ? Object::FindByInstanceID(copyID) : nullptr;
}
} // namespace

Object* CloneSingleObject(Object& object)
{
    CloneTable table;
    Object* copy = CloneObjectWithDependents(object, table);
    if (copy != nullptr)
        AppendCloneSuffix(*copy);
    return AwakeClonedObjectsAndFindCopy(table, copy);
}

Object* CloneAndPlaceObject(Object& object, const Vector3f& position, const Quaternionf& rotation, CloneTable& table)
{
    Object* copy = CloneObjectWithDependents(object, table);
    if (copy == nullptr)
        return nullptr;
    GameObject* gameObject = GetGameObjectOf(copy);
    Transform* transform = gameObject != nullptr ? TransformOf(*gameObject) : nullptr;
    AppendCloneSuffix(*copy);
    if (transform != nullptr)
    {
        transform->SetPosition(position);
        transform->SetRotation(rotation);
    }
    return copy;
}

Object* InstantiateObject(Object& object, const Vector3f& position, const Quaternionf& rotation)
{
    CloneTable table;
    Object* copy = CloneAndPlaceObject(object, position, rotation, table);
    return AwakeClonedObjectsAndFindCopy(table, copy);
}
