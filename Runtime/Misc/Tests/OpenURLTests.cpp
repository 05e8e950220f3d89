#include "Runtime/Misc/OpenURL.h"

#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// A fake "xdg-open" first on PATH: each call writes its arguments (each ended by a zero byte) into a record file of
// its own, made whole under a temporary name and then renamed, so handlers running at the same time never mix their
// bytes; the tests see exactly what each handler received, and no browser starts.
class OpenURLTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tavix-openurl-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_Folder = pattern;
        m_Records = m_Folder + "/records";
        const std::string script = m_Folder + "/bin/xdg-open";
        std::filesystem::create_directories(m_Folder + "/bin");
        std::filesystem::create_directories(m_Records);
        {
            std::ofstream out(script);
            out << "#!/bin/sh\n"
                   "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > '"
                << m_Records << "/.call-'$$\n"
                << "mv '" << m_Records << "/.call-'$$ '" << m_Records << "/call-'$$\n";
        }
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        m_OldPath = path != nullptr ? path : "";
        ::setenv("PATH", (m_Folder + "/bin:/usr/bin:/bin").c_str(), 1);
    }

    void TearDown() override
    {
        ::setenv("PATH", m_OldPath.c_str(), 1);
        std::error_code error;
        std::filesystem::remove_all(m_Folder, error);
    }

    // The calls recorded once count handlers have ended, sorted (handlers run at the same time, in any order).
    std::vector<std::string> WaitForCalls(std::size_t count)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (true)
        {
            std::vector<std::string> calls;
            for (const auto& entry : std::filesystem::directory_iterator(m_Records))
            {
                if (entry.path().filename().string().rfind("call-", 0) != 0)
                    continue;
                std::ifstream in(entry.path(), std::ios::binary);
                calls.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            if (calls.size() >= count || std::chrono::steady_clock::now() > giveUp)
            {
                std::sort(calls.begin(), calls.end());
                return calls;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::string m_Folder;
    std::string m_Records;
    std::string m_OldPath;
};

TEST_F(OpenURLTest, PassesTheURLAsOneArgumentWithoutAShell)
{
    const std::string tricky = "https://example.com/a b?x=1&y=$(touch " + m_Folder + "/pwned);`id` ; ls";
    const std::string longest = "http://e.com/" + std::string(2083 - 13, 'a'); // 2083 characters fit
    LogCapture log;
    OpenURL(EngineString(tricky.c_str()));
    OpenURL("MAILTO:someone@example.com");
    OpenURL("file:///tmp/readme.txt");
    OpenURL(EngineString(longest.c_str()));
    std::vector<std::string> expected = {tricky + '\0', std::string("MAILTO:someone@example.com") + '\0',
                                         std::string("file:///tmp/readme.txt") + '\0', longest + '\0'};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(WaitForCalls(4), expected);
    EXPECT_FALSE(std::filesystem::exists(m_Folder + "/pwned"));
    EXPECT_EQ(log.Entries(), 0u);
}

TEST_F(OpenURLTest, RefusesWhatIsNotAWebMailOrFileURL)
{
    const std::string tooLong = "http://e.com/" + std::string(2084 - 13, 'a');
    const std::string refused[] = {
        "",
        "javascript:alert(1)",
        "ftp://example.com/",
        "smb://host/share",
        "-h",
        "--help",
        "/usr/bin/xterm",
        "example.com",
        "1http://example.com",
        "http://example.com/\nsecond line",
        "http://example.com/\x7F",
        "http://caf\xE9.com/", // not UTF-8
        tooLong,
    };
    LogCapture log;
    for (const std::string& url : refused)
        OpenURL(EngineString(url.data(), url.size()));
    EXPECT_EQ(log.Entries(), std::size(refused));
    EXPECT_NE(log.Text().find("only http, https, mailto and file URLs are opened"), std::string::npos);
    EXPECT_NE(log.Text().find("at most 2083 characters"), std::string::npos);
    // Nothing was started for any of them: the one call after them is the only one recorded.
    OpenURL("https://example.com/");
    const std::vector<std::string> calls = WaitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::string("https://example.com/") + '\0');
}

TEST_F(OpenURLTest, AMissingHandlerIsLoggedAsAFailure)
{
    ::setenv("PATH", (m_Folder + "/empty").c_str(), 1);
    LogCapture log;
    OpenURL("https://example.com/");
    EXPECT_NE(log.Text().find("OpenURL failed with error 2\n"), std::string::npos);
}
} // namespace
