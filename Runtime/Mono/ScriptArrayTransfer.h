#pragma once
// Script fields that hold a sequence: single-dimension arrays (T[]) and the core library's generic list (List<T>).
// Both are stored as one array of elements, a list exactly like an array of its elements: its backing array is
// moved for its element count, and a read gives the list a backing array of exactly the stored length.
//
// The field walk (ScriptFieldTransfer.h) hands every such field to TransferScriptArray, one instantiation per
// transfer back end. Plain elements (numbers, strings, engine value types, byte and int enums, engine object
// references) travel as one engine vector that the back end moves in bulk; elements of a nested serializable class
// are walked in place, one TransferScriptFields per element. Element sizes and the first element's address come from
// the runtime (mono_class_array_element_size, mono_array_addr_with_size), never from fixed numbers.
//
// Counts read from data are trusted by no one here: the back ends refuse a count the remaining bytes cannot hold
// before anything is sized from it, so a damaged count leaves an empty array, never a huge allocation.

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Serialize/TransferFlags.h"
#include "Runtime/Utilities/Types.h"

struct CommonScriptingClasses;
struct ScriptTransferContext;

// What an array field's elements are, in the order the kinds are tested.
enum ScriptArrayElementKind
{
    kScriptArrayUnsupported = 0, // double, Bounds, long, user structs, ...: the field is skipped
    kScriptArrayInt,             // int and enums of int
    kScriptArrayFloat,
    kScriptArrayByte, // byte and enums of byte; padded after
    kScriptArrayString,
    kScriptArrayVector3,
    kScriptArrayVector2,
    kScriptArrayVector4,
    kScriptArrayQuaternion,
    kScriptArrayMatrix4x4,
    kScriptArrayColor,
    kScriptArrayColor32,
    kScriptArrayRect,
    kScriptArrayLayerMask,
    kScriptArrayBool,            // stored as bytes with meta flags 0x0900; padded after
    kScriptArrayUnsupportedEnum, // an enum of another underlying type: logged, skipped
    kScriptArrayReference,       // engine objects (and other scripts): their instance IDs as persistent pointers
    kScriptArrayNested           // a serializable class of the game's assemblies: walked in place
};

// Where an array field's elements live. For T[] the array sits in the field itself; for List<T> in the list's
// backing-array field, with the list's element count beside it.
struct ScriptArrayTarget
{
    MonoObject* owner = nullptr;          // the object holding arrayField: the field's owner, or the list object
    MonoClassField* arrayField = nullptr; // the field holding the managed array
    MonoClassField* countField = nullptr; // the list's element count; null for T[]
    MonoClass* elementClass = nullptr;
    MonoClass* listClass = nullptr; // the List<T> class for a list field; null for T[]
    int elementTypeCode = 0;        // mono_type_get_type of the element class's type
};

// The array of nested objects being transferred element by element.
struct ScriptArrayContext
{
    MonoArray* array = nullptr; // the current managed array; null when there is none (or no owner)
    MonoClass* elementClass = nullptr;
    const CommonScriptingClasses* classes = nullptr;
    MonoClassField* field = nullptr;      // where the array is stored
    MonoObject* owner = nullptr;          // the object holding field; null while a type tree is built without data
    MonoClassField* countField = nullptr; // the list's element count, or null
    SInt32 depth = 0;                     // the owner's depth plus 1
};

// Finds the elements of an array or list field of instance (null when only the shape is wanted); the owner of a
// list's elements is the list the field holds (null when it holds none: TransferScriptArray makes one once the
// elements are known to be stored). False when the field is a generic type other than the core library's List<T>:
// the field is then skipped.
bool ResolveArrayElement(MonoObject* instance, MonoClassField* field, MonoType* type, int typeCode,
                         ScriptArrayTarget& target);
// The element kind of an element class (bool, numbers, strings, engine value types, enums, engine references and
// nested objects); nested classes still have to qualify through PrepareNestedArray.
ScriptArrayElementKind ScriptArrayElementKindOf(MonoClass* elementClass, int elementTypeCode,
                                                const CommonScriptingClasses& classes);
// The element count: the list's count word when there is one, else the array's length; 0 for a null array. Never
// more than the array holds.
SInt32 ScriptArrayCount(MonoObject* owner, MonoArray* array, MonoClassField* countField);
// Stores the array into the target's field and, for a list, count into its count word.
void StoreScriptArray(const ScriptArrayTarget& target, MonoArray* array, SInt32 count);
// The managed array the field currently holds; null without owner.
MonoArray* CurrentScriptArray(MonoObject* owner, MonoClassField* field);

// Fills context for an array of nested objects when the element class qualifies (serializable, not of the core
// library, from one of the game's loaded assemblies); takes the field's current array, creates nothing.
bool PrepareNestedArray(ScriptArrayContext& context, MonoObject* owner, MonoClassField* field, MonoClass* elementClass,
                        MonoClassField* countField, SInt32 ownerDepth);
// Makes the context's array count elements long: a new array of the element class when there is none or its length
// differs (stored into the owner's field), the same array otherwise; then writes the count word. False when no
// array of that length can be made (the context then keeps what it had).
bool ResizeScriptArray(ScriptArrayContext& context, SInt32 count);
// The element at index; a null element is replaced by a new constructed object of the element class first.
MonoObject* ScriptArrayElement(ScriptArrayContext& context, SInt32 index);

// Transfers the array or list field of instance (owner class ownerClass, stored under name) through the back end.
// The six back ends are instantiated in ScriptArrayTransfer.cpp.
template <class TransferFunction>
void TransferScriptArray(MonoObject* instance, MonoClass* ownerClass, MonoClassField* field, const char* name,
                         const ScriptTransferContext& context, TransferFunction& transfer, MonoType* type, int typeCode,
                         TransferMetaFlags metaFlags);
