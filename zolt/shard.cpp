/*
 * Parses a K/N argument and picks that part of a list of names by sorting their positions and
 * dealing them out in turn.
 */
#include "zolt/shard.h"

#include <algorithm>
#include <numeric>

bool parseShard(const std::string& text, int& index, int& count)
{
    std::size_t slash = text.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == text.size() || text.size() > 21) return false;
    long long k = 0, n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == slash) continue;
        if (text[i] < '0' || text[i] > '9') return false;
        long long& v = i < slash ? k : n;
        v = v * 10 + (text[i] - '0');
        // Tested after each digit, so v cannot overflow and both numbers fit an int.
        if (v > 1000000000) return false;
    }
    if (n < 1 || k >= n) return false;
    // Set only now: a refused text leaves both untouched.
    index = int(k);
    count = int(n);
    return true;
}

std::vector<std::size_t> shardOf(const std::vector<std::string>& names, int index, int count)
{
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    // Parts are dealt out by distinct name, so that a name given twice cannot land in two parts.
    std::vector<std::size_t> part;
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // For a, b, b, c and count 2, distinct runs 0, 1, 1, 2: part 0 gets a and c, part 1 both
        // b's.
        if (i > 0 && names[order[i]] != names[order[i - 1]]) ++distinct;
        if (distinct % std::size_t(count) == std::size_t(index)) part.push_back(order[i]);
    }
    return part;
}
