// Parses every shader text of the corpus folder (Tests/Lustrel) for the OpenGL renderer and checks the outcome its
// first lines promise. A file opens with line comments the scanner skips:
//
//     // expect: accepted
//     // expect: error <line> <message>
//     // expect: warning <line> <message>
//
// "accepted" means a parsed shader and no report at all; otherwise the error list must hold exactly the entries
// given, in the list's own order (line, then text). The parse itself fails, and must give no parsed shader, exactly
// when the list holds a syntax error or an exhausted parse stack: every other report (directives, program blocks,
// channel bindings, a scanner report after the shader's closing brace) leaves the records for the driver to refuse.
#include "External/lustrel/Library/ShaderParseDriver.h"
#include "Runtime/GfxDevice/ShaderErrors.h"
#include "Runtime/Shaders/ShaderGlobals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int kOpenGLRenderer = 0;

struct ExpectedEntry
{
    bool warning = false;
    int line = 0;
    std::string message;

    bool operator==(const ExpectedEntry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ExpectedEntry& entry)
{
    return out << (entry.warning ? "warning " : "error ") << entry.line << " " << entry.message;
}

struct CorpusCase
{
    std::filesystem::path path;
    std::string text;
    bool accepted = false;
    std::vector<ExpectedEntry> entries;
    std::string problem; // why the expectation header cannot be read; empty when it can
};

std::vector<std::filesystem::path> CorpusFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(TAVIX_LUSTREL_CORPUS))
        if (entry.is_regular_file() && entry.path().extension() == ".shader")
            files.push_back(entry.path());
    // Sorted so every process of the test runner lists the same cases.
    std::sort(files.begin(), files.end());
    return files;
}

// Reads the "// expect:" lines at the top of the text; the first other line ends the header.
CorpusCase ReadCase(const std::filesystem::path& path)
{
    CorpusCase result;
    result.path = path;
    std::ifstream stream(path, std::ios::binary);
    result.text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());

    std::istringstream lines(result.text);
    std::string line;
    const std::string prefix = "// expect: ";
    while (std::getline(lines, line) && line.rfind(prefix, 0) == 0)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream fields(line.substr(prefix.size()));
        std::string kind;
        fields >> kind;
        if (kind == "accepted")
        {
            result.accepted = true;
            continue;
        }
        ExpectedEntry entry;
        entry.warning = kind == "warning";
        if ((kind != "error" && kind != "warning") || !(fields >> entry.line))
        {
            result.problem = "unreadable expectation: " + line;
            return result;
        }
        std::getline(fields >> std::ws, entry.message);
        result.entries.push_back(entry);
    }
    if (result.accepted == !result.entries.empty())
        result.problem = "a file expects either \"accepted\" or one or more reports";
    return result;
}

bool ParseFails(const std::vector<ExpectedEntry>& entries)
{
    return std::any_of(entries.begin(), entries.end(),
                       [](const ExpectedEntry& entry)
                       {
                           return !entry.warning && (entry.message == "Parse error: syntax error" ||
                                                     entry.message == "Parse error: memory exhausted");
                       });
}

std::string CaseName(const testing::TestParamInfo<std::filesystem::path>& info)
{
    std::string name = info.param.stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class LustrelCorpusTest : public testing::TestWithParam<std::filesystem::path>
{
protected:
    void TearDown() override { CleanupLustrelGlobals(); }
};

TEST_P(LustrelCorpusTest, ParseGivesTheExpectedReports)
{
    const CorpusCase corpusCase = ReadCase(GetParam());
    ASSERT_TRUE(corpusCase.problem.empty()) << corpusCase.problem;

    ShaderErrors errors;
    ParsedShaderPtr parsed = ShaderParseDriver(corpusCase.text.data(), corpusCase.text.size(), kOpenGLRenderer, errors);

    std::vector<ExpectedEntry> reported;
    for (const ShaderErrorMessage& message : errors.GetErrors())
        reported.push_back({message.warning, message.line, std::string(message.message.c_str())});
    EXPECT_EQ(reported, corpusCase.entries);
    if (corpusCase.accepted || !ParseFails(corpusCase.entries))
        EXPECT_NE(parsed, nullptr);
    else
        EXPECT_EQ(parsed, nullptr);
}

INSTANTIATE_TEST_SUITE_P(LustrelCorpus, LustrelCorpusTest, testing::ValuesIn(CorpusFiles()), CaseName);

// A folder that lost its files, or a file whose header no longer reads, would otherwise pass by testing nothing.
TEST(LustrelCorpus, EveryFileStatesItsOutcome)
{
    const std::vector<std::filesystem::path> files = CorpusFiles();
    EXPECT_GE(files.size(), 25u);
    for (const std::filesystem::path& file : files)
        EXPECT_EQ(ReadCase(file).problem, "") << file;
}
} // namespace
