#pragma once
// The test main's runner: the selected GoogleTest cases run in forked processes, a few processes at a time, each
// process running a batch of consecutive cases. A process start is cheap, but a start of the managed runtime and the
// leak check at exit are not, and paying them per case made the suite several times slower. A case that does not pass
// beside others (a failed check, a crash, a time-out, a leak or an exit that no case explains) runs again in a process
// of its own, and that run is its result: the engine's globals are not reset between cases, and the runtime starts
// once per process. Cases that must start from an untouched process say so with TAVIX_FRESH_PROCESS_CASES. The parent
// only lists, forks, waits and reports: it never runs a case, so it never starts the engine, the runtime or a thread,
// and each child inherits the untouched state a test process starts with.
//
// Each case prints one line when it ends; a failing case also prints everything it wrote, and the summary names every
// failed case. With --gtest_output=xml:<path> the parent writes the per-case results as GoogleTest's XML report.
//
// Options, after the GoogleTest flags are taken out:
//   --tavix-isolate                 run through this runner even though the command line names a filter
//   --tavix-jobs=<n>                processes running at once (or TAVIX_TEST_JOBS; default 1)
//   --tavix-case-timeout=<s>        seconds before a case is killed (or TAVIX_TEST_CASE_TIMEOUT; default 300)
//   --tavix-cases-per-process=<n>   the largest batch (or TAVIX_TEST_CASES_PER_PROCESS; 1 gives every case a process
//                                   of its own; by default four batches per job, to balance the jobs)

#include <string>

struct IsolatedRunOptions
{
    bool requested = false;       // --tavix-isolate was given
    int jobs = 1;                 // at least 1
    int caseTimeoutSeconds = 300; // at least 1
    int casesPerProcess = 0;      // 0 for the balanced default
    std::string executableName;   // for the report's name, from argv[0]
};

// True when the command line (before InitGoogleTest takes the flags out) selects cases with --gtest_filter.
bool CommandLineHasFilter(int argc, char** argv);

// Reads the options above from what InitGoogleTest left of the command line, then from the environment.
IsolatedRunOptions ReadIsolatedRunOptions(int argc, char** argv);

// Runs the cases GoogleTest's filter selects in child processes; returns the process exit code (0 when all passed,
// 1 otherwise).
int RunCasesIsolated(const IsolatedRunOptions& options);

// Names cases (GoogleTest patterns, ':'-separated) that always run in a process of their own; returns true so that
// TAVIX_FRESH_PROCESS_CASES can call it from a static initializer.
bool RegisterFreshProcessCases(const char* patterns);

#define TAVIX_FRESH_PROCESS_CASES_JOIN(a, b) a##b
#define TAVIX_FRESH_PROCESS_CASES_NAME(line) TAVIX_FRESH_PROCESS_CASES_JOIN(s_FreshProcessCases, line)
// At namespace scope in a test file: the cases matching the patterns never share a process.
#define TAVIX_FRESH_PROCESS_CASES(patterns)                                                                            \
    [[maybe_unused]] static const bool TAVIX_FRESH_PROCESS_CASES_NAME(__LINE__) = RegisterFreshProcessCases(patterns)
