/*
 * Reads the header of a web stream from bytes that may still be arriving. ParseWebStreamHeader
 * begins at the first byte on each call and moves one cursor through the fields in their stored
 * order, with two small readers that advance it only on success. It can be called again with a
 * longer range after asking for more data, and header.parsed turns true only once the last field
 * has been read.
 */
#include "Runtime/Misc/WebStreamFormat.h"

#include <cstring>

bool ReadNulTerminatedString(const UInt8*& cursor, const UInt8* end, EngineString& out)
{
    if (cursor >= end)
        return false;
    // The search stops at end, so an unfinished string is never read past the bytes. A NUL right
    // at the cursor gives an empty string and moves the cursor by one.
    const void* nul = std::memchr(cursor, 0, std::size_t(end - cursor));
    if (nul == nullptr)
        return false;
    const UInt8* stop = static_cast<const UInt8*>(nul);
    out.assign(reinterpret_cast<const char*>(cursor), std::size_t(stop - cursor));
    cursor = stop + 1;
    return true;
}

bool ReadBigEndianUInt32(const UInt8*& cursor, const UInt8* end, UInt32& out)
{
    // Measuring the distance avoids forming cursor + 4, which could point beyond the buffer.
    if (cursor > end || end - cursor < 4)
        return false;
    // Bytes 00 01 90 00 give 0x00019000, which is 102400.
    out = (UInt32(cursor[0]) << 24) | (UInt32(cursor[1]) << 16) | (UInt32(cursor[2]) << 8) | UInt32(cursor[3]);
    cursor += 4;
    return true;
}

WebStreamParseResult ParseWebStreamHeader(WebStreamHeader& header, const UInt8* begin, const UInt8* end)
{
    const UInt8* cursor = begin;
    // A foreign signature is refused only after its NUL has arrived; until then the answer is to
    // wait.
    if (!ReadNulTerminatedString(cursor, end, header.signature))
        return kWebStreamNeedMoreData;
    if (header.signature != kWebStreamCompressedSignature && header.signature != kWebStreamRawSignature)
        return kWebStreamInvalid;
    header.compressed = header.signature == kWebStreamCompressedSignature;

    // The || chain keeps the stored order and stops at the first field that does not fit, leaving
    // the later ones unread.
    if (!ReadBigEndianUInt32(cursor, end, header.version) ||
        !ReadNulTerminatedString(cursor, end, header.playerVersion) ||
        !ReadNulTerminatedString(cursor, end, header.engineVersion) ||
        !ReadBigEndianUInt32(cursor, end, header.reserved) || !ReadBigEndianUInt32(cursor, end, header.headerSize))
        return kWebStreamNeedMoreData;
    // Parsing completes only over the whole header.
    if (UInt64(header.headerSize) > UInt64(end - begin))
        return kWebStreamNeedMoreData;

    UInt32 levelCount = 0;
    if (!ReadBigEndianUInt32(cursor, end, header.requiredLevelCount) || !ReadBigEndianUInt32(cursor, end, levelCount))
        return kWebStreamNeedMoreData;
    if (header.requiredLevelCount > levelCount)
        return kWebStreamInvalid;
    // Each level takes 8 bytes: a count the bytes cannot hold is not allocated for.
    if (UInt64(levelCount) * 8 > UInt64(end - cursor))
        return kWebStreamNeedMoreData;
    // The count is now known to fit: 3 levels need 24 bytes after the cursor, and they are there.
    header.levelEnds.resize(levelCount);
    for (WebStreamLevelEnd& level : header.levelEnds)
    {
        if (!ReadBigEndianUInt32(cursor, end, level.compressedEnd) ||
            !ReadBigEndianUInt32(cursor, end, level.uncompressedEnd))
            return kWebStreamNeedMoreData;
    }

    header.completeFileSize = 0;
    if (header.version >= 2)
    {
        if (!ReadBigEndianUInt32(cursor, end, header.completeFileSize))
            return kWebStreamNeedMoreData;
        // From version 3 on this field must be present for the header to count as complete, but
        // its value is not kept.
        UInt32 directorySize = 0;
        if (header.version >= 3 && !ReadBigEndianUInt32(cursor, end, directorySize))
            return kWebStreamNeedMoreData;
    }
    header.parsed = true;
    return kWebStreamParsed;
}
