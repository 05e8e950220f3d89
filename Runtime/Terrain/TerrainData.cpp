/*
 * Ties a terrain's heights, splat layers, detail layers and trees into one asset and reports its
 * changes to the game objects that use it. After a load, AwakeObject first checks the stored data,
 * then completes what is derived from it, and only then lets users and colliders see the result.
 * The base map can be prepared earlier by ThreadAwake, in which case the awake just finishes it.
 * Users are held as instance IDs and looked up when a message is sent, so a destroyed user leaves
 * no dangling pointer.
 */
#include "Runtime/Terrain/TerrainData.h"

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Terrain/DetailRenderer.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Runtime/Terrain/TreeRenderer.h"

namespace
{
void FreeScriptHeldRenderers()
{
    TerrainRenderer::FreeRenderersLeftAtShutdown();
    DetailRenderer::FreeRenderersLeftAtShutdown();
    TreeRenderer::FreeRenderersLeftAtShutdown();
}
} // namespace

// Renderers a script never disposed of are freed with the class, after the engine destroyed every object.
TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(TerrainData, kConcreteClass, nullptr, &FreeScriptHeldRenderers)

TerrainData::TerrainData(MemLabel label, SInt32 creationMode)
    : NamedObject(label, creationMode), m_SplatDatabase(this), m_DetailDatabase(this, &m_TreeDatabase),
      m_Heightmap(this), m_Users(STLAllocator<SInt32>(kMemTerrain))
{
    m_TreeDatabase.SetOwner(this);
}

TerrainData::~TerrainData()
{
    // Has to come first: TerrainCollider answers by unlinking itself from m_Heightmap, which is
    // destroyed as soon as this body ends.
    UpdateUsers(kTerrainChangedWillBeDestroyed);
    m_Users.clear();
}

template <class TransferFunction> void TerrainData::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_SplatDatabase, "m_SplatDatabase");
    transfer.Transfer(m_DetailDatabase, "m_DetailDatabase");
    transfer.Transfer(m_Heightmap, "m_Heightmap");
}

TAVIX_IMPLEMENT_TRANSFER(TerrainData)

void TerrainData::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // Only data that was just read is checked; an awake from code skips the validation.
    const bool loaded = (awakeMode & kAwakeReadFromFileBit) != 0;
    if (loaded)
    {
        m_Heightmap.ValidateLoadedData();
        m_DetailDatabase.ValidateLoadedData(GetInstanceID());
        // Renderers and the collider index prototypes by the stored trees' indices.
        m_TreeDatabase.ValidateTrees();
    }
    m_SplatDatabase.AwakeFromLoad();
    m_DetailDatabase.SetDetailPrototypesDirty();
    if (loaded)
    {
        m_DetailDatabase.SetupPreloadTextureAtlasData();
        m_DetailDatabase.UpdateDetailPrototypesIfDirty();
    }
    m_TreeDatabase.RefreshPrototypes();
    // Sent after RefreshPrototypes, so that a handler asking for the tree prototypes finds the
    // refreshed ones.
    UpdateUsers(kTerrainChangedTreePrototypes);
    m_Heightmap.UpdatePhysicsAndColliders();
    if ((awakeMode & kAwakeReadOffMainThreadBit) != 0)
        m_SplatDatabase.AwakeBasemapAfterThreadedLoad();
    else
        m_SplatDatabase.RecalculateBasemapIfDirty();
}

void TerrainData::ThreadAwake()
{
    Super::ThreadAwake();
    m_SplatDatabase.RecalculateBasemapOnLoadingThread();
}

void TerrainData::AddUser(GameObject* user)
{
    // The set holds a user once however often it is added, so a single RemoveUser drops it. A null
    // user is stored as ID 0, which UpdateUsers skips because it finds no object for it.
    m_Users.insert(user != nullptr ? user->GetInstanceID() : 0);
}

void TerrainData::RemoveUser(GameObject* user)
{
    m_Users.erase(user != nullptr ? user->GetInstanceID() : 0);
}

bool TerrainData::HasUser(GameObject* user) const
{
    return m_Users.count(user != nullptr ? user->GetInstanceID() : 0) != 0;
}

void TerrainData::UpdateUsers(int flags)
{
    // A copy: a handler may change the set or destroy this asset, and the walk must not depend on either.
    dynamic_array<SInt32> users(kMemTempAlloc);
    for (SInt32 id : m_Users)
        users.push_back(id);
    for (SInt32 id : users)
    {
        // Looked up only now, because an earlier handler may have destroyed this user. One that
        // was merely removed from m_Users in the meantime still gets the message.
        GameObject* user = PPtr<GameObject>(id);
        if (user == nullptr)
            continue;
        // Made anew for each user, so nothing a handler writes into it reaches the next one.
        MessageArgument argument = MessageArgument::Int(flags);
        user->SendMessageToComponents(kOnTerrainChanged, argument);
    }
}
