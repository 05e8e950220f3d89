/*
 * Runs the program's GoogleTest cases in forked child processes, several at a time, and merges the
 * verdicts into one log, an optional XML report and one exit code. RunCasesIsolated selects cases,
 * groups them into batches, then loops: fork while slots are free, read output, reap a finished
 * process, kill overdue ones, sleep. A child writes to an in-memory file, which the parent parses
 * for GoogleTest's start and verdict lines. Cases whose batch gives no usable pass or skip are
 * queued again to run alone, and that result is final. Fresh-process patterns must be registered
 * before the batches are formed.
 */
#include "Testing/IsolatedCaseRunner.h"

#include "Runtime/Threads/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// GoogleTest's filter: positive patterns, then after the first '-' negative ones, each list split by ':'.
bool MatchesGlob(const char* pattern, const char* patternEnd, const char* name)
{
    // The pattern is a slice of a longer list and has no terminator of its own, so its end is
    // passed along; the name ends at its null character.
    if (pattern == patternEnd)
        return *name == '\0';
    // A star either matches nothing more or swallows one character and stays in place. This comes
    // before the end-of-name test so that a trailing star still matches an empty rest, as in
    // "Net*" against "Net".
    if (*pattern == '*')
        return MatchesGlob(pattern + 1, patternEnd, name) ||
               (*name != '\0' && MatchesGlob(pattern, patternEnd, name + 1));
    if (*name == '\0')
        return false;
    return (*pattern == '?' || *pattern == *name) && MatchesGlob(pattern + 1, patternEnd, name + 1);
}

// True when at least one pattern matches the whole name. For "A.*:B.c" the first round tests the
// range 0 to 3, the next starts at 4 and ends at the list's end. An empty pattern matches an empty
// name alone.
bool MatchesPatternList(std::string_view patterns, const std::string& name)
{
    size_t start = 0;
    while (true)
    {
        size_t end = patterns.find(':', start);
        if (end == std::string_view::npos)
            end = patterns.size();
        if (MatchesGlob(patterns.data() + start, patterns.data() + end, name.c_str()))
            return true;
        if (end == patterns.size())
            return false;
        start = end + 1;
    }
}

bool MatchesFilter(const std::string& filter, const std::string& name)
{
    std::string_view view = filter;
    size_t dash = view.find('-');
    // "Net.*-Net.Slow" splits into "Net.*" and "Net.Slow". Without a dash, substr with npos keeps
    // the whole text as the positive part. An empty positive part, as in "-Net.Slow", selects
    // every name before the negative part removes some.
    std::string_view positive = view.substr(0, dash);
    std::string_view negative = dash == std::string_view::npos ? std::string_view() : view.substr(dash + 1);
    if (!(positive.empty() ? true : MatchesPatternList(positive, name)))
        return false;
    return negative.empty() || !MatchesPatternList(negative, name);
}

bool IsDisabled(const testing::TestInfo& test)
{
    // The second pattern catches names with a prefix before a slash, as in "Inst/DISABLED_Suite",
    // where the marker is not at the start.
    return MatchesPatternList("DISABLED_*:*/DISABLED_*", test.test_suite_name()) ||
           MatchesPatternList("DISABLED_*:*/DISABLED_*", test.name());
}

// One selected case and its final verdict. It starts as Failed and not done, so a case that no
// process ever settles counts as a failure in the totals. A batch that sends a case back for a
// rerun leaves these defaults untouched.
struct CaseResult
{
    enum class Outcome
    {
        Passed,
        Skipped,
        Failed
    };

    std::string suite;
    std::string name;
    Outcome outcome = Outcome::Failed;
    bool done = false;
    std::string reason; // why it failed, for the summary
    std::string output; // what the child wrote, kept for failures only
    long long milliseconds = 0;
};

// This "Suite.Case" form is what filters, fresh-process patterns and GoogleTest's output lines
// use, so matching depends on it staying exactly like GoogleTest's.
std::string FullName(const CaseResult& result)
{
    return result.suite + "." + result.name;
}

// What a batch's output says of one of its cases.
enum class Seen
{
    NotRun,
    Running,
    Passed,
    Skipped,
    Failed
};

// State the parent keeps for one live child. The vectors cases, seen and milliseconds run in
// parallel: position i in each refers to the same case, while the values in cases index the full
// result list.
struct RunningBatch
{
    std::vector<size_t> cases; // indices into the results, in run order
    // The child makes itself a group leader, so this is also the group id that a time-out kills.
    pid_t pid = -1;
    // Owned by the parent's entry: it stays open until the process has been reaped and its last
    // output read.
    int outputFd = -1;
    Clock::time_point start;
    Clock::time_point lastProgress; // the last case start or end seen, or the process start
    std::string output;             // what the child wrote so far
    size_t parsed = 0;              // offset of the first line not yet parsed
    std::vector<Seen> seen;
    std::vector<long long> milliseconds; // GoogleTest's own figure, for cases that ended
    size_t current = 0;                  // the case running, when seen says so
    bool timedOut = false;
};

// A function-local static is built on first use, so registrations made during static
// initialization work whatever order the source files are initialized in.
std::vector<std::string>& FreshProcessPatterns()
{
    static std::vector<std::string> patterns;
    return patterns;
}

// Entries go straight to MatchesPatternList, so one may hold several patterns split by ':', but a
// '-' in it is an ordinary character and excludes nothing.
bool NeedsFreshProcess(const std::string& fullName)
{
    for (const std::string& patterns : FreshProcessPatterns())
    {
        if (MatchesPatternList(patterns, fullName))
            return true;
    }
    return false;
}

// Runs in the child: the cases, their output into the batch's file, then a normal exit so LeakSanitizer still checks
// them.
[[noreturn]] void RunCasesInChild(const std::string& filter, int outputFd, pid_t parent, const sigset_t& parentMask)
{
    // Its own process group, so a time-out also kills what the cases started; and it dies with the runner.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no death signal would come. A
    // changed parent id reveals that case. _exit skips exit handlers and the flushing of inherited
    // buffers.
    if (getppid() != parent)
        _exit(1);
    // The parent blocks SIGCHLD before forking and the child inherits that mask. Restoring the
    // earlier one lets cases that start processes of their own see normal signal behavior.
    sigprocmask(SIG_SETMASK, &parentMask, nullptr);
    // The duplicates do not carry the close-on-exec flag of outputFd, so programs that a case
    // executes still write into the batch's output.
    dup2(outputFd, STDOUT_FILENO);
    dup2(outputFd, STDERR_FILENO);
    close(outputFd);
    // Static initialization recorded the parent's thread as the main one; this process's only thread has a new id.
    Thread::RecordCurrentThreadAsMainThread();

    // Replaces the user's filter with the batch's exact names. Flags not set here keep the
    // parent's values through fork, so also_run_disabled_tests still applies and disabled cases
    // chosen by the parent do run.
    GTEST_FLAG_SET(filter, filter);
    // The parent writes the report; a child writing it would overwrite the file with its batch.
    GTEST_FLAG_SET(output, "");
    // What the parent follows below is GoogleTest's plain "[ RUN      ]" and verdict lines.
    GTEST_FLAG_SET(repeat, 1);
    // Brief mode would drop the start and pass lines, and color codes would break the prefix
    // comparisons in ReadProgress; either would leave the parent without verdicts.
    GTEST_FLAG_SET(brief, false);
    GTEST_FLAG_SET(color, "no");
    GTEST_FLAG_SET(shuffle, false);
    int code = RUN_ALL_TESTS();
    std::exit(code);
}

bool StartsWithCase(std::string_view line, std::string_view prefix, const std::string& fullName)
{
    // A line shorter than the prefix fails the first comparison, so the second substr cannot start
    // past its end. The character after the name is checked below, so "Net.Open" does not accept a
    // line about "Net.OpenTwice".
    if (line.substr(0, prefix.size()) != prefix || line.substr(prefix.size(), fullName.size()) != fullName)
        return false;
    std::string_view rest = line.substr(prefix.size() + fullName.size());
    // A parameterized case's verdict goes on with ", where GetParam() = ...".
    return rest.empty() || rest[0] == ' ' || rest[0] == ',';
}

// GoogleTest ends a verdict line with "(<n> ms)".
long long MillisecondsOf(std::string_view line)
{
    // The last parenthesis is taken because a parameter's text may contain others: "where
    // GetParam() = (1, 2) (12 ms)" gives 12. atoll stops at the space after the number, and a line
    // without a parenthesis gives 0.
    size_t open = line.rfind('(');
    return open == std::string_view::npos ? 0 : std::atoll(std::string(line.substr(open + 1)).c_str());
}

// Reads what the child wrote since the last call and follows its cases' starts and verdicts.
void ReadProgress(RunningBatch& batch, const std::vector<CaseResult>& results, Clock::time_point now)
{
    char buffer[65536];
    while (true)
    {
        // The child inherited this open file and shares its offset. pread leaves that offset
        // alone, whereas read or lseek would move the place where the child writes next. The bytes
        // collected so far serve as the read position.
        ssize_t count = pread(batch.outputFd, buffer, sizeof(buffer), static_cast<off_t>(batch.output.size()));
        if (count <= 0)
            break;
        batch.output.append(buffer, static_cast<size_t>(count));
    }
    size_t lineEnd;
    // Only complete lines are parsed; an unfinished tail waits for the next call. The line views
    // point into batch.output, which must therefore not grow inside this loop.
    while ((lineEnd = batch.output.find('\n', batch.parsed)) != std::string::npos)
    {
        std::string_view line(batch.output.data() + batch.parsed, lineEnd - batch.parsed);
        batch.parsed = lineEnd + 1;
        constexpr std::string_view kRun = "[ RUN      ] ";
        for (size_t position = 0; line.substr(0, kRun.size()) == kRun && position < batch.cases.size(); ++position)
        {
            // A start line ends with the name, so the whole rest must be equal. Searching the
            // batch by name means the child's run order need not match the order of batch.cases.
            if (line.substr(kRun.size()) == FullName(results[batch.cases[position]]))
            {
                batch.seen[position] = Seen::Running;
                batch.current = position;
                batch.lastProgress = now;
                break;
            }
        }
        // Lines outside a running case are skipped. That covers the text before the first start
        // and the closing summary, where GoogleTest repeats "[  FAILED  ]" lines for cases already
        // settled.
        if (batch.seen[batch.current] != Seen::Running)
            continue;
        const std::string fullName = FullName(results[batch.cases[batch.current]]);
        // A verdict counts only at the start of a line. If a case prints text without a final
        // newline, its verdict is glued to that text and the state stays Running. In a batch such
        // a case runs again alone, where a clean exit is enough to pass.
        Seen verdict = StartsWithCase(line, "[       OK ] ", fullName)   ? Seen::Passed
                       : StartsWithCase(line, "[  SKIPPED ] ", fullName) ? Seen::Skipped
                       : StartsWithCase(line, "[  FAILED  ] ", fullName) ? Seen::Failed
                                                                         : Seen::Running;
        if (verdict == Seen::Running)
            continue;
        batch.seen[batch.current] = verdict;
        batch.milliseconds[batch.current] = MillisecondsOf(line);
        batch.lastProgress = now;
    }
}

// waitpid is called without options for stopped children, so a status that is not a signal death
// is a normal exit. A segmentation fault on Linux gives "killed by signal 11 (Segmentation
// fault)".
std::string DescribeStatus(int status)
{
    if (WIFSIGNALED(status))
    {
        int signal = WTERMSIG(status);
        const char* description = strsignal(signal);
        return "killed by signal " + std::to_string(signal) + " (" + (description ? description : "?") + ")";
    }
    return "exit code " + std::to_string(WEXITSTATUS(status));
}

// The lines that say why a case failed (GoogleTest's first failure, or a sanitizer's first report), so the closing
// list explains each failure even where a log viewer keeps only its head and tail.
std::string FailureExcerpt(const std::string& output)
{
    constexpr std::string_view kMarkers[] = {": Failure", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                             "runtime error:", "WARNING: ThreadSanitizer"};
    size_t start = std::string::npos;
    // npos is the largest size_t, so std::min picks the earliest marker found, and start remains
    // npos when none occurs.
    for (std::string_view marker : kMarkers)
        start = std::min(start, output.find(marker));
    if (start == std::string::npos)
        return {};
    // Moves back to the beginning of the line that holds the marker, so the file name or process
    // id in front of it is kept. With no newline before it, the excerpt starts at offset 0.
    start = output.rfind('\n', start);
    start = start == std::string::npos ? 0 : start + 1;
    size_t end = start;
    // Each round moves end to the next newline, so the excerpt covers at most six lines, or runs
    // to the end of the output when fewer are left.
    for (int line = 0; line < 6 && end != std::string::npos && end < output.size(); ++line)
        end = output.find('\n', end + 1);
    return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void PrintVerdict(const CaseResult& result)
{
    const std::string fullName = FullName(result);
    switch (result.outcome)
    {
    case CaseResult::Outcome::Passed:
        std::printf("[       OK ] %s (%lld ms)\n", fullName.c_str(), result.milliseconds);
        break;
    case CaseResult::Outcome::Skipped:
        std::printf("[  SKIPPED ] %s (%lld ms)\n", fullName.c_str(), result.milliseconds);
        break;
    case CaseResult::Outcome::Failed:
        std::printf("[  FAILED  ] %s (%lld ms): %s\n", fullName.c_str(), result.milliseconds, result.reason.c_str());
        std::printf("---- output of %s ----\n%s", fullName.c_str(), result.output.c_str());
        // Keeps the closing marker on a line of its own when the output stops in the middle of a
        // line.
        if (!result.output.empty() && result.output.back() != '\n')
            std::printf("\n");
        std::printf("---- end of %s ----\n", fullName.c_str());
        break;
    }
    std::fflush(stdout);
}

// A case that ran in a process of its own: the process's whole story is the case's.
void FinishAlone(CaseResult& result, const RunningBatch& batch, int status, int caseTimeoutSeconds)
{
    // This is the wall time of the whole process, start-up and exit included, unlike the figure
    // from GoogleTest that batched cases report.
    result.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - batch.start).count();
    // The time-out is tested before the exit status, since a killed process would otherwise be
    // described as ended by signal 9, which hides the real cause.
    bool exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A clean exit that never started the case (a name the filter cannot select) is no pass.
    if (batch.timedOut)
        result.reason = "timed out after " + std::to_string(caseTimeoutSeconds) + " s";
    else if (!exitedCleanly)
        result.reason = DescribeStatus(status);
    else if (batch.seen[0] == Seen::NotRun)
        result.reason = "the case did not run";

    // An empty reason means no failure was found. This relies on the reason being empty on entry,
    // which holds for rerun cases because FinishBatch reports its cause in the log and does not
    // store it.
    if (!result.reason.empty())
    {
        result.outcome = CaseResult::Outcome::Failed;
        result.output = batch.output;
    }
    else
        result.outcome = batch.seen[0] == Seen::Skipped ? CaseResult::Outcome::Skipped : CaseResult::Outcome::Passed;
    result.done = true;
    PrintVerdict(result);
}

// A batch's passes and skips stand when its process ended as its cases explain (cleanly, or with GoogleTest's code 1
// after a failed case); every other case runs again alone. A crash, a time-out or a leak report names no case, so
// then every case of the batch runs again.
void FinishBatch(RunningBatch& batch, int status, std::vector<CaseResult>& results,
                 std::deque<std::vector<size_t>>& pending)
{
    const bool anyFailed = std::find(batch.seen.begin(), batch.seen.end(), Seen::Failed) != batch.seen.end();
    const bool exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Exit code 0 is explained, and so is code 1 with a failed verdict. Code 1 without one,
    // another code, a signal or a time-out is not, and then even cases seen as passed run again.
    const bool explained =
        !batch.timedOut && (exitedCleanly || (WIFEXITED(status) && WEXITSTATUS(status) == 1 && anyFailed));
    for (size_t position = 0; position < batch.cases.size(); ++position)
    {
        CaseResult& result = results[batch.cases[position]];
        const Seen seen = batch.seen[position];
        if (explained && (seen == Seen::Passed || seen == Seen::Skipped))
        {
            result.outcome = seen == Seen::Passed ? CaseResult::Outcome::Passed : CaseResult::Outcome::Skipped;
            result.milliseconds = batch.milliseconds[position];
            result.done = true;
            PrintVerdict(result);
            continue;
        }
        // A case seen as passed reaches this point only when its batch is unexplained, so it gets
        // the process's ending as its cause. A failure in a batch is not final either: if the case
        // passes alone, it counts as passed.
        std::string why = seen == Seen::Failed   ? "failed"
                          : seen == Seen::NotRun ? "did not run"
                          : batch.timedOut       ? "its process timed out"
                                                 : "its process ended with " + DescribeStatus(status);
        std::printf("[  RERUN   ] %s %s beside other cases; it runs again alone.\n", FullName(result).c_str(),
                    why.c_str());
        // Queued as a batch of one, it will be handled by FinishAlone, which queues nothing. A
        // case therefore runs at most twice, and the main loop ends.
        pending.push_back({batch.cases[position]});
    }
    std::fflush(stdout);
}
// XML 1.0 keeps only tab, newline and carriage return below the space; sanitizer output can hold others.
std::string EscapeXml(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text)
    {
        switch (c)
        {
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '&':
            escaped += "&amp;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        default:
            // Without the cast, bytes of 0x80 and above would be negative where char is signed,
            // and UTF-8 text would be dropped. Other control bytes, such as the escape that starts
            // a color code, are left out.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                escaped += c;
        }
    }
    return escaped;
}

// Reads the parent's own output flag; an empty result means no XML report is wanted. "xml" and
// "xml:" give "test_detail.xml", "xml:out/r.xml" gives "out/r.xml", and "xml:out/" gets the
// executable's name plus ".xml" appended.
std::string ReportPath(const IsolatedRunOptions& options)
{
    std::string output = GTEST_FLAG_GET(output);
    if (output.rfind("xml", 0) != 0)
        return "";
    std::string path = output.size() > 4 && output[3] == ':' ? output.substr(4) : "test_detail.xml";
    if (path.back() == '/')
        path += options.executableName + ".xml";
    return path;
}

// GoogleTest's own XML layout, so tools that read its reports read this one.
void WriteReport(const std::string& path, const std::vector<CaseResult>& results, long long totalMilliseconds)
{
    // A failure to create the directory is not reported here, because opening the file then fails
    // and prints the warning.
    std::error_code ignored;
    std::filesystem::path file(path);
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ignored);
    std::ofstream out(path, std::ios::trunc);
    if (!out)
    {
        std::printf("[  WARNING ] cannot write the report %s\n", path.c_str());
        return;
    }

    // The map groups cases by suite but sorts by name, so suiteOrder separately records the order
    // of first appearance. The pointers refer into results, which must not be resized while the
    // report is written.
    std::map<std::string, std::vector<const CaseResult*>> suites;
    std::vector<std::string> suiteOrder;
    size_t failures = 0;
    for (const CaseResult& result : results)
    {
        if (suites.find(result.suite) == suites.end())
            suiteOrder.push_back(result.suite);
        suites[result.suite].push_back(&result);
        failures += result.outcome == CaseResult::Outcome::Failed;
    }
    // Dividing by 1000.0 keeps the fraction: 1500 becomes "1.500000".
    auto seconds = [](long long milliseconds) { return std::to_string(milliseconds / 1000.0); };

    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<testsuites tests=\"" << results.size() << "\" failures=\"" << failures
        << "\" disabled=\"0\" errors=\"0\" time=\"" << seconds(totalMilliseconds) << "\" name=\"AllTests\">\n";
    for (const std::string& suite : suiteOrder)
    {
        const std::vector<const CaseResult*>& cases = suites[suite];
        size_t suiteFailures = 0, suiteSkipped = 0;
        long long suiteMilliseconds = 0;
        for (const CaseResult* result : cases)
        {
            suiteFailures += result->outcome == CaseResult::Outcome::Failed;
            suiteSkipped += result->outcome == CaseResult::Outcome::Skipped;
            suiteMilliseconds += result->milliseconds;
        }
        out << "  <testsuite name=\"" << EscapeXml(suite) << "\" tests=\"" << cases.size() << "\" failures=\""
            << suiteFailures << "\" disabled=\"0\" skipped=\"" << suiteSkipped << "\" errors=\"0\" time=\""
            << seconds(suiteMilliseconds) << "\">\n";
        for (const CaseResult* result : cases)
        {
            out << "    <testcase name=\"" << EscapeXml(result->name) << "\" status=\"run\" result=\""
                << (result->outcome == CaseResult::Outcome::Skipped ? "skipped" : "completed") << "\" time=\""
                << seconds(result->milliseconds) << "\" classname=\"" << EscapeXml(suite) << "\"";
            if (result->outcome == CaseResult::Outcome::Passed)
            {
                out << " />\n";
                continue;
            }
            out << ">\n";
            if (result->outcome == CaseResult::Outcome::Skipped)
                out << "      <skipped message=\"\" />\n";
            else
                out << "      <failure message=\"" << EscapeXml(result->reason) << "\" type=\"\">"
                    << EscapeXml(result->output) << "</failure>\n";
            out << "    </testcase>\n";
        }
        out << "  </testsuite>\n";
    }
    out << "</testsuites>\n";
}

// Accepts whole decimal numbers from 1 to 100000. "8" gives 8, while "8x", "0", "-2", "100001", an
// empty text and null give the fallback.
int PositiveNumber(const char* text, int fallback)
{
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    return *end == '\0' && value > 0 && value <= 100000 ? static_cast<int>(value) : fallback;
}
} // namespace

// Looks at the arguments alone, so a filter set through the environment is not noticed. It needs
// the original argument list, since GoogleTest's initialization removes the flags it recognizes.
bool CommandLineHasFilter(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::string_view(argv[i]).rfind("--gtest_filter", 0) == 0)
            return true;
    }
    return false;
}

// Defaults are overridden by environment variables and those by arguments, the last argument
// winning. An unusable value keeps what was set before it: with TAVIX_TEST_JOBS=8 and
// "--tavix-jobs=0" the result is 8 jobs.
IsolatedRunOptions ReadIsolatedRunOptions(int argc, char** argv)
{
    IsolatedRunOptions options;
    options.jobs = PositiveNumber(std::getenv("TAVIX_TEST_JOBS"), options.jobs);
    options.caseTimeoutSeconds = PositiveNumber(std::getenv("TAVIX_TEST_CASE_TIMEOUT"), options.caseTimeoutSeconds);
    options.casesPerProcess = PositiveNumber(std::getenv("TAVIX_TEST_CASES_PER_PROCESS"), options.casesPerProcess);
    for (int i = 1; i < argc; ++i)
    {
        std::string_view argument = argv[i];
        if (argument == "--tavix-isolate")
            options.requested = true;
        else if (argument.rfind("--tavix-jobs=", 0) == 0)
            options.jobs = PositiveNumber(argv[i] + std::strlen("--tavix-jobs="), options.jobs);
        else if (argument.rfind("--tavix-case-timeout=", 0) == 0)
            options.caseTimeoutSeconds =
                PositiveNumber(argv[i] + std::strlen("--tavix-case-timeout="), options.caseTimeoutSeconds);
        else if (argument.rfind("--tavix-cases-per-process=", 0) == 0)
            options.casesPerProcess =
                PositiveNumber(argv[i] + std::strlen("--tavix-cases-per-process="), options.casesPerProcess);
    }
    if (argc > 0)
        options.executableName = std::filesystem::path(argv[0]).filename().string();
    return options;
}

// The constant result lets a call initialize a namespace-scope variable, which registers the
// patterns before main runs.
bool RegisterFreshProcessCases(const char* patterns)
{
    FreshProcessPatterns().push_back(patterns);
    return true;
}

// Returns 0 when no case failed and every launch worked, otherwise 1. The jobs option must be
// above zero, because it is a divisor below and limits how many children run.
int RunCasesIsolated(const IsolatedRunOptions& options)
{
    const std::string filter = GTEST_FLAG_GET(filter);
    const bool alsoDisabled = GTEST_FLAG_GET(also_run_disabled_tests);
    std::vector<CaseResult> results;
    testing::UnitTest& unitTest = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unitTest.total_test_suite_count(); ++s)
    {
        const testing::TestSuite& suite = *unitTest.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t)
        {
            const testing::TestInfo& test = *suite.GetTestInfo(t);
            CaseResult result;
            result.suite = test.test_suite_name();
            result.name = test.name();
            // Cases are chosen here with the same rules GoogleTest applies, because the child's
            // filter is built from these names. One that the child would not run ends up as "did
            // not run".
            if (MatchesFilter(filter, FullName(result)) && (alsoDisabled || !IsDisabled(test)))
                results.push_back(std::move(result));
        }
    }

    // Consecutive cases share a process, so a fixture's cases mostly meet the runtime they left.
    const size_t balanced =
        (results.size() + static_cast<size_t>(options.jobs) * 4 - 1) / (static_cast<size_t>(options.jobs) * 4);
    // The balanced size rounds up to aim at about four batches per job: 100 cases and 4 jobs give
    // (100 + 15) / 16 = 7. A positive casesPerProcess takes its place. With no cases it is 0,
    // which the maximum lifts to 1.
    const size_t batchSize =
        std::max<size_t>(1, options.casesPerProcess > 0 ? static_cast<size_t>(options.casesPerProcess) : balanced);
    std::deque<std::vector<size_t>> pending;
    for (size_t i = 0; i < results.size(); ++i)
    {
        // A fresh-process case gets a batch to itself, and nothing may join it afterwards, so the
        // last batch's first case is checked too. With a batch size of 2 and F needing its own
        // process, a, b, F, c become {a, b}, {F}, {c}.
        if (NeedsFreshProcess(FullName(results[i])))
            pending.push_back({i});
        else if (pending.empty() || pending.back().size() >= batchSize ||
                 NeedsFreshProcess(FullName(results[pending.back()[0]])))
            pending.push_back({i});
        else
            pending.back().push_back(i);
    }

    std::printf("[==========] %zu cases of %s in %zu processes, %d at a time.\n", results.size(),
                options.executableName.c_str(), pending.size(), options.jobs);
    std::fflush(stdout);
    const Clock::time_point runStart = Clock::now();

    // Child exits arrive as a pending SIGCHLD, so the wait below sleeps until a process ends, a second passes (to
    // follow the batches' progress) or a time-out is due. An inherited "ignore" would reap the children before we
    // could read their status.
    std::signal(SIGCHLD, SIG_DFL);
    sigset_t childSignal, parentMask;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childSignal, &parentMask);

    const pid_t parent = getpid();
    const auto caseTimeout = std::chrono::seconds(options.caseTimeoutSeconds);
    std::vector<RunningBatch> running;
    bool launchFailed = false;
    while (!pending.empty() || !running.empty())
    {
        while (!launchFailed && !pending.empty() && running.size() < static_cast<size_t>(options.jobs))
        {
            // Unlike a pipe, this file does not fill up and block the child while the parent is
            // busy, and its content is still readable after the child has died.
            int outputFd = memfd_create("tavix-case-output", MFD_CLOEXEC);
            if (outputFd < 0)
            {
                std::perror("[  FAILED  ] memfd_create");
                launchFailed = true;
                break;
            }
            RunningBatch batch;
            batch.cases = std::move(pending.front());
            pending.pop_front();
            // The names joined by ':' form an exact filter, such as "Net.Open:Net.Close".
            std::string batchFilter;
            for (size_t index : batch.cases)
                batchFilter += (batchFilter.empty() ? "" : ":") + FullName(results[index]);
            // A child must not inherit half-written lines of ours and print them again at its exit.
            std::fflush(nullptr);
            std::cout.flush();
            std::cerr.flush();
            pid_t pid = fork();
            if (pid == 0)
                RunCasesInChild(batchFilter, outputFd, parent, parentMask);
            if (pid < 0)
            {
                std::perror("[  FAILED  ] fork");
                close(outputFd);
                launchFailed = true;
                break;
            }
            batch.pid = pid;
            batch.outputFd = outputFd;
            batch.start = batch.lastProgress = Clock::now();
            batch.seen.assign(batch.cases.size(), Seen::NotRun);
            batch.milliseconds.assign(batch.cases.size(), 0);
            running.push_back(std::move(batch));
        }
        // After a failed launch nothing new is started, but children already running are followed
        // to their end. Cases still without a result are then reported as "not started".
        if (launchFailed && running.empty())
            break;

        Clock::time_point now = Clock::now();
        // Progress is read before the deadlines are checked, so a case that has just begun or
        // ended is not judged by an old time.
        for (RunningBatch& batch : running)
            ReadProgress(batch, results, now);

        int status = 0;
        // One child is reaped per round, and the loop then starts over without sleeping. Several
        // exits can merge into a single pending SIGCHLD, so sleeping after the first could delay
        // the others.
        pid_t done = waitpid(-1, &status, WNOHANG);
        if (done > 0)
        {
            for (size_t i = 0; i < running.size(); ++i)
            {
                RunningBatch& batch = running[i];
                if (batch.pid != done)
                    continue;
                // The child may have written its last verdicts after the read above, so the rest
                // is fetched once more before the file is closed and the batch judged.
                ReadProgress(batch, results, Clock::now());
                close(batch.outputFd);
                if (batch.cases.size() == 1)
                    FinishAlone(results[batch.cases[0]], batch, status, options.caseTimeoutSeconds);
                else
                    FinishBatch(batch, status, results, pending);
                // The erase invalidates the batch reference and shifts later entries, so the
                // search stops right after it.
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
            continue;
        }

        // A case has caseTimeout from its start, and so has the time before the first case and after the last.
        Clock::time_point nearest = now + std::chrono::seconds(1);
        for (RunningBatch& batch : running)
        {
            Clock::time_point deadline = batch.lastProgress + caseTimeout;
            if (!batch.timedOut && deadline <= now)
            {
                // The entry stays in running until waitpid reports the process; the flag prevents
                // a second kill and makes the later status read as a time-out.
                batch.timedOut = true;
                // The negative id reaches the whole process group. The second call covers a child
                // that has not yet created its group.
                kill(-batch.pid, SIGKILL);
                kill(batch.pid, SIGKILL);
            }
            else if (!batch.timedOut && deadline < nearest)
                nearest = deadline;
        }
        // Deadlines already reached were handled above, so nearest is not before now and the wait
        // cannot be negative. A deadline 300 ms away gives 0 seconds and 300000000 nanoseconds.
        auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(nearest - now);
        timespec timeout{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
        // Because SIGCHLD is blocked, a child that ends between waitpid and this call leaves the
        // signal pending, and the wait returns at once. The result is not needed: a signal and an
        // elapsed time both lead to another round.
        sigtimedwait(&childSignal, nullptr, &timeout);
    }
    sigprocmask(SIG_SETMASK, &parentMask, nullptr);

    long long totalMilliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - runStart).count();
    size_t passed = 0, skipped = 0;
    std::vector<const CaseResult*> failed;
    for (CaseResult& result : results)
    {
        // Cases never started because a fork failed count as failed too.
        if (!result.done && result.reason.empty())
            result.reason = "not started";
        if (result.outcome == CaseResult::Outcome::Passed)
            ++passed;
        else if (result.outcome == CaseResult::Outcome::Skipped)
            ++skipped;
        else
            failed.push_back(&result);
    }

    std::printf("[==========] %zu cases ran. (%lld ms total)\n", results.size(), totalMilliseconds);
    std::printf("[  PASSED  ] %zu cases.\n", passed);
    if (skipped > 0)
        std::printf("[  SKIPPED ] %zu cases.\n", skipped);
    if (!failed.empty())
    {
        std::printf("[  FAILED  ] %zu cases, listed below:\n", failed.size());
        for (const CaseResult* result : failed)
        {
            std::printf("[  FAILED  ] %s: %s\n", FullName(*result).c_str(), result->reason.c_str());
            // Passed output is not kept and an unstarted case has none, so an excerpt appears just
            // for failures whose output holds a known marker.
            const std::string excerpt = FailureExcerpt(result->output);
            if (!excerpt.empty())
                std::printf("%s\n", excerpt.c_str());
        }
    }
    std::fflush(stdout);

    std::string reportPath = ReportPath(options);
    if (!reportPath.empty())
        WriteReport(reportPath, results, totalMilliseconds);
    return failed.empty() && !launchFailed ? 0 : 1;
}
