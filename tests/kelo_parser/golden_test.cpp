// Golden tree dumps: one line of source, one line of expected tree (or error).
#include <gtest/gtest.h>

#include <vector>

#include "kelo_parser/parser_impl.h"
#include "parse_helpers.h"

namespace kelo::test {
namespace {

// Compares each case's tree dump, or its `error:` line, with the expected string. ignore_indent is
// true unless a caller passes false, and IndentationBlocks is the one test here that passes false.
void check_all(const std::vector<Case>& cases, bool ignore_indent = true) {
    for (const auto& c : cases) {
        // The source labels each check, so a mismatch names the case that caused it.
        SCOPED_TRACE(c.source);
        EXPECT_EQ(parse_dump(c.source, ignore_indent), c.expected);
    }
}

// Literals are printed by value, not by spelling: `1.5e3`, `0x1F` and `1_000` come out as 1500, 31
// and 1000, and single quotes print as double quotes. A template lists its text pieces, one more
// than its expressions, before the expressions, so `${a}` alone gives two empty strings.
TEST(Golden, Literals) {
    check_all({
        {"", ""},
        {"1", "1"},
        {"1.5e3", "1500"},
        {"0x1F", "31"},
        {"1_000", "1000"},
        {"'a\\n'", "\"a\\n\""},
        {"true; false; null", "true\nfalse\nnull"},
        {"a", "a"},
        {"this", "this"},
        {"`plain`", "(template (\"plain\"))"},
        {"`a${b}c${d}e`", "(template (\"a\" \"c\" \"e\") b d)"},
        {"`${a}`", "(template (\"\" \"\") a)"},
    });
}

TEST(Golden, OperatorsAndPrecedence) {
    check_all({
        {"1 + 2 * 3 - 4", "(- (+ 1 (* 2 3)) 4)"},
        {"a / b % c", "(% (/ a b) c)"},
        {"a || b && c | d ^ e & f", "(|| a (&& b (| c (^ d (& e f)))))"},
        {"a & b | c", "(| (& a b) c)"},
        {"a ?? b || c", "(?? a (|| b c))"},
        {"a ?? b ?? c", "(?? (?? a b) c)"},
        {"a ? b : c ? d : e", "(? a b (? c d e))"},
        {"a ? b = 1 : c", "(? a (= b 1) c)"},
        {"2 ** 3 ** 2", "(** 2 (** 3 2))"},
        {"-2 ** 2", "(** (- 2) 2)"},
        {"2 ** -2", "(** 2 (- 2))"},
        {"a << 1 == 2", "(<< a (== 1 2))"},
        {"a == b < c", "(== a (< b c))"},
        {"a >>> b >> c << d", "(<< (>> (>>> a b) c) d)"},
        {"a !== b === c != d", "(!= (=== (!== a b) c) d)"},
        {"a <= b >= c > d", "(> (>= (<= a b) c) d)"},
        {"k in o", "(in k o)"},
        {"!a; -a; +a; ~a; void 0", "(! a)\n(- a)\n(+ a)\n(~ a)\n(void 0)"},
        {"typeof a; delete o.p; await f()", "(typeof a)\n(delete (. o p))\n(await (call f))"},
        {"!!a", "(! (! a))"},
        {"-x * y", "(* (- x) y)"},
        {"typeof a === 'string'", "(=== (typeof a) \"string\")"},
        {"++x; --x; x++; x--", "(pre++ x)\n(pre-- x)\n(post++ x)\n(post-- x)"},
        {"i++", "(post++ i)"},
        {"x as number", "x"},
        {"f(x as Array<string>) as any", "(call f x)"},
    });
}

// Assignment groups right, and the target decides the node: a name gives `=`, a member `.=`, and
// an index `[]=`. `?.` assigns like a plain member, and a parenthesised name is still a name. A
// compound operator after an index, or `=` after a call, is left unparsed and reported as
// unexpected.
TEST(Golden, Assignment) {
    check_all({
        {"x = y = 3", "(= x (= y 3))"},
        {"o.p = 1", "(.= o p 1)"},
        {"o?.p = 1", "(.= o p 1)"},
        {"o[k] = 1", "([]= o k 1)"},
        {"a.b.c = d", "(.= (. a b) c d)"},
        {"x += 1; x -= 1; x *= 2; x /= 2; x %= 2", "(+= x 1)\n(-= x 1)\n(*= x 2)\n(/= x 2)\n(%= x 2)"},
        {"x &&= a; x ||= b; x ?\?= c", "(&&= x a)\n(||= x b)\n(?\?= x c)"},
        {"x += y = 2", "(+= x (= y 2))"},
        {"x = a ? b : c", "(= x (? a b c))"},
        // Only a name, a member or an index can be assigned; the operator is left over.
        {"o[k] += 1", "error: Unexpected token: PlusAssign at Span { start: (1, 6), end: (1, 8) }"},
        {"f() = 1", "error: Unexpected token: Assign at Span { start: (1, 5), end: (1, 6) }"},
        {"(a) = 1", "(= a 1)"},
    });
}

// Calls accept a trailing comma and spreads, and `a.?b` is a second spelling of `?.`. Keywords
// such as `type`, `in`, `of`, `as` and `delete` work as property names, but `default` is rejected,
// as ExpressionErrors shows. `new` takes a member or index chain as its callee, followed by the
// first argument list.
TEST(Golden, CallsMembersAndNew) {
    check_all({
        {"f()", "(call f)"},
        {"f(1,)", "(call f 1)"},
        {"f(...xs, 1)", "(call f (... xs) 1)"},
        {"a[0](1)", "(call (index a 0) 1)"},
        {"a.b.c", "(. (. a b) c)"},
        {"a?.b", "(?. a b)"},
        {"a.?b", "(?. a b)"},
        {"o.type; o.in; o.of; o.as; o.delete", "(. o type)\n(. o in)\n(. o of)\n(. o as)\n(. o delete)"},
        {"new Foo", "(new Foo)"},
        {"new Foo(1, 2)", "(new Foo 1 2)"},
        {"new a.b.C(1).d", "(. (new (. (. a b) C) 1) d)"},
        {"new a[0]", "(new (index a 0))"},
        {"new A().b()", "(call (. (new A) b))"},
        {"new new X()()", "(new (new X))"},
        {"f(a)(b)[c].d", "(. (index (call (call f a) b) c) d)"},
    });
}

// A parenthesised list becomes arrow parameters only when `=>` follows. Otherwise the parentheses
// group a single expression, and a comma inside them is an error. Parameters dump as `(name (:
// type) (= default))` and patterns as `{b:b}` or `[c]`. Object literals keep duplicate keys in
// order and accept keywords and strings as keys.
TEST(Golden, ArrowsObjectsArrays) {
    check_all({
        {"(a, b) => a + b", "(=> (a b) (+ a b))"},
        {"(a + b)", "(+ a b)"},
        {"(a)", "a"},
        {"((a))", "a"},
        {"() => 1", "(=> () 1)"},
        {"x => x * 2", "(=> (x) (* x 2))"},
        {"x => y => x", "(=> (x) (=> (y) x))"},
        {"(a,) => a", "(=> (a) a)"},
        {"(a: number = 1, {b}, [c]: T[]) => { return a }",
         "(=> ((a (: number) (= 1)) {b:b} ([c] (: T[]))) (block (return a)))"},
        {"(a = (b = 1)) => a", "(=> ((a (= (= b 1)))) a)"},
        {"(a = (b = 1))", "(= a (= b 1))"},
        {"f((x) => x, y)", "(call f (=> (x) x) y)"},
        {"(a: Array<number> = []) => a", "(=> ((a (: number[]) (= (array)))) a)"},
        {"(a = <b/>) => a", "(=> ((a (= (jsx b ())))) a)"},
        {"(a = (b) => b) => a", "(=> ((a (= (=> (b) b)))) a)"},
        {"(a) + (b) * ((c) => c)", "(+ a (* b (=> (c) c)))"},
        {"(a, b)", "error: Expected RParen, got Comma at Span { start: (1, 3), end: (1, 4) }"},
        {"x = () => {}", "(= x (=> () (block)))"},
        {"x = type => 1", "(= x (=> (type) 1))"},
        {"x = { a, b: 2, ...c, }", "(= x (object (a a) (b 2) (... c)))"},
        {"x = { \"k y\": 1, type: 2, declare: 3, a: 1, a: 2 }",
         "(= x (object (\"k y\" 1) (type 2) (declare 3) (a 1) (a 2)))"},
        {"x = {}", "(= x (object))"},
        {"x = [1, ...a, 2,]", "(= x (array 1 (... a) 2))"},
        {"x = []", "(= x (array))"},
        {"x = [[1], [2]]", "(= x (array (array 1) (array 2)))"},
    });
}

// JSX dumps as `(jsx tag (props) children...)`. A string prop shows `=`, an expression prop is
// wrapped in braces, and a spread shows `...`. Text children stay strings with their line breaks
// and indentation kept. Expression and element children are wrapped in braces, and a fragment
// dumps as `(fragment ...)`.
TEST(Golden, Jsx) {
    check_all({
        {"x = <div class=\"a\" hidden>hi</div>", "(= x (jsx div ((class = \"a\") hidden) \"hi\"))"},
        {"x = <Foo bar={x + 1} />", "(= x (jsx Foo ((bar {(+ x 1)}))))"},
        {"x = <a {...props}>x</a>", "(= x (jsx a ((... props)) \"x\"))"},
        {"x = <a type=\"t\">{y} and {z}</a>", "(= x (jsx a ((type = \"t\")) {y} \" and \" {z}))"},
        {"x = <>one<b>two</b></>", "(= x (fragment \"one\" {(jsx b () \"two\")}))"},
        {"x = <a><b/><c></c></a>", "(= x (jsx a () {(jsx b ())} {(jsx c ())}))"},
        {"x = <a>\n  hi\n    there\n</a>", "(= x (jsx a () \"\\n  hi\\n    there\\n\"))"},
        {"return <p>{items.map(i => <li>{i}</li>)}</p>",
         "(return (jsx p () {(call (. items map) (=> (i) (jsx li () {i})))}))"},
    });
}

// push_or_merge_text appends to the last child when that child is text. With false the pieces are
// joined by a space, and with true they are glued, so `a`, `b` and `(` give the single child `a
// b(`. After an expression child, the next text starts a new child, which makes three children.
TEST(Golden, JsxTextMerging) {
    using parser::Parser;
    std::vector<ast::JsxChild> children;
    Parser::push_or_merge_text(children, SharedStr("a"), false);
    Parser::push_or_merge_text(children, SharedStr("b"), false);
    Parser::push_or_merge_text(children, SharedStr("("), true);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(std::get<ast::jsx::ChildText>(children[0]).text, std::string_view("a b("));
    children.emplace_back(ast::jsx::ChildExpr{ast::Box<ast::Expr>(ast::Expr{ast::expr::Ident{SharedStr("x"), {}}})});
    Parser::push_or_merge_text(children, SharedStr("c"), false);
    EXPECT_EQ(children.size(), 3u);

    // token_as_jsx_text gives the fixed spelling of tokens such as `!==` and `=>`, so they can be
    // kept as text. Every kind in the list below, braces and indentation included, gives nullopt.
    EXPECT_EQ(Parser::token_as_jsx_text(TokenKind::StrictNe), std::optional<std::string_view>("!=="));
    EXPECT_EQ(Parser::token_as_jsx_text(TokenKind::Arrow), std::optional<std::string_view>("=>"));
    for (auto kind : {TokenKind::LBrace, TokenKind::RBrace, TokenKind::Spread, TokenKind::Lt, TokenKind::UShr,
                      TokenKind::PlusAssign, TokenKind::Ident, TokenKind::Indent})
        EXPECT_EQ(Parser::token_as_jsx_text(kind), std::nullopt) << debug(kind);
}

// A declaration with more than one name becomes `decls`, and patterns dump as `{key:name}` and
// `[...]` with `<hole>` for each elision. `if`, loops and `try` take a single statement as well as
// a block. A `return` followed by a newline returns nothing and leaves the next line as its own
// statement. A `case` holds every statement up to the next `case` or `default`, and a lone `;` is
// an error.
TEST(Golden, Statements) {
    check_all({
        {"let a = 1; let b = 2", "(let a 1)\n(let b 2)"},
        {"let a = 1, b", "(decls (let a 1) (let b))"},
        {"const c: string? = null", "(const c (: (| string null)) null)"},
        {"let fn = 1; let type", "(let fn 1)\n(let type)"},
        {"let {a, b: [c, d], e: {f}} = o", "(let {a:a b:[c d] e:{f:f}} o)"},
        {"const [a, , ...rest] = xs", "(const [a <hole> ...rest] xs)"},
        {"let [, a] = xs, {b} = ys", "(decls (let [<hole> a] xs) (let {b:b} ys))"},
        {"if (a) b() else if (c) d() else e()", "(if a (call b) (if c (call d) (call e)))"},
        {"if (a) { b }", "(if a (block b))"},
        {"while (x) x--", "(while x (post-- x))"},
        {"do { x() } while (y)", "(do-while (block (call x)) y)"},
        {"do x(); while (y)", "(do-while (call x) y)"},
        {"for (let i = 0, j = 1; i < j; i++) {}", "(for (decls (let i 0) (let j 1)) (< i j) (post++ i) (block))"},
        {"for (const i: number = 0; ; ) {}", "(for (const i (: number) 0) () () (block))"},
        {"for (;;) {}", "(for () () () (block))"},
        {"for (i = 0; i; ) x", "(for (= i 0) i () x)"},
        {"for (let x of xs) f(x)", "(for-of let x xs (call f x))"},
        {"for (const x of [1]) {}", "(for-of const x (array 1) (block))"},
        {"return", "(return)"},
        {"return;", "(return)"},
        {"return x", "(return x)"},
        {"return\nx", "(return)\nx"},
        {"{ return }", "(block (return))"},
        {"break; continue", "(break)\n(continue)"},
        {"throw new Error('x')", "(throw (new Error \"x\"))"},
        {"try { a() } catch (e) { b() } finally { c() }",
         "(try (block (call a)) (catch e (block (call b))) (finally (block (call c))))"},
        {"try {} finally {}", "(try (block) (finally (block)))"},
        {"try a() catch (e) b()", "(try (call a) (catch e (call b)))"},
        {"switch (x) { case 1: a(); b() case 2: default: c() }",
         "(switch x (case 1 (call a) (call b)) (case 2) (default (call c)))"},
        {"switch (x) {}", "(switch x)"},
        {"{ a; b }", "(block a b)"},
        {"{}", "(block)"},
        {";", "error: Unexpected token: Semicolon at Span { start: (1, 1), end: (1, 2) }"},
    });
}

// `fn` and `function` are both accepted, and `= expr` is shorthand for a block that returns the
// expression. Type parameters dump as `(<> ...)` unless the list is empty, types as `(: ...)`, and
// a rest parameter wraps its name and type in `(... )`.
TEST(Golden, Functions) {
    check_all({
        {"fn f() {}", "(fn f () (block))"},
        {"function f(a, b) { return a }", "(fn f (a b) (block (return a)))"},
        {"fn id<T>(x: T): T { return x }", "(fn id (<> T) ((x (: T))) (: T) (block (return x)))"},
        {"fn f<T,>() {}", "(fn f (<> T) () (block))"},
        {"fn f<>() {}", "(fn f () (block))"},
        {"fn f(x) = x + 1", "(fn f (x) (block (return (+ x 1))))"},
        {"fn add(a: number, b: number): number = a + b",
         "(fn add ((a (: number)) (b (: number))) (: number) (block (return (+ a b))))"},
        {"fn f(a = 1, {b}: T = o, ...rest: number[]) {}",
         "(fn f ((a (= 1)) ({b:b} (: T) (= o)) (... (rest (: number[])))) (block))"},
        {"fn f(type, fn) {}", "(fn f (type fn) (block))"},
        {"async fn f() { await g() }", "(async-fn f () (block (await (call g))))"},
        {"fn f() a()", "(fn f () (block (call a)))"},
    });
}

// An import dumps its module first, then its bindings. `export` takes only the listed declaration
// kinds, and each `declare` form has its own node name with neither a body nor an initializer. An
// interface becomes a type alias of an object type, joined by `&` to each type it extends.
TEST(Golden, ModulesAndDeclarations) {
    check_all({
        {"import x from 'm'", "(import \"m\" (default x))"},
        {"import * as ns from './m'", "(import \"./m\" (* ns))"},
        {"import { a as b, c, } from 'm'", "(import \"m\" (a as b) c)"},
        {"import {} from 'm'", "(import \"m\")"},
        {"export default 1", "(export-default 1)"},
        {"export const a = 1", "(export (const a 1))"},
        {"export let a, b", "(export (decls (let a) (let b)))"},
        {"export fn f() {}", "(export (fn f () (block)))"},
        {"export async fn f() {}", "(export (async-fn f () (block)))"},
        {"export type T = number", "(export (type T number))"},
        {"export declare let x: number", "(export (declare-let x (: number)))"},
        {"declare const x: number", "(declare-const x (: number))"},
        {"declare let x", "(declare-let x)"},
        {"declare fn f(a: string): void", "(declare-fn f ((a (: string))) (: void))"},
        {"declare async fn f<T>(a: T, ...r): void;", "(declare-async-fn f (<> T) ((a (: T)) (... r)) (: void))"},
        {"interface P { x: number }", "(type P (object-type (x number)))"},
        {"interface Named<T> extends Base { name: T }",
         "(type Named (<> T) (& Base (object-type (name T))))"},
        {"interface C extends A, B[] {}", "(type C (& A B[] (object-type)))"},
    });
}

// A trailing `?` unions a type with null and binds to the nearest element, so `T?[]` is an array
// of nullable T. Object types accept `;`, `,` or nothing between members, and literal types print
// as `(lit ...)`. A generic use prints `(gen Instance Base args...)`, where Instance is the base
// name when no generic alias was declared. `Array<number>` with one argument becomes `number[]`.
TEST(Golden, Types) {
    check_all({
        {"let x: number[]", "(let x (: number[]))"},
        {"let x: Array<number>", "(let x (: number[]))"},
        {"let x: string?", "(let x (: (| string null)))"},
        {"let x: T[]?", "(let x (: (| T[] null)))"},
        {"let x: T?[]", "(let x (: (| T null)[]))"},
        {"let x: A | B & C", "(let x (: (| A (& B C))))"},
        {"let x: (number, string) => boolean", "(let x (: (fn-type (number string) boolean)))"},
        {"let x: () => void", "(let x (: (fn-type () void)))"},
        {"let x: { for: number; a: string, b: 1 c: true }",
         "(let x (: (object-type (for number) (a string) (b (lit 1)) (c (lit true)))))"},
        {"let x: [number, 'a', false]", "(let x (: (tuple number (lit \"a\") (lit false))))"},
        {"let x: null | void | type | declare", "(let x (: (| null void type declare)))"},
        {"let x: Map<string, number>", "(let x (: (gen Map Map string number)))"},
        {"let x: Array<number, string>", "(let x (: (gen Array Array number string)))"},
        {"let x: Map< string, Array<number> >", "(let x (: (gen Map Map string number[])))"},
        {"let x: Box<>", "(let x (: (gen Box Box)))"},
        {"fn id<T>(x: T): T = x", "(fn id (<> T) ((x (: T))) (: T) (block (return x)))"},
    });
}

// Each use of a generic alias declared earlier with the same arity adds a synthetic alias named
// `Base__` plus fragments of the arguments. These aliases go at the front of the program, once per
// name, so in the last case `Box__number` comes before the first `x`. A use before the
// declaration, or with the wrong arity, keeps the base name.
TEST(Golden, GenericInstances) {
    check_all({
        {"type Box<T> = { value: T }\nlet b: Box<number>\nlet c: Box<number>",
         "(type Box__number (object-type (value number)))\n"
         "(type Box (<> T) (object-type (value T)))\n"
         "(let b (: (gen Box__number Box number)))\n"
         "(let c (: (gen Box__number Box number)))"},
        // Declaration order matters, and the arity must match.
        {"let b: Box<number>\ntype Box<T> = T", "(let b (: (gen Box Box number)))\n(type Box (<> T) T)"},
        {"type Box<T> = T\nlet b: Box<number, string>", "(type Box (<> T) T)\n(let b (: (gen Box Box number string)))"},
        {"type P<A, B> = [A, B]\nlet p: P<number, string[]>",
         "(type P__number_stringArr (tuple number string[]))\n"
         "(type P (<> A B) (tuple A B))\n"
         "(let p (: (gen P__number_stringArr P number string[])))"},
        // Different arguments can share one instance name; the first one wins.
        {"type Box<T> = T\nlet a: Box<{ a: number }>\nlet b: Box<{ b: string }>",
         "(type Box__Obj (object-type (a number)))\n"
         "(type Box (<> T) T)\n"
         "(let a (: (gen Box__Obj Box (object-type (a number)))))\n"
         "(let b (: (gen Box__Obj Box (object-type (b string)))))"},
        // An inner generic use inside a generic body is instantiated on the parameter name.
        {"type B<T> = T[]\ntype W<T> = B<T>\nlet w: W<number>",
         "(type B__T T[])\n"
         "(type W__number (gen B__T B T))\n"
         "(type B (<> T) T[])\n"
         "(type W (<> T) (gen B__T B T))\n"
         "(let w (: (gen W__number W number)))"},
        {"interface Named<T> extends Base { name: T }\nlet n: Named<string>",
         "(type Named__string (& Base (object-type (name string))))\n"
         "(type Named (<> T) (& Base (object-type (name T))))\n"
         "(let n (: (gen Named__string Named string)))"},
        // A later declaration replaces the generic.
        {"type G<T> = T\ntype G<T> = T[]\nlet g: G<number>",
         "(type G__number number[])\n(type G (<> T) T)\n(type G (<> T) T[])\n(let g (: (gen G__number G number)))"},
        {"type F<T> = (T, T) => T?\nlet f: F<A | B>",
         "(type F__Un (fn-type ((| A B) (| A B)) (| (| A B) null)))\n"
         "(type F (<> T) (fn-type (T T) (| T null)))\n"
         "(let f (: (gen F__Un F (| A B))))"},
        {"x as Box<number>\ntype Box<T> = T\nx as Box<number>",
         "(type Box__number number)\nx\n(type Box (<> T) T)\nx"},
    });
}

// Each kind of argument has its own fragment. A named type gives its name, each `[]` adds `Arr`,
// and a tuple gives `Tup` followed by its members' fragments. Unions, intersections, function
// types, object types and literals give the short tags listed.
TEST(Golden, InstanceNameFragments) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"number", "G__number"},
        {"number[][]", "G__numberArrArr"},
        {"[number, string[]]", "G__TupnumberstringArr"},
        {"A | B", "G__Un"},
        {"A & B", "G__Is"},
        {"() => void", "G__Fn"},
        {"{ a: A }", "G__Obj"},
        {"'x'", "G__Lit"},
        {"null", "G__null"},
        {"[]", "G__Tup"},
    };
    for (const auto& [arg, name] : cases) {
        SCOPED_TRACE(arg);
        auto program = parser::parse_with_options(std::string("type G<T> = T\nlet g: G<") + arg + ">", {true});
        ASSERT_TRUE(program) << program.error();
        // The instance alias is read as the very first statement, ahead of the generic `G` it
        // comes from.
        const auto& instance = std::get<ast::stmt::TypeAlias>(program->statements.front().v);
        EXPECT_EQ(instance.name, std::string_view(name));
        // Both the alias's span and its name span are marked synthetic, since neither appears in
        // the source text.
        EXPECT_TRUE(ast::is_synthetic(instance.span));
        EXPECT_TRUE(ast::is_synthetic(instance.name_span));
    }
}

// Here indentation shapes the tree. An indented line after a header opens a block that ends at the
// next dedent, and an indented line with no header still forms a block. A brace-delimited body
// spread over indented lines fails at its closing brace. JSX children spread over indented lines
// fail on a dedent, and so does a `switch` body.
TEST(Golden, IndentationBlocks) {
    check_all(
        {
            {"fn f()\n  return 1\nf()", "(fn f () (block (return 1)))\n(call f)"},
            {"if (a)\n  b()\n  c()\nd()", "(if a (block (call b) (call c)))\n(call d)"},
            {"while (a)\n  if (b)\n    c()\nd()", "(while a (block (if b (block (call c)))))\n(call d)"},
            {"fn f() {\n  return 1\n}", "error: Unexpected token: RBrace at Span { start: (3, 1), end: (3, 2) }"},
            {"fn f() { return 1 }", "(fn f () (block (return 1)))"},
            {"a\n    b\nc", "a\n(block b)\nc"},
            // The lexer measures indentation after each newline of child text.
            {"fn f()\n  return <div>\n      <b>x</b>\n    </div>\n", "error: Unexpected token in JSX children: Dedent"},
            {"fn f()\n  return <>\n      <b>x</b>\n    </>\n", "error: Unexpected token in JSX fragment: Dedent"},
            {"switch (x) {\n  case 1:\n    a()\n}", "error: Expected case or default in switch"},
        },
        false);
}

// Token mismatch errors show a span with 1-based line and column and an exclusive end: in `f(1 2`,
// the `2` occupies columns 5 to 6. At end of input there is no span and the token reads EOF.
TEST(Golden, ExpressionErrors) {
    check_all({
        {"f(1 2", "error: Expected Comma, got Number at Span { start: (1, 5), end: (1, 6) }"},
        {"f(1", "error: Expected Comma, got EOF"},
        {"f(", "error: Unexpected EOF"},
        {"(", "error: Unexpected EOF"},
        {"a +", "error: Unexpected EOF"},
        {"a ? b", "error: Expected Colon, got EOF"},
        {"a ? b c", "error: Expected Colon, got Ident at Span { start: (1, 7), end: (1, 8) }"},
        {"(a b)", "error: Expected RParen, got Ident at Span { start: (1, 4), end: (1, 5) }"},
        {"()", "error: Unexpected token: RParen at Span { start: (1, 2), end: (1, 3) }"},
        {")", "error: Unexpected token: RParen at Span { start: (1, 1), end: (1, 2) }"},
        {"a[1", "error: Expected RBracket, got EOF"},
        {"1.2.3", "error: Invalid number: 1.2.3"},
        {"x = {", "error: Expected object key"},
        {"x = {a,", "error: Expected object key"},
        {"x = {a b}", "error: Expected Comma, got Ident at Span { start: (1, 8), end: (1, 9) }"},
        {"x = {1: 2}", "error: Expected object key (ident or string), got Number"},
        {"x = { \"a\" }", "error: String key in object literal requires explicit value (key: value)"},
        {"x = [1 2]", "error: Expected Comma, got Number at Span { start: (1, 8), end: (1, 9) }"},
        {"x = [1", "error: Expected Comma, got EOF"},
        {"`a${b c}`", "error: Expected template continuation, got Ident"},
        {"`${a", "error: Unexpected EOF in template literal"},
        {"x = <", "error: Invalid JSX: expected tag name or <> after <, got None"},
        {"x = < 1", "error: Invalid JSX: expected tag name or <> after <, got Some(Number)"},
        {"++a.b", "error: Prefix ++ requires an identifier"},
        {"--1", "error: Prefix -- requires an identifier"},
        {"a?.[0]", "error: Expected property name after `.` or `?.`, got Some(LBracket)"},
        {"a?.(0)", "error: Expected property name after `.` or `?.`, got Some(LParen)"},
        {"a.", "error: Expected property name after `.` or `?.`, got None"},
        {"o.default", "error: Expected property name after `.` or `?.`, got Some(Default)"},
        // `++` after a member is not consumed; it then starts a prefix increment.
        {"a.b++", "error: Unexpected EOF"},
        {"a.b++ c", "(. a b)\n(pre++ c)"},
        {"x as", "error: Expected type annotation"},
        {"'abc", "error: Unterminated string"},
        {"a .. b", "error: Unexpected .. (use ... for rest params)"},
    });
}

// Statement errors report the first token that breaks the grammar; in `let [...a, b] = o`, for
// example, it is the comma at column 10 after the rest element. An unclosed body such as `fn f()
// {` still parses to an empty function, while `fn f()` with nothing after it is an error.
TEST(Golden, StatementErrors) {
    check_all({
        {"let", "error: Expected identifier, got EOF"},
        {"let 1", "error: Expected Ident, got Number at Span { start: (1, 5), end: (1, 6) }"},
        {"let a,", "error: Expected identifier, got EOF"},
        {"let [a]", "error: Expected Assign, got EOF"},
        {"let {a: 1} = o", "error: Expected identifier or pattern after ':'"},
        {"let [1] = o", "error: Expected identifier or pattern in destructuring"},
        {"let {1} = o", "error: Expected Ident, got Number at Span { start: (1, 6), end: (1, 7) }"},
        {"let [...a, b] = o", "error: Expected RBracket, got Comma at Span { start: (1, 10), end: (1, 11) }"},
        {"let {a b} = o", "error: Expected RBrace, got Ident at Span { start: (1, 8), end: (1, 9) }"},
        {"fn f(...rest, x) {}", "error: Rest parameter must be last"},
        {"fn f(a b) {}", "error: Expected Comma, got Ident at Span { start: (1, 8), end: (1, 9) }"},
        {"fn (a) {}", "error: Expected Ident, got LParen at Span { start: (1, 4), end: (1, 5) }"},
        {"fn f(1) {}", "error: Expected Ident, got Number at Span { start: (1, 6), end: (1, 7) }"},
        {"fn f(", "error: Expected identifier, got EOF"},
        {"fn f() {", "(fn f () (block))"},
        {"fn f()", "error: Unexpected EOF"},
        {"fn f(...1) {}", "error: Expected Ident, got Number at Span { start: (1, 9), end: (1, 10) }"},
        {"if (a", "error: Expected RParen, got EOF"},
        {"if a", "error: Expected LParen, got Ident at Span { start: (1, 4), end: (1, 5) }"},
        {"do x()", "error: Expected While, got EOF"},
        {"for (", "error: Unexpected EOF in for init"},
        {"for (x of xs) {}", "error: Unexpected token: Of at Span { start: (1, 8), end: (1, 10) }"},
        {"for (let 1 of xs) {}", "error: Expected Ident, got Number at Span { start: (1, 10), end: (1, 11) }"},
        {"for (a; b) {}", "error: Expected Semicolon, got RParen at Span { start: (1, 10), end: (1, 11) }"},
        {"try {}", "error: try statement requires catch or finally"},
        {"try {} catch {}", "error: Expected LParen, got LBrace at Span { start: (1, 14), end: (1, 15) }"},
        {"switch (x) { default: a() case 1: b() }",
         "error: Unexpected token: Case at Span { start: (1, 27), end: (1, 31) }"},
        {"switch (x) { 1 }", "error: Expected case or default in switch"},
        {"switch (x) {", "error: Expected case or default in switch"},
        {"switch (x) { case 1 }", "error: Expected Colon, got RBrace at Span { start: (1, 21), end: (1, 22) }"},
        {"import", "error: Expected { }, * as name, or default import"},
        {"import 1 from 'a'", "error: Expected { }, * as name, or default import"},
        {"import a, { b } from 'm'", "error: Expected 'from' in import statement"},
        {"import a", "error: Expected 'from' in import statement"},
        {"import { a as 1 } from 'm'", "error: Expected Ident, got Number at Span { start: (1, 15), end: (1, 16) }"},
        {"import { a b } from 'm'", "error: Expected Comma, got Ident at Span { start: (1, 12), end: (1, 13) }"},
        {"import * from 'm'", "error: Expected As, got Ident at Span { start: (1, 10), end: (1, 14) }"},
        {"import a from b", "error: Expected String, got Ident at Span { start: (1, 15), end: (1, 16) }"},
        {"export { a }", "error: Expected 'default', 'type', 'declare', 'const', 'let', or 'fn' after export"},
        {"export", "error: Expected 'default', 'type', 'declare', 'const', 'let', or 'fn' after export"},
        {"export interface I {}", "error: Expected 'default', 'type', 'declare', 'const', 'let', or 'fn' after export"},
        {"declare const x: number = 1", "error: `declare` cannot have an initializer"},
        {"declare fn f() {}", "error: `declare function` must not have a body"},
        {"declare fn f() = 1", "error: `declare function` must not have a body"},
        {"declare x", "error: Expected `let`, `const`, `async fn`, or `fn` after `declare`"},
        {"declare", "error: Expected `let`, `const`, `async fn`, or `fn` after `declare`"},
        {"interface 1 {}", "error: Expected Ident, got Number at Span { start: (1, 11), end: (1, 12) }"},
        {"interface I", "error: Expected type annotation"},
        {"}", "error: Unexpected token: RBrace at Span { start: (1, 1), end: (1, 2) }"},
        {"async x", "error: Expected Fn, got Ident at Span { start: (1, 7), end: (1, 8) }"},
    });
}

// Two adjacent `>` do not close two type argument lists at once. A space between them is needed,
// as `Map< string, Array<number> >` in Types shows. Parameter names inside a function type are
// rejected at the colon.
TEST(Golden, TypeErrors) {
    check_all({
        {"let x: ", "error: Expected type annotation"},
        {"let x: =", "error: Expected type annotation"},
        {"let x: Map<string, Array<number>>", "error: expected `>` to close type arguments"},
        {"let x: Box<number", "error: expected `>` to close type arguments"},
        {"let x: (x: number) => void", "error: Expected Comma, got Colon at Span { start: (1, 10), end: (1, 11) }"},
        {"let x: (number)", "error: Expected Arrow, got EOF"},
        {"let x: { if: number }", "error: Expected Ident or `for` as object type property name, got Some(If)"},
        {"let x: {", "error: Expected Ident or `for` as object type property name, got None"},
        {"let x: { a number }", "error: Expected Colon, got Ident at Span { start: (1, 12), end: (1, 18) }"},
        {"let x: [a b]", "error: Expected Comma, got Ident at Span { start: (1, 11), end: (1, 12) }"},
        {"let x: 1.2.3", "error: Invalid number: 1.2.3"},
        {"let x: T[", "error: Expected RBracket, got EOF"},
        {"type T<U extends V> = U", "error: Expected Gt, got Ident at Span { start: (1, 10), end: (1, 17) }"},
        {"type = 1", "error: Expected Ident, got Assign at Span { start: (1, 6), end: (1, 7) }"},
        {"type T", "error: Expected Assign, got EOF"},
    });
}

// A closing tag must match its opening tag by name, and a fragment cannot open directly among an
// element's children. A prop value must be a string or a braced expression, and `</>` can close
// only a fragment.
TEST(Golden, JsxErrors) {
    check_all({
        {"x = <a></b>", "error: Mismatched JSX tag: expected </a> got </b>"},
        {"x = <a><b></a>", "error: Mismatched JSX tag: expected </b> got </a>"},
        {"x = <a><>x</></a>", "error: Unexpected <> in JSX children"},
        {"x = <a>{}</a>", "error: Unexpected token: RBrace at Span { start: (1, 9), end: (1, 10) }"},
        {"x = <my-tag>", "error: Unexpected token in JSX props: Some(Minus)"},
        {"x = <a {b}>", "error: Unexpected token in JSX props: Some(LBrace)"},
        {"x = <a", "error: Unexpected token in JSX props: None"},
        {"x = <a>text", "error: Unexpected EOF in JSX"},
        {"x = <>text", "error: Unexpected EOF in JSX fragment"},
        {"x = <>x</a>", "error: Expected </> to close fragment"},
        {"x = <><>x</></>", "error: Expected Ident, got Gt at Span { start: (1, 8), end: (1, 9) }"},
        {"x = <a b=1>", "error: Expected String, got Number at Span { start: (1, 10), end: (1, 11) }"},
        {"x = <a></>", "error: Expected Ident, got Gt at Span { start: (1, 10), end: (1, 11) }"},
        {"x = <a/ b>", "error: Expected Gt, got Ident at Span { start: (1, 9), end: (1, 10) }"},
    });
}

}  // namespace
}  // namespace kelo::test
