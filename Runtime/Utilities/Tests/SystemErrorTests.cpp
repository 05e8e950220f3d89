/*
 * Checks the exact English text for two errno values and the bracketed-number fallback for unknown
 * numbers, negative ones included.
 */
#include "Runtime/Utilities/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace
{
TEST(SystemErrorTest, TextOfErrorNumbers)
{
    EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(SystemErrorText(EACCES), "Permission denied");
    EXPECT_EQ(SystemErrorText(99999), "Unknown error [99999]");
    EXPECT_EQ(SystemErrorText(-3), "Unknown error [-3]");
}
} // namespace
