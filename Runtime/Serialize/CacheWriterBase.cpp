/*
 * Default for sinks without one contiguous buffer: an error, then null.
 */
#include "Runtime/Serialize/CacheWriterBase.h"

#include "Runtime/Utilities/LogAssert.h"

void* CacheWriterBase::GetAddressOfMemory()
{
    ErrorString("GetAddressOfMemory called on CacheWriterBase which does not support it");
    return nullptr;
}
