/*
 * Checks how a reader turns offsets and sizes into addresses or file locations within a companion
 * image of the serialized file. The fixture opens a 64-byte file through a small cache; the tests
 * build images, make one active on m_Reader and ask for ranges. An image read whole answers with
 * addresses, a streamed one with a path, offset and size, and a bundle image with either a file
 * position or a pointer. Refusals show in the result and in the messages that m_Log counts.
 */
#include "Runtime/Serialize/BlockCacheReader.h"
#include "Runtime/Serialize/FileCacheReader.h"
#include "Runtime/Serialize/ResourceImage.h"
#include "Testing/LogRecorder.h"
#include "Testing/Serialize/FileCacheTestSupport.h"
#include "Testing/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
class ResourceImageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_FilePath = m_Folder.Write("sharedassets0.assets", PatternBytes(64));
        m_Source = std::make_unique<FileCacheReader>(m_FilePath, 16, 2);
        m_Reader.Init(*m_Source, 0, 64);
    }
    // Ends the reading before the members are destroyed, while the source it was started on still
    // exists.
    void TearDown() override { m_Reader.End(); }

    TemporaryFolder m_Folder;
    // Declared before the source and the reader, so it is destroyed after them and records over
    // their whole life.
    LogRecorder m_Log;
    EngineString m_FilePath;
    std::unique_ptr<FileCacheReader> m_Source;
    BlockCacheReader m_Reader;
};

TEST_F(ResourceImageTest, ImageIsReadWholeAndArraysPointIntoIt)
{
    const std::vector<std::uint8_t> bytes = PatternBytes(1000);
    ResourceImage image(m_Folder.Write("sharedassets0.assets.res", bytes), false);
    ASSERT_EQ(image.GetSize(), bytes.size());
    EXPECT_EQ(std::vector<std::uint8_t>(image.GetData(), image.GetData() + image.GetSize()), bytes);

    // The image sits in the second of three slots and must be the one found under
    // kResourceImageDefault; empty slots are allowed.
    ResourceImage* const images[] = {nullptr, &image, nullptr};
    m_Reader.AttachResourceImages(images);
    EXPECT_EQ(m_Reader.GetResourceImage(ResourceImage::kResourceImageDefault), &image);
    m_Reader.SetActiveResourceImage(m_Reader.GetResourceImage(ResourceImage::kResourceImageDefault));
    // 200 + 800 is exactly the size of 1000, and an empty range may start at the very end; both
    // still count as inside.
    EXPECT_EQ(m_Reader.ResourceImageAddress(200, 800), image.GetData() + 200);
    EXPECT_EQ(m_Reader.ResourceImageAddress(1000, 0), image.GetData() + 1000);
    EXPECT_TRUE(m_Log.Messages().empty());
}

// Offsets and sizes come from the serialized file: a range outside the image is refused instead of letting an array
// point past the image's memory.
TEST_F(ResourceImageTest, RangesOutsideTheImageAreRefused)
{
    const EngineString imagePath = m_Folder.Write("sharedassets0.assets.resG", PatternBytes(100));
    ResourceImage image(imagePath, false);
    m_Reader.SetActiveResourceImage(&image);
    struct Case
    {
        std::uint64_t offset, size;
    };
    // Against 100 bytes: a size of 101 is one too long, an offset of 101 lies past the end even
    // when the range is empty, and 96 + 8 ends at 104. In 32 bits 0xFFFFFFF0 + 0x20 would wrap to
    // 0x10 and 50 + 0xFFFFFFFF to 49, both seemingly inside, so the check must hold without that
    // wrap.
    for (const Case& c : {Case{0, 101}, Case{101, 0}, Case{96, 8}, Case{0xFFFFFFF0u, 0x20}, Case{50, 0xFFFFFFFFu}})
    {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " size " << c.size);
        EXPECT_EQ(m_Reader.ResourceImageAddress(c.offset, c.size), nullptr);
    }
    EXPECT_EQ(m_Log.Count(CorruptedMessage(imagePath.c_str())), 5);
    // The serialized file itself is fine: the object goes on reading.
    EXPECT_FALSE(m_Reader.IsOutOfBounds());
}

TEST_F(ResourceImageTest, WithoutAnActiveImageNothingIsAddressed)
{
    ResourceImageLocationInfo location;
    EXPECT_EQ(m_Reader.ResourceImageAddress(0, 4), nullptr);
    EXPECT_FALSE(m_Reader.ResourceImageLocation(0, 4, location));
    // The two calls together log the message once.
    EXPECT_EQ(m_Log.Count("Resource image for '" + std::string(m_FilePath.c_str()) + "' couldn't be loaded!"), 1);
}

TEST_F(ResourceImageTest, StreamedImageKeepsItsPathAndReadsNothing)
{
    // The companion need not even exist yet: nothing is opened.
    const EngineString path = m_Folder.Path("sharedassets0.assets.resS");
    ResourceImage image(path, true);
    EXPECT_EQ(image.GetData(), nullptr);
    EXPECT_EQ(image.GetSize(), 0u);

    m_Reader.SetActiveResourceImage(&image);
    ResourceImageLocationInfo location;
    // This kind of image reports a size of 0, so the range is passed on as asked instead of being
    // checked against it.
    ASSERT_TRUE(m_Reader.ResourceImageLocation(4096, 70000, location));
    EXPECT_EQ(location.offset, 4096u);
    EXPECT_EQ(location.size, 70000u);
    EXPECT_EQ(location.path, path);
    // Its bytes are never in memory.
    EXPECT_EQ(m_Reader.ResourceImageAddress(0, 1), nullptr);
    EXPECT_TRUE(m_Log.Count("Resource image couldn't be loaded completely") == 0);
}

// A streamed image inside a bundle: a region of the bundle file, whose locations are file positions checked against
// the region, or bytes held in memory.
TEST_F(ResourceImageTest, BundleImagesLocateInsideTheirRegionOrMemory)
{
    const EngineString bundlePath = m_Folder.Path("clip.bundle");
    ResourceImage region(bundlePath, ResourceImage::FileRegion{1000, 64});
    m_Reader.SetActiveResourceImage(&region);
    ResourceImageLocationInfo location;
    // The region starts at file position 1000, so offset 16 becomes 1016, and 16 + 48 just fills
    // the region's 64 bytes. A size of 49 ends one byte outside.
    ASSERT_TRUE(m_Reader.ResourceImageLocation(16, 48, location));
    EXPECT_EQ(location.offset, 1016u);
    EXPECT_EQ(location.size, 48u);
    EXPECT_EQ(location.path, bundlePath);
    EXPECT_EQ(location.data, nullptr);
    // Past the region: consumed but located nowhere, so no other entry of the file is read.
    ASSERT_TRUE(m_Reader.ResourceImageLocation(16, 49, location));
    EXPECT_EQ(location.path, "");
    EXPECT_EQ(location.size, 0u);
    EXPECT_EQ(m_Reader.ResourceImageAddress(0, 1), nullptr);

    ResourceImage held(EngineString("clip.resS"), 32u);
    m_Reader.SetActiveResourceImage(&held);
    // 8 + 24 fills the 32 bytes exactly; with 25 the call still answers true but leaves data null.
    ASSERT_TRUE(m_Reader.ResourceImageLocation(8, 24, location));
    EXPECT_EQ(location.data, held.GetData() + 8);
    ASSERT_TRUE(m_Reader.ResourceImageLocation(8, 25, location));
    EXPECT_EQ(location.data, nullptr);
    EXPECT_EQ(m_Log.Count(CorruptedMessage(bundlePath.c_str())), 1);
    EXPECT_EQ(m_Log.Count(CorruptedMessage("clip.resS")), 1);
}

TEST_F(ResourceImageTest, MissingImageIsLoggedAndEmpty)
{
    ResourceImage image(m_Folder.Path("sharedassets0.assets.res"), false);
    EXPECT_EQ(image.GetSize(), 0u);
    EXPECT_EQ(m_Log.Count("Resource image couldn't be loaded completely"), 1);
    m_Reader.SetActiveResourceImage(&image);
    EXPECT_EQ(m_Reader.ResourceImageAddress(0, 1), nullptr);
}
} // namespace
