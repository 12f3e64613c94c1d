// Rewriting the subtitles of a 256 MB movie with 100,000 subtitle chunks against a dictionary
// that holds half of their keys, in memory and through the streaming rewriter, beside plain
// copies of the same bytes; and the subtitle lookups alone, batched and one key at a time. The
// ratios of the rewrites to the copies and of the batched lookups to the single ones are printed
// at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "package/key_index.h"
#include "rpkgpatch/byte_buffer.h"
#include "rpkgpatch/movie_subtitles.h"
#include "rpkgpatch/string_dict.h"
#include "support/dict_builder.h"

namespace {

using rpkgpatch::ByteBuffer;
using rpkgpatch::MVTStringDict;

constexpr std::uint32_t kMovieBytes = 256u << 20;
constexpr std::uint32_t kSubtitles = 100000;

void PutBE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void PutLE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A movie shaped like the real ones: a "CRID" chunk, then video chunks with a subtitle chunk
// after each; the video chunks take up the bulk of the bytes.
struct Fixture {
    ByteBuffer movie{kMovieBytes};
    MVTStringDict dict;
    std::uint32_t keys = 0;

    Fixture() {
        std::uint8_t* p = movie.data;
        std::uint32_t at = 0;
        auto chunk = [&](const char* tag, std::uint32_t length) {
            std::memcpy(p + at, tag, 4);
            PutBE32(p + at + 4, length);
            std::uint8_t* body = p + at + 8;
            at += length + 8;
            return body;
        };
        chunk("CRID", 0x18);
        std::uint32_t seed = 12345;
        auto next = [&] { return seed = seed * 1103515245u + 12345u; };
        const std::uint32_t videoBytes = (kMovieBytes - 32 - kSubtitles * (8 + 128)) / kSubtitles;
        for (std::uint32_t i = 0; i < kSubtitles; ++i) {
            std::uint8_t* video = chunk("@SFV", videoBytes - 8);
            std::memset(video, static_cast<int>(i & 0xFF), videoBytes - 8);
            std::uint8_t* body = chunk("@SBT", 120);
            PutLE32(body + 0, 0x1800);
            PutLE32(body + 8, next());
            PutLE32(body + 12, 0x7530);
            PutLE32(body + 28, 1000);
            PutLE32(body + 32, i * 3000);
            PutLE32(body + 36, 2500 + next() % 1000);
            const std::uint32_t textLength = 20 + next() % 50;
            PutLE32(body + 40, textLength + 1);
            std::memset(body + 44, 'a' + i % 26, textLength);
        }
        chunk("@SFV", kMovieBytes - at - 8);  // the rest, so that the chunks end with the data

        std::vector<std::string> eng;
        rpkgpatch::ForEachSubtitleChunk(movie, [&](const rpkgpatch::SubtitleChunk& c) {
            if (c.keyIndex % 2 == 0) eng.push_back(c.key);
        });
        std::sort(eng.begin(), eng.end());
        std::string text = "bench\r\n";
        for (std::size_t i = 0; i < eng.size(); ++i) {
            text += rpkgpatch::dicttest::RecordText(
                i, {eng[i], std::string(10 + i % 60, static_cast<char>(0xB0 + i % 16)), ""});
        }
        keys = dict.LoadFromTXTBufferA(text.c_str());
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void BM_RewriteMovie(benchmark::State& state) {
    Fixture& f = TheFixture();
    std::uint32_t translated = 0;
    for (auto _ : state) {
        rpkgpatch::RewrittenMovie out = rpkgpatch::MovieSubtitleRewriter(f.movie, f.dict);
        benchmark::DoNotOptimize(out.output.data);
        translated = out.translatedChunks;
    }
    state.counters["translated"] = translated;
    state.counters["records"] = f.keys;
    state.SetBytesProcessed(std::int64_t{state.iterations()} * f.movie.length);
}
BENCHMARK(BM_RewriteMovie)->Unit(benchmark::kMillisecond)->UseRealTime();

// The movie as the patch call rewrites it: through the streaming rewriter's window, the keys
// looked up a batch at a time through the hash index, the output appended to a buffer whose
// pages are already in use (the call's write buffer). The data goes through memory twice, into
// the window and out of it, as the call reads it from the package and writes it out.
void BM_StreamMovie(benchmark::State& state) {
    Fixture& f = TheFixture();
    struct Stream : rpkgpatch::MovieStream {
        const ByteBuffer& movie;
        std::vector<std::uint8_t> out;
        std::size_t used = 0;
        explicit Stream(const ByteBuffer& m) : movie(m), out(m.length + (16u << 20)) {}
        void Read(std::uint32_t offset, std::uint8_t* dst, std::uint32_t n) override {
            std::memcpy(dst, movie.data + offset, n);
        }
        void Write(const std::uint8_t* bytes, std::uint32_t n) override {
            std::memcpy(out.data() + used, bytes, n);
            used += n;
        }
        void Pass(std::uint32_t offset, std::uint32_t n) override { Write(movie.data + offset, n); }
    } stream(f.movie);
    const rpkgpatch::KeyIndex index(f.dict);
    rpkgpatch::MovieStreamRewriter rewriter;
    const rpkgpatch::MovieStreamRewriter::Lookup lookup =
        [&index](const char* const* keys, std::size_t n, const rpkgpatch::DictEntry** found) {
            index.FindAll(keys, n, found);
        };
    std::uint32_t translated = 0;
    for (auto _ : state) {
        stream.used = 0;
        translated = rewriter.Rewrite(f.movie.length, lookup, stream).translatedChunks;
        benchmark::ClobberMemory();
    }
    state.counters["translated"] = translated;
    state.SetBytesProcessed(std::int64_t{state.iterations()} * f.movie.length);
}
BENCHMARK(BM_StreamMovie)->Unit(benchmark::kMillisecond)->UseRealTime();

// The subtitle lookups of the patch call on their own: a stream of 200,000 subtitle keys
// against a dictionary of 50,000 records, through the same hash index, batched as the streaming
// rewriter hands them over (KeyIndex::FindAll, which requests the slots, records and texts of a
// whole batch from memory before comparing any) and one key at a time (KeyIndex::Find).
//
// The keys are those of 250 movies of 200 subtitle chunks, each movie in four entries, so that
// the stream walks every movie's chunks in order, the movies in a different order each time.
// The dictionary translates nine chunks in ten and holds 5,000 keys of no movie besides.
struct LookupFixture {
    static constexpr std::uint32_t kMovies = 250;
    static constexpr std::uint32_t kChunks = 200;
    static constexpr std::uint32_t kPasses = 4;
    // The batch the streaming rewriter hands to its lookup.
    static constexpr std::size_t kBatch = 32;

    MVTStringDict dict;
    std::vector<std::string> movieKeys;  // movie by movie, chunk by chunk
    std::vector<const char*> stream;
    std::vector<const rpkgpatch::DictEntry*> expected;
    std::uint32_t records = 0;
    std::size_t found = 0;

    LookupFixture() {
        std::uint32_t seed = 424242;
        auto next = [&] { return seed = seed * 1103515245u + 12345u; };
        char key[rpkgpatch::kSubtitleKeyBufferSize];
        std::vector<std::string> eng;
        for (std::uint32_t m = 0; m < kMovies; ++m) {
            std::uint32_t offset = 0x40 + next() % 0x1000;
            for (std::uint32_t c = 0; c < kChunks; ++c) {
                offset += 0x2000 + next() % 0x20000;
                const std::uint32_t words[rpkgpatch::kSubtitleKeyWords] = {
                    0x1800, 0,        next() & 0x3FFFFFFF, 30000, 0, 0, m % 8,
                    1000,   c * 2000, 1500 + next() % 3000};
                rpkgpatch::FormatSubtitleKey(key, offset, c + 1, words);
                movieKeys.emplace_back(key);
                if (c % 10 != 9) eng.emplace_back(key);
            }
        }
        for (std::uint32_t i = 0; i < 5000; ++i) {
            const std::uint32_t words[rpkgpatch::kSubtitleKeyWords] = {
                0x1800, 0, next() & 0x3FFFFFFF, 30000, 0, 0, 0, 1000, 0, 2000};
            rpkgpatch::FormatSubtitleKey(key, 0x40 + next() % 0x1000000, 1 + next() % 200, words);
            eng.emplace_back(key);
        }
        std::sort(eng.begin(), eng.end());
        eng.erase(std::unique(eng.begin(), eng.end()), eng.end());
        std::string text = "bench\r\n";
        for (std::size_t i = 0; i < eng.size(); ++i) {
            text += rpkgpatch::dicttest::RecordText(
                i, {eng[i], std::string(10 + i % 60, static_cast<char>(0xB0 + i % 16)), ""});
        }
        records = dict.LoadFromTXTBufferA(text.c_str());

        std::vector<std::uint32_t> order(kMovies);
        for (std::uint32_t pass = 0; pass < kPasses; ++pass) {
            for (std::uint32_t m = 0; m < kMovies; ++m) order[m] = m;
            for (std::uint32_t m = kMovies - 1; m > 0; --m) {
                std::swap(order[m], order[next() % (m + 1)]);
            }
            for (std::uint32_t m : order) {
                for (std::uint32_t c = 0; c < kChunks; ++c) {
                    stream.push_back(movieKeys[m * kChunks + c].c_str());
                }
            }
        }
        for (const char* k : stream) {
            expected.push_back(dict.Find(k));
            if (expected.back() != nullptr) ++found;
        }
    }
};

LookupFixture& TheLookupFixture() {
    static LookupFixture fixture;
    return fixture;
}

// Both lookups must answer as the dictionary's own search does, or their times mean nothing.
bool SameAnswers(benchmark::State& state, const std::vector<const rpkgpatch::DictEntry*>& found,
                 const LookupFixture& f) {
    if (found == f.expected) return true;
    state.SkipWithError("the lookups answered otherwise than the dictionary's search");
    return false;
}

// Looks the whole key stream up through one index with lookUp(index, keys, n, found), checks
// the answers against the dictionary's own and reports the figures both lookups share.
template <typename LookUp>
void MeasureLookups(benchmark::State& state, LookUp&& lookUp) {
    LookupFixture& f = TheLookupFixture();
    const rpkgpatch::KeyIndex index(f.dict);
    if (!index.Indexed()) {
        state.SkipWithError("the dictionary could not be indexed");
        return;
    }
    std::vector<const rpkgpatch::DictEntry*> found(f.stream.size());
    for (auto _ : state) {
        lookUp(index, f.stream.data(), f.stream.size(), found.data());
        benchmark::ClobberMemory();
    }
    if (!SameAnswers(state, found, f)) return;
    state.counters["records"] = f.records;
    state.counters["found"] = static_cast<double>(f.found);
    state.SetItemsProcessed(std::int64_t{state.iterations()} *
                            static_cast<std::int64_t>(f.stream.size()));
}

void BM_LookupBatched(benchmark::State& state) {
    MeasureLookups(state, [](const rpkgpatch::KeyIndex& index, const char* const* keys,
                             std::size_t n, const rpkgpatch::DictEntry** found) {
        for (std::size_t i = 0; i < n; i += LookupFixture::kBatch) {
            index.FindAll(keys + i, std::min(LookupFixture::kBatch, n - i), found + i);
        }
    });
}
BENCHMARK(BM_LookupBatched)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LookupSingle(benchmark::State& state) {
    MeasureLookups(state, [](const rpkgpatch::KeyIndex& index, const char* const* keys,
                             std::size_t n, const rpkgpatch::DictEntry** found) {
        for (std::size_t i = 0; i < n; ++i) found[i] = index.Find(keys[i]);
    });
}
BENCHMARK(BM_LookupSingle)->Unit(benchmark::kMillisecond)->UseRealTime();

// The copy into a buffer whose pages are already in use.
void BM_MemcpyMovie(benchmark::State& state) {
    Fixture& f = TheFixture();
    std::vector<std::uint8_t> target(f.movie.length);
    for (auto _ : state) {
        std::memcpy(target.data(), f.movie.data, f.movie.length);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t{state.iterations()} * f.movie.length);
}
BENCHMARK(BM_MemcpyMovie)->Unit(benchmark::kMillisecond)->UseRealTime();

// The copy into a fresh buffer, as every rewrite makes one.
void BM_MemcpyMovieFreshBuffer(benchmark::State& state) {
    Fixture& f = TheFixture();
    for (auto _ : state) {
        ByteBuffer target(f.movie.length);
        std::memcpy(target.data, f.movie.data, f.movie.length);
        benchmark::DoNotOptimize(target.data);
    }
    state.SetBytesProcessed(std::int64_t{state.iterations()} * f.movie.length);
}
BENCHMARK(BM_MemcpyMovieFreshBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the rewrite's time over each copy's, in wall-clock and in CPU time (the latter is
// steadier on a machine shared with other work).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions, the median of a benchmark's runs stands for it.
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type == Run::RT_Iteration && medians_.count(name) == 0) || median) {
                times_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
                if (median) medians_.insert(name);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        for (const char* rewriter : {"BM_RewriteMovie/real_time", "BM_StreamMovie/real_time"}) {
            const auto rewrite = times_.find(rewriter);
            if (rewrite == times_.end()) continue;
            for (const char* copy :
                 {"BM_MemcpyMovie/real_time", "BM_MemcpyMovieFreshBuffer/real_time"}) {
                const auto it = times_.find(copy);
                if (it == times_.end() || it->second.first <= 0 || it->second.second <= 0) {
                    continue;
                }
                std::printf("%s / %s: %.2f (CPU time %.2f)\n", rewriter, copy,
                            rewrite->second.first / it->second.first,
                            rewrite->second.second / it->second.second);
            }
        }
        const auto batched = times_.find("BM_LookupBatched/real_time");
        const auto single = times_.find("BM_LookupSingle/real_time");
        if (batched != times_.end() && single != times_.end() && single->second.first > 0 &&
            single->second.second > 0) {
            std::printf("BM_LookupBatched / BM_LookupSingle: %.2f (CPU time %.2f)\n",
                        batched->second.first / single->second.first,
                        batched->second.second / single->second.second);
        }
    }

  private:
    std::map<std::string, std::pair<double, double>> times_;
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Colours only on a terminal: a reporter of one's own does not read --benchmark_color.
    RatioReporter reporter(::isatty(STDOUT_FILENO) != 0
                               ? benchmark::ConsoleReporter::OO_ColorTabular
                               : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
