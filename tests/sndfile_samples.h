#pragma once

// Decoded samples of a file as libsndfile reads them: an independent reader for the tests of
// zolt's outputs.

#include <sndfile.h>

#include <string>
#include <vector>

// The samples as left-aligned integers (empty when the file cannot be opened).
inline std::vector<int> integerSamples(const std::string& path, SF_INFO& info)
{
    info = SF_INFO{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return {};
    std::vector<int> v(std::size_t(info.frames * info.channels));
    v.resize(std::size_t(sf_readf_int(f, v.data(), info.frames) * info.channels));
    sf_close(f);
    return v;
}

inline std::vector<int> integerSamples(const std::string& path)
{
    SF_INFO info;
    return integerSamples(path, info);
}
