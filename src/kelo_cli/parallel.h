#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace kelo::cli {

// Runs job(0) ... job(count - 1) on one worker thread per core, each with the
// language server's worker stack (the parser and the analyses recurse as deep
// as the input nests), and returns when all are done. Jobs write only to their
// own slot of the caller's results. With more than a hundred jobs and a
// terminal on standard error, a progress line ("{verb} n/count files") is kept
// up to date there and erased at the end.
void run_parallel(std::size_t count, const std::function<void(std::size_t)>& job, std::string_view verb);

}  // namespace kelo::cli
