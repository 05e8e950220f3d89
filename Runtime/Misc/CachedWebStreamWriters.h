#pragma once
// The cache-writing decoders of web streams and the cache folder they write into.
//
// A stream opened for a download's URL writes the files of its directory into a temporary folder of the download
// cache while it decodes, with a "__lock" file open beside them; once the stream is complete the writer adds the
// bundle's "__info", replaces any folder of the same URL and version, and moves the temporary folder into place
// with write-through. Until then nothing of the bundle is visible in the cache, and a writer that fails or is
// destroyed before its Finish removes its temporary folder.
//
// Both writers reach the cache through WebStreamCache, one interface with the folder-backed implementation the
// download cache uses (FolderWebStreamCache).

#include "Runtime/Misc/WebStreamDecoders.h"
#include "Runtime/Utilities/File.h"

#include <vector>

class WebStreamCache
{
public:
    virtual ~WebStreamCache() = default;
    // A new, empty temporary folder of the cache; false when it cannot be made.
    virtual bool CreateTempFolder(EngineString& path) = 0;
    // Bytes the cache may still take.
    virtual SInt64 GetFreeSpace() = 0;
    // Frees room for bytes more; false when it cannot.
    virtual bool MakeRoom(SInt64 bytes) = 0;
    // Makes sure the folder that holds the bundle folders exists; false when it cannot.
    virtual bool EnsureCacheFolder() = 0;
    // The folder of the bundle of (URL, version); empty when the URL gives no key.
    virtual EngineString GetBundleFolder(const EngineString& url, SInt32 version) = 0;
    // Takes a bundle folder moved into place, with its size in bytes.
    virtual void AddBundle(const EngineString& folder, UInt64 bytes) = 0;
};

// The cache the writers use (not owned; null: streams for a URL decode into memory).
void SetWebStreamCache(WebStreamCache* cache);
WebStreamCache* GetWebStreamCache();

// A download cache in a folder: temporary folders in root/Temp, bundle folders in root/cacheName, named by the
// SHA-1 of the URL without its query (and "@version" when the version is not 0). Counts the bytes of the bundles it
// was given against its maximum; it deletes nothing to make room.
class FolderWebStreamCache : public WebStreamCache
{
public:
    FolderWebStreamCache(const EngineString& root, const EngineString& cacheName, SInt64 maximumBytes);
    bool CreateTempFolder(EngineString& path) override;
    SInt64 GetFreeSpace() override { return m_MaximumBytes - m_UsedBytes; }
    bool MakeRoom(SInt64 bytes) override { return bytes <= GetFreeSpace(); }
    bool EnsureCacheFolder() override;
    EngineString GetBundleFolder(const EngineString& url, SInt32 version) override;
    void AddBundle(const EngineString& folder, UInt64 bytes) override;

    SInt64 GetUsedBytes() const { return m_UsedBytes; }

private:
    EngineString m_Root;
    EngineString m_CacheFolder;
    SInt64 m_MaximumBytes;
    SInt64 m_UsedBytes = 0;
};

// The 40-digit key of a bundle's folder: the SHA-1 of the URL without its query, and "@version" unless 0. The whole
// URL counts, so bundles of the same name from different places never share a folder. Empty for an empty URL.
EngineString CacheBundleKey(const EngineString& url, SInt32 version);
// Writes a bundle folder's "__info": -1, the time, the number of names, then the names, one a line. The bytes
// written; 0 when the file cannot be written.
UInt32 WriteBundleInfo(const EngineString& folder, const std::vector<EngineString>& names, UInt64 time);

// The writing both kinds share: the temporary folder, its "__lock", the one file open at a time.
class CachedFileWriter
{
public:
    CachedFileWriter(const EngineString& url, SInt32 version);
    // Removes the temporary folder unless it was moved into place.
    ~CachedFileWriter();
    CachedFileWriter(const CachedFileWriter&) = delete;
    CachedFileWriter& operator=(const CachedFileWriter&) = delete;

    // The first data: the entries must lie in ascending, non-overlapping order, and the expected size must fit the
    // cache. An error text for the stream, empty when writing may go on.
    EngineString Begin(const std::vector<WebStreamFileEntry>& files, SInt64 expectedSize);
    // Writes the parts of the entries that lie in a piece at body position processed; an error text or empty.
    EngineString Write(const std::vector<WebStreamFileEntry>& files, const UInt8* piece, UInt32 count,
                       SInt64 processed);
    // Moves the bundle into place; an error text or empty.
    EngineString Finish(const std::vector<WebStreamFileEntry>& files);

private:
    void CloseOpenFile();

    EngineString m_Url;
    SInt32 m_Version;
    EngineString m_TempFolder;
    File m_Lock;
    File m_Data;
    EngineString m_OpenName;
    UInt64 m_BytesWritten = 0;
    bool m_Failed = false;
};

// Kind 1: an LZMA body written into the cache as it decodes.
class CachedCompressedFileStream : public CompressedFileStream
{
public:
    CachedCompressedFileStream(const EngineString& url, SInt32 version) : m_Writer(url, version) {}
    void AddFile(const EngineString& name, UInt32 offset, UInt32 end) override;
    Kind GetKind() const override { return kCachedCompressed; }
    void WriteDecompressed(UInt32 count) override;
    void Finish() override;

private:
    CachedFileWriter m_Writer;
};

// Kind 3: a stored body written into the cache as it arrives. Its owner sets the expected size before the first
// data.
class CachedUncompressedFileStream : public FileStream
{
public:
    static constexpr UInt32 kPieceSize = 262144;

    CachedUncompressedFileStream(const EngineString& url, SInt32 version) : m_Writer(url, version) {}
    void AddFile(const EngineString& name, UInt32 offset, UInt32 end) override;
    void ProcessData(const UInt8* bytes, UInt32 count) override;
    void Finish() override;
    Kind GetKind() const override { return kCachedUncompressed; }
    SInt32 GetExpectedSize() const override { return m_ExpectedSize; }
    void SetExpectedSize(SInt32 size) { m_ExpectedSize = size; }

private:
    CachedFileWriter m_Writer;
    SInt32 m_ExpectedSize = 0;
    bool m_DirectoryRead = false;
};
