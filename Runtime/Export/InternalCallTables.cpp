/*
 * Gives the scripting host the function that registers internal calls, and installs the window
 * list hook alongside.
 */
#include "Runtime/Export/InternalCallTables.h"

#include "Runtime/Export/GUIWindowListHooks.h"
#include "Runtime/Mono/MonoRuntime.h"

void InstallScriptBindings()
{
    static const InternalCallHooks kHooks = {&InstallInternalCallTables};
    SetInternalCallHooks(&kHooks);
    InstallGUIWindowListHooks();
}
