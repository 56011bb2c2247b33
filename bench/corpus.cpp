/*
 * Produces deterministic pseudo-random Kelo source for benchmarks and tests. generate_corpus
 * builds a fresh Generator and calls run once; run writes a fixed prelude, then appends whole
 * top-level items until the text reaches the requested size. Each item, and every expression,
 * type, number and literal inside it, is chosen by a seeded xorshift generator, so the output
 * depends only on the two arguments. The state shared across items is the random state, a counter
 * that makes declared names unique, and the list of one-parameter generic types declared so far,
 * which later type annotations may use.
 */
#include "corpus.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelo::bench {

namespace {

// Every pick draws from these pools, so reordering or resizing one changes the generated text, and
// benchmark numbers from before and after such a change do not measure the same input.
constexpr std::array<std::string_view, 16> NOUNS = {
    "user", "order", "item", "total", "count", "config", "result", "buffer",
    "record", "entry", "value", "index", "payload", "session", "score", "label",
};
constexpr std::array<std::string_view, 10> VERBS = {
    "load", "save", "compute", "render", "parse", "update", "check", "format", "merge", "select",
};
constexpr std::array<std::string_view, 8> TAGS = {"div", "span", "p", "li", "section", "h2", "button", "em"};
constexpr std::array<std::string_view, 8> WORDS = {
    "Hello", "items in stock", "Total:", "please wait", "Welcome back", "of", "results", "Updated",
};
constexpr std::array<std::string_view, 6> PRIMITIVES = {"number", "string", "boolean", "number[]", "string?", "any"};

// Meant for a single run(): run moves out_ away, and the random state, serial_ and generics_ are
// never reset.
class Generator {
public:
    Generator(std::size_t approx_bytes, bool with_comments) : target_(approx_bytes), comments_(with_comments) {}

    std::string run() {
        // The loop stops only after an item crosses target_, so the text ends a little past it;
        // the extra 4 KiB of reserve is room for that last item.
        out_.reserve(target_ + 4096);
        prelude();
        while (out_.size() < target_) item();
        return std::move(out_);
    }

private:
    // xorshift64*: fixed sequence on every platform, unlike the standard distributions.
    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }
    // Modulo reduction into [0, n), so n must be nonzero; chance(30) is true when pick(100) yields
    // 0 to 29.
    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool chance(unsigned percent) { return pick(100) < percent; }
    template <std::size_t N>
    std::string_view any(const std::array<std::string_view, N>& a) {
        return a[pick(N)];
    }

    // Yields names like user_17; with only 16 nouns and 40 suffixes the same names recur across
    // the text.
    std::string name() { return std::string(any(NOUNS)) + "_" + std::to_string(pick(40)); }
    // serial_ is shared by every stem, so each declared name is unique in the file: fresh("Shape")
    // after five earlier fresh calls gives Shape6.
    std::string fresh(std::string_view stem) { return std::string(stem) + std::to_string(++serial_); }

    void line(std::string_view text) {
        out_ += text;
        out_ += '\n';
    }

    void comment() {
        // Returns before drawing any random value, so turning comments off shifts every later
        // choice: the comment-free corpus is different code, not the commented one with its
        // comments stripped.
        if (!comments_) return;
        switch (pick(3)) {
            case 0:
                line("// " + std::string(any(VERBS)) + " the " + std::string(any(NOUNS)) + " before use");
                break;
            case 1:
                line("/* " + std::string(any(WORDS)) + ": keep in sync with the " + std::string(any(NOUNS)) +
                     " table */");
                break;
            default:
                line("/**");
                line(" * " + std::string(any(VERBS)) + "s every " + std::string(any(NOUNS)) + " of the batch.");
                line(" * Returns the number of changed entries; /* nested */ notes are allowed.");
                line(" */");
        }
    }

    std::string type() {
        switch (pick(8)) {
            case 0: return "{ id: number, name: string }";
            case 1: return "[number, string]";
            case 2: return "(number, string) => boolean";
            case 3: return "string | null";
            case 4:
                // generics_ holds Box from prelude() onward and gains each generic Shape from
                // type_decl, giving for example Box<string?> or Shape3<number[]>.
                if (!generics_.empty()) return generics_[pick(generics_.size())] + "<" + std::string(any(PRIMITIVES)) + ">";
                return "number";
            case 5: return "Array<" + std::string(any(PRIMITIVES)) + ">";
            default: return std::string(any(PRIMITIVES));
        }
    }

    std::string number() {
        switch (pick(6)) {
            // Takes 1 to 5 characters of the pattern: pick(5) returning 0 gives 0xf, returning 4
            // gives 0xff_ff.
            case 0: return "0x" + std::string("ff_ff").substr(0, 1 + pick(5));
            case 1: return "1_000_" + std::to_string(100 + pick(900));
            case 2: return std::to_string(pick(100)) + "." + std::to_string(pick(1000));
            case 3: return "2.5e" + std::to_string(pick(8));
            default: return std::to_string(pick(1000));
        }
    }

    std::string string_literal() {
        switch (pick(4)) {
            case 0: return "\"" + std::string(any(WORDS)) + "\"";
            case 1: return "'" + std::string(any(NOUNS)) + "'";
            // A fixed literal carrying tab and newline escapes, a braced unicode escape and a hex
            // escape, with backslashes doubled for C++.
            case 2: return "\"tab\\tnew\\nline \\u{1F600} \\x41\"";
            default: return "`" + std::string(any(WORDS)) + " ${" + name() + "} of ${" + number() + " + 1}`";
        }
    }

    std::string atom() {
        switch (pick(7)) {
            case 0: return number();
            case 1: return string_literal();
            case 2: return name() + "." + std::string(any(NOUNS));
            case 3: return std::string(any(VERBS)) + "(" + name() + ", " + number() + ")";
            case 4: return name() + "[" + std::to_string(pick(8)) + "]";
            case 5: return name() + "?.length ?? 0";
            default: return name();
        }
    }

    std::string expr(int depth = 0) {
        // Calls at depth 0 to 2 may nest and depth 3 always returns an atom, so choosing case 0 at
        // every level yields exactly eight atoms joined by plus signs.
        if (depth > 2) return atom();
        switch (pick(9)) {
            case 0: return expr(depth + 1) + " + " + expr(depth + 1);
            case 1: return "(" + expr(depth + 1) + ") * " + atom();
            case 2: return atom() + " > " + atom() + " && !" + name();
            case 3: return name() + " < " + number() + " ? " + atom() + " : " + atom();
            case 4: return "[" + atom() + ", " + atom() + ", ..." + name() + "]";
            case 5: return "{ id: " + number() + ", \"label\": " + string_literal() + ", " + name() + " }";
            case 6: return "(a, b) => a + b * " + atom();
            case 7: return "typeof " + name() + " === \"string\"";
            default: return atom();
        }
    }

    void prelude() {
        comment();
        line("import { readFile, writeFile as write } from \"kelo:fs\"");
        line("import * as path from \"kelo:path\"");
        line("import helpers from \"./helpers\"");
        line("declare fn native_hash(input: string, seed: number): number");
        line("declare const VERSION: string");
        line("type Box<T> = { value: T, label: string }");
        line("type Pair<A, B> = [A, B]");
        // Only one-parameter generics go in this list, since type() supplies a single argument;
        // Pair is written out with its two arguments in arrow_decls.
        generics_ = {"Box"};
    }

    void item() {
        // The comment chance is drawn even when comments are off; in the ten-way choice
        // function_decl owns two slots, so it appears about twice as often as each other kind.
        if (chance(40)) comment();
        switch (pick(10)) {
            case 0: type_decl(); break;
            case 1: object_decl(); break;
            case 2:
            case 3: function_decl(); break;
            case 4: component(); break;
            case 5: control_flow(); break;
            case 6: arrow_decls(); break;
            case 7: switch_decl(); break;
            case 8: async_function(); break;
            default: statements(); break;
        }
    }

    void type_decl() {
        std::string n = fresh("Shape");
        switch (pick(3)) {
            case 0: line("type " + n + " = { kind: string, area: number, tags: string[] }"); break;
            case 1:
                line("type " + n + "<T> = { items: T[], first: T?, count: number }");
                // Registers the new generic so later type() calls may instantiate it.
                generics_.push_back(n);
                break;
            default: line("interface " + n + " { id: number; title: string; done: boolean }");
        }
        line("let " + fresh("sample") + ": " + type() + " = " + expr());
    }

    void object_decl() {
        line("const " + fresh("config") + " = {");
        line("name: " + string_literal() + ",");
        line("retries: " + number() + ",");
        line("ratio: " + std::to_string(pick(10)) + ".5,");
        line("tags: [\"alpha\", 'beta', `gamma`],");
        line("nested: { enabled: true, level: null, limit: " + number() + " },");
        line("...defaults,");
        line("}");
    }

    void function_decl() {
        std::string fn = fresh(std::string(any(VERBS)) + "_");
        // About 30% of functions are exported; the name joins a verb, an underscore and the
        // serial, as in load_7.
        line(std::string(chance(30) ? "export " : "") + "fn " + fn + "(" + name() + ": " + type() + ", count: number, " +
             "...rest: any[]): number {");
        line("let acc = " + expr());
        line("for (let i = 0; i < count; i++) {");
        line("acc += i * " + atom());
        line("if (acc > " + number() + ") {");
        line("break");
        line("}");
        line("}");
        line("for (const entry of rest) {");
        line(std::string(any(VERBS)) + "(entry, acc)");
        line("}");
        if (chance(50)) line("const note = `" + std::string(any(WORDS)) + " ${acc} / ${count}`");
        line("return acc as number");
        line("}");
        // Checking comments_ first skips the chance draw entirely when comments are off, as
        // comment() does.
        if (comments_ && chance(30)) line("// end of " + fn);
    }

    void component() {
        std::string tag = std::string(any(TAGS));
        std::string inner = std::string(any(TAGS));
        line("export fn " + fresh("View") + "(props: { title: string, count: number }) {");
        line("const title = props.title ?? " + string_literal());
        // Outer and inner tags are drawn separately, so a tag may nest inside itself.
        line("return <" + tag + " class=\"card\" id={props.count}>");
        line("<" + inner + ">" + std::string(any(WORDS)) + ", {title}!</" + inner + ">");
        line("<p>" + std::string(any(WORDS)) + " {props.count * 2} " + std::string(any(WORDS)) + "</p>");
        line("{props.count > 0 && <em>" + std::string(any(WORDS)) + "</em>}");
        line("<Button label=\"ok\" onClick={() => select(title)} />");
        line("</" + tag + ">");
        line("}");
    }

    void control_flow() {
        std::string n = name();
        line("if (" + expr() + ") {");
        line(n + " = " + expr());
        line("} else if (" + n + " == null) {");
        line("throw " + string_literal());
        line("} else {");
        line(std::string(any(VERBS)) + "(" + n + ")");
        line("}");
        line("while (" + n + " > 0 && !done) {");
        line(n + " -= 1");
        line("}");
        line("try {");
        line("risky(" + n + ")");
        line("} catch (err) {");
        line("report(err.message, " + string_literal() + ")");
        line("} finally {");
        line("cleanup()");
        line("}");
    }

    void arrow_decls() {
        line("const " + fresh("double") + " = x => x * 2");
        line("const " + fresh("add") + " = (a: number, b: number) => a + b");
        line("const " + fresh("pick") + " = (list: " + type() + ") => {");
        line("return list[0]");
        line("}");
        line("let " + fresh("pair") + ": Pair<number, string> = [" + number() + ", " + string_literal() + "]");
    }

    void switch_decl() {
        std::string n = name();
        line("switch (" + n + ".kind) {");
        line("case \"add\":");
        line("total += " + atom());
        line("break");
        line("case \"remove\":");
        line("total -= 1");
        line("break");
        line("default:");
        line("total = 0");
        line("}");
    }

    void async_function() {
        line("async fn " + fresh("fetch_") + "(url: string, retries: number): string {");
        line("const response = await request(url, { method: \"GET\", retries })");
        line("do {");
        line("retries--");
        line("} while (retries > 0 && !response.ok)");
        line("return response.body?.text ?? \"\"");
        line("}");
    }

    void statements() {
        line("let " + fresh("value") + " = " + expr());
        line(name() + ".push({ id: " + number() + ", label: " + string_literal() + " })");
        line("const " + fresh("items") + ": number[] = [1, 2, 3, 0b1010, 0o17, 1e3]");
        // Two statements on one line, separated by a semicolon.
        line("export const " + fresh("LIMIT") + " = " + number() + "; let " + fresh("flag") + " = !" + name());
    }

    std::string out_;
    std::size_t target_;
    bool comments_;
    // Any nonzero seed works, since a zero state stays zero under the shifts; a fixed seed makes
    // each Generator replay the same sequence.
    std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
    std::size_t serial_ = 0;
    std::vector<std::string> generics_;
};

}  // namespace

// A fresh Generator per call is what lets repeated calls with the same arguments return identical
// text.
std::string generate_corpus(std::size_t approx_bytes, bool with_comments) {
    return Generator(approx_bytes, with_comments).run();
}

}  // namespace kelo::bench
