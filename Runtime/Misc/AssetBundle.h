#pragma once
// AssetBundle: the table of contents of a set of serialized files that arrive together (a web stream, bytes in
// memory, an uncompressed bundle file). It names every asset that can be loaded by name (several may share a
// name), the objects to load together with each asset (its slice of the preload table), the main asset, and the
// serialization hashes of the scripts and engine classes the bundle was built against.
//
// The bundle's files stay registered with the persistent manager while it lives; UnloadAssetBundle is the only way
// to end one. It holds a reference to the web stream it was made from, whose memory blocks its files are read out
// of, or owns the directory of the bundle file it was read from.
//
// Names are looked up lower-cased (ASCII) and compared byte-wise, so stored names are lower case. Type tests on
// managed types go through the scripting library's hooks (SetAssetBundleHooks); without them nothing matches.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/StoredInt.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"

#include <vector>

class GameObject;
class TavixWebStream;

// An asset of the container: its slice of the preload table and the asset itself.
struct AssetInfo
{
    DECLARE_SERIALIZE(AssetInfo)
    SInt32 preloadIndex = 0;
    SInt32 preloadSize = 0;
    PPtr<Object> asset;
};

// A script whose serialized layout the bundle depends on.
struct AssetBundleScriptInfo
{
    DECLARE_SERIALIZE(AssetBundleScriptInfo)
    EngineString className;
    EngineString nameSpace;
    EngineString assemblyName;
    UInt32 hash = 0;
};

// One file of an uncompressed bundle file: offset is absolute in the bundle file.
struct RawBundleFileEntry
{
    EngineString name;
    UInt32 offset = 0;
    UInt32 size = 0;
};
using RawBundleDirectory = std::vector<RawBundleFileEntry>;

// The scripting library's side of the bundle's type tests. A managed type is the runtime's reflection type,
// passed through untouched.
struct AssetBundleHooks
{
    // Whether the object's script wrapper (made on demand) is of the managed type or derives from it.
    bool (*ObjectIsOfManagedType)(Object& object, void* managedType);
    // The engine object of the game object's first component of the managed type, or null.
    Object* (*ComponentOfManagedType)(GameObject& gameObject, void* managedType);
    // The loaded script of the class: its serialization hash and full class name; false when none is loaded.
    bool (*FindScriptHash)(const EngineString& className, const EngineString& nameSpace,
                           const EngineString& assemblyName, UInt32& hash, EngineString& fullClassName);
};
void SetAssetBundleHooks(const AssetBundleHooks* hooks);

class AssetBundle : public NamedObject
{
    TAVIX_DECLARE_OBJECT_CLASS(AssetBundle, NamedObject, kClassIDAssetBundle)
    TAVIX_DECLARE_TRANSFER(AssetBundle)
public:
    using Container = EngineMultiMap<EngineString, AssetInfo>;
    using Range = std::pair<Container::const_iterator, Container::const_iterator>;

    AssetBundle(MemLabel label, SInt32 creationMode);
    bool SkipsDependencyTracking() const override { return true; }

    // The entries named ToLower(name).
    Range FindAssets(const EngineString& name) const;
    // The first object of the named entries of the managed type (a game object's component counts); null for none.
    Object* LoadAsset(const EngineString& name, void* managedType);
    // Every object of the managed type over the whole container, in container order.
    std::vector<Object*> LoadAllAssets(void* managedType);
    // The main asset, its slice loaded first unless it is live already; null for none.
    Object* GetMainAsset();

    // Loads the asset's slice of the preload table; entries outside the table are skipped.
    void PreloadAssetSlice(const AssetInfo& info);
    void CollectAssetsOfType(Container::const_iterator first, Container::const_iterator end, void* managedType,
                             std::vector<Object*>& results, bool stopAtFirst);

    // --- Not stored: set by bundle creation ---
    // Takes a reference to the stream (releasing one held before).
    void SetWebStream(TavixWebStream* stream);
    TavixWebStream* GetWebStream() const { return m_WebStream; }
    // Takes the directory of the bundle file (freeing one held before).
    void SetRawDirectory(RawBundleDirectory* directory);
    RawBundleDirectory* GetRawDirectory() const { return m_RawDirectory; }
    // The download-cache files the bundle was loaded from: the cache version and the serialized files' names.
    void SetCachedFiles(SInt32 version, const std::vector<EngineString>& names);
    SInt32 GetCachedVersion() const { return m_CachedVersion; }
    // The serialized files of the bundle: the stream's listed files, else the bundle file's, else its cache files;
    // empty when unloaded.
    std::vector<EngineString> GetFileNames() const;

    // --- Stored fields ---
    EngineVector<PPtr<Object>> m_PreloadTable;
    Container m_Container;
    AssetInfo m_MainAsset;
    EngineVector<AssetBundleScriptInfo> m_ScriptCompatibility;
    EngineVector<std::pair<StoredInt, UInt32>> m_ClassCompatibility;

protected:
    // Releases the stream reference and frees the bundle file's directory, unless UnloadAssetBundle took it.
    ~AssetBundle() override;

private:
    TavixWebStream* m_WebStream = nullptr;
    RawBundleDirectory* m_RawDirectory = nullptr;
    std::vector<EngineString> m_CachedFiles;
    SInt32 m_CachedVersion = 0;
    friend void UnloadAssetBundle(AssetBundle& bundle, bool unloadAllLoadedObjects);
};

void RegisterClass_AssetBundle();

// Unloads the bundle's files (destroying the objects loaded from them, or detaching them) and destroys the bundle.
// A bundle without files logs "Resource file has already been unloaded." and survives.
void UnloadAssetBundle(AssetBundle& bundle, bool unloadAllLoadedObjects);
// True when no script record's hash differs from its loaded script's; one warning per mismatch.
bool CheckScriptCompatibility(const EngineVector<AssetBundleScriptInfo>& records);
// True when no class hash differs from the build's listed, non-zero one; one warning per mismatch.
bool CheckClassCompatibility(const EngineVector<std::pair<StoredInt, UInt32>>& pairs);
// The bundle object of a serialized file: local ID 1, else 2, when it is exactly an AssetBundle; else null.
AssetBundle* FindAssetBundleInFile(const EngineString& path);
// The object of the instance ID (found, else loaded) when it is a bundle; null otherwise.
AssetBundle* PPtrToAssetBundle(SInt32 instanceID);
