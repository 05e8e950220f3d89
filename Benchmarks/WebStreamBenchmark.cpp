// Web streams and asset bundles against the plainest way to the same data. A 16 MB LZMA stream fed in 128 KB chunks
// through TavixWebStream into memory blocks, next to one LzmaDec_DecodeToBuf call over the same LZMA bytes into one
// buffer; and every one of a bundle's 500 assets loaded from an uncompressed bundle file, next to the same serialized
// file's objects loaded by the persistent manager from disk. Each "ratio" is the engine's time over the baseline's
// (the aim for both is 0.9 or below).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleCreation.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/TavixWebStream.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Testing/Player/SceneTestClasses.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeFixtures.h"
#include "Tools/DataForge/ForgeWebStream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

namespace lzma
{
// Including the C header inside a namespace keeps its type names out of the global one, while C
// linkage still lets the functions resolve to the library's symbols. Macros ignore namespaces,
// which is why LzmaDec_Construct and LZMA_PROPS_SIZE are used without the prefix.
extern "C"
{
#include "LzmaDec.h"
}
} // namespace lzma

namespace
{
using Clock = std::chrono::steady_clock;

void* LzmaAllocate(void*, size_t size)
{
    return ::operator new(size);
}

// Has to match LzmaAllocate, as blocks from operator new must return through operator delete. A
// null address does nothing.
void LzmaFree(void*, void* address)
{
    ::operator delete(address);
}

lzma::ISzAlloc kAllocator = {&LzmaAllocate, &LzmaFree};

// A 16 MB body of compressible, not trivial bytes, in one stored file.
std::vector<UInt8> SixteenMegabyteStream(std::size_t& decodedSize)
{
    std::vector<WebStreamForgeFile> files(1);
    files[0].name = "CustomAssetBundle-bench";
    files[0].bytes.resize(16u << 20);
    // A fixed start value makes the body identical on each run; the unsigned multiplication wraps
    // at 32 bits by definition.
    UInt32 state = 12345;
    for (std::size_t i = 0; i < files[0].bytes.size(); ++i)
    {
        state = state * 1103515245u + 12345u;
        // The top four bits give 0 to 15, and the low bits are avoided because they repeat with
        // short periods in such a generator. The second term shifts each 512-byte block by 0 to 6:
        // byte 1024 lies in block 2 and gets 2 added. Values stay within 0 to 21, which leaves
        // LZMA something to compress.
        files[0].bytes[i] = UInt8((state >> 28) + (i / 512) % 7);
    }
    WebStreamForgeOptions options;
    options.compressed = true;
    dynamic_array<UInt8> bytes(kMemTempAlloc);
    WriteWebStream(files, options, bytes);
    WebStreamHeader header;
    ParseWebStreamHeader(header, bytes.begin(), bytes.end());
    // The size comes from the written header, so the baseline's buffer matches what the stream
    // itself declares.
    decodedSize = header.levelEnds.back().uncompressedEnd;
    return std::vector<UInt8>(bytes.begin(), bytes.end());
}

void BM_LzmaStreamInChunksAgainstOneDecode(benchmark::State& state)
{
    std::size_t decodedSize = 0;
    const std::vector<UInt8> stream = SixteenMegabyteStream(decodedSize);
    WebStreamHeader header;
    ParseWebStreamHeader(header, stream.data(), stream.data() + stream.size());
    const UInt8* lzmaBody = stream.data() + header.headerSize;
    const std::size_t lzmaSize = stream.size() - header.headerSize;
    std::vector<UInt8> flat(decodedSize);
    constexpr std::size_t kChunk = 128 * 1024;

    double streamSeconds = 0, baselineSeconds = 0;
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        // The stream starts with no data and receives everything through FeedData. Retain is
        // paired with the Release after the check.
        TavixWebStream* webStream = TAVIX_NEW(TavixWebStream, kMemFile)(nullptr, 0);
        webStream->Retain();
        for (std::size_t at = 0; at < stream.size(); at += kChunk)
        {
            const std::size_t count = std::min(kChunk, stream.size() - at);
            // The last argument is true only for the chunk that reaches the end. A 300,000-byte
            // stream would go in as 131,072, 131,072 and 37,856 bytes, with the flag set on the
            // third.
            webStream->FeedData(stream.data() + at, UInt32(count), at + count == stream.size());
        }
        // Waiting belongs inside the timed span; otherwise decoding still in progress would go
        // uncounted.
        webStream->WaitForCompletion();
        Clock::time_point middle = Clock::now();
        if (!webStream->IsReady())
            state.SkipWithError("the stream did not decode");
        webStream->Release();

        // The clock is read afresh so that releasing the stream counts for neither side.
        Clock::time_point baselineStart = Clock::now();
        lzma::CLzmaDec decoder;
        LzmaDec_Construct(&decoder);
        // The decoder's properties are the first LZMA_PROPS_SIZE bytes of the body. The order is
        // fixed: Construct clears the pointers, Allocate reserves the tables and dictionary, and
        // Init resets the state before decoding.
        lzma::LzmaDec_Allocate(&decoder, lzmaBody, LZMA_PROPS_SIZE, &kAllocator);
        lzma::LzmaDec_Init(&decoder);
        lzma::SizeT out = flat.size();
        // The .lzma header takes 13 bytes, 5 of properties and 8 of uncompressed size, and the
        // compressed data follows. Both sizes are in-out values that the decoder overwrites, so
        // they are set again on each iteration.
        lzma::SizeT in = lzmaSize - 13;
        lzma::ELzmaStatus status;
        lzma::LzmaDec_DecodeToBuf(&decoder, flat.data(), &out, lzmaBody + 13, &in, lzma::LZMA_FINISH_END, &status);
        lzma::LzmaDec_Free(&decoder, &kAllocator);
        Clock::time_point end = Clock::now();
        benchmark::DoNotOptimize(flat.data());
        streamSeconds += Seconds(middle - start);
        baselineSeconds += Seconds(end - baselineStart);
    }
    // Rates use decoded bytes and decimal megabytes: 16,777,216 bytes in 0.1 s would be about 168
    // MB/s.
    state.counters["stream_MB_per_s"] = double(decodedSize) * double(state.iterations()) / streamSeconds / 1e6;
    state.counters["one_decode_MB_per_s"] = double(decodedSize) * double(state.iterations()) / baselineSeconds / 1e6;
    state.counters["ratio"] = streamSeconds / baselineSeconds;
}
BENCHMARK(BM_LzmaStreamInChunksAgainstOneDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kBundleAssetCount = 500;

// A data folder with one serialized file of 500 items and a bundle object naming each, stored twice: as a plain
// file and inside an uncompressed bundle file.
struct BundleData
{
    // The objects exist in memory only until they are serialized; both files are then written from
    // the same bytes, so the two loads differ in container, not content.
    BundleData()
    {
        folder = std::filesystem::temp_directory_path() / "tavix-webstream-benchmark";
        std::filesystem::create_directories(folder);
        StartTestClassRegistry({&RegisterSceneTestClasses, &RegisterClass_AssetBundle});
        SetBaseFolder(folder.string().c_str());

        std::vector<Object*> made;
        AssetBundle* bundle = NewResetObject<AssetBundle>();
        made.push_back(bundle);
        DataForge forge;
        // The bundle takes local ID 1 and item i takes i + 2, giving 2 to 501. The plain-file loop
        // relies on the same numbering.
        forge.AddObject(1, *bundle);
        for (int i = 0; i < kBundleAssetCount; ++i)
        {
            ForgeItem* item = NewResetObject<ForgeItem>();
            item->m_Name = "asset";
            for (SInt32 n = 0; n < 16; ++n)
                item->m_Numbers.push_back(n * i);
            made.push_back(item);
            forge.AddObject(SInt32(i + 2), *item);
            AssetInfo info;
            info.asset = PPtr<Object>(item);
            // All items share one m_Name, so the numbered key is what tells them apart. The
            // container has to be complete before WriteToMemory.
            bundle->m_Container.insert({EngineString("asset") + std::to_string(i).c_str(), info});
        }
        dynamic_array<UInt8> bytes(kMemTempAlloc);
        forge.WriteToMemory(DataForgeOptions(), bytes);
        // The originals must live until they are written. They go in reverse order, items before
        // the bundle that refers to them.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DestroyObjectInstance(*it);
        plainPath = JoinPath(folder.string().c_str(), "CustomAssetBundle-plain");
        WriteWholeFile(bytes.data(), bytes.size(), plainPath);
        bundlePath = JoinPath(folder.string().c_str(), "assets.bundle");
        WriteWebStreamToFile({{"CustomAssetBundle-bench", std::vector<UInt8>(bytes.begin(), bytes.end())}},
                             WebStreamForgeOptions(), bundlePath);
        manager = std::make_unique<PlayerPersistentManager>(2);
    }
    ~BundleData()
    {
        // The managers go before the folder, so nothing that reads from it is left when its files
        // are deleted.
        DestroyPreloadManager();
        manager.reset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    EngineString plainPath;
    EngineString bundlePath;
    std::unique_ptr<PlayerPersistentManager> manager;
};

bool ItemsOnly(Object& object, void*)
{
    return object.GetClassID() == ForgeItem::kClassID;
}

// Hooks are installed by address, so the table has static lifetime.
const AssetBundleHooks kItemHooks = {&ItemsOnly, nullptr, nullptr};

void BM_BundleAssetsAgainstPlainFile(benchmark::State& state)
{
    // Static because the library may call this function several times while choosing an iteration
    // count, and the files need building only once.
    static BundleData data;
    SetAssetBundleHooks(&kItemHooks);
    double bundleSeconds = 0, plainSeconds = 0;
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        AssetBundle* bundle = CreateAssetBundleFromFile(data.bundlePath);
        // A bundle that failed to open counts as zero assets, which ends in the error below
        // instead of a null dereference.
        const std::size_t loaded = bundle != nullptr ? bundle->LoadAllAssets(nullptr).size() : 0;
        Clock::time_point middle = Clock::now();
        if (loaded != std::size_t(kBundleAssetCount))
            state.SkipWithError("the bundle did not load every asset");
        // Unloading between the timed spans keeps its cost out of both and clears the way for the
        // next iteration's load.
        if (bundle != nullptr)
            UnloadAssetBundle(*bundle, true);

        Clock::time_point baselineStart = Clock::now();
        for (int i = 0; i < kBundleAssetCount; ++i)
            LoadObjectByInstanceID(data.manager->GetInstanceIDFromPathAndLocalID(data.plainPath, SInt32(i + 2)));
        Clock::time_point end = Clock::now();
        bundleSeconds += Seconds(middle - start);
        plainSeconds += Seconds(end - baselineStart);
        // The baseline is undone outside the timing too: the loaded objects are destroyed first,
        // then the stream and its serialized file are dropped, so that the next iteration has to
        // load again.
        EngineSet<SInt32> ids;
        data.manager->GetLoadedInstanceIDsAtPath(data.plainPath, ids);
        for (SInt32 id : ids)
            DestroyObjectInstance(Object::FindByInstanceID(id));
        data.manager->UnloadStream(data.plainPath);
        data.manager->UnloadUnusedSerializedFiles();
    }
    // Takes the hooks out again, so the item filter does not stay in force after this benchmark.
    SetAssetBundleHooks(nullptr);
    state.counters["bundle_ms"] = bundleSeconds * 1e3 / double(state.iterations());
    state.counters["plain_file_ms"] = plainSeconds * 1e3 / double(state.iterations());
    state.counters["ratio"] = bundleSeconds / plainSeconds;
}
BENCHMARK(BM_BundleAssetsAgainstPlainFile)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
