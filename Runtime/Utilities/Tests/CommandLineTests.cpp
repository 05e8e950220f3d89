/*
 * Checks how options and their values are found in a stored argument list. The fixture's Store
 * hands over an argument array shaped like that of main, and the queries then read this global
 * state. Teardown stores an empty command line, so arguments do not carry over into the next test.
 */
#include "Runtime/Utilities/CommandLine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace
{
class CommandLineTest : public testing::Test
{
protected:
    void Store(std::initializer_list<const char*> arguments)
    {
        m_Arguments.assign(arguments);
        // As in argv, a null pointer follows the last argument; the count passed on leaves it out.
        m_Arguments.push_back(nullptr);
        StoreCommandLine(static_cast<int>(arguments.size()), m_Arguments.data());
    }
    void TearDown() override { StoreCommandLine(0, nullptr); }

    std::vector<const char*> m_Arguments;
};

TEST_F(CommandLineTest, NothingStoredAnswersFalseOrEmpty)
{
    StoreCommandLine(0, nullptr);
    EXPECT_FALSE(HasCommandLineOption("batchmode"));
    EXPECT_TRUE(OptionValues("logfile").empty());
    EXPECT_EQ(FirstOptionValue("logfile"), "");
    EXPECT_FALSE(InBatchMode());
    EXPECT_TRUE(IsInteractive());
}

TEST_F(CommandLineTest, OptionsNeedOneDashAndIgnoreAsciiCase)
{
    // A match takes exactly one dash and the whole name, so two dashes, a trailing space or a
    // shortened name all fail.
    struct Case
    {
        const char* argument;
        bool batchMode;
    } cases[] = {
        {"-batchmode", true}, {"-BaTcHmOdE", true},   {"--batchmode", false},
        {"batchmode", false}, {"-batchmode ", false}, {"-batch", false},
    };
    for (const Case& c : cases)
    {
        Store({"player", c.argument});
        EXPECT_EQ(InBatchMode(), c.batchMode) << c.argument;
        EXPECT_EQ(IsInteractive(), !c.batchMode) << c.argument;
    }
    Store({"-automated"}); // the first argument counts too
    // The automated option ends interactivity without turning on batch mode.
    EXPECT_FALSE(InBatchMode());
    EXPECT_FALSE(IsInteractive());
    EXPECT_TRUE(HasCommandLineOption("AUTOMATED"));
}

TEST_F(CommandLineTest, ValuesRunToTheNextDashArgumentAfterTheFirstOccurrence)
{
    // The argument after logfile starts with a dash, so it is an option of its own and not a
    // value.
    Store({"player", "-logfile", "-nolog"});
    EXPECT_EQ(FirstOptionValue("logfile"), "");
    EXPECT_TRUE(HasCommandLineOption("nolog"));

    // The values are "a" and "b"; "-x" ends the run, so "c" is not among them.
    Store({"player", "-logfile", "a", "b", "-x", "c"});
    EngineVector<EngineString> values = OptionValues("logfile");
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], "a");
    EXPECT_EQ(values[1], "b");
    EXPECT_EQ(FirstOptionValue("LOGFILE"), "a");

    // A repeated option does not add values: the first occurrence gives "1" and the second is
    // ignored.
    Store({"player", "-adapter", "1", "-adapter", "2"});
    values = OptionValues("adapter");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], "1");

    Store({"player", "-cleanedLogFile"});
    EXPECT_TRUE(OptionValues("cleanedLogFile").empty());
}

TEST_F(CommandLineTest, OptionTableNamesEveryOptionOnce)
{
    int values = 0;
    for (const CommandLineOption& option : kCommandLineOptions)
    {
        // The comparison adds 1 for an option that takes a value and 0 otherwise.
        values += option.kind == kCommandLineValue;
        for (const CommandLineOption& other : kCommandLineOptions)
            EXPECT_TRUE(&option == &other || std::strcmp(option.name, other.name) != 0) << option.name;
    }
    EXPECT_EQ(values, 3); // logfile, cleanedLogFile, adapter
}
} // namespace
