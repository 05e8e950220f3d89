#include "Runtime/Terrain/DetailDatabase.h"

#include "Runtime/BaseClasses/BaseObject.h"

bool DetailPrototypeObjectResolves(SInt32 instanceID)
{
    return instanceID != 0 && DereferencePPtr(instanceID) != nullptr;
}

DetailDatabase::DetailDatabase(TreeDatabase* trees)
    : m_TreeDatabase(trees), m_Patches(STLAllocator<DetailPatch>(kMemTerrain)),
      m_DetailPrototypes(STLAllocator<DetailPrototype>(kMemTerrain)), m_RandomRotations(kMemTerrain),
      m_PreloadTextureAtlasData(kMemTerrain)
{
}
