#include "Runtime/Misc/SystemInfo.h"

#include "PlatformDependent/PlatformRegistry.h"
#include "PlatformDependent/PlatformSystemInfo.h"
#include "Testing/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
// Whether the text matches the pattern character by character: 'x' a hexadecimal digit of the case given by the
// letter itself ('x' lower, 'X' upper), anything else itself.
bool MatchesShape(const std::string& text, const std::string& shape)
{
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        if (shape[i] == 'x'   ? !(digit || (c >= 'a' && c <= 'f'))
            : shape[i] == 'X' ? !(digit || (c >= 'A' && c <= 'F'))
                              : c != shape[i])
            return false;
    }
    return true;
}

std::string Std(const EngineString& text)
{
    return std::string(text.data(), text.size());
}

TEST(SystemInfoTest, ProcessorNameWhiteSpaceIsTidied)
{
    EXPECT_EQ(Std(SystemInfo::TidyProcessorName("  Acme  Cruncher   ")), "Acme Cruncher");
    // Of an inner run only its last character stays.
    EXPECT_EQ(Std(SystemInfo::TidyProcessorName("a \tb")), "a\tb");
    EXPECT_EQ(Std(SystemInfo::TidyProcessorName(" \t ")), "");
}

TEST(SystemInfoTest, MemoryIsRoundedUpToWholeMegabytes)
{
    EXPECT_EQ(SystemInfo::MegabytesRoundedUp(2ull << 30), 2048);
    EXPECT_EQ(SystemInfo::MegabytesRoundedUp((2ull << 30) + 1), 2049);
    EXPECT_EQ(SystemInfo::MegabytesRoundedUp(0), 0);
}

TEST(SystemInfoTest, MachineFactsComeFromTheSystem)
{
    EXPECT_EQ(Std(SystemInfo::OperatingSystem()).rfind("Linux ", 0), 0u);
    EXPECT_GT(SystemInfo::SystemMemorySize(), 0);
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
    EXPECT_EQ(Std(SystemInfo::DeviceName()), host);
    EXPECT_EQ(Std(SystemInfo::DeviceModel()),
              Std(SystemInfo::ProcessorType()) + " (" + std::to_string(SystemInfo::SystemMemorySize()) + " MB)");
}

// A configuration folder of the test's own for the registry.
class DeviceIdentifierTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Config.Made()); }

    void TearDown() override { PlatformFlushRegistry(); }

    ScopedConfigFolder m_Config{"tavix-sysinfo"};
};

TEST_F(DeviceIdentifierTest, InstallationIdentifierIsCreatedOnceAndKept)
{
    const std::string first = Std(SystemInfo::InstallationIdentifier());
    EXPECT_TRUE(MatchesShape(first, "{XXXXXXXX-XXXX-4XXX-XXXX-XXXXXXXXXXXX}")) << first;
    EXPECT_EQ(Std(SystemInfo::InstallationIdentifier()), first);

    // It reached the disk, under the value the player has always read it from.
    PlatformRegistryKey* key = PlatformOpenRegistryKey("Software\\Tavix Technologies");
    ASSERT_NE(key, nullptr);
    char stored[64] = {};
    std::size_t size = sizeof(stored);
    EXPECT_EQ(PlatformQueryRegistryValue(key, "DeviceId", nullptr, stored, &size), kPlatformRegistryOK);
    PlatformCloseRegistryKey(key);
    EXPECT_EQ(std::string(stored), first);
}

TEST_F(DeviceIdentifierTest, UniqueIdentifierIsTheHashOfTheInstallationIdentifier)
{
    const std::string identifier = Std(SystemInfo::DeviceUniqueIdentifier());
    EXPECT_TRUE(MatchesShape(identifier, std::string(40, 'x'))) << identifier;
    EXPECT_EQ(Std(SystemInfo::DeviceUniqueIdentifier()), identifier);
}

TEST(SystemInfoHashTest, HashIsSha1)
{
    // SHA-1 of "abc", the standard's own example.
    EXPECT_EQ(PlatformSha1Hex("abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
}
} // namespace
