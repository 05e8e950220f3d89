#include "Runtime/Misc/AssetBundleCreation.h"

#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Misc/PlayerLevels.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/TavixWebStream.h"
#include "Runtime/Misc/WebStreamFormat.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Serialize/MemoryBlockCacheReader.h"
#include "Runtime/Serialize/ResourceImage.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <array>
#include <vector>

namespace
{
constexpr const char* kNotABundle = "The tavix3d file is not a valid asset bundle.";
constexpr const char* kSameFiles =
    "The asset bundle '%s' can't be loaded because another asset bundle with the same files are already loaded";
constexpr const char* kWrongVersion =
    "The asset bundle '%s' can't be loaded because it was not built with the right version or build target.";
constexpr const char* kIncompatibleClasses =
    "The asset bundle '%s' couldn't be loaded because it contains run-time classes of incompatible version. Rebuild "
    "the AssetBundle to fix this error.";
constexpr const char* kIncompatibleScripts =
    "The asset bundle '%s' couldn't be loaded because it references scripts that are not compatible with the "
    "currently loaded ones. Rebuild the AssetBundle to fix this error.";
// The fixed part of a bundle file's header: signature, version, two version strings of 5 and 7 characters, the
// reserved word, headerSize, requiredLevelCount and levelCount.
constexpr UInt32 kRawHeaderFixedSize = 43;

bool IsBundleFileName(const EngineString& name)
{
    return StartsWithPrefix(name.c_str(), "BuildPlayer-") || StartsWithPrefix(name.c_str(), "CustomAssetBundle");
}

// The resource-image kind of a bundle file named after another of its files with an image's extension; -1 for a
// serialized file. owner receives the serialized file's name.
int ResourceImageKindOf(const EngineString& name, const std::vector<EngineString>& names, EngineString& owner)
{
    for (int kind = 0; kind < ResourceImage::kResourceImageKindCount; ++kind)
    {
        const EngineString suffix = EngineString(".") + ResourceImage::kExtensions[kind];
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        owner = name.substr(0, name.size() - suffix.size());
        if (std::find(names.begin(), names.end(), owner) != names.end())
            return kind;
    }
    return -1;
}

// The bundle's files split into serialized files and, per serialized file, its resource files (index by kind).
struct BundleFileRoles
{
    std::vector<EngineString> names;
    std::vector<UInt32> sizes;
    // Indexes of the serialized files, and their names.
    std::vector<std::size_t> serialized;
    std::vector<EngineString> serializedNames;
    // For each entry: the resource files of that serialized entry, by kind (index into the entries, or -1).
    std::vector<std::array<int, ResourceImage::kResourceImageKindCount>> images;

    void Add(const EngineString& name, UInt32 size)
    {
        names.push_back(name);
        sizes.push_back(size);
    }
    void Sort();
};

void BundleFileRoles::Sort()
{
    images.resize(names.size());
    for (auto& kinds : images)
        kinds.fill(-1);
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        EngineString owner;
        const int kind = ResourceImageKindOf(names[i], names, owner);
        if (kind < 0)
        {
            serialized.push_back(i);
            serializedNames.push_back(names[i]);
            continue;
        }
        const std::size_t ownerIndex = std::size_t(std::find(names.begin(), names.end(), owner) - names.begin());
        images[ownerIndex][kind] = int(i);
    }
}

// The images of one serialized file: fill(entry, image) copies an entry's bytes into an image held in memory;
// streamed(entry) makes the streamed image of an entry that stays where it is, or null to hold that one in memory too.
template <typename Fill, typename Streamed>
void MakeResourceImages(const BundleFileRoles& roles, std::size_t serializedIndex, Fill fill, Streamed streamed,
                        ResourceImage* images[ResourceImage::kResourceImageKindCount])
{
    const auto& entries = roles.images[roles.serialized[serializedIndex]];
    for (int kind = 0; kind < ResourceImage::kResourceImageKindCount; ++kind)
    {
        images[kind] = nullptr;
        if (entries[kind] < 0)
            continue;
        const std::size_t entry = std::size_t(entries[kind]);
        if (kind == ResourceImage::kResourceImageStreamed && (images[kind] = streamed(entry)) != nullptr)
            continue;
        images[kind] = TAVIX_NEW(ResourceImage, kMemResource)(roles.names[entry], roles.sizes[entry]);
        if (images[kind]->GetSize() == roles.sizes[entry])
            fill(entry, *images[kind]);
    }
}

// The registration both ways share, under the file-table lock: all files or none. register_(i) opens file i.
template <typename Register>
bool RegisterBundleFiles(const std::vector<EngineString>& names, const EngineString& bundleName, Register register_)
{
    PersistentManager* manager = PersistentManager::Instance();
    if (manager == nullptr)
    {
        ErrorString(FormatString(kWrongVersion, bundleName.c_str()));
        return false;
    }
    manager->LockFileTable();
    for (const EngineString& name : names)
    {
        if (manager->IsFileOpen(name))
        {
            manager->UnlockFileTable();
            ErrorString(FormatString(kSameFiles, bundleName.c_str()));
            return false;
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        if (!register_(i))
        {
            // What this attempt registered goes again, so the files are not left behind to block a retry.
            for (std::size_t done = 0; done <= i; ++done)
                manager->UnloadStream(names[done]);
            manager->UnlockFileTable();
            ErrorString(FormatString(kWrongVersion, bundleName.c_str()));
            return false;
        }
    }
    manager->UnlockFileTable();
    return true;
}

// The checks and hand-out both ways share once the files are registered. attach gives the bundle its stream or its
// directory.
template <typename Attach>
AssetBundle* FinishBundle(const EngineString& firstFile, const EngineString& bundleName, Attach attach)
{
    AssetBundle* bundle = FindAssetBundleInFile(firstFile);
    if (bundle == nullptr)
    {
        // A game package's files hold no bundle object: an empty one keeps them registered.
        bundle = static_cast<AssetBundle*>(
            Object::CreateObjectOfClass(kClassIDAssetBundle, 0, kMemBaseObject, kCreateObjectDefault));
        bundle->Reset();
        attach(*bundle);
        bundle->AwakeObject(kAwakeFromCode);
        RegisterRuntimeCreatedObject(bundle);
        return bundle;
    }
    const bool classesOK = CheckClassCompatibility(bundle->m_ClassCompatibility);
    const bool scriptsOK = CheckScriptCompatibility(bundle->m_ScriptCompatibility);
    attach(*bundle);
    if (!classesOK)
        ErrorString(FormatString(kIncompatibleClasses, bundleName.c_str()));
    if (!scriptsOK)
        ErrorString(FormatString(kIncompatibleScripts, bundleName.c_str()));
    if (classesOK && scriptsOK)
    {
        RegisterRuntimeCreatedObject(bundle);
        return bundle;
    }
    UnloadAssetBundle(*bundle, true);
    return nullptr;
}
} // namespace

// --- From a web stream ---

AssetBundle* CreateAssetBundleFromWebStream(TavixWebStream* stream, const EngineString& name)
{
    const FileStream* decoder = stream != nullptr ? stream->GetDecoder() : nullptr;
    if (decoder == nullptr)
    {
        ErrorString("Failed to load asset bundle");
        return nullptr;
    }
    const std::vector<WebStreamFileEntry>& files = decoder->GetFiles();
    // A stream makes one bundle: asking again gives the same one while it lives.
    if (!files.empty())
    {
        if (AssetBundle* made = PPtrToAssetBundle(stream->GetAssetBundleInstanceID()))
            return made;
    }
    if (files.empty() || !IsBundleFileName(files.front().name))
    {
        ErrorString(kNotABundle);
        return nullptr;
    }
    BundleFileRoles roles;
    for (const WebStreamFileEntry& file : files)
        roles.Add(file.name, file.end - file.offset);
    roles.Sort();
    PersistentManager* manager = PersistentManager::Instance();
    auto copyFromBlocks = [&](std::size_t entry, ResourceImage& image)
    {
        MemoryBlockCacheReader reader(files[entry].blocks, files[entry].end, kWebStreamBlockSize);
        reader.DirectRead(image.GetData(), files[entry].offset, image.GetSize());
    };
    auto registerFile = [&](std::size_t i)
    {
        const std::size_t entry = roles.serialized[i];
        ResourceImage* images[ResourceImage::kResourceImageKindCount];
        // A stream's entries are in memory only: a streamed image is held there as well.
        MakeResourceImages(
            roles, i, copyFromBlocks, [](std::size_t) { return static_cast<ResourceImage*>(nullptr); }, images);
        return manager->LoadFileFromMemoryBlocks(files[entry].name, files[entry].blocks, files[entry].offset,
                                                 files[entry].end, images);
    };
    if (!RegisterBundleFiles(roles.serializedNames, name, registerFile))
        return nullptr;
    return FinishBundle(files.front().name, name,
                        [&](AssetBundle& bundle)
                        {
                            bundle.SetWebStream(stream);
                            stream->SetAssetBundleInstanceID(bundle.GetInstanceID());
                        });
}

// --- From the download cache ---

CachedBundleRegistration RegisterCachedBundleFiles(const EngineString& folder, const std::vector<EngineString>& names,
                                                   std::vector<EngineString>& registered)
{
    PersistentManager* manager = PersistentManager::Instance();
    if (manager == nullptr || names.empty())
        return kCachedBundleFailed;
    BundleFileRoles roles;
    for (const EngineString& name : names)
        roles.Add(name, UInt32(std::min<std::uint64_t>(FileSizeOf(folder + "/" + name), 0xFFFFFFFFu)));
    roles.Sort();
    auto readFromFile = [&](std::size_t entry, ResourceImage& image)
    {
        if (!ReadFileRange(folder + "/" + roles.names[entry], image.GetData(), 0, image.GetSize()))
            ErrorString("Resource image couldn't be loaded completely");
    };
    manager->LockFileTable();
    for (const EngineString& name : roles.serializedNames)
    {
        if (manager->IsFileOpen(name))
        {
            manager->UnlockFileTable();
            return kCachedBundleSharingViolation;
        }
    }
    for (std::size_t i = 0; i < roles.serializedNames.size(); ++i)
    {
        ResourceImage* images[ResourceImage::kResourceImageKindCount];
        // A streamed image is its whole file in the cache folder, read by its user when it plays.
        auto streamedFile = [&](std::size_t entry)
        {
            return TAVIX_NEW(ResourceImage, kMemResource)(folder + "/" + roles.names[entry],
                                                          ResourceImage::FileRegion{0, roles.sizes[entry]});
        };
        MakeResourceImages(roles, i, readFromFile, streamedFile, images);
        const EngineString& name = roles.serializedNames[i];
        if (!manager->LoadStreamFromFile(name, folder + "/" + name, 0x100, 0, images))
        {
            // All or none: a failed attempt leaves nothing registered to block the next one.
            for (std::size_t done = 0; done <= i; ++done)
                manager->UnloadStream(roles.serializedNames[done]);
            manager->UnlockFileTable();
            return kCachedBundleFailed;
        }
    }
    manager->UnlockFileTable();
    registered = roles.serializedNames;
    return kCachedBundleRegistered;
}

// --- The creation request ---

AssetBundleCreateRequest* AssetBundleCreateRequest::Create(const UInt8* bytes, UInt32 length)
{
    if (bytes == nullptr)
        return nullptr;
    AssetBundleCreateRequest* request = new AssetBundleCreateRequest();
    request->AddReference();
    WebStreamHeader header;
    const WebStreamParseResult result = ParseWebStreamHeader(header, bytes, bytes + length);
    if (result != kWebStreamParsed)
    {
        ErrorString(result == kWebStreamNeedMoreData ? "Asset bundle is incomplete" : "Error parsing asset bundle");
        request->SetProgress(1.0f);
        request->SetDone();
        return request;
    }
    PreloadManager& preload = PreloadManager::Instance();
    request->m_Stream = TAVIX_NEW(TavixWebStream, kMemFile)(nullptr, 0);
    request->m_Stream->GetFeederThread().ApplyPriority(preload.GetThreadPriority());
    request->m_Stream->Retain();
    request->m_Stream->FeedData(bytes, length, true);
    preload.QueueOperation(request);
    return request;
}

AssetBundleCreateRequest::~AssetBundleCreateRequest()
{
    if (m_Stream != nullptr)
        m_Stream->Release();
}

float AssetBundleCreateRequest::GetProgress() const
{
    if (m_Stream == nullptr || IsDone())
        return AsyncOperation::GetProgress();
    m_Stream->UpdateProgress();
    const float progress = m_Stream->GetProgress();
    const_cast<AssetBundleCreateRequest*>(this)->SetProgress(progress);
    return progress;
}

void AssetBundleCreateRequest::Perform()
{
    if (m_Stream != nullptr)
        m_Stream->WaitForCompletion();
}

void AssetBundleCreateRequest::IntegrateMainThread()
{
    // The stream's files are listed by its progress step, which runs on this thread.
    m_Stream->UpdateProgress();
    AssetBundle* bundle = CreateAssetBundleFromWebStream(m_Stream, "<unknown>");
    m_BundleInstanceID.store(bundle != nullptr ? bundle->GetInstanceID() : 0);
    SetProgress(1.0f);
    SetDone();
}

// --- From an uncompressed bundle file ---

bool ParseRawBundleDirectory(RawBundleDirectory& list, const UInt8* begin, const UInt8* end, UInt32 headerSize)
{
    const UInt8* cursor = begin;
    UInt32 fileCount = 0;
    if (!ReadBigEndianUInt32(cursor, end, fileCount))
        return false;
    // Each entry takes at least 9 bytes: a count the directory cannot hold reserves nothing beyond it.
    list.reserve(std::min<std::size_t>(fileCount, std::size_t(end - cursor) / 9));
    for (UInt32 i = 0; i < fileCount; ++i)
    {
        RawBundleFileEntry entry;
        UInt32 offset = 0;
        if (!ReadNulTerminatedString(cursor, end, entry.name) || !ReadBigEndianUInt32(cursor, end, offset) ||
            !ReadBigEndianUInt32(cursor, end, entry.size))
            return false;
        // The names become paths of the persistent manager; the offset must stay a file position.
        if (!IsConfinedFolderName(entry.name) || UInt64(headerSize) + offset > 0xFFFFFFFFull)
            return false;
        entry.offset = headerSize + offset;
        list.push_back(std::move(entry));
    }
    return true;
}

AssetBundle* CreateAssetBundleFromFile(const EngineString& path)
{
    File file;
    if (!file.Open(path, File::kReadPermission))
        return nullptr;
    // The file's size bounds every size its header gives, so nothing is allocated for bytes that are not there.
    const SInt64 fileSize = file.GetFileLength();
    UInt8 fixed[kRawHeaderFixedSize];
    if (file.ReadAt(0, fixed, sizeof(fixed)) != sizeof(fixed))
    {
        ErrorString("Error while reading asset bundle header!");
        return nullptr;
    }
    const UInt8* cursor = fixed;
    const UInt8* fixedEnd = fixed + sizeof(fixed);
    EngineString signature;
    if (!ReadNulTerminatedString(cursor, fixedEnd, signature))
        return nullptr;
    if (signature != kWebStreamRawSignature)
    {
        ErrorString(FormatString("This asset bundle was not created with UncompressedAssetBundle flag, expected id "
                                 "'TavixRaw', got '%s'",
                                 signature.c_str()));
        return nullptr;
    }
    UInt32 version = 0, reserved = 0, headerSize = 0, requiredLevelCount = 0, levelCount = 0;
    EngineString playerVersion, engineVersion;
    if (!ReadBigEndianUInt32(cursor, fixedEnd, version) || !ReadNulTerminatedString(cursor, fixedEnd, playerVersion) ||
        !ReadNulTerminatedString(cursor, fixedEnd, engineVersion) || !ReadBigEndianUInt32(cursor, fixedEnd, reserved) ||
        !ReadBigEndianUInt32(cursor, fixedEnd, headerSize) ||
        !ReadBigEndianUInt32(cursor, fixedEnd, requiredLevelCount) ||
        !ReadBigEndianUInt32(cursor, fixedEnd, levelCount))
        return nullptr;
    if (headerSize < kRawHeaderFixedSize || SInt64(headerSize) > fileSize)
    {
        ErrorString("Failed to parsed asset bundle header");
        return nullptr;
    }
    std::vector<UInt8> header(headerSize);
    if (file.ReadAt(0, header.data(), header.size()) != header.size())
        return nullptr;
    // The fixed part is 43 bytes whatever the parse of its first bytes found.
    cursor = header.data() + kRawHeaderFixedSize;
    const UInt8* headerEnd = header.data() + header.size();
    if (UInt64(levelCount) * 8 > UInt64(headerEnd - cursor))
        return nullptr;
    cursor += std::size_t(levelCount) * 8;
    UInt32 completeFileSize = 0, directorySize = 0;
    if (!ReadBigEndianUInt32(cursor, headerEnd, completeFileSize) ||
        !ReadBigEndianUInt32(cursor, headerEnd, directorySize))
        return nullptr;
    if (SInt64(headerSize) + directorySize > fileSize)
    {
        ErrorString("Failed to parsed asset bundle header");
        return nullptr;
    }
    std::vector<UInt8> directoryBytes(directorySize);
    if (directorySize > 0 && file.ReadAt(headerSize, directoryBytes.data(), directorySize) != directorySize)
        return nullptr;
    file.Close();

    RawBundleDirectory* directory = TAVIX_NEW(RawBundleDirectory, kMemFile)();
    if (!ParseRawBundleDirectory(*directory, directoryBytes.data(), directoryBytes.data() + directoryBytes.size(),
                                 headerSize))
    {
        ErrorString("Failed to parsed asset bundle header");
        TAVIX_DELETE(directory, kMemFile);
        return nullptr;
    }
    if (directory->empty() || !IsBundleFileName(directory->front().name))
    {
        ErrorString(kNotABundle);
        TAVIX_DELETE(directory, kMemFile);
        return nullptr;
    }
    BundleFileRoles roles;
    for (const RawBundleFileEntry& entry : *directory)
        roles.Add(entry.name, entry.size);
    roles.Sort();
    PersistentManager* manager = PersistentManager::Instance();
    auto readFromFile = [&](std::size_t entry, ResourceImage& image)
    {
        if (!ReadFileRange(path, image.GetData(), (*directory)[entry].offset, image.GetSize()))
            ErrorString("Resource image couldn't be loaded completely");
    };
    auto registerFile = [&](std::size_t i)
    {
        const RawBundleFileEntry& entry = (*directory)[roles.serialized[i]];
        ResourceImage* images[ResourceImage::kResourceImageKindCount];
        // A streamed image is the entry's region of the bundle file, read by its user when it plays.
        auto streamedRegion = [&](std::size_t entry)
        {
            const RawBundleFileEntry& image = (*directory)[entry];
            return TAVIX_NEW(ResourceImage, kMemResource)(path, ResourceImage::FileRegion{image.offset, image.size});
        };
        MakeResourceImages(roles, i, readFromFile, streamedRegion, images);
        return manager->LoadStreamFromFile(entry.name, path, 0x100, entry.offset, images);
    };
    if (!RegisterBundleFiles(roles.serializedNames, path, registerFile))
    {
        TAVIX_DELETE(directory, kMemFile);
        return nullptr;
    }
    const EngineString first = directory->front().name;
    return FinishBundle(first, path, [&](AssetBundle& bundle) { bundle.SetRawDirectory(directory); });
}
