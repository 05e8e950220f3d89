/*
 * Converts between engine values and managed objects, and answers questions about managed classes,
 * methods and fields through the runtime's function table. Strings cross as UTF-8 on the engine
 * side and UTF-16 on the managed side, with a short path for plain ASCII. Array writes of
 * references go through one helper that keeps the garbage collector informed. Class lookups give
 * null when nothing is found, and the engine assembly test also needs the registered MonoManager.
 * Results are the runtime's own pointers, except for strings, which are copied into EngineString.
 */
#include "Runtime/Mono/ManagedConversions.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"

#include <cstring>

// --- Strings ---

MonoString* CreateManagedString(const char* utf8)
{
    MonoString* string = gMono.mono_string_new_wrapper(utf8 != nullptr ? utf8 : "");
    // If the runtime makes no string of the text, the caller receives an empty one instead.
    return string != nullptr ? string : gMono.mono_string_new_wrapper("");
}

MonoString* CreateManagedStringFromBytes(const char* bytes, std::size_t length)
{
    // The bytes need not end in a zero; the copy supplies the terminator that CreateManagedString
    // relies on.
    EngineString copy(bytes, length);
    return CreateManagedString(copy.c_str());
}

MonoString* StdStringToManaged(const EngineString& text)
{
    return CreateManagedString(text.c_str());
}

MonoArray* ManagedByteArrayFromBytes(const void* bytes, std::size_t size)
{
    MonoArray* array = gMono.mono_array_new(gMono.mono_domain_get(), gMono.mono_get_byte_class(), size);
    // With size 0 nothing is copied, so bytes may be null then; the result is an empty array, not
    // null.
    if (array != nullptr && size != 0)
        std::memcpy(ManagedArrayData(array), bytes, size);
    return array;
}

MonoArray* ManagedStringArrayFromStrings(const EngineVector<EngineString>& strings)
{
    MonoArray* array = gMono.mono_array_new(gMono.mono_domain_get(), gMono.mono_get_string_class(), strings.size());
    if (array == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < strings.size(); ++i)
        SetManagedArrayElement(array, i, reinterpret_cast<MonoObject*>(StdStringToManaged(strings[i])));
    return array;
}

// Each UTF-16 unit below 128 is the same single byte in UTF-8, so a cast is the whole conversion:
// 'A' (65) is copied, while 'é' (233) needs two bytes and ends the attempt. The destination must
// hold count characters and gets no terminator; after false it may be partly filled.
bool Utf16ToAsciiIfPlain(char* destination, const mono_unichar2* units, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        if (units[i] >= 128)
            return false;
        destination[i] = char(units[i]);
    }
    return true;
}

EngineString ManagedStringToUtf8(MonoString* string)
{
    if (string == nullptr)
        return EngineString();
    const std::int32_t length = ManagedStringLength(string);
    // The length counts UTF-16 units, which equals the byte count only for plain ASCII. The sign
    // is tested before the cast, which would turn a negative length into a huge one.
    if (length >= 0 && std::size_t(length) <= kPlainAsciiCopyLimit)
    {
        char buffer[kPlainAsciiCopyLimit];
        // One unit outside ASCII drops the buffer, and the runtime converts the whole string from
        // the start.
        if (Utf16ToAsciiIfPlain(buffer, ManagedStringChars(string), std::size_t(length)))
            return EngineString(buffer, std::size_t(length));
    }
    char* utf8 = gMono.mono_string_to_utf8(string);
    if (utf8 == nullptr)
        return EngineString();
    EngineString text(utf8);
    // The runtime allocated this buffer, so it goes back through the runtime's own g_free, after
    // the text has been copied.
    gMono.g_free(utf8);
    return text;
}

// --- Arrays ---

void SetManagedArrayElement(MonoArray* array, std::size_t index, MonoObject* value)
{
    // Valid only for arrays of references, whose data is a row of object pointers. The index is
    // not checked here.
    MonoObject** elements = static_cast<MonoObject**>(ManagedArrayData(array));
    // A plain store would hide the new reference from a generational collector, which could then
    // free an object the array still uses.
    gMono.mono_gc_wbarrier_set_arrayref(array, &elements[index], value);
}

std::int32_t GetManagedArrayLength(MonoArray* array)
{
    return std::int32_t(ManagedArrayLength(array));
}

std::int32_t ManagedArrayLengthOrZero(MonoArray* array)
{
    return array != nullptr ? GetManagedArrayLength(array) : 0;
}

namespace
{
// The lengths array must hold one entry per dimension, so rank and array size have to change
// together.
MonoArray* CreateManagedArrayOfRank(MonoClass* elementClass, std::uint32_t rank, uintptr_t* lengths)
{
    MonoClass* arrayClass = gMono.mono_array_class_get(elementClass, rank);
    if (arrayClass == nullptr)
        return nullptr;
    // The null lower bounds make each dimension start at 0.
    return gMono.mono_array_new_full(gMono.mono_domain_get(), arrayClass, lengths, nullptr);
}
} // namespace

MonoArray* CreateManagedArray2D(MonoClass* elementClass, std::size_t length0, std::size_t length1)
{
    uintptr_t lengths[] = {length0, length1};
    return CreateManagedArrayOfRank(elementClass, 2, lengths);
}

MonoArray* CreateManagedArray3D(MonoClass* elementClass, std::size_t length0, std::size_t length1, std::size_t length2)
{
    uintptr_t lengths[] = {length0, length1, length2};
    return CreateManagedArrayOfRank(elementClass, 3, lengths);
}

// --- Classes and methods ---

EngineString ManagedClassName(MonoClass* klass)
{
    return EngineString(gMono.mono_class_get_name(klass));
}

EngineString ManagedClassNamespace(MonoClass* klass)
{
    return EngineString(gMono.mono_class_get_namespace(klass));
}

MonoClass* ManagedClassParent(MonoClass* klass)
{
    // Null for System.Object and for interfaces, which is where a walk up the bases ends.
    return gMono.mono_class_get_parent(klass);
}

MonoClass* ManagedTypeToClass(MonoReflectionType* type)
{
    if (type == nullptr)
        return nullptr;
    // A System.Type object's first field is its runtime type handle.
    MonoType* handle = *static_cast<MonoType**>(ManagedObjectPayload(reinterpret_cast<MonoObject*>(type)));
    return handle != nullptr ? gMono.mono_class_from_mono_type(handle) : nullptr;
}

MonoClass* CorlibClass(const char* nameSpace, const char* name)
{
    return gMono.mono_class_from_name(gMono.mono_get_corlib(), nameSpace, name);
}

namespace
{
// Carries the names into the assembly callback and the result out of it, as the runtime passes the
// callback just one data pointer.
struct ClassSearch
{
    const char* nameSpace;
    const char* name;
    MonoClass* found;
};
} // namespace

MonoClass* FindClassInLoadedAssemblies(const char* nameSpace, const char* name)
{
    ClassSearch search{nameSpace, name, nullptr};
    // The lambda captures nothing, so that it converts to the plain function pointer the runtime
    // takes.
    gMono.mono_assembly_foreach(
        [](void* assembly, void* data)
        {
            ClassSearch& search = *static_cast<ClassSearch*>(data);
            MonoImage* image = gMono.mono_assembly_get_image(static_cast<MonoAssembly*>(assembly));
            if (image == nullptr)
                return;
            // The walk is not stopped by a match: if two assemblies hold a class of this name, the
            // one visited last is returned.
            if (MonoClass* klass = gMono.mono_class_from_name(image, search.nameSpace, search.name))
                search.found = klass;
        },
        &search);
    return search.found;
}

bool IsEngineAssemblyClass(MonoClass* klass)
{
    if (klass == nullptr || GetManagerSlot(kMonoManagerSlot) == nullptr)
        return false;
    MonoManager& manager = MonoManager::Instance();
    const EngineVector<MonoImage*>& images = manager.GetAssemblyImages();
    // The first image in the manager's list is taken as the engine assembly, so the order of that
    // list matters here.
    if (images.empty() || images[0] == nullptr || gMono.mono_class_get_image(klass) != images[0])
        return false;
    MonoClass* behaviour = manager.GetCommonClasses().monoBehaviour;
    // Script behaviours declared in the engine assembly are left out, as they are added with a
    // script and not by an engine class ID. When the behaviour class is not known, the image alone
    // decides.
    return behaviour == nullptr || !gMono.mono_class_is_subclass_of(klass, behaviour, false);
}

bool MethodHasAttribute(MonoMethod* method, MonoClass* attributeClass)
{
    MonoCustomAttrInfo* attributes = gMono.mono_custom_attrs_from_method(method);
    if (attributes == nullptr)
        return false;
    const bool has = gMono.mono_custom_attrs_has_attr(attributes, attributeClass) != 0;
    // The attribute info belongs to the caller and is freed only after the test has read it.
    gMono.mono_custom_attrs_free(attributes);
    return has;
}

bool IsBoxedTrue(MonoObject* object)
{
    if (object == nullptr)
        return false;
    MonoClass* klass = gMono.mono_object_get_class(object);
    // The type is checked before the payload is read: a boxed int 1 gives false, not true.
    if (gMono.mono_type_get_type(gMono.mono_class_get_type(klass)) != kMonoTypeBoolean)
        return false;
    return *static_cast<const unsigned char*>(ManagedObjectPayload(object)) != 0;
}

MonoClassField* GenericListArrayField(int typeCode, MonoType* type)
{
    if (typeCode != kMonoTypeGenericInst || type == nullptr)
        return nullptr;
    MonoClass* klass = gMono.mono_class_from_mono_type(type);
    // The image test keeps out a class of the same name from another assembly. The `1 in the
    // metadata name marks one type parameter.
    if (klass == nullptr || gMono.mono_class_get_image(klass) != gMono.mono_get_corlib() ||
        std::strcmp(gMono.mono_class_get_name(klass), "List`1") != 0)
        return nullptr;
    void* iterator = nullptr;
    if (gMono.mono_class_get_fields(klass, &iterator) == nullptr)
        return nullptr;
    // The iterator moves on with each call, so this gives the second field in the class's order;
    // the first is only stepped over. A change in the field order of List would break this.
    return gMono.mono_class_get_fields(klass, &iterator);
}

// Looks only at constructors the object's own class declares. If none takes zero parameters,
// nothing runs and *exception stays null, just as after a successful call.
void CallParameterlessConstructor(MonoObject* object, MonoObject** exception)
{
    *exception = nullptr;
    MonoClass* klass = gMono.mono_object_get_class(object);
    void* iterator = nullptr;
    while (MonoMethod* method = gMono.mono_class_get_methods(klass, &iterator))
    {
        // Static constructors are named .cctor and so are passed over.
        if (std::strcmp(gMono.mono_method_get_name(method), ".ctor") != 0)
            continue;
        MonoMethodSignature* signature = gMono.mono_method_signature(method);
        if (signature == nullptr || gMono.mono_signature_get_param_count(signature) != 0)
            continue;
        // Goes through InvokeManagedMethod, so an exception is handed back unreported and the
        // caller decides what to do with it.
        InvokeManagedMethod(method, object, nullptr, exception);
        return;
    }
}
