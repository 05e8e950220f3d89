/*
 * Gathers objects under the local IDs that a data file expects and passes them to a DataForge,
 * which does the writing. Managers get IDs derived from their slot, scene objects take theirs from
 * a running counter, and built-in resources are looked up by class and name. The count of external
 * references is kept here because it yields the file ID of the built-in resources file. Tags and
 * layer names are held back until the write, since they go through process-wide tables.
 */
#include "Tools/DataForge/ForgeMainData.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/Persistence/DefaultResources.h"
#include "Runtime/Persistence/PersistentManager.h"

#include <cstring>

SInt32 FindBuiltinLocalID(const char* className, const char* name)
{
    std::size_t count = 0;
    const BuiltinResourceDescription* descriptions = GetBuiltinResourceDescriptions(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        if (std::strcmp(descriptions[i].className, className) == 0 && std::strcmp(descriptions[i].name, name) == 0)
            return descriptions[i].localID;
    }
    return 0;
}

bool MainDataForge::SetGlobalManager(int slot, Object& manager)
{
    if (slot < 0 || slot >= kGlobalManagerCount)
        return false;
    return m_Forge.AddObject(slot + 1, manager);
}

bool MainDataForge::SetTagsAndLayers(TagManager& manager, const EngineVector<EngineString>& tags,
                                     const EngineMap<int, EngineString>& layerNames)
{
    if (tags.size() > std::size_t(kMaxUserTagCount))
        return false;
    for (const auto& [layer, name] : layerNames)
    {
        if (layer < kFirstUserLayer || layer >= kLayerCount)
            return false;
    }
    // Both limits are checked before the slot is taken, and the names are stored only after that
    // succeeds, so a refused call leaves the earlier state as it was.
    if (!SetGlobalManager(kTagManagerSlot, manager))
        return false;
    m_HasTagsAndLayers = true;
    m_Tags = tags;
    m_LayerNames = layerNames;
    return true;
}

SInt32 MainDataForge::AddSceneObject(Object& object)
{
    // A refusal is read as the ID being taken, for example through AddObjectAt, so the counter
    // steps past it.
    while (!m_Forge.AddObject(m_NextSceneLocalID, object))
        ++m_NextSceneLocalID;
    return m_NextSceneLocalID++;
}

void MainDataForge::AddExternal(const ExternalFileReference& reference)
{
    m_Forge.AddExternal(reference);
    ++m_ExternalCount;
}

bool MainDataForge::MapBuiltinResource(const Object& object, const char* className, const char* name)
{
    const SInt32 localID = FindBuiltinLocalID(className, name);
    if (localID == 0)
        return false;
    // The reference is added once, at the first mapping, and later mappings reuse its file ID.
    // With two externals already present it becomes file 3.
    if (m_BuiltinFileID == 0)
    {
        ExternalFileReference builtins;
        builtins.m_PathName = kBuiltinResourcesPath;
        AddExternal(builtins);
        m_BuiltinFileID = m_ExternalCount;
    }
    m_Forge.MapExternalObject(object.GetInstanceID(), m_BuiltinFileID, localID);
    return true;
}

bool MainDataForge::WriteToFile(const EngineString& path, const DataForgeOptions& options) const
{
    if (m_HasTagsAndLayers)
    {
        EngineString layers[kLayerCount];
        for (const auto& [layer, name] : m_LayerNames)
            layers[layer] = name;
        // Layers without a given name are passed as empty strings. The call changes process-wide
        // state even though this method is const, and it must come before the forge writes the tag
        // manager.
        TagManager::ApplyReadTagsAndLayers(m_Tags, layers);
    }
    return m_Forge.WriteToFile(path, options);
}

bool WriteBuiltinResources(const EngineString& path, const dynamic_array<BuiltinResourceObject>& objects,
                           const DataForgeOptions& options)
{
    DataForge forge;
    for (const BuiltinResourceObject& entry : objects)
    {
        const SInt32 localID = FindBuiltinLocalID(entry.className, entry.name);
        // The first entry that cannot be placed ends the call before anything is written to the
        // path.
        if (localID == 0 || entry.object == nullptr || !forge.AddObject(localID, *entry.object))
            return false;
        if (entry.fields != nullptr)
            forge.SetScriptFields(*entry.object, *entry.fields);
    }
    return forge.WriteToFile(path, options);
}
