#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::cli {

enum class FormatMode { Print, Check, Write };

// `kelo format`. Print: the formatted text of one file, or of standard input
// for "-". Check: lists the files whose text would change; 1 when there is
// one. Write: rewrites the files that change, but only once every file has
// been read and formatted; when any is refused, nothing is written. 2 when an
// input cannot be read or the formatter refuses it.
int run_format(const std::vector<std::string>& paths, FormatMode mode);

// Replaces a file's contents by writing a temporary file beside it and renaming
// it over the original, so a reader sees the old text or the new, never a
// mix. The new file keeps the old one's permission bits (and owner, where the
// user may set it); a symbolic link is kept and its target replaced.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace kelo::cli
