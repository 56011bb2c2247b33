#include "kelo_lsp/symbols.h"

#include "kelo_lsp/json_text.h"

#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>
#include <variant>

#include "kelo_lsp/diagnostics.h"
#include "kelo_lsp/import_goto.h"
#include "kelo_lsp/jsonrpc/server.h"
#include "kelo_parser/parser.h"
#include "kelo_text/line_index.h"
#include "kelo_text/utf8.h"

namespace kelo::lsp {

namespace fs = std::filesystem;

namespace {

// A search remembers a file this many searches after it last met it, so
// that deleted and renamed files do not pile up, while searches over other
// roots running at the same time do not evict each other's files at once.
constexpr std::uint64_t FORGET_AFTER_SEARCHES = 16;

// Objects are filled member by member: an outline of a large file holds tens
// of thousands of them, and building each from an initializer list copies
// every member once more.
class Object {
public:
    Object& add(const char* key, Json value) {
        json_.get_ref<Json::object_t&>().emplace(key, std::move(value));
        return *this;
    }
    Json done() { return std::move(json_); }

private:
    Json json_ = Json(Json::value_t::object);
};

Json position_json(const resolve::LspPosition& position) {
    return Object().add("line", position.line).add("character", position.character).done();
}

Json range_json(const resolve::LspRange& range) {
    return Object().add("start", position_json(range.start)).add("end", position_json(range.end)).done();
}


// Appends the outline entries of one statement, each preceded by a comma
// unless it is the first of its list.
void doc_symbol_stmt(const ast::Statement& stmt, const text::LineIndex& lines, std::string& out, bool& first) {
    const auto symbol = [&](std::string_view name, int kind, const Span& span, const Span& name_span,
                            const std::string* children) {
        if (!first) out += ',';
        first = false;
        out += '{';
        if (children != nullptr) {
            out += R"("children":[)";
            out += *children;
            out += "],";
        }
        out += R"("kind":)";
        out += std::to_string(kind);
        out += R"(,"name":)";
        append_json_string(out, name);
        out += R"(,"range":)";
        append_json_range(out, span_range_or_fallback(lines, span));
        out += R"(,"selectionRange":)";
        append_json_range(out, span_range_or_fallback(lines, name_span));
        out += '}';
    };
    std::visit(ast::overloaded{
                   [&](const ast::stmt::Block& b) {
                       for (const auto& inner : b.statements) doc_symbol_stmt(inner, lines, out, first);
                   },
                   [&](const ast::stmt::VarDecl& d) {
                       symbol(d.name.view(), SYMBOL_KIND_VARIABLE, d.span, d.name_span, nullptr);
                   },
                   [&](const ast::stmt::FunDecl& f) {
                       std::string children;
                       bool none = true;
                       if (const auto* body = std::get_if<ast::stmt::Block>(&f.body->v)) {
                           for (const auto& inner : body->statements) doc_symbol_stmt(inner, lines, children, none);
                       } else {
                           doc_symbol_stmt(*f.body, lines, children, none);
                       }
                       symbol(f.name.view(), SYMBOL_KIND_FUNCTION, f.span, f.name_span, none ? nullptr : &children);
                   },
                   [](const auto&) {},
               },
               stmt.v);
}

void collect_workspace_syms(const ast::Statement& stmt, const text::LineIndex& lines,
                            std::vector<WorkspaceSymbol>& out) {
    const auto add = [&](const SharedStr& name, int kind, const Span& name_span) {
        out.push_back({name.str(), lowercase_unicode(name.view()), kind, span_range_or_fallback(lines, name_span)});
    };
    std::visit(ast::overloaded{
                   [&](const ast::stmt::Block& b) {
                       for (const auto& inner : b.statements) collect_workspace_syms(inner, lines, out);
                   },
                   [&](const ast::stmt::VarDecl& d) { add(d.name, SYMBOL_KIND_VARIABLE, d.name_span); },
                   [&](const ast::stmt::FunDecl& f) { add(f.name, SYMBOL_KIND_FUNCTION, f.name_span); },
                   [](const auto&) {},
               },
               stmt.v);
}

locale_t utf8_locale() {
    static const locale_t locale = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
            if (locale_t found = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return found;
        return static_cast<locale_t>(nullptr);
    }();
    return locale;
}

// Whether the walk reads this entry: its extension is exactly "kelo" (a name
// that is only a dot and "kelo" has none).
bool is_kelo_file_name(const fs::path& path) { return path.extension() == ".kelo"; }

// Depth first: each entry, then (for a directory) everything under it, before
// its next sibling, in the order the file system lists them. Symbolic links
// are not followed, so a link cycle cannot trap the walk; a link to a file is
// still read through. Entries that cannot be read are passed over. Returns
// false once `cancelled` says so.
template <class OnFile>
bool walk_directory(const fs::path& dir, const std::function<bool()>& cancelled, OnFile& on_file) {
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) return true;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return true;
        if (cancelled()) return false;
        const fs::directory_entry& entry = *it;
        if (is_kelo_file_name(entry.path())) on_file(entry.path());
        std::error_code type_ec;
        if (entry.is_directory(type_ec) && !entry.is_symlink(type_ec) && !type_ec) {
            if (!walk_directory(entry.path(), cancelled, on_file)) return false;
        }
    }
    return true;
}

}  // namespace

std::string lowercase_unicode(std::string_view text) {
    const locale_t locale = utf8_locale();
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
            ++at;
            continue;
        }
        const text::Decoded decoded = text::decode_utf8(text, at);
        at += decoded.length;
        char32_t lower = decoded.code_point;
        if (lower == 0x130) {
            out += 'i';
            text::append_utf8(out, 0x307);
            continue;
        }
        if (locale != nullptr) lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(lower), locale));
        text::append_utf8(out, lower);
    }
    return out;
}

jsonrpc::RawJson document_symbol_response(const DocumentAnalysis& doc) {
    const ast::Program* program = doc.program();
    if (program == nullptr) return {"null"};
    std::string out = "[";
    bool first = true;
    std::size_t done = 0;
    for (const auto& stmt : program->statements) {
        // The client has its answer already; a cancelled outline is never read.
        if (++done % 1024 == 0 && jsonrpc::current_request_cancelled()) return {"null"};
        doc_symbol_stmt(stmt, doc.lines(), out, first);
    }
    out += ']';
    return {std::move(out)};
}

FileSymbols read_file_symbols(const fs::path& path) {
    FileSymbols out;
    auto uri = path_to_file_uri(path);
    if (!uri) return out;
    const auto text = read_file(path);
    if (!text || !text::is_valid_utf8(*text)) return out;
    const auto program = parser::parse(*text);
    if (!program) return out;
    out.uri = std::move(*uri);
    const text::LineIndex lines(*text);
    for (const auto& stmt : program->statements) collect_workspace_syms(stmt, lines, out.symbols);
    return out;
}

std::shared_ptr<const FileSymbols> WorkspaceSymbols::symbols_of(const fs::path& path, std::uint64_t search) {
    struct stat info {};
    // Only regular files are read: a fifo named like a Kelo file would block
    // the reading thread for good.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    const Stamp stamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                      static_cast<std::int64_t>(info.st_size),
                      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                      static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
    const std::string key = path.string();
    {
        std::lock_guard lock(mutex_);
        const auto it = files_.find(key);
        if (it != files_.end() && it->second.stamp == stamp) {
            it->second.last_search = search;
            return it->second.symbols;
        }
    }
    auto symbols = std::make_shared<const FileSymbols>(read_file_symbols(path));
    std::lock_guard lock(mutex_);
    ++files_read_;
    files_[key] = Entry{stamp, symbols, search};
    return symbols;
}

void WorkspaceSymbols::forget_unseen(std::uint64_t search) {
    std::lock_guard lock(mutex_);
    if (search <= FORGET_AFTER_SEARCHES) return;
    std::erase_if(files_, [&](const auto& item) { return item.second.last_search < search - FORGET_AFTER_SEARCHES; });
}

std::uint64_t WorkspaceSymbols::files_read() const {
    std::lock_guard lock(mutex_);
    return files_read_;
}

Json WorkspaceSymbols::search(const std::vector<fs::path>& roots, std::string_view query,
                              const std::function<bool()>& cancelled) {
    Json out = Json::array();
    const std::string needle = lowercase_unicode(query);
    if (needle.empty()) return out;
    std::uint64_t search = 0;
    {
        std::lock_guard lock(mutex_);
        search = ++searches_;
    }
    auto on_file = [&](const fs::path& path) {
        const auto file = symbols_of(path, search);
        if (!file) return;
        for (const WorkspaceSymbol& symbol : file->symbols) {
            if (symbol.lowered.find(needle) == std::string::npos) continue;
            out.push_back(Object()
                              .add("name", symbol.name)
                              .add("kind", symbol.kind)
                              .add("location", Object().add("uri", file->uri).add("range", range_json(symbol.range)).done())
                              .done());
        }
    };
    for (const fs::path& root : roots) {
        if (cancelled()) return out;
        // The root itself is an entry of the walk, and the one link followed.
        if (is_kelo_file_name(root)) on_file(root);
        std::error_code ec;
        if (fs::is_directory(root, ec) && !walk_directory(root, cancelled, on_file)) return out;
    }
    forget_unseen(search);
    return out;
}

}  // namespace kelo::lsp
