#pragma once
// Files for the web-stream and bundle tests: named pseudo-random bytes with runs, so that LZMA has something to do,
// a stream of them as DataForge writes it, and what a memory decoder made of one.

#include "Runtime/Misc/WebStreamDecoders.h"
#include "Tools/DataForge/ForgeWebStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

inline std::vector<WebStreamForgeFile> SampleWebStreamFiles(const std::vector<std::size_t>& sizes, unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::vector<WebStreamForgeFile> files;
    for (std::size_t i = 0; i < sizes.size(); ++i)
    {
        WebStreamForgeFile file;
        file.name = ("file" + std::to_string(i)).c_str();
        file.bytes.resize(sizes[i]);
        for (std::size_t at = 0; at < sizes[i]; ++at)
            file.bytes[at] = UInt8(random() % 7 == 0 ? random() : at / 64);
        files.push_back(std::move(file));
    }
    return files;
}

inline std::vector<UInt8> WriteWebStreamBytes(const std::vector<WebStreamForgeFile>& files,
                                              const WebStreamForgeOptions& options)
{
    dynamic_array<UInt8> bytes(kMemTempAlloc);
    EXPECT_TRUE(WriteWebStream(files, options, bytes));
    return std::vector<UInt8>(bytes.begin(), bytes.end());
}

// The body a memory decoder holds, block by block, as far as it is decoded.
inline std::vector<UInt8> DecodedBlocks(const FileStream& decoder)
{
    std::vector<UInt8> bytes;
    UInt8* const* blocks = decoder.GetMemoryBlocks();
    for (SInt32 at = 0; at < decoder.GetProcessedSize(); at += SInt32(kWebStreamBlockSize))
    {
        const SInt32 piece = std::min<SInt32>(SInt32(kWebStreamBlockSize), decoder.GetProcessedSize() - at);
        const UInt8* block = blocks[at / kWebStreamBlockSize];
        bytes.insert(bytes.end(), block, block + piece);
    }
    return bytes;
}
