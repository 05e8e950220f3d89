/*
 * Tests ownership by attempting the lock, so the owner re-enters and gets false.
 */
#include "Runtime/Threads/Mutex.h"

bool Mutex::IsLockedByOtherThread()
{
    if (!TryLock())
        return true;
    Unlock();
    return false;
}
