// The test main's runner, run on IsolatedCaseRunnerProbe: cases share processes in batches, every way a case can go
// wrong fails the run and names the case after a run of its own, and cases that need a fresh process get one.

#include "Runtime/Utilities/SanitizerFeatures.h"
#include "Testing/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>

namespace
{
struct ProbeRun
{
    int exitCode = -1;
    std::string output;
};

// Runs the probe with the given cases selected the way `make test-tsan` selects them, through the environment.
ProbeRun RunProbe(const std::string& filter, const std::string& arguments)
{
    std::string command = "GTEST_FILTER='" + filter + "' ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=1\" '" +
                          TAVIX_RUNNER_PROBE + "' " + arguments + " 2>&1";
    ProbeRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        run.output.append(buffer, count);
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
} // namespace

TEST(IsolatedCaseRunner, BatchesShareAProcessAndFreshCasesRunAlone)
{
    ProbeRun run = RunProbe("Probe.Passes:Probe.Skips:ProbeShared.*:ProbeFresh.*", "--tavix-cases-per-process=5");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "[       OK ] Probe.Passes (")) << run.output;
    EXPECT_TRUE(Contains(run.output, "[  SKIPPED ] Probe.Skips (")) << run.output;
    // The second shared case saw the first; the fresh ones saw nothing, and needed no second run to pass.
    EXPECT_TRUE(Contains(run.output, "[       OK ] ProbeShared.SeesTheCaseBefore (")) << run.output;
    EXPECT_TRUE(Contains(run.output, "[       OK ] ProbeFresh.First (")) << run.output;
    EXPECT_TRUE(Contains(run.output, "[       OK ] ProbeFresh.Second (")) << run.output;
    EXPECT_FALSE(Contains(run.output, "RERUN   ] ProbeFresh")) << run.output;
    // A case that fails beside others and passes alone passes, and the log says so.
    EXPECT_TRUE(Contains(run.output, "[  RERUN   ] ProbeShared.PassesOnlyAlone failed beside other cases"))
        << run.output;
    EXPECT_TRUE(Contains(run.output, "[       OK ] ProbeShared.PassesOnlyAlone (")) << run.output;
    EXPECT_TRUE(Contains(run.output, "[  PASSED  ] 6 cases.")) << run.output;
    EXPECT_FALSE(Contains(run.output, "Probe.Fails")) << run.output;
}

TEST(IsolatedCaseRunner, FailedAndCrashedCasesAreNamedAndFailTheRun)
{
    TemporaryFolder folder;
    std::string report = (folder.Root() / "report.xml").string();
    // One batch: the crash names no case, so all three run again alone and each gets its own verdict.
    ProbeRun run = RunProbe("Probe.Passes:Probe.Fails:Probe.Aborts",
                            "--tavix-jobs=3 --tavix-cases-per-process=3 --gtest_output=xml:" + report);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "[  RERUN   ] Probe.Passes its process ended with killed by signal 6"))
        << run.output;
    EXPECT_TRUE(Contains(run.output, "[       OK ] Probe.Passes (")) << run.output;

    struct Expected
    {
        const char* name;
        const char* reason;
    };
    const Expected failures[] = {
        {"Probe.Fails", "exit code 1"},
        {"Probe.Aborts", "killed by signal 6"},
    };
    for (const Expected& failure : failures)
    {
        SCOPED_TRACE(failure.name);
        std::string line = std::string("[  FAILED  ] ") + failure.name;
        EXPECT_TRUE(Contains(run.output, line + " (")) << run.output;
        EXPECT_TRUE(Contains(run.output, line + ": " + failure.reason)) << run.output;
        EXPECT_TRUE(Contains(run.output, std::string("---- output of ") + failure.name + " ----")) << run.output;
    }
    // The failing case's own output comes with it.
    EXPECT_TRUE(Contains(run.output, "a deliberate failure")) << run.output;
    EXPECT_TRUE(Contains(run.output, "[  FAILED  ] 2 cases, listed below:")) << run.output;
    // The closing list repeats why: a viewer that keeps only a long log's tail still shows the failed expectation.
    const std::string closing = run.output.substr(run.output.find("listed below:"));
    EXPECT_TRUE(Contains(closing, "a deliberate failure")) << closing;

    std::ifstream file(report);
    std::stringstream xml;
    xml << file.rdbuf();
    EXPECT_TRUE(Contains(xml.str(), "<testsuites tests=\"3\" failures=\"2\"")) << xml.str();
    EXPECT_TRUE(Contains(xml.str(), "<testcase name=\"Passes\" status=\"run\" result=\"completed\"")) << xml.str();
    EXPECT_TRUE(Contains(xml.str(), "<failure message=\"exit code 1\"")) << xml.str();
}

// On its own, with a short limit: a busy machine must not time out the cases above.
TEST(IsolatedCaseRunner, HungCaseIsKilledAndNamed)
{
    ProbeRun run = RunProbe("Probe.Hangs", "--tavix-case-timeout=1");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "[  FAILED  ] Probe.Hangs (")) << run.output;
    EXPECT_TRUE(Contains(run.output, "[  FAILED  ] Probe.Hangs: timed out after 1 s")) << run.output;
}

TEST(IsolatedCaseRunner, LeakSanitizerChecksEachProcessAndTheLeakIsTracedToItsCase)
{
#if defined(TAVIX_ADDRESS_SANITIZER)
    ProbeRun run = RunProbe("Probe.Passes:Probe.Leaks", "--tavix-cases-per-process=2");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "[       OK ] Probe.Passes (")) << run.output;
    EXPECT_TRUE(Contains(run.output, "[  FAILED  ] Probe.Leaks (")) << run.output;
    EXPECT_TRUE(Contains(run.output, "[  FAILED  ] 1 cases, listed below:")) << run.output;
    EXPECT_TRUE(Contains(run.output, "LeakSanitizer")) << run.output;
#else
    GTEST_SKIP() << "LeakSanitizer runs only in the AddressSanitizer build";
#endif
}

TEST(IsolatedCaseRunner, FilterOnTheCommandLineRunsInProcess)
{
    // A developer debugging cases gets them in one process, as GoogleTest runs them.
    ProbeRun run = RunProbe("*", "--gtest_filter=ProbeFresh.*");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "Running 2 tests from 1 test suite")) << run.output;
    EXPECT_TRUE(Contains(run.output, "[       OK ] ProbeFresh.First")) << run.output;
    EXPECT_TRUE(Contains(run.output, "[  FAILED  ] ProbeFresh.Second")) << run.output;
}
