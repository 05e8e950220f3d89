/*
 * Installs no handlers, so stop signals keep the action they had and no record of one is ever
 * reported.
 */
#include "PlatformDependent/PlatformSignals.h"

bool PlatformInstallCloseSignalHandlers()
{
    return false;
}

void PlatformRemoveCloseSignalHandlers() {}

bool PlatformTakeCloseSignal()
{
    return false;
}
