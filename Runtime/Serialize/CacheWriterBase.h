#pragma once
// CacheWriterBase: a block sink, the writing twin of CacheReaderBase. The BlockCacheWriter cursor locks its blocks
// one at a time, fills them and finally reports the number of bytes written with CompleteWriting.

#include "Runtime/Utilities/EngineString.h"

#include <cstddef>
#include <cstdint>

class CacheWriterBase
{
public:
    virtual ~CacheWriterBase() = default;
    // Called once with the final number of bytes written; false when the sink could not keep them.
    virtual bool CompleteWriting(std::size_t size) = 0;
    // Makes block index writable until its UnlockBlock; begin and end receive its first byte and one past its last.
    virtual void LockBlock(int index, std::uint8_t*& begin, std::uint8_t*& end) = 0;
    // Releases one lock taken by LockBlock on block index.
    virtual void UnlockBlock(int index) = 0;
    // The block size in bytes, a multiple of 4.
    virtual std::uint32_t BlockSize() const = 0;
    // Names the sink in messages.
    virtual EngineString PathName() const = 0;
    // The number of bytes held.
    virtual std::size_t FileSize() const = 0;
    // The data's address when the sink keeps it in one piece of memory; the base logs an error and answers null.
    virtual void* GetAddressOfMemory();
};
