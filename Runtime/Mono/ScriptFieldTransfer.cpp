#include "Runtime/Mono/ScriptFieldTransfer.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptArrayTransfer.h"
#include "Runtime/Mono/ScriptObjectQueries.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Serialize/SerializeTraitsAnimationCurve.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace
{
// Field attributes (low byte of mono_field_get_flags) that keep a field out of the stored form.
constexpr UInt32 kFieldStatic = 0x10;
constexpr UInt32 kFieldInitOnly = 0x20;
constexpr UInt32 kFieldNotSerialized = 0x80;
constexpr UInt32 kFieldPrivateBit = 0x01; // private (1), assembly (3), family-or-assembly (5)
constexpr UInt32 kFieldFamily = 0x04;     // protected
// The type attribute of classes marked serializable.
constexpr UInt32 kTypeSerializable = 0x2000;

// The managed value types are read and written as the engine types they stand for, byte for byte.
static_assert(sizeof(Vector2f) == 8 && sizeof(Vector3f) == 12 && sizeof(Vector4f) == 16);
static_assert(sizeof(Quaternionf) == 16 && sizeof(Rectf) == 16 && sizeof(ColorRGBA) == 16);
static_assert(sizeof(Matrix4x4f) == 64 && sizeof(AABB) == 24 && sizeof(ColorRGBA32) == 4);
static_assert(sizeof(StoredInt) == 4 && sizeof(ScriptLayerMask) == 4);

MonoManager* FindMonoManager()
{
    return static_cast<MonoManager*>(GetManagerSlot(kMonoManagerSlot));
}

bool AttributesHave(MonoCustomAttrInfo* attributes, MonoClass* attributeClass)
{
    if (attributes == nullptr)
        return false;
    const bool has = attributeClass != nullptr && gMono.mono_custom_attrs_has_attr(attributes, attributeClass) != 0;
    gMono.mono_custom_attrs_free(attributes);
    return has;
}

// Whether the walk stores the field: no static, read-only or non-serialized field; a non-public one only when the
// level stores private fields or the field is marked SerializeField.
bool IsSerializedField(MonoClassField* field, const ScriptTransferContext& context)
{
    const UInt32 flags = gMono.mono_field_get_flags(field) & 0xFF;
    if ((flags & (kFieldStatic | kFieldInitOnly | kFieldNotSerialized)) != 0)
        return false;
    const bool nonPublic = (flags & kFieldPrivateBit) != 0 || (flags & 0x0F) == kFieldFamily;
    if (!nonPublic || context.serializePrivate)
        return true;
    return AttributesHave(gMono.mono_custom_attrs_from_field(context.klass, field), context.classes->serializeField);
}

UInt8* FieldAddress(MonoObject* instance, MonoClassField* field)
{
    return reinterpret_cast<UInt8*>(instance) + gMono.mono_field_get_offset(field);
}

MonoObject* FieldReference(MonoObject* instance, MonoClassField* field)
{
    MonoObject* value = nullptr;
    if (instance != nullptr)
        gMono.mono_field_get_value(instance, field, &value);
    return value;
}

// Warns, once per class and field, that a stored field's type no longer matches the script's.
void ReportStoredTypeChanged(SafeBinaryRead& transfer, const ScriptTransferContext& context, const char* name,
                             const char* requestedType)
{
    const TypeTree* stored = transfer.GetCurrentStoredType();
    ReportScriptFieldTypeChanged(context.klass, name, stored != nullptr ? stored->m_Type.c_str() : "", requestedType);
}

template <class TransferFunction> constexpr bool kIsSafeRead = std::is_same_v<TransferFunction, SafeBinaryRead>;
template <class TransferFunction> constexpr bool kIsTypeTree = std::is_same_v<TransferFunction, TypeTreeBuilder>;

// The name-matching reader's lookup of a script field. A stored field of another type goes through the reader's
// converter when there is one; otherwise it keeps its value and the change is reported.
template <typename V>
void SafeReadField(SafeBinaryRead& transfer, V& value, const char* name, const ScriptTransferContext& context)
{
    ConversionFunction converter = nullptr;
    const int found = transfer.EnterField(name, SerializeTraits<V>::GetTypeString(), &converter);
    if (found == SafeBinaryRead::kNotFound)
        return;
    if (found > 0)
        SerializeTraits<V>::Transfer(value, transfer);
    else if (SerializeTraits<V>::kIsBasicType && converter != nullptr)
        converter(&value, transfer);
    else
        ReportStoredTypeChanged(transfer, context, name, SerializeTraits<V>::GetTypeString());
    transfer.LeaveField();
}

// One field's value through the back end, under the field's name.
template <typename V, class TransferFunction>
void TransferFieldValue(TransferFunction& transfer, V& value, const char* name, TransferMetaFlags metaFlags,
                        const ScriptTransferContext& context)
{
    if constexpr (kIsSafeRead<TransferFunction>)
        SafeReadField(transfer, value, name, context);
    else
    {
        (void)context;
        transfer.Transfer(value, name, metaFlags);
    }
}

// Numbers and engine value types: the field's bytes go through the back end as the engine type V. A copy keeps
// the engine type's alignment; without an instance (type trees of array elements) a default value stands in.
template <typename V, class TransferFunction>
void TransferValueField(TransferFunction& transfer, const ScriptTransferContext& context, MonoClassField* field,
                        const char* name, TransferMetaFlags metaFlags)
{
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    else
    {
        static_assert(std::is_trivially_copyable_v<V>);
        V value{};
        UInt8* address = context.instance != nullptr ? FieldAddress(context.instance, field) : nullptr;
        if (address != nullptr)
            std::memcpy(&value, address, sizeof(V));
        TransferFieldValue(transfer, value, name, metaFlags, context);
        if constexpr (TransferFunction::IsReading())
        {
            if (address != nullptr)
                std::memcpy(address, &value, sizeof(V));
        }
    }
}

// bool, byte and byte enums: one byte, padded to 4 after.
template <class TransferFunction>
void TransferByteField(TransferFunction& transfer, const ScriptTransferContext& context, MonoClassField* field,
                       const char* name, TransferMetaFlags metaFlags)
{
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        TransferValueField<UInt8>(transfer, context, field, name, metaFlags);
        transfer.Align();
    }
}

// Strings travel as UTF-8. Every reader stores a new managed string afterwards, so a null string comes back empty
// even when the stored form lacks the field.
template <class TransferFunction>
void TransferStringField(TransferFunction& transfer, const ScriptTransferContext& context, MonoClassField* field,
                         const char* name)
{
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        MonoObject* instance = context.instance;
        EngineString text;
        if constexpr (TransferFunction::IsWriting() || kIsSafeRead<TransferFunction>)
            text = ManagedStringToUtf8(reinterpret_cast<MonoString*>(FieldReference(instance, field)));
        if constexpr (kIsTypeTree<TransferFunction>)
        {
            // The padding belongs to the characters: the "Array" node aligns after, the "string" node holds it.
            transfer.EnterNode(name, SerializeTraits<EngineString>::GetTypeString(), nullptr, kScriptFieldMetaFlags);
            SerializeTraits<EngineString>::Transfer(text, transfer);
            transfer.Align();
            transfer.LeaveNode();
        }
        else
        {
            TransferFieldValue(transfer, text, name, kScriptFieldMetaFlags, context);
            transfer.Align();
        }
        if constexpr (TransferFunction::IsReading())
        {
            if (instance != nullptr)
                gMono.mono_field_set_value(instance, field, StdStringToManaged(text));
        }
    }
}

// Enters a field stored with a type name known only at run time (references, nested objects): the name-matching
// reader's lookup and the type-tree node. The body runs when the field is there in the stored form.
template <class TransferFunction, class Body>
void TransferNamedNode(TransferFunction& transfer, const ScriptTransferContext& context, const char* name,
                       const char* typeName, TransferMetaFlags metaFlags, Body body)
{
    if constexpr (kIsSafeRead<TransferFunction>)
    {
        // No converter reads another stored type into a reference or a script's class; the field keeps its value.
        const int found = transfer.EnterField(name, typeName, nullptr);
        if (found == SafeBinaryRead::kNotFound)
            return;
        if (found > 0)
            body();
        else
            ReportStoredTypeChanged(transfer, context, name, typeName);
        transfer.LeaveField();
    }
    else if constexpr (kIsTypeTree<TransferFunction>)
    {
        transfer.EnterNode(name, typeName, nullptr, metaFlags);
        body();
        transfer.LeaveNode();
    }
    else
    {
        (void)context;
        (void)name;
        (void)typeName;
        (void)metaFlags;
        body();
    }
}

// A reference to an engine object (or another script's behaviour): its instance ID as a persistent pointer. Readers
// and write-back remaps store the wrapper of the resulting ID, or null when it names nothing of the field's class.
template <class TransferFunction>
void TransferReferenceField(TransferFunction& transfer, const ScriptTransferContext& context, MonoClassField* field,
                            MonoClass* fieldClass, const char* name)
{
    MonoObject* instance = context.instance;
    ScriptPPtr pointer;
    pointer.klass = fieldClass;
    pointer.instanceID = ScriptPPtrInstanceIDOf(FieldReference(instance, field));
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(pointer, name, kScriptFieldMetaFlags);
        if (transfer.IsWritingBack() && instance != nullptr)
            gMono.mono_field_set_value(instance, field,
                                       ScriptPPtrToManaged(pointer.instanceID, fieldClass, transfer.GetFlags()));
    }
    else
    {
        const EngineString typeName = ScriptPPtrTypeName(fieldClass);
        pointer.typeName = typeName.c_str();
        TransferNamedNode(transfer, context, name, pointer.typeName, kScriptFieldMetaFlags,
                          [&] { SerializeTraits<ScriptPPtr>::Transfer(pointer, transfer); });
        if constexpr (TransferFunction::IsReading())
        {
            if (instance != nullptr)
                gMono.mono_field_set_value(instance, field,
                                           ScriptPPtrToManaged(pointer.instanceID, fieldClass, transfer.GetFlags()));
        }
    }
}

// A nested serializable object: its fields below a node named after the field and typed with the class's name.
template <class TransferFunction>
void TransferNestedField(TransferFunction& transfer, const ScriptTransferContext& context,
                         ScriptTransferContext& nested, const char* name)
{
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.PushFieldFlags(kScriptFieldMetaFlags);
        TransferScriptFields(nested, transfer);
        transfer.PopFieldFlags();
    }
    else
    {
        TransferNamedNode(transfer, context, name, gMono.mono_class_get_name(nested.klass), kScriptFieldMetaFlags,
                          [&] { TransferScriptFields(nested, transfer); });
    }
}

// A curve field: the engine's curve transfer on the native curve the managed curve wraps; a null field gets a new
// curve first. A managed curve without a native one (its constructor failed) and type trees of array elements go
// through a scratch curve, so the stored layout stays whole and the reader stays in step with the data.
template <class TransferFunction>
void TransferCurveField(TransferFunction& transfer, const ScriptTransferContext& context, MonoClassField* field,
                        const char* name)
{
    AnimationCurve* curve = GetScriptAnimationCurve(context.instance, field);
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        AnimationCurve scratch;
        TransferFieldValue(transfer, curve != nullptr ? *curve : scratch, name, kScriptFieldMetaFlags, context);
    }
    else
        (void)transfer; // a curve holds no object reference
}

// Value-type fields: the engine value types by class identity, then byte and int enums.
template <class TransferFunction>
void TransferValueTypeField(TransferFunction& transfer, ScriptTransferContext& context, MonoClassField* field,
                            MonoType* type, const char* name)
{
    const CommonScriptingClasses& classes = *context.classes;
    MonoClass* klass = gMono.mono_type_get_class(type);
    if (klass == nullptr)
        return;
    const TransferMetaFlags flags = kScriptFieldMetaFlags;
    if (klass == classes.vector3)
        TransferValueField<Vector3f>(transfer, context, field, name, flags);
    else if (klass == classes.vector2)
        TransferValueField<Vector2f>(transfer, context, field, name, flags);
    else if (klass == classes.vector4)
        TransferValueField<Vector4f>(transfer, context, field, name, flags);
    else if (klass == classes.rect)
        TransferValueField<Rectf>(transfer, context, field, name, flags);
    else if (klass == classes.quaternion)
        TransferValueField<Quaternionf>(transfer, context, field, name, flags);
    else if (klass == classes.matrix4x4)
        TransferValueField<Matrix4x4f>(transfer, context, field, name, flags);
    else if (klass == classes.bounds)
        TransferValueField<AABB>(transfer, context, field, name, flags);
    else if (klass == classes.color)
        TransferValueField<ColorRGBA>(transfer, context, field, name, flags);
    else if (klass == classes.color32)
        TransferValueField<ColorRGBA32>(transfer, context, field, name, flags);
    else if (klass == classes.layerMask)
        TransferValueField<ScriptLayerMask>(transfer, context, field, name, flags);
    else if (gMono.mono_class_is_enum(klass))
    {
        MonoType* baseType = gMono.mono_class_enum_basetype(klass);
        const int baseCode = baseType != nullptr ? gMono.mono_type_get_type(baseType) : 0;
        if (baseCode == kMonoTypeU1)
            TransferByteField(transfer, context, field, name, kScriptFieldMetaFlags);
        else if (baseCode == kMonoTypeI4)
            TransferValueField<StoredInt>(transfer, context, field, name, flags);
        else
            ErrorString(FormatString("Unsupported enum type: %s", name));
    }
    // Other value types (user structs, long, char, ...) are not stored.
}

// Class-typed fields: engine references, curves, then nested objects within the depth limit.
template <class TransferFunction>
void TransferClassField(TransferFunction& transfer, ScriptTransferContext& context, MonoClassField* field,
                        MonoType* type, const char* name)
{
    MonoClass* klass = gMono.mono_type_get_class(type);
    if (klass == nullptr)
        return;
    if (GetEngineClassIDOfManagedClass(klass) != -1)
    {
        TransferReferenceField(transfer, context, field, klass, name);
        return;
    }
    if (klass == context.classes->animationCurve)
    {
        TransferCurveField(transfer, context, field, name);
        return;
    }
    if (klass == context.klass)
        return;
    // Only the too-deep field is left out; the fields after it still transfer, so the stored layout never depends
    // on where the limit cut a class.
    if (context.depth > kScriptMaxNestingDepth)
        return;
    ScriptTransferContext nested;
    if (PrepareNestedObject(klass, nested, field, context.instance, context.depth))
        TransferNestedField(transfer, context, nested, name);
}

// A GUIStyle rebuilds its native state from its fields once they are read or remapped into it.
template <class TransferFunction> void RunAfterStep(TransferFunction& transfer, const ScriptTransferContext& context)
{
    bool applies = TransferFunction::IsReading();
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        applies = transfer.IsWritingBack();
    (void)transfer;
    if (applies && context.instance != nullptr && context.klass == context.classes->guiStyle)
        CallManagedMethodByName(context.instance, "Apply", nullptr, nullptr);
}
} // namespace

void ReportScriptFieldTypeChanged(MonoClass* klass, const char* fieldName, const char* storedType,
                                  const char* requestedType)
{
    // Objects of one script load by the thousand: one warning per field says it all. Loading threads read too.
    static Mutex reportedLock;
    static EngineSet<std::pair<MonoClass*, EngineString>> reported;
    {
        Mutex::AutoLock lock(reportedLock);
        if (!reported.insert(std::make_pair(klass, EngineString(fieldName))).second)
            return;
    }
    WarningString(FormatString("The stored field '%s' of script class '%s' has type '%s', which cannot be read as "
                               "'%s'; the field keeps its value.",
                               fieldName, klass != nullptr ? gMono.mono_class_get_name(klass) : "", storedType,
                               requestedType));
}

EngineString ScriptPPtrTypeName(MonoClass* klass)
{
    EngineString name("PPtr<$");
    if (klass != nullptr)
        name += gMono.mono_class_get_name(klass);
    name += '>';
    return name;
}

bool HasSerializePrivateVariables(MonoClass* klass)
{
    MonoManager* manager = FindMonoManager();
    if (klass == nullptr || manager == nullptr)
        return false;
    MonoClass* attribute = manager->GetCommonClasses().serializePrivateVariables;
    return AttributesHave(gMono.mono_custom_attrs_from_class(klass), attribute);
}

bool IsNestedSerializableClass(MonoClass* klass)
{
    if (klass == nullptr || (gMono.mono_class_get_flags(klass) & kTypeSerializable) == 0)
        return false;
    MonoImage* image = gMono.mono_class_get_image(klass);
    if (image == gMono.mono_get_corlib())
        return false;
    MonoManager* manager = FindMonoManager();
    return manager != nullptr && manager->AssemblyIndexOfImage(image) != -1;
}

bool PrepareNestedObject(MonoClass* fieldClass, ScriptTransferContext& nested, MonoClassField* field, MonoObject* owner,
                         SInt32 depth)
{
    if (!IsNestedSerializableClass(fieldClass))
        return false;
    MonoObject* object = nullptr;
    if (owner != nullptr)
    {
        object = FieldReference(owner, field);
        if (object == nullptr)
        {
            object = gMono.mono_object_new(gMono.mono_domain_get(), fieldClass);
            if (object != nullptr)
            {
                // A throwing constructor is reported; its object is used all the same.
                CallManagedConstructor(object);
                gMono.mono_field_set_value(owner, field, object);
            }
        }
    }
    else
        object = gMono.mono_object_new(gMono.mono_domain_get(), fieldClass);
    nested.instance = object;
    nested.klass = fieldClass;
    nested.serializePrivate = HasSerializePrivateVariables(fieldClass);
    nested.classes = &FindMonoManager()->GetCommonClasses();
    nested.depth = depth + 1;
    return object != nullptr;
}

AnimationCurve* GetScriptAnimationCurve(MonoObject* owner, MonoClassField* field)
{
    if (owner == nullptr)
        return nullptr;
    MonoObject* managed = FieldReference(owner, field);
    if (managed == nullptr)
    {
        MonoManager* manager = FindMonoManager();
        MonoClass* curveClass = manager != nullptr ? manager->GetCommonClasses().animationCurve : nullptr;
        if (curveClass == nullptr)
            return nullptr;
        managed = gMono.mono_object_new(gMono.mono_domain_get(), curveClass);
        if (managed == nullptr)
            return nullptr;
        // A throwing constructor is reported; the curve is stored all the same and then wraps no native curve.
        CallManagedConstructor(managed);
        gMono.mono_field_set_value(owner, field, managed);
    }
    AnimationCurve* curve = nullptr;
    std::memcpy(&curve, reinterpret_cast<UInt8*>(managed) + MonoObjectLayout::kNativeRecordOffset, sizeof(curve));
    return curve;
}

SInt32 ScriptPPtrInstanceIDOf(MonoObject* reference)
{
    return ManagedWrapperInstanceID(reference);
}

MonoObject* ScriptPPtrToManaged(SInt32 instanceID, MonoClass* fieldClass, UInt32 transferFlags)
{
    if (instanceID == 0)
        return nullptr;
    MonoObject* wrapper =
        InstanceIDToScriptWrapperThreadSafe(instanceID, (transferFlags & kThreadedSerialization) != 0);
    if (wrapper == nullptr)
        return nullptr;
    // The ID may name an object of another class (edited data, a replaced asset): a typed field must never hold it.
    if (fieldClass != nullptr && !gMono.mono_class_is_subclass_of(gMono.mono_object_get_class(wrapper), fieldClass, 0))
        return nullptr;
    return wrapper;
}

template <class TransferFunction> void TransferScriptFields(ScriptTransferContext& context, TransferFunction& transfer)
{
    if (context.klass == nullptr || context.classes == nullptr)
        return;
    const CommonScriptingClasses& classes = *context.classes;

    // Base classes first, up to the engine's script base classes, which are never walked.
    MonoClass* parent = gMono.mono_class_get_parent(context.klass);
    if (parent != nullptr && parent != classes.monoBehaviour && parent != classes.scriptableObject)
    {
        ScriptTransferContext base = context;
        base.klass = parent;
        base.serializePrivate = HasSerializePrivateVariables(parent);
        TransferScriptFields(base, transfer);
    }

    void* iterator = nullptr;
    while (MonoClassField* field = gMono.mono_class_get_fields(context.klass, &iterator))
    {
        if (!IsSerializedField(field, context))
            continue;
        MonoType* type = gMono.mono_field_get_type(field);
        const int typeCode = gMono.mono_type_get_type(type);
        const char* name = gMono.mono_field_get_name(field);
        switch (typeCode)
        {
        case kMonoTypeBoolean:
        case kMonoTypeU1:
            TransferByteField(transfer, context, field, name, kScriptByteFieldMetaFlags);
            break;
        case kMonoTypeI4:
            TransferValueField<StoredInt>(transfer, context, field, name, kScriptFieldMetaFlags);
            break;
        case kMonoTypeR4:
            TransferValueField<float>(transfer, context, field, name, kScriptFieldMetaFlags);
            break;
        case kMonoTypeR8:
            TransferValueField<double>(transfer, context, field, name, kScriptFieldMetaFlags);
            break;
        case kMonoTypeString:
            TransferStringField(transfer, context, field, name);
            break;
        case kMonoTypeValueType:
            TransferValueTypeField(transfer, context, field, type, name);
            break;
        case kMonoTypeClass:
            TransferClassField(transfer, context, field, type, name);
            break;
        case kMonoTypeGenericInst:
        case kMonoTypeSzArray:
            TransferScriptArray(context.instance, context.klass, field, name, context, transfer, type, typeCode,
                                kScriptFieldMetaFlags);
            break;
        default:
            break; // object, interfaces, pointers, multi-dimensional arrays, long, char, ...: not stored
        }
    }

    RunAfterStep(transfer, context);
}

template <class TransferFunction>
void BeginScriptTransfer(TransferFunction& transfer, MonoObject* instance, MonoClass* scriptClass)
{
    MonoManager* manager = FindMonoManager();
    if (manager == nullptr || instance == nullptr || scriptClass == nullptr)
        return;
    ScriptTransferContext context;
    context.instance = instance;
    context.klass = scriptClass;
    context.serializePrivate = HasSerializePrivateVariables(scriptClass);
    context.classes = &manager->GetCommonClasses();
    context.depth = 0;
    TransferScriptFields(context, transfer);
}

#define TAVIX_INSTANTIATE_SCRIPT_TRANSFER(BACK_END)                                                                    \
    template void TransferScriptFields(ScriptTransferContext&, BACK_END&);                                             \
    template void BeginScriptTransfer(BACK_END&, MonoObject*, MonoClass*);

TAVIX_INSTANTIATE_SCRIPT_TRANSFER(BinaryWrite)
TAVIX_INSTANTIATE_SCRIPT_TRANSFER(BinaryRead)
TAVIX_INSTANTIATE_SCRIPT_TRANSFER(BinaryReadSwapped)
TAVIX_INSTANTIATE_SCRIPT_TRANSFER(SafeBinaryRead)
TAVIX_INSTANTIATE_SCRIPT_TRANSFER(TypeTreeBuilder)
TAVIX_INSTANTIATE_SCRIPT_TRANSFER(ReferenceRemapTransfer)
#undef TAVIX_INSTANTIATE_SCRIPT_TRANSFER
