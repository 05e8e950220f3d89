// Downloads against the plainest transfer of the same bytes. A 64 MB body over loopback through WWW (its worker
// thread, the transfer callbacks, the growing buffer and the web-stream check of the first bytes), next to a bare
// easy transfer of the transfer library in the same program that writes into a buffer allocated up front. "ratio" is
// the bare transfer's time over the download's (the aim is 0.85 or above: the download within 15% of the bare one).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/Export/WWW/WWW.h"
#include "Testing/Http/LoopbackHttpServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBodySize = std::size_t(64) << 20;

struct BareBuffer
{
    std::vector<char> bytes;
    std::size_t size = 0;
};

std::size_t WriteBare(char* data, std::size_t size, std::size_t count, void* user)
{
    BareBuffer& buffer = *static_cast<BareBuffer*>(user);
    const std::size_t n = std::min(size * count, buffer.bytes.size() - buffer.size);
    std::memcpy(buffer.bytes.data() + buffer.size, data, n);
    buffer.size += n;
    return n;
}

void BM_DownloadAgainstBareTransfer(benchmark::State& state)
{
    LoopbackHttpServer server;
    LoopbackResponse response;
    response.body.resize(kBodySize);
    // Plain bytes that do not start like a web stream.
    for (std::size_t i = 0; i < kBodySize; ++i)
        response.body[i] = char('a' + (i * 7) % 23);
    server.SetResponse("/body", response);
    const std::string url = server.Url("/body");
    BareBuffer bare;
    bare.bytes.resize(kBodySize);

    double downloadSeconds = 0, bareSeconds = 0;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        WWW* www = CreateWWW(url.c_str(), nullptr, -1, WWWHeaders(), false, 0);
        www->Retain();
        www->BlockUntilDone();
        if (www->GetSize() != kBodySize || !www->GetError().empty())
            state.SkipWithError("the download did not deliver the body");
        www->Release();
        const Clock::time_point middle = Clock::now();

        bare.size = 0;
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBare);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bare);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        if (bare.size != kBodySize)
            state.SkipWithError("the bare transfer did not deliver the body");
        downloadSeconds += Seconds(middle - start);
        bareSeconds += SecondsSince(middle);
    }
    const double megabytes = double(kBodySize) * double(state.iterations()) / 1e6;
    state.counters["download_MB_per_s"] = megabytes / downloadSeconds;
    state.counters["bare_MB_per_s"] = megabytes / bareSeconds;
    state.counters["ratio"] = bareSeconds / downloadSeconds;
}
BENCHMARK(BM_DownloadAgainstBareTransfer)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

BENCHMARK_MAIN();
