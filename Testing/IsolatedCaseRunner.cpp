#include "Testing/IsolatedCaseRunner.h"

#include "Runtime/Threads/Thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
    if (pattern == patternEnd)
        return *name == '\0';
    if (*pattern == '*')
        return MatchesGlob(pattern + 1, patternEnd, name) ||
               (*name != '\0' && MatchesGlob(pattern, patternEnd, name + 1));
    if (*name == '\0')
        return false;
    return (*pattern == '?' || *pattern == *name) && MatchesGlob(pattern + 1, patternEnd, name + 1);
}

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
    std::string_view positive = view.substr(0, dash);
    std::string_view negative = dash == std::string_view::npos ? std::string_view() : view.substr(dash + 1);
    if (!(positive.empty() ? true : MatchesPatternList(positive, name)))
        return false;
    return negative.empty() || !MatchesPatternList(negative, name);
}

bool IsDisabled(const testing::TestInfo& test)
{
    return MatchesPatternList("DISABLED_*:*/DISABLED_*", test.test_suite_name()) ||
           MatchesPatternList("DISABLED_*:*/DISABLED_*", test.name());
}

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
    std::string reason; // why it failed, for the summary
    std::string output; // what the child wrote, kept for failures only
    long long milliseconds = 0;
};

struct RunningCase
{
    size_t index;
    pid_t pid;
    int outputFd;
    Clock::time_point start;
    bool timedOut = false;
};

std::string FullName(const CaseResult& result)
{
    return result.suite + "." + result.name;
}

// Runs in the child: one case, its output into the case's file, then a normal exit so LeakSanitizer still checks it.
[[noreturn]] void RunCaseInChild(const std::string& fullName, int outputFd, pid_t parent, const sigset_t& parentMask)
{
    // Its own process group, so a time-out also kills what the case started; and it dies with the runner.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);
    sigprocmask(SIG_SETMASK, &parentMask, nullptr);
    dup2(outputFd, STDOUT_FILENO);
    dup2(outputFd, STDERR_FILENO);
    close(outputFd);
    // Static initialization recorded the parent's thread as the main one; this process's only thread has a new id.
    Thread::RecordCurrentThreadAsMainThread();

    GTEST_FLAG_SET(filter, fullName);
    // The parent writes the report; a child writing it would overwrite the file with one case.
    GTEST_FLAG_SET(output, "");
    // What tells a run from no run below is GoogleTest's plain "[ RUN      ]" line.
    GTEST_FLAG_SET(repeat, 1);
    GTEST_FLAG_SET(brief, false);
    GTEST_FLAG_SET(color, "no");
    int code = RUN_ALL_TESTS();
    std::exit(code);
}

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[65536];
    off_t offset = 0;
    while (true)
    {
        ssize_t count = pread(fd, buffer, sizeof(buffer), offset);
        if (count <= 0)
            break;
        text.append(buffer, static_cast<size_t>(count));
        offset += count;
    }
    return text;
}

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

void Finish(CaseResult& result, const RunningCase& running, int status, int caseTimeoutSeconds)
{
    result.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - running.start).count();
    std::string output = ReadAll(running.outputFd);
    close(running.outputFd);

    const std::string fullName = FullName(result);
    bool exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A clean exit that never started the case (a name the filter cannot select) is no pass.
    bool ran = output.find("[ RUN      ] " + fullName + "\n") != std::string::npos;
    if (running.timedOut)
        result.reason = "timed out after " + std::to_string(caseTimeoutSeconds) + " s";
    else if (!exitedCleanly)
        result.reason = DescribeStatus(status);
    else if (!ran)
        result.reason = "the case did not run";

    if (!result.reason.empty())
    {
        result.outcome = CaseResult::Outcome::Failed;
        result.output = std::move(output);
    }
    else if (output.find("[  SKIPPED ] " + fullName + " (") != std::string::npos)
        result.outcome = CaseResult::Outcome::Skipped;
    else
        result.outcome = CaseResult::Outcome::Passed;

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
        if (!result.output.empty() && result.output.back() != '\n')
            std::printf("\n");
        std::printf("---- end of %s ----\n", fullName.c_str());
        break;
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
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                escaped += c;
        }
    }
    return escaped;
}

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

int PositiveNumber(const char* text, int fallback)
{
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    return *end == '\0' && value > 0 && value <= 100000 ? static_cast<int>(value) : fallback;
}
} // namespace

bool CommandLineHasFilter(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::string_view(argv[i]).rfind("--gtest_filter", 0) == 0)
            return true;
    }
    return false;
}

IsolatedRunOptions ReadIsolatedRunOptions(int argc, char** argv)
{
    IsolatedRunOptions options;
    options.jobs = PositiveNumber(std::getenv("TAVIX_TEST_JOBS"), options.jobs);
    options.caseTimeoutSeconds = PositiveNumber(std::getenv("TAVIX_TEST_CASE_TIMEOUT"), options.caseTimeoutSeconds);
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
    }
    if (argc > 0)
        options.executableName = std::filesystem::path(argv[0]).filename().string();
    return options;
}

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
            if (MatchesFilter(filter, FullName(result)) && (alsoDisabled || !IsDisabled(test)))
                results.push_back(std::move(result));
        }
    }

    std::printf("[==========] %zu cases of %s, each in a process of its own, %d at a time.\n", results.size(),
                options.executableName.c_str(), options.jobs);
    std::fflush(stdout);
    const Clock::time_point runStart = Clock::now();

    // Child exits arrive as a pending SIGCHLD, so the wait below sleeps until a case ends or a time-out is due. An
    // inherited "ignore" would reap the children before we could read their status.
    std::signal(SIGCHLD, SIG_DFL);
    sigset_t childSignal, parentMask;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childSignal, &parentMask);

    const pid_t parent = getpid();
    const auto caseTimeout = std::chrono::seconds(options.caseTimeoutSeconds);
    std::vector<RunningCase> running;
    size_t next = 0;
    bool launchFailed = false;
    while (next < results.size() || !running.empty())
    {
        while (!launchFailed && next < results.size() && running.size() < static_cast<size_t>(options.jobs))
        {
            int outputFd = memfd_create("tavix-case-output", MFD_CLOEXEC);
            if (outputFd < 0)
            {
                std::perror("[  FAILED  ] memfd_create");
                launchFailed = true;
                break;
            }
            // A child must not inherit half-written lines of ours and print them again at its exit.
            std::fflush(nullptr);
            std::cout.flush();
            std::cerr.flush();
            pid_t pid = fork();
            if (pid == 0)
                RunCaseInChild(FullName(results[next]), outputFd, parent, parentMask);
            if (pid < 0)
            {
                std::perror("[  FAILED  ] fork");
                close(outputFd);
                launchFailed = true;
                break;
            }
            running.push_back(RunningCase{next, pid, outputFd, Clock::now()});
            ++next;
        }
        if (launchFailed && running.empty())
            break;

        int status = 0;
        pid_t done = waitpid(-1, &status, WNOHANG);
        if (done > 0)
        {
            for (size_t i = 0; i < running.size(); ++i)
            {
                if (running[i].pid != done)
                    continue;
                Finish(results[running[i].index], running[i], status, options.caseTimeoutSeconds);
                running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
            continue;
        }

        Clock::time_point now = Clock::now();
        Clock::time_point nearest = now + std::chrono::seconds(1);
        for (RunningCase& child : running)
        {
            Clock::time_point deadline = child.start + caseTimeout;
            if (!child.timedOut && deadline <= now)
            {
                child.timedOut = true;
                kill(-child.pid, SIGKILL);
                kill(child.pid, SIGKILL);
            }
            else if (!child.timedOut && deadline < nearest)
                nearest = deadline;
        }
        auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(nearest - now);
        timespec timeout{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
        sigtimedwait(&childSignal, nullptr, &timeout);
    }
    sigprocmask(SIG_SETMASK, &parentMask, nullptr);

    long long totalMilliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - runStart).count();
    size_t passed = 0, skipped = 0;
    std::vector<const CaseResult*> failed;
    for (size_t i = 0; i < results.size(); ++i)
    {
        // Cases never started because a fork failed count as failed too.
        if (i >= next && results[i].reason.empty())
            results[i].reason = "not started";
        if (results[i].outcome == CaseResult::Outcome::Passed)
            ++passed;
        else if (results[i].outcome == CaseResult::Outcome::Skipped)
            ++skipped;
        else
            failed.push_back(&results[i]);
    }

    std::printf("[==========] %zu cases ran. (%lld ms total)\n", results.size(), totalMilliseconds);
    std::printf("[  PASSED  ] %zu cases.\n", passed);
    if (skipped > 0)
        std::printf("[  SKIPPED ] %zu cases.\n", skipped);
    if (!failed.empty())
    {
        std::printf("[  FAILED  ] %zu cases, listed below:\n", failed.size());
        for (const CaseResult* result : failed)
            std::printf("[  FAILED  ] %s: %s\n", FullName(*result).c_str(), result->reason.c_str());
    }
    std::fflush(stdout);

    std::string reportPath = ReportPath(options);
    if (!reportPath.empty())
        WriteReport(reportPath, results, totalMilliseconds);
    return failed.empty() && !launchFailed ? 0 : 1;
}
