// The arithmetic of --shard and the lines of --report, through zolt's own functions.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "zolt/job_report.h"
#include "zolt/shard.h"

namespace {

TEST(Shard, ReadsKOfN)
{
    // k counts from zero, so 2/3 is the last part of three and 3/3 is refused; the final case has
    // numbers too large for a 32-bit int.
    struct {
        const char* text;
        bool ok;
        int k, n;
    } cases[] = {
        {"0/1", true, 0, 1},   {"2/3", true, 2, 3},   {"41/100", true, 41, 100}, {"3/3", false, 0, 0},
        {"0/0", false, 0, 0},  {"-1/3", false, 0, 0}, {"1/", false, 0, 0},       {"/3", false, 0, 0},
        {"1/3x", false, 0, 0}, {"1 /3", false, 0, 0}, {"99999999999/99999999999", false, 0, 0},
    };
    for (const auto& c : cases) {
        int k = -1, n = -1;
        EXPECT_EQ(parseShard(c.text, k, n), c.ok) << c.text;
        // After a refusal only the return value is checked, so the test sets no rule for what k
        // and n then hold.
        if (c.ok) {
            EXPECT_TRUE(k == c.k && n == c.n) << c.text;
        }
    }
}

TEST(Shard, PartsAreDisjointCoverEveryNameAndIgnoreTheOrderGiven)
{
    std::vector<std::string> names;
    // 7919 shares no factor with 1000, so the 100 names are distinct, and they come unsorted: 0,
    // 919, 838 and so on.
    for (int i = 0; i < 100; ++i) names.push_back("catalogue/" + std::to_string(i * 7919 % 1000) + ".flac");
    names.push_back(names[5]);  // a name given twice
    std::vector<std::string> shuffled = names;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    // With 150 parts for 100 distinct names, some parts must come out empty.
    for (int n : {1, 3, 7, 100, 150}) {
        std::vector<std::string> all;
        for (int k = 0; k < n; ++k) {
            std::vector<std::string> part, again;
            for (std::size_t i : shardOf(names, k, n)) part.push_back(names[i]);
            // The indices refer to the list that was passed in, so they are looked up in shuffled,
            // not in names.
            for (std::size_t i : shardOf(shuffled, k, n)) again.push_back(shuffled[i]);
            EXPECT_EQ(part, again) << k << "/" << n;
            EXPECT_TRUE(std::is_sorted(part.begin(), part.end()));
            // Balanced: the distinct names dealt out in turn.
            std::vector<std::string> once = part;
            std::size_t distinct = std::size_t(std::unique(once.begin(), once.end()) - once.begin());
            // The bound is 100 / n rounded up: 15 for n = 7, 1 for n = 150. Repeats are dropped
            // first, since the doubled name could push a part past it.
            EXPECT_LE(distinct, std::size_t((100 + n - 1) / n)) << k << "/" << n;
            all.insert(all.end(), part.begin(), part.end());
        }
        std::sort(all.begin(), all.end());
        std::vector<std::string> expected = names;
        std::sort(expected.begin(), expected.end());
        // Comparing sorted lists with repeats kept catches a name that is lost as well as one
        // dealt to two parts.
        EXPECT_EQ(all, expected) << n;
    }
}

TEST(Report, LinesAreJsonWhateverTheNames)
{
    ReportLine line;
    line.input = "a \"b\"\\c\td\x01\xc3\xa9\xff.wav";
    line.outputs = {"out/x.karaoke.wav", "out/x.vocals.wav"};
    line.status = "skipped";
    line.reason = "not a sound file";
    line.seconds = 1.25;
    EXPECT_EQ(reportLine(line),
              "{\"input\": \"a \\\"b\\\"\\\\c\\u0009d\\u0001\xc3\xa9\\u00ff.wav\", \"outputs\": [\"out/x.karaoke.wav\", "
              "\"out/x.vocals.wav\"], \"status\": \"skipped\", \"reason\": \"not a sound file\", \"seconds\": 1.250}");
    // An empty reason drops its key, but empty outputs still print as [].
    ReportLine bare;
    bare.input = "-";
    EXPECT_EQ(reportLine(bare), "{\"input\": \"-\", \"outputs\": [], \"status\": \"done\", \"seconds\": 0.000}");
}

}  // namespace
