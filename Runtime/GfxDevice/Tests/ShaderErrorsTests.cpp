/*
 * Checks a collection of shader messages that stays sorted by line and then text, keeps one entry
 * for each such pair, and counts as having errors only when some entry is not a warning.
 */
#include "Runtime/GfxDevice/ShaderErrors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ShaderErrorsTest, EntriesAreOrderedByLineThenTextAndRepeatsAreDropped)
{
    ShaderErrors errors;
    errors.Add("b late", 12, false);
    errors.Add("outside the scan", 0, true);
    errors.Add("no line", -1, true);
    errors.Add("a late", 12, true);
    errors.Add("b late", 12, true); // same line and text: the first entry (an error) stays
    errors.Add("b late", 13, false);

    std::vector<std::string> seen;
    for (const ShaderErrorMessage& entry : errors.GetErrors())
        seen.push_back(std::to_string(entry.line) + " " + entry.message.c_str() + (entry.warning ? " w" : " e"));
    EXPECT_EQ(seen, (std::vector<std::string>{"-1 no line w", "0 outside the scan w", "12 a late w", "12 b late e",
                                              "13 b late e"}));
    EXPECT_TRUE(errors.HasErrors());

    errors.ClearParseMessages();
    EXPECT_TRUE(errors.GetErrors().empty());
    EXPECT_FALSE(errors.HasErrors());
}

TEST(ShaderErrorsTest, WarningsAloneAreNoErrors)
{
    ShaderErrors errors;
    errors.Add("#warning one", 3, true);
    errors.Add("#warning two", 4, true);
    // Two entries are present, but the answer depends on their kind and not on their number.
    EXPECT_FALSE(errors.HasErrors());
    errors.Add("Parse error: syntax error", 5, false);
    EXPECT_TRUE(errors.HasErrors());
}
