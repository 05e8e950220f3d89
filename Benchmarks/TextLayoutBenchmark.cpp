// Text layout and the dynamic glyph cache, each next to the plain work it stands on, timed in the same iteration:
// - 1,000 distinct wrapped 80-character lines laid out by the GUI text generator (every one a cache miss, its mesh
//   built) against a plain loop over the same advance and kerning tables that only computes the pen positions and
//   line breaks; "ratio" is the generator's time over the loop's.
// - the first use of 500 glyphs through a fresh dynamic font (rasterised, turned where wide, packed, recorded)
//   against loading and rendering the same glyphs with the rasteriser directly; "ratio" is the cache's time over
//   the rasteriser's.

#include "Benchmarks/Support/BenchmarkClock.h"
#include "PlatformDependent/Linux/Font/NativeFontBackend.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tools/DataForge/ForgeBuiltinFont.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

void StartClasses()
{
    static const bool started = []
    {
        RegisterClass_Texture2D();
        RegisterClass_Mesh();
        RegisterClass_Font();
        InitializeAllClassRecords();
        SetGfxDevice(new NullGfxDevice());
        return true;
    }();
    (void)started;
}

constexpr int kLines = 1000;
constexpr int kLineLength = 80;
constexpr float kWrapWidth = 300.0f;

// A glyph-list font with varied advances and a kerning pair per twentieth combination of letters.
Font* NewTableFont(std::vector<float>& advances, std::map<std::pair<UInt16, UInt16>, float>& pairs)
{
    Font* font = NewResetObject<Font>();
    font->m_GridFont = false;
    font->m_LineSpacing = 16;
    advances.assign(128, 0.0f);
    for (UInt32 c = 32; c < 127; ++c)
    {
        CharacterInfo info;
        info.index = c;
        info.width = c == ' ' ? 4.0f : float(5 + c % 7);
        info.vert = Rectf(0, 0, info.width - 1, -12);
        info.uv = Rectf(c / 128.0f, 0.5f, 1 / 128.0f, 0.25f);
        font->m_CharacterRects.push_back(info);
        advances[c] = info.width;
    }
    for (UInt16 a = 'a'; a <= 'z'; ++a)
        for (UInt16 b = 'a'; b <= 'z'; ++b)
            if ((a * 31 + b) % 20 == 0)
                font->m_KerningValues[{a, b}] = pairs[{a, b}] = -1.0f;
    font->AwakeObject(kAwakeFromCode);
    return font;
}

std::vector<std::vector<UInt16>> MakeLines()
{
    std::mt19937 random(7);
    std::vector<std::vector<UInt16>> lines(kLines);
    for (auto& line : lines)
        for (int i = 0; i < kLineLength; ++i)
            line.push_back(random() % 6 == 0 ? UInt16(' ') : UInt16('a' + random() % 26));
    return lines;
}

// What any layout must do at the least: pen positions with kerning and greedy breaks at the wrap width.
float PlainLayout(const std::vector<UInt16>& text, const std::vector<float>& advances,
                  const std::map<std::pair<UInt16, UInt16>, float>& pairs, std::vector<float>& xs)
{
    float x = 0, y = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (i > 0)
        {
            auto found = pairs.find({text[i - 1], text[i]});
            if (found != pairs.end())
                x += found->second;
        }
        if (x + advances[text[i]] > kWrapWidth)
        {
            x = 0;
            y += 16;
        }
        xs[i] = x;
        x += advances[text[i]];
    }
    return y;
}

void BM_WrappedLinesThroughTheGenerator(benchmark::State& state)
{
    StartClasses();
    std::vector<float> advances;
    std::map<std::pair<UInt16, UInt16>, float> pairs;
    Font* font = NewTableFont(advances, pairs);
    const std::vector<std::vector<UInt16>> lines = MakeLines();
    std::vector<float> xs(kLineLength);
    double generatorSeconds = 0, plainSeconds = 0;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        for (const auto& line : lines)
        {
            TextMeshGenerator2& g =
                TextMeshGenerator2::Get(UTF16String(line.data(), int(line.size())), font, 0, kWrapWidth, 40.0f, 0, 0);
            benchmark::DoNotOptimize(&g);
        }
        const Clock::time_point middle = Clock::now();
        for (const auto& line : lines)
            benchmark::DoNotOptimize(PlainLayout(line, advances, pairs, xs));
        const Clock::time_point end = Clock::now();
        generatorSeconds += Seconds(middle - start);
        plainSeconds += Seconds(end - middle);
        state.PauseTiming();
        TextMeshGenerator2::Flush();
        state.ResumeTiming();
    }
    const double iterations = double(state.iterations());
    state.counters["generator_ms"] = generatorSeconds * 1e3 / iterations;
    state.counters["plain_ms"] = plainSeconds * 1e3 / iterations;
    state.counters["ratio"] = plainSeconds > 0 ? generatorSeconds / plainSeconds : 0;
    DestroyObjectInstance(font);
}
BENCHMARK(BM_WrappedLinesThroughTheGenerator)->Unit(benchmark::kMillisecond);

// 500 characters the face has: Latin, Latin-1, Latin Extended-A, Greek and Cyrillic.
std::vector<UInt16> GlyphSet(FT_Face face)
{
    std::vector<UInt16> characters;
    for (UInt32 c = 0x21; c < 0x500 && characters.size() < 500; ++c)
        if ((c < 0x7F || c > 0xA0) && FT_Get_Char_Index(face, c) != 0)
            characters.push_back(UInt16(c));
    return characters;
}

void BM_FirstUseOfGlyphsThroughTheCache(benchmark::State& state)
{
    StartClasses();
    std::ifstream in(kBuiltinFontFaceFile, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (bytes.empty() || FT_Init_FreeType(&library) != 0 ||
        FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0, &face) !=
            0)
    {
        state.SkipWithError("the face file cannot be read");
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, kBuiltinFontSize);
    const std::vector<UInt16> characters = GlyphSet(face);
    double cacheSeconds = 0, directSeconds = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Font* font = NewResetObject<Font>();
        font->m_ConvertCase = Font::kDynamicFont;
        font->m_GridFont = false;
        font->m_FontSize = kBuiltinFontSize;
        font->m_FontNames.push_back("DejaVu Sans");
        font->m_FontData.assign(bytes.data(), bytes.data() + bytes.size());
        Texture2D* texture = NewResetObject<Texture2D>();
        font->SetTexture(texture);
        font->AwakeObject(kAwakeFromCode);
        state.ResumeTiming();

        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(font->CacheDynamicCharacters(characters.data(), int(characters.size()), 0, 0));
        const Clock::time_point middle = Clock::now();
        for (UInt16 c : characters)
        {
            FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
        const Clock::time_point end = Clock::now();
        cacheSeconds += Seconds(middle - start);
        directSeconds += Seconds(end - middle);

        state.PauseTiming();
        DestroyObjectInstance(font);
        DestroyObjectInstance(texture);
        state.ResumeTiming();
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    const double iterations = double(state.iterations());
    state.counters["glyphs"] = double(characters.size());
    state.counters["cache_ms"] = cacheSeconds * 1e3 / iterations;
    state.counters["direct_ms"] = directSeconds * 1e3 / iterations;
    state.counters["ratio"] = directSeconds > 0 ? cacheSeconds / directSeconds : 0;
}
BENCHMARK(BM_FirstUseOfGlyphsThroughTheCache)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
