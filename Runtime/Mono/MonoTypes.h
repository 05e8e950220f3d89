#pragma once
// The managed runtime's types as engine code sees them. Handles (domains, assemblies, classes, methods, objects, ...)
// are opaque: engine code only passes them back to the runtime through the function table (MonoFunctionTable.h).
// The one exception is the layout of objects, arrays and strings, which native code reads directly; it depends on
// the pointer width of the running runtime and lives here, in MonoObjectLayout, and nowhere else.

#include <cstddef>
#include <cstdint>

struct MonoDomain;
struct MonoAssembly;
struct MonoAssemblyName;
struct MonoImage;
struct MonoClass;
struct MonoClassField;
struct MonoMethod;
struct MonoMethodSignature;
struct MonoProperty;
struct MonoType;
struct MonoObject;
struct MonoString;
struct MonoArray;
struct MonoException;
struct MonoThread;
struct MonoVTable;
struct MonoReflectionType;
struct MonoReflectionMethod;
struct MonoReflectionAssembly;
struct MonoCustomAttrInfo;

using mono_bool = std::int32_t;
using mono_byte = std::uint8_t;
using mono_unichar2 = std::uint16_t;

// Called once per loaded assembly by mono_assembly_foreach (assembly, user data).
using MonoFunc = void (*)(void* data, void* userData);
// Asked by the runtime whether the assembly at a path is a platform assembly.
using MonoCoreClrPlatformCB = mono_bool (*)(const char* imagePath);
// One managed stack frame for mono_stack_walk; returning true stops the walk.
using MonoStackWalk = mono_bool (*)(MonoMethod* method, std::int32_t nativeOffset, std::int32_t ilOffset,
                                    mono_bool managed, void* data);
// Maps a native library name of a managed import to the path of a plug-in to load, or null when there is none.
using MonoFindPluginCallback = const char* (*)(const char* libraryName);

// Storage for an assembly name that the runtime fills (mono_assembly_fill_assembly_name, mono_assembly_name_parse).
// The runtime's own record is smaller; the size is the contract with the runtime adapter.
struct alignas(16) MonoAssemblyNameStorage
{
    static constexpr std::size_t kSize = 256;
    unsigned char bytes[kSize];
    MonoAssemblyName* Get() { return reinterpret_cast<MonoAssemblyName*>(bytes); }
};

// Runtime type codes of mono_type_get_type that engine code tests.
enum MonoTypeCode
{
    kMonoTypeVoid = 0x01,
    kMonoTypeBoolean = 0x02,
    kMonoTypeChar = 0x03,
    kMonoTypeI1 = 0x04,
    kMonoTypeU1 = 0x05,
    kMonoTypeI2 = 0x06,
    kMonoTypeU2 = 0x07,
    kMonoTypeI4 = 0x08,
    kMonoTypeU4 = 0x09,
    kMonoTypeI8 = 0x0a,
    kMonoTypeU8 = 0x0b,
    kMonoTypeR4 = 0x0c,
    kMonoTypeR8 = 0x0d,
    kMonoTypeString = 0x0e,
    kMonoTypeValueType = 0x11,
    kMonoTypeClass = 0x12,
    kMonoTypeGenericInst = 0x15,
    kMonoTypeObject = 0x1c,
    kMonoTypeSzArray = 0x1d,
};

// Field and method attribute bits (mono_field_get_flags, mono_class_get_flags).
enum : std::uint32_t
{
    kMonoFieldAccessMask = 0x0007,
    kMonoFieldPublic = 0x0006,
    kMonoFieldStatic = 0x0010,
    kMonoTypeAttributeAbstract = 0x0080,
};

// Where the runtime keeps the parts of its objects. Every managed object starts with a header of two pointers (its
// vtable and its monitor), so the first instance field and a boxed value start right after it. An array's header is
// followed by its bounds pointer and its pointer-sized element count; a string's by its 32-bit length and its UTF-16
// characters. On a 32-bit runtime: header 8, array length 12, array data 16, string length 8, characters 12; on a
// 64-bit one: 16, 24, 32, 16 and 20.
struct MonoObjectLayout
{
    static constexpr std::size_t kObjectHeaderSize = 2 * sizeof(void*);
    static constexpr std::size_t kArrayLengthOffset = kObjectHeaderSize + sizeof(void*);
    static constexpr std::size_t kArrayDataOffset = kArrayLengthOffset + sizeof(void*);
    static constexpr std::size_t kStringLengthOffset = kObjectHeaderSize;
    static constexpr std::size_t kStringCharsOffset = kStringLengthOffset + sizeof(std::int32_t);
    // An engine object's wrapper: its 32-bit instance ID is the first field, the native pointer follows at the next
    // pointer-aligned place (32-bit: 8 and 12; 64-bit: 16 and 24).
    static constexpr std::size_t kWrapperInstanceIDOffset = kObjectHeaderSize;
    static constexpr std::size_t kWrapperCachedPtrOffset = kObjectHeaderSize + sizeof(void*);
    // Objects that stand for a native record other than an engine object keep the record's address first.
    static constexpr std::size_t kNativeRecordOffset = kObjectHeaderSize;
};

// The first byte after the object header: an object's first field, a boxed value.
inline void* ManagedObjectPayload(MonoObject* object)
{
    return reinterpret_cast<unsigned char*>(object) + MonoObjectLayout::kObjectHeaderSize;
}

// The element count of a one-dimensional array.
inline std::size_t ManagedArrayLength(MonoArray* array)
{
    return *reinterpret_cast<std::uintptr_t*>(reinterpret_cast<unsigned char*>(array) +
                                              MonoObjectLayout::kArrayLengthOffset);
}

// The first element of an array.
inline void* ManagedArrayData(MonoArray* array)
{
    return reinterpret_cast<unsigned char*>(array) + MonoObjectLayout::kArrayDataOffset;
}

// A string's length in UTF-16 units.
inline std::int32_t ManagedStringLength(MonoString* string)
{
    return *reinterpret_cast<std::int32_t*>(reinterpret_cast<unsigned char*>(string) +
                                            MonoObjectLayout::kStringLengthOffset);
}

// A string's first UTF-16 unit.
inline const mono_unichar2* ManagedStringChars(MonoString* string)
{
    return reinterpret_cast<const mono_unichar2*>(reinterpret_cast<unsigned char*>(string) +
                                                  MonoObjectLayout::kStringCharsOffset);
}
