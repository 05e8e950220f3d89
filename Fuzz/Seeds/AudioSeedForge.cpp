// Writes the committed seeds of the audio decode corpus: one small sound of every format the kit decodes, made by
// DataForge from computed PCM. Run with the corpus folder as its argument.
#include "Tools/DataForge/ForgeAudio.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace
{
void Write(const std::string& folder, const char* name, const std::vector<UInt8>& bytes)
{
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: AudioSeedForge <corpus folder>\n");
        return 1;
    }
    const std::string folder = argv[1];
    std::vector<float> tone = ForgeSine(440.0, 0.5f, 8000, 400, 1);
    std::vector<float> stereo = ForgeSine(440.0, 0.5f, 8000, 200, 2);
    Write(folder, "mono8.wav", ForgeWave(tone, 1, 8000, 8));
    Write(folder, "stereo16.wav", ForgeWave(stereo, 2, 8000, 16));
    Write(folder, "float.wav", ForgeWave(tone, 1, 8000, -32));
    Write(folder, "stereo24.aiff", ForgeAIFF(stereo, 2, 8000, 24));
    Write(folder, "tone.ogg", ForgeOggVorbis(ForgeSine(440.0, 0.5f, 8000, 2000, 1), 1, 8000, 0.0f));
    Write(folder, "tone.mp3", ForgeMp3(ForgeSine(440.0, 0.5f, 8000, 2000, 1), 1, 8000));
    Write(folder, "square.mod", ForgeModule());
    return 0;
}
