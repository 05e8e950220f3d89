// Conversions between engine and managed values, class lookups and constructor calls, on the real runtime.

#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Mono/Tests/ScriptCallTestFixture.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace scriptcalltest;

// Each text is turned into a managed string in three ways: from a C string, from an EngineString
// and from bytes with a length. Every result is read back as UTF-8, and the first also goes
// through a script method and returns before it is compared.
TEST_F(ScriptCallTest, StringsConvertBothWaysWithTheSameText)
{
    const std::string plain256(256, 'a');
    const std::string plain257(257, 'b');
    // Sixteen bytes but 15 UTF-16 units: ten letters, then "h", one unit for the two-byte accented
    // letter, and "llo".
    const std::string accented = std::string(10, 'c') + "h\xC3\xA9llo";
    // Eleven bytes become 5 units: one for each CJK character, one for the space, and a surrogate
    // pair for the emoji.
    const std::string wide = "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"; // two CJK characters and an emoji
    struct Case
    {
        const std::string* text;
        int units;
    };
    const std::string empty;
    const Case cases[] = {{&empty, 0}, {&plain256, 256}, {&plain257, 257}, {&accented, 15}, {&wide, 5}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(*test.text);
        MonoString* managed = CreateManagedString(test.text->c_str());
        ASSERT_NE(managed, nullptr);
        EXPECT_EQ(ManagedStringLength(managed), test.units);
        // A reference argument goes into the array as the object pointer itself. A value type goes
        // in as the address of its value, as the float and the int of the later tests do.
        void* arguments[] = {managed};
        MonoString* echoed = reinterpret_cast<MonoString*>(CallStatic("Values", "Echo", arguments));
        EXPECT_EQ(ManagedStringToUtf8(echoed).c_str(), *test.text);
        EXPECT_EQ(ManagedStringToUtf8(StdStringToManaged(EngineString(test.text->c_str()))).c_str(), *test.text);
        // The length comes from the caller here, not from a terminating zero.
        EXPECT_EQ(ManagedStringToUtf8(CreateManagedStringFromBytes(test.text->data(), test.text->size())).c_str(),
                  *test.text);
    }

    // Text the runtime refuses, and null, become empty strings, never null.
    MonoString* invalid = CreateManagedString("ab\xFF\xFE");
    // One bad byte costs the whole text: the length is 0, not 2 for the valid "ab" in front.
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(ManagedStringLength(invalid), 0);
    ASSERT_NE(CreateManagedString(nullptr), nullptr);
    EXPECT_EQ(ManagedStringToUtf8(nullptr), "");

    // The direct copy stops at the first unit above 127 with a partial copy.
    const mono_unichar2 units[] = {'o', 'k', 0xE9, 'x'};
    char copy[4] = {};
    // The first two units are plain, so this succeeds. With a count of 4, the unit 0xE9 (233) at
    // index 2 ends the copy with false, and "ok" stands in the buffer.
    EXPECT_TRUE(Utf16ToAsciiIfPlain(copy, units, 2));
    EXPECT_FALSE(Utf16ToAsciiIfPlain(copy, units, 4));
    EXPECT_EQ(std::string(copy, 2), "ok");

    // The empty middle string keeps its place: the array has 3 elements, and the joined text shows
    // two bars side by side.
    EngineVector<EngineString> parts;
    for (const char* part : {"one", "", "dr\xC3\xA9i"})
        parts.push_back(part);
    MonoArray* array = ManagedStringArrayFromStrings(parts);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(GetManagedArrayLength(array), 3);
    void* arguments[] = {array};
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(CallStatic("Values", "Concat", arguments))),
              "one||dr\xC3\xA9i");
}

// Number formatting calls into the runtime's native helper, which the data folder's "Mono" carries and its
// configuration maps, as a game's does.
TEST_F(ScriptCallTest, ScriptsFormatFloats)
{
    // Opened before the call, because the right text is not enough: anything logged while the
    // script formats also fails the test.
    LogCapture log;
    float value = 2.5f;
    void* arguments[] = {&value};
    EXPECT_EQ(ManagedStringToUtf8(reinterpret_cast<MonoString*>(CallStatic("Values", "FormatFloat", arguments))),
              "2.5|2.50");
    EXPECT_EQ(log.Entries(), 0u) << log.Text();
}

// Goes from a list object to its class, its type and that type's code, which together give the
// field holding the list's elements. The rest covers multi-dimensional arrays, checked by asking a
// script for their rank and total length.
TEST_F(ScriptCallTest, ArraysAndTheBackingArrayOfAList)
{
    int count = 3;
    void* arguments[] = {&count};
    MonoObject* list = CallStatic("Values", "ListOf", arguments);
    ASSERT_NE(list, nullptr);
    MonoClass* listClass = gMono.mono_object_get_class(list);
    MonoType* listType = gMono.mono_class_get_type(listClass);
    MonoClassField* items = GenericListArrayField(gMono.mono_type_get_type(listType), listType);
    ASSERT_NE(items, nullptr);
    MonoArray* backing = nullptr;
    // For a field of reference type the runtime writes the object pointer, so it needs the address
    // of the pointer variable.
    gMono.mono_field_get_value(list, items, &backing);
    ASSERT_NE(backing, nullptr);
    // A list's backing array is as long as the list's capacity, not its count. The exact 3 holds
    // because ListOf leaves no spare room; code that reads such an array must take the count from
    // the list.
    ASSERT_EQ(GetManagedArrayLength(backing), 3);
    const int* values = static_cast<const int*>(ManagedArrayData(backing));
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[2], 20);

    // Other generic instances and other type codes have no backing array.
    MonoObject* dictionary = CallStatic("Values", "NotAList", nullptr);
    MonoType* dictionaryType = gMono.mono_class_get_type(gMono.mono_object_get_class(dictionary));
    EXPECT_EQ(GenericListArrayField(gMono.mono_type_get_type(dictionaryType), dictionaryType), nullptr);
    // The type is that of the real list, so the type code alone makes this lookup fail.
    EXPECT_EQ(GenericListArrayField(kMonoTypeClass, listType), nullptr);

    EXPECT_EQ(ManagedArrayLengthOrZero(nullptr), 0);
    struct Case
    {
        MonoArray* array;
        int rank;
        int total;
    };
    // The total is the product of the dimensions, such as 2 * 3 * 4 = 24. A dimension of 0 still
    // gives a real array of rank 2 with no elements, not null.
    const Case cases[] = {
        {CreateManagedArray2D(gMono.mono_get_int32_class(), 2, 3), 2, 6},
        {CreateManagedArray3D(gMono.mono_get_single_class(), 2, 3, 4), 3, 24},
        {CreateManagedArray2D(gMono.mono_get_string_class(), 0, 5), 2, 0},
    };
    for (const Case& test : cases)
    {
        ASSERT_NE(test.array, nullptr);
        void* array[] = {test.array};
        // Scripts return an int boxed; unboxing gives a pointer to the value inside that object,
        // which is read at once.
        EXPECT_EQ(*static_cast<int*>(gMono.mono_object_unbox(CallStatic("Values", "Rank", array))), test.rank);
        EXPECT_EQ(*static_cast<int*>(gMono.mono_object_unbox(CallStatic("Values", "Total", array))), test.total);
    }
}

TEST_F(ScriptCallTest, ClassLookupsAndBoxedBooleans)
{
    MonoObject* type = CallStatic("Values", "TypeOfDog", nullptr);
    // Classes are compared by pointer, so the lookup has to give the very class the runtime holds,
    // not one with an equal name.
    EXPECT_EQ(ManagedTypeToClass(reinterpret_cast<MonoReflectionType*>(type)), Class("Dog"));
    EXPECT_EQ(ManagedTypeToClass(nullptr), nullptr);
    EXPECT_EQ(ManagedClassName(Class("Dog")), "Dog");
    EXPECT_EQ(ManagedClassNamespace(Class("Dog")), "Calls");
    EXPECT_EQ(ManagedClassParent(Class("Dog")), Class("Animal"));
    EXPECT_EQ(CorlibClass("System", "String"), gMono.mono_get_string_class());
    EXPECT_EQ(CorlibClass("System", "NoSuchClass"), nullptr);

    const CommonScriptingClasses& common = m_Manager->GetCommonClasses();
    EXPECT_TRUE(IsEngineAssemblyClass(m_Manager->FindEngineClass("Texture")));
    EXPECT_FALSE(IsEngineAssemblyClass(common.monoBehaviour));
    EXPECT_FALSE(IsEngineAssemblyClass(Class("Dog")));

    EXPECT_TRUE(IsBoxedTrue(CallStatic("Values", "BoxedTrue", nullptr)));
    EXPECT_FALSE(IsBoxedTrue(CallStatic("Values", "BoxedFalse", nullptr)));
    // A boxed int and a null are accepted as input and count as not true.
    EXPECT_FALSE(IsBoxedTrue(CallStatic("Values", "BoxedInt", nullptr)));
    EXPECT_FALSE(IsBoxedTrue(nullptr));

    // Two assemblies define Calls.Twin: the one visited last wins.
    ASSERT_NE(LoadAssemblyFromFile("Managed/TwinA.dll"), nullptr);
    MonoClass* last = nullptr;
    // The walk goes through all assemblies, so each hit overwrites the one before and the last one
    // stays. This works out the expected winner from the runtime's own order instead of assuming a
    // load order. The lambda captures nothing because the C callback gets its state through the
    // data pointer.
    gMono.mono_assembly_foreach(
        [](void* assembly, void* data)
        {
            MonoImage* image = gMono.mono_assembly_get_image(static_cast<MonoAssembly*>(assembly));
            if (MonoClass* twin = gMono.mono_class_from_name(image, "Calls", "Twin"))
                *static_cast<MonoClass**>(data) = twin;
        },
        &last);
    MonoClass* found = FindClassInLoadedAssemblies("Calls", "Twin");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, last);
    EXPECT_EQ(FindClassInLoadedAssemblies("Calls", "NoSuchClass"), nullptr);
}

TEST_F(ScriptCallTest, ParameterlessConstructorRunsOnlyWhenTheClassDeclaresOne)
{
    MonoObject* exception = nullptr;
    MonoObject* counted = New("Counted");
    CallParameterlessConstructor(counted, &exception);
    EXPECT_EQ(exception, nullptr);
    MonoClassField* field = gMono.mono_class_get_field_from_name(Class("Counted"), "s_Constructed");
    int constructed = 0;
    // Static fields belong to the class within a domain, so the value is read through the class's
    // vtable there, not through an object.
    gMono.mono_field_static_get_value(gMono.mono_class_vtable(gMono.mono_domain_get(), Class("Counted")), field,
                                      &constructed);
    EXPECT_EQ(constructed, 1);

    exception = New("Dog"); // stale value: the call clears it
    // With no parameterless constructor there is nothing to run, yet the exception is still reset.
    // A caller can therefore reuse one variable and test it after each call.
    CallParameterlessConstructor(New("OnlyWithArguments"), &exception);
    EXPECT_EQ(exception, nullptr);

    LogCapture log;
    // This variant has no exception to hand back, so the failure goes to the log: one entry, with
    // the exception's type and message at its very start.
    CallManagedConstructor(New("ThrowingConstructor"));
    EXPECT_EQ(log.Entries(), 1u);
    EXPECT_EQ(log.Text().find("FormatException: constructor failed\n"), 0u) << log.Text();
}

// Compares the constant field offsets with those the running runtime reports, which count from the
// start of the object, header included. If a field moved in the managed class, native code using
// the constants would reach the wrong memory.
TEST_F(ScriptCallTest, WrapperFieldOffsetsMatchTheRunningRuntime)
{
    MonoClass* engineObject = m_Manager->GetCommonClasses().engineObject;
    ASSERT_NE(engineObject, nullptr);
    MonoClassField* id = gMono.mono_class_get_field_from_name(engineObject, "m_InstanceID");
    MonoClassField* cached = gMono.mono_class_get_field_from_name(engineObject, "m_CachedPtr");
    EXPECT_EQ(gMono.mono_field_get_offset(id), MonoObjectLayout::kWrapperInstanceIDOffset);
    EXPECT_EQ(gMono.mono_field_get_offset(cached), MonoObjectLayout::kWrapperCachedPtrOffset);
    MonoClassField* record = gMono.mono_class_get_field_from_name(m_Manager->GetCommonClasses().coroutine, "m_Ptr");
    EXPECT_EQ(gMono.mono_field_get_offset(record), MonoObjectLayout::kNativeRecordOffset);
}
