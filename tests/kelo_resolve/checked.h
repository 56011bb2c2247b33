/*
 * Wraps each resolver query the table tests use so that one call builds a line index and a
 * semantic index for the program, asks the index, and checks the answer against the oracle's
 * answer for the same arguments. The check uses EXPECT_EQ, so a disagreement is recorded while the
 * index's answer is still returned and the table's own expectation still runs on it. Indexed
 * bundles the two indexes that every wrapper needs.
 */
#pragma once

// The resolver's questions as the tables ask them, answered by the semantic
// index and checked against the literal oracle on every call: each table case
// is then also a differential case.

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "kelo_resolve/index.h"
#include "kelo_text/line_index.h"
#include "oracle/oracle.h"

namespace kelo::resolve {

using oracle::Candidate;
using oracle::CandidateSlot;
using oracle::NameOccurrence;
using oracle::visit_name_occurrences;

// The members must stay in this order: members are built in declaration order, and the initializer
// passes lines to build_index, so lines has to exist first.
struct Indexed {
    explicit Indexed(const ast::Program& program, std::string_view text)
        : lines(text), index(build_index(program, lines)) {}
    text::LineIndex lines;
    Index index;
};

inline std::vector<UnresolvedIdentifier> collect_unresolved_identifiers(const ast::Program& program) {
    // Built over empty text, so the line index holds nothing; the oracle's version of this query
    // takes no text either.
    const Indexed indexed(program, "");
    EXPECT_EQ(indexed.index.unresolved(), oracle::collect_unresolved_identifiers(program)) << "index vs oracle";
    return indexed.index.unresolved();
}

inline std::vector<UnusedBinding> collect_unused_bindings(const ast::Program& program, std::string_view text) {
    const Indexed indexed(program, text);
    EXPECT_EQ(indexed.index.unused(), oracle::collect_unused_bindings(program, text)) << "index vs oracle";
    return indexed.index.unused();
}

// Returns nullopt when no occurrence covers the position; otherwise the candidate's first field is
// the occurrence's byte width, so begin 4 and end 7 give 3.
inline CandidateSlot index_name_at(const Index& index, std::uint32_t line, std::uint32_t character) {
    const auto at = index.occurrence_at(line, character);
    if (!at) return std::nullopt;
    const Occurrence& o = index.occurrences()[*at];
    return Candidate{o.end - o.begin, o.name, o.span};
}

inline CandidateSlot name_at_position(const ast::Program& program, std::string_view text, std::uint32_t line,
                                      std::uint32_t character) {
    const Indexed indexed(program, text);
    const CandidateSlot got = index_name_at(indexed.index, line, character);
    EXPECT_EQ(got, oracle::name_at_position(program, text, line, character)) << "index vs oracle";
    return got;
}

inline std::optional<Span> definition_span(const ast::Program& program, std::string_view text, std::uint32_t line,
                                           std::uint32_t character) {
    const Indexed indexed(program, text);
    const auto got = indexed.index.definition_span(line, character);
    EXPECT_EQ(got, oracle::definition_span(program, text, line, character)) << "index vs oracle";
    return got;
}

inline std::vector<Span> reference_spans_for_def(const ast::Program& program, std::string_view text,
                                                 std::string_view name, const Span& decl) {
    const Indexed indexed(program, text);
    const auto got = indexed.index.reference_spans(name, decl);
    EXPECT_EQ(got, oracle::reference_spans_for_def(program, text, name, decl)) << "index vs oracle";
    return got;
}

}  // namespace kelo::resolve
