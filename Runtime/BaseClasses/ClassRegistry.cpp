/*
 * Holds the process-wide class tables: records by ID, IDs by name, start-up hooks by ID, and the
 * derivation matrix. Hooks stored by RegisterClassCallbacks run from InitializeAllClassRecords;
 * the declare hooks reach AddClassRecord, and the resulting base chains are then flattened into
 * the bits that ClassDerivesFromClassID reads. A record added after that can be found by ID and
 * name, but has no bits until the matrix is built again.
 */
#include "Runtime/BaseClasses/ClassRegistry.h"

#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Utilities/LogAssert.h"

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdio>
#include <cstring>

namespace ClassDerivation
{
const UInt32* gDerivedMatrix = nullptr;
UInt32 gClassCount = 0;
} // namespace ClassDerivation

namespace
{
// Names compare byte-wise as unsigned characters, which is what strcmp does.
struct NameLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// A null hook means there is nothing to run. Class IDs that nobody registered sit in the table as
// entries with three null hooks.
struct ClassCallbacks
{
    ClassCallback declare = nullptr;
    ClassCallback initialize = nullptr;
    ClassCallback cleanup = nullptr;
};

// Process-wide registry state. Built on first use so that it exists before any static initializer needs it, and
// kept until process exit (records are referenced by raw pointer).
struct Registry
{
    // Records point at each other through base, and the name keys point into them, so a record
    // must keep its address while it is registered.
    EngineMap<SInt32, ClassRecord> classes;         // ascending class ID is the iteration order everywhere
    EngineMap<const char*, SInt32, NameLess> names; // keys point into the records' own names
    EngineVector<ClassCallbacks> callbacks;         // indexed by class ID
    // gDerivedMatrix points into this storage, so any change of its size must be followed by
    // publishing the pointer again.
    EngineVector<UInt32> derivedMatrix;
    // 0 means no count was announced; InitializeAllClassRecords then derives it from the highest
    // class ID.
    SInt32 registeredMaximum = 0;
};

Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

// Runs one of the three hooks, chosen by member pointer, for each entry in table order. Hooks
// registered during the pass are not run by it.
void RunCallbacks(ClassCallback ClassCallbacks::*which)
{
    // Copy first: a hook may register further classes and grow the table.
    const EngineVector<ClassCallbacks> callbacks = GetRegistry().callbacks;
    for (const ClassCallbacks& entry : callbacks)
    {
        if (entry.*which != nullptr)
            (entry.*which)();
    }
}

// With 40 classes the matrix has 1600 bits in 50 words. Class 5 deriving from class 2 sets bit 5 *
// 40 + 2 = 202, which is bit 10 of word 6.
void BuildDerivedMatrix(SInt32 classCount)
{
    Registry& registry = GetRegistry();
    const UInt32 count = UInt32(classCount);
    registry.derivedMatrix.assign((UInt64(count) * count + 31) / 32, 0u);
    for (const auto& [classID, record] : registry.classes)
    {
        // A record beyond the class count gets no row, so the derivation test answers false for
        // it, even against itself.
        if (classID < 0 || UInt32(classID) >= count)
            continue;
        // Every class on the base chain, the class itself included, is a column with its bit set.
        for (const ClassRecord* ancestor = &record; ancestor != nullptr; ancestor = ancestor->base)
        {
            // Only this ancestor is skipped; the climb goes on, so ancestors further up still get
            // their bits.
            if (ancestor->classID < 0 || UInt32(ancestor->classID) >= count)
                continue;
            const UInt64 bit = UInt64(classID) * count + UInt32(ancestor->classID);
            registry.derivedMatrix[bit >> 5] |= 1u << (bit & 31);
        }
    }
    // Published after the assignment, which may have moved the storage. With a count of 0 the test
    // returns before it reads the matrix.
    ClassDerivation::gDerivedMatrix = registry.derivedMatrix.data();
    ClassDerivation::gClassCount = count;
}
} // namespace

void SetRegisteredMaximumClassID(SInt32 count)
{
    GetRegistry().registeredMaximum = count;
}

SInt32 GetRegisteredMaximumClassID()
{
    return GetRegistry().registeredMaximum;
}

void RegisterClassCallbacks(SInt32 classID, ClassCallback declare, ClassCallback initialize, ClassCallback cleanup)
{
    char message[128];
    if (classID < 0)
    {
        std::snprintf(message, sizeof(message), "ClassID: %d is not a valid classID", classID);
        ErrorString(message);
        return;
    }
    EngineVector<ClassCallbacks>& callbacks = GetRegistry().callbacks;
    // Registering class 7 in an empty table makes eight entries, 0 to 6 without hooks.
    if (callbacks.size() < std::size_t(classID) + 1)
        callbacks.resize(std::size_t(classID) + 1);
    ClassCallbacks& entry = callbacks[std::size_t(classID)];
    // An ID counts as taken only if one of its hooks is set; an earlier registration with three
    // null hooks goes unnoticed.
    if (entry.declare != nullptr || entry.initialize != nullptr || entry.cleanup != nullptr)
    {
        std::snprintf(message, sizeof(message), "ClassID: %d is already registered. ClassID's have to be unique",
                      classID);
        ErrorString(message);
    }
    entry = {declare, initialize, cleanup};
}

void InitializeAllClassRecords()
{
    CreateInstanceIDMap(kInstanceIDMapInitialSize);
    RunCallbacks(&ClassCallbacks::declare);

    Registry& registry = GetRegistry();
    // Read after the declare hooks, which fill the map. Its last key is the highest ID; -1 for an
    // empty map makes the derived count 0.
    const SInt32 highest = registry.classes.empty() ? -1 : registry.classes.rbegin()->first;
    SInt32 classCount = 0;
    if (registry.registeredMaximum == 0)
    {
        classCount = highest + 1;
        registry.registeredMaximum = classCount;
    }
    else
    {
        classCount = registry.registeredMaximum;
        // The error does not stop start-up: the low count stays in force, and records at or above
        // it are left out of the matrix.
        if (classCount < highest + 1)
            ErrorString("Predefined maximum classID is too low. Please change RegisterMaximumClassID in "
                        "RegisterAllClasses to the highest possible classID used in a player + 1.");
    }
    // A negative count would turn into a huge unsigned dimension.
    BuildDerivedMatrix(classCount < 0 ? 0 : classCount);
}

void RunClassInitializeCallbacks()
{
    RunCallbacks(&ClassCallbacks::initialize);
}

void CleanupAllClassRecords()
{
    RunCallbacks(&ClassCallbacks::cleanup);
    // Swapping with an empty temporary releases the storage, which clear() need not do. Records
    // and matrix stay, so class lookups still work afterwards.
    EngineVector<ClassCallbacks>().swap(GetRegistry().callbacks);
    DestroyInstanceIDMap();
}

SInt32 GetClassCount()
{
    return SInt32(ClassDerivation::gClassCount);
}

void DeclareClassWithBase(SInt32 classID, SInt32 baseClassID, ClassCallback declareBase, const char* name, SInt32 size,
                          ObjectFactory factory, bool isAbstract)
{
    // Hooks run in ascending ID order, so a base with a higher ID than its subclass is not
    // declared yet. When the base's own turn comes, AddClassRecord finds the record and leaves it
    // as it is.
    if (declareBase != nullptr && Object::FindClassRecord(baseClassID) == nullptr)
        declareBase();
    Object::AddClassRecord(classID, baseClassID, name, size, factory, isAbstract);
}

void ResetClassRegistry()
{
    Registry& registry = GetRegistry();
    ClassDerivation::gDerivedMatrix = nullptr;
    ClassDerivation::gClassCount = 0;
    // Names go before the records that own the strings their keys point to.
    registry.names.clear();
    registry.classes.clear();
    registry.callbacks.clear();
    registry.derivedMatrix.clear();
    registry.registeredMaximum = 0;
}

void Object::DeclareClass()
{
    // No record has ID -1, so the base pointer becomes null and every complete base chain ends
    // here.
    AddClassRecord(kClassID, -1, "Object", sizeof(Object), nullptr, true);
}

const ClassRecord* Object::AddClassRecord(SInt32 classID, SInt32 baseClassID, const char* name, SInt32 size,
                                          ObjectFactory factory, bool isAbstract)
{
    Registry& registry = GetRegistry();
    auto existing = registry.classes.find(classID);
    // The first declaration stands; repeating it changes nothing.
    if (existing != registry.classes.end())
        return &existing->second;
    // The base must be registered by now: if it is missing, base stays null for good and the chain
    // ends at this class.
    const ClassRecord* base = FindClassRecord(baseClassID);
    // The name key below comes from the stored record, not from the argument, so it lives as long
    // as the record.
    ClassRecord& record =
        registry.classes.emplace(classID, ClassRecord{base, factory, classID, EngineString(name), size, isAbstract})
            .first->second;
    // A later class of the same name takes the name over.
    registry.names[record.className.c_str()] = classID;
    return &record;
}

const ClassRecord* Object::FindClassRecord(SInt32 classID)
{
    const Registry& registry = GetRegistry();
    auto found = registry.classes.find(classID);
    return found != registry.classes.end() ? &found->second : nullptr;
}

SInt32 Object::ClassIDFromNameString(const EngineString& name)
{
    return ClassIDFromName(name.c_str());
}

SInt32 Object::ClassIDFromName(const char* name)
{
    // NameLess hands its keys to strcmp, which cannot take null.
    if (name == nullptr)
        return -1;
    const Registry& registry = GetRegistry();
    auto found = registry.names.find(name);
    return found != registry.names.end() ? found->second : -1;
}

const char* Object::ClassNameOf(SInt32 classID)
{
    const ClassRecord* record = FindClassRecord(classID);
    return record != nullptr ? record->className.c_str() : "";
}

const char* Object::ClassNameOfObject(const Object* object)
{
    if (object == nullptr)
        return "";
    return ClassNameOf(object->GetClassID());
}

SInt32 Object::BaseClassIDOf(SInt32 classID)
{
    const ClassRecord* record = FindClassRecord(classID);
    // 0 stands both for an unknown class and for one without a base.
    return record != nullptr && record->base != nullptr ? record->base->classID : 0;
}

void Object::CollectDerivedClassIDs(SInt32 baseClassID, dynamic_array<SInt32>& classIDs, bool onlyConcrete)
{
    // Appends in ascending ID order without clearing the array. The base class itself is included,
    // and nothing matches before the matrix is built.
    for (const auto& [classID, record] : GetRegistry().classes)
    {
        if (ClassDerivesFromClassID(classID, baseClassID) && !(onlyConcrete && record.isAbstract))
            classIDs.push_back(classID);
    }
}

Object* Object::CreateObjectOfClass(SInt32 classID, SInt32 instanceID, MemLabel label, SInt32 creationMode)
{
    const ClassRecord* record = FindClassRecord(classID);
    if (record == nullptr || record->factory == nullptr)
        return nullptr;
    Object* object = record->factory(label, creationMode);
    if (object == nullptr)
        return nullptr;
    // An instance ID of 0 asks for a new one. A given ID is set in every mode, but with
    // kCreateObjectFromNonMainThread the object is not registered here.
    if (instanceID != 0)
    {
        object->SetInstanceID(instanceID);
        if (creationMode == kCreateObjectDefaultNoLock)
            RegisterInstanceID(object);
        else if (creationMode != kCreateObjectFromNonMainThread)
            RegisterInstanceIDLocked(object);
    }
    else if (creationMode == kCreateObjectDefaultNoLock)
        AssignNewInstanceIDUnlocked(object);
    else
        AssignNewInstanceID(object);
    return object;
}
