#pragma once
// Stand-ins: test doubles of engine classes, and classes of a test's own, registered in the class registry under the
// class ID and name the engine looks for, so a test runs without the library that holds the real class. One template
// declares them all. A stand-in with nothing of its own is a name for it:
//
//     using Collider = StandIn<Component, kClassIDCollider, "Collider">;
//     ...
//     StartTestClassRegistry({&RegisterClass_Component, &Collider::Register});
//
// One with members of its own names itself as the last argument and takes the constructor:
//
//     class Lamp : public StandIn<Behaviour, 108, "Lamp", kConcreteClass, Lamp>
//     {
//     public:
//         using StandIn::StandIn;
//         SInt32 m_DestroyWhenStopped = 0;
//     };
//
// The C++ base may be a helper between the stand-in and the class it is registered under (a component that records
// its calls): the helper inherits that class's ID and declaration, so it serves as the base as it is.
//
// A stand-in with a stored form is a StoredStandIn, which takes the same arguments. Its transfer routine is a member
// template of the stand-in, or of a helper base when several stand-ins store the same fields; the entries of Object
// run it under the root "Base" typed with the stand-in's name, as the engine's transfer macros do for an engine
// class (which cannot be used on a template):
//
//     class Marker : public StoredStandIn<Object, 1100, "Marker", kConcreteClass, Marker>
//     {
//     public:
//         using StoredStandIn::StoredStandIn;
//         template <class TransferFunction> void Transfer(TransferFunction& transfer)
//         {
//             Super::Transfer(transfer);
//             TRANSFER(m_Value);
//         }
//         SInt32 m_Value = 0;
//     };
//
// Header-only.

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

// A class name as a template argument.
template <std::size_t Size> struct StandInName
{
    constexpr StandInName(const char (&text)[Size]) { std::copy_n(text, Size, value); }
    char value[Size];
};

// A class registered under the ID and name, derived from Base (whose ID and declaration are those of the registered
// base). Self is the class the factory makes: the stand-in itself, or the class that derives from it.
template <class Base, SInt32 ClassID, StandInName Name, ObjectClassKind Kind = kConcreteClass, class Self = void>
class StandIn : public Base
{
    using Made = std::conditional_t<std::is_void_v<Self>, StandIn, Self>;

public:
    using Super = Base;
    static constexpr SInt32 kClassID = ClassID;

    StandIn(MemLabel label, SInt32 mode) : Base(label, mode) {}

    static const char* GetClassStringStatic() { return Name.value; }
    SInt32 GetClassID() const override { return kClassID; }
    // Declares the base first when it is missing, then the stand-in's record.
    static void DeclareClass()
    {
        DeclareClassWithBase(kClassID, Base::kClassID, &Base::DeclareClass, Name.value, SInt32(sizeof(Made)),
                             ObjectFactoryFor<Made, Kind>(), Kind == kAbstractClass);
    }
    // What the engine's RegisterClass_X does for an engine class.
    static void Register() { RegisterClassCallbacks(kClassID, &StandIn::DeclareClass, nullptr, nullptr); }
};

// A stand-in whose transfer routine (Self's, or Base's when Self is void) is its stored form.
template <class Base, SInt32 ClassID, StandInName Name, ObjectClassKind Kind = kConcreteClass, class Self = void>
class StoredStandIn
    : public StandIn<Base, ClassID, Name, Kind,
                     std::conditional_t<std::is_void_v<Self>, StoredStandIn<Base, ClassID, Name, Kind, Self>, Self>>
{
    using Made = std::conditional_t<std::is_void_v<Self>, StoredStandIn, Self>;

public:
    using StandIn<Base, ClassID, Name, Kind, Made>::StandIn;

    void TransferSafeRead(SafeBinaryRead& transfer) override { transfer.TransferRoot(AsMade(), Name.value); }
    void TransferReadSwapped(BinaryReadSwapped& transfer) override { AsMade().Transfer(transfer); }
    void TransferTypeTree(TypeTreeBuilder& transfer) override
    {
        transfer.EnterNode("Base", Name.value, &AsMade(), kNoTransferFlags);
        AsMade().Transfer(transfer);
        transfer.LeaveNode();
    }
    void TransferRemap(ReferenceRemapTransfer& transfer) override { AsMade().Transfer(transfer); }
    void TransferRead(BinaryRead& transfer) override { AsMade().Transfer(transfer); }
    void TransferWrite(BinaryWrite& transfer) override { AsMade().Transfer(transfer); }

private:
    Made& AsMade() { return static_cast<Made&>(*this); }
};
