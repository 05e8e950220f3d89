#pragma once
// How an engine class joins the object system. In the class body:
//
//     class TagManager : public GlobalGameManager
//     {
//         TAVIX_DECLARE_OBJECT_CLASS(TagManager, GlobalGameManager, kClassIDTagManager)
//     public:
//         TagManager(MemLabel label, SInt32 creationMode);
//         ...
//     };
//
// and in its .cpp file, once:
//
//     TAVIX_IMPLEMENT_OBJECT_CLASS(TagManager, kConcreteClass)
//
// which defines TagManager::DeclareClass (declares the base first when it is missing, then adds the record with
// the class name, sizeof and the factory) and the registration function RegisterClass_TagManager() that
// RegisterAllClasses calls. Classes with initialize or clean-up hooks use TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS.
// Abstract classes (kAbstractClass) register a factory that produces null.

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ClassRegistry.h"

enum ObjectClassKind
{
    kConcreteClass = 0,
    kAbstractClass = 1,
};

// The factory of a concrete class: allocates under the label and constructs with (label, mode).
template <typename T> Object* ProduceObject(MemLabel label, SInt32 creationMode)
{
    void* memory =
        AllocateMemory(sizeof(T), alignof(T) > kDefaultMemoryAlignment ? int(alignof(T)) : kDefaultMemoryAlignment,
                       label, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return nullptr;
    return new (memory) T(label, creationMode);
}

// The factory of an abstract class.
inline Object* ProduceAbstractObject(MemLabel, SInt32)
{
    return nullptr;
}

// The factory a class of this kind registers.
template <typename T, ObjectClassKind Kind> constexpr ObjectFactory ObjectFactoryFor()
{
    if constexpr (Kind == kConcreteClass)
        return &ProduceObject<T>;
    else
        return &ProduceAbstractObject;
}

#define TAVIX_DECLARE_OBJECT_CLASS(TYPE, BASE, CLASSID)                                                                \
public:                                                                                                                \
    using Super = BASE;                                                                                                \
    static constexpr SInt32 kClassID = CLASSID;                                                                        \
    static const char* GetClassStringStatic()                                                                          \
    {                                                                                                                  \
        return #TYPE;                                                                                                  \
    }                                                                                                                  \
    static void DeclareClass();                                                                                        \
    SInt32 GetClassID() const override                                                                                 \
    {                                                                                                                  \
        return kClassID;                                                                                               \
    }                                                                                                                  \
                                                                                                                       \
private:

#define TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(TYPE, KIND, INITIALIZE, CLEANUP)                                       \
    void TYPE::DeclareClass()                                                                                          \
    {                                                                                                                  \
        DeclareClassWithBase(kClassID, Super::kClassID, &Super::DeclareClass, #TYPE, SInt32(sizeof(TYPE)),             \
                             ObjectFactoryFor<TYPE, KIND>(), (KIND) == kAbstractClass);                                \
    }                                                                                                                  \
    [[maybe_unused]] void RegisterClass_##TYPE()                                                                       \
    {                                                                                                                  \
        RegisterClassCallbacks(TYPE::kClassID, &TYPE::DeclareClass, (INITIALIZE), (CLEANUP));                          \
    }

#define TAVIX_IMPLEMENT_OBJECT_CLASS(TYPE, KIND) TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(TYPE, KIND, nullptr, nullptr)
