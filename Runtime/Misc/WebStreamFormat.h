#pragma once
// The byte format of web streams: the container in which a game package or an asset bundle travels. A big-endian
// header names the format and divides the body into levels; the body, stored ("TavixRaw") or one LZMA stream
// ("TavixWeb"), starts with the file directory. Every integer is an unsigned 32-bit big-endian value; a string is
// its bytes and one NUL.
//
//     signature, version, playerVersion, engineVersion, reserved, headerSize, requiredLevelCount, levelCount,
//     levelCount x (compressedEnd, uncompressedEnd), completeFileSize (version >= 2), directorySize (version >= 3)
//     body: fileCount, fileCount x (name, offset, size), then the files at their offsets
//
// The readers work on a cursor and an end: a read that does not fit fails and leaves the cursor where it was. The
// player only reads this format; DataForge writes it (ForgeWebStream.h).

#include "Runtime/Serialize/MemoryBlockCacheReader.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

#include <vector>

constexpr const char* kWebStreamCompressedSignature = "TavixWeb";
constexpr const char* kWebStreamRawSignature = "TavixRaw";
// Decoded body bytes per memory block; the persistent manager reads serialized files out of these blocks.
constexpr UInt32 kWebStreamBlockSize = MemoryBlockCacheReader::kWebStreamBlockSize;
// The LZMA body's own header: 5 property bytes and an 8-byte little-endian decoded size.
constexpr UInt32 kLzmaHeaderSize = 13;

struct WebStreamLevelEnd
{
    // Body bytes (after the header) that must have arrived for the level.
    UInt32 compressedEnd = 0;
    // Decoded body bytes that hold the level completely.
    UInt32 uncompressedEnd = 0;
};

struct WebStreamHeader
{
    EngineString signature;
    UInt32 version = 0;
    EngineString playerVersion;
    EngineString engineVersion;
    UInt32 reserved = 0;
    UInt32 headerSize = 0;
    UInt32 requiredLevelCount = 0;
    std::vector<WebStreamLevelEnd> levelEnds;
    // The whole stream's size, header included; 0 for version 1.
    UInt32 completeFileSize = 0;
    bool parsed = false;
    bool compressed = false;
};

enum WebStreamParseResult
{
    kWebStreamParsed = 0,
    kWebStreamNeedMoreData = 1,
    kWebStreamInvalid = 2,
};

// Parses a header from [begin, end): kWebStreamNeedMoreData until the whole header (headerSize bytes) is there,
// kWebStreamInvalid for another signature or more required levels than levels.
WebStreamParseResult ParseWebStreamHeader(WebStreamHeader& header, const UInt8* begin, const UInt8* end);

// A NUL-ended string at the cursor; false (cursor unchanged) when no NUL lies before end.
bool ReadNulTerminatedString(const UInt8*& cursor, const UInt8* end, EngineString& out);
// A big-endian 32-bit value at the cursor; false (cursor unchanged) when fewer than 4 bytes remain.
bool ReadBigEndianUInt32(const UInt8*& cursor, const UInt8* end, UInt32& out);
