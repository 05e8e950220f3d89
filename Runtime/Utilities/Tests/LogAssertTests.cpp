/*
 * Pins down the exact text and routing of log entries. An entry goes to the log output with its
 * source position, to the cleaned log as the message plus any error number, and to a script
 * callback as message, stack and type. The LogTest fixture swaps both streams for temporary files
 * and collects callback calls in a static vector. A log call made inside the callback on the same
 * thread is dropped, whereas ConsolePrintf still writes. The callback runs before the entry
 * reaches the log output, and on other threads only if it was registered with true.
 */
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/LogFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string ReadAll(std::FILE* file)
{
    // A stream open for both reading and writing needs a flush or a seek between the two.
    // Rewinding returns the whole text on every call, and reading up to the end leaves the
    // position where later log writes continue.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[512];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, got);
    return text;
}

// Points the log output and the cleaned log at temporary files for one test.
class LogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Output = std::tmpfile();
        m_Cleaned = std::tmpfile();
        // A fatal failure here skips the test body, but TearDown() still runs.
        ASSERT_NE(m_Output, nullptr);
        ASSERT_NE(m_Cleaned, nullptr);
        SetLogOutputOverride(m_Output);
        SetCleanedLogFile(m_Cleaned);
        // The vector is static and outlives the fixture object, so calls recorded by an earlier
        // test must be dropped.
        s_Received.clear();
    }
    void TearDown() override
    {
        // The log is detached from both files before they are closed, so that no later entry is
        // written to a closed stream.
        SetScriptLogCallback(nullptr, false);
        ClearCleanedLogSinks();
        SetLogOutputOverride(nullptr);
        std::fclose(m_Output);
        std::fclose(m_Cleaned);
    }

    std::string Output() { return ReadAll(m_Output); }
    std::string Cleaned() { return ReadAll(m_Cleaned); }

    struct Received
    {
        std::string message;
        std::string stack;
        int type;
    };
    // Static because the callback is a plain function without a fixture pointer.
    static std::vector<Received> s_Received;

    static void RecordingCallback(const EngineString& message, const EngineString& stack, int type)
    {
        // The strings are copied into std::string, so a record doesn't depend on the arguments
        // after the callback returns.
        s_Received.push_back({message.c_str(), stack.c_str(), type});
    }

    std::FILE* m_Output = nullptr;
    std::FILE* m_Cleaned = nullptr;
};
std::vector<LogTest::Received> LogTest::s_Received;

TEST(LogTypeTest, ModesMapToTypesByFirstMatchingRule)
{
    // A mode is a set of bits and the rules are tried in the order exception, error, assert,
    // warning. A mode that matches none of them, such as 0x8 or 0x400, is a plain log.
    struct Case
    {
        int mode;
        LogType type;
    } cases[] = {
        {0, LogType_Log},
        {kLog, LogType_Log},
        {kError, LogType_Error},
        {kAssert, LogType_Assert},
        {kScriptingWarning, LogType_Warning},
        {kOutOfMemoryError, LogType_Error},
        {kScriptingException, LogType_Exception},
        {0x10, LogType_Error},
        {0x40, LogType_Error},
        {0x100, LogType_Error},
        {0x800, LogType_Error},
        {0x2000, LogType_Error},
        {0x80, LogType_Warning},
        {0x1000, LogType_Warning},
        {0x20001, LogType_Exception},                  // exception wins over error
        {kError | kAssert, LogType_Error},             // error wins over assert
        {kAssert | kScriptingWarning, LogType_Assert}, // assert wins over warning
        {0x8, LogType_Log},
        {0x400, LogType_Log},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogTypeForMode(c.mode), c.type) << "mode 0x" << std::hex << c.mode;
}

TEST_F(LogTest, EntriesAreWrittenInTheirExactForms)
{
    // An empty console stack is not the same as a null one. With an empty one the position gets
    // its own line and a blank line follows; with null it stays on the message's line, unless the
    // message itself contains a line break. The error number appears only when it isn't zero, and
    // may be negative. A message is not treated as a format, so "100% %s" comes out unchanged.
    struct Case
    {
        const char* message;
        const char* consoleStack; // null: none given
        int errorNum;
        const char* output;
        const char* cleaned;
    } cases[] = {
        {"Hello", "", 0, "Hello\n \n(Filename: a.cpp Line: 12)\n\n", "Hello\n\n"},
        {"Hello", "", 5, "Hello\n \n(Error: 5 Filename: a.cpp Line: 12)\n\n", "Hello (Error: 5)\n\n"},
        {"Hello", nullptr, 0, "Hello (Filename: a.cpp Line: 12)\n", "Hello\n\n"},
        {"Hello", nullptr, -3, "Hello (Error: -3 Filename: a.cpp Line: 12)\n", "Hello (Error: -3)\n\n"},
        {"two\nlines", nullptr, 0, "two\nlines \n(Filename: a.cpp Line: 12)\n\n", "two\nlines\n\n"},
        {"Boom", "at Foo ()", 0, "Boom\nat Foo () \n(Filename: a.cpp Line: 12)\n\n", "Boom\n\n"},
        {"100% %s", nullptr, 0, "100% %s (Filename: a.cpp Line: 12)\n", "100% %s\n\n"},
    };
    std::string expectedOutput, expectedCleaned;
    for (const Case& c : cases)
    {
        // The cases all write to the same two files, so the expected texts are accumulated and
        // compared once after the loop.
        WriteLogEntry(c.message, "", c.consoleStack, c.errorNum, "a.cpp", 12, kLog, 0, 0);
        expectedOutput += c.output;
        expectedCleaned += c.cleaned;
    }
    EXPECT_EQ(Output(), expectedOutput);
    EXPECT_EQ(Cleaned(), expectedCleaned);
}

TEST_F(LogTest, LogMessageUsesTheTwoLineFormAndIgnoresObjectAndIdentifier)
{
    // The object 1234 and the identifier 99 must leave no trace in either text.
    LogMessage("Hello", 0, "a.cpp", 12, kLog, 1234, 99);
    LogMessageString(EngineString("World"), 7, "b.cpp", 3, kError);
    EXPECT_EQ(Output(), "Hello\n \n(Filename: a.cpp Line: 12)\n\nWorld\n \n(Error: 7 Filename: b.cpp Line: 3)\n\n");
    EXPECT_EQ(Cleaned(), "Hello\n\nWorld (Error: 7)\n\n");
}

TEST_F(LogTest, MacrosNameTheSourceWithoutExtension)
{
    // This works out the line of the ErrorString call, which therefore has to stay directly below
    // it.
    int line = __LINE__ + 1;
    ErrorString("macro");
    EXPECT_EQ(Output(),
              "macro\n \n(Filename: Runtime/Utilities/Tests/LogAssertTests Line: " + std::to_string(line) + ")\n\n");
    // Only the last extension is cut, and a dot in a folder name doesn't start one.
    EXPECT_STREQ(kSourcePathWithoutExtension<"a/c.tar.gz">, "a/c.tar");
    EXPECT_STREQ(kSourcePathWithoutExtension<"a.b/c">, "a.b/c");
    EXPECT_STREQ(kSourcePathWithoutExtension<"Runtime/Threads/Thread">, "Runtime/Threads/Thread");
}

TEST_F(LogTest, CallbackReceivesMessageStackAndType)
{
    SetScriptLogCallback(RecordingCallback, false);
    // The callback must get the first stack, the one for scripts, and not the console stack.
    WriteLogEntry("thrown", "stack for scripts", "console stack", 0, "s.cs", 1, kScriptingException, 0, 0);
    LogMessage("warned", 0, "a.cpp", 1, kScriptingWarning);
    LogMessage("oom", 0, "a.cpp", 1, kOutOfMemoryError);
    LogMessage("plain", 0, "a.cpp", 1, 0);
    // Fatal, because the lines below index into the vector.
    ASSERT_EQ(s_Received.size(), 4u);
    EXPECT_EQ(s_Received[0].message, "thrown");
    EXPECT_EQ(s_Received[0].stack, "stack for scripts");
    EXPECT_EQ(s_Received[0].type, LogType_Exception);
    EXPECT_EQ(s_Received[1].type, LogType_Warning);
    EXPECT_EQ(s_Received[2].type, LogType_Error);
    EXPECT_EQ(s_Received[3].type, LogType_Log);
    EXPECT_EQ(s_Received[3].stack, "");
}

TEST_F(LogTest, LogCallFromInsideTheCallbackIsDropped)
{
    // The lambda has to convert to a plain function pointer and so can't capture; a static local
    // needs no capture. It is set to zero here for the case that the test is repeated in one
    // process.
    static int calls;
    calls = 0;
    SetScriptLogCallback(
        [](const EngineString&, const EngineString&, int)
        {
            ++calls;
            LogMessage("nested", 0, "n.cpp", 2, kError);
            ConsolePrintf("printf still works\n");
        },
        false);
    LogMessage("outer", 0, "o.cpp", 1, kLog);
    EXPECT_EQ(calls, 1);
    // The printf text comes first because the callback runs before the outer entry is written. The
    // nested entry is missing from both files.
    EXPECT_EQ(Output(), "printf still works\nouter\n \n(Filename: o.cpp Line: 1)\n\n");
    EXPECT_EQ(Cleaned(), "outer\n\n");

    // The guard is released afterwards: the next entry is written.
    SetScriptLogCallback(nullptr, false);
    LogMessage("after", 0, "o.cpp", 3, kLog);
    EXPECT_NE(Output().find("after"), std::string::npos);
}

TEST_F(LogTest, ClearedCleanedLogReceivesNothingAndIsNotClosed)
{
    SetCleanedLogFile(m_Cleaned); // set twice: still one line per entry
    LogMessage("kept", 0, "a.cpp", 1, kLog);
    ClearCleanedLogSinks();
    LogMessage("dropped", 0, "a.cpp", 2, kLog);
    EXPECT_EQ(Cleaned(), "kept\n\n");
    EXPECT_NE(Output().find("dropped"), std::string::npos);
    // A successful write shows that clearing the sink left the stream open; closing it is up to
    // TearDown().
    EXPECT_EQ(std::fputs("still open", m_Cleaned) >= 0, true);
}

TEST_F(LogTest, PrintTextLinesSkipsLineBreaksAndEmptyLines)
{
    // The text is not a format either: %d is printed as it stands. Each piece between line breaks
    // gets a single newline, whichever line ending it had.
    PrintTextLines("first\r\n\r\nsecond\n\nthird %d");
    PrintTextLines("\n\n");
    PrintTextLines("");
    EXPECT_EQ(Output(), "first\nsecond\nthird %d\n");
}

TEST_F(LogTest, ConsolePrintfFormatsToTheLogOutput)
{
    ConsolePrintf("%s=%d;", "x", 42);
    ConsolePrintf("%05.1f", 2.5);
    EXPECT_EQ(Output(), "x=42;002.5");
}

class LogCallbackThreadTest : public LogTest
{
};

TEST_F(LogCallbackThreadTest, CallbackRunsOnOtherThreadsOnlyWhenAllowed)
{
    SetScriptLogCallback(RecordingCallback, false);
    // Joining at once makes sure the worker's entry is finished before the result is checked.
    std::thread([] { LogMessage("from worker", 0, "w.cpp", 1, kLog); }).join();
    EXPECT_TRUE(s_Received.empty());

    SetScriptLogCallback(RecordingCallback, true);
    std::thread([] { LogMessage("allowed", 0, "w.cpp", 2, kLog); }).join();
    ASSERT_EQ(s_Received.size(), 1u);
    EXPECT_EQ(s_Received[0].message, "allowed");

    // Both entries reach the log output and the cleaned log either way.
    EXPECT_EQ(Cleaned(), "from worker\n\nallowed\n\n");
    LogMessage("main", 0, "m.cpp", 3, kLog);
    EXPECT_EQ(s_Received.size(), 2u);
}

TEST_F(LogCallbackThreadTest, GuardIsPerThread)
{
    // While the main thread is inside the callback, another thread's entry is still written.
    SetScriptLogCallback(
        [](const EngineString& message, const EngineString&, int)
        {
            // The worker is joined inside the callback, so its entry is complete before the outer
            // one is written, which fixes the expected order. A guard shared by all threads would
            // drop the worker's entry as nested.
            if (std::strcmp(message.c_str(), "outer") == 0)
                std::thread([] { LogMessage("other thread", 0, "t.cpp", 1, kLog); }).join();
        },
        false);
    LogMessage("outer", 0, "o.cpp", 1, kLog);
    EXPECT_EQ(Cleaned(), "other thread\n\nouter\n\n");
}
} // namespace
