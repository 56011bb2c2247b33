#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "corpus.h"

namespace kelo::bench {

inline constexpr std::size_t MB = 1024 * 1024;

// One corpus per size for the whole run, built outside any timed region.
inline const std::string& corpus_of(std::size_t megabytes, bool with_comments = true) {
    static std::map<std::pair<std::size_t, bool>, std::string> cache;
    auto [it, inserted] = cache.try_emplace({megabytes, with_comments});
    if (inserted) it->second = generate_corpus(megabytes * MB, with_comments);
    return it->second;
}

}  // namespace kelo::bench
