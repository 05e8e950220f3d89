#pragma once
// Reads fuzz input into an object as one of the three readers a file may drive would: 0 the binary reader, 1 the
// byte-swapping reader of big-endian data, anything else the name-matching reader over the class's own type tree.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/MemoryCacheReader.h"
#include "Runtime/Serialize/TransferFunctions/BinaryReadSwapped.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"

#include <cstddef>
#include <cstdint>

inline void ReadStoredForFuzzing(Object& object, int reader, const std::uint8_t* data, std::size_t size)
{
    dynamic_array<UInt8> buffer(kMemTempAlloc);
    buffer.assign(data, data + size);
    if (reader == 0)
    {
        ReadObjectFromBuffer(object, buffer, 0);
        return;
    }
    MemoryCacheReader source(buffer);
    if (reader == 1)
    {
        BinaryReadSwapped transfer(kSwapEndianess);
        transfer.GetCache().Init(source, 0, buffer.size());
        object.TransferReadSwapped(transfer);
        return;
    }
    TypeTree tree;
    GenerateTypeTree(object, tree, 0);
    SafeBinaryRead transfer(0);
    transfer.Init(tree, 0, buffer.size(), 0);
    transfer.GetCache().Init(source, 0, buffer.size());
    object.TransferSafeRead(transfer);
}
