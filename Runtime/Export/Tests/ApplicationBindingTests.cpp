#include "Runtime/Export/Tests/BindingTestFixture.h"

#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Persistence/ScreenshotRequest.h"

#include <string>

namespace bindingtest
{
TEST_F(BindingTest, CaptureScreenshotRecordsTheRequestForTheEndOfTheFrame)
{
    const std::string dataFolder = TAVIX_MONO_TEST_DATA;
    const struct
    {
        const char* name;
        int superSize; // -1: the one-argument overload
        std::string path;
        int kept;
    } cases[] = {
        {"shots/big.png", 20, dataFolder + "/shots/big.png", 16},
        {"/tmp/negative.png", -3, "/tmp/negative.png", 0},
        {"plain.png", -1, dataFolder + "/plain.png", 0},
        {"/tmp/exact.png", 5, "/tmp/exact.png", 5},
    };
    for (const auto& c : cases)
    {
        MonoString* name = CreateManagedString(c.name);
        int superSize = c.superSize;
        if (superSize == -1)
            Call("CaptureScreenshot", {name});
        else
            Call("CaptureScreenshotSized", {name, &superSize});
        EXPECT_EQ(m_LastException, "") << c.name;
        const ScreenshotRequest& request = GetScreenshotRequest();
        ASSERT_NE(request.path, nullptr) << c.name;
        EXPECT_EQ(std::string(request.path), c.path);
        EXPECT_EQ(request.superSize, c.kept) << c.name;
    }
    ReleaseScreenshotRequestPath();
}
} // namespace bindingtest
