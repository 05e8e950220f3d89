/*
 * Moves one script field that holds an array or a core library List between a managed object and a
 * serialization stream, a type tree or a reference remap. TransferScriptArray resolves the field
 * to a backing array, its owner and an optional count field, then picks an element kind. Plain
 * kinds travel in one piece through an engine vector in TransferPlainArray. Nested objects are
 * walked one by one in TransferNestedArray, which hands each element's fields to
 * TransferScriptFields. For a list the owner is the list object rather than the script instance,
 * so array and count have to be stored together.
 */
#include "Runtime/Mono/ScriptArrayTransfer.h"

#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptFieldTransfer.h"
#include "Runtime/Mono/ScriptObjectQueries.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferFunctions/BinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/BinaryReadSwapped.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <cstring>
#include <type_traits>

namespace
{
// The meta flag the element node of a Vector2 array carries.
constexpr UInt32 kVector2ElementNodeFlag = 0x200000;

// --- Managed array access: element size and first element from the runtime ---

SInt32 ElementStride(MonoClass* elementClass)
{
    return gMono.mono_class_array_element_size(elementClass);
}

// The stride has to be the runtime's element size for this array: the address is computed from it,
// so a wrong one lands inside another element.
void* ElementAddress(MonoArray* array, SInt32 stride, SInt32 index)
{
    return gMono.mono_array_addr_with_size(array, stride, uintptr_t(index));
}

// Only for arrays whose elements are object references, because the slot is read as one pointer
// with a pointer-sized stride.
MonoObject* ReferenceElement(MonoArray* array, SInt32 index)
{
    return *static_cast<MonoObject**>(ElementAddress(array, SInt32(sizeof(MonoObject*)), index));
}

void SetReferenceElement(MonoArray* array, SInt32 index, MonoObject* value)
{
    // Through the collector's barrier: the array may already live in its old generation.
    gMono.mono_gc_wbarrier_set_arrayref(array, ElementAddress(array, SInt32(sizeof(MonoObject*)), index), value);
}

MonoArray* NewManagedArray(MonoClass* elementClass, SInt32 count)
{
    return gMono.mono_array_new(gMono.mono_domain_get(), elementClass, uintptr_t(count));
}

// The image is compared as well as the name, so a class called List`1 in another assembly is not
// taken for the core library's list. The `1 suffix is the runtime's mark for one type parameter.
bool IsCoreLibraryList(MonoClass* klass)
{
    return klass != nullptr && gMono.mono_class_get_image(klass) == gMono.mono_get_corlib() &&
           std::strcmp(gMono.mono_class_get_name(klass), "List`1") == 0;
}

// The list's element count: the first instance field of type int after the backing array.
MonoClassField* ListCountField(MonoClass* listClass, MonoClassField* arrayField)
{
    // The iterator has to start as null; the runtime keeps its place in it from one call to the
    // next.
    void* iterator = nullptr;
    bool afterArray = false;
    while (MonoClassField* field = gMono.mono_class_get_fields(listClass, &iterator))
    {
        if (field == arrayField)
        {
            // Fields are compared in the order the runtime lists them, so everything up to and
            // including the backing array is passed over.
            afterArray = true;
            continue;
        }
        if (!afterArray || (gMono.mono_field_get_flags(field) & kMonoFieldStatic) != 0)
            continue;
        // The first instance field after the array decides: if it is not an int the search ends
        // with null instead of trying later fields, and ScriptArrayCount then falls back to the
        // array's length.
        return gMono.mono_type_get_type(gMono.mono_field_get_type(field)) == kMonoTypeI4 ? field : nullptr;
    }
    return nullptr;
}

// --- Moving plain elements between a managed array and an engine vector ---

template <typename E>
constexpr bool kIsBlittableElement = !std::is_same_v<E, EngineString> && !std::is_same_v<E, ScriptPPtr>;

// The first count elements of the managed array, as engine values.
template <typename E> void CopyOutOfManagedArray(MonoArray* array, SInt32 count, SInt32 stride, EngineVector<E>& out)
{
    out.resize(std::size_t(count));
    // Leaves before any element address is taken: a count of 0 also comes from a null array, which
    // has no first element.
    if (count == 0)
        return;
    // One block copy is enough because TransferPlainArray has already checked that the managed
    // stride equals sizeof(E).
    if constexpr (kIsBlittableElement<E>)
        std::memcpy(static_cast<void*>(out.data()), ElementAddress(array, stride, 0), std::size_t(count) * sizeof(E));
    else if constexpr (std::is_same_v<E, EngineString>)
    {
        for (SInt32 i = 0; i < count; ++i)
            out[std::size_t(i)] = ManagedStringToUtf8(reinterpret_cast<MonoString*>(ReferenceElement(array, i)));
    }
    else
    {
        // Only the instance ID is taken from each wrapper; the other members of the out element
        // keep what resize gave them.
        for (SInt32 i = 0; i < count; ++i)
            out[std::size_t(i)].instanceID = ManagedWrapperInstanceID(ReferenceElement(array, i));
    }
}

// The engine values into the managed array, which holds exactly as many elements.
template <typename E>
void CopyIntoManagedArray(MonoArray* array, const EngineVector<E>& elements, SInt32 stride, MonoClass* elementClass,
                          UInt32 transferFlags)
{
    const SInt32 count = SInt32(elements.size());
    if (count == 0)
        return;
    // Blittable elements hold no managed references, so they can be copied without the write
    // barrier that the two branches below need.
    if constexpr (kIsBlittableElement<E>)
        std::memcpy(ElementAddress(array, stride, 0), elements.data(), std::size_t(count) * sizeof(E));
    else if constexpr (std::is_same_v<E, EngineString>)
    {
        for (SInt32 i = 0; i < count; ++i)
            SetReferenceElement(array, i,
                                reinterpret_cast<MonoObject*>(StdStringToManagedDirect(elements[std::size_t(i)])));
    }
    else
    {
        // The element class and the transfer flags go along because an instance ID alone does not
        // say which managed type the slot expects.
        for (SInt32 i = 0; i < count; ++i)
            SetReferenceElement(array, i,
                                ScriptPPtrToManaged(elements[std::size_t(i)].instanceID, elementClass, transferFlags));
    }
}

// One array field of plain elements as the back ends see it.
struct PlainArrayField
{
    // Borrowed, not owned: target, name and elementType must outlive the transfer call that uses
    // this record.
    const ScriptArrayTarget* target;
    MonoClass* ownerClass;
    const char* name;
    UInt32 metaFlags;
    bool alignAfter;         // byte-sized elements: padding after the array
    const char* elementType; // the "data" node's type when it is not the element type's own (references)
    UInt32 elementNodeFlags; // extra meta flags of the "data" node
};

// Gives the array node's element ("vector" / "Array" / "data") its final type name and flags.
void FinishElementNode(TypeTree& vectorNode, const PlainArrayField& field)
{
    // Both size checks guard the back() calls below, so a node without the expected children is
    // left as it was built.
    if (vectorNode.m_Children.empty())
        return;
    TypeTree& arrayNode = vectorNode.m_Children.back();
    if (arrayNode.m_Children.size() < 2)
        return;
    // The element description is the last child of the array node, after the element count, which
    // is why at least two children are required.
    TypeTree& dataNode = arrayNode.m_Children.back();
    if (field.elementType != nullptr)
        dataNode.m_Type = field.elementType;
    // Flags are added to those the element type already set, while a given type name replaces the
    // old one.
    dataNode.m_MetaFlags |= field.elementNodeFlags;
}

// Looks the vector up by name. False when the data lacks it, or stores it as another type (reported once): the
// field then keeps its array.
template <typename E>
bool SafeReadVector(SafeBinaryRead& transfer, EngineVector<E>& elements, const PlainArrayField& field)
{
    // kNotFound means no field was entered, so that path returns without LeaveField. Every other
    // result has to be paired with one LeaveField.
    const int found = transfer.EnterField(field.name, "vector", nullptr);
    if (found == SafeBinaryRead::kNotFound)
        return false;
    // A negative result other than kNotFound is still an entered field, so the stored type can be
    // read for the report before leaving it.
    if (found < 0)
    {
        const TypeTree* stored = transfer.GetCurrentStoredType();
        ReportScriptFieldTypeChanged(field.ownerClass, field.name, stored != nullptr ? stored->m_Type.c_str() : "",
                                     "vector");
        transfer.LeaveField();
        return false;
    }
    SerializeTraits<EngineVector<E>>::Transfer(elements, transfer);
    transfer.LeaveField();
    return true;
}

// Carries a whole array through a temporary EngineVector<E>, with one branch per kind of transfer
// chosen at compile time. Managed memory is changed only after the vector is complete, so a failed
// name lookup leaves the field untouched.
template <typename E, class TransferFunction>
void TransferPlainArray(TransferFunction& transfer, const PlainArrayField& field, MonoClass* elementClass)
{
    const ScriptArrayTarget& target = *field.target;
    const SInt32 stride = ElementStride(elementClass);
    // The engine value must have exactly the managed element's layout; anything else is no array we can move.
    if constexpr (kIsBlittableElement<E>)
    {
        // For example, a float array passes only with a stride of 4. The check guards the block
        // copies, which would otherwise read or write past the managed elements.
        if (stride != SInt32(sizeof(E)))
            return;
    }
    else if (stride != SInt32(sizeof(MonoObject*)))
        return;

    EngineVector<E> elements;
    MonoArray* array = CurrentScriptArray(target.owner, target.arrayField);
    // For a list this is the number of used elements, not the capacity: a backing array of 8 with
    // a count of 3 gives 3.
    const SInt32 count = ScriptArrayCount(target.owner, array, target.countField);

    if constexpr (TransferFunction::IsGeneratingTypeTree())
    {
        // The vector is passed only for its type here; no element of the current array is copied
        // into it.
        transfer.EnterNode(field.name, "vector", nullptr, field.metaFlags);
        transfer.TransferSTLStyleArray(elements, TransferMetaFlags(field.metaFlags));
        if (field.alignAfter)
            transfer.Align();
        // Has to come after TransferSTLStyleArray, which builds the children it changes, and
        // before LeaveNode, while the vector node is still the current one.
        FinishElementNode(*transfer.GetCurrentNode(), field);
        transfer.LeaveNode();
    }
    else if constexpr (TransferFunction::IsWriting())
    {
        CopyOutOfManagedArray(array, count, stride, elements);
        transfer.Transfer(elements, field.name, TransferMetaFlags(field.metaFlags));
        if (field.alignAfter)
            transfer.Align();
    }
    else if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        // Arrays of other element types hold no object references, so a remap passes over them
        // without copying anything.
        if constexpr (std::is_same_v<E, ScriptPPtr>)
        {
            CopyOutOfManagedArray(array, count, stride, elements);
            transfer.Transfer(elements, field.name, TransferMetaFlags(field.metaFlags));
            // A remap that only visits references stops here and leaves the managed array alone.
            if (!transfer.IsWritingBack() || target.owner == nullptr)
                return;
            // A list with spare capacity gets an array of exact size: with a capacity of 8 and a
            // count of 3, the new array has 3 slots.
            if (ManagedArrayLengthOrZero(array) != count)
                array = NewManagedArray(elementClass, count);
            // A null array with a count of 0 is accepted: CopyIntoManagedArray does nothing for it
            // and the field simply stays null.
            if (array == nullptr && count != 0)
                return;
            CopyIntoManagedArray(array, elements, stride, elementClass, transfer.GetFlags());
            StoreScriptArray(target, array, count);
        }
    }
    else
    {
        constexpr bool kByName = std::is_same_v<TransferFunction, SafeBinaryRead>;
        if constexpr (kByName)
        {
            // The current elements are the starting values: stored elements lacking a part keep theirs.
            CopyOutOfManagedArray(array, count, stride, elements);
            // Returning here skips the store below, so the field keeps both its array and its
            // contents.
            if (!SafeReadVector(transfer, elements, field))
                return;
        }
        else
        {
            // Runs even when there is no owner to store into, because a sequential stream must
            // move past this field before the next one is read.
            transfer.Transfer(elements, field.name, TransferMetaFlags(field.metaFlags));
            if (field.alignAfter)
                transfer.Align();
        }
        if (target.owner == nullptr)
            return;
        const SInt32 read = SInt32(elements.size());
        // A sequential read always gives the field a new array; the name-matching one keeps an array that fits.
        if (!kByName || ManagedArrayLengthOrZero(array) != read)
            array = NewManagedArray(elementClass, read);
        if (array == nullptr && read != 0)
            return;
        // The array is filled before it is stored, so the field does not point to a new array with
        // unfilled elements.
        CopyIntoManagedArray(array, elements, stride, elementClass, transfer.GetFlags());
        StoreScriptArray(target, array, read);
    }
}

// --- Arrays of nested objects ---

ScriptTransferContext ElementContext(const ScriptArrayContext& array, MonoObject* element)
{
    // The element may be null when only the type tree is being built; the class alone then
    // describes the fields. The depth is taken over unchanged because PrepareNestedArray has
    // already raised it.
    ScriptTransferContext context;
    context.instance = element;
    context.klass = array.elementClass;
    context.serializePrivate = HasSerializePrivateVariables(array.elementClass);
    context.classes = array.classes;
    context.depth = array.depth;
    return context;
}

// ScriptArrayElement fills an empty slot with a new object, so this can change the array even
// while writing. That keeps the data in step with the count: an array of 3 with one null slot
// still writes three elements.
template <class TransferFunction>
void TransferElementFields(TransferFunction& transfer, ScriptArrayContext& array, SInt32 index)
{
    MonoObject* element = ScriptArrayElement(array, index);
    if (element == nullptr)
        return;
    ScriptTransferContext context = ElementContext(array, element);
    TransferScriptFields(context, transfer);
}

// Element fields are transferred in place on the managed objects, without an intermediate vector.
// The branches differ in where the count comes from and in whether the array may be resized.
template <class TransferFunction>
void TransferNestedArray(TransferFunction& transfer, ScriptArrayContext& array, MonoClass* ownerClass, const char* name,
                         UInt32 metaFlags)
{
    const char* className = gMono.mono_class_get_name(array.elementClass);
    if constexpr (TransferFunction::IsGeneratingTypeTree())
    {
        transfer.EnterNode(name, className, nullptr, metaFlags);
        transfer.EnterArrayNode("Array", "Array", nullptr, metaFlags);
        // The names "data" and "Generic Mono" are the ones the name-matching reader asks for
        // below, so they have to be changed together.
        transfer.EnterNode("data", "Generic Mono", nullptr, metaFlags);
        // The element's shape, without an element.
        ScriptTransferContext context = ElementContext(array, nullptr);
        TransferScriptFields(context, transfer);
        transfer.LeaveNode();
        transfer.LeaveArrayNode();
        transfer.LeaveNode();
    }
    else if constexpr (TransferFunction::IsWriting())
    {
        const SInt32 count = ScriptArrayCount(array.owner, array.array, array.countField);
        // The count goes out first, as the sequential readers take it before the elements.
        transfer.WriteSInt32(count);
        for (SInt32 i = 0; i < count; ++i)
            TransferElementFields(transfer, array, i);
    }
    else if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        const SInt32 count = ScriptArrayCount(array.owner, array.array, array.countField);
        // The flags stay in force for all elements and are popped after the loop, with no return
        // in between.
        transfer.PushFieldFlags(metaFlags);
        for (SInt32 i = 0; i < count; ++i)
            TransferElementFields(transfer, array, i);
        transfer.PopFieldFlags();
    }
    else if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        const int found = transfer.EnterField(name, className, nullptr);
        if (found == SafeBinaryRead::kNotFound)
            return;
        // Stored under another type: no converter turns it into nested objects, so the array stays as it is.
        if (found == SafeBinaryRead::kNotFoundDifferentType)
        {
            const TypeTree* stored = transfer.GetCurrentStoredType();
            ReportScriptFieldTypeChanged(ownerClass, name, stored != nullptr ? stored->m_Type.c_str() : "", className);
            transfer.LeaveField();
            return;
        }
        SInt32 count = ScriptArrayCount(array.owner, array.array, array.countField);
        if (transfer.EnterArrayField("Array", "Array", count))
        {
            // When the array already has the stored length its objects are kept, so fields lacking
            // in the data hold their current values. With another length the elements start as
            // newly constructed objects.
            if (ResizeScriptArray(array, count))
            {
                for (SInt32 i = 0; i < count; ++i)
                {
                    const int element = transfer.EnterField("data", "Generic Mono", nullptr);
                    // Only a positive result has its fields read. An element stored as another
                    // type is skipped but was entered, so it still has to be left.
                    if (element > 0)
                        TransferElementFields(transfer, array, i);
                    if (element != SafeBinaryRead::kNotFound)
                        transfer.LeaveField();
                }
            }
            transfer.LeaveArrayField();
        }
        transfer.LeaveField();
    }
    else
    {
        // The sequential readers: the count is refused (the reader flagged) when the bytes left cannot hold it.
        SInt32 count = 0;
        if (!transfer.ReadCount(count, 1))
            count = 0;
        // A refused count has become 0 by now, so the field ends up with an empty array instead of
        // elements read from the wrong bytes.
        if (!ResizeScriptArray(array, count))
            return;
        for (SInt32 i = 0; i < count; ++i)
            TransferElementFields(transfer, array, i);
    }
}
} // namespace

// --- Resolution ---

bool ResolveArrayElement(MonoObject* instance, MonoClassField* field, MonoType* type, int typeCode,
                         ScriptArrayTarget& target)
{
    // Clears the caller's record first; for a plain array countField and listClass stay null,
    // which is how later code tells it from a list.
    target = ScriptArrayTarget();
    if (typeCode == kMonoTypeSzArray)
    {
        target.owner = instance;
        target.arrayField = field;
        target.elementClass = gMono.mono_type_get_class(type);
    }
    else if (typeCode == kMonoTypeGenericInst)
    {
        MonoClass* listClass = gMono.mono_class_from_mono_type(type);
        if (!IsCoreLibraryList(listClass))
            return false;
        // From here on the list is treated as an owner with an array field inside it, so the same
        // code serves arrays and lists.
        MonoClassField* backing = GenericListArrayField(typeCode, type);
        if (backing == nullptr)
            return false;
        target.arrayField = backing;
        target.countField = ListCountField(listClass, backing);
        target.elementClass = gMono.mono_type_get_class(gMono.mono_field_get_type(backing));
        target.listClass = listClass;
        // Reads the list object out of the instance. The owner stays null when the field is null
        // or when there is no instance, as in type tree building.
        if (instance != nullptr)
            gMono.mono_field_get_value(instance, field, &target.owner);
    }
    else
        return false;
    if (target.elementClass == nullptr)
        return false;
    target.elementTypeCode = gMono.mono_type_get_type(gMono.mono_class_get_type(target.elementClass));
    return true;
}

// The order of the tests matters: exact type codes first, then known engine value types, then bool
// and enums, then engine objects, and nested classes last. A value type that matches none of them
// is unsupported.
ScriptArrayElementKind ScriptArrayElementKindOf(MonoClass* elementClass, int elementTypeCode,
                                                const CommonScriptingClasses& classes)
{
    switch (elementTypeCode)
    {
    case kMonoTypeI4:
        return kScriptArrayInt;
    case kMonoTypeR4:
        return kScriptArrayFloat;
    case kMonoTypeU1:
        return kScriptArrayByte;
    case kMonoTypeString:
        return kScriptArrayString;
    default:
        break;
    }
    const struct
    {
        MonoClass* klass;
        ScriptArrayElementKind kind;
    } kValueTypes[] = {
        {classes.vector3, kScriptArrayVector3},     {classes.vector2, kScriptArrayVector2},
        {classes.vector4, kScriptArrayVector4},     {classes.quaternion, kScriptArrayQuaternion},
        {classes.matrix4x4, kScriptArrayMatrix4x4}, {classes.color, kScriptArrayColor},
        {classes.color32, kScriptArrayColor32},     {classes.rect, kScriptArrayRect},
        {classes.layerMask, kScriptArrayLayerMask},
    };
    // The null test keeps a class that was not found from matching a null element class.
    for (const auto& valueType : kValueTypes)
        if (valueType.klass != nullptr && valueType.klass == elementClass)
            return valueType.kind;
    if (elementTypeCode == kMonoTypeBoolean)
        return kScriptArrayBool;
    if (gMono.mono_class_is_enum(elementClass))
    {
        MonoType* underlying = gMono.mono_class_enum_basetype(elementClass);
        const int code = underlying != nullptr ? gMono.mono_type_get_type(underlying) : 0;
        // An enum is stored as its underlying integer, so only byte and int enums have a matching
        // array kind. One based on short, for example, is reported as unsupported.
        if (code == kMonoTypeU1)
            return kScriptArrayByte;
        if (code == kMonoTypeI4)
            return kScriptArrayInt;
        return kScriptArrayUnsupportedEnum;
    }
    // Engine object wrappers are managed classes too, so this test must precede the one for plain
    // classes; otherwise they would be stored by value instead of as references.
    if (GetEngineClassIDOfManagedClass(elementClass) != -1)
        return kScriptArrayReference;
    if (elementTypeCode == kMonoTypeClass)
        return kScriptArrayNested;
    return kScriptArrayUnsupported;
}

MonoArray* CurrentScriptArray(MonoObject* owner, MonoClassField* field)
{
    MonoArray* array = nullptr;
    if (owner != nullptr)
        gMono.mono_field_get_value(owner, field, &array);
    return array;
}

// Gives the number of elements in use. With a backing array of 8, a list count of 3 gives 3, a
// count of 12 gives 8 and a count of -1 gives 0. Without an owner or count field it is the array's
// length.
SInt32 ScriptArrayCount(MonoObject* owner, MonoArray* array, MonoClassField* countField)
{
    const SInt32 length = ManagedArrayLengthOrZero(array);
    if (owner == nullptr || countField == nullptr)
        return length;
    SInt32 count = 0;
    gMono.mono_field_get_value(owner, countField, &count);
    // A list never counts more than its backing array holds; a damaged count must not read past it.
    return count < 0 ? 0 : (count > length ? length : count);
}

void StoreScriptArray(const ScriptArrayTarget& target, MonoArray* array, SInt32 count)
{
    if (target.owner == nullptr)
        return;
    // The runtime takes a reference field's value as the object pointer itself but a plain value
    // by address, hence array here and &count below.
    gMono.mono_field_set_value(target.owner, target.arrayField, array);
    if (target.countField != nullptr)
        gMono.mono_field_set_value(target.owner, target.countField, &count);
}

// --- Arrays of nested objects ---

bool PrepareNestedArray(ScriptArrayContext& context, MonoObject* owner, MonoClassField* field, MonoClass* elementClass,
                        MonoClassField* countField, SInt32 ownerDepth)
{
    // The context is filled only for a class that passes this test, so callers must not use it
    // after a false result.
    if (!IsNestedSerializableClass(elementClass))
        return false;
    context.array = CurrentScriptArray(owner, field);
    context.elementClass = elementClass;
    context.classes = &MonoManager::Instance().GetCommonClasses();
    context.field = field;
    context.owner = owner;
    context.countField = countField;
    // One level deeper than the owner, so that classes containing arrays of themselves reach the
    // depth limit in TransferScriptArray.
    context.depth = ownerDepth + 1;
    return true;
}

// An array of the right length is kept with its objects. Otherwise a new one with null slots takes
// its place, nothing is carried over, and ScriptArrayElement fills the slots on first use.
bool ResizeScriptArray(ScriptArrayContext& context, SInt32 count)
{
    if (count < 0)
        return false;
    // A null array is replaced even for a count of 0, so the field then holds an empty array
    // rather than null.
    if (context.array == nullptr || ManagedArrayLengthOrZero(context.array) != count)
    {
        MonoArray* array = NewManagedArray(context.elementClass, count);
        if (array == nullptr)
            return false;
        context.array = array;
        if (context.owner != nullptr)
            gMono.mono_field_set_value(context.owner, context.field, array);
    }
    // Written even when the array was kept: a list with a capacity of 4 and a count of 2 that is
    // resized to 4 keeps its array but needs the new count.
    if (context.owner != nullptr && context.countField != nullptr)
        gMono.mono_field_set_value(context.owner, context.countField, &count);
    return true;
}

// Returns the object in the slot and creates it when the slot is null. Null comes back only for a
// missing array, an index out of range or a failed allocation.
MonoObject* ScriptArrayElement(ScriptArrayContext& context, SInt32 index)
{
    if (context.array == nullptr || index < 0 || index >= ManagedArrayLengthOrZero(context.array))
        return nullptr;
    MonoObject* element = ReferenceElement(context.array, index);
    if (element != nullptr)
        return element;
    element = gMono.mono_object_new(gMono.mono_domain_get(), context.elementClass);
    if (element == nullptr)
        return nullptr;
    // mono_object_new only allocates zeroed memory; the constructor has to run before fields are
    // read, so that those missing from the data keep the class's own initial values.
    CallManagedConstructor(element);
    SetReferenceElement(context.array, index, element);
    return element;
}

// --- The transfer of one field ---

template <class TransferFunction>
void TransferScriptArray(MonoObject* instance, MonoClass* ownerClass, MonoClassField* field, const char* name,
                         const ScriptTransferContext& context, TransferFunction& transfer, MonoType* type, int typeCode,
                         TransferMetaFlags metaFlags)
{
    ScriptArrayTarget target;
    if (!ResolveArrayElement(instance, field, type, typeCode, target))
        return;
    const ScriptArrayElementKind kind =
        ScriptArrayElementKindOf(target.elementClass, target.elementTypeCode, *context.classes);
    // Unsupported elements are left out of every kind of transfer alike, so the type tree and the
    // data still describe the same fields.
    if (kind == kScriptArrayUnsupported)
        return;
    if (kind == kScriptArrayUnsupportedEnum)
    {
        ErrorString(FormatString("Unsupported enum type: %s", name));
        return;
    }

    ScriptArrayContext nested;
    if (kind == kScriptArrayNested)
    {
        // Too deep: only this field is left out, the fields after it still transfer.
        if (context.depth > kScriptMaxNestingDepth)
            return;
        if (!PrepareNestedArray(nested, target.owner, target.arrayField, target.elementClass, target.countField,
                                context.depth))
            return;
    }

    // A list field of a real instance always holds a list afterwards: a null one gets a new constructed list.
    const bool isList = target.listClass != nullptr;
    if (isList && instance != nullptr && target.owner == nullptr)
    {
        // The list is created before any transfer but linked to the instance only at the end, so
        // an early return here leaves the instance's field null.
        target.owner = gMono.mono_object_new(gMono.mono_domain_get(), target.listClass);
        if (target.owner == nullptr)
            return;
        CallManagedConstructor(target.owner);
        // The nested context was prepared while the owner was still null, so its owner and array
        // are brought up to date. Without this, elements would be read into an array the new list
        // never receives.
        nested.owner = target.owner;
        nested.array = CurrentScriptArray(target.owner, target.arrayField);
    }

    // Holds a pointer to target, so it also sees an owner created just above.
    PlainArrayField plain = {&target, ownerClass, name, UInt32(metaFlags), false, nullptr, 0};
    MonoClass* elementClass = target.elementClass;
    switch (kind)
    {
    case kScriptArrayInt:
        TransferPlainArray<StoredInt>(transfer, plain, elementClass);
        break;
    case kScriptArrayFloat:
        TransferPlainArray<float>(transfer, plain, elementClass);
        break;
    case kScriptArrayByte:
        plain.alignAfter = true;
        TransferPlainArray<UInt8>(transfer, plain, elementClass);
        break;
    case kScriptArrayBool:
        plain.alignAfter = true;
        // Replaces the field's own meta flags instead of adding to them; the elements themselves
        // travel as single bytes.
        plain.metaFlags = kScriptByteFieldMetaFlags;
        TransferPlainArray<UInt8>(transfer, plain, elementClass);
        break;
    case kScriptArrayString:
        TransferPlainArray<EngineString>(transfer, plain, elementClass);
        break;
    case kScriptArrayVector3:
        TransferPlainArray<Vector3f>(transfer, plain, elementClass);
        break;
    case kScriptArrayVector2:
        plain.elementNodeFlags = kVector2ElementNodeFlag;
        TransferPlainArray<Vector2f>(transfer, plain, elementClass);
        break;
    case kScriptArrayVector4:
        TransferPlainArray<Vector4f>(transfer, plain, elementClass);
        break;
    case kScriptArrayQuaternion:
        TransferPlainArray<Quaternionf>(transfer, plain, elementClass);
        break;
    case kScriptArrayMatrix4x4:
        TransferPlainArray<Matrix4x4f>(transfer, plain, elementClass);
        break;
    case kScriptArrayColor:
        TransferPlainArray<ColorRGBA>(transfer, plain, elementClass);
        break;
    case kScriptArrayColor32:
        TransferPlainArray<ColorRGBA32>(transfer, plain, elementClass);
        break;
    case kScriptArrayRect:
        TransferPlainArray<Rectf>(transfer, plain, elementClass);
        break;
    case kScriptArrayLayerMask:
        TransferPlainArray<ScriptLayerMask>(transfer, plain, elementClass);
        break;
    case kScriptArrayReference:
    {
        // The stored element type names the element class; the name fits however long it is.
        const EngineString typeName = ScriptPPtrTypeName(elementClass);
        // Borrows the characters of typeName, so the transfer has to stay inside this block, where
        // the string is alive.
        plain.elementType = typeName.c_str();
        TransferPlainArray<ScriptPPtr>(transfer, plain, elementClass);
        break;
    }
    case kScriptArrayNested:
        TransferNestedArray(transfer, nested, ownerClass, name, UInt32(metaFlags));
        break;
    default:
        break;
    }

    // Runs for writers as well: after any transfer that gets this far, a list field that was null
    // refers to the newly constructed list.
    if (isList && instance != nullptr)
        gMono.mono_field_set_value(instance, field, target.owner);
}

#define TAVIX_INSTANTIATE_SCRIPT_ARRAY(TransferFunction)                                                               \
    template void TransferScriptArray<TransferFunction>(MonoObject*, MonoClass*, MonoClassField*, const char*,         \
                                                        const ScriptTransferContext&, TransferFunction&, MonoType*,    \
                                                        int, TransferMetaFlags);
// The template is defined in this source file, so each transfer type that callers use needs its
// own line here; one without it would fail to link.
TAVIX_INSTANTIATE_SCRIPT_ARRAY(BinaryWrite)
TAVIX_INSTANTIATE_SCRIPT_ARRAY(BinaryRead)
TAVIX_INSTANTIATE_SCRIPT_ARRAY(BinaryReadSwapped)
TAVIX_INSTANTIATE_SCRIPT_ARRAY(SafeBinaryRead)
TAVIX_INSTANTIATE_SCRIPT_ARRAY(TypeTreeBuilder)
TAVIX_INSTANTIATE_SCRIPT_ARRAY(ReferenceRemapTransfer)
#undef TAVIX_INSTANTIATE_SCRIPT_ARRAY
