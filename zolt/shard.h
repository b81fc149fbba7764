#pragma once

// --shard K/N: the K-th of N parts of a run's inputs. The inputs are sorted by name first, so
// every worker that is given the same catalogue (in any order) takes the same disjoint part, and
// the N parts together hold each input once: what a Slurm job array or a Kubernetes indexed job
// needs from its workers.

#include <string>
#include <vector>

// Reads "K/N" (decimal, 0 <= K < N). Returns false for anything else.
bool parseShard(const std::string& text, int& index, int& count);

// The positions in names (indices into it) of the index-th of count parts, in name order: the
// names sorted by their bytes, every count-th one from the index-th on. Equal names stay
// together in one part.
std::vector<std::size_t> shardOf(const std::vector<std::string>& names, int index, int count);
