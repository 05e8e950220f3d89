// libFuzzer target: a web stream as a download delivers it. The first byte chooses the sizes of the pieces the body
// arrives in; the rest is the stream: its header is parsed, the body goes through the decoder the header names, the
// directory is listed after every piece as the main thread does, and every listed file is read back through the
// memory-block reader the persistent manager uses. Built with TAVIX_FUZZ=ON (clang); the corpus replay test runs
// the same entry.
#include "Runtime/Misc/WebStreamDecoders.h"
#include "Runtime/Serialize/MemoryBlockCacheReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
void ReadListedFiles(const FileStream& decoder)
{
    std::vector<UInt8> buffer;
    for (const WebStreamFileEntry& entry : decoder.GetFiles())
    {
        MemoryBlockCacheReader reader(entry.blocks, entry.end, kWebStreamBlockSize);
        buffer.resize(entry.end - entry.offset);
        reader.DirectRead(buffer.data(), entry.offset, buffer.size());
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const UInt32 pieceSeed = data[0];
    const UInt8* stream = data + 1;
    const UInt8* end = data + size;
    WebStreamHeader header;
    if (ParseWebStreamHeader(header, stream, end) != kWebStreamParsed)
        return 0;

    std::unique_ptr<FileStream> decoder;
    if (header.compressed)
        decoder = std::make_unique<CompressedFileStreamMemory>();
    else
    {
        // A stored body's size comes from the header; one that does not cover the header is refused.
        if (header.completeFileSize < header.headerSize)
            return 0;
        auto stored = std::make_unique<UncompressedFileStreamMemory>();
        stored->SetExpectedSize(SInt32(header.completeFileSize - header.headerSize));
        decoder = std::move(stored);
    }

    const UInt8* body = stream + header.headerSize;
    UInt32 piece = 1 + (pieceSeed * 977) % 9000;
    while (body < end && !decoder->HasError())
    {
        const UInt32 count = UInt32(std::min<std::size_t>(piece, std::size_t(end - body)));
        decoder->ProcessData(body, count);
        body += count;
        decoder->ReadDirectoryFromBlocks(true);
        ReadListedFiles(*decoder);
        piece = 1 + (piece * 31 + pieceSeed) % 20000;
    }
    if (!decoder->HasError() && decoder->GetProcessedSize() == decoder->GetExpectedSize())
        decoder->Finish();
    return 0;
}
