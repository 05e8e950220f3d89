#pragma once
// Making asset bundles: from a web stream (a download, or bytes a script holds, decoded on the stream's thread),
// and from an uncompressed bundle file on disk, whose serialized files the persistent manager reads in place. Every
// way registers the bundle's files with the persistent manager under its file-table lock, all or none: a failure
// half-way unregisters what the attempt registered, so trying again is never blocked by its leftovers.
//
// A file named after a serialized file of the bundle with a resource-image extension ("res", "resS", "resG") is
// that file's resource image, not a serialized file of its own.

#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AsyncOperation.h"

class TavixWebStream;

// A bundle made from bytes in memory: the bytes are decoded on a stream's thread, the loading thread waits for the
// stream and the main thread makes the bundle.
class AssetBundleCreateRequest : public AsyncOperation
{
public:
    // The request, with one reference for the caller; a header that is incomplete or not a web stream logs why and
    // gives a request that is done at once, without a bundle. Null for null bytes.
    static AssetBundleCreateRequest* Create(const UInt8* bytes, UInt32 length);

    float GetProgress() const override;
    SInt32 GetPriority() const override { return m_Priority; }
    void SetPriority(SInt32 priority) override { m_Priority = priority; }
    // Loading thread: waits until the stream's thread has consumed every byte.
    void Perform() override;
    // Main thread: makes the bundle.
    void IntegrateMainThread() override;
    bool HasIntegrateMainThread() const override { return true; }

    // The bundle made (0 while not done, and when none was made).
    SInt32 GetBundleInstanceID() const { return m_BundleInstanceID.load(); }
    TavixWebStream* GetWebStream() const { return m_Stream; }

protected:
    ~AssetBundleCreateRequest() override;

private:
    AssetBundleCreateRequest() = default;

    TavixWebStream* m_Stream = nullptr;
    std::atomic<SInt32> m_BundleInstanceID{0};
    std::atomic<SInt32> m_Priority{0};
};

// The bundle of a decoded stream (at most one per stream); null, with the reason logged, when there is none.
AssetBundle* CreateAssetBundleFromWebStream(TavixWebStream* stream, const EngineString& name);
// The bundle of an uncompressed ("TavixRaw") bundle file; null, with the reason logged, when it cannot be made.
AssetBundle* CreateAssetBundleFromFile(const EngineString& path);
enum CachedBundleRegistration
{
    kCachedBundleRegistered,
    kCachedBundleSharingViolation, // a file of that name is registered already, from another bundle
    kCachedBundleFailed,
};
// Registers the serialized files of a bundle folder of the download cache (the names of its __info, resource
// images beside their serialized files), all or none, under the file-table lock; registered receives the serialized
// files' names. Any thread.
CachedBundleRegistration RegisterCachedBundleFiles(const EngineString& folder, const std::vector<EngineString>& names,
                                                   std::vector<EngineString>& registered);
// Parses the directory of a bundle file into entries whose offsets are absolute (headerSize + stored offset).
bool ParseRawBundleDirectory(RawBundleDirectory& list, const UInt8* begin, const UInt8* end, UInt32 headerSize);
