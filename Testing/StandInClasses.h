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
// its calls): the helper inherits that class's ID and declaration, so it serves as the base as it is. A stand-in
// with stored fields adds the engine's transfer declaration to its body, as an engine class does. Header-only.

#include "Runtime/BaseClasses/ObjectDefines.h"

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
