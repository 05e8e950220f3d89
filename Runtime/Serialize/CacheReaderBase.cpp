#include "Runtime/Serialize/CacheReaderBase.h"

#include "Runtime/Utilities/LogAssert.h"

void* CacheReaderBase::GetAddressOfMemory()
{
    ErrorString("GetAddressOfMemory called on CacheReaderBase which does not support it");
    return nullptr;
}
