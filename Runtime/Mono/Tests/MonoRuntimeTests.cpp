// The real runtime bound through our runtime library: start-up, calls into a game assembly compiled with mcs,
// internal calls, the object layout, the calls the runtime library supplies itself, and shutdown.

#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoRuntimeBinding.h"
#include "Runtime/Utilities/LogFile.h"
#include "Testing/Scripting/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// Loads an assembly of the test data folder into the root domain.
MonoImage* LoadTestImage(const char* relativePath)
{
    EngineString path = TestDataPath(relativePath);
    std::ifstream file(path.c_str(), std::ios::binary);
    // The extra parentheses around the first iterator keep this a variable definition; without
    // them it would parse as a function declaration. A file that cannot be opened gives no bytes,
    // so the check below covers missing and empty files alike.
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return nullptr;
    int status = 0;
    // The third argument asks the runtime to copy the data. Without the copy the image would point
    // into `bytes`, which is freed when this function returns.
    MonoImage* image = gMono.mono_image_open_from_data_with_name(bytes.data(), uint32_t(bytes.size()), true, &status,
                                                                 false, path.c_str());
    if (image == nullptr)
        return nullptr;
    // An opened image is only parsed metadata. Loading it as an assembly is what lets its code run
    // and lets later lookups by assembly name find it.
    MonoAssembly* assembly = gMono.mono_assembly_load_from_full(image, path.c_str(), &status, false);
    // The image is asked from the assembly instead of returning `image`, because the runtime may
    // answer with an assembly it had already loaded. Tests that compare image pointers rely on
    // this.
    return assembly != nullptr ? gMono.mono_assembly_get_image(assembly) : nullptr;
}

MonoImage* GameImage()
{
    // Loaded on the first call and kept for the whole process, a null from a failed load included.
    // The runtime must therefore be running before anything calls this.
    static MonoImage* image = LoadTestImage("Managed/TestGame.dll");
    return image;
}

MonoObject* InvokeStatic(const char* className, const char* method, void** arguments = nullptr)
{
    MonoClass* klass = gMono.mono_class_from_name(GameImage(), "", className);
    // A parameter count of -1 matches a method with any number of parameters, so the test classes
    // are looked up by name alone and overloads are not told apart.
    MonoMethod* target = klass != nullptr ? gMono.mono_class_get_method_from_name(klass, method, -1) : nullptr;
    if (target == nullptr)
        return nullptr;
    MonoObject* exception = nullptr;
    // The instance is null because the method is static. Passing `exception` makes the runtime
    // hand a managed exception back here instead of treating it as unhandled. Callers see null for
    // a missing class, a missing method and a throw alike.
    MonoObject* result = gMono.mono_runtime_invoke(target, nullptr, arguments, &exception);
    return exception == nullptr ? result : nullptr;
}

std::string ToUtf8(MonoString* string)
{
    // The runtime allocates this buffer and the caller owns it, so the text is copied into
    // `result` before `g_free` releases it.
    char* text = gMono.mono_string_to_utf8(string);
    std::string result = text != nullptr ? text : "";
    gMono.g_free(text);
    return result;
}

class MonoRuntimeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: `GameImage` calls into the runtime's function table, which is filled
        // by the start. A fatal failure here keeps the test body from running.
        ASSERT_TRUE(StartTestRuntime());
        ASSERT_NE(GameImage(), nullptr);
    }
};
} // namespace

TEST_F(MonoRuntimeTest, RootDomainIsCurrentAfterStartUp)
{
    MonoDomain* domain = gMono.mono_domain_get();
    ASSERT_NE(domain, nullptr);
    EXPECT_EQ(domain, gMono.mono_get_root_domain());
    EXPECT_NE(gMono.mono_thread_current(), nullptr);
    // The search folders of the data folder are the platform-assembly folders, in absolute form.
    const EngineVector<EngineString>& folders = PlatformAssemblyFolders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], AbsolutePathForRuntime(TestDataPath("Managed")));
    EXPECT_EQ(folders[1], AbsolutePathForRuntime(TestDataPath("Mono")));
    // The core library came from the data folder's "Mono".
    EXPECT_NE(gMono.mono_get_corlib(), nullptr);
    EXPECT_NE(gMono.mono_class_from_name(gMono.mono_get_corlib(), "System", "String"), nullptr);
}

TEST_F(MonoRuntimeTest, ScriptsReachInternalCallsRegisteredAtStartUp)
{
    int a = 2, b = 40;
    // For value-type parameters the runtime expects pointers to the values, so the array holds the
    // addresses of the locals: 2 + 40 comes back as a boxed 42.
    void* arguments[] = {&a, &b};
    MonoObject* result = InvokeStatic("Probe", "CallNativeAdd", arguments);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*static_cast<int*>(gMono.mono_object_unbox(result)), 42);
    // A boxed value starts right after the object header.
    EXPECT_EQ(gMono.mono_object_unbox(result), ManagedObjectPayload(result));
}

TEST_F(MonoRuntimeTest, ObjectArrayAndStringLayoutMatchTheRunningRuntime)
{
    MonoArray* arguments = reinterpret_cast<MonoArray*>(InvokeStatic("Probe", "CommandLine"));
    ASSERT_NE(arguments, nullptr);
    ASSERT_GE(ManagedArrayLength(arguments), 1u);
    // Elements of a string array are references, so the array's data is read as a row of
    // `MonoString` pointers.
    MonoString* first = static_cast<MonoString**>(ManagedArrayData(arguments))[0];
    std::string program = ToUtf8(first);
    EXPECT_FALSE(program.empty());
    // The managed length counts UTF-16 units and `program` counts UTF-8 bytes. The two agree only
    // for ASCII text; an "é" in the program path would be one unit but two bytes.
    EXPECT_EQ(ManagedStringLength(first), int32_t(program.size()));
    EXPECT_EQ(ManagedStringChars(first)[0], mono_unichar2(program[0]));

    // The first field of an engine object's wrapper sits right after the header.
    MonoImage* engine = LoadTestImage("Managed/TavixEngine.dll");
    ASSERT_NE(engine, nullptr);
    MonoClass* object = gMono.mono_class_from_name(engine, "TavixEngine", "Object");
    ASSERT_NE(object, nullptr);
    // A null iterator starts the enumeration at the first field; the call advances it.
    void* iterator = nullptr;
    MonoClassField* firstField = gMono.mono_class_get_fields(object, &iterator);
    ASSERT_NE(firstField, nullptr);
    EXPECT_STREQ(gMono.mono_field_get_name(firstField), "m_InstanceID");
    // Field offsets are counted from the start of the object, header included, so the first
    // field's offset equals the header size: 2 * 8 = 16 bytes with 8-byte pointers.
    EXPECT_EQ(gMono.mono_field_get_offset(firstField), MonoObjectLayout::kObjectHeaderSize);
    EXPECT_EQ(MonoObjectLayout::kObjectHeaderSize, 2 * sizeof(void*));
}

TEST_F(MonoRuntimeTest, RuntimeLibrarySuppliesGenericClassQueries)
{
    // The suffix `1 is part of the metadata name and gives the number of type parameters; "Holder"
    // alone would not be found.
    MonoClass* definition = gMono.mono_class_from_name(GameImage(), "Game", "Holder`1");
    ASSERT_NE(definition, nullptr);
    EXPECT_TRUE(gMono.mono_class_is_generic(definition));
    EXPECT_FALSE(gMono.mono_class_is_inflated(definition));

    MonoObject* holder = InvokeStatic("Probe", "IntHolder");
    ASSERT_NE(holder, nullptr);
    // An object's class is the constructed type with its arguments filled in, not the definition
    // looked up above, so both answers flip.
    MonoClass* inflated = gMono.mono_object_get_class(holder);
    EXPECT_TRUE(gMono.mono_class_is_inflated(inflated));
    EXPECT_FALSE(gMono.mono_class_is_generic(inflated));

    // An ordinary class answers no to both queries, so neither can be written as the negation of
    // the other.
    MonoClass* plain = gMono.mono_class_from_name(GameImage(), "Game", "Player");
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(gMono.mono_class_is_generic(plain));
    EXPECT_FALSE(gMono.mono_class_is_inflated(plain));
}

TEST_F(MonoRuntimeTest, RuntimeLibraryParsesAssemblyNamesForLoadedAssemblyLookups)
{
    MonoAssemblyNameStorage name = {};
    ASSERT_TRUE(gMono.mono_assembly_name_parse("TestGame", name.Get()));
    // This only looks among assemblies already loaded and loads nothing itself. It succeeds
    // because `SetUp` has loaded the game image.
    MonoAssembly* loaded = gMono.mono_assembly_loaded(name.Get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(gMono.mono_assembly_get_image(loaded), GameImage());

    MonoAssemblyNameStorage fullName = {};
    ASSERT_TRUE(gMono.mono_assembly_name_parse("TestGame, Version=0.0.0.0, Culture=neutral", fullName.Get()));
    EXPECT_EQ(gMono.mono_assembly_loaded(fullName.Get()), loaded);

    MonoAssemblyNameStorage unknown = {};
    // Parsing looks at the text alone, so an unknown name still parses; the miss shows only in the
    // lookup.
    ASSERT_TRUE(gMono.mono_assembly_name_parse("NoSuchAssembly", unknown.Get()));
    EXPECT_EQ(gMono.mono_assembly_loaded(unknown.Get()), nullptr);
}

TEST_F(MonoRuntimeTest, GarbageCollectorHandlesKeepObjectsAlive)
{
    MonoObject* holder = InvokeStatic("Probe", "IntHolder");
    ASSERT_NE(holder, nullptr);
    // `false` asks for a handle that is not pinned. The collector may move the object, so it is
    // fetched again through the handle instead of being compared with the old pointer.
    uint32_t strong = gMono.mono_gchandle_new(holder, false);
    gMono.mono_gc_collect(gMono.mono_gc_max_generation());
    MonoObject* target = gMono.mono_gchandle_get_target(strong);
    EXPECT_NE(target, nullptr);
    EXPECT_TRUE(gMono.mono_gchandle_is_in_domain(strong, gMono.mono_get_root_domain()));
    // A strong handle is a root: until it is freed, its object cannot be collected.
    gMono.mono_gchandle_free(strong);
}

// Each of these starts the runtime in a fresh process of its own.
using MonoRuntimeDeathTest = MonoRuntimeTest;

TEST(MonoRuntimeLifecycleDeathTest, ShutdownAndUnloadLeaveEveryEntryNull)
{
    // This style runs the test binary afresh for the child instead of continuing from a plain
    // fork, so the child does not inherit a runtime that earlier tests started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells the outcomes apart: 2 when the runtime did not start, 1 when an entry is
    // still set after unloading, 0 when the table is empty.
    EXPECT_EXIT(
        {
            if (!StartTestRuntime())
                std::_Exit(2);
            ShutdownMonoRuntime();
            UnloadMonoRuntime();
            std::exit(EveryMonoEntryIsNull() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(MonoRuntimeLifecycleDeathTest, AbortLeavesItsNoticeInTheLog)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Death tests match their pattern against the child's stderr, so the log is sent there first.
    // If the runtime does not start, the block ends without dying and the test fails.
    EXPECT_DEATH(
        {
            SetLogOutputOverride(stderr);
            if (StartTestRuntime())
                std::abort();
        },
        "Received abort signal from the operating system");
}
