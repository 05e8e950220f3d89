/*
 * Keeps a table from paths to objects and a list saying which other objects each object needs
 * loaded with it. The list stays sorted by instance ID, after a read and after each addition,
 * because preloading finds entries by binary search. Preloading starts from one instance ID and
 * follows the list depth first, loading whatever is not yet live.
 */
#include "Runtime/Persistence/ResourceManager.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>

namespace
{
bool DependencyBefore(const ResourceManagerDependency& a, const ResourceManagerDependency& b)
{
    return a.m_Object.GetInstanceID() < b.m_Object.GetInstanceID();
}
} // namespace

template <class TransferFunction> void ResourceManagerDependency::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Object);
    TRANSFER(m_Dependencies);
}

ResourceManager::ResourceManager(MemLabel label, SInt32 creationMode)
    : GlobalGameManager(label, creationMode), m_Container(STLAllocator<Container::value_type>(kMemResource)),
      m_DependentAssets(STLAllocator<ResourceManagerDependency>(kMemResource))
{
}

template <class TransferFunction> void ResourceManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        // Walks see the paths' objects, but a remapping never rewrites them: the paths name the stored assets.
        for (const auto& entry : m_Container)
        {
            // The pair is a copy, so an ID the transfer writes into it is dropped and m_Container
            // keeps its own.
            std::pair<EngineString, PPtr<Object>> visited(entry.first, entry.second);
            transfer.Transfer(visited, "data");
        }
    }
    else
        TRANSFER(m_Container);
    TRANSFER(m_DependentAssets);
    // Dependency lookups are binary searches over the instance IDs the pointers were read as.
    if (transfer.IsReading())
        SortDependentAssets();
}

void ResourceManager::SortDependentAssets()
{
    // Entries with equal IDs end up in no fixed order, and a lookup uses only the first of them.
    std::sort(m_DependentAssets.begin(), m_DependentAssets.end(), &DependencyBefore);
}

ResourceManager::Range ResourceManager::GetPathRange(const EngineString& path) const
{
    return m_Container.equal_range(ToLower(path));
}

void ResourceManager::AddResource(const EngineString& path, PPtr<Object> object)
{
    // Expects a lower-case path: it is stored as given, while GetPathRange searches for the
    // lower-cased form.
    m_Container.emplace(path, object);
}

void ResourceManager::AddDependency(const ResourceManagerDependency& dependency)
{
    m_DependentAssets.push_back(dependency);
    SortDependentAssets();
}

void ResourceManager::PreloadDependencies(SInt32 instanceID)
{
    EngineSet<SInt32> visited{std::less<SInt32>{}, STLAllocator<SInt32>(kMemTempAlloc)};
    PreloadDependenciesRecursive(instanceID, visited);
}

void ResourceManager::PreloadDependenciesRecursive(SInt32 instanceID, EngineSet<SInt32>& visited)
{
    if (visited.count(instanceID) != 0)
        return;
    ResourceManagerDependency key;
    key.m_Object = PPtr<Object>(instanceID);
    auto found = std::lower_bound(m_DependentAssets.begin(), m_DependentAssets.end(), key, &DependencyBefore);
    // The search gives the first ID not below the one wanted: with entries 4 and 10, looking for 6
    // lands on 10, which must be rejected.
    if (found == m_DependentAssets.end() || found->m_Object.GetInstanceID() != instanceID)
        return;
    // Marked before the loop, so two objects that name each other end the recursion.
    visited.insert(instanceID);
    // The entry is copied: loading may run code that touches this manager.
    const EngineVector<PPtr<Object>> dependencies = found->m_Dependencies;
    for (const PPtr<Object>& dependency : dependencies)
    {
        const SInt32 id = dependency.GetInstanceID();
        if (Object::FindByInstanceID(id) == nullptr)
            LoadObjectByInstanceID(id);
        // Runs for live dependencies too, since their own dependencies may still be unloaded.
        PreloadDependenciesRecursive(id, visited);
    }
}

ResourceManager* GetResourceManager()
{
    // The cast is unchecked, so the slot must hold a ResourceManager or null.
    return static_cast<ResourceManager*>(GetManagerSlot(kResourceManagerSlot));
}

TAVIX_IMPLEMENT_TRANSFER(ResourceManager)
TAVIX_IMPLEMENT_OBJECT_CLASS(ResourceManager, kConcreteClass)
