// The semantic index against the literal oracle, question by question, on
// every Kelo text the repository holds, on seeded random programs that pile
// up the scoping cases, and on mutations of both. Any difference is a fault of
// the index. A failure prints the program (lines numbered from 0, as LSP
// counts them) and the first difference, so it can be reduced by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "checked.h"
#include "corpus.h"
#include "differ.h"
#include "kelo_lexer/lexer.h"
#include "kelo_parser/parser.h"
#include "kelo_resolve/pos.h"
#include "kelo_text/line_index.h"

namespace kelo::resolve {
namespace {

namespace fs = std::filesystem;

// Enough differences to see a pattern, few enough to read.
constexpr int MAX_REPORTED = 3;

using namespace differential;

struct Tally {
    int texts = 0;     // texts that parsed in at least one mode
    int failures = 0;  // (text, mode) pairs with a difference
};

// Compares the text as parsed in one indentation mode, if it parses there.
bool compare_in_mode(std::string_view label, const std::string& text, bool ignore_indent, Tally& tally) {
    const auto program = parser::parse_with_options(text, LexerOptions{.ignore_indent = ignore_indent});
    if (!program) return false;
    const std::uint64_t seed = std::hash<std::string>{}(text);
    // One text in thirty-two, and every short one, without the shared line index.
    Differ differ(text, *program, seed, seed % 32 == 0 || text.size() < 256);
    const auto difference = differ.first_difference();
    if (difference && ++tally.failures <= MAX_REPORTED) {
        ADD_FAILURE() << label << (ignore_indent ? ", indentation tokens off" : ", indentation tokens on") << "\n"
                      << numbered(text) << *difference;
    }
    return true;
}

// Whether both indentation modes give the same tokens, and so the same tree.
bool same_tokens_in_both_modes(std::string_view text) {
    const auto with = tokenize(text, LexerOptions{.ignore_indent = false});
    const auto without = tokenize(text, LexerOptions{.ignore_indent = true});
    if (!with || !without || with->size() != without->size()) return false;
    return std::equal(with->begin(), with->end(), without->begin(), [](const Token& a, const Token& b) {
        return a.kind == b.kind && a.span == b.span && a.value == b.value;
    });
}

// Compares in each indentation mode the text parses in, once when the modes
// agree; returns in how many modes it parses.
int compare_in_both_modes(std::string_view label, const std::string& text, Tally& tally) {
    int compared = 0;
    if (same_tokens_in_both_modes(text)) {
        compared = compare_in_mode(label, text, false, tally) ? 2 : 0;
    } else {
        for (const bool ignore_indent : {false, true}) compared += compare_in_mode(label, text, ignore_indent, tally);
    }
    if (compared > 0) ++tally.texts;
    return compared;
}

// ------------------------------------------------------------------ the repository's texts

struct Source {
    std::string label;
    std::string text;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<Source> files_under(const fs::path& root, std::initializer_list<std::string_view> extensions) {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string extension = entry.path().extension().string();
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<Source> out;
    for (const auto& path : paths) out.push_back({path.string(), read_file(path)});
    return out;
}

// The source strings of the parser's golden cases: the first string literal
// of every `{"...", ...}` table row.
std::vector<Source> parser_golden_sources(const fs::path& path) {
    std::vector<Source> out;
    std::istringstream in(read_file(path));
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::size_t open = line.find_first_not_of(" \t");
        if (open == std::string::npos || line.compare(open, 2, "{\"") != 0) continue;
        std::string text;
        bool closed = false;
        for (std::size_t i = open + 2; i < line.size() && !closed; ++i) {
            if (line[i] == '"') {
                closed = true;
            } else if (line[i] == '\\' && i + 1 < line.size()) {
                const char c = line[++i];
                text.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == '0' ? '\0' : c);
            } else {
                text.push_back(line[i]);
            }
        }
        if (closed) out.push_back({path.string() + ":" + std::to_string(number), text});
    }
    return out;
}

TEST(Differential, EveryKeloTextOfTheRepository) {
    const fs::path root = KELO_SOURCE_DIR;
    // The formatter's outputs are Kelo too.
    std::vector<Source> sources = files_under(root / "tests" / "kelo_fmt" / "cases", {".kelo", ".expected"});
    const std::size_t formatter_inputs = sources.size();
    for (auto& s : files_under(root / "examples", {".kelo"})) sources.push_back(std::move(s));
    const std::size_t files = sources.size();
    for (auto& s : parser_golden_sources(root / "tests" / "kelo_parser" / "golden_test.cpp"))
        sources.push_back(std::move(s));
    ASSERT_GT(formatter_inputs, 0u);
    ASSERT_GT(files, formatter_inputs);
    ASSERT_GT(sources.size(), files);

    Tally tally;
    for (const auto& source : sources) compare_in_both_modes(source.label, source.text, tally);
    EXPECT_EQ(tally.failures, 0);
    // Most of them are valid programs; a broken path or reader would parse none.
    EXPECT_GT(tally.texts, static_cast<int>(sources.size() / 2));
    RecordProperty("texts", tally.texts);
}

// A slice: the oracle's reference search is quadratic in the document.
TEST(Differential, BenchmarkCorpus) {
    const std::string corpus = generate_corpus(24 * 1024);
    Tally tally;
    EXPECT_EQ(compare_in_both_modes("benchmark corpus", corpus, tally), 2);
    EXPECT_EQ(tally.failures, 0);
}

// ------------------------------------------------------------------ random programs

// Few names, so that declarations shadow, repeat and precede or follow their
// uses; some start with `_`, some are also tags, types and property names.
constexpr std::array<std::string_view, 20> NAMES = {
    "a", "b", "c", "x", "y", "i", "n", "f", "g", "o", "p", "e", "k", "_u", "_", "item", "Comp", "T", "ns", "rest",
};
constexpr std::array<std::string_view, 6> FUNCTION_NAMES = {"f", "g", "h", "Comp", "make", "a"};
// Names after `.`, some of them keywords; object, pattern and attribute keys
// must be plain words.
constexpr std::array<std::string_view, 7> PROPERTIES = {"x", "a", "length", "type", "map", "of", "delete"};
constexpr std::array<std::string_view, 5> KEYS = {"x", "a", "length", "map", "k"};
constexpr std::array<std::string_view, 5> ALIASES = {"Point", "T", "x", "Comp", "Num"};
constexpr std::array<std::string_view, 6> TAGS = {"Comp", "div", "x", "Box", "li", "f"};
constexpr std::array<std::string_view, 10> SIMPLE_TYPES = {
    "number", "string", "T", "Point", "Comp", "x", "Box<number>", "Pair<string, T>", "Box<Box<T> >", "boolean",
};
// Text before names on a line, so that UTF-16 columns, code points and bytes
// all differ; invalid UTF-8 (a cut sequence, a lone continuation byte, an
// encoded surrogate) reads as one U+FFFD per byte.
constexpr std::array<std::string_view, 8> STRINGS = {
    "\"é😀\"", "'😀'", "\"plain\"", "\"ñ 😀 é\"", "''", "\"\xF0\x9F\"", "'\x80\t'", "\"\xED\xA0\x80é\"",
};

enum class Layout : std::uint8_t {
    Flat,      // braces, nothing indented: parses in both modes
    Braced,    // braces and indented bodies: only with indentation tokens off
    Indented,  // bodies by indentation: only with indentation tokens on
};

class ProgramGenerator {
public:
    ProgramGenerator(std::uint64_t seed, Layout layout) : rng_(seed), layout_(layout) {}

    std::string run() {
        const std::string_view eol = rng_.chance(25) ? "\r\n" : "\n";
        const std::size_t target = 12 + rng_.below(28);
        while (lines_.size() < target) top_level();
        std::string out;
        for (const auto& l : lines_) {
            out += l;
            out += eol;
        }
        return out;
    }

private:
    // ---- layout

    void line(const std::string& text) {
        fresh_body_ = false;
        lines_.push_back((layout_ == Layout::Flat ? std::string() : std::string(2 * depth_, ' ')) + text);
    }

    void open(const std::string& head) {
        if (layout_ != Layout::Indented) {
            line(head.empty() ? "{" : head + " {");
        } else if (!head.empty()) {
            line(head);
        }
        ++depth_;
        fresh_body_ = true;
    }

    void close() {
        --depth_;
        if (layout_ != Layout::Indented) line("}");
    }

    // A body that is never empty: an empty indented body would take the next
    // statement as its own.
    void body(std::size_t most) {
        const std::size_t count = 1 + rng_.below(most);
        for (std::size_t i = 0; i < count; ++i) statement();
    }

    // ---- names and small pieces

    std::string name() { return rng_.pick(NAMES); }

    std::string use() {
        if (rng_.chance(5)) return "/* é😀 */ " + name();
        return name();
    }

    std::string type(int depth) {
        if (depth <= 0 || rng_.chance(50)) return rng_.pick(SIMPLE_TYPES);
        switch (rng_.below(6)) {
            case 0: return type(depth - 1) + "[]";
            case 1: return "{ a: " + type(depth - 1) + ", x: " + type(depth - 1) + " }";
            case 2: return type(depth - 1) + " | null";
            case 3: return "(" + type(depth - 1) + ", " + type(depth - 1) + ") => " + type(depth - 1);
            case 4: return "[" + type(depth - 1) + ", " + type(depth - 1) + "]";
            default: {
                // `T??` would read as `T` and `??`.
                std::string inner = type(depth - 1);
                return inner.back() == '?' ? inner : inner + "?";
            }
        }
    }

    std::string annotation() { return rng_.chance(25) ? ": " + type(2) : ""; }

    std::string pattern(int depth) {
        std::vector<std::string> parts;
        if (rng_.chance(50)) {
            const std::size_t count = 1 + rng_.below(3);
            for (std::size_t i = 0; i < count; ++i) {
                const auto roll = rng_.below(10);
                parts.push_back(roll < 2 ? "" : roll < 4 && depth > 0 ? pattern(depth - 1) : name());
            }
            if (rng_.chance(30)) parts.push_back("..." + name());
            return "[" + join(parts, ", ") + "]";
        }
        const std::size_t count = 1 + rng_.below(3);
        for (std::size_t i = 0; i < count; ++i) {
            const auto roll = rng_.below(10);
            const std::string key = rng_.pick(KEYS);
            parts.push_back(roll < 4   ? name()
                            : roll < 7 ? key + ": " + name()
                            : depth > 0 ? key + ": " + pattern(depth - 1)
                                        : name());
        }
        return "{ " + join(parts, ", ") + " }";
    }

    static std::string join(const std::vector<std::string>& parts, std::string_view separator) {
        std::string out;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) out += separator;
            out += parts[i];
        }
        return out;
    }

    // ---- expressions

    std::string atom() {
        const auto roll = rng_.below(21);
        if (roll < 13) return use();
        // Keywords that may name variables, never first in a statement.
        if (roll == 20) return rng_.chance(50) ? "type" : "fn";
        if (roll < 16) return std::to_string(rng_.below(100));
        if (roll < 19) return rng_.pick(STRINGS);
        return rng_.chance(50) ? "true" : "null";
    }

    std::string args(int depth) {
        std::vector<std::string> parts;
        const std::size_t count = rng_.below(4);
        for (std::size_t i = 0; i < count; ++i) parts.push_back(rng_.chance(15) ? "..." + name() : expr(depth));
        return join(parts, ", ");
    }

    // Parameters with defaults that read earlier parameters and outer names,
    // destructured parameters, annotations.
    std::string params(int depth, bool rest) {
        std::vector<std::string> parts;
        const std::size_t count = rng_.below(4);
        for (std::size_t i = 0; i < count; ++i) {
            std::string p = rng_.chance(25) ? pattern(1) : name();
            p += annotation();
            if (rng_.chance(30)) p += " = " + expr(depth);
            parts.push_back(p);
        }
        if (rest && rng_.chance(25)) parts.push_back("..." + name() + (rng_.chance(30) ? ": number[]" : ""));
        return join(parts, ", ");
    }

    // An arrow body written as an expression never starts with a brace.
    std::string arrow_expr_body(int depth) {
        std::string e = expr(depth);
        return e.front() == '{' ? "(" + e + ")" : e;
    }

    std::string arrow(int depth) {
        switch (rng_.below(5)) {
            case 0: return name() + " => " + arrow_expr_body(depth);
            case 1: return "(" + params(depth, false) + ") => " + arrow_expr_body(depth);
            case 2: return "(" + params(depth, false) + ") => { " + inline_statements(depth) + " }";
            case 3: return name() + " => " + name() + " => " + arrow_expr_body(depth);
            default:
                return "(" + params(depth, false) + ") => (" + name() + ") => { " + inline_statements(depth) + " }";
        }
    }

    std::string object(int depth) {
        std::vector<std::string> parts;
        const std::size_t count = rng_.below(4);
        for (std::size_t i = 0; i < count; ++i) {
            const auto roll = rng_.below(10);
            parts.push_back(roll < 3   ? name()
                            : roll < 7 ? rng_.pick(KEYS) + ": " + expr(depth)
                            : roll < 9 ? "..." + name()
                                       : "\"é k\": " + expr(depth));
        }
        return "{ " + join(parts, ", ") + " }";
    }

    std::string jsx_children(int depth) {
        std::string out;
        const std::size_t count = rng_.below(4);
        for (std::size_t i = 0; i < count; ++i) {
            const auto roll = rng_.below(10);
            if (roll < 4) {
                out += "{" + expr(depth) + "}";
            } else if (roll < 6 && depth > 0) {
                out += jsx(depth - 1, false);
            } else {
                out += "text é 😀 ";
            }
        }
        // Markup inside a child's braces leaves the lexer reading what follows
        // as code, so it comes last.
        if (rng_.chance(30)) out += "{" + name() + ".map(" + name() + " => <li>{" + name() + "}</li>)}";
        return out;
    }

    // A fragment cannot be an element's child.
    std::string jsx(int depth, bool fragment = true) {
        ++in_jsx_;
        std::string out = jsx_markup(depth, fragment);
        --in_jsx_;
        return out;
    }

    std::string jsx_markup(int depth, bool fragment) {
        if (fragment && rng_.chance(15)) return "<>" + jsx_children(depth) + "</>";
        const std::string tag = rng_.pick(TAGS);
        std::string attrs;
        const std::size_t count = rng_.below(4);
        for (std::size_t i = 0; i < count; ++i) {
            const auto roll = rng_.below(10);
            attrs += roll < 5   ? " " + rng_.pick(KEYS) + "={" + expr(depth) + "}"
                     : roll < 7 ? " s=\"é😀\""
                     : roll < 8 ? " flag"
                                : " {..." + name() + "}";
        }
        if (rng_.chance(30)) return "<" + tag + attrs + " />";
        return "<" + tag + attrs + ">" + jsx_children(depth) + "</" + tag + ">";
    }

    std::string expr(int depth) {
        if (depth <= 0 || rng_.chance(30)) return atom();
        const int d = depth - 1;
        switch (rng_.below(22)) {
            case 0: return expr(d) + " + " + expr(d);
            case 1: return rng_.pick(FUNCTION_NAMES) + "(" + args(d) + ")";
            case 2: return use() + "." + rng_.pick(PROPERTIES);
            case 3: return use() + "?." + rng_.pick(PROPERTIES) + "(" + args(d) + ")";
            case 4: return use() + "[" + expr(d) + "]";
            case 5:
            case 6: return arrow(d);
            case 7: return object(d);
            case 8: return "[" + args(d) + "]";
            case 9: return "(" + expr(d) + " ? " + expr(d) + " : " + expr(d) + ")";
            case 10: return expr(d) + " ?? " + use();
            case 11:
                // The lexer's JSX state does not follow a template's braces.
                if (in_jsx_ > 0) return use();
                return "`é${" + use() + "}😀${" + use() + "." + rng_.pick(PROPERTIES) + "}`";
            case 12: return "typeof " + use();
            case 13: return "new " + rng_.pick(FUNCTION_NAMES) + "(" + args(d) + ")";
            case 14:
            case 15: return in_jsx_ > 0 ? use() : jsx(d);
            case 16: return "(" + assignment(d) + ")";
            case 17: return "await " + rng_.pick(FUNCTION_NAMES) + "()";
            case 18: return "!" + expr(d);
            case 19: return use() + (rng_.chance(50) ? "++" : "--");
            // In parentheses: a type may end in `?`, which would take a conditional's.
            case 20: return "(" + expr(d) + " as " + type(1) + ")";
            default: return "(" + expr(d) + ")";
        }
    }

    std::string assignment(int depth) {
        const std::string target = name();
        switch (rng_.below(9)) {
            case 0: return target + " = " + expr(depth);
            case 1: return target + " += " + expr(depth);
            case 2: return target + " ?\?= " + expr(depth);
            case 3: return target + " ||= " + expr(depth);
            case 4: return "++" + target;
            case 5: return "-- " + target;
            case 6: return target + "--";
            case 7: return use() + "." + rng_.pick(PROPERTIES) + " = " + expr(depth);
            default: return use() + "[" + expr(depth) + "] = " + expr(depth);
        }
    }

    // ---- statements on one line, for arrow and switch bodies

    std::string inline_statement(int depth) {
        switch (rng_.below(7)) {
            case 0: return std::string(rng_.chance(50) ? "let " : "const ") + name() + " = " + expr(depth);
            case 1: return assignment(depth);
            case 2: return "return " + expr(depth);
            case 3: return rng_.pick(FUNCTION_NAMES) + "(" + args(depth) + ")";
            case 4: return "if (" + expr(depth) + ") " + assignment(depth);
            case 5: return "let " + pattern(1) + " = " + expr(depth);
            default: return "{ let " + name() + " = " + expr(depth) + "; " + use() + " }";
        }
    }

    std::string inline_statements(int depth) {
        std::vector<std::string> parts;
        const std::size_t count = 1 + rng_.below(3);
        for (std::size_t i = 0; i < count; ++i) parts.push_back(inline_statement(depth));
        return join(parts, "; ");
    }

    // ---- statements

    // A line that starts with `++` or `--` would otherwise increment the end
    // of the line before it.
    void expression_line(const std::string& text) {
        const bool prefix = text.starts_with("++") || text.starts_with("--");
        if (prefix && !fresh_body_ && !lines_.empty()) {
            std::string& before = lines_.back();
            if (before.back() == '{') return line(text);
            if (before.find("//") != std::string::npos) return line(text.substr(2) + "--");
            before += ";";
        }
        line(text);
    }

    // A statement over several lines, each at the statement's own depth (so
    // that no indentation token comes between its parts).
    void split_statement() {
        const std::string n = name();
        switch (rng_.below(4)) {
            case 0:
                expression_line(n + " =");
                return line(expr(2));
            case 1:
                line(rng_.pick(FUNCTION_NAMES) + "(" + expr(1) + ",");
                return line(use() + ", \"😀\" + " + n + ")");
            case 2:
                line("let " + n + " = [");
                line(expr(1) + ", '😀', " + use());
                return line("]");
            default:
                expression_line(n + " +=");
                return line("\"é\" + " + use());
        }
    }

    void var_decl(const std::string& prefix) {
        std::vector<std::string> declarators;
        const std::size_t count = rng_.chance(20) ? 2 : 1;
        for (std::size_t i = 0; i < count; ++i) {
            if (rng_.chance(25)) {
                declarators.push_back(pattern(2) + " = " + expr(2));
            } else {
                std::string d = (rng_.chance(5) ? std::string(rng_.chance(50) ? "type" : "fn") : name()) + annotation();
                if (rng_.chance(85)) d += " = " + expr(rng_.chance(20) ? 3 : 2);
                declarators.push_back(d);
            }
        }
        line(prefix + (rng_.chance(50) ? "let " : "const ") + join(declarators, ", "));
    }

    void function(const std::string& prefix) {
        std::string head = prefix + (rng_.chance(15) ? "async " : "") + (rng_.chance(50) ? "fn " : "function ") +
                           rng_.pick(FUNCTION_NAMES) + (rng_.chance(15) ? "<T>" : "") + "(" + params(2, true) + ")" +
                           (rng_.chance(20) ? ": " + type(1) : "");
        if (rng_.chance(20)) return line(head + " = " + expr(2));
        open(head);
        body(4);
        if (rng_.chance(60)) line("return " + expr(2));
        close();
    }

    void if_statement() {
        if (rng_.chance(25)) return line("if (" + expr(1) + ") " + inline_statement(1));
        open("if (" + expr(1) + ")");
        body(3);
        close();
        if (rng_.chance(30)) {
            open("else if (" + expr(1) + ")");
            body(2);
            close();
        }
        if (rng_.chance(40)) {
            open("else");
            body(2);
            close();
        }
    }

    void loop() {
        switch (rng_.below(8)) {
            case 0:
                open("for (let i = 0; i < " + use() + "; i++)");
                break;
            case 5:
                open("for (let " + name() + " = 0, " + name() + " = " + use() + "; " + use() + "; " + assignment(0) +
                     ")");
                break;
            case 6: return line("while (" + expr(1) + ") " + inline_statement(1));
            case 7: {
                // A braced body is a block, which takes no semicolon after it.
                const std::string body_text = inline_statement(1);
                return line("do " + body_text + (body_text.front() == '{' ? " " : "; ") + "while (" + expr(1) + ")");
            }
            case 1:
                open("for (" + name() + " = 0; ; ++" + name() + ")");
                break;
            case 2:
                open(std::string("for (") + (rng_.chance(50) ? "const " : "let ") + name() + " of " + expr(2) + ")");
                break;
            case 3:
                open("while (" + expr(1) + ")");
                break;
            default:
                open("do");
                body(3);
                close();
                return line("while (" + expr(1) + ")");
        }
        body(3);
        if (rng_.chance(20)) line(rng_.chance(50) ? "break" : "continue");
        close();
    }

    void switch_statement() {
        std::string text = "switch (" + use() + ") {";
        const std::size_t cases = 1 + rng_.below(3);
        for (std::size_t i = 0; i < cases; ++i) {
            text += " case " + (rng_.chance(60) ? use() : expr(1)) + ": " + inline_statements(1) + ";";
            if (rng_.chance(50)) text += " break;";
        }
        if (rng_.chance(50)) text += " default: " + inline_statements(1);
        line(text + " }");
    }

    void try_statement() {
        open("try");
        body(3);
        close();
        const bool with_catch = rng_.chance(75);
        if (with_catch) {
            open("catch (" + name() + ")");
            body(2);
            close();
        }
        if (!with_catch || rng_.chance(30)) {
            open("finally");
            body(2);
            close();
        }
    }

    void type_alias(const std::string& prefix) {
        switch (rng_.below(4)) {
            case 0: return line(prefix + "type " + rng_.pick(ALIASES) + " = " + type(2));
            case 1: return line(prefix + "type Box<T> = { value: T, x: " + type(1) + " }");
            case 2: return line(prefix + "type Pair<A, B> = [A, B | " + type(1) + "]");
            default:
                return line("interface Point" + std::string(rng_.chance(50) ? "<T>" : "") +
                            (rng_.chance(30) ? " extends Box<number>" : "") + " { x: number, a: T }");
        }
    }

    void declare(const std::string& prefix) {
        switch (rng_.below(3)) {
            case 0: return line(prefix + "declare let " + name() + ": " + type(1));
            case 1: return line(prefix + "declare const " + name() + annotation());
            default:
                return line(prefix + "declare " + (rng_.chance(20) ? "async " : "") + "fn " +
                            rng_.pick(FUNCTION_NAMES) + "(" + params(1, true) + "): " + type(1) + ";");
        }
    }

    void import() {
        switch (rng_.below(3)) {
            case 0: {
                std::vector<std::string> specs;
                const std::size_t count = 1 + rng_.below(3);
                for (std::size_t i = 0; i < count; ++i)
                    specs.push_back(rng_.chance(40) ? name() + " as " + name() : name());
                return line("import { " + join(specs, ", ") + " } from \"./m\"");
            }
            case 1: return line("import * as " + name() + " from \"é/😀\"");
            default: return line("import " + name() + " from 'd'");
        }
    }

    void statement() {
        if (depth_ >= 4) return expression_line(inline_statement(1));
        switch (rng_.below(22)) {
            case 0:
            case 1:
            case 2: return var_decl("");
            case 3:
            case 4: return expression_line(assignment(2));
            case 5:
            case 6: return line(rng_.pick(FUNCTION_NAMES) + "(" + args(2) + ")");
            case 7: return function("");
            case 8: return if_statement();
            case 9: return loop();
            case 10: return switch_statement();
            case 11: return try_statement();
            case 12:
                // An indented block opens only one level deeper than the line
                // before it; otherwise it merges with the block around it.
                if (layout_ == Layout::Indented && (fresh_body_ || lines_.empty() ||
                                                    lines_.back().find_first_not_of(' ') != 2 * depth_))
                    return var_decl("");
                open("");
                body(3);
                return close();
            case 13:
                if (fresh_body_) return var_decl("");
                return line(rng_.chance(50) ? "// é😀 " + name() : "/* \t😀 */\t" + name() + " += 1");
            case 14: return line("let " + name() + " = " + jsx(2));
            case 15: return line("return " + expr(2));
            case 16: return line("throw " + expr(1));
            case 19: return split_statement();
            case 20:
                // Imports, exports and declarations below the top level.
                switch (rng_.below(3)) {
                    case 0: return import();
                    case 1: return var_decl("export ");
                    default: return declare("");
                }
            case 17: return line("if (" + expr(1) + ") let " + name() + " = " + expr(1));
            case 18: return type_alias("");
            // The semicolon keeps a following block from reading as its body.
            default: return line("declare fn " + rng_.pick(FUNCTION_NAMES) + "(" + params(1, true) + "): void;");
        }
    }

    void top_level() {
        switch (rng_.below(14)) {
            case 0: return import();
            case 1: return var_decl("export ");
            case 2: return function("export ");
            case 3: return type_alias(rng_.chance(30) ? "export " : "");
            case 4: return declare(rng_.chance(30) ? "export " : "");
            case 5: return line("export default " + expr(2));
            case 6: return function("");
            case 7: {
                // A use before its declaration: no hoisting.
                const std::string n = rng_.pick(FUNCTION_NAMES);
                line(n + "(" + args(1) + ")");
                return line("let " + n + " = " + expr(1));
            }
            default: return statement();
        }
    }

    Rng rng_;
    Layout layout_;
    std::vector<std::string> lines_;
    std::size_t depth_ = 0;
    bool fresh_body_ = false;  // no line yet since the last block opened
    int in_jsx_ = 0;
};

constexpr std::string_view layout_name(Layout layout) {
    return layout == Layout::Flat ? "flat" : layout == Layout::Braced ? "braced" : "indented";
}

#ifdef NDEBUG
constexpr std::uint64_t GENERATED_PROGRAMS = 1500;
constexpr std::uint64_t MUTATED_PROGRAMS = 1000;
#else
// Unoptimized and sanitized builds run a tenth, as a smoke test.
constexpr std::uint64_t GENERATED_PROGRAMS = 150;
constexpr std::uint64_t MUTATED_PROGRAMS = 100;
#endif

TEST(Differential, GeneratedPrograms) {
    Tally tally;
    for (std::uint64_t seed = 1; seed <= GENERATED_PROGRAMS; ++seed) {
        const auto layout = static_cast<Layout>(seed % 3);
        const std::string text = ProgramGenerator(seed, layout).run();
        const std::string label =
            "generated program, seed " + std::to_string(seed) + ", " + std::string(layout_name(layout));
        // The generator writes only valid programs, each for the mode its
        // layout is for; a flat one reads the same in both.
        const bool ignore_indent = layout == Layout::Braced || (layout == Layout::Flat && seed % 2 == 0);
        if (!compare_in_mode(label, text, ignore_indent, tally)) {
            ADD_FAILURE() << label << " does not parse: "
                          << parser::parse_with_options(text, LexerOptions{.ignore_indent = ignore_indent}).error()
                          << "\n" << numbered(text);
            continue;
        }
        ++tally.texts;
    }
    EXPECT_EQ(tally.failures, 0);
    RecordProperty("programs", tally.texts);
}

// ------------------------------------------------------------------ mutated programs

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l;
    return out;
}

// Byte ranges of the tokens that have text.
std::vector<std::pair<std::size_t, std::size_t>> token_ranges(const std::string& text) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    const auto tokens = tokenize(text, LexerOptions{.ignore_indent = true});
    if (!tokens) return out;
    const text::LineIndex lines(text);
    for (const Token& t : *tokens) {
        const auto bytes = lines.corners_to_bytes(t.span.start.line, t.span.start.col, t.span.end.line, t.span.end.col);
        if (bytes && bytes->second > bytes->first) out.push_back(*bytes);
    }
    return out;
}

// Put between tokens: line breaks and indentation that move names to other
// lines and blocks, and characters that count differently in bytes, code
// points and UTF-16 units (a lone carriage return does not end a line).
constexpr std::array<std::string_view, 7> SNIPPETS = {"\n", "\r\n  ", "\t", "\r", "/* 😀 */", "\"\xE9\" + ", "\n\n"};

// Deletes, duplicates or swaps lines or tokens, or puts a snippet between
// tokens: programs that are valid but were never meant, with names moved
// before and after their declarations.
std::string mutate(std::string text, Rng& rng) {
    const std::size_t steps = 1 + rng.below(3);
    for (std::size_t step = 0; step < steps; ++step) {
        const auto op = rng.below(7);
        if (op < 3) {
            auto lines = split_lines(text);
            if (lines.size() < 2) continue;
            const std::size_t i = rng.below(lines.size());
            const std::size_t j = rng.below(lines.size());
            if (op == 0) {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (op == 1) {
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(j), lines[i]);
            } else {
                std::swap(lines[i], lines[j]);
            }
            text = join_lines(lines);
            continue;
        }
        const auto tokens = token_ranges(text);
        if (tokens.size() < 2) continue;
        const auto a = tokens[rng.below(tokens.size())];
        const std::string a_text = text.substr(a.first, a.second - a.first);
        if (op == 3) {
            text.erase(a.first, a.second - a.first);
        } else if (op == 4) {
            text.insert(a.second, " " + a_text);
        } else if (op == 5) {
            text.insert(rng.chance(50) ? a.first : a.second, rng.pick(SNIPPETS));
        } else {
            auto b = tokens[rng.below(tokens.size())];
            auto first = std::min(a, b);
            auto second = std::max(a, b);
            if (first.second > second.first) continue;
            const std::string first_text = text.substr(first.first, first.second - first.first);
            const std::string second_text = text.substr(second.first, second.second - second.first);
            text.replace(second.first, second.second - second.first, first_text);
            text.replace(first.first, first.second - first.first, second_text);
        }
    }
    return text;
}

// Runs of whole top-level items of the benchmark corpus, a few at a time.
std::vector<std::string> corpus_pieces() {
    const std::string corpus = generate_corpus(16 * 1024);
    const auto program = parser::parse_with_options(corpus, LexerOptions{.ignore_indent = true});
    EXPECT_TRUE(program.has_value());
    if (!program) return {};
    const text::LineIndex lines(corpus);
    std::vector<std::size_t> starts;
    for (const auto& s : program->statements) {
        const Span span = s.span();
        if (ast::is_synthetic(span)) continue;
        if (const auto at = lines.corner_to_offset(span.start.line, span.start.col)) starts.push_back(*at);
    }
    starts.push_back(corpus.size());
    std::vector<std::string> out;
    for (std::size_t i = 0; i + 1 < starts.size(); i += 3) {
        const std::size_t end = starts[std::min(i + 4, starts.size() - 1)];
        out.push_back(corpus.substr(starts[i], end - starts[i]));
    }
    return out;
}

TEST(Differential, MutatedPrograms) {
    const std::vector<std::string> pieces = corpus_pieces();
    ASSERT_FALSE(pieces.empty());
    Tally tally;
    for (std::uint64_t seed = 1; seed <= MUTATED_PROGRAMS; ++seed) {
        Rng rng(seed ^ 0xD1FFu);
        std::string origin;
        std::string text;
        if (seed % 4 == 0) {
            const std::size_t piece = rng.below(pieces.size());
            origin = "corpus piece " + std::to_string(piece);
            text = pieces[piece];
        } else {
            const auto layout = static_cast<Layout>(seed % 3);
            origin =
                "generated program, seed " + std::to_string(seed + 1'000'000) + ", " + std::string(layout_name(layout));
            text = ProgramGenerator(seed + 1'000'000, layout).run();
        }
        // Most mutations break the program; a few tries find one that parses.
        for (int attempt = 1; attempt <= 8; ++attempt) {
            const std::string label =
                "mutation " + std::to_string(seed) + "." + std::to_string(attempt) + " of " + origin;
            if (compare_in_both_modes(label, mutate(text, rng), tally) > 0) break;
        }
    }
    EXPECT_EQ(tally.failures, 0);
    // Mutations that never parse would test nothing.
    EXPECT_GT(tally.texts, static_cast<int>(MUTATED_PROGRAMS / 2));
    RecordProperty("programs", tally.texts);
}

}  // namespace
}  // namespace kelo::resolve
