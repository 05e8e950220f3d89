#include "Testing/IsolatedCaseRunner.h"

#include <gtest/gtest.h>

// The cases run in child processes, in batches, unless the command line names the cases (a developer debugging one
// case in-process) or asks for the list.
int main(int argc, char** argv)
{
    const bool filterOnCommandLine = CommandLineHasFilter(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    IsolatedRunOptions options = ReadIsolatedRunOptions(argc, argv);
    if (!GTEST_FLAG_GET(list_tests) && (options.requested || !filterOnCommandLine))
        return RunCasesIsolated(options);
    return RUN_ALL_TESTS();
}
