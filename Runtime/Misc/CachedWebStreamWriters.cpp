/*
 * Writes the files of a web stream into a temporary cache folder while the body is decoded or
 * received, then moves the folder into place as a bundle. Both stream classes collect the
 * directory's entries through AddFile and drive one CachedFileWriter: Begin once the directory is
 * read, Write for each piece in body order, Finish at the end. The writer reports failure as an
 * error text, which the stream takes over as its own error. The cache itself is a shared pointer
 * that the writer fetches anew in its constructor, Begin and Finish.
 */
#include "Runtime/Misc/CachedWebStreamWriters.h"

#include "PlatformDependent/PlatformSystemInfo.h"
#include "Runtime/Utilities/Guid.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace
{
// Not owned and not locked: whoever sets it must keep the cache alive until it is replaced or
// cleared.
WebStreamCache* s_Cache = nullptr;

constexpr const char* kSpaceError = "Not enough space in cache to write file.";
constexpr const char* kWriteError = "Couldn't write to cache file!";
constexpr const char* kInfoError = "Couldn't write cache header file.";
constexpr const char* kRemoveError = "Couldn't remove existing cached file.";
constexpr const char* kMoveError = "Couldn't move cache data into place.";

bool CreateFolders(const EngineString& path)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path.c_str()), error);
    // The folder's existence decides, because create_directories also returns false when the
    // folder was already there.
    return DirectoryExists(path);
}

UInt64 SecondsSince1970()
{
    return UInt64(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}
} // namespace

void SetWebStreamCache(WebStreamCache* cache)
{
    s_Cache = cache;
}

WebStreamCache* GetWebStreamCache()
{
    return s_Cache;
}

// --- FolderWebStreamCache ---

FolderWebStreamCache::FolderWebStreamCache(const EngineString& root, const EngineString& cacheName, SInt64 maximumBytes)
    : m_Root(root), m_CacheFolder(root + "/" + cacheName), m_MaximumBytes(maximumBytes)
{
}

bool FolderWebStreamCache::CreateTempFolder(EngineString& path)
{
    // A fresh GUID for each call keeps two writers from sharing a folder.
    path = m_Root + "/Temp/" + GuidToText(MakeGuid());
    return CreateFolders(path);
}

bool FolderWebStreamCache::EnsureCacheFolder()
{
    return CreateFolders(m_CacheFolder);
}

EngineString FolderWebStreamCache::GetBundleFolder(const EngineString& url, SInt32 version)
{
    const EngineString key = CacheBundleKey(url, version);
    return key.empty() ? EngineString() : m_CacheFolder + "/" + key;
}

void FolderWebStreamCache::AddBundle(const EngineString& folder, UInt64 bytes)
{
    (void)folder;
    m_UsedBytes += SInt64(bytes);
}

EngineString CacheBundleKey(const EngineString& url, SInt32 version)
{
    // Without a '?' find gives npos and substr keeps the whole URL. "a.bundle?x=1" with version 3
    // is hashed as "a.bundle@3", with version 0 as "a.bundle".
    EngineString text = url.substr(0, url.find('?'));
    if (text.empty())
        return EngineString();
    if (version != 0)
        text += FormatString("@%d", int(version));
    return EngineString(PlatformSha1Hex(text.data(), text.size()).c_str());
}

UInt32 WriteBundleInfo(const EngineString& folder, const std::vector<EngineString>& names, UInt64 time)
{
    // The whole time is kept: a 32-bit one would run out in 2038.
    EngineString text = FormatString("-1\n%llu\n%d\n", (unsigned long long)time, int(names.size()));
    for (const EngineString& name : names)
        text += name + "\n";
    File file;
    if (!file.Open(folder + "/__info", File::kWritePermission, File::kRetryOnFailure))
        return 0;
    const bool written = file.Write(text.data(), text.size());
    file.Close();
    // The text holds at least its three header lines, so a size of 0 is free to mean failure.
    return written ? UInt32(text.size()) : 0;
}

// --- CachedFileWriter ---

CachedFileWriter::CachedFileWriter(const EngineString& url, SInt32 version) : m_Url(url), m_Version(version)
{
    WebStreamCache* cache = GetWebStreamCache();
    if (cache == nullptr || !cache->CreateTempFolder(m_TempFolder))
    {
        // CreateTempFolder may fill in the path even when it fails; with the path cleared, the
        // destructor has no folder to remove.
        m_TempFolder.clear();
        m_Failed = true;
        return;
    }
    ChangeFileAttributes(m_TempFolder, kFileAttributeTemporary | kFileAttributeNotContentIndexed,
                         kFileAttributeTemporary | kFileAttributeNotContentIndexed);
    // The lock stays open while the folder fills, so the cache's clean-up knows a writer is at work.
    if (!m_Lock.Open(m_TempFolder + "/__lock", File::kWritePermission))
        m_Failed = true;
}

CachedFileWriter::~CachedFileWriter()
{
    // Both files are closed before the folder is removed, since an open file can keep its folder
    // from being deleted.
    CloseOpenFile();
    if (m_Lock.IsOpen())
        m_Lock.Close();
    if (!m_TempFolder.empty())
        RemovePathRecursive(m_TempFolder);
}

void CachedFileWriter::CloseOpenFile()
{
    if (m_Data.IsOpen())
        m_Data.Close();
    m_OpenName.clear();
}

EngineString CachedFileWriter::Begin(const std::vector<WebStreamFileEntry>& files, SInt64 expectedSize)
{
    if (m_Failed)
        return kWriteError;
    // Files are written one after the other as the body passes: entries out of order or overlapping would need
    // two open at once, and are refused as a bad directory.
    UInt32 previousEnd = 0;
    for (const WebStreamFileEntry& entry : files)
    {
        // After an entry 100 to 300, one that starts at 250 is refused and one that starts at 300
        // is accepted.
        if (entry.offset < previousEnd)
            return kWebStreamDirectoryError;
        previousEnd = entry.end;
    }
    WebStreamCache* cache = GetWebStreamCache();
    if (cache == nullptr)
        return kWriteError;
    // The cache is asked to free room only when the expected size does not fit already.
    if (expectedSize > cache->GetFreeSpace() && !cache->MakeRoom(expectedSize))
        return kSpaceError;
    return EngineString();
}

EngineString CachedFileWriter::Write(const std::vector<WebStreamFileEntry>& files, const UInt8* piece, UInt32 count,
                                     SInt64 processed)
{
    for (const WebStreamFileEntry& entry : files)
    {
        // Start and end are positions inside this piece. Entry 100 to 300 with 256 bytes processed
        // and a piece of 100 gives start 0 and end 44, so 44 bytes go to file position 256 + 0 -
        // 100 = 156 and complete its 200 bytes.
        const SInt64 start = std::max<SInt64>(SInt64(entry.offset) - processed, 0);
        const SInt64 end = std::max<SInt64>(SInt64(entry.end) - processed, 0);
        if (!(start < SInt64(count) && end > 0))
            continue;
        // An entry that runs on into the next piece keeps its file open, and the matching name
        // finds it there instead of opening it again.
        if (m_OpenName != entry.name)
        {
            CloseOpenFile();
            if (!m_Data.Open(m_TempFolder + "/" + entry.name, File::kWritePermission))
                return kWriteError;
            m_OpenName = entry.name;
        }
        const SInt64 stop = std::min<SInt64>(end, count);
        const SInt64 bytes = std::max<SInt64>(stop - start, 0);
        const UInt64 position = UInt64(processed + start - entry.offset);
        if (bytes > 0 && !m_Data.WriteAt(position, piece + start, std::size_t(bytes)))
            return kWriteError;
        m_BytesWritten += UInt64(bytes);
        // Closed with its last byte, so one data file at most is open at a time.
        if (position + UInt64(bytes) >= UInt64(entry.end - entry.offset))
            CloseOpenFile();
    }
    return EngineString();
}

EngineString CachedFileWriter::Finish(const std::vector<WebStreamFileEntry>& files)
{
    WebStreamCache* cache = GetWebStreamCache();
    if (m_Failed || cache == nullptr)
        return kWriteError;
    CloseOpenFile();
    // The folder that will hold the bundle has to exist before the move.
    cache->EnsureCacheFolder();
    std::vector<EngineString> names;
    for (const WebStreamFileEntry& entry : files)
        names.push_back(entry.name);
    // Written into the temporary folder, so that "__info" arrives in the cache together with the
    // files it lists.
    const UInt32 infoBytes = WriteBundleInfo(m_TempFolder, names, SecondsSince1970());
    if (infoBytes == 0)
        return kInfoError;
    m_BytesWritten += infoBytes;

    // A URL without a key would make the bundle folder the cache folder itself, which the replacement would delete.
    const EngineString target = cache->GetBundleFolder(m_Url, m_Version);
    if (target.empty())
        return kMoveError;
    // The old bundle goes only after the new one is complete on disk, so an earlier failure leaves
    // it in place.
    if (DirectoryExists(target) && !RemovePathRecursive(target))
        return kRemoveError;
    // The lock file is closed and deleted before the move: it must not become part of the bundle,
    // and its open handle could block the move.
    m_Lock.Close();
    RemovePathRecursive(m_TempFolder + "/__lock");
    if (!MoveFolderWriteThrough(m_TempFolder, target))
        return kMoveError;
    // The folder has moved, so the destructor has nothing left to remove. After a failed move the
    // path is still set and the destructor clears up.
    m_TempFolder.clear();
    // Of the two attributes set in the constructor only the temporary one is taken off again.
    ChangeFileAttributes(target, kFileAttributeTemporary, 0);
    ConsolePrintf("%s cached to %s\n", m_Url.c_str(), target.c_str());
    cache->AddBundle(target, m_BytesWritten);
    return EngineString();
}

// --- CachedCompressedFileStream ---

void CachedCompressedFileStream::AddFile(const EngineString& name, UInt32 offset, UInt32 end)
{
    // The cache writers list every entry: they write each file as its bytes pass.
    AppendFileEntry(m_Files, name, offset, end);
}

void CachedCompressedFileStream::WriteDecompressed(UInt32 count)
{
    const SInt32 processed = GetProcessedSize();
    // Nothing processed yet means this is the first output, which starts with the directory; Write
    // needs the entries that ReadDirectory collects and Begin checks.
    if (processed == 0)
    {
        if (!ReadDirectory(GetOutputBuffer(), count))
            return;
        const EngineString error = m_Writer.Begin(m_Files, GetExpectedSize());
        if (!error.empty())
        {
            SetError(error);
            return;
        }
    }
    // Output past the expected size is cut off: with 1000 expected and 900 processed, a count of
    // 256 becomes 100.
    count = UInt32(std::min<SInt64>(count, SInt64(GetExpectedSize()) - processed));
    const EngineString error = m_Writer.Write(m_Files, GetOutputBuffer(), count, processed);
    if (!error.empty())
        SetError(error);
}

void CachedCompressedFileStream::Finish()
{
    // The base class finishes first, because a stream that has an error by then must not be moved
    // into the cache.
    CompressedFileStream::Finish();
    if (HasError())
        return;
    const EngineString error = m_Writer.Finish(m_Files);
    if (!error.empty())
        SetError(error);
}

// --- CachedUncompressedFileStream ---

void CachedUncompressedFileStream::AddFile(const EngineString& name, UInt32 offset, UInt32 end)
{
    AppendFileEntry(m_Files, name, offset, end);
}

void CachedUncompressedFileStream::ProcessData(const UInt8* bytes, UInt32 count)
{
    while (count > 0 && !HasError())
    {
        // The data is taken in pieces of at most kPieceSize: 600000 bytes become 262144, 262144
        // and 75712.
        const UInt32 piece = std::min(count, kPieceSize);
        const SInt32 processed = GetProcessedSize();
        // Added in 64 bits, so the sum cannot overflow before it is compared with the expected
        // size.
        const SInt64 grown = SInt64(processed) + piece;
        if (grown > m_ExpectedSize)
        {
            ErrorString(FormatString("Processing more than expected, %d < %d", int(grown), int(m_ExpectedSize)));
            // The published size is a signed 32-bit value, hence the cap.
            PublishProcessedSize(SInt32(std::min<SInt64>(grown, 0x7FFFFFFF)));
            return;
        }
        if (!m_DirectoryRead)
        {
            // The directory is read from the first piece alone, and the flag is set only after
            // Begin has accepted its entries.
            if (!ReadDirectory(bytes, piece))
                return;
            const EngineString error = m_Writer.Begin(m_Files, m_ExpectedSize);
            if (!error.empty())
            {
                SetError(error);
                return;
            }
            m_DirectoryRead = true;
        }
        const EngineString error = m_Writer.Write(m_Files, bytes, piece, processed);
        if (!error.empty())
        {
            SetError(error);
            return;
        }
        // Published after the write, because Write needs the position where this piece begins; the
        // new size then counts only bytes the writer has taken.
        PublishProcessedSize(SInt32(grown));
        bytes += piece;
        count -= piece;
    }
}

void CachedUncompressedFileStream::Finish()
{
    if (HasError())
        return;
    const EngineString error = m_Writer.Finish(m_Files);
    if (!error.empty())
        SetError(error);
}
