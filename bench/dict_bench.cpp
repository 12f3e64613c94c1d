// Dictionary parse and lookup speed, each reported beside a baseline that does the least the
// same job can do: the parse beside a plain memcpy of the same bytes, Find beside
// std::lower_bound over the same ENG texts. The ratios are the numbers to watch; absolute times
// depend on the machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "rpkgpatch/string_dict.h"
#include "support/dict_builder.h"

namespace {

using rpkgpatch::MVTStringDict;
using rpkgpatch::dicttest::DictRecord;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// A sorted dictionary text of about targetBytes, with subtitle-like keys, GBK CHI texts and
// short remarks.
const std::string& HundredMegabyteText() {
    static const std::string text = [] {
        constexpr std::size_t kTarget = 100u * 1000u * 1000u;
        std::mt19937 rng(1);
        std::string chi;
        for (int c = 0; c < 20; ++c) {
            chi += static_cast<char>(0xb0 + rng() % 0x40);
            chi += static_cast<char>(0xa1 + rng() % 0x5e);
        }
        std::string out = rpkgpatch::dicttest::kSampleHeader;
        out.reserve(kTarget + 4096);
        char key[160];
        for (std::size_t i = 0; out.size() < kTarget; ++i) {
            std::snprintf(key, sizeof key,
                          "base=%08zXh,%08zu:%08Xh,%08Xh,%08Xh,%08Xh,%08Xh,%08Xh,lng=%08Xh,%08Xh",
                          i, i * 7, static_cast<unsigned>(rng()), 0x20u, 0x1u,
                          static_cast<unsigned>(rng() % 4096), 0u, 0u, 1u, 0u);
            out += rpkgpatch::dicttest::RecordText(i, {key, chi, "note"});
        }
        out += rpkgpatch::dicttest::kEndLine;
        return out;
    }();
    return text;
}

void BM_ParseText(benchmark::State& state) {
    const std::string& text = HundredMegabyteText();
    std::unique_ptr<char[]> warm(new char[text.size()]);
    std::memset(warm.get(), 0, text.size());
    double parseSeconds = 0;
    double copySeconds = 0;
    double freshCopySeconds = 0;
    std::uint32_t records = 0;
    for (auto _ : state) {
        MVTStringDict dict;
        auto start = Clock::now();
        records = dict.LoadFromTXTBufferA(text.c_str());
        parseSeconds += Seconds(start);
        state.PauseTiming();
        start = Clock::now();
        std::memcpy(warm.get(), text.data(), text.size());
        benchmark::ClobberMemory();
        copySeconds += Seconds(start);
        // The parse copies into a freshly allocated pool, so also time a copy into fresh pages.
        start = Clock::now();
        {
            std::unique_ptr<char[]> fresh(new char[text.size() + 4]);
            std::memcpy(fresh.get(), text.data(), text.size());
            benchmark::DoNotOptimize(fresh.get());
            benchmark::ClobberMemory();
        }
        freshCopySeconds += Seconds(start);
        state.ResumeTiming();
    }
    if (records == 0) state.SkipWithError("the generated text did not parse");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["records"] = records;
    state.counters["parse_vs_memcpy"] = parseSeconds / copySeconds;
    state.counters["parse_vs_alloc_memcpy"] = parseSeconds / freshCopySeconds;
}
BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond)->Iterations(8);

// One million records with 20-byte keys; the text stays under the 200,000,000-byte limit.
struct MillionRecords {
    MVTStringDict dict;
    std::vector<std::string_view> keys;  // the dictionary's own ENG texts, in order
    MillionRecords() {
        constexpr std::size_t kRecords = 1000000;
        std::mt19937_64 rng(2);
        std::vector<std::string> engs;
        engs.reserve(kRecords);
        const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        while (engs.size() < kRecords) {
            std::string key(20, ' ');
            for (char& c : key) c = alphabet[rng() % 36];
            engs.push_back(std::move(key));
        }
        std::sort(engs.begin(), engs.end());
        engs.erase(std::unique(engs.begin(), engs.end()), engs.end());
        std::string text = rpkgpatch::dicttest::kSampleHeader;
        text.reserve(engs.size() * 200);
        for (std::size_t i = 0; i < engs.size(); ++i) {
            text += rpkgpatch::dicttest::RecordText(i, {engs[i], "\xd6\xd0\xce\xc4", ""});
        }
        text += rpkgpatch::dicttest::kEndLine;
        if (dict.LoadFromTXTBufferA(text.c_str()) != engs.size()) std::abort();
        for (std::uint32_t i = 0; i < dict.entryCount; ++i) {
            keys.emplace_back(dict.entries[i].eng, dict.entries[i].engLen);
        }
    }
};

void BM_FindRandom(benchmark::State& state) {
    static MillionRecords data;
    constexpr std::size_t kBatch = 4096;
    std::mt19937 rng(3);
    // Query strings are copies, so neither search reads the key from the dictionary's pool.
    std::vector<std::string> queries(kBatch);
    auto refill = [&] {
        for (std::string& q : queries) q = std::string(data.keys[rng() % data.keys.size()]);
    };
    double findSeconds = 0;
    double lowerBoundSeconds = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        refill();
        state.ResumeTiming();
        auto start = Clock::now();
        for (const std::string& q : queries) hits += data.dict.Find(q.c_str()) != nullptr;
        findSeconds += Seconds(start);
        state.PauseTiming();
        refill();  // fresh keys, so the baseline does not run on lines the Find batch warmed
        start = Clock::now();
        for (const std::string& q : queries) {
            auto it = std::lower_bound(data.keys.begin(), data.keys.end(), std::string_view(q));
            hits += it != data.keys.end() && *it == q;
        }
        lowerBoundSeconds += Seconds(start);
        state.ResumeTiming();
    }
    if (hits != 2 * kBatch * state.iterations()) state.SkipWithError("a stored key was missed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
    state.counters["records"] = static_cast<double>(data.keys.size());
    state.counters["find_ns"] = findSeconds * 1e9 / (state.iterations() * kBatch);
    state.counters["lower_bound_ns"] = lowerBoundSeconds * 1e9 / (state.iterations() * kBatch);
    state.counters["find_vs_lower_bound"] = findSeconds / lowerBoundSeconds;
}
BENCHMARK(BM_FindRandom)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
