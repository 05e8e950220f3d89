// Engine-to-script calls, exception reports, exceptions raised into scripts, value conversions and script wrappers,
// on the real runtime with scripts compiled by mcs (Scripts/ScriptCalls.cs).

#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ManagedExceptionReport.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/Tests/ScriptCallTestFixture.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"

#include <gtest/gtest.h>

#include <string>

using namespace scriptcalltest;

// The script side records what it received, so LastCall tells whether an argument arrived
// converted or as raw bits. A boxed int 5 given to TakeFloat must be recorded as 5.0, hence "float
// tenths 50"; the same bits read as a float would be almost zero and give 0 tenths.
TEST_F(ScriptCallTest, OneArgumentIsPassedDirectlyOrThroughReflectionByItsType)
{
    const int five = 5;
    const float half = 0.5f;
    struct Point
    {
        int x, y;
    } point{3, 4};
    MonoObject* target = New("Target");
    struct Case
    {
        const char* method;
        MonoObject* argument;
        const char* expected;
    };
    const Case cases[] = {
        {"TakeInt", Box(gMono.mono_get_int32_class(), &five), "int 5"},             // same primitive: direct
        {"TakeFloat", Box(gMono.mono_get_int32_class(), &five), "float tenths 50"}, // another primitive: reflection
        {"TakeFloat", Box(gMono.mono_get_single_class(), &half), "float tenths 5"}, // direct
        {"TakeAnimal", New("Dog"), "animal Dog"},                                   // derived class: direct
        {"TakeString", reinterpret_cast<MonoObject*>(CreateManagedString("hi")), "string hi"},
        {"TakeObject", New("Stone"), "object Stone"},
        {"TakePoint", Box(Class("Point"), &point), "point 3"}, // the value type itself: direct
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.method);
        // A new capture for each case keeps the entry count separate. Zero entries matter as much
        // as the recorded value, since a call that fell back to reflection must succeed without a
        // complaint.
        LogCapture log;
        CallManagedMethodChecked(nullptr, target, Method("Target", test.method), test.argument, nullptr);
        EXPECT_EQ(LastCall(), test.expected);
        EXPECT_EQ(log.Entries(), 0u) << log.Text();
    }

    // An unrelated class goes through the reflection helper, whose refusal is reported as the call's exception.
    LogCapture log;
    EXPECT_EQ(CallManagedMethodChecked(nullptr, target, Method("Target", "TakeAnimal"), New("Stone"), nullptr),
              nullptr);
    EXPECT_EQ(log.Entries(), 1u);
    EXPECT_NE(log.Text().find("SetupCoroutine"), std::string::npos) << log.Text();

    // A static method runs on its class; its result comes back.
    const int two = 2;
    // The static call is the reverse of the ones above: the class is given and the instance is
    // null. The int result comes back boxed, so it is checked for null before it is unboxed; 2
    // gives 4.
    MonoObject* result = CallManagedMethodChecked(Class("Target"), nullptr, Method("Target", "Twice"),
                                                  Box(gMono.mono_get_int32_class(), &two), nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*static_cast<int*>(gMono.mono_object_unbox(result)), 4);
}

TEST_F(ScriptCallTest, CallsThatCannotBeMadeAreLoggedAsErrors)
{
    const int one = 1;
    MonoObject* target = New("Target");
    MonoObject* boxed = Box(gMono.mono_get_int32_class(), &one);
    struct Case
    {
        MonoClass* klass;
        MonoObject* instance;
        const char* method;
        MonoObject* argument;
        const char* message;
    };
    // The second and third rows both lack class and instance; only the kind of method decides
    // which one is reported missing. A null argument counts as no argument at all, so TakeInt with
    // null fails on the count, 0 against 1, before the script runs. A null method has no name to
    // print, which is why the first message carries none.
    const Case cases[] = {
        {nullptr, target, nullptr, nullptr, "Failed to call function because it was null"},
        {nullptr, nullptr, "Describe", nullptr, "Failed to call function Describe because the instance was null"},
        {nullptr, nullptr, "Twice", boxed, "Failed to call function Twice because the class was null"},
        {nullptr, target, "TakeTwo", nullptr,
         "Failed to call function TakeTwo of class Target\nCalling function TakeTwo with no parameters but the "
         "function requires 2."},
        {nullptr, target, "TakeInt", nullptr,
         "Failed to call function TakeInt of class Target\nCalling function TakeInt with no parameters but the "
         "function requires 1."},
        {nullptr, target, "TakeTwo", boxed,
         "Failed to call function TakeTwo of class Target\nCalling function TakeTwo with 1 parameter but the "
         "function requires 2."},
    };
    // Every refused call below gets a live context object, and its message must still stand at the
    // very start of the entry.
    Object* context = Object::CreateObjectOfClass(Texture::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.message);
        LogCapture log;
        MonoMethod* method = test.method != nullptr ? Method("Target", test.method) : nullptr;
        EXPECT_EQ(CallManagedMethodChecked(test.klass, test.instance, method, test.argument, context), nullptr);
        EXPECT_EQ(log.Entries(), 1u);
        // The added line break makes the match cover the whole message: text that goes on after
        // the expected words fails, as does anything printed before them.
        EXPECT_EQ(log.Text().find(std::string(test.message) + "\n"), 0u) << log.Text();
    }

    // The variants that take names end in the same refusals. An unknown method on a live target
    // becomes a null method, so the name asked for is not in the text, while the static variant
    // has a message of its own that names the method.
    LogCapture log;
    EXPECT_EQ(CallManagedMethodByName(nullptr, "Describe", nullptr, nullptr), nullptr);
    EXPECT_EQ(CallManagedMethodByName(target, "NoSuchMethod", nullptr, nullptr), nullptr);
    EXPECT_EQ(CallStaticManagedMethodByName("NoSuchClass", "Run", nullptr), nullptr);
    std::string text = log.Text();
    EXPECT_NE(text.find("Failed to call function Describe because the instance was null"), std::string::npos);
    EXPECT_NE(text.find("Failed to call function because it was null"), std::string::npos);
    EXPECT_NE(text.find("Couldn't call method Run because the method Run couldn't be found."), std::string::npos);
    // The same target and a name that exists give a result, so the nulls above come from the bad
    // input and not from a lookup that fails for everything.
    ASSERT_NE(CallManagedMethodByName(target, "Describe", nullptr, nullptr), nullptr);
}

TEST_F(ScriptCallTest, ScriptExceptionBecomesOneExceptionEntry)
{
    struct Entry
    {
        std::string message, stack;
        int type = -1;
        int count = 0;
    };
    // The callback is a plain function pointer, so its lambda cannot capture a local; a static one
    // is reachable without capture. It outlives the test body and is therefore cleared before use,
    // or a repeated run would start with the old count.
    static Entry entry;
    entry = Entry();
    SetScriptLogCallback(
        [](const EngineString& message, const EngineString& stack, int type)
        {
            entry.message = message.c_str();
            entry.stack = stack.c_str();
            entry.type = type;
            ++entry.count;
        },
        false);
    LogCapture log;
    EXPECT_EQ(CallManagedMethodChecked(nullptr, New("Target"), Method("Target", "Fail"), nullptr, nullptr), nullptr);
    // The callback is taken off before the checks, so that nothing logged later can overwrite the
    // entry or raise its count.
    SetScriptLogCallback(nullptr, false);

    EXPECT_EQ(entry.count, 1);
    EXPECT_EQ(entry.type, LogType_Exception);
    EXPECT_EQ(entry.message, "InvalidOperationException: target failed");
    // Both the frame that threw and the method that was called must be in the trace. They reach
    // the callback as the stack, apart from the message, which holds just the exception type and
    // its text.
    EXPECT_NE(entry.stack.find("Calls.Thrower.Throw"), std::string::npos) << entry.stack;
    EXPECT_NE(entry.stack.find("Calls.Target.Fail"), std::string::npos) << entry.stack;
    // The output holds the message, the raw trace and the position (no frame names a file: none and -1).
    std::string text = log.Text();
    EXPECT_EQ(log.Entries(), 1u);
    EXPECT_EQ(text.find("InvalidOperationException: target failed\n"), 0u) << text;
    EXPECT_NE(text.find(" \n(Filename:  Line: -1)\n\n"), std::string::npos) << text;
}

TEST_F(ScriptCallTest, ReportPutsThePrefixBeforeTheMessageAndExtractionFailureIsReportedAlone)
{
    MonoObject* exception = nullptr;
    void* arguments[] = {CreateManagedString("boom")};
    // The unchecked call hands the exception to its caller through the out parameter, which lets
    // the test report it by hand with a prefix of its choice.
    CallManagedMethodUnchecked(Method("Thrower", "Throw"), arguments, &exception);
    ASSERT_NE(exception, nullptr);
    {
        // The inner block ends this capture before the next report is made, so each report is
        // counted alone. The prefix brings its own colon and space; the report joins it to the
        // message as it stands.
        LogCapture log;
        ReportManagedException(exception, 0, "Prefix: ");
        EXPECT_EQ(log.Text().find("Prefix: InvalidOperationException: boom\n"), 0u) << log.Text();
        EXPECT_EQ(log.Entries(), 1u);
    }
    MonoObject* unreadable = CallStatic("Unreadable", "Make", nullptr);
    ASSERT_NE(unreadable, nullptr);
    LogCapture log;
    ReportManagedException(unreadable, 0, "");
    EXPECT_EQ(log.Entries(), 1u);
    EXPECT_NE(log.Text().find("Couldn't extract exception string from exception (another exception of class "
                              "'FormatException' was thrown while processing the stack trace)"),
              std::string::npos)
        << log.Text();
}

TEST(ScriptStackTraceTest, FileAndLineComeFromTheGamesOwnFrame)
{
    SetBaseFolder("/games/Demo_Data");
    struct Case
    {
        const char* trace;
        const char* file;
        int line;
    };
    // A frame is skipped when its path is absolute and outside the base folder: /usr/src/Lib.cs:5
    // gives way to Assets/B.cs:7, but /games/Demo_Data/Lib.cs:5 is taken at once. If no frame
    // qualifies, the first one that names a file is used, so /usr/a.cs:5 wins over /usr/b.cs:7.
    // Backslashes become slashes.
    const Case cases[] = {
        {"Foo.Bar () (at Assets/Scripts/Foo.cs:12)\n", "Assets/Scripts/Foo.cs", 12},
        {"A () (at /usr/src/Lib.cs:5)\nB () (at Assets/B.cs:7)\n", "Assets/B.cs", 7},
        {"A () (at /games/Demo_Data/Lib.cs:5)\nB () (at Assets/B.cs:7)\n", "/games/Demo_Data/Lib.cs", 5},
        {"A () (at /usr/a.cs:5)\nB () (at /usr/b.cs:7)\n", "/usr/a.cs", 5},
        {"A () (at Assets\\Win\\C.cs:30)\n", "Assets/Win/C.cs", 30},
        {"A () (at C:\\x.cs:9)\n", "C", 0}, // the first ':' ends the file; the drive letter alone is not absolute
        {"A () [0x0000] in <filename unknown>:0\n", "", -1},
        {"", "", -1},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.trace);
        // The stale values show that both results are overwritten even when the trace names no
        // file, where they must become an empty name and -1.
        EngineString file("stale");
        int line = 99;
        FindFileAndLineInStackTrace(test.trace, file, line);
        EXPECT_STREQ(file.c_str(), test.file);
        EXPECT_EQ(line, test.line);
    }
    // The base folder is shared by the whole process, so it is put back for the tests that run
    // after this one.
    SetBaseFolder("");
}

TEST_F(ScriptCallTest, InternalCallsRaiseExceptionsThatScriptsCatch)
{
    int length = 6000;
    // Mono takes a value type argument as the address of the value, here &length, but a reference
    // argument as the object pointer itself, as in the tag array further down.
    void* arguments[] = {&length};
    std::string message =
        ManagedStringToUtf8(reinterpret_cast<MonoString*>(CallStatic("Raising", "CatchArgument", arguments))).c_str();
    // The size equals the message limit and does not follow the 6000 asked for. The last character
    // shows that the cut leaves text at the end and not a terminator.
    EXPECT_EQ(message.size(), std::size_t(kManagedExceptionMessageMax));
    EXPECT_EQ(message.back(), '0');

    s_ScopeDestroyed = 0;
    message =
        ManagedStringToUtf8(reinterpret_cast<MonoString*>(CallStatic("Raising", "CatchAfterScope", nullptr))).c_str();
    EXPECT_EQ(message, "NullReferenceException:");
    // Raising into managed code leaves the native frames without running their destructors, so an
    // object still alive at the raise would never be destroyed. A count of exactly 1 shows that it
    // was destroyed once.
    EXPECT_EQ(s_ScopeDestroyed, 1); // the native scope ended before the raise

    void* tag[] = {CreateManagedString("NoSuchTag")};
    message = ManagedStringToUtf8(reinterpret_cast<MonoString*>(CallStatic("Raising", "CatchTag", tag))).c_str();
    EXPECT_EQ(message, "TavixException:Tag: NoSuchTag is not defined!");
}
