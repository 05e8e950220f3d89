// The image blitter on a 2048 x 2048 picture against a straightforward per-pixel loop written here: RGBA32 to
// RGB565 conversion, and a bilinear half-size reduction (which on a 2:1 step averages 2 x 2 pixels). Then DXT1
// decoding throughput against memcpy of the same decoded size. Each pair is timed in the same iteration and
// reported as nanoseconds or megapixels per second next to each other; "ratio" > 1 is what the blitter's generality
// (any layout to any layout through an intermediate row) or the decoder costs over the baseline.

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/ImageBlitter.h"
#include "Runtime/Math/Color.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Must stay a multiple of 4: the halving loop pairs rows and columns, and DXT1 is sized in whole 4
// x 4 blocks.
const int kSize = 2048;

// Fills RGBA32 pixels with a pattern that depends on position. Each channel wraps at 256, so x =
// 300, y = 5 gives 44, 5, 41, 49.
std::vector<UInt8> MakePicture(int width, int height)
{
    std::vector<UInt8> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            UInt8* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = UInt8(x), p[1] = UInt8(y), p[2] = UInt8(x ^ y), p[3] = UInt8(x + y);
        }
    return pixels;
}

// Describes a vector as tightly packed rows: an RGB565 row of 2048 pixels takes 4096 bytes. The
// vector must already hold height such rows.
ImageBlitter::Surface Over(std::vector<UInt8>& pixels, int width, int height, TextureFormat format)
{
    return ImageBlitter::Surface(width, height, width * TextureFormatBytesPerPixel(format), GetImagePixelFormat(format),
                                 pixels.data());
}

// The baseline conversion: one pixel at a time, rounding each channel to its field.
void ConvertLoop(const std::vector<UInt8>& source, std::vector<UInt8>& destination, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const UInt8* p = &source[i * 4];
        // Adding 127 before dividing rounds to the nearest step. A red of 128 gives (3968 + 127) /
        // 255 = 16, where plain truncation would give 15.
        const UInt32 r = (p[0] * 31 + 127) / 255, g = (p[1] * 63 + 127) / 255, b = (p[2] * 31 + 127) / 255;
        // Red takes the top 5 bits, green the middle 6 and blue the low 5, so fields 16, 32, 16
        // pack to 0x8410.
        const UInt16 word = UInt16((r << 11) | (g << 5) | b);
        std::memcpy(&destination[i * 2], &word, 2);
    }
}

// The baseline reduction: the mean of each 2 x 2 square.
void HalveLoop(const std::vector<UInt8>& source, std::vector<UInt8>& destination, int width, int height)
{
    const int half = width / 2;
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < half; ++x)
            for (int c = 0; c < 4; ++c)
            {
                // Index of one channel in the square's upper left pixel. For x = 1, y = 1, c = 0
                // and a width of 2048 it is (4096 + 2) * 4 = 16392, and the row below starts 8192
                // bytes later.
                const std::size_t top = (static_cast<std::size_t>(2 * y) * width + 2 * x) * 4 + c;
                const std::size_t bottom = top + static_cast<std::size_t>(width) * 4;
                // The sum is done in int, so four bytes cannot overflow it, and the added 2 rounds
                // to nearest: 1, 2, 2, 1 gives 8 / 4 = 2.
                destination[(static_cast<std::size_t>(y) * half + x) * 4 + c] =
                    UInt8((source[top] + source[top + 4] + source[bottom] + source[bottom + 4] + 2) / 4);
            }
}

void BM_ConvertRGBA32ToRGB565(benchmark::State& state)
{
    std::vector<UInt8> source = MakePicture(kSize, kSize);
    // Both outputs are allocated before the loop, so neither side's time includes an allocation.
    std::vector<UInt8> blitted(static_cast<std::size_t>(kSize) * kSize * 2), looped(blitted.size());
    double blitterSeconds = 0, loopSeconds = 0;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        ImageBlitter::Blit(Over(blitted, kSize, kSize, kTexFormatRGB565), Over(source, kSize, kSize, kTexFormatRGBA32),
                           kImageBlitCopy);
        // Makes the compiler treat the written pixels as observed, so the work is not dropped or
        // moved past the clock reading.
        benchmark::ClobberMemory();
        // One reading ends the blitter's span and begins the loop's, so no time falls between the
        // two.
        const Clock::time_point middle = Clock::now();
        ConvertLoop(source, looped, kSize * kSize);
        benchmark::ClobberMemory();
        const Clock::time_point end = Clock::now();
        blitterSeconds += Seconds(middle - start);
        loopSeconds += Seconds(end - middle);
    }
    const double pixels = double(kSize) * kSize * double(state.iterations());
    state.counters["blitter_ns_per_pixel"] = blitterSeconds * 1e9 / pixels;
    state.counters["loop_ns_per_pixel"] = loopSeconds * 1e9 / pixels;
    state.counters["ratio"] = blitterSeconds / loopSeconds;
    // Compares every byte of the last iteration's outputs, so a change to the rounding in
    // ConvertLoop must keep matching the blitter's exactly.
    if (blitted != looped)
        state.SkipWithError("the blitter and the loop disagree");
}
BENCHMARK(BM_ConvertRGBA32ToRGB565)->Unit(benchmark::kMillisecond);

void BM_BilinearHalfSize(benchmark::State& state)
{
    std::vector<UInt8> source = MakePicture(kSize, kSize);
    std::vector<UInt8> blitted(static_cast<std::size_t>(kSize / 2) * (kSize / 2) * 4), looped(blitted.size());
    double blitterSeconds = 0, loopSeconds = 0;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        ImageBlitter::Blit(Over(blitted, kSize / 2, kSize / 2, kTexFormatRGBA32),
                           Over(source, kSize, kSize, kTexFormatRGBA32), kImageBlitBilinear);
        benchmark::ClobberMemory();
        const Clock::time_point middle = Clock::now();
        HalveLoop(source, looped, kSize, kSize);
        benchmark::ClobberMemory();
        const Clock::time_point end = Clock::now();
        blitterSeconds += Seconds(middle - start);
        loopSeconds += Seconds(end - middle);
    }
    // Counts destination pixels, 1024 * 1024 per iteration, not the four times as many that are
    // read.
    const double pixels = double(kSize / 2) * (kSize / 2) * double(state.iterations());
    state.counters["blitter_ns_per_pixel"] = blitterSeconds * 1e9 / pixels;
    state.counters["loop_ns_per_pixel"] = loopSeconds * 1e9 / pixels;
    state.counters["ratio"] = blitterSeconds / loopSeconds;
}
BENCHMARK(BM_BilinearHalfSize)->Unit(benchmark::kMillisecond);

void BM_DecodeDXT1(benchmark::State& state)
{
    const std::vector<UInt8> picture = MakePicture(kSize, kSize);
    // DXT1 keeps each 4 x 4 block in 8 bytes: 512 * 512 * 8 is 2 MiB, an eighth of the 16 MiB
    // picture.
    std::vector<UInt8> compressed(static_cast<std::size_t>(kSize / 4) * (kSize / 4) * 8);
    // Compression runs once, outside the timed loop; only decoding is measured.
    CompressImageDXT(kSize, kSize, picture.data(), compressed.data(), false, 0);
    std::vector<UInt8> decoded(picture.size()), copied(picture.size());
    double decodeSeconds = 0, copySeconds = 0;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        DecompressDXTImage(kTexFormatDXT1, kSize, kSize, compressed.data(), kSize, decoded.data());
        benchmark::ClobberMemory();
        const Clock::time_point middle = Clock::now();
        // Copies the original picture, which has the same byte count as the decoded one.
        std::memcpy(copied.data(), picture.data(), picture.size());
        benchmark::ClobberMemory();
        const Clock::time_point end = Clock::now();
        decodeSeconds += Seconds(middle - start);
        copySeconds += Seconds(end - middle);
    }
    const double megapixels = double(kSize) * kSize * double(state.iterations()) / 1e6;
    state.counters["decode_megapixels_per_s"] = megapixels / decodeSeconds;
    state.counters["memcpy_megapixels_per_s"] = megapixels / copySeconds;
    // Time over time, so it is the inverse of the two rates: decoding at a quarter of memcpy's
    // speed reports 4.
    state.counters["ratio"] = decodeSeconds / copySeconds;
}
BENCHMARK(BM_DecodeDXT1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
