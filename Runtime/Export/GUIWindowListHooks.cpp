/*
 * Registers a hook that hands out the address, not a copy, of the window list handle, so its user
 * can replace it.
 */
#include "Runtime/Export/GUIWindowListHooks.h"

#include "Runtime/GUI/IDList.h"
#include "Runtime/Mono/EventQueue.h"

namespace
{
UInt32* WindowListHandleSlot()
{
    return &GetGUIControlIDState().inGameWindowsListHandle;
}
} // namespace

void InstallGUIWindowListHooks()
{
    static const GUIWindowListHooks kHooks = {&WindowListHandleSlot};
    SetGUIWindowListHooks(&kHooks);
}
