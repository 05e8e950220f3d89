#pragma once
// ResourceManager: the global manager (slot 14) that maps resource paths to the game's assets that scripts load by
// path, and lists per asset the objects to load with it. Read from the global settings at start-up and only
// queried afterwards, on the main thread.
//
// m_Container is ordered byte-wise by path; several objects may share a path and keep their stored order.
// m_DependentAssets is kept sorted by the object's instance ID (every reader sorts it after reading), so both
// lookups are binary searches. Stored paths are lower case: requests are lowered before they are compared.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"

// The objects to load together with one resource object.
struct ResourceManagerDependency
{
    static const char* GetTypeString() { return "ResourceManager_Dependency"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
    PPtr<Object> m_Object;
    EngineVector<PPtr<Object>> m_Dependencies;
};

class ResourceManager : public GlobalGameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(ResourceManager, GlobalGameManager, kClassIDResourceManager)
    TAVIX_DECLARE_TRANSFER(ResourceManager)
public:
    using Container = EngineMultiMap<EngineString, PPtr<Object>>;
    using Range = std::pair<Container::const_iterator, Container::const_iterator>;

    ResourceManager(MemLabel label, SInt32 creationMode);

    // The entries stored under the path, lowered (ASCII) before the comparison.
    Range GetPathRange(const EngineString& path) const;
    // Every entry, in path order.
    const Container& GetAllResources() const { return m_Container; }
    // Loads, transitively, the objects listed for the object (each entry visited once, so cycles end).
    void PreloadDependencies(SInt32 instanceID);

    // The manager's own references travel with it: unused-asset collection need not follow them.
    bool SkipsDependencyTracking() const override { return true; }

    // For the data writer and tests: add an entry (the path as given) or a dependency record (kept sorted).
    void AddResource(const EngineString& path, PPtr<Object> object);
    void AddDependency(const ResourceManagerDependency& dependency);
    const EngineVector<ResourceManagerDependency>& GetDependentAssets() const { return m_DependentAssets; }

protected:
    ~ResourceManager() override = default;

private:
    void SortDependentAssets();
    void PreloadDependenciesRecursive(SInt32 instanceID, EngineSet<SInt32>& visited);

    Container m_Container;
    EngineVector<ResourceManagerDependency> m_DependentAssets;
};

// The manager of slot 14, or null.
ResourceManager* GetResourceManager();

void RegisterClass_ResourceManager();
