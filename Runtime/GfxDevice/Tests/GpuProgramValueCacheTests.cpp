// The program value cache: which uploads a program that keeps its parameters still needs.

#include "Runtime/GfxDevice/GpuProgramValueCache.h"

#include <gtest/gtest.h>

TEST(GpuProgramValueCacheTest, AsksForASendOnlyWhenTheProgramDoesNotHoldTheValue)
{
    GpuProgramValueCache cache;
    const float a[4] = {1, 2, 3, 4};
    // Differs from a in the last component alone, so a comparison that stopped short of the full
    // 16 bytes would miss the change.
    const float b[4] = {1, 2, 3, 5};
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The steps share one cache and must run in this order, since each expectation depends on what
    // earlier steps stored. Position 2 holds b at location 7, for example, when the same b is
    // asked for at location 8 and has to be sent.
    const struct
    {
        const char* what;
        int position, location;
        const void* value;
        int size;
        bool send;
    } steps[] = {
        {"first value of a position", 2, 7, a, 16, true},
        {"the same again", 2, 7, a, 16, false},
        {"another value", 2, 7, b, 16, true},
        {"the same value to another location (a list laid out anew)", 2, 8, b, 16, true},
        {"fewer components of it", 2, 8, b, 12, true},
        {"a position before it, never sent", 0, 7, a, 16, true},
        {"a matrix", 5, 1, matrix, 64, true},
        {"the matrix again", 5, 1, matrix, 64, false},
        {"larger than any parameter: always sent", 6, 1, matrix, 65, true},
        {"again", 6, 1, matrix, 65, true},
        {"a negative position: always sent", -1, 1, a, 16, true},
    };
    for (const auto& step : steps)
        EXPECT_EQ(cache.Update(step.position, step.location, step.value, step.size), step.send) << step.what;

    // After something wrote the program past the cache, every value is sent again.
    cache.Forget();
    // Without the Forget this would be false, as the matrix was stored in the table above. This
    // call stores it again, which makes the next one false.
    EXPECT_TRUE(cache.Update(5, 1, matrix, 64));
    EXPECT_FALSE(cache.Update(5, 1, matrix, 64));
}
