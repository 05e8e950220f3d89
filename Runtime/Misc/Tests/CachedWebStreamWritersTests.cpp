/*
 * Runs web stream bodies through the decoders that write into a folder cache, and checks what is
 * on disk before finishing, after finishing and after a failure. Body forges a stream and strips
 * its header, MakeDecoder makes the decoder for the same kind, and the tests feed one to the
 * other. Both kinds, stored and compressed, run through the same cases by way of the bool
 * parameter. Decoders find their cache through a global pointer, which therefore has to be set
 * before they are made.
 */
#include "Runtime/Misc/CachedWebStreamWriters.h"

#include "Runtime/Misc/TavixWebStream.h"
#include "Testing/TemporaryFolder.h"
#include "Tools/DataForge/ForgeWebStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The decoders and BundleFolder must use this same URL and version 2, or the checks would look in
// a different folder.
constexpr const char* kUrl = "http://localhost/bundles/beacon.bundle?session=4";

// Contents rise at a different rate in each file, so bytes written to the wrong file or offset are
// noticed. At offset 100, part0 holds 100 * 3 / 11 = 27 and part2 holds 100 * 5 / 11 = 45.
std::vector<WebStreamForgeFile> SampleFiles()
{
    std::vector<WebStreamForgeFile> files(3);
    const std::size_t sizes[] = {300000, 7, 90000};
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        files[i].name = ("part" + std::to_string(i)).c_str();
        for (std::size_t at = 0; at < sizes[i]; ++at)
            files[i].bytes.push_back(UInt8((at * (i + 3)) / 11));
    }
    return files;
}

// A file that can't be opened reads as empty, so comparing with the expected bytes fails without a
// separate existence check.
std::vector<UInt8> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<UInt8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts direct children, not what lies deeper. The existence check comes first because iterating
// over a missing folder would throw.
std::size_t CountEntries(const std::filesystem::path& folder)
{
    std::error_code error;
    if (!std::filesystem::exists(folder, error))
        return 0;
    return std::size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// A folder cache in a temporary root, set as the writers' cache for the case.
class CachedWriterTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        m_Cache = std::make_unique<FolderWebStreamCache>(m_Root.Path("Cache"), "Company_Product", m_Maximum);
        SetWebStreamCache(m_Cache.get());
    }
    // The global pointer is cleared while m_Cache still exists, as members are destroyed after
    // TearDown.
    void TearDown() override { SetWebStreamCache(nullptr); }

    std::filesystem::path BundleFolder() const
    {
        return std::filesystem::path(m_Cache->GetBundleFolder(kUrl, 2).c_str());
    }
    std::filesystem::path TempRoot() const { return m_Root.Root() / "Cache" / "Temp"; }

    // The stream's body and a cache-writing decoder of its kind.
    std::vector<UInt8> Body(const std::vector<WebStreamForgeFile>& files)
    {
        WebStreamForgeOptions options;
        options.compressed = GetParam();
        dynamic_array<UInt8> bytes(kMemTempAlloc);
        EXPECT_TRUE(WriteWebStream(files, options, bytes));
        WebStreamHeader header;
        EXPECT_EQ(ParseWebStreamHeader(header, bytes.begin(), bytes.end()), kWebStreamParsed);
        // MakeDecoder reads this size for the stored kind, so Body has to run before it.
        m_StoredSize = SInt32(header.completeFileSize - header.headerSize);
        return std::vector<UInt8>(bytes.begin() + header.headerSize, bytes.end());
    }
    std::unique_ptr<FileStream> MakeDecoder()
    {
        if (GetParam())
            return std::make_unique<CachedCompressedFileStream>(kUrl, 2);
        auto stored = std::make_unique<CachedUncompressedFileStream>(kUrl, 2);
        // A stored body is told its length from outside; the compressed decoder is made without
        // one.
        stored->SetExpectedSize(m_StoredSize);
        return stored;
    }

    // Declared before the cache, so that the folder outlives it.
    TemporaryFolder m_Root;
    // The largest SInt64, in effect no limit, so space plays no part unless a test makes its own
    // cache.
    SInt64 m_Maximum = 0x7FFFFFFFFFFFFFFFll;
    std::unique_ptr<FolderWebStreamCache> m_Cache;
    SInt32 m_StoredSize = 0;
};

TEST_P(CachedWriterTest, FilesAppearOnlyAfterFinish)
{
    const std::vector<WebStreamForgeFile> files = SampleFiles();
    const std::vector<UInt8> body = Body(files);
    std::unique_ptr<FileStream> decoder = MakeDecoder();
    // Cutting the body in two makes the decoder carry its state from one call to the next, in the
    // middle of a file's data.
    const std::size_t half = body.size() / 2;
    decoder->ProcessData(body.data(), UInt32(half));
    decoder->ProcessData(body.data() + half, UInt32(body.size() - half));
    ASSERT_EQ(decoder->GetError(), "");
    ASSERT_EQ(decoder->GetProcessedSize(), decoder->GetExpectedSize());
    EXPECT_FALSE(std::filesystem::exists(BundleFolder()));
    // All three files are decoded by now, yet they sit in one temporary folder and the final one
    // doesn't exist.
    EXPECT_EQ(CountEntries(TempRoot()), 1u);

    decoder->Finish();
    ASSERT_EQ(decoder->GetError(), "");
    for (const WebStreamForgeFile& file : files)
        EXPECT_TRUE(ReadFile(BundleFolder() / file.name.c_str()) == file.bytes) << file.name;
    const std::vector<UInt8> info = ReadFile(BundleFolder() / "__info");
    const std::string text(info.begin(), info.end());
    // The bundle's __info holds -1, a time, the number of files and then their names, one to a
    // line; the time varies, so the text is checked around it.
    EXPECT_EQ(text.substr(0, 3), "-1\n");
    EXPECT_NE(text.find("\n3\npart0\npart1\npart2\n"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(BundleFolder() / "__lock"));
    EXPECT_EQ(CountEntries(TempRoot()), 0u);
    // A loose bound that suits both kinds: the cache holds unpacked files, while a compressed body
    // is smaller than they are.
    EXPECT_GT(m_Cache->GetUsedBytes(), SInt64(body.size() / 2));
}

TEST_P(CachedWriterTest, ExistingTargetIsReplaced)
{
    std::filesystem::create_directories(BundleFolder());
    // A leftover from an earlier bundle; finding it afterwards would mean that the new files were
    // merged into the old folder.
    std::ofstream(BundleFolder() / "stale") << "old";
    const std::vector<UInt8> body = Body(SampleFiles());
    std::unique_ptr<FileStream> decoder = MakeDecoder();
    decoder->ProcessData(body.data(), UInt32(body.size()));
    decoder->Finish();
    EXPECT_EQ(decoder->GetError(), "");
    EXPECT_FALSE(std::filesystem::exists(BundleFolder() / "stale"));
    EXPECT_TRUE(std::filesystem::exists(BundleFolder() / "part2"));
}

TEST_P(CachedWriterTest, FailedWriteLeavesNoFolder)
{
    struct Case
    {
        const char* what;
        SInt64 maximum;
        bool reversed;
        const char* error;
    };
    const Case cases[] = {
        {"a cache too small", 1000, false, "Not enough space in cache to write file."},
        {"entries out of order", 0x7FFFFFFFFFFFFFFFll, true, kWebStreamDirectoryError},
    };
    for (const Case& c : cases)
    {
        // Shares its root and name with the fixture's cache, so BundleFolder and TempRoot still
        // point to where this one writes.
        FolderWebStreamCache cache(m_Root.Path("Cache"), "Company_Product", c.maximum);
        SetWebStreamCache(&cache);
        std::vector<UInt8> body = Body(SampleFiles());
        if (c.reversed && !GetParam())
        {
            // The directory's first two entries swapped: the files no longer follow one another.
            std::vector<UInt8> swapped = body;
            // An entry is "part0" with its terminator, 6 bytes, and two four-byte fields, 14 in
            // all. Past the leading 4 bytes, the swap exchanges bytes 4 to 17 with bytes 18 to 31.
            // A compressed body has no plain directory to edit, so that kind skips this case.
            const std::size_t entry = 6 + 4 + 4;
            std::copy(body.begin() + 4, body.begin() + 4 + entry, swapped.begin() + 4 + entry);
            std::copy(body.begin() + 4 + entry, body.begin() + 4 + 2 * entry, swapped.begin() + 4);
            body = swapped;
        }
        else if (c.reversed)
            continue;
        {
            // The inner scope destroys the decoder before the folders are checked, so its own
            // cleanup has been done by then.
            std::unique_ptr<FileStream> decoder = MakeDecoder();
            decoder->ProcessData(body.data(), UInt32(body.size()));
            EXPECT_EQ(decoder->GetError(), c.error) << c.what;
            decoder->Finish();
            // Finish must keep the first error and not replace it or clear it.
            EXPECT_EQ(decoder->GetError(), c.error) << c.what;
        }
        EXPECT_FALSE(std::filesystem::exists(BundleFolder())) << c.what;
        EXPECT_EQ(CountEntries(TempRoot()), 0u) << c.what;
        SetWebStreamCache(m_Cache.get());
    }
}

TEST_P(CachedWriterTest, StreamForAUrlIsReadyOnceTheBundleIsInPlace)
{
    const std::vector<WebStreamForgeFile> files = SampleFiles();
    WebStreamForgeOptions options;
    options.compressed = GetParam();
    dynamic_array<UInt8> bytes(kMemTempAlloc);
    ASSERT_TRUE(WriteWebStream(files, options, bytes));
    TavixWebStream* stream = TAVIX_NEW(TavixWebStream, kMemFile)(kUrl, 2);
    stream->Retain();
    // Here the whole stream goes in, header included, and the stream itself picks the decoder.
    stream->FeedData(bytes.data(), UInt32(bytes.size()), true);
    // Error, readiness and files are looked at after this wait, when the work is over.
    stream->WaitForCompletion();
    EXPECT_EQ(stream->GetError(), "");
    EXPECT_TRUE(stream->IsReady());
    EXPECT_EQ(stream->GetDecoder()->GetKind(),
              GetParam() ? FileStream::kCachedCompressed : FileStream::kCachedUncompressed);
    EXPECT_TRUE(ReadFile(BundleFolder() / "part0") == files[0].bytes);
    stream->Release();
}

INSTANTIATE_TEST_SUITE_P(Kinds, CachedWriterTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Lzma" : "Stored"; });
} // namespace
