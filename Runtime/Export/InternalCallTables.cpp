#include "Runtime/Export/InternalCallTables.h"

#include "Runtime/Mono/MonoRuntime.h"

void InstallScriptBindings()
{
    SetInternalCallInstaller(&InstallInternalCallTables);
}
