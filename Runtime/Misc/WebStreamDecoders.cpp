/*
 * Turns the body of a web stream into memory blocks and lists the files that are complete in them.
 * ProcessData of either memory kind stops at an earlier error, writes the bytes through
 * WebStreamBlocks and publishes the larger processed size after that; the compressed kind first
 * runs each piece through the LZMA decoder and its output buffer. ReadDirectoryFromBlocks parses
 * the directory at the start of block 0 and offers the entries to AddFile, which compares an
 * entry's end with the published size. Size and error flag are atomics and the error text has a
 * mutex, so another thread can read them during decoding.
 */
#include "Runtime/Misc/WebStreamDecoders.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cstring>
#include <limits>

// The SDK's own integer names clash with the engine's: its declarations stay in a namespace of their own.
namespace lzma
{
// The SDK is C code, so its functions need C linkage and keep their plain names for the linker
// despite the namespace. Macros such as SZ_OK ignore the namespace and are used without its
// prefix.
extern "C"
{
#include "LzmaDec.h"
}
} // namespace lzma

void AppendFileEntry(std::vector<WebStreamFileEntry>& files, const EngineString& name, UInt32 offset, UInt32 end,
                     UInt8* const* blocks)
{
    WebStreamFileEntry entry;
    entry.name = name;
    entry.end = end;
    entry.blocks = blocks;
    entry.offset = offset;
    files.push_back(std::move(entry));
}

// --- FileStream ---

EngineString FileStream::GetError() const
{
    // The return value is built before the lock is released, so SetError cannot change the text
    // halfway through.
    Mutex::AutoLock lock(m_ErrorMutex);
    return m_Error;
}

// The text is stored before the flag is raised, so a thread that sees HasError() and then asks for
// the text finds it. A later error replaces the text, and an empty string lowers the flag again.
void FileStream::SetError(const EngineString& error)
{
    Mutex::AutoLock lock(m_ErrorMutex);
    m_Error = error;
    m_HasError.store(!error.empty(), std::memory_order_release);
}

// Starts over on each call, because the bytes may have ended inside the directory the last time.
// An entry with offset 100 and size 50 reaches AddFile with end 150.
bool FileStream::ReadDirectory(const UInt8* bytes, UInt32 count, bool reportErrors)
{
    m_Files.clear();
    const UInt8* cursor = bytes;
    const UInt8* end = bytes + count;
    UInt32 fileCount = 0;
    bool read = ReadBigEndianUInt32(cursor, end, fileCount);
    // The loop ends at the first entry the bytes cannot hold, so a huge count costs nothing.
    for (UInt32 i = 0; read && i < fileCount; ++i)
    {
        EngineString name;
        UInt32 offset = 0;
        UInt32 size = 0;
        // The reads are chained: when the name has no NUL yet, offset and size are not taken from
        // the middle of it.
        read = ReadNulTerminatedString(cursor, end, name) && ReadBigEndianUInt32(cursor, end, offset) &&
               ReadBigEndianUInt32(cursor, end, size);
        if (!read)
            break;
        // Names become file names in the cache and paths of the persistent manager: each stays in its folder. An
        // end past the body (or past 32 bits) would let a file be listed as complete and be read beyond the data.
        const UInt64 fileEnd = UInt64(offset) + size;
        const SInt32 expected = GetExpectedSize();
        // The 64-bit sum matters here: offset 0xFFFFFFFF with size 2 gives 0x100000001 and is
        // refused, while a 32-bit sum would wrap to 1 and pass. A negative expected size is ruled
        // out before the cast, which would turn it into a huge limit.
        if (!IsConfinedFolderName(name) || expected < 0 || fileEnd > UInt64(expected))
        {
            read = false;
            break;
        }
        AddFile(name, offset, UInt32(fileEnd));
    }
    if (!read && reportErrors)
        SetError(kWebStreamDirectoryError);
    return read;
}

// Blocks are separate allocations and the cursor cannot cross from one to the next, so the
// directory has to fit in block 0. With 5000 bytes processed 5000 are offered, with 250000
// processed 102400.
bool FileStream::ReadDirectoryFromBlocks(bool clearError)
{
    UInt8* const* blocks = GetMemoryBlocks();
    const SInt32 processed = GetProcessedSize();
    if (blocks == nullptr || blocks[0] == nullptr || processed <= 0)
        return true;
    const UInt32 available = std::min<UInt32>(UInt32(processed), kWebStreamBlockSize);
    return ReadDirectory(blocks[0], available, !clearError);
}

// --- WebStreamBlocks ---

bool WebStreamBlocks::Allocate(UInt32 size)
{
    Free();
    // The extra pointer holds the partial last block: 250000 bytes give 2 + 1 = 3 pointers, and
    // size 0 still gives one, so blocks[0] can be looked at.
    const UInt32 count = size / kWebStreamBlockSize + 1;
    m_Blocks = static_cast<UInt8**>(TAVIX_MALLOC(kMemFile, sizeof(UInt8*) * count));
    if (m_Blocks == nullptr)
    {
        ConsolePrintf("Could not allocate decompress buffer blocks array (size %d)\n", int(size));
        return false;
    }
    // Null marks a block that no data has reached; Write tests for it before copying.
    std::fill(m_Blocks, m_Blocks + count, nullptr);
    m_Count = count;
    return true;
}

// At position 102000, 1000 bytes are split in two: 400 fill block 0 up to 102400, then 600 go to
// the start of block 1.
bool WebStreamBlocks::Write(UInt32 position, const UInt8* bytes, UInt32 count)
{
    while (count > 0)
    {
        const UInt32 index = position / kWebStreamBlockSize;
        const UInt32 inBlock = position % kWebStreamBlockSize;
        // Without an array m_Count is 0, so this test also refuses a Write before Allocate.
        if (index >= m_Count)
            return false;
        if (m_Blocks[index] == nullptr)
        {
            m_Blocks[index] = static_cast<UInt8*>(TAVIX_MALLOC(kMemFile, kWebStreamBlockSize));
            if (m_Blocks[index] == nullptr)
            {
                ConsolePrintf("Could not allocate small decompress buffer block (size %d)\n", int(kWebStreamBlockSize));
                return false;
            }
        }
        const UInt32 piece = std::min(count, kWebStreamBlockSize - inBlock);
        std::memcpy(m_Blocks[index] + inBlock, bytes, piece);
        position += piece;
        bytes += piece;
        count -= piece;
    }
    return true;
}

void WebStreamBlocks::Free()
{
    if (m_Blocks == nullptr)
        return;
    for (UInt32 i = 0; i < m_Count; ++i)
        TAVIX_FREE(kMemFile, m_Blocks[i]);
    TAVIX_FREE(kMemFile, m_Blocks);
    m_Blocks = nullptr;
    m_Count = 0;
}

namespace
{
// Both memory kinds: a body position past what the array was made for, or a block that cannot be had, ends the
// stream (nothing is copied into memory that is not there).
constexpr const char* kBlockAllocationError = "Could not allocate decompress buffer blocks";

// With end 150, a processed size of 149 leaves the entry out and 150 lists it. An entry left out
// is not remembered; the next ReadDirectory offers it again.
void AddCompleteFile(std::vector<WebStreamFileEntry>& files, const EngineString& name, UInt32 offset, UInt32 end,
                     SInt32 processed, UInt8* const* blocks)
{
    if (processed >= 0 && UInt32(processed) >= end)
        AppendFileEntry(files, name, offset, end, blocks);
}

// The SDK's allocations, under the decoders' label.
void* LzmaAllocate(void*, size_t size)
{
    return size == 0 ? nullptr : TAVIX_MALLOC(kMemFile, size);
}

void LzmaFree(void*, void* address)
{
    TAVIX_FREE(kMemFile, address);
}

lzma::ISzAlloc kLzmaAllocator = {&LzmaAllocate, &LzmaFree};
} // namespace

// --- CompressedFileStream ---

struct CompressedFileStream::LzmaState
{
    lzma::CLzmaDec decoder;
};

CompressedFileStream::CompressedFileStream() = default;

CompressedFileStream::~CompressedFileStream()
{
    ReleaseDecoder();
}

// Runs from Finish and again from the destructor, so the pointers are set to null. The SDK's
// buffers hang from the decoder and must be freed before the state is deleted. m_HeaderSeen and
// m_ExpectedSize stay: later bytes are not taken for a new header, and the directory check still
// has its limit.
void CompressedFileStream::ReleaseDecoder()
{
    if (m_State != nullptr)
    {
        lzma::LzmaDec_Free(&m_State->decoder, &kLzmaAllocator);
        TAVIX_DELETE(m_State, kMemFile);
        m_State = nullptr;
    }
    TAVIX_FREE(kMemFile, m_Output);
    m_Output = nullptr;
    m_Ready = false;
}

void CompressedFileStream::Finish()
{
    ReleaseDecoder();
}

bool CompressedFileStream::ReadLzmaHeader(const UInt8* bytes, UInt32 count)
{
    // The header is not gathered over several calls: all 13 bytes must be in the first piece.
    if (count < kLzmaHeaderSize)
    {
        SetError(FormatString("Invalid Tavix Web File (LZMA header to short, got %d, needed %d).", int(count),
                              int(kLzmaHeaderSize)));
        return false;
    }
    m_State = TAVIX_NEW(LzmaState, kMemFile)();
    // Nulls the decoder's pointers, which LzmaDec_Allocate looks at to see whether older buffers
    // have to go.
    LzmaDec_Construct(&m_State->decoder);
    const int result = lzma::LzmaDec_Allocate(&m_State->decoder, bytes, LZMA_PROPS_SIZE, &kLzmaAllocator);
    if (result != SZ_OK)
    {
        SetError(FormatString("Invalid Tavix Web File (Couldn't Decode LZMA Header, Error %d, props: "
                              "%02x%02x%02x%02x%02x)",
                              result, bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]));
        TAVIX_DELETE(m_State, kMemFile);
        m_State = nullptr;
        return false;
    }
    lzma::LzmaDec_Init(&m_State->decoder);
    // Only the low 32 bits of the stored size count; sizes are signed 32-bit everywhere after this.
    const UInt32 expected =
        UInt32(bytes[5]) | (UInt32(bytes[6]) << 8) | (UInt32(bytes[7]) << 16) | (UInt32(bytes[8]) << 24);
    // Bytes 00 90 01 00 give 0x00019000, a size of 102400. A value above 0x7FFFFFFF would turn
    // negative in m_ExpectedSize; leaving here keeps m_Ready false, and ReleaseDecoder frees the
    // state later.
    if (expected > UInt32(std::numeric_limits<SInt32>::max()))
    {
        SetError(kWebStreamDecompressionError);
        return false;
    }
    m_ExpectedSize = SInt32(expected);
    m_Output = static_cast<UInt8*>(TAVIX_MALLOC(kMemFile, kOutputBufferSize));
    if (m_Output == nullptr)
        return false;
    // Set last, so Decompress runs only with decoder, expected size and output buffer in place.
    m_Ready = true;
    return true;
}

void CompressedFileStream::ProcessData(const UInt8* bytes, UInt32 count)
{
    if (HasError())
        return;
    if (!m_HeaderSeen)
    {
        // Set before parsing, so that after a failed header the next piece is not read as one.
        m_HeaderSeen = true;
        if (!ReadLzmaHeader(bytes, count))
            return;
        bytes += kLzmaHeaderSize;
        count -= kLzmaHeaderSize;
    }
    if (m_Ready)
        Decompress(bytes, count);
}

// Each turn decodes at most one output buffer. An expected size of 600000 comes out, given enough
// input, as 262144, 262144 and 75712 bytes.
void CompressedFileStream::Decompress(const UInt8* bytes, UInt32 count)
{
    UInt32 consumed = 0;
    while (consumed < count && !HasError())
    {
        const SInt32 processed = GetProcessedSize();
        // A turn yields no more than remaining, so the processed size cannot pass the expected
        // size and this cannot wrap.
        const UInt32 remaining = UInt32(m_ExpectedSize - processed);
        lzma::SizeT out = std::min(remaining, kOutputBufferSize);
        const lzma::ELzmaFinishMode mode =
            remaining > kOutputBufferSize ? lzma::LZMA_FINISH_ANY : lzma::LZMA_FINISH_END;
        // in and out are limits going into the call and the counts used and produced coming back.
        // On the last buffer LZMA_FINISH_END makes the SDK report data that would run on past the
        // expected size.
        lzma::SizeT in = count - consumed;
        lzma::ELzmaStatus status;
        if (lzma::LzmaDec_DecodeToBuf(&m_State->decoder, m_Output, &out, bytes + consumed, &in, mode, &status) != SZ_OK)
        {
            SetError(kWebStreamDecompressionError);
            return;
        }
        // Once the body is complete, or the LZMA data has ended, a step takes and gives nothing: the bytes left are
        // not part of the body.
        if (in == 0 && out == 0)
            return;
        consumed += UInt32(in);
        if (out > 0)
        {
            // Must come before the publishing: the write takes its position from
            // GetProcessedSize(), and a reader may look at the bytes as soon as the size covers
            // them.
            WriteDecompressed(UInt32(out));
            PublishProcessedSize(processed + SInt32(out));
        }
    }
}

// --- CompressedFileStreamMemory ---

void CompressedFileStreamMemory::AddFile(const EngineString& name, UInt32 offset, UInt32 end)
{
    AddCompleteFile(m_Files, name, offset, end, GetProcessedSize(), m_Blocks.Get());
}

void CompressedFileStreamMemory::WriteDecompressed(UInt32 count)
{
    // The array waits for the first decoded bytes, because the expected size is known only from
    // the LZMA header.
    if (m_Blocks.Get() == nullptr && !m_Blocks.Allocate(UInt32(GetExpectedSize())))
    {
        SetError(kBlockAllocationError);
        return;
    }
    if (!m_Blocks.Write(UInt32(GetProcessedSize()), GetOutputBuffer(), count))
        SetError(kBlockAllocationError);
}

// --- UncompressedFileStreamMemory ---

void UncompressedFileStreamMemory::AddFile(const EngineString& name, UInt32 offset, UInt32 end)
{
    AddCompleteFile(m_Files, name, offset, end, GetProcessedSize(), m_Blocks.Get());
}

void UncompressedFileStreamMemory::ProcessData(const UInt8* bytes, UInt32 count)
{
    if (HasError())
        return;
    const SInt32 processed = GetProcessedSize();
    // Added in 64 bits, since a large count could wrap a 32-bit sum and slip under the expected
    // size.
    const SInt64 grown = SInt64(processed) + count;
    if (grown > m_ExpectedSize)
    {
        // The size keeps the advanced value, so the owner's length check fails the stream.
        ErrorString(FormatString("Processing more than expected, %d < %d", int(grown), int(m_ExpectedSize)));
        PublishProcessedSize(SInt32(std::min<SInt64>(grown, std::numeric_limits<SInt32>::max())));
        return;
    }
    // The array is sized once, at the first data; raising the expected size afterwards would not
    // lengthen it.
    if (m_Blocks.Get() == nullptr && !m_Blocks.Allocate(UInt32(std::max<SInt32>(m_ExpectedSize, 0))))
    {
        SetError(kBlockAllocationError);
        return;
    }
    if (!m_Blocks.Write(UInt32(processed), bytes, count))
    {
        SetError(kBlockAllocationError);
        return;
    }
    PublishProcessedSize(SInt32(grown));
}
