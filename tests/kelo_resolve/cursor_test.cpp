/*
 * Tests the cursor queries (completion names, callable parameter names, block locals, module
 * bindings and member chains) on sources where parse_marks strips a cursor written as ^ and ranges
 * written as [[ ]]. Table tests pin the expected names as space-joined strings. LiteralQueries
 * then restates the completion and member-chain queries as a full walk: every statement and child,
 * with one containment test per node. The last test compares the real queries with that walk at
 * every position of two sources, parsed both with and without indentation tokens. That makes every
 * position of those sources a differential case.
 */
#include "kelo_resolve/cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kelo_ast/walk.h"
#include "kelo_parser/parser.h"
#include "kelo_resolve/pos.h"
#include "kelo_resolve/scope.h"
#include "kelo_text/line_index.h"
#include "marked_source.h"

namespace kelo::resolve {
namespace {

using testing::parse_marks;

// A marked source parsed with or without indentation tokens; the cursor is
// required.
struct Parsed {
    std::string text;
    ast::Program program;
    // When the source has no cursor, the failure has already been recorded and a default cursor
    // keeps the test running.
    testing::Cursor cursor;
};

// Failures are recorded, not fatal: a source that fails to parse yields an empty program, so its
// case fails on its expectation instead of stopping the loop.
Parsed parse_marked(const char* source, bool ignore_indent) {
    auto marked = parse_marks(source);
    EXPECT_TRUE(marked.cursor) << "no cursor in " << source;
    auto program = parser::parse_with_options(marked.text, LexerOptions{ignore_indent});
    EXPECT_TRUE(program) << program.error() << "\n" << marked.text;
    return Parsed{marked.text, program ? std::move(*program) : ast::Program{}, marked.cursor.value_or(testing::Cursor{})};
}

std::string joined(const std::vector<SharedStr>& names) {
    std::string out;
    // The separator goes only between names, so an empty list gives "" and {a, b} gives "a b",
    // matching the table strings.
    for (const auto& name : names) out += (out.empty() ? "" : " ") + name.str();
    return out;
}

struct NamesCase {
    const char* source;
    const char* expected;  // names joined by spaces
    // False cases parse with indentation tokens, so their blocks come from indentation instead of
    // braces.
    bool ignore_indent = true;
};

// Expected order: parameter layers of the deepest stack, innermost first, then block locals, then
// module names, each name kept only the first time it appears.
TEST(CompletionNames, ParametersThenBlockLocalsThenModuleNames) {
    const NamesCase cases[] = {
        {"let m = 1\nfn f(a, {b, c}, ...d) { ^ }", "a b c d m f"},
        // The deepest stack wins, innermost layer first.
        {"fn outer(a) { fn inner(b) { ^ } }", "b a inner outer"},
        {"fn outer(a) { let g = (p, [q]) => { ^ } }", "p q a g outer"},
        {"fn outer(a) { let g = (p) => p + ^a }", "p a g outer"},
        {"let xs = []\nfor (const x of xs) { ^ }", "x xs"},
        {"let xs = []\nfor (const x of ^xs) { }", "xs"},
        {"try { ^ } catch (e) { }", ""},
        {"try { } catch (e) { ^ }", "e"},
        {"try { } catch (e) { } finally { ^ }", ""},
        // Block locals are offered before their declaration, wherever they stand.
        {"fn f() { ^ let later = 1 }", "later f"},
        {"{ let a = 1; { ^ } let b = 2 }", "a b"},
        // Only single declarations of a block count.
        {"{ let a, b; const {c} = o; type T = number; fn g() {} ^ }", "T g"},
        // Case bodies are no blocks.
        {"let v = 1\nswitch (v) { case 1: let s = 1; ^ }", "v"},
        // An arrow's block body is not looked into for locals.
        {"let g = (p) => { let hidden = 1; ^ }", "p g"},
        {"fn f() { let g = () => { let hidden = 1 }; ^ }", "g f"},
        // Top-level destructuring, lists, type aliases and declarations stay out.
        {"type T = number\nconst {a} = o\nlet b, c\ndeclare let d: number\n"
         "import { x as y } from \"m\"\nexport fn e() {}\nexport const k = 1\n^",
         "y e k"},
        // A name is listed once, where it first appears.
        {"fn f(q, a) { ^ }\nlet a = 1", "q a f"},
        // The last declaration of a file holds the position inside it.
        {"fn last(p) {\n  ^\n}", "p last"},
        {"fn last(p)\n  let q = 1\n  ^q\n", "p q last", false},
        // A block's span takes in the token after it, and with it its locals.
        {"while (c) { let z = 1 }\n^foo()\nbar()", "z"},
        {"while (c) { let z = 1 }\nfoo()\n^bar()", ""},
        // A position outside the text is inside nothing.
        {"fn f(p) { }\n\n^", "f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto parsed = parse_marked(c.source, c.ignore_indent);
        // Positions refer to the text with its marks removed, so the line index is built from
        // parsed.text, not the source.
        const text::LineIndex lines(parsed.text);
        EXPECT_EQ(joined(completion_value_names_at_cursor(parsed.program, lines, parsed.cursor.line,
                                                          parsed.cursor.character)),
                  c.expected);
    }
}

TEST(CompletionNames, OnlyTheBlocksAroundThePositionInALongList) {
    std::string source;
    // Sixty sibling blocks, one per line, so block i sits on zero-based line i; the cursor goes
    // inside block 37 after its let.
    for (int i = 0; i < 60; ++i) {
        source += "{ let a" + std::to_string(i) + " = 1";
        if (i == 37) source += " ^";
        source += " }\n";
    }
    const auto parsed = parse_marked(source.c_str(), true);
    const text::LineIndex lines(parsed.text);
    EXPECT_EQ(joined(completion_value_names_at_cursor(parsed.program, lines, parsed.cursor.line,
                                                      parsed.cursor.character)),
              "a37");
    // On the opening brace of a block, the block before takes it in too.
    EXPECT_EQ(joined(completion_value_names_at_cursor(parsed.program, lines, 20, 0)), "a19 a20");
}

TEST(CompletionNames, PositionPastTheLastLineFindsModuleNamesOnly) {
    const std::string text = "fn f(p) {\n  let q = 1\n}";
    const auto program = parser::parse_with_options(text, LexerOptions{true});
    ASSERT_TRUE(program);
    const text::LineIndex lines(text);
    EXPECT_EQ(joined(completion_value_names_at_cursor(*program, lines, 1, 2)), "p q f");
    EXPECT_EQ(joined(completion_value_names_at_cursor(*program, lines, 7, 0)), "f");
}

TEST(CallableParams, AreEmptyOutsideFunctionsAndSkipWhatHasNoBody) {
    // These cases list only the parameter layers: no block locals and no module names, so a
    // top-level position gives "".
    const NamesCase cases[] = {
        {"let a = 1\n^a", ""},
        // A catch clause with a parameter counts as a layer; the try body does not.
        {"fn f(a) { try { } catch (e) { ^ } }", "e a"},
        // Declared functions have no body; their parameters are never in scope.
        {"declare fn d(x = (y) => ^y): void", ""},
        // Case tests are not looked into, case bodies are.
        {"switch (v) { case ((t) => ^t)(1): break }", ""},
        {"switch (v) { case 1: ((t) => ^t)(1) }", "t"},
        // Parameter defaults see the function's own parameters.
        {"fn f(a, b = (z) => ^z) { }", "z a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto parsed = parse_marked(c.source, c.ignore_indent);
        const text::LineIndex lines(parsed.text);
        EXPECT_EQ(joined(callable_param_names_at_cursor(parsed.program, lines, parsed.cursor.line,
                                                        parsed.cursor.character)),
                  c.expected);
    }
}

TEST(BlockLocals, CarryTheirNameSpans) {
    const auto marked = parse_marks("for (const [[x]] of xs) { fn [[g]]() {} ^ }");
    const auto program = parser::parse_with_options(marked.text, LexerOptions{true});
    ASSERT_TRUE(program) << program.error();
    const text::LineIndex lines(marked.text);
    std::vector<DeclaredName> out;
    // Only the first statement is searched. The for-of name comes before the function declared in
    // its body block, and each span must equal its [[ ]] range.
    collect_block_locals(program->statements.at(0), lines, marked.cursor->line, marked.cursor->character, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].name, "x");
    EXPECT_EQ(debug(out[0].span), debug(marked.ranges[0]));
    EXPECT_EQ(out[1].name, "g");
    EXPECT_EQ(debug(out[1].span), debug(marked.ranges[1]));
}

TEST(ModuleBindings, NameAndSpanOfEachTopLevelDeclaration) {
    const auto marked = parse_marks(
        "import [[d]] from \"m\"\nimport * as [[ns]] from \"m\"\nimport { a, b as [[c]] } from \"m\"\n"
        "let [[v]] = 1\nexport fn [[f]]() { let inner = 1 }");
    const auto program = parser::parse_with_options(marked.text, LexerOptions{true});
    ASSERT_TRUE(program) << program.error();
    // Bindings follow source order: d, ns, a, c, v, f. The name a carries no marks, so
    // marked.ranges[2] is c's range and ranges[4] is f's. The inner local of f is not a module
    // binding.
    const auto bindings = shallow_module_bindings(*program);
    std::string names;
    for (const auto& b : bindings) names += b.name.str() + " ";
    EXPECT_EQ(names, "d ns a c v f ");
    ASSERT_EQ(bindings.size(), 6u);
    // bindings[3] is c, the name b is imported under, and its span is that of c, not b.
    EXPECT_EQ(debug(bindings[3].span), debug(marked.ranges[2]));  // the alias's span
    EXPECT_EQ(debug(bindings[5].span), debug(marked.ranges[4]));
}

TEST(MemberChain, FromTheRootToThePropertyUnderTheCursor) {
    struct Case {
        const char* source;
        const char* expected;  // "root: segments", or "" for no chain
    };
    const Case cases[] = {
        {"m.b.^c", "m: b c"},
        {"m.^b.c", "m: b"},
        {"^m.b.c", ""},
        {"m.b^.c", ""},  // the end of a name is not on it
        {"f().^x", ""},
        {"a[0].^x", ""},
        {"a[k].b.^x", ""},
        {"o[m.^k]", "m: k"},
        {"m?.^b", "m: b"},
        {"fn f(p = m.^a) { }", "m: a"},
        {"fn f({p} = m.^a) { }", ""},
        {"let g = (p = m.^a) => p", "m: a"},
        {"switch (v) { case m.^a: break }", "m: a"},
        {"fn f() { return () => { x.y.^z } }", "x: y z"},
        {"let a = 1\nroot.a.^b\nlet c = 2", "root: a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto parsed = parse_marked(c.source, true);
        const text::LineIndex lines(parsed.text);
        std::optional<ChainSlot> slot;
        for (const auto& s : parsed.program.statements)
            member_chain_collect_stmt(s, lines, parsed.cursor.line, parsed.cursor.character, slot);
        std::string got;
        // Renders "root: seg seg". The root is the identifier the member accesses start from, and
        // the segments run outward to the property under the cursor.
        if (slot) got = slot->chain.root.str() + ":" + (" " + joined(slot->chain.segments));
        EXPECT_EQ(got, c.expected);
        // The top-level query must return the same chain the per-statement collector kept, or
        // nullopt when it kept none.
        EXPECT_EQ(member_chain_at_cursor(parsed.program, lines, parsed.cursor.line, parsed.cursor.character),
                  slot ? std::optional(slot->chain) : std::nullopt);
    }
}


// ------------------------------------------------------------------ oracle

// The queries written out literally, with no pruning beyond what they define:
// every top-level statement, every child, one containment test per node. The
// real queries skip what cannot hold the position and must agree everywhere.
struct LiteralQueries {
    const text::LineIndex& lines;
    // Zero-based line and character in LSP terms; containment is judged against the spans through
    // lines.
    std::uint32_t line;
    std::uint32_t character;

    // Every containment decision in this struct goes through here, so the literal walk and the
    // real queries share one definition of "inside".
    bool inside(const Span& span) const { return span_contains_lsp_position(lines, span, line, character); }

    // callable_param_names_at_cursor
    std::vector<std::vector<SharedStr>> stack;
    // Pairs the depth of the deepest stack seen with that stack's names flattened innermost layer
    // first.
    std::optional<std::pair<std::size_t, std::vector<SharedStr>>> best;

    // A layer is pushed only after the caller has checked that the position lies in its node. best
    // is replaced only when the new depth is strictly greater, so of two stacks of equal depth the
    // earlier one stays. Stack [[a], [b]] flattens to "b a".
    void push(std::vector<SharedStr> layer) {
        stack.push_back(std::move(layer));
        if (best && best->first >= stack.size()) return;
        std::vector<SharedStr> flat;
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) flat.insert(flat.end(), it->begin(), it->end());
        best.emplace(stack.size(), std::move(flat));
    }
    // Simple parameters give their own name, destructured ones their pattern's binding names in
    // order, and the rest parameter comes last: (a, {b, c}, ...d) gives a b c d.
    static std::vector<SharedStr> layer(const std::vector<ast::FunParam>& params,
                                        const ast::Opt<ast::TypedParam>& rest) {
        std::vector<SharedStr> names;
        for (const auto& p : params) {
            if (const auto* simple = std::get_if<ast::param::Simple>(&p)) {
                names.push_back(simple->param.name);
            } else {
                for (auto& n : collect_pattern_binding_names(std::get<ast::param::Destructure>(p).pattern))
                    names.push_back(n);
            }
        }
        if (rest) names.push_back(rest->name);
        return names;
    }
    void params_stmt(const ast::Statement& s) {
        // Nodes that do not contain the position are cut off here, so only the chain of nodes
        // around the position can push layers.
        if (!inside(s.span())) return;
        const auto any = [&](const auto& node) {
            ast::for_each_child(node, ast::overloaded{[&](const ast::Statement& c) { params_stmt(c); },
                                                      [&](const ast::Expr& c) { params_expr(c); }});
        };
        if (const auto* f = std::get_if<ast::stmt::FunDecl>(&s.v)) {
            // The layer is pushed before the defaults are walked, so a default sees the function's
            // own parameters; that is why "fn f(a, b = (z) => ^z)" gives z a b.
            push(layer(f->params, f->rest_param));
            ast::for_each_param_default(f->params, f->rest_param, [&](const ast::Expr& d) { params_expr(d); });
            params_stmt(*f->body);
            stack.pop_back();
        } else if (const auto* loop = std::get_if<ast::stmt::ForOf>(&s.v)) {
            // The iterable is walked before the loop's name is pushed, so the loop variable is not
            // in scope inside its own iterable.
            params_expr(*loop->iterable);
            if (inside(loop->body->span())) {
                push({loop->name});
                params_stmt(*loop->body);
                stack.pop_back();
            }
        } else if (const auto* t = std::get_if<ast::stmt::Try>(&s.v)) {
            params_stmt(*t->body);
            // A catch counts as a layer only when it has both a parameter and a body and the
            // position lies in that body. The try body adds no layer.
            if (t->catch_param && t->catch_body && inside((*t->catch_body)->span())) {
                push({*t->catch_param});
                params_stmt(**t->catch_body);
                stack.pop_back();
            }
            if (t->finally_body) params_stmt(**t->finally_body);
        } else if (const auto* sw = std::get_if<ast::stmt::Switch>(&s.v)) {
            // Only the discriminant and the case bodies are walked; the case tests are never
            // looked into.
            params_expr(*sw->discriminant);
            for (const auto& c : sw->cases)
                for (const auto& inner : c.body) params_stmt(inner);
            if (sw->default_body)
                for (const auto& inner : *sw->default_body) params_stmt(inner);
        } else if (!std::holds_alternative<ast::stmt::DeclareFun>(s.v)) {
            any(s);
        }
    }
    void params_expr(const ast::Expr& e) {
        if (!inside(e.span())) return;
        // An arrow has no rest parameter here. Its body is either an expression or a statement,
        // and the walk takes whichever is present.
        if (const auto* a = std::get_if<ast::expr::Arrow>(&e.v)) {
            push(layer(a->params, std::nullopt));
            ast::for_each_param_default(a->params, std::nullopt, [&](const ast::Expr& d) { params_expr(d); });
            if (const auto* body = std::get_if<ast::Box<ast::Expr>>(&a->body)) params_expr(**body);
            else params_stmt(*std::get<ast::Box<ast::Statement>>(a->body));
            stack.pop_back();
            return;
        }
        ast::for_each_child(e, ast::overloaded{[&](const ast::Statement& c) { params_stmt(c); },
                                               [&](const ast::Expr& c) { params_expr(c); }});
    }

    // collect_block_locals, visiting every statement it names
    std::vector<SharedStr> locals;
    void locals_stmt(const ast::Statement& s) {
        // Only statements are visited, never expressions, so blocks inside arrows add no locals;
        // the alternatives not listed are ignored.
        std::visit(ast::overloaded{
                       [&](const ast::stmt::Block& b) {
                           // Names are collected only from blocks that contain the position, and
                           // only from their direct single declarations, whether they stand before
                           // or after the position. The recursion below runs for every block,
                           // contained or not.
                           if (inside(b.span))
                               for (const auto& c : b.statements) {
                                   if (const auto* d = std::get_if<ast::stmt::VarDecl>(&c.v)) locals.push_back(d->name);
                                   if (const auto* d = std::get_if<ast::stmt::FunDecl>(&c.v)) locals.push_back(d->name);
                                   if (const auto* d = std::get_if<ast::stmt::TypeAlias>(&c.v)) locals.push_back(d->name);
                                   if (const auto* d = std::get_if<ast::stmt::DeclareVar>(&c.v)) locals.push_back(d->name);
                                   if (const auto* d = std::get_if<ast::stmt::DeclareFun>(&c.v)) locals.push_back(d->name);
                               }
                           for (const auto& c : b.statements) locals_stmt(c);
                       },
                       [&](const ast::stmt::If& i) {
                           locals_stmt(*i.then_branch);
                           if (i.else_branch) locals_stmt(**i.else_branch);
                       },
                       [&](const ast::stmt::While& w) { locals_stmt(*w.body); },
                       [&](const ast::stmt::DoWhile& d) { locals_stmt(*d.body); },
                       [&](const ast::stmt::For& f) {
                           if (f.init) locals_stmt(**f.init);
                           locals_stmt(*f.body);
                       },
                       [&](const ast::stmt::FunDecl& f) { locals_stmt(*f.body); },
                       [&](const ast::stmt::Switch& sw) {
                           for (const auto& c : sw.cases)
                               for (const auto& inner : c.body) locals_stmt(inner);
                           if (sw.default_body)
                               for (const auto& inner : *sw.default_body) locals_stmt(inner);
                       },
                       [&](const ast::stmt::ForOf& f) {
                           // The loop name is added only when the position lies in both the loop
                           // and its body, and the body is visited only then.
                           if (inside(f.span) && inside(f.body->span())) {
                               locals.push_back(f.name);
                               locals_stmt(*f.body);
                           }
                       },
                       [&](const ast::stmt::Try& t) {
                           locals_stmt(*t.body);
                           // A catch needs a parameter, its span and a body. Its name is added
                           // only when the position is in the catch body, but the body's own
                           // blocks are searched either way.
                           if (t.catch_param && t.catch_param_span && t.catch_body) {
                               if (inside((*t.catch_body)->span())) locals.push_back(*t.catch_param);
                               locals_stmt(**t.catch_body);
                           }
                           if (t.finally_body) locals_stmt(**t.finally_body);
                       },
                       [&](const ast::stmt::Export& x) {
                           // Only named export declarations are looked into.
                           if (const auto* n = std::get_if<ast::export_decl::Named>(&x.declaration))
                               locals_stmt(*n->declaration);
                       },
                       [](const auto&) {},
                   },
                   s.v);
    }

    // member chain: every node, narrowest property first
    std::optional<std::pair<std::size_t, MemberAccessChain>> chain;
    void chain_stmt(const ast::Statement& s) {
        // Imports, type aliases and declarations are never searched for member chains.
        if (std::holds_alternative<ast::stmt::Import>(s.v) || std::holds_alternative<ast::stmt::TypeAlias>(s.v) ||
            std::holds_alternative<ast::stmt::DeclareVar>(s.v) || std::holds_alternative<ast::stmt::DeclareFun>(s.v))
            return;
        if (const auto* f = std::get_if<ast::stmt::FunDecl>(&s.v)) {
            // Only simple parameters' defaults are searched, so "fn f({p} = m.^a)" finds no chain.
            simple_defaults(f->params);
            chain_stmt(*f->body);
            return;
        }
        ast::for_each_child(s, ast::overloaded{[&](const ast::Statement& c) { chain_stmt(c); },
                                               [&](const ast::Expr& c) { chain_expr(c); }});
    }
    void simple_defaults(const std::vector<ast::FunParam>& params) {
        for (const auto& p : params)
            if (const auto* simple = std::get_if<ast::param::Simple>(&p); simple && simple->param.default_value)
                chain_expr(**simple->param.default_value);
    }
    void chain_expr(const ast::Expr& e) {
        if (const auto* a = std::get_if<ast::expr::Arrow>(&e.v)) {
            simple_defaults(a->params);
            if (const auto* body = std::get_if<ast::Box<ast::Expr>>(&a->body)) chain_expr(**body);
            else chain_stmt(*std::get<ast::Box<ast::Statement>>(a->body));
            return;
        }
        // Children are searched before this node, so inner members such as the one in o[m.^k] are
        // seen first.
        ast::for_each_child(e, ast::overloaded{[&](const ast::Statement& c) { chain_stmt(c); },
                                               [&](const ast::Expr& c) { chain_expr(c); }});
        const auto* m = std::get_if<ast::expr::Member>(&e.v);
        // A chain starts only at a named property whose own span holds the position, so the end of
        // a name, as in m.b^.c, starts none.
        if (!m || !std::holds_alternative<SharedStr>(m->prop) || !inside(m->prop_span)) return;
        MemberAccessChain found{{std::get<SharedStr>(m->prop)}, {}};
        const ast::Expr* node = m->object.get();
        // The walk goes outward through the object side and gives up on any computed property. For
        // m.b.c with the position on c, segments gather c then b, and the root is m.
        while (const auto* inner = std::get_if<ast::expr::Member>(&node->v)) {
            if (!std::holds_alternative<SharedStr>(inner->prop)) return;
            found.segments.push_back(std::get<SharedStr>(inner->prop));
            node = inner->object.get();
        }
        const auto* root = std::get_if<ast::expr::Ident>(&node->v);
        // The chain must end at a plain identifier, so calls and indexes, as in f().x, give no
        // chain.
        if (!root) return;
        std::reverse(found.segments.begin(), found.segments.end());
        found.root = root->name;
        const auto bytes = span_bytes(lines, m->prop_span);
        const std::size_t width = bytes ? bytes->second - bytes->first : 0;
        // The narrowest property span wins, and the strict comparison keeps the earlier find on
        // equal widths. When span_bytes gives nothing, the width counts as 0.
        if (!chain || width < chain->first) chain.emplace(width, std::move(found));
    }
};

std::vector<SharedStr> literal_completion_names(const ast::Program& program, const text::LineIndex& lines,
                                                std::uint32_t line, std::uint32_t character) {
    // Aggregate order: lines, position, then empty stack, best, locals and chain.
    LiteralQueries q{lines, line, character, {}, {}, {}, {}};
    for (const auto& s : program.statements) q.params_stmt(s);
    for (const auto& s : program.statements) q.locals_stmt(s);
    std::vector<SharedStr> names;
    // Keeps only the first appearance of each name, so a parameter shadows a later module binding
    // of the same name.
    const auto offer = [&](const SharedStr& name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    // Deepest parameter stack first, then block locals, then module bindings: the order the
    // completion cases expect.
    if (q.best)
        for (const auto& n : q.best->second) offer(n);
    for (const auto& n : q.locals) offer(n);
    for (const auto& b : shallow_module_bindings(program)) offer(b.name);
    return names;
}

std::optional<MemberAccessChain> literal_member_chain(const ast::Program& program, const text::LineIndex& lines,
                                                      std::uint32_t line, std::uint32_t character) {
    LiteralQueries q{lines, line, character, {}, {}, {}, {}};
    for (const auto& s : program.statements) q.chain_stmt(s);
    if (!q.chain) return std::nullopt;
    return q.chain->second;
}

// Sources that pile up nesting, siblings and the span rules at the end of
// the input, in both block styles.
const char* const ORACLE_SOURCES[] = {
    "import { m as alias } from \"m\"\n"
    "let top = alias.a.b\n"
    "fn f(a, {b, c}, ...d) { let x = a.y; { let inner = (p, q = m.z) => { let hidden = p.k.l } } }\n"
    "while (top) { let w = 1 } top.after\n"
    "for (const item of top.list) { if (item) { let deep = item.v } else break }\n"
    "try { let t = 1 } catch (err) { let handled = err.message } finally { let fin = 2 }\n"
    "switch (top) { case top.k: let s = 1; { let sb = s.q } default: ((z) => z.w)(1) }\n"
    "{ } { let e1 = 1 } { }\n"
    "do { let dw = 1 } while (top.c)\n"
    "export fn g(r = ((u) => u.v)(1)) { for (let i = 0; i < 2; i++) { let j = i } }\n"
    "let o = { k: (v) => { let ov = v.x } }; declare fn dec(x = (y) => y.z): void\n"
    "fn last(e) { e.f.g }",
    "import * as ns from \"n\"\n"
    "fn outer(a)\n"
    "  let b = ns.x.y\n"
    "  fn inner(c)\n"
    "    for (const k of c)\n"
    "      let v = k.p\n"
    "  try\n"
    "    a.q\n"
    "  catch (e)\n"
    "    let msg = e.m\n"
    "  b\n"
    "fn last(p)\n"
    "  if (p)\n"
    "    p.r.s\n",
};

TEST(CursorQueries, AgreeWithTheLiteralQueriesAtEveryPosition) {
    for (const char* source : ORACLE_SOURCES) {
        for (bool ignore_indent : {true, false}) {
            const std::string text = source;
            const auto program = parser::parse_with_options(text, LexerOptions{ignore_indent});
            // A source that fails to parse in one block style is skipped for that style only.
            if (!program) continue;
            const text::LineIndex lines(text);
            int compared = 0;
            // The line bound is inclusive and characters run one past each line's width, so
            // positions past a line's end and past the last line are compared too.
            for (std::uint32_t line = 0; line <= lines.lsp_line_count(); ++line) {
                const auto width = static_cast<std::uint32_t>(lines.line_byte_length(line));
                for (std::uint32_t character = 0; character <= width + 1; ++character) {
                    SCOPED_TRACE(std::to_string(line) + ":" + std::to_string(character) + " in\n" + text);
                    // The assertions are fatal, so the loop stops at the first position where the
                    // queries disagree, and the trace names that position and the source.
                    ASSERT_EQ(joined(completion_value_names_at_cursor(*program, lines, line, character)),
                              joined(literal_completion_names(*program, lines, line, character)));
                    ASSERT_EQ(member_chain_at_cursor(*program, lines, line, character),
                              literal_member_chain(*program, lines, line, character));
                    ++compared;
                }
            }
            // Guards against the loops comparing almost nothing, as they would if the line index
            // came out nearly empty.
            EXPECT_GT(compared, 150);
        }
    }
}

}  // namespace
}  // namespace kelo::resolve
