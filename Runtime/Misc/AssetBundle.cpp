/*
 * Implements the asset bundle object: its stored layout, lookup of assets by name and managed
 * type, and unloading. The container maps names to asset records, and each record points to a
 * slice of the preload table that is loaded when the asset is handed out. Type tests and script
 * hashes come through hooks installed from outside, so without hooks no asset matches a type. The
 * bundle also holds whatever its files came from, a web stream, a raw directory or a list of
 * cached names, and UnloadAssetBundle uses this to find and release them under the preload
 * manager's lock.
 */
#include "Runtime/Misc/AssetBundle.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/TavixWebStream.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
// Borrowed, not owned: the table must stay alive while it is set. Null means no hooks, so the
// users test both the pointer and the entry they call.
const AssetBundleHooks* s_Hooks = nullptr;

// Loads the entries' assets that are not live yet in the order they lie in their files. A walk over many entries
// loads every entry's asset anyway, in name order, which jumps about the files and rereads blocks that the file
// cache's few blocks have dropped; loaded first in file order, each file is read forwards and the walk finds them
// live.
void LoadAssetsInFileOrder(AssetBundle::Container::const_iterator first, AssetBundle::Container::const_iterator end)
{
    PersistentManager* manager = PersistentManager::Instance();
    if (manager == nullptr)
        return;
    dynamic_array<SInt32> ids(kMemTempAlloc);
    for (auto entry = first; entry != end; ++entry)
    {
        const SInt32 id = entry->second.asset.GetInstanceID();
        // Null references and objects already live need no read.
        if (id != 0 && Object::FindByInstanceID(id) == nullptr)
            ids.push_back(id);
    }
    // With fewer than two assets there is no order to improve, and the caller's walk loads a
    // single one itself.
    if (ids.size() < 2)
        return;
    manager->SortInstanceIDsByFilePosition(ids);
    for (SInt32 id : ids)
    {
        // An asset named by several entries is loaded once.
        if (Object::FindByInstanceID(id) == nullptr)
            LoadObjectByInstanceID(id);
    }
}
} // namespace

void SetAssetBundleHooks(const AssetBundleHooks* hooks)
{
    // Keeps the pointer without copying the table; passing null removes the hooks.
    s_Hooks = hooks;
}

template <class TransferFunction> void AssetInfo::Transfer(TransferFunction& transfer)
{
    // Start and length of the asset's slice in the bundle's m_PreloadTable. The order of these
    // calls is the stored order.
    transfer.TransferAsInt(preloadIndex, "preloadIndex");
    transfer.TransferAsInt(preloadSize, "preloadSize");
    TRANSFER(asset);
}

template <class TransferFunction> void AssetBundleScriptInfo::Transfer(TransferFunction& transfer)
{
    // Field order and the Align after each string are part of the stored layout; changing either
    // breaks reading of existing data.
    TRANSFER(className);
    transfer.Align();
    TRANSFER(nameSpace);
    transfer.Align();
    TRANSFER(assemblyName);
    transfer.Align();
    TRANSFER(hash);
}

TAVIX_IMPLEMENT_OBJECT_CLASS(AssetBundle, kConcreteClass)

AssetBundle::AssetBundle(MemLabel label, SInt32 creationMode) : NamedObject(label, creationMode)
{
    // Kept out of the scene's object lists and never saved with it.
    SetHideFlags(4);
}

AssetBundle::~AssetBundle()
{
    // Gives back the reference that SetWebStream took.
    if (m_WebStream != nullptr)
        m_WebStream->Release();
    // A bundle destroyed without its unload (at shutdown) still owns the directory of its file.
    TAVIX_DELETE(m_RawDirectory, kMemFile);
}

template <class TransferFunction> void AssetBundle::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    if (transfer.StoredVersionIs(1))
    {
        // The first layout named assets directly, without preload slices.
        EngineMultiMap<EngineString, PPtr<Object>> container;
        PPtr<Object> mainAsset;
        transfer.Transfer(container, "m_Container");
        transfer.Transfer(mainAsset, "m_MainAsset");
        m_Container.clear();
        for (const auto& [name, asset] : container)
        {
            // Only the asset is filled in, as the first layout has no slice to give.
            AssetInfo info;
            info.asset = asset;
            m_Container.insert({name, info});
        }
        // Reset first, so that no slice from earlier contents stays attached to the new main
        // asset.
        m_MainAsset = AssetInfo();
        m_MainAsset.asset = mainAsset;
        return;
    }
    TRANSFER(m_PreloadTable);
    TRANSFER(m_Container);
    TRANSFER(m_MainAsset);
    TRANSFER(m_ScriptCompatibility);
    TRANSFER(m_ClassCompatibility);
}

TAVIX_IMPLEMENT_TRANSFER(AssetBundle)

// --- Lookups ---

AssetBundle::Range AssetBundle::FindAssets(const EngineString& name) const
{
    // Lowering the name lets callers pass it in any case. Several entries may share a name, hence
    // a range, which is empty when nothing matches.
    return m_Container.equal_range(ToLower(name));
}

void AssetBundle::PreloadAssetSlice(const AssetInfo& info)
{
    for (SInt32 i = 0; i < info.preloadSize; ++i)
    {
        // A slice reaching outside the table belongs to a malformed bundle: the part outside is skipped.
        const SInt64 index = SInt64(info.preloadIndex) + i;
        // The index is formed in 64 bits, so a large start cannot wrap round before this test.
        // With a start of 8, a size of 4 and a table of 10, entries 8 and 9 are loaded and 10 and
        // 11 skipped.
        if (index < 0 || index >= SInt64(m_PreloadTable.size()))
            continue;
        // Objects already live are left alone, so overlapping slices do not load anything twice.
        const SInt32 id = m_PreloadTable[std::size_t(index)].GetInstanceID();
        if (id != 0 && Object::FindByInstanceID(id) == nullptr)
            LoadObjectByInstanceID(id);
    }
}

void AssetBundle::CollectAssetsOfType(Container::const_iterator first, Container::const_iterator end, void* managedType,
                                      std::vector<Object*>& results, bool stopAtFirst)
{
    // A walk that stops at its first match must not load what lies past it.
    if (!stopAtFirst)
        LoadAssetsInFileOrder(first, end);
    // Results follow the container's order. An asset listed under several names is added once for
    // each matching entry.
    for (auto entry = first; entry != end; ++entry)
    {
        Object* object = DereferencePPtr(entry->second.asset.GetInstanceID());
        // An asset that cannot be obtained is passed over, and the walk goes on with the next
        // entry.
        if (object == nullptr)
            continue;
        // Taken before the hook and the preload run, so that the object can be found again by ID
        // afterwards.
        const SInt32 objectID = object->GetInstanceID();
        if (s_Hooks != nullptr && s_Hooks->ObjectIsOfManagedType != nullptr &&
            s_Hooks->ObjectIsOfManagedType(*object, managedType))
        {
            // The slice is loaded only after the type matches, which spares the dependencies of
            // assets that are not returned.
            PreloadAssetSlice(entry->second);
            results.push_back(object);
            if (stopAtFirst)
                return;
        }
        // Loading the slice may have destroyed nothing, but the object is looked up again rather than trusted.
        object = Object::FindByInstanceID(objectID);
        // A game object can also stand for one of its components: asking for a component type
        // returns the component, not the object that holds it.
        if (object != nullptr && Object::ClassDerivesFrom(object, kClassIDGameObject) && s_Hooks != nullptr &&
            s_Hooks->ComponentOfManagedType != nullptr)
        {
            if (Object* component = s_Hooks->ComponentOfManagedType(*static_cast<GameObject*>(object), managedType))
            {
                PreloadAssetSlice(entry->second);
                results.push_back(component);
                if (stopAtFirst)
                    return;
            }
        }
    }
}

Object* AssetBundle::LoadAsset(const EngineString& name, void* managedType)
{
    const Range range = FindAssets(name);
    std::vector<Object*> results;
    // Stops at the first match, so among assets sharing a name the requested type decides which
    // one is returned.
    CollectAssetsOfType(range.first, range.second, managedType, results, true);
    return results.empty() ? nullptr : results.front();
}

std::vector<Object*> AssetBundle::LoadAllAssets(void* managedType)
{
    std::vector<Object*> results;
    // Covers the whole container, which lets the loading run in file order beforehand.
    CollectAssetsOfType(m_Container.begin(), m_Container.end(), managedType, results, false);
    return results;
}

Object* AssetBundle::GetMainAsset()
{
    const SInt32 id = m_MainAsset.asset.GetInstanceID();
    // The slice is loaded only when the main asset is not live yet; a live one is returned without
    // touching its dependencies.
    if (Object::FindByInstanceID(id) == nullptr && m_MainAsset.preloadSize != 0)
        PreloadAssetSlice(m_MainAsset);
    return DereferencePPtr(id);
}

// --- Creation state ---

void AssetBundle::SetWebStream(TavixWebStream* stream)
{
    // Retained before the old stream is released, so setting the same stream again cannot drop its
    // last reference in between.
    if (stream != nullptr)
        stream->Retain();
    if (m_WebStream != nullptr)
        m_WebStream->Release();
    m_WebStream = stream;
}

void AssetBundle::SetRawDirectory(RawBundleDirectory* directory)
{
    // Takes ownership and deletes the previous directory. The comparison keeps a repeated call
    // with the same pointer from deleting what is about to be stored.
    if (m_RawDirectory != directory)
        TAVIX_DELETE(m_RawDirectory, kMemFile);
    m_RawDirectory = directory;
}

void AssetBundle::SetCachedFiles(SInt32 version, const std::vector<EngineString>& names)
{
    // The names serve GetFileNames when neither an in-memory decoder nor a raw directory can list
    // the files.
    m_CachedVersion = version;
    m_CachedFiles = names;
}

std::vector<EngineString> AssetBundle::GetFileNames() const
{
    std::vector<EngineString> names;
    const FileStream* decoder = m_WebStream != nullptr ? m_WebStream->GetDecoder() : nullptr;
    // Sources are tried in a fixed order: in-memory decoder, raw directory, cached names. A
    // decoder of another kind falls through to the later two.
    if (decoder != nullptr &&
        (decoder->GetKind() == FileStream::kCompressedMemory || decoder->GetKind() == FileStream::kUncompressedMemory))
    {
        for (const WebStreamFileEntry& entry : decoder->GetFiles())
            names.push_back(entry.name);
    }
    else if (m_RawDirectory != nullptr)
    {
        for (const RawBundleFileEntry& entry : *m_RawDirectory)
            names.push_back(entry.name);
    }
    else
        names = m_CachedFiles;
    return names;
}

// --- Unloading ---

void UnloadAssetBundle(AssetBundle& bundle, bool unloadAllLoadedObjects)
{
    PreloadManager& preload = PreloadManager::Instance();
    // Held for the whole unload; each way out of the function must unlock again.
    preload.LockOperations();
    // A copy, because the list is still needed after the bundle and its own lists are gone.
    const std::vector<EngineString> names = bundle.GetFileNames();
    // A decoder or directory that lists no names still counts, so such a bundle can be destroyed
    // too.
    const bool hasFiles = !names.empty() || (bundle.GetWebStream() != nullptr && bundle.GetWebStream()->GetDecoder()) ||
                          bundle.GetRawDirectory() != nullptr;
    if (!hasFiles)
    {
        ErrorString("Resource file has already been unloaded.");
        preload.UnlockOperations();
        return;
    }
    // Unloading the files destroys the bundle itself when it was read from them: nothing of it is used after.
    const SInt32 bundleID = bundle.GetInstanceID();
    // Taken out of the bundle so that its destructor does not delete the directory, which is
    // deleted here at the end, after the streams are unloaded.
    RawBundleDirectory* directory = bundle.m_RawDirectory;
    bundle.m_RawDirectory = nullptr;
    bundle.m_CachedFiles.clear();
    PersistentManager* manager = PersistentManager::Instance();
    for (const EngineString& name : names)
    {
        // With unloadAllLoadedObjects the file goes through the full unload; otherwise the manager
        // only forgets the instance IDs belonging to it.
        if (unloadAllLoadedObjects)
            UnloadSerializedFile(name);
        else if (manager != nullptr)
            manager->ForgetInstanceIDsOfFile(name);
    }
    // Destroyed by ID rather than through the reference, which the loop above may have left
    // dangling.
    DestroyObjectByInstanceID(bundleID);
    if (manager != nullptr)
    {
        for (const EngineString& name : names)
            manager->UnloadStream(name);
    }
    TAVIX_DELETE(directory, kMemFile);
    preload.UnlockOperations();
}

// --- Compatibility ---

bool CheckScriptCompatibility(const EngineVector<AssetBundleScriptInfo>& records)
{
    // The loop does not stop at the first mismatch, so each incompatible script gets its own
    // warning.
    bool compatible = true;
    for (const AssetBundleScriptInfo& record : records)
    {
        UInt32 supported = 0;
        EngineString fullName;
        // A script that cannot be looked up, for want of a hook or of a known hash, is not counted
        // as incompatible.
        if (s_Hooks == nullptr || s_Hooks->FindScriptHash == nullptr ||
            !s_Hooks->FindScriptHash(record.className, record.nameSpace, record.assemblyName, supported, fullName))
            continue;
        if (supported != record.hash)
        {
            WarningString(FormatString("AssetBundle loading failed because the %s script serialization hash does not "
                                       "match. Supported: %08x, loading: %08x\n",
                                       fullName.c_str(), supported, record.hash));
            compatible = false;
        }
    }
    return compatible;
}

bool CheckClassCompatibility(const EngineVector<std::pair<StoredInt, UInt32>>& pairs)
{
    bool compatible = true;
    const BuildSettings* settings = BuildSettings::Instance();
    for (const auto& [classID, hash] : pairs)
    {
        // A hash of 0, also used when there are no build settings, means there is nothing to
        // compare with, and the class is accepted.
        const UInt32 supported = settings != nullptr ? settings->ClassHash(classID.value) : 0u;
        if (supported != 0 && supported != hash)
        {
            const char* name = Object::ClassNameOf(classID.value);
            // The name may be null for an unknown class, and passing null to %s is undefined, so
            // an empty string stands in.
            WarningString(FormatString("AssetBundle loading failed because the %s class serialization hash does not "
                                       "match. Supported: %08x, loading: %08x\n",
                                       name != nullptr ? name : "", supported, hash));
            compatible = false;
        }
    }
    return compatible;
}

AssetBundle* PPtrToAssetBundle(SInt32 instanceID)
{
    Object* object = DereferencePPtr(instanceID);
    // The class is checked before the cast, so an ID of some other kind of object gives null.
    return Object::ClassDerivesFrom(object, kClassIDAssetBundle) ? static_cast<AssetBundle*>(object) : nullptr;
}

AssetBundle* FindAssetBundleInFile(const EngineString& path)
{
    PersistentManager* manager = PersistentManager::Instance();
    if (manager == nullptr)
        return nullptr;
    // Local ID 1 is tried before 2, and the class recorded in the file is checked first, so an
    // object of another class is not dereferenced.
    for (SInt32 localID : {1, 2})
    {
        if (manager->GetClassIDOfLocalID(path, localID) == kClassIDAssetBundle)
            return PPtrToAssetBundle(manager->GetInstanceIDFromPathAndLocalID(path, localID));
    }
    return nullptr;
}
