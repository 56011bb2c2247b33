#include "virovave_cargo_bindgen/discover.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <tree_sitter/api.h>

#include "kelo_text/utf8.h"

extern "C" const TSLanguage* tree_sitter_rust(void);

namespace kelo::cargo_bindgen {

namespace fs = std::filesystem;

namespace {

struct ParserDeleter {
    void operator()(TSParser* p) const { ts_parser_delete(p); }
};
struct TreeDeleter {
    void operator()(TSTree* t) const { ts_tree_delete(t); }
};
using ParserPtr = std::unique_ptr<TSParser, ParserDeleter>;
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

std::expected<std::string, std::string> read_text(const fs::path& path) {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::unexpected(std::generic_category().message(errno));
    std::string text;
    std::array<char, 1 << 15> buffer;
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        text.append(buffer.data(), n);
        if (n < buffer.size()) break;
    }
    if (std::ferror(file.get())) return std::unexpected(std::generic_category().message(errno));
    // Rust sources are UTF-8; anything else is not a source we can place a column in.
    if (!text::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    return text;
}

std::string_view node_text(TSNode node, std::string_view source) {
    const std::uint32_t start = ts_node_start_byte(node);
    return source.substr(start, ts_node_end_byte(node) - start);
}

// The first syntax error in document order: an ERROR node or a token the
// parser had to invent. A cursor rather than recursion, as nesting in a
// source file has no bound; it enters only subtrees that hold an error.
std::optional<TSNode> first_error(TSNode root) {
    if (!ts_node_has_error(root)) return std::nullopt;
    struct CursorGuard {
        TSTreeCursor cursor;
        ~CursorGuard() { ts_tree_cursor_delete(&cursor); }
    } guard{ts_tree_cursor_new(root)};
    TSTreeCursor* cursor = &guard.cursor;
    for (;;) {
        const TSNode node = ts_tree_cursor_current_node(cursor);
        if (ts_node_is_missing(node) || std::string_view(ts_node_type(node)) == "ERROR") return node;
        if (ts_node_has_error(node) && ts_tree_cursor_goto_first_child(cursor)) continue;
        while (!ts_tree_cursor_goto_next_sibling(cursor))
            if (!ts_tree_cursor_goto_parent(cursor)) return std::nullopt;
    }
}

// Only the bare keyword: pub(crate), pub(super), pub(in path) are longer.
bool is_plain_pub(TSNode function, std::string_view source) {
    const std::uint32_t count = ts_node_child_count(function);
    for (std::uint32_t i = 0; i < count; ++i) {
        TSNode child = ts_node_child(function, i);
        if (std::string_view(ts_node_type(child)) == "visibility_modifier") return node_text(child, source) == "pub";
    }
    return false;
}

std::expected<RustFnLocation, std::string> locate(const fs::path& file, std::string_view source, TSNode name) {
    const TSPoint start = ts_node_start_point(name);
    const std::uint32_t start_byte = ts_node_start_byte(name);
    const std::size_t column = text::count_scalars(source.substr(start_byte - start.column, start.column));
    if (column > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(std::string("span column out of range"));
    return RustFnLocation{file, start.row, static_cast<std::uint32_t>(column)};
}

// The function in one file: a value when found, nothing when absent, an
// error when the file cannot be read or parsed.
std::expected<std::optional<RustFnLocation>, std::string> search_file(TSParser* parser, const fs::path& file,
                                                                      std::string_view name) {
    // The parser takes 32-bit lengths; a larger file is refused before it is read.
    std::error_code ec;
    if (const auto size = fs::file_size(file, ec); !ec && size > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected("parse " + file.string() + ": file too large");
    auto source = read_text(file);
    if (!source) return std::unexpected("read " + file.string() + ": " + source.error());
    if (source->size() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected("parse " + file.string() + ": file too large");
    TreePtr tree(ts_parser_parse_string(parser, nullptr, source->data(), static_cast<std::uint32_t>(source->size())));
    if (!tree) return std::unexpected("parse " + file.string() + ": the parser gave up");
    const TSNode root = ts_tree_root_node(tree.get());
    if (auto error = first_error(root)) {
        const TSPoint at = ts_node_start_point(*error);
        const std::string_view line = std::string_view(*source).substr(ts_node_start_byte(*error) - at.column, at.column);
        return std::unexpected("parse " + file.string() + ": syntax error at line " + std::to_string(at.row + 1) +
                               ", column " + std::to_string(text::count_scalars(line) + 1));
    }
    const std::uint32_t count = ts_node_named_child_count(root);
    for (std::uint32_t i = 0; i < count; ++i) {
        TSNode item = ts_node_named_child(root, i);
        if (std::string_view(ts_node_type(item)) != "function_item" || !is_plain_pub(item, *source)) continue;
        TSNode ident = ts_node_child_by_field_name(item, "name", 4);
        if (ts_node_is_null(ident) || node_text(ident, *source) != name) continue;
        auto location = locate(file, *source, ident);
        if (!location) return std::unexpected(std::move(location.error()));
        return std::optional<RustFnLocation>(std::move(*location));
    }
    return std::optional<RustFnLocation>();
}

bool is_rust_source(const fs::directory_entry& entry) {
    std::error_code ec;
    // symlink_status: a link is neither followed nor read, wherever it points.
    if (!fs::is_regular_file(entry.symlink_status(ec)) || ec) return false;
    // extension() of ".rs" alone is empty: a hidden file, not a Rust source.
    return entry.path().extension() == ".rs";
}

}  // namespace

std::expected<RustFnLocation, std::string> rust_public_fn_location(const fs::path& crate_dir, std::string_view name) {
    const fs::path src = crate_dir / "src";
    std::error_code ec;
    if (!fs::is_directory(src, ec)) return std::unexpected("no src/ under " + crate_dir.string());

    ParserPtr parser(ts_parser_new());
    if (!parser || !ts_parser_set_language(parser.get(), tree_sitter_rust()))
        return std::unexpected(std::string("the Rust grammar does not fit the tree-sitter runtime"));

    // Depth first in listing order, as a recursive walk would go, with an
    // explicit stack so that deep trees cannot exhaust ours. Directories that
    // cannot be listed are skipped, as are the rest of one that fails midway.
    std::vector<fs::directory_iterator> pending;
    if (fs::directory_iterator top(src, ec); !ec) pending.push_back(std::move(top));
    while (!pending.empty()) {
        fs::directory_iterator& current = pending.back();
        if (current == fs::directory_iterator()) {
            pending.pop_back();
            continue;
        }
        const fs::directory_entry entry = *current;
        current.increment(ec);
        if (ec) pending.pop_back();

        std::error_code type_ec;
        if (fs::is_directory(entry.symlink_status(type_ec)) && !type_ec) {
            if (fs::directory_iterator sub(entry.path(), ec); !ec) pending.push_back(std::move(sub));
            continue;
        }
        if (!is_rust_source(entry)) continue;
        auto found = search_file(parser.get(), entry.path(), name);
        if (!found) return std::unexpected(std::move(found.error()));
        if (*found) return std::move(**found);
    }
    return std::unexpected("no public fn `" + std::string(name) + "` found under " + crate_dir.string() + "/src");
}

}  // namespace kelo::cargo_bindgen
