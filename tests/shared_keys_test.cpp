// The tally of keys shared by different texts against a reference model (a std::map of every
// key's texts and entries): random walks in which entries repeat layouts (the same keys) with the
// same or other texts, large enough that the tally's table grows many times, listed with every
// limit, through the first look alone and then the second.
#include "translation/shared_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using rpkg::cli::SharedKeys;

struct Walked {
    std::uint64_t entry;
    std::string key, text;
};

// Each entry takes one of `layouts` layouts, whose subtitles have the keys "L<layout>/<i>", and
// per subtitle one of `texts` texts ("t0", ...): few texts make most keys shared by the same text.
std::vector<Walked> RandomWalk(unsigned seed, int entries, int layouts, int subtitles, int texts) {
    std::mt19937 random(seed);
    std::vector<Walked> walk;
    for (int e = 0; e < entries; ++e) {
        const int layout = static_cast<int>(random() % layouts);
        for (int i = 0; i < subtitles; ++i) {
            walk.push_back({0x1000u + static_cast<std::uint64_t>(e),
                            "L" + std::to_string(layout) + "/" + std::to_string(i),
                            "t" + std::to_string(random() % texts)});
        }
    }
    return walk;
}

// What the tally should find: per key its texts in the order first seen, with their entries.
struct Model {
    struct Key {
        std::vector<std::pair<std::string, std::vector<std::uint64_t>>> texts;
        std::size_t subtitles = 0;
        std::size_t foundAt = 0;  // the place in the walk of its second text
    };
    std::map<std::string, Key> keys;

    explicit Model(const std::vector<Walked>& walk) {
        std::size_t place = 0;
        for (const Walked& w : walk) {
            ++place;
            Key& k = keys[w.key];
            ++k.subtitles;
            auto t = k.texts.begin();
            while (t != k.texts.end() && t->first != w.text) ++t;
            if (t == k.texts.end()) {
                k.texts.push_back({w.text, {}});
                t = k.texts.end() - 1;
                if (k.texts.size() == 2) k.foundAt = place;
            }
            t->second.push_back(w.entry);
        }
    }
};

TEST(SharedKeysTest, AgreesWithTheModel) {
    struct Case {
        unsigned seed;
        int entries, layouts, subtitles, texts;
    };
    const Case cases[] = {
        {1, 40, 3, 30, 2},      // most keys shared, by few texts
        {2, 300, 200, 25, 1},   // one text: nothing shared, the table grows past 3000 keys
        {3, 200, 150, 20, 40},  // many keys met once or twice
        {4, 1, 1, 500, 3},      // one movie: every key once
    };
    for (const Case& c : cases) {
        const std::vector<Walked> walk =
            RandomWalk(c.seed, c.entries, c.layouts, c.subtitles, c.texts);
        const Model model(walk);
        std::vector<std::pair<std::size_t, std::string>> shared;  // (found at, key)
        std::size_t subtitles = 0;
        for (const auto& [key, k] : model.keys) {
            if (k.texts.size() < 2) continue;
            shared.emplace_back(k.foundAt, key);
            subtitles += k.subtitles;
        }
        std::sort(shared.begin(), shared.end());
        for (std::size_t limit : {std::size_t{0}, std::size_t{3}, SIZE_MAX}) {
            const std::string what = "seed " + std::to_string(c.seed) + ", limit " +
                                     (limit == SIZE_MAX ? "all" : std::to_string(limit));
            SharedKeys tally(limit);
            for (const Walked& w : walk) tally.Add(w.entry, w.key, w.text.data(), w.text.size());
            EXPECT_EQ(tally.Keys(), shared.size()) << what;
            EXPECT_EQ(tally.Subtitles(), subtitles) << what;
            const std::size_t listed = std::min(limit, shared.size());
            ASSERT_EQ(tally.Listed().size(), listed) << what;
            EXPECT_EQ(tally.NeedsSecondLook(), listed > 0) << what;
            for (const Walked& w : walk) {
                if (!tally.AddAgain(w.entry, w.key, w.text.data(), w.text.size())) break;
            }
            EXPECT_FALSE(tally.NeedsSecondLook()) << what;
            for (std::size_t i = 0; i < listed; ++i) {
                const SharedKeys::Key& got = tally.Listed()[i];
                const Model::Key& want = model.keys.at(shared[i].second);
                ASSERT_EQ(got.key, shared[i].second) << what << ", listed " << i;
                ASSERT_EQ(got.texts.size(), want.texts.size()) << what << ", " << got.key;
                for (std::size_t t = 0; t < want.texts.size(); ++t) {
                    EXPECT_TRUE(got.texts[t].kept) << what << ", " << got.key;
                    EXPECT_EQ(got.texts[t].gbk, want.texts[t].first) << what << ", " << got.key;
                    EXPECT_EQ(got.texts[t].entries, want.texts[t].second)
                        << what << ", " << got.key << ", text " << t;
                    EXPECT_EQ(got.texts[t].subtitles, want.texts[t].second.size())
                        << what << ", " << got.key;
                }
            }
        }
    }
}

// Without the second look, the listing still counts the subtitles of the first text and names
// the entries seen after the key was found shared.
TEST(SharedKeysTest, FirstLookAlone) {
    SharedKeys tally(10);
    const Walked walk[] = {
        {1, "k", "A"}, {2, "j", "x"}, {3, "k", "A"}, {4, "k", "B"}, {5, "k", "A"}, {6, "j", "x"},
    };
    for (const Walked& w : walk) tally.Add(w.entry, w.key, w.text.data(), w.text.size());
    ASSERT_EQ(tally.Listed().size(), 1u);
    const SharedKeys::Key& k = tally.Listed()[0];
    ASSERT_EQ(k.texts.size(), 2u);
    EXPECT_FALSE(k.texts[0].kept);
    EXPECT_EQ(k.texts[0].subtitles, 3u);
    EXPECT_EQ(k.texts[0].entries, std::vector<std::uint64_t>{5});
    EXPECT_EQ(k.texts[1].gbk, "B");
    const std::vector<std::string> lines = rpkg::cli::SharedKeysLines(tally);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2],
              "    a text not kept: 2 subtitles before the key was found shared, then entry "
              "0000000000000005h");
}

}  // namespace
