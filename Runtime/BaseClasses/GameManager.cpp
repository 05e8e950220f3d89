/*
 * Implements the three abstract manager classes; a dying manager empties only slots that still
 * hold it, so a replacement stored earlier survives.
 */
#include "Runtime/BaseClasses/GameManager.h"

#include "Runtime/BaseClasses/GameManagerTable.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(GameManager, kAbstractClass)
TAVIX_IMPLEMENT_OBJECT_CLASS(LevelGameManager, kAbstractClass)
TAVIX_IMPLEMENT_OBJECT_CLASS(GlobalGameManager, kAbstractClass)

GameManager::~GameManager()
{
    for (int slot = 0; slot < kManagerCount; ++slot)
    {
        if (GetManagerSlot(slot) == this)
            SetManagerSlot(slot, nullptr);
    }
}
