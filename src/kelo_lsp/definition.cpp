/*
 * Answers go-to-definition for one document by trying, in order, the semantic index's binding at
 * the exact position, then a top-level type alias named by the word under the cursor, then an
 * import that binds that word (a relative path or a package), then a member on a native receiver,
 * and last a global defined in the interpreter's sources. The word is found by decoding one line
 * into code points, mapping the LSP character (UTF-16 units) onto a code-point index, and widening
 * both ways over word characters. The declaration helpers walk top-level statements and blocks,
 * and turn a span into a range, falling back to the span's own numbers when it lies outside the
 * text.
 */
#include "kelo_lsp/definition.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstring>
#include <variant>

#include "kelo_lsp/backend.h"
#include "kelo_lsp/builtin_goto.h"
#include "kelo_lsp/diagnostics.h"
#include "kelo_text/utf8.h"

namespace kelo::lsp {

namespace {

// Numbers outside the decimal digits (superscripts, fractions, circled and
// Roman numerals) that count as digits for words but that the C library's
// classes leave out.
constexpr std::pair<char32_t, char32_t> OTHER_NUMBERS[] = {
    {0x00B2, 0x00B3}, {0x00B9, 0x00B9}, {0x00BC, 0x00BE}, {0x2070, 0x2070}, {0x2074, 0x2079},
    {0x2080, 0x2089}, {0x2150, 0x2189}, {0x2460, 0x249B}, {0x24EA, 0x24FF}, {0x2776, 0x2793},
};

// The word of one line's content (no newline) around an LSP character.
std::string word_in_line(std::string_view content, std::uint32_t character) {
    // Decoding first lets the UTF-16 character be mapped onto code points, so the widening below
    // steps whole characters and never splits a multi-byte one.
    const DecodedLine line = decode_line(content);
    // char_index can return an index past the line's end; word_char_at then tests the last
    // character, so a cursor placed after a trailing word still finds it.
    const auto found = word_char_at(line, char_index(line, character));
    if (!found) return {};
    std::size_t first = *found;
    while (first > 0 && is_word_char(line.chars[first - 1])) --first;
    std::size_t last = *found + 1;
    while (last < line.chars.size() && is_word_char(line.chars[last])) ++last;
    // slice maps the character indices back to byte offsets through starts, so the word comes out
    // as whole UTF-8 text.
    return line.slice(first, last);
}

// Recursion goes only into Block statements; any other statement is matched by its own name alone,
// so function bodies and branches are never searched. The first match in statement order wins.
std::optional<Span> decl_span_in_stmt(const ast::Statement& stmt, std::string_view name) {
    if (const auto* block = std::get_if<ast::stmt::Block>(&stmt.v)) {
        for (const ast::Statement& inner : block->statements) {
            if (auto span = decl_span_in_stmt(inner, name)) return span;
        }
        return std::nullopt;
    }
    if (const auto* var = std::get_if<ast::stmt::VarDecl>(&stmt.v)) {
        if (var->name == name) return var->name_span;
    }
    if (const auto* fun = std::get_if<ast::stmt::FunDecl>(&stmt.v)) {
        if (fun->name == name) return fun->name_span;
    }
    return std::nullopt;
}

// Scans top-level statements only: a plain declaration matches whether exported or not, and a
// named export hands its declaration to decl_span_in_stmt, so an exported block is searched too.
// Other export forms are skipped.
std::optional<Span> export_span(const std::vector<ast::Statement>& statements, std::string_view name) {
    for (const ast::Statement& stmt : statements) {
        if (const auto* var = std::get_if<ast::stmt::VarDecl>(&stmt.v)) {
            if (var->name == name) return var->name_span;
        } else if (const auto* fun = std::get_if<ast::stmt::FunDecl>(&stmt.v)) {
            if (fun->name == name) return fun->name_span;
        } else if (const auto* exp = std::get_if<ast::stmt::Export>(&stmt.v)) {
            if (const auto* named = std::get_if<ast::export_decl::Named>(&exp->declaration)) {
                if (auto span = decl_span_in_stmt(*named->declaration, name)) return span;
            }
        }
    }
    return std::nullopt;
}

// The import specifier that binds `word` in this file: the module string and
// the name the other module exports. A namespace import binds no single name.
struct ImportedName {
    std::string_view module;
    std::string_view imported;
};

// For a named specifier the local name is the alias when there is one, so `import {a as b}`
// matches the word "b" and reports "a" as the imported name; a default import reports its local
// name as the imported one. The first matching specifier in file order wins.
std::optional<ImportedName> import_binding(const ast::Program& program, std::string_view word) {
    for (const ast::Statement& stmt : program.statements) {
        const auto* import = std::get_if<ast::stmt::Import>(&stmt.v);
        if (!import) continue;
        for (const ast::ImportSpecifier& spec : import->specifiers) {
            if (const auto* named = std::get_if<ast::import_spec::Named>(&spec)) {
                const SharedStr& local = named->alias ? *named->alias : named->name;
                if (local == word) return ImportedName{import->from, named->name};
            } else if (const auto* def = std::get_if<ast::import_spec::Default>(&spec)) {
                if (def->name == word) return ImportedName{import->from, def->name};
            }
        }
    }
    return std::nullopt;
}

// Only "./" and "../" prefixes count as relative; every other module string goes to package
// resolution.
bool is_relative_module(std::string_view module) { return module.starts_with("./") || module.starts_with("../"); }

// Needs a project root inferred from the file and the workspace roots, and a parent directory to
// resolve from; without either, or without an import binding the word, nothing is looked up.
std::optional<Location> import_definition(const ast::Program& program, const std::filesystem::path& file,
                                          const std::vector<std::filesystem::path>& roots, std::string_view word,
                                          CrateRootCache& cache) {
    const auto root = infer_project_root(file, roots);
    if (!root || !file.has_parent_path()) return std::nullopt;
    const std::filesystem::path dir = file.parent_path();
    const auto binding = import_binding(program, word);
    if (!binding) return std::nullopt;
    if (is_relative_module(binding->module)) return resolve_relative_kelo(dir, binding->module, binding->imported);
    return package_import_definition(*root, dir, binding->module, binding->imported, cache);
}

}  // namespace

bool is_word_char(char32_t c) {
    // ASCII is decided by hand, so the common case never touches the locale.
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    // Built once; the C library's own classification of all of Unicode, read
    // through a locale object so the process locale stays untouched.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // When newlocale fails it returns null, and then only the extra number ranges below can make a
    // non-ASCII character a word character.
    if (utf8 != static_cast<locale_t>(nullptr) && iswalnum_l(static_cast<wint_t>(c), utf8)) return true;
    return std::any_of(std::begin(OTHER_NUMBERS), std::end(OTHER_NUMBERS),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

std::string DecodedLine::slice(std::size_t first, std::size_t last) const {
    // starts holds one entry more than chars, so last may equal chars.size() and the slice then
    // runs to the end of the content.
    return std::string(content.substr(starts[first], starts[last] - starts[first]));
}

DecodedLine decode_line(std::string_view content) {
    DecodedLine line{content, {}, {}};
    for (std::size_t at = 0; at < content.size();) {
        const text::Decoded d = text::decode_utf8(content, at);
        line.chars.push_back(d.code_point);
        // The offset is recorded before advancing by the decoded length, which keeps starts
        // aligned index for index with chars.
        line.starts.push_back(at);
        at += d.length;
    }
    // This closing entry lets slice read starts[last] for a word that ends at the line's end.
    line.starts.push_back(content.size());
    return line;
}

std::size_t char_index(const DecodedLine& line, std::uint32_t character) {
    // A character at or above U+10000 takes two units, and a position between
    // those two falls on that character.
    std::size_t units = 0;
    for (std::size_t i = 0; i < line.chars.size(); ++i) {
        // E.g. for "a😀b" the running units are 1, 3, 4: character 2 is below 3 and lands on index
        // 1, character 3 lands on index 2.
        units += text::utf16_length(line.chars[i]);
        if (character < units) return i;
    }
    // Past the end, each excess unit counts as one character: a 3-character line of 4 units maps
    // character 6 to 3 + 2 = 5.
    return line.chars.size() + (character - units);
}

std::optional<std::size_t> word_char_at(const DecodedLine& line, std::size_t cursor) {
    const std::size_t n = line.chars.size();
    if (cursor < n && is_word_char(line.chars[cursor])) return cursor;
    // Just after a word still finds it.
    if (cursor > 0 && n > 0 && is_word_char(line.chars[std::min(cursor, n) - 1])) return std::min(cursor, n) - 1;
    return std::nullopt;
}

// Skips `line` newlines with memchr, then takes the text up to the next newline, dropping one '\r'
// before it so CRLF and LF text give the same content.
std::optional<std::string_view> line_content(std::string_view text, std::uint32_t line) {
    std::size_t start = 0;
    for (std::uint32_t i = 0; i < line; ++i) {
        const void* nl = std::memchr(text.data() + start, '\n', text.size() - start);
        // Fewer newlines than requested: the line does not exist.
        if (!nl) return std::nullopt;
        start = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
    }
    // A final newline opens no further line.
    if (start >= text.size()) return std::nullopt;
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
        end = text.size();
    } else if (end > start && text[end - 1] == '\r') {
        --end;
    }
    return text.substr(start, end - start);
}

std::string word_at_position(std::string_view text, std::uint32_t line, std::uint32_t character) {
    const auto content = line_content(text, line);
    return content ? word_in_line(*content, character) : std::string();
}

std::string word_at_position(const text::LineIndex& lines, std::uint32_t line, std::uint32_t character) {
    // The index gives the line's start offset and byte length directly; a line it does not know
    // yields an empty word.
    const auto start = lines.lsp_to_offset(line, 0);
    if (!start) return {};
    return word_in_line(lines.text().substr(*start, lines.line_byte_length(line)), character);
}

std::optional<Location> find_decl_in_stmt(const ast::Statement& stmt, std::string_view name, const std::string& uri,
                                          std::string_view text) {
    const auto span = decl_span_in_stmt(stmt, name);
    if (!span) return std::nullopt;
    // The span is converted against the whole text, so a span outside it still gets a range built
    // from its own numbers.
    return Location{uri, span_range_or_fallback(text, *span)};
}

std::optional<Location> find_export(const std::vector<ast::Statement>& statements, std::string_view name,
                                    const std::string& uri, std::string_view text) {
    const auto span = export_span(statements, name);
    if (!span) return std::nullopt;
    return Location{uri, span_range_or_fallback(text, *span)};
}

const ast::stmt::TypeAlias* find_type_alias(const ast::Program& program, std::string_view word) {
    for (const ast::Statement& stmt : program.statements) {
        if (const auto* alias = std::get_if<ast::stmt::TypeAlias>(&stmt.v)) {
            // Only top-level statements are scanned, and the first alias with that name wins.
            if (alias->name == word) return alias;
        }
    }
    return nullptr;
}

std::optional<BuiltinTarget> builtin_target(const std::optional<std::filesystem::path>& source_root,
                                            std::string_view text, Position position, std::string_view word) {
    // Each step that yields nothing ends the search: no source root, no builtin definition for the
    // word at this position, or a definition that cannot become a file location.
    if (!source_root) return std::nullopt;
    auto def = definition_for_builtin(text, position.line, position.character, word);
    if (!def) return std::nullopt;
    auto location = to_file_location(*source_root, *def);
    if (!location) return std::nullopt;
    // The relative path is moved out of def only after to_file_location has read it.
    return BuiltinTarget{std::move(*location), std::move(def->path)};
}

Json definition_response(const DocumentAnalysis& doc, Position position, const WorkspaceContext& workspace) {
    const ast::Program* program = doc.program();
    const resolve::Index* index = doc.index();
    // A text that does not parse has neither tree nor index, so no definition is offered at all.
    if (!program || !index) return nullptr;

    // A binding the index resolves at this exact position is answered before any lookup by word.
    if (const auto decl = index->definition_span(position.line, position.character))
        return to_json(Location{doc.uri(), span_range_or_fallback(doc.lines(), *decl)});

    const std::string word = word_at_position(doc.lines(), position.line, position.character);
    if (word.empty()) return nullptr;

    if (const auto* alias = find_type_alias(*program, word))
        return to_json(Location{doc.uri(), span_range_or_fallback(doc.lines(), alias->name_span)});

    // The import and receiver lookups need a path on disk; a URI that is not a file URI skips
    // both.
    if (const auto file = file_uri_to_path(doc.uri())) {
        CrateRootCache scratch;
        // Without the backend's shared cache, a local one serves this request alone and is dropped
        // with it.
        CrateRootCache& cache = workspace.crate_roots ? *workspace.crate_roots : scratch;
        if (auto location = import_definition(*program, *file, workspace.roots, word, cache)) return to_json(*location);
        if (auto location = definition_for_native_receiver_member(*program, *file, doc.lines(), workspace.roots, cache,
                                                                  position, word))
            return to_json(*location);
    }

    // The interpreter's builtins are the last resort, tried only after every lookup in the
    // workspace has failed.
    if (auto target = builtin_target(workspace.source_root, doc.text(), position, word))
        return to_json(target->location);
    return nullptr;
}

}  // namespace kelo::lsp
