#pragma once
// The decoders of a web stream's body (WebStreamFormat.h). A decoder takes the body in order, in pieces of any size
// (ProcessData), and turns it into files: the memory kinds keep the decoded body in 102400-byte blocks that the
// persistent manager reads serialized files from; the cache-writing kinds (CachedWebStreamWriters.h) write the
// files into a folder of the download cache.
//
// One feeder thread drives a decoder; the main thread meanwhile lists the files complete so far
// (ReadDirectoryFromBlocks) and reads the processed size, which only grows and is published after the bytes it
// covers, and the error text, which has its own lock. Blocks are allocated as decoded data reaches them, so a size
// announced by the data costs nothing until the data arrives.

#include "Runtime/Misc/WebStreamFormat.h"
#include "Runtime/Threads/Mutex.h"

#include <atomic>
#include <vector>

struct WebStreamFileEntry
{
    EngineString name;
    // offset + size within the decoded body.
    UInt32 end = 0;
    // The decoder's block array; null for the cache-writing kinds.
    UInt8* const* blocks = nullptr;
    UInt32 offset = 0;
};

// Appends an entry to a decoder's list.
void AppendFileEntry(std::vector<WebStreamFileEntry>& files, const EngineString& name, UInt32 offset, UInt32 end,
                     UInt8* const* blocks = nullptr);

class FileStream
{
public:
    enum Kind
    {
        kCompressedMemory = 0,
        kCachedCompressed = 1,
        kUncompressedMemory = 2,
        kCachedUncompressed = 3,
    };

    FileStream() = default;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Offered each directory entry in order; the memory kinds list it only once it is complete.
    virtual void AddFile(const EngineString& name, UInt32 offset, UInt32 end) = 0;
    virtual ~FileStream() = default;
    // Called once, after the last body byte, when the processed size equals the expected size.
    virtual void Finish() {}
    // Consumes the next body bytes; does nothing once an error is set.
    virtual void ProcessData(const UInt8* bytes, UInt32 count) = 0;
    virtual Kind GetKind() const = 0;
    // The decoded body's size.
    virtual SInt32 GetExpectedSize() const = 0;
    // Decoded body bytes handled so far.
    SInt32 GetProcessedSize() const { return m_ProcessedSize.load(std::memory_order_acquire); }
    // The memory kinds' block array (null before the first data and for the cache-writing kinds).
    virtual UInt8* const* GetMemoryBlocks() const { return nullptr; }

    // Parses the directory from decoded bytes that start at body offset 0, listing its entries afresh. An entry
    // whose name leaves its folder or whose end lies past the body is refused like a truncated one; the entries
    // before it stay listed. With reportErrors false a failure leaves the error text alone (an incomplete
    // directory is no error while the body arrives).
    bool ReadDirectory(const UInt8* bytes, UInt32 count, bool reportErrors = true);
    // Memory kinds: ReadDirectory over block 0 as far as it is decoded; true while nothing is decoded. With
    // clearError an incomplete directory sets no error.
    bool ReadDirectoryFromBlocks(bool clearError);

    const std::vector<WebStreamFileEntry>& GetFiles() const { return m_Files; }
    // Empty while there is no error.
    EngineString GetError() const;
    bool HasError() const { return m_HasError.load(std::memory_order_acquire); }

protected:
    void SetError(const EngineString& error);
    void PublishProcessedSize(SInt32 size) { m_ProcessedSize.store(size, std::memory_order_release); }

    std::vector<WebStreamFileEntry> m_Files;

private:
    std::atomic<SInt32> m_ProcessedSize{0};
    mutable Mutex m_ErrorMutex;
    EngineString m_Error;
    std::atomic<bool> m_HasError{false};
};

// The body's decoded bytes in equal blocks, each allocated when data first reaches it. The array holds
// size / 102400 + 1 pointers.
class WebStreamBlocks
{
public:
    WebStreamBlocks() = default;
    ~WebStreamBlocks() { Free(); }
    WebStreamBlocks(const WebStreamBlocks&) = delete;
    WebStreamBlocks& operator=(const WebStreamBlocks&) = delete;

    // Makes the (empty) array for a body of size bytes; false, with the console message, when it cannot.
    bool Allocate(UInt32 size);
    // Copies the bytes to the body position, splitting at block ends; false, with the console message, when a block
    // cannot be had (nothing is written past it).
    bool Write(UInt32 position, const UInt8* bytes, UInt32 count);
    void Free();
    UInt8* const* Get() const { return m_Blocks; }
    UInt32 GetBlockCount() const { return m_Count; }

private:
    UInt8** m_Blocks = nullptr;
    UInt32 m_Count = 0;
};

// An LZMA body: the 13-byte LZMA header on the first data, then decoding through one 262144-byte output buffer.
class CompressedFileStream : public FileStream
{
public:
    static constexpr UInt32 kOutputBufferSize = 262144;

    CompressedFileStream();
    ~CompressedFileStream() override;
    void ProcessData(const UInt8* bytes, UInt32 count) override;
    // Releases the output buffer and the decoder state.
    void Finish() override;
    SInt32 GetExpectedSize() const override { return m_ExpectedSize; }
    // The first count bytes of the output buffer are the next decoded bytes (at the processed size, which has not
    // yet grown by them).
    virtual void WriteDecompressed(UInt32 count) = 0;

protected:
    const UInt8* GetOutputBuffer() const { return m_Output; }

private:
    bool ReadLzmaHeader(const UInt8* bytes, UInt32 count);
    void Decompress(const UInt8* bytes, UInt32 count);
    void ReleaseDecoder();

    struct LzmaState;
    LzmaState* m_State = nullptr;
    bool m_HeaderSeen = false;
    bool m_Ready = false;
    SInt32 m_ExpectedSize = 0;
    UInt8* m_Output = nullptr;
};

// Kind 0: an LZMA body decoded into memory blocks.
class CompressedFileStreamMemory : public CompressedFileStream
{
public:
    void AddFile(const EngineString& name, UInt32 offset, UInt32 end) override;
    Kind GetKind() const override { return kCompressedMemory; }
    void WriteDecompressed(UInt32 count) override;
    UInt8* const* GetMemoryBlocks() const override { return m_Blocks.Get(); }
    UInt32 GetBlockCount() const { return m_Blocks.GetBlockCount(); }

private:
    WebStreamBlocks m_Blocks;
};

// Kind 2: a stored body copied into memory blocks. Its owner sets the expected size before the first data.
class UncompressedFileStreamMemory : public FileStream
{
public:
    void AddFile(const EngineString& name, UInt32 offset, UInt32 end) override;
    void ProcessData(const UInt8* bytes, UInt32 count) override;
    Kind GetKind() const override { return kUncompressedMemory; }
    SInt32 GetExpectedSize() const override { return m_ExpectedSize; }
    void SetExpectedSize(SInt32 size) { m_ExpectedSize = size; }
    UInt8* const* GetMemoryBlocks() const override { return m_Blocks.Get(); }
    UInt32 GetBlockCount() const { return m_Blocks.GetBlockCount(); }

private:
    WebStreamBlocks m_Blocks;
    SInt32 m_ExpectedSize = 0;
};

// The error texts of the decoders, which the stream reports as its own.
constexpr const char* kWebStreamDirectoryError = "Invalid Tavix Web File (Can't read Directory).";
constexpr const char* kWebStreamDecompressionError = "Invalid Tavix Web File (Decompression Failure).";
