#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kelo_lsp/document.h"
#include "kelo_lsp/jsonrpc/raw_json.h"
#include "kelo_lsp/protocol.h"
#include "kelo_resolve/pos.h"

namespace kelo::lsp {

inline constexpr int SYMBOL_KIND_FUNCTION = 12;
inline constexpr int SYMBOL_KIND_VARIABLE = 13;

// The textDocument/documentSymbol answer for an open document: the variables
// declared one at a time and the functions of the top level (through plain
// blocks), each function holding what its body declares. Null when the text
// does not parse.
jsonrpc::RawJson document_symbol_response(const DocumentAnalysis& doc);

// Lowercases UTF-8 text character by character with the C library's simple
// case mapping of a UTF-8 locale (towlower_l over every decoded scalar), plus
// the one full mapping that grows a character: U+0130 becomes "i" and U+0307.
// Context-dependent rules (a final sigma) are not applied. Without a UTF-8
// locale on the system only ASCII letters are lowered. Ill-formed bytes read
// as U+FFFD.
std::string lowercase_unicode(std::string_view text);

// One declaration that a workspace search can find in a file.
struct WorkspaceSymbol {
    std::string name;
    std::string lowered;  // lowercase_unicode(name)
    int kind = SYMBOL_KIND_VARIABLE;
    resolve::LspRange range;  // of the name
};

// What a file offers to the search: its URL and its declarations in order.
// Empty for a file that is not UTF-8, does not parse or has no URL.
struct FileSymbols {
    std::string uri;
    std::vector<WorkspaceSymbol> symbols;
};

// Reads what one Kelo file offers: the variables declared one at a time and
// the functions of its top level (through plain blocks, never into bodies).
FileSymbols read_file_symbols(const std::filesystem::path& path);

// The workspace/symbol search over every Kelo file under the roots. Each
// file's declarations are kept between requests, keyed by path and checked
// against the file's size, modification time and identity, so a repeated
// search reads only the files that changed. Safe to call from several threads;
// no lock is held while a file is read or parsed.
class WorkspaceSymbols {
public:
    // `cancelled` is asked now and then; once it says yes the walk stops and
    // the answer no longer matters. Never answers null.
    Json search(const std::vector<std::filesystem::path>& roots, std::string_view query,
                const std::function<bool()>& cancelled);

    // How many files were read and parsed since construction (a warm search
    // of an unchanged tree reads none).
    std::uint64_t files_read() const;

private:
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t mtime_ns = 0;
        std::int64_t ctime_ns = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    struct Entry {
        Stamp stamp;
        std::shared_ptr<const FileSymbols> symbols;
        std::uint64_t last_search = 0;
    };

    std::shared_ptr<const FileSymbols> symbols_of(const std::filesystem::path& path, std::uint64_t search);
    void forget_unseen(std::uint64_t search);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> files_;
    std::uint64_t searches_ = 0;
    std::uint64_t files_read_ = 0;
};

}  // namespace kelo::lsp
