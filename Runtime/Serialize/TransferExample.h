#pragma once
// TransferExample: the worked example of a serialized engine class, kept compiled and tested so that it never goes
// stale. Every engine class describes its stored data exactly like this, once.
//
// 1. The class body declares the routine next to the object declaration:
//
//        class TransferExample : public Object
//        {
//            TAVIX_DECLARE_OBJECT_CLASS(TransferExample, Object, 1001)
//            TAVIX_DECLARE_TRANSFER(TransferExample)
//            ...
//
// 2. The .cpp file includes "Runtime/Serialize/TransferImplementation.h", defines the routine (a template, so one
//    text serves the writer, both readers, the type-tree builder, the pointer remapper and the name-matching reader)
//    and expands TAVIX_IMPLEMENT_TRANSFER(TransferExample), which defines the six entries of Object from it:
//
//        template <class TransferFunction> void TransferExample::Transfer(TransferFunction& transfer)
//        {
//            Super::Transfer(transfer);      // the base class's fields first
//            transfer.SetVersion(2);         // the layout's version; raise it whenever the layout changes
//            TRANSFER(m_Enabled);            // a basic value, stored under its member name
//            TRANSFER(m_Layer);
//            transfer.Align();               // after bool/byte-sized fields, strings and byte arrays, pad to 4
//            ...
//        }
//
// The rules every routine follows:
// - Fields are transferred in a fixed order; the order is the stored layout. Never branch on the data itself.
// - TRANSFER(m_Field) stores the field under its member name; transfer.Transfer(m_Field, "name", flags) is the
//   named form, for a stored name that differs from the member or for meta flags (kStrongReference on a
//   persistent pointer that is a dependency of this object, kHideInEditorMask, ...).
// - Basic values: bool, char, SInt8..UInt64, float, double (fixed-width types only: never int, long or size_t).
// - A 32-bit field that the stored layout types "int" or "unsigned int" keeps its SInt32 or UInt32 member and says
//   so at its transfer: TRANSFER_AS_INT(m_Field), or transfer.TransferAsInt(m_Field, "name", flags). Elements and
//   map keys typed "int" are StoredInt. The tree then matches files written to that layout, which load directly.
// - Containers: EngineVector, dynamic_array, EngineString, EngineMap, EngineSet and std::pair of any of these; a
//   container of plain values is read in one block.
// - Structures (not objects) declare DECLARE_SERIALIZE(Name) and a template Transfer of their own (ExampleRange).
// - Persistent pointers: PPtr<T>, stored as "PPtr<T>" {m_FileID, m_PathID}.
// - Raw bytes (image data, sound data): transfer.TransferTypeless("m_Name", bytesArray); it pads by itself.
// - transfer.Align() goes right after the field it pads, wherever the data can end off a multiple of 4.
// - Changing a layout: raise SetVersion. Older data stays readable without more code: the name-matching reader
//   finds fields by name, skips dropped ones, keeps defaults for new ones and converts basic types. A renamed
//   field registers its old name at the class's start-up (SafeBinaryRead::RegisterRenamedField("MyClass",
//   "m_OldName", "m_NewName")), a renamed type likewise (RegisterRenamedType). Data that must be treated
//   differently in an older version asks transfer.StoredVersionIs(n) or StoredVersionAtMost(n) right after the
//   routine's own SetVersion (every back end answers; only the name-matching reader can answer "older").
// - Questions about the transfer (transfer.IsReading(), transfer.GetFlags() & kSkipGameObjectComponentLink, ...)
//   only where a field really must be skipped for one use; the type tree must stay the same for every object.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferMacros.h"

// A plain structure stored inline: its fields nest under a node typed "ExampleRange".
struct ExampleRange
{
    DECLARE_SERIALIZE(ExampleRange)
    float m_Min = 0.0f;
    float m_Max = 0.0f;
    bool operator==(const ExampleRange& other) const { return m_Min == other.m_Min && m_Max == other.m_Max; }
};

template <class TransferFunction> void ExampleRange::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Min);
    TRANSFER(m_Max);
}

// The class itself. Its ID lies outside the engine's classes: the player never registers it.
class TransferExample : public Object
{
    TAVIX_DECLARE_OBJECT_CLASS(TransferExample, Object, 1001)
    TAVIX_DECLARE_TRANSFER(TransferExample)
public:
    TransferExample(MemLabel label, SInt32 creationMode);

    bool m_Enabled = false;
    UInt8 m_Layer = 0;
    SInt16 m_Priority = 0;
    UInt32 m_Mask = 0;
    UInt64 m_Stamp = 0;
    float m_Weight = 0.0f;
    double m_Precise = 0.0;
    EngineString m_Title;
    ExampleRange m_Range;
    EngineVector<ExampleRange> m_Ranges;
    dynamic_array<float> m_Samples;
    EngineVector<EngineString> m_Tags;
    EngineMap<EngineString, SInt32> m_Lookup;
    EngineSet<SInt32> m_Ids;
    PPtr<Object> m_Target;
    EngineVector<PPtr<Object>> m_Links;
    dynamic_array<UInt8> m_Bytes;
};

void RegisterClass_TransferExample();
