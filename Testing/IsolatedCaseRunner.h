#pragma once
// The test main's runner: every selected GoogleTest case runs in a forked process of its own, a few at a time, because
// many cases need a fresh process (the managed runtime starts once per process; engine globals are not reset between
// cases). The parent only lists, forks, waits and reports: it never runs a case, so it never starts the engine, the
// runtime or a thread, and each child inherits the untouched state a test process starts with.
//
// Each case prints one line when it ends; a failing case (failed check, non-zero exit, signal, time-out or no run at
// all) also prints everything it wrote, and the summary names every failed case. With --gtest_output=xml:<path> the
// parent writes the per-case results as GoogleTest's XML report.
//
// Options, after the GoogleTest flags are taken out:
//   --tavix-isolate             run isolated even though the command line names a filter
//   --tavix-jobs=<n>            cases running at once (or TAVIX_TEST_JOBS; default 1)
//   --tavix-case-timeout=<s>    seconds before a case is killed and failed (or TAVIX_TEST_CASE_TIMEOUT; default 300)

#include <string>

struct IsolatedRunOptions
{
    bool requested = false;       // --tavix-isolate was given
    int jobs = 1;                 // at least 1
    int caseTimeoutSeconds = 300; // at least 1
    std::string executableName;   // for the report's name, from argv[0]
};

// True when the command line (before InitGoogleTest takes the flags out) selects cases with --gtest_filter.
bool CommandLineHasFilter(int argc, char** argv);

// Reads the options above from what InitGoogleTest left of the command line, then from the environment.
IsolatedRunOptions ReadIsolatedRunOptions(int argc, char** argv);

// Runs the cases GoogleTest's filter selects, each in a child process; returns the process exit code (0 when all
// passed, 1 otherwise).
int RunCasesIsolated(const IsolatedRunOptions& options);
