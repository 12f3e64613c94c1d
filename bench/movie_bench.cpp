// Rewriting the subtitles of a 256 MB movie with 100,000 subtitle chunks against a dictionary
// that holds half of their keys, in memory and through the streaming rewriter, beside plain
// copies of the same bytes. The ratios of the rewrites to the copies are printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dict/key_index.h"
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
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                times_[run.benchmark_name()] = {run.GetAdjustedRealTime(),
                                                run.GetAdjustedCPUTime()};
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
    }

  private:
    std::map<std::string, std::pair<double, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
