// WebStreamSeedForge: writes the seed inputs of the web-stream fuzz target: small stored and LZMA streams of each
// header version, with one and with several levels. Each input starts with the byte that chooses the piece sizes.
//
//     WebStreamSeedForge Fuzz/corpus/web_stream
//
// The files are committed; run it again when the stream format changes.

#include "Tools/DataForge/ForgeWebStream.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
void WriteSeed(const std::string& folder, const char* name, UInt8 pieceSeed,
               const std::vector<WebStreamForgeFile>& files, const WebStreamForgeOptions& options)
{
    dynamic_array<UInt8> bytes(kMemTempAlloc);
    if (!WriteWebStream(files, options, bytes))
    {
        std::fprintf(stderr, "could not write %s\n", name);
        return;
    }
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.put(char(pieceSeed));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

WebStreamForgeFile File(const char* name, std::size_t size)
{
    WebStreamForgeFile file;
    file.name = name;
    for (std::size_t i = 0; i < size; ++i)
        file.bytes.push_back(UInt8(i * 7 / 5));
    return file;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: WebStreamSeedForge <corpus folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<WebStreamForgeFile> files = {File("CustomAssetBundle-seed", 300), File("seed.resS", 120),
                                                   File("other", 2000)};
    WebStreamForgeOptions options;
    WriteSeed(folder, "raw-v3", 3, files, options);
    options.compressed = true;
    WriteSeed(folder, "lzma-v3", 200, files, options);
    options.levelLastFiles = {0, 2};
    options.requiredLevelCount = 1;
    WriteSeed(folder, "lzma-two-levels", 17, files, options);
    options.compressed = false;
    options.version = 2;
    WriteSeed(folder, "raw-v2-two-levels", 0, files, options);
    options.levelLastFiles.clear();
    options.version = 1;
    options.compressed = true;
    WriteSeed(folder, "lzma-v1", 90, files, options);
    WriteSeed(folder, "lzma-empty", 5, {}, options);
    return 0;
}
