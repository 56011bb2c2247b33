#pragma once

// The semantic index against the literal oracle on one parsed text: every
// question both answer, compared, and the first difference written out. Shared
// by the differential test and its fuzz target; no test framework inside.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "kelo_resolve/index.h"
#include "kelo_resolve/pos.h"
#include "kelo_resolve/scope.h"
#include "kelo_text/line_index.h"
#include "oracle/oracle.h"

namespace kelo::resolve::differential {

using oracle::Candidate;
using oracle::CandidateSlot;
using oracle::NameOccurrence;

// The name the index finds under an LSP position, in the oracle's terms.
inline CandidateSlot occurrence_name_at(const Index& index, std::uint32_t line, std::uint32_t character) {
    const auto at = index.occurrence_at(line, character);
    if (!at) return std::nullopt;
    const Occurrence& o = index.occurrences()[*at];
    return Candidate{o.end - o.begin, o.name, o.span};
}

// ------------------------------------------------------------------ printing

inline std::string show(const Span& span) { return debug(span); }

inline std::string show(const std::optional<Span>& span) { return span ? debug(*span) : "nothing"; }

inline std::string show(const CandidateSlot& slot) {
    if (!slot) return "nothing";
    std::ostringstream out;
    out << "`" << slot->name.view() << "` at " << debug(slot->span) << " width " << slot->width;
    return out.str();
}

inline std::string show(const UnresolvedIdentifier& u) { return "`" + std::string(u.name.view()) + "` at " + debug(u.span); }

inline std::string show(const UnusedBinding& u) {
    return "`" + std::string(u.name.view()) + "` at " + debug(u.span) + " kind " +
           std::to_string(static_cast<int>(u.kind));
}

template <class T>
inline std::optional<std::string> list_difference(std::string_view what, const std::vector<T>& got,
                                           const std::vector<T>& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    if (i == got.size() && i == want.size()) return std::nullopt;
    std::ostringstream out;
    out << what << ": first difference at item " << i << " (index has " << got.size() << ", oracle "
        << want.size() << ")\n  index:  " << (i < got.size() ? show(got[i]) : "(end)")
        << "\n  oracle: " << (i < want.size() ? show(want[i]) : "(end)") << "\n";
    return out.str();
}

inline std::string numbered(std::string_view text) {
    std::ostringstream out;
    std::size_t line = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t nl = text.find('\n', at);
        const std::string_view content =
            text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        out << line++ << "| ";
        // Carriage returns shown, so that a stray one does not overwrite the line.
        for (const char c : content) c == '\r' ? out << "\\r" : out << c;
        out << "\n";
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    return out.str();
}

// ------------------------------------------------------------------ comparison

using NameSpanKey = std::tuple<std::string, std::size_t, std::size_t, std::size_t, std::size_t>;

inline NameSpanKey key_of(std::string_view name, const Span& span) {
    return {std::string(name), span.start.line, span.start.col, span.end.line, span.end.col};
}

// xorshift64: the same sequence on every platform and standard library.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL) {}
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <std::size_t N>
    std::string pick(const std::array<std::string_view, N>& options) {
        return std::string(options[below(N)]);
    }

private:
    std::uint64_t state_;
};

inline bool span_less(const Span& a, const Span& b) { return std::pair(a.start, a.end) < std::pair(b.start, b.end); }

// The oracle's answers for one program. Asking the oracle itself at every
// position costs a walk of the whole tree per question, too slow for
// thousands of programs; so its pieces are composed here once per program,
// exactly as its query functions compose them: the occurrences in the order
// visit_name_occurrences gives, `consider` over those on the position's line
// (`consider` skips the others first thing), and one definition_span call per
// distinct name found under a cursor (its walk reads nothing else). A sample
// of direct calls checks the composition.
class OracleAnswers {
public:
    OracleAnswers(std::string_view text, const ast::Program& program, const text::LineIndex& lines)
        : text_(text), program_(program) {
        for (const auto& s : program.statements) {
            oracle::visit_name_occurrences(s, [&](const NameOccurrence& o) {
                if (o.kind == OccurrenceKind::Use) uses_.push_back(o);
                if (o.kind == OccurrenceKind::JsxTag || o.kind == OccurrenceKind::TypeName ||
                    o.kind == OccurrenceKind::Signature)
                    return;
                // Corner lines count from 1, LSP lines from 0.
                const std::size_t first = o.span.start.line == 0 ? 0 : o.span.start.line - 1;
                const std::size_t last =
                    std::min<std::size_t>(o.span.end.line == 0 ? 0 : o.span.end.line - 1, lines.lsp_line_count());
                for (std::size_t line = first; line <= last; ++line) by_line_[line].push_back(o);
            });
        }
    }

    CandidateSlot name_at(std::uint32_t line, std::uint32_t character) const {
        CandidateSlot slot;
        if (const auto it = by_line_.find(line); it != by_line_.end()) {
            for (const auto& o : it->second) oracle::consider(text_, line, character, o.span, o.name, slot);
        }
        return slot;
    }

    std::optional<Span> definition_at(std::uint32_t line, std::uint32_t character) {
        const CandidateSlot target = name_at(line, character);
        if (!target) return std::nullopt;
        const auto [it, fresh] = definitions_.try_emplace(key_of(target->name.view(), target->span));
        if (fresh) it->second = oracle::definition_span(program_, text_, line, character);
        return it->second;
    }

    // reference_spans_for_def: the declaration and every same-named use whose
    // first character a definition lookup takes to it.
    std::vector<Span> references(std::string_view name, const Span& decl) {
        std::vector<Span> out{decl};
        for (const auto& use : uses_) {
            if (use.name != name) continue;
            const auto offset = lex_corner_to_byte_offset(text_, use.span.start.line, use.span.start.col);
            if (!offset) continue;
            const LspPosition at = byte_offset_to_lsp_position(text_, *offset);
            if (definition_at(at.line, at.character) == decl) out.push_back(use.span);
        }
        std::sort(out.begin(), out.end(), span_less);
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

private:
    std::string_view text_;
    const ast::Program& program_;
    std::map<std::size_t, std::vector<NameOccurrence>> by_line_;
    std::vector<NameOccurrence> uses_;
    std::map<NameSpanKey, std::optional<Span>> definitions_;
};

// Every question of one parsed text, asked of both.
class Differ {
public:
    // `rescan`: the oracle converts positions by scanning the text, its own
    // reading of UTF-8 and line ends, rather than through a line index like
    // the index's; much slower.
    Differ(std::string_view text, const ast::Program& program, std::uint64_t seed, bool rescan)
        : text_(text), program_(program), lines_(text), index_(build_index(program, lines_)), seed_(seed) {
        if (!rescan) fast_.emplace(text);
        oracle_.emplace(text, program, lines_);
    }

    std::optional<std::string> first_difference() {
        if (auto d = list_difference("unresolved names", index_.unresolved(),
                                     oracle::collect_unresolved_identifiers(program_)))
            return d;
        if (auto d = list_difference("unused bindings", index_.unused(),
                                     oracle::collect_unused_bindings(program_, text_)))
            return d;
        if (auto d = at_every_position()) return d;
        if (auto d = references()) return d;
        return direct_sample();
    }

private:
    static std::string where(std::uint32_t line, std::uint32_t character) {
        return "at LSP (" + std::to_string(line) + ", " + std::to_string(character) + "): ";
    }

    std::optional<std::string> at(std::uint32_t line, std::uint32_t character) {
        const CandidateSlot want = oracle_->name_at(line, character);
        const CandidateSlot got = occurrence_name_at(index_, line, character);
        if (got != want) {
            return where(line, character) + "name under the cursor\n  index:  " + show(got) + "\n  oracle: " +
                   show(want) + "\n";
        }
        const std::optional<Span> want_def = oracle_->definition_at(line, character);
        const std::optional<Span> got_def = index_.definition_span(line, character);
        if (got_def != want_def) {
            return where(line, character) + "definition of " + show(want) + "\n  index:  " + show(got_def) +
                   "\n  oracle: " + show(want_def) + "\n";
        }
        if (want && want_def) add_pair(want->name, *want_def);
        return std::nullopt;
    }

    // Every line, every UTF-16 unit of it, one past its end and one more; and
    // the line after the last.
    std::optional<std::string> at_every_position() {
        const auto count = static_cast<std::uint32_t>(lines_.lsp_line_count());
        for (std::uint32_t line = 0; line <= count; ++line) {
            std::uint32_t units = 0;
            if (line < count) {
                const std::size_t end = line + 1 < count ? *lines_.lsp_to_offset(line + 1, 0) - 1 : text_.size();
                units = lines_.offset_to_lsp(end).character;
            }
            for (std::uint32_t character = 0; character <= units + 1; ++character) {
                if (auto d = at(line, character)) return d;
            }
        }
        return std::nullopt;
    }

    // The start, middle and end of every occurrence, JSX tags and signatures
    // included.
    std::set<std::pair<std::uint32_t, std::uint32_t>> occurrence_positions() const {
        std::set<std::pair<std::uint32_t, std::uint32_t>> positions;
        for (const auto& s : program_.statements) {
            oracle::visit_name_occurrences(s, [&](const NameOccurrence& o) {
                const auto bytes = lines_.corners_to_bytes(o.span.start.line, o.span.start.col, o.span.end.line,
                                                           o.span.end.col);
                if (!bytes) return;
                for (const std::size_t offset : {bytes->first, (bytes->first + bytes->second) / 2, bytes->second}) {
                    const LspPosition p = lines_.offset_to_lsp(offset);
                    positions.emplace(p.line, p.character);
                }
            });
        }
        return positions;
    }

    void add_pair(const SharedStr& name, const Span& decl) {
        if (pair_keys_.insert(key_of(name.view(), decl)).second) pairs_.emplace_back(name, decl);
    }

    static std::string references_of(std::string_view name, const Span& decl) {
        return "references of `" + std::string(name) + "` declared at " + show(decl);
    }

    // Every declared name, and every (name, definition) a cursor met above.
    std::optional<std::string> references() {
        for (const BindingSite& site : enumerate_program_bindings(program_)) add_pair(site.name, site.span);
        for (const auto& [name, decl] : pairs_) {
            if (auto d = list_difference(references_of(name.view(), decl), index_.reference_spans(name.view(), decl),
                                         oracle_->references(name.view(), decl)))
                return d;
        }
        return std::nullopt;
    }

    // A few questions put to the oracle's own query functions.
    std::optional<std::string> direct_sample() {
        Rng rng(seed_);
        const auto positions = occurrence_positions();
        const std::vector<std::pair<std::uint32_t, std::uint32_t>> list(positions.begin(), positions.end());
        for (int i = 0; i < 4 && !list.empty(); ++i) {
            const auto [line, character] = list[rng.below(list.size())];
            const CandidateSlot want = oracle::name_at_position(program_, text_, line, character);
            const CandidateSlot got = occurrence_name_at(index_, line, character);
            if (got != want) {
                return where(line, character) + "name under the cursor, asked directly\n  index:  " + show(got) +
                       "\n  oracle: " + show(want) + "\n";
            }
            const auto want_def = oracle::definition_span(program_, text_, line, character);
            const auto got_def = index_.definition_span(line, character);
            if (got_def != want_def) {
                return where(line, character) + "definition, asked directly\n  index:  " + show(got_def) +
                       "\n  oracle: " + show(want_def) + "\n";
            }
        }
        for (int i = 0; i < 4 && !pairs_.empty(); ++i) {
            const auto& [name, decl] = pairs_[rng.below(pairs_.size())];
            if (auto d = list_difference(references_of(name.view(), decl) + ", asked directly",
                                         index_.reference_spans(name.view(), decl),
                                         oracle::reference_spans_for_def(program_, text_, name.view(), decl)))
                return d;
        }
        return std::nullopt;
    }

    std::string_view text_;
    const ast::Program& program_;
    text::LineIndex lines_;
    Index index_;
    // While alive, the oracle converts positions through a line index.
    std::optional<IndexedText> fast_;
    std::optional<OracleAnswers> oracle_;
    std::uint64_t seed_;
    std::set<NameSpanKey> pair_keys_;
    std::vector<std::pair<SharedStr, Span>> pairs_;
};

}  // namespace kelo::resolve::differential
