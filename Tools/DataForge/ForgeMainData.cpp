#include "Tools/DataForge/ForgeMainData.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/Persistence/DefaultResources.h"

#include <cstring>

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
    if (!SetGlobalManager(kTagManagerSlot, manager))
        return false;
    m_HasTagsAndLayers = true;
    m_Tags = tags;
    m_LayerNames = layerNames;
    return true;
}

SInt32 MainDataForge::AddSceneObject(Object& object)
{
    while (!m_Forge.AddObject(m_NextSceneLocalID, object))
        ++m_NextSceneLocalID;
    return m_NextSceneLocalID++;
}

bool MainDataForge::WriteToFile(const EngineString& path, const DataForgeOptions& options) const
{
    if (m_HasTagsAndLayers)
    {
        EngineString layers[kLayerCount];
        for (const auto& [layer, name] : m_LayerNames)
            layers[layer] = name;
        TagManager::ApplyReadTagsAndLayers(m_Tags, layers);
    }
    return m_Forge.WriteToFile(path, options);
}

bool WriteBuiltinResources(const EngineString& path, const dynamic_array<BuiltinResourceObject>& objects,
                           const DataForgeOptions& options)
{
    std::size_t count = 0;
    const BuiltinResourceDescription* descriptions = GetBuiltinResourceDescriptions(count);
    DataForge forge;
    for (const BuiltinResourceObject& entry : objects)
    {
        SInt32 localID = 0;
        for (std::size_t i = 0; i < count && localID == 0; ++i)
        {
            if (std::strcmp(descriptions[i].className, entry.className) == 0 &&
                std::strcmp(descriptions[i].name, entry.name) == 0)
                localID = descriptions[i].localID;
        }
        if (localID == 0 || entry.object == nullptr || !forge.AddObject(localID, *entry.object))
            return false;
    }
    return forge.WriteToFile(path, options);
}
