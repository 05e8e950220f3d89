#pragma once
// Writes web streams: a stored ("TavixRaw") or LZMA-compressed ("TavixWeb") body holding named files behind the
// big-endian header and directory that the player reads (Runtime/Misc/WebStreamFormat.h). Uncompressed bundle
// files on disk are "TavixRaw" streams of header version 3.
//
//     std::vector<WebStreamForgeFile> files = {{"CustomAssetBundle-beacon", bundleFileBytes}};
//     WebStreamForgeOptions options;
//     options.compressed = true;
//     dynamic_array<UInt8> stream(kMemTempAlloc);
//     WriteWebStream(files, options, stream);
//
// The header and every file start on a multiple of 8 of the body, so the serialized files inside keep the
// alignment they were written with. A level ends after a chosen file; its compressed end is estimated in
// proportion to the decoded bytes (only progress reads it).

#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <vector>

struct WebStreamForgeFile
{
    EngineString name;
    std::vector<UInt8> bytes;
};

struct WebStreamForgeOptions
{
    bool compressed = false;
    // 1 to 3: version 2 adds the complete size, version 3 the directory size.
    UInt32 version = 3;
    // Five and seven characters keep the fixed part of the header at 43 bytes, which bundle-file readers rely on.
    EngineString playerVersion = "3.x.x";
    EngineString engineVersion = "3.5.0f5";
    // The index of the last file of each level, ascending; empty: one level holding every file.
    std::vector<UInt32> levelLastFiles;
    UInt32 requiredLevelCount = 1;
};

// Writes the stream into out (replacing its contents); false when the options do not fit the files or the encoder
// fails.
bool WriteWebStream(const std::vector<WebStreamForgeFile>& files, const WebStreamForgeOptions& options,
                    dynamic_array<UInt8>& out);
bool WriteWebStreamToFile(const std::vector<WebStreamForgeFile>& files, const WebStreamForgeOptions& options,
                          const EngineString& path);
// An LZMA stream with its 13-byte header (5 property bytes, the 8-byte little-endian decoded size), as the body
// of a "TavixWeb" stream.
bool CompressLzma(const UInt8* data, std::size_t size, dynamic_array<UInt8>& out);
