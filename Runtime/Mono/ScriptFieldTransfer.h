#pragma once
// ScriptFieldTransfer: the stored form of a script instance's fields. A MonoBehaviour is stored as its own fields
// followed by the serializable fields of its script instance, so its layout follows the script class and its type
// tree is built per object. One walk serves the six transfer back ends:
//
//     BeginScriptTransfer(transfer, instance, scriptClass)      from MonoBehaviour::Transfer
//       -> TransferScriptFields(context, transfer)              one class level: base classes first, then own fields
//            -> the kind's transfer for this back end          numbers, strings, engine value types, references
//            -> TransferScriptFields(nestedContext, transfer)   a nested serializable object (PrepareNestedObject)
//            -> TransferScriptArray(...)                        arrays and List<T> (ScriptArrayTransfer.h)
//
// Which fields: instance fields that are neither static, read-only nor marked non-serialized; public ones always,
// non-public ones only with the SerializeField attribute or when their class carries SerializePrivateVariables.
// The walk never caches a field list: each transfer asks the runtime afresh.
//
// Kinds and their stored types (meta flags kScriptFieldMetaFlags, kScriptByteFieldMetaFlags for bool and byte):
//     bool, byte, byte enum   "UInt8", one byte, then aligned       int, int enum   "int"
//     float "float"; double "double"; string "string" (aligned)
//     Vector2 "Vector2f", Vector3 "Vector3f", Vector4 "Vector4f", Rect "Rectf", Quaternion "Quaternionf",
//     Matrix4x4 "Matrix4x4f", Bounds "AABB", Color "ColorRGBA", Color32 "ColorRGBA" {rgba}, LayerMask "BitField"
//     a class with an engine class (engine objects, other scripts)   "PPtr<$" + class name + ">"
//     AnimationCurve                                                   "AnimationCurve", the engine curve's form
//     a [Serializable] class of a game assembly                       its name; its fields nested below it
// Everything else (other enums, user structs, long, char, object, interfaces, ...) leaves no trace. Numbers and
// engine value types are moved in place at the offset the runtime reports, so the managed value types must have
// the engine types' exact layout.
//
// Nesting is bounded: the script class is depth 0, and a level deeper than kScriptMaxNestingDepth enters no further
// nested object (only that field is skipped; the fields after it, references and curves still transfer). A field
// typed with its own
// class is always skipped, so a cycle of serializable classes ends at the depth limit.
//
// Runs on the thread of the transfer, which must be attached to the runtime.

#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferFlags.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

struct CommonScriptingClasses;

// Meta flags of script fields in type trees; bool and byte fields carry the extra 0x0100.
inline constexpr TransferMetaFlags kScriptFieldMetaFlags = TransferMetaFlags(0x0800);
inline constexpr TransferMetaFlags kScriptByteFieldMetaFlags = TransferMetaFlags(0x0900);
// A class level deeper than this enters no class-typed field (depth 0 is the script class).
inline constexpr SInt32 kScriptMaxNestingDepth = 7;

// One class level of the walk; lives on the stack of the transfer call.
struct ScriptTransferContext
{
    // The managed object whose fields are moved; null only while a type tree is built for the elements of an array
    // of nested objects (values are then not read).
    MonoObject* instance = nullptr;
    // The class whose own declared fields this level visits (a base class at a base-class level).
    MonoClass* klass = nullptr;
    // The class carries SerializePrivateVariables: non-public fields are stored too.
    bool serializePrivate = false;
    const CommonScriptingClasses* classes = nullptr;
    // 0 for a behaviour's script class, one more per nested-object level.
    SInt32 depth = 0;
};

// A reference to an engine object as the back ends see it. typeName, when set, holds "PPtr<$" + class name + ">"
// for type trees and the name-matching reader; array elements carry none and are typed "PPtr<$>".
struct ScriptPPtr
{
    SInt32 instanceID = 0;
    const char* typeName = nullptr;
    MonoClass* klass = nullptr;
};

// Stored like PPtr<T>: "m_FileID" and "m_PathID". Works in every back end's containers (EngineVector<ScriptPPtr>);
// the remapper's functor sees the instance ID and its answer is kept when it writes back.
template <> struct SerializeTraits<ScriptPPtr>
{
    static const char* GetTypeString() { return "PPtr<$>"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = true;
    template <class TransferFunction> static void Transfer(ScriptPPtr& data, TransferFunction& transfer)
    {
        PPtr<Object> pointer(data.instanceID);
        transfer.TransferPPtr(pointer);
        data.instanceID = pointer.GetInstanceID();
    }
};

// A LayerMask field or element: "BitField" version 2 {"m_Bits"}, the managed struct's one 32-bit mask.
struct ScriptLayerMask
{
    UInt32 m_Bits = 0;
};

template <> struct SerializeTraits<ScriptLayerMask>
{
    static const char* GetTypeString() { return "BitField"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(ScriptLayerMask& data, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(data.m_Bits, "m_Bits");
    }
};

// "PPtr<$" + the class's name (no namespace) + ">", whatever the name's length; "PPtr<$>" for a null class.
EngineString ScriptPPtrTypeName(MonoClass* klass);

// Whether the class carries the engine's SerializePrivateVariables attribute; false without attributes.
bool HasSerializePrivateVariables(MonoClass* klass);
// Whether objects of the class are stored nested in place: the class is marked serializable, does not come from the
// core library and comes from one of the MonoManager's assemblies. Array elements of a class type use it too.
bool IsNestedSerializableClass(MonoClass* klass);
// Decides whether a class-typed field is a nested object and fills nested for it (depth + 1). With an owner the
// field's current object is used, or a new constructed one is stored into the field when it is null; without an
// owner (type trees of array elements) an unconstructed object is made and stored nowhere. False when the class
// does not qualify or no object could be made.
bool PrepareNestedObject(MonoClass* fieldClass, ScriptTransferContext& nested, MonoClassField* field, MonoObject* owner,
                         SInt32 depth);

// The native curve that the owner's AnimationCurve field wraps (the managed curve's first field). A null field first
// receives a new constructed curve. Null without an owner, and when the managed curve wraps no native curve.
AnimationCurve* GetScriptAnimationCurve(MonoObject* owner, MonoClassField* field);

// The instance ID a managed reference stands for; 0 for null.
SInt32 ScriptPPtrInstanceIDOf(MonoObject* reference);
// The managed object to store into a reference field of fieldClass after a read or remap: the wrapper of the object
// the ID names (loaded when needed, through the thread-safe lookup when transferFlags carry kThreadedSerialization),
// or null for 0, for an ID that names nothing and for an object that is not of fieldClass.
MonoObject* ScriptPPtrToManaged(SInt32 instanceID, MonoClass* fieldClass, UInt32 transferFlags);

// A stored field whose type no longer matches the script's and that no converter reads keeps its value; this warns
// once per class and field name.
void ReportScriptFieldTypeChanged(MonoClass* klass, const char* fieldName, const char* storedType,
                                  const char* requestedType);

// Walks the fields of context's class and its serializable base classes through the back end. Failures are logged
// and the field skipped. Instantiated for BinaryWrite, BinaryRead, BinaryReadSwapped, SafeBinaryRead,
// TypeTreeBuilder and ReferenceRemapTransfer.
template <class TransferFunction> void TransferScriptFields(ScriptTransferContext& context, TransferFunction& transfer);
// The entry from MonoBehaviour::Transfer: a depth-0 context of the instance and its script class.
template <class TransferFunction>
void BeginScriptTransfer(TransferFunction& transfer, MonoObject* instance, MonoClass* scriptClass);
