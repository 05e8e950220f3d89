/*
 * Tests the layers beneath the stream: parsing the header, decoding an LZMA or stored body into
 * equal memory blocks, and reading the file directory out of those blocks. Input is either written
 * by the forge helpers and split into header and body, or assembled by hand to reach malformed
 * cases. A stored body is announced with SetExpectedSize before ProcessData, whereas the LZMA
 * decoder takes the size from the 13 bytes at the start of its data.
 */
#include "Runtime/Misc/WebStreamDecoders.h"

#include "Runtime/Misc/Tests/WebStreamTestFiles.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr const char* kDecoderSource = "Runtime/Misc/WebStreamDecoders";

std::vector<UInt8> Bytes(const dynamic_array<UInt8>& bytes)
{
    return std::vector<UInt8>(bytes.begin(), bytes.end());
}

void PutUInt32(std::vector<UInt8>& out, UInt32 value)
{
    // The most significant byte goes first: 4321, which is 0x10E1, is written as 00 00 10 E1.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(UInt8(value >> shift));
}

void PutString(std::vector<UInt8>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    // The zero byte ends the string and lets a parser tell a complete text from one that is still
    // arriving.
    out.push_back(0);
}

// A header assembled by hand: one level unless said otherwise, headerSize exact plus the adjustment.
std::vector<UInt8> HeaderBytes(const std::string& signature, UInt32 version, UInt32 required, UInt32 levels,
                               int headerSizeAdjustment = 0)
{
    std::vector<UInt8> bytes;
    PutString(bytes, signature);
    PutUInt32(bytes, version);
    PutString(bytes, "3.x.x");
    PutString(bytes, "3.5.0f5");
    PutUInt32(bytes, 0);
    // The header size is known only once the rest is written, so four bytes keep its place and are
    // filled in at the end.
    const std::size_t sizeAt = bytes.size();
    PutUInt32(bytes, 0);
    PutUInt32(bytes, required);
    PutUInt32(bytes, levels);
    for (UInt32 i = 0; i < levels; ++i)
    {
        // Ends are cumulative, compressed first and uncompressed second: level 0 gets 100 and 200,
        // level 1 gets 200 and 400.
        PutUInt32(bytes, 100 * (i + 1));
        PutUInt32(bytes, 200 * (i + 1));
    }
    // Each version appends to the one before. Version 1 has neither word, which is why its
    // complete size is expected to be 0.
    if (version >= 2)
        PutUInt32(bytes, 4321);
    if (version >= 3)
        PutUInt32(bytes, 17);
    // The adjustment makes the stated size disagree with the bytes: 1 announces a byte that is not
    // there, -4 announces four fewer than there are.
    const UInt32 headerSize = UInt32(int(bytes.size()) + headerSizeAdjustment);
    // The same byte order as PutUInt32: i = 0 stores the top byte with a shift of 24, i = 3 the
    // lowest with a shift of 0.
    for (int i = 0; i < 4; ++i)
        bytes[sizeAt + i] = UInt8(headerSize >> (24 - 8 * i));
    return bytes;
}

WebStreamParseResult Parse(const std::vector<UInt8>& bytes, WebStreamHeader& header)
{
    return ParseWebStreamHeader(header, bytes.data(), bytes.data() + bytes.size());
}

TEST(WebStreamFormat, HeaderParseTable)
{
    struct Case
    {
        const char* what;
        std::vector<UInt8> bytes;
        WebStreamParseResult result;
        UInt32 completeFileSize;
    };
    // Six matching letters without a zero byte: the signature may still turn out right, so the
    // answer is to ask for more and not to refuse.
    std::vector<UInt8> unterminated = {'T', 'a', 'v', 'i', 'x', 'W'};
    std::vector<UInt8> cutInLevels = HeaderBytes("TavixWeb", 3, 1, 2);
    // Twelve bytes are the two closing words of version 3 and the last level's uncompressed end,
    // so the cut falls inside the table.
    cutInLevels.resize(cutInLevels.size() - 12);
    const Case cases[] = {
        {"unterminated signature", unterminated, kWebStreamNeedMoreData, 0},
        {"signature with a longer name", HeaderBytes("TavixWebX", 3, 1, 1), kWebStreamInvalid, 0},
        {"another signature", HeaderBytes("Whatever", 3, 1, 1), kWebStreamInvalid, 0},
        {"more required levels than levels", HeaderBytes("TavixWeb", 3, 2, 1), kWebStreamInvalid, 0},
        {"header size past the bytes", HeaderBytes("TavixRaw", 3, 1, 1, 1), kWebStreamNeedMoreData, 0},
        {"cut inside the level table", cutInLevels, kWebStreamNeedMoreData, 0},
        {"version 1", HeaderBytes("TavixRaw", 1, 1, 1), kWebStreamParsed, 0},
        {"version 2", HeaderBytes("TavixWeb", 2, 1, 1), kWebStreamParsed, 4321},
        {"version 3", HeaderBytes("TavixWeb", 3, 0, 3), kWebStreamParsed, 4321},
    };
    for (const Case& c : cases)
    {
        WebStreamHeader header;
        EXPECT_EQ(Parse(c.bytes, header), c.result) << c.what;
        // The other results say nothing about the header's fields, so the size column counts only
        // for rows that parse.
        if (c.result == kWebStreamParsed)
        {
            EXPECT_TRUE(header.parsed) << c.what;
            EXPECT_EQ(header.completeFileSize, c.completeFileSize) << c.what;
            // The signature alone decides this: TavixWeb means a compressed body, TavixRaw a
            // stored one.
            EXPECT_EQ(header.compressed, header.signature == "TavixWeb") << c.what;
        }
    }

    // Version 2 ends after the complete size, version 3 one word later: one byte less is "more needed".
    for (UInt32 version : {2u, 3u})
    {
        std::vector<UInt8> bytes = HeaderBytes("TavixWeb", version, 1, 2);
        WebStreamHeader header;
        ASSERT_EQ(Parse(bytes, header), kWebStreamParsed);
        ASSERT_EQ(header.levelEnds.size(), 2u);
        EXPECT_EQ(header.levelEnds[1].compressedEnd, 200u);
        EXPECT_EQ(header.levelEnds[1].uncompressedEnd, 400u);
        // With -4 the stated header size is still below the shortened length. The missing byte is
        // therefore noticed when the last field is read, not by the check of the header size.
        std::vector<UInt8> shorter = HeaderBytes("TavixWeb", version, 1, 2, -4);
        shorter.resize(shorter.size() - 1);
        EXPECT_EQ(Parse(shorter, header), kWebStreamNeedMoreData) << version;
    }
}

// A stream's header and body, split.
struct SplitStream
{
    WebStreamHeader header;
    std::vector<UInt8> body;
};

SplitStream MakeStream(const std::vector<WebStreamForgeFile>& files, bool compressed)
{
    WebStreamForgeOptions options;
    options.compressed = compressed;
    dynamic_array<UInt8> bytes(kMemTempAlloc);
    // EXPECT and not ASSERT, because ASSERT returns without a value, which a function with a
    // result cannot do.
    EXPECT_TRUE(WriteWebStream(files, options, bytes));
    SplitStream split;
    EXPECT_EQ(ParseWebStreamHeader(split.header, bytes.begin(), bytes.end()), kWebStreamParsed);
    // The body begins at headerSize; the offsets in the directory count from there, not from the
    // start of the stream.
    split.body.assign(bytes.begin() + split.header.headerSize, bytes.end());
    return split;
}

TEST(WebStreamDecoders, LzmaBodyFedInRandomPiecesDecodesIntoEqualBlocks)
{
    const std::vector<WebStreamForgeFile> files = SampleWebStreamFiles({150000, 100000});
    const SplitStream raw = MakeStream(files, false);
    SplitStream packed = MakeStream(files, true);
    // Bytes after the LZMA data are not part of the body, and must not keep the decoder busy.
    packed.body.insert(packed.body.end(), 300, 0xAB);

    CompressedFileStreamMemory decoder;
    // A fixed seed gives the same pieces on every run, so a failure can be repeated.
    std::mt19937 random(11);
    std::size_t at = 0;
    bool first = true;
    while (at < packed.body.size())
    {
        // The first piece must hold all 13 bytes of the LZMA header, which the decoder wants in
        // one call, so it has 13 to 4012 bytes. Later pieces have 1 to 9000; the line after next
        // trims the last one.
        std::size_t piece = first ? 13 + random() % 4000 : 1 + random() % 9000;
        first = false;
        piece = std::min(piece, packed.body.size() - at);
        decoder.ProcessData(packed.body.data() + at, UInt32(piece));
        at += piece;
    }
    ASSERT_EQ(decoder.GetError(), "");
    ASSERT_EQ(decoder.GetExpectedSize(), SInt32(raw.body.size()));
    // Processed counts decoded bytes, so equality shows that the 300 extra bytes added no output.
    ASSERT_EQ(decoder.GetProcessedSize(), decoder.GetExpectedSize());
    // Whole blocks plus one: 250000 bytes of files and a short directory, at 102400 bytes a block,
    // make 2 + 1 = 3.
    EXPECT_EQ(decoder.GetBlockCount(), raw.body.size() / kWebStreamBlockSize + 1);
    EXPECT_TRUE(DecodedBlocks(decoder) == raw.body);
    // The decoded blocks have to outlast Finish, since the directory is read from them next.
    decoder.Finish();

    ASSERT_TRUE(decoder.ReadDirectoryFromBlocks(true));
    ASSERT_EQ(decoder.GetFiles().size(), 2u);
    EXPECT_EQ(decoder.GetFiles()[1].name, "file1");
    EXPECT_EQ(decoder.GetFiles()[1].end - decoder.GetFiles()[1].offset, 100000u);
    // A file entry refers to the decoder's own block array, not to a copy of the file's bytes.
    EXPECT_EQ(decoder.GetFiles()[1].blocks, decoder.GetMemoryBlocks());
}

TEST(WebStreamDecoders, LzmaHeaderErrors)
{
    SplitStream packed = MakeStream(SampleWebStreamFiles({40}), true);
    {
        CompressedFileStreamMemory decoder;
        // One byte short of an LZMA header, which is five bytes of properties and eight of decoded
        // size.
        decoder.ProcessData(packed.body.data(), 12);
        EXPECT_EQ(decoder.GetError(), "Invalid Tavix Web File (LZMA header to short, got 12, needed 13).");
        // An error stops everything that follows.
        decoder.ProcessData(packed.body.data(), UInt32(packed.body.size()));
        EXPECT_EQ(decoder.GetProcessedSize(), 0);
    }
    {
        std::vector<UInt8> body = packed.body;
        // The largest valid first property byte is 9 * 5 * 5 - 1 = 224, so the LZMA library
        // rejects 255.
        body[0] = 0xFF;
        CompressedFileStreamMemory decoder;
        decoder.ProcessData(body.data(), UInt32(body.size()));
        const std::string expected = "Invalid Tavix Web File (Couldn't Decode LZMA Header, Error 4, props: ff" +
                                     [&]
        {
            char text[16];
            // The message prints all five property bytes. The last four hold the encoder's
            // dictionary size, so they are taken from the body instead of being written out here.
            std::snprintf(text, sizeof(text), "%02x%02x%02x%02x", body[1], body[2], body[3], body[4]);
            return std::string(text);
        }() + ")";
        EXPECT_EQ(decoder.GetError().c_str(), expected);
    }
    {
        // Only the low 32 bits of the decoded size count.
        std::vector<UInt8> body = packed.body;
        // Bytes 5 to 12 hold the decoded size, lowest byte first. A 1 in byte 9 therefore adds 2
        // to the power of 32, which must make no difference.
        body[9] = 1;
        CompressedFileStreamMemory decoder;
        decoder.ProcessData(body.data(), UInt32(body.size()));
        EXPECT_EQ(decoder.GetError(), "");
        EXPECT_EQ(decoder.GetExpectedSize(), SInt32(MakeStream(SampleWebStreamFiles({40}), false).body.size()));
    }
    {
        // A corrupt LZMA body fails, once.
        std::vector<UInt8> body = packed.body;
        // The 13 header bytes stay valid, so the failure has to come from the data, where every
        // bit is flipped.
        for (std::size_t i = 13; i < body.size(); ++i)
            body[i] = UInt8(0xFF - body[i]);
        CompressedFileStreamMemory decoder;
        decoder.ProcessData(body.data(), UInt32(body.size()));
        EXPECT_EQ(decoder.GetError(), kWebStreamDecompressionError);
    }
}

// A directory in a stored body, decoded by the memory decoder of the stored kind.
struct StoredBody
{
    std::vector<UInt8> bytes;
    // An entry is the name with its zero byte, then offset and size in four bytes each.
    void Entry(const std::string& name, UInt32 offset, UInt32 size)
    {
        PutString(bytes, name);
        PutUInt32(bytes, offset);
        PutUInt32(bytes, size);
    }
};

TEST(WebStreamDecoders, DirectoryTable)
{
    // listed holds the names the decoder keeps. When a directory fails, complete files read before
    // the bad entry stay listed.
    struct Case
    {
        const char* what;
        std::vector<UInt8> body;
        bool parses;
        std::vector<std::string> listed;
    };
    // count is written as given and need not match the entries, and cut takes bytes off the end,
    // so a case can promise more than it holds.
    auto body =
        [](UInt32 count, std::vector<std::pair<std::string, std::pair<UInt32, UInt32>>> entries, std::size_t cut = 0)
    {
        StoredBody made;
        PutUInt32(made.bytes, count);
        for (const auto& [name, range] : entries)
            made.Entry(name, range.first, range.second);
        made.bytes.resize(made.bytes.size() - cut);
        return made.bytes;
    };
    // A file is listed once its last byte has arrived: "a" at 0 to 4 lies within the directory's
    // own bytes, while "a" at 100 to 150 does not. Of the range errors, 150 + 251 = 401 is one
    // past the 400 bytes, and 0xFFFFFFF0 + 0x20 would wrap to 0x10 and look valid in 32 bits.
    const Case cases[] = {
        {"no file", body(0, {}), true, {}},
        {"two files, not arrived yet", body(2, {{"a", {100, 50}}, {"b", {150, 50}}}), true, {}},
        {"last entry without its size", body(2, {{"a", {0, 4}}, {"b", {150, 50}}}, 4), false, {"a"}},
        {"more files announced than present", body(3, {{"a", {0, 4}}}), false, {"a"}},
        {"name climbing out", body(2, {{"a", {0, 4}}, {"../b", {150, 50}}}), false, {"a"}},
        {"name with a separator", body(1, {{"x/b", {150, 50}}}), false, {}},
        {"empty name", body(1, {{"", {150, 50}}}), false, {}},
        {"end past the body", body(2, {{"a", {0, 4}}, {"b", {150, 251}}}), false, {"a"}},
        {"end past 32 bits", body(1, {{"a", {0xFFFFFFF0u, 0x20}}}), false, {}},
    };
    for (const Case& c : cases)
    {
        // The body is 400 bytes; only its directory has arrived.
        UncompressedFileStreamMemory decoder;
        decoder.SetExpectedSize(400);
        decoder.ProcessData(c.body.data(), UInt32(c.body.size()));
        // With false a directory that is cut short is an error; with true, as in the next test, it
        // only means that more has to arrive.
        EXPECT_EQ(decoder.ReadDirectoryFromBlocks(false), c.parses) << c.what;
        EXPECT_EQ(decoder.GetError(), c.parses ? "" : kWebStreamDirectoryError) << c.what;
        std::vector<std::string> listed;
        for (const WebStreamFileEntry& entry : decoder.GetFiles())
            listed.push_back(entry.name.c_str());
        EXPECT_EQ(listed, c.listed) << c.what;
    }
}

TEST(WebStreamDecoders, MemoryDecoderListsAFileOnlyOnceComplete)
{
    const std::vector<WebStreamForgeFile> files = SampleWebStreamFiles({1000, 150000});
    const SplitStream raw = MakeStream(files, false);
    UncompressedFileStreamMemory decoder;
    // The complete size includes the header, which the decoder does not get, so it is taken off.
    decoder.SetExpectedSize(SInt32(raw.header.completeFileSize - raw.header.headerSize));

    EXPECT_TRUE(decoder.ReadDirectoryFromBlocks(true)) << "nothing decoded yet";
    // Twenty bytes end inside the directory: the count takes 4 and the entry for "file0" 6 + 8 =
    // 14, which leaves 2 bytes of the second entry.
    decoder.ProcessData(raw.body.data(), 20);
    // The directory is not complete: no error while the body arrives.
    EXPECT_FALSE(decoder.ReadDirectoryFromBlocks(true));
    EXPECT_EQ(decoder.GetError(), "");

    // The 5020 bytes so far cover the directory and the 1000 bytes of file0, but only a small part
    // of file1's 150000, so one file is listed.
    decoder.ProcessData(raw.body.data() + 20, 5000);
    ASSERT_TRUE(decoder.ReadDirectoryFromBlocks(true));
    ASSERT_EQ(decoder.GetFiles().size(), 1u);
    EXPECT_EQ(decoder.GetFiles()[0].name, "file0");

    decoder.ProcessData(raw.body.data() + 5020, UInt32(raw.body.size() - 5020));
    ASSERT_TRUE(decoder.ReadDirectoryFromBlocks(true));
    // Two and not three: reading the directory again must not list file0 twice.
    EXPECT_EQ(decoder.GetFiles().size(), 2u);
    EXPECT_TRUE(DecodedBlocks(decoder) == raw.body);
}

TEST(WebStreamDecoders, StoredBodyLongerThanExpectedIsRefused)
{
    LogCapture log;
    UncompressedFileStreamMemory decoder;
    decoder.SetExpectedSize(10);
    const UInt8 bytes[16] = {};
    decoder.ProcessData(bytes, 8);
    // The first 8 bytes fit into the announced 10; this call takes the total to 16.
    decoder.ProcessData(bytes, 8);
    EXPECT_TRUE(log.Holds("Processing more than expected, 16 < 10", kDecoderSource));
    // The size keeps the advanced value, so the stream's length check fails it.
    EXPECT_EQ(decoder.GetProcessedSize(), 16);
}

TEST(WebStreamDecoders, BlockArrayFollowsTheExpectedSize)
{
    // The count is the expected size divided by 102400, rounded down, plus one. An empty body thus
    // still gets a block, and an exact multiple gets one more than it fills.
    for (const auto& [expected, blocks] : std::vector<std::pair<SInt32, UInt32>>{{0, 1}, {102399, 1}, {102400, 2}})
    {
        UncompressedFileStreamMemory decoder;
        decoder.SetExpectedSize(expected);
        const UInt8 byte = 1;
        // A call with no bytes is enough to create the array.
        decoder.ProcessData(&byte, 0);
        EXPECT_EQ(decoder.GetBlockCount(), blocks) << expected;
    }
    // A body announced as 2 GB costs its pointer array until data arrives.
    UncompressedFileStreamMemory huge;
    huge.SetExpectedSize(0x7FFFFFF0);
    const UInt8 bytes[4] = {};
    huge.ProcessData(bytes, 4);
    EXPECT_EQ(huge.GetError(), "");
    // Four bytes touch the first block only, so the second pointer stays null until data reaches
    // it.
    EXPECT_NE(huge.GetMemoryBlocks()[0], nullptr);
    EXPECT_EQ(huge.GetMemoryBlocks()[1], nullptr);
}
} // namespace
