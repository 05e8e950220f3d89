/*
 * Packs a set of named files into a web stream: a big-endian header, then a body holding a
 * directory and the files, either raw or as one LZMA stream. The body is made first, because the
 * header lists where each level ends in stored and in decoded bytes. Header sizes that are not
 * known while it is being written go in as zeros and are patched afterwards. Output is replaced
 * only once every check has passed.
 */
#include "Tools/DataForge/ForgeWebStream.h"

#include "Runtime/Utilities/File.h"

#include <cstring>

namespace lzma
{
// The encoder is a C library, so it needs C linkage to link; the namespace keeps its type names
// apart from the engine's. Its macros, such as SZ_OK, ignore the namespace and are used bare.
extern "C"
{
#include "LzmaEnc.h"
}
} // namespace lzma

namespace
{
// A request for 0 bytes returns null, which LzmaFree can take because deleting null does nothing.
void* LzmaAllocate(void*, size_t size)
{
    return size == 0 ? nullptr : ::operator new(size);
}

void LzmaFree(void*, void* address)
{
    ::operator delete(address);
}

lzma::ISzAlloc kAllocator = {&LzmaAllocate, &LzmaFree};

// Highest byte first: 0x01020304 is written as 01 02 03 04.
void PutUInt32(std::vector<UInt8>& out, UInt32 value)
{
    out.push_back(UInt8(value >> 24));
    out.push_back(UInt8(value >> 16));
    out.push_back(UInt8(value >> 8));
    out.push_back(UInt8(value));
}

void PutString(std::vector<UInt8>& out, const EngineString& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// 13 becomes 16, while 16 stays 16.
std::size_t RoundUp8(std::size_t value)
{
    return (value + 7) & ~std::size_t(7);
}

// The decoded body: directory, then the files at multiples of 8; ends[i] is the end of file i.
std::vector<UInt8> MakeBody(const std::vector<WebStreamForgeFile>& files, std::vector<UInt32>& ends)
{
    // Four bytes for the file count, then per file its name, a terminating zero and two 4-byte
    // numbers. One file named "a" makes 14, so its data starts at 16.
    std::size_t directorySize = 4;
    for (const WebStreamForgeFile& file : files)
        directorySize += file.name.size() + 1 + 8;
    std::vector<std::size_t> offsets;
    std::size_t at = RoundUp8(directorySize);
    // Offsets are worked out before anything is written, as the directory that lists them comes
    // ahead of the data.
    for (const WebStreamForgeFile& file : files)
    {
        offsets.push_back(at);
        at = RoundUp8(at + file.bytes.size());
    }
    std::vector<UInt8> body;
    PutUInt32(body, UInt32(files.size()));
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        PutString(body, files[i].name);
        PutUInt32(body, UInt32(offsets[i]));
        PutUInt32(body, UInt32(files[i].bytes.size()));
    }
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        // Fills the gap up to the file's offset with zeros. A 5-byte file at 16 ends at 21 and the
        // next starts at 24; the recorded end is 21, without the padding.
        body.resize(offsets[i], 0);
        body.insert(body.end(), files[i].bytes.begin(), files[i].bytes.end());
        ends.push_back(UInt32(body.size()));
    }
    // Gives an empty stream one end, so the default level that points at file 0 passes the range
    // check in WriteWebStream.
    if (files.empty())
        ends.push_back(UInt32(body.size()));
    return body;
}
} // namespace

// Output is the encoder's property bytes, the decoded size in 8 bytes, lowest first, and then the
// packed data. On failure it returns false and leaves out as it was.
bool CompressLzma(const UInt8* data, std::size_t size, dynamic_array<UInt8>& out)
{
    lzma::CLzmaEncProps props;
    lzma::LzmaEncProps_Init(&props);
    props.level = 5;
    props.dictSize = 1u << 20;
    // Leaves room for data that grows when packed: 3000 bytes get 4256. The encoder reports an
    // error if even this is too small.
    std::size_t capacity = size + size / 3 + 256;
    std::vector<UInt8> packed(capacity);
    // Passes the capacity in and receives the packed length.
    lzma::SizeT packedSize = capacity;
    UInt8 properties[LZMA_PROPS_SIZE];
    lzma::SizeT propertiesSize = LZMA_PROPS_SIZE;
    // The 0 after propertiesSize asks for no end mark, so a decoder has to rely on the size field
    // to know where to stop.
    const int result = lzma::LzmaEncode(packed.data(), &packedSize, data, size, &props, properties, &propertiesSize, 0,
                                        nullptr, &kAllocator, &kAllocator);
    if (result != SZ_OK || propertiesSize != LZMA_PROPS_SIZE)
        return false;
    out.clear();
    out.insert(out.end(), properties, properties + LZMA_PROPS_SIZE);
    const UInt64 decodedSize = size;
    for (int i = 0; i < 8; ++i)
        out.push_back(UInt8(decodedSize >> (8 * i)));
    out.insert(out.end(), packed.data(), packed.data() + packedSize);
    return true;
}

bool WriteWebStream(const std::vector<WebStreamForgeFile>& files, const WebStreamForgeOptions& options,
                    dynamic_array<UInt8>& out)
{
    if (options.version < 1 || options.version > 3)
        return false;
    std::vector<UInt32> ends;
    const std::vector<UInt8> body = MakeBody(files, ends);
    // Repeats MakeBody's directory sum, without the padding before the first file; the two must
    // change together.
    const UInt32 directorySize = UInt32(4 +
                                        [&]
                                        {
                                            std::size_t bytes = 0;
                                            for (const WebStreamForgeFile& file : files)
                                                bytes += file.name.size() + 1 + 8;
                                            return bytes;
                                        }());

    dynamic_array<UInt8> packed(kMemTempAlloc);
    if (options.compressed && !CompressLzma(body.data(), body.size(), packed))
        return false;
    const std::size_t storedBodySize = options.compressed ? packed.size() : body.size();

    // Without a given split, one level covers all files.
    std::vector<UInt32> lastFiles = options.levelLastFiles;
    if (lastFiles.empty())
        lastFiles.push_back(files.empty() ? 0 : UInt32(files.size() - 1));
    if (options.requiredLevelCount > lastFiles.size())
        return false;
    std::vector<std::pair<UInt32, UInt32>> levels;
    for (std::size_t level = 0; level < lastFiles.size(); ++level)
    {
        if (lastFiles[level] >= ends.size())
            return false;
        // The last level always reaches the end of the body, whichever file it names.
        const UInt32 decodedEnd = level + 1 == lastFiles.size() ? UInt32(body.size()) : ends[lastFiles[level]];
        UInt32 storedEnd = decodedEnd;
        // Where a file ends inside the packed data is not known, so earlier levels get a
        // proportional share, rounded up: 1000 of 3000 decoded bytes in a 1000-byte stream gives
        // 334. The body has at least its 4-byte count, so the divisor is not 0.
        if (options.compressed)
            storedEnd = level + 1 == lastFiles.size()
                            ? UInt32(storedBodySize)
                            : UInt32((UInt64(storedBodySize) * decodedEnd + body.size() - 1) / body.size());
        levels.push_back({storedEnd, decodedEnd});
    }

    std::vector<UInt8> header;
    PutString(header, options.compressed ? "TavixWeb" : "TavixRaw");
    PutUInt32(header, options.version);
    PutString(header, options.playerVersion);
    PutString(header, options.engineVersion);
    PutUInt32(header, 0);
    // Remembers where the placeholder sits, since the strings before it vary in length.
    const std::size_t headerSizeAt = header.size();
    PutUInt32(header, 0);
    PutUInt32(header, options.requiredLevelCount);
    PutUInt32(header, UInt32(levels.size()));
    for (const auto& [storedEnd, decodedEnd] : levels)
    {
        PutUInt32(header, storedEnd);
        PutUInt32(header, decodedEnd);
    }
    const std::size_t completeSizeAt = header.size();
    if (options.version >= 2)
        PutUInt32(header, 0);
    if (options.version >= 3)
        PutUInt32(header, directorySize);
    // The padding counts towards the header size and makes the body start at a multiple of 8.
    header.resize(RoundUp8(header.size()), 0);

    const UInt32 headerSize = UInt32(header.size());
    const UInt32 completeSize = UInt32(header.size() + storedBodySize);
    // Scratch for the big-endian bytes, copied over the placeholders so that the header's length
    // stays as measured.
    std::vector<UInt8> field;
    PutUInt32(field, headerSize);
    std::memcpy(&header[headerSizeAt], field.data(), 4);
    if (options.version >= 2)
    {
        field.clear();
        PutUInt32(field, completeSize);
        std::memcpy(&header[completeSizeAt], field.data(), 4);
    }

    out.clear();
    out.insert(out.end(), header.data(), header.data() + header.size());
    if (options.compressed)
        out.insert(out.end(), packed.data(), packed.data() + packed.size());
    else
        out.insert(out.end(), body.data(), body.data() + body.size());
    return true;
}

// Nothing is written to the path when the stream cannot be built, because the second call is then
// skipped.
bool WriteWebStreamToFile(const std::vector<WebStreamForgeFile>& files, const WebStreamForgeOptions& options,
                          const EngineString& path)
{
    dynamic_array<UInt8> bytes(kMemTempAlloc);
    return WriteWebStream(files, options, bytes) && WriteWholeFile(bytes.data(), bytes.size(), path);
}
