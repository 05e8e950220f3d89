/*
 * Checks the check macros through two small functions that use them, one returning a value and one
 * returning nothing. Counted records how often a condition is evaluated, and s_CheckLine tells the
 * tests which line the log entry must name. The assert is tested by whichever of two tests fits
 * the build's TAVIX_ASSERTS_ENABLED setting.
 */
#include "Runtime/Utilities/Check.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
constexpr const char* kSource = "Runtime/Utilities/Tests/CheckTests";

int s_CheckLine = 0;
int s_Evaluations = 0;

bool Counted(bool value)
{
    ++s_Evaluations;
    return value;
}

int HalfOf(int value)
{
    // The check must stay on the very next line, or the position expected in the log is wrong.
    s_CheckLine = __LINE__ + 1;
    TAVIX_CHECK_OR_RETURN(Counted(value % 2 == 0), "Odd value", -1);
    return value / 2;
}

void Store(int value, int& out)
{
    s_CheckLine = __LINE__ + 1;
    TAVIX_CHECK_OR_RETURN_VOID(Counted(value >= 0), "Negative value " + std::to_string(value));
    out = value;
}
} // namespace

TEST(CheckTest, CheckOrReturnPassesAHoldingConditionSilently)
{
    LogCapture log;
    // The counter is shared by the tests, so each one that reads it starts from zero.
    s_Evaluations = 0;
    int stored = 0;
    EXPECT_EQ(HalfOf(8), 4);
    Store(5, stored);
    EXPECT_EQ(stored, 5);
    EXPECT_EQ(s_Evaluations, 2);
    EXPECT_EQ(log.Entries(), 0u);
}

TEST(CheckTest, CheckOrReturnLogsFromTheCheckAndReturnsTheFailureValue)
{
    LogCapture log;
    s_Evaluations = 0;
    EXPECT_EQ(HalfOf(3), -1);
    EXPECT_TRUE(log.Holds("Odd value", kSource, s_CheckLine)) << log.Text();

    int stored = 7;
    Store(-2, stored);
    // The check returned before the assignment, so the old 7 is still there.
    EXPECT_EQ(stored, 7);
    EXPECT_TRUE(log.Holds("Negative value -2", kSource, s_CheckLine)) << log.Text();
    // Each condition is evaluated once, and each failure is one error entry.
    EXPECT_EQ(s_Evaluations, 2);
    EXPECT_EQ(log.Entries(), 2u);
}

#if TAVIX_ASSERTS_ENABLED
TEST(CheckTest, BrokenAssertAbortsWithItsConditionAndPosition)
{
    s_Evaluations = 0;
    TAVIX_ASSERT(Counted(true));
    EXPECT_EQ(s_Evaluations, 1);
    // Holds the line of the assert, which must directly follow.
    const int line = __LINE__ + 1;
    auto broken = [] { TAVIX_ASSERT(Counted(1 + 1 == 3)); };
    // The parentheses are escaped because EXPECT_DEATH matches a regular expression.
    const std::string position = "\\(Filename: " + std::string(kSource) + " Line: " + std::to_string(line) + "\\)";
    EXPECT_DEATH(broken(), "Assertion failed: Counted\\(1 \\+ 1 == 3\\) " + position);
}
#else
TEST(CheckTest, AssertIsNotEvaluatedInRelease)
{
    s_Evaluations = 0;
    TAVIX_ASSERT(Counted(false));
    EXPECT_EQ(s_Evaluations, 0);
}
#endif
