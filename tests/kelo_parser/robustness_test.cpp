// No input crashes or hangs the parser: random token soups and mutations of
// valid programs, with a fixed seed and a bounded count. Run under the
// sanitizer build this also catches reads out of bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "parse_helpers.h"
#ifdef KELO_HAVE_CORPUS
#include "corpus.h"
#endif

namespace kelo::test {
namespace {

// Pieces that random_soup joins with spaces and mutate splices into programs; they include
// unfinished template parts, lone JSX tags and newlines followed by indentation, so the lexer sees
// broken templates, unmatched tags and indentation changes.
const std::vector<std::string> VOCABULARY = {
    "a", "b", "x", "this", "from", "extends", "1", "0x1f", "2.5", "'s'", "\"t\"", "`t`", "`h${", "}m${", "}t`",
    "fn", "let", "const", "if", "else", "while", "for", "return", "break", "continue", "throw", "try",
    "catch", "finally", "switch", "case", "default", "do", "typeof", "void", "delete", "of", "in", "async",
    "await", "new", "import", "export", "type", "declare", "interface", "as", "true", "false", "null",
    "(", ")", "{", "}", "[", "]", ";", ",", ".", "...", ":", "=", "&&=", "||=", "?\?=", "+=", "-=", "*=",
    "/=", "%=", "==", "!=", "===", "!==", "<", "<=", ">", ">=", "+", "-", "++", "--", "*", "**", "/", "%",
    "&&", "||", "!", "&", "|", "^", "~", "<<", ">>", ">>>", "?.", "??", "?", "=>", "<a>", "</a>", "<>",
    "</>", "/>", "\n", "\n  ", "\n    ", " ",
};

// Valid programs that mutate edits and EveryPrefixOfTheCorpus truncates; CorpusParses requires
// each one to parse.
const std::vector<std::string> CORPUS = {
    "import { a as b, c } from 'm'\nimport * as ns from './x'\nimport d from 'd'",
    "type Box<T> = { value: T, next: Box<T>? }\nlet b: Box<number> = { value: 1, next: null }",
    "interface Named<T> extends Base { name: T }\ndeclare fn f<T>(a: T, ...r: T[]): void;",
    "fn add(a: number, b: number): number = a + b\nexport async fn main() { await add(1, 2) }",
    "for (let i = 0; i < 10; i++) { if (i % 2 == 0) continue; else break }",
    "for (const x of xs) { switch (x) { case 1: f(); default: g() } }",
    "try { risky() } catch (e) { log(e) } finally { done() }",
    "const [a, , ...rest] = xs\nlet { p, q: [r] } = o",
    "x = <div class=\"a\" on={f} {...p}>hi {name} <b>bold</b></div>",
    "y = <>one<br/>two</>",
    "z = a?.b.c ?? d || e && !f ? g : h\nw = `t${1 + 2}u${v}w`",
    "fn f()\n  let a = 1\n  if (a)\n    return a\n  return 0\nf()",
    "o.p = o[k] = (a, b) => { return a ** b }\nx ?\?= new Foo(1).bar",
    "do { n-- } while (n > 0)\nwhile (true) { break }",
    "export default { a: 1, 'b': [1, 2, ...c], d }",
};

// Joins 1 to 60 random vocabulary entries, each followed by a space, so picks "let", "(", "a" give
// "let ( a ". The same generator state always yields the same soup.
std::string random_soup(std::mt19937& rng) {
    std::uniform_int_distribution<std::size_t> length(1, 60);
    std::uniform_int_distribution<std::size_t> pick(0, VOCABULARY.size() - 1);
    std::string out;
    // The length is drawn once, as the loop's starting count.
    for (std::size_t i = length(rng); i > 0; --i) {
        out += VOCABULARY[pick(rng)];
        out += ' ';
    }
    return out;
}

// Takes one corpus program and applies 1 to 4 random edits: erase up to 8 characters, insert a
// vocabulary entry, insert a copy of up to 8 characters taken from the text itself, or cut the
// text off at the chosen position.
std::string mutate(std::mt19937& rng) {
    std::string text = CORPUS[std::uniform_int_distribution<std::size_t>(0, CORPUS.size() - 1)(rng)];
    const std::size_t edits = std::uniform_int_distribution<std::size_t>(1, 4)(rng);
    // A cut at position 0, or an erase that covers the rest, can leave the text empty. Then size()
    // - 1 would wrap around as the upper bound for at, so the loop stops first.
    for (std::size_t e = 0; e < edits && !text.empty(); ++e) {
        std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
        const std::size_t from = at(rng);
        // erase and substr clamp a length that runs past the end, so len needs no bound against
        // the remaining text.
        const std::size_t len = std::uniform_int_distribution<std::size_t>(1, 8)(rng);
        switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
            case 0: text.erase(from, len); break;
            case 1: text.insert(from, VOCABULARY[std::uniform_int_distribution<std::size_t>(0, VOCABULARY.size() - 1)(rng)]); break;
            // The copy is taken before the insert runs, so it comes from the text as it stood
            // before this edit.
            case 2: text.insert(from, text.substr(at(rng), len)); break;
            default: text.resize(from); break;
        }
    }
    return text;
}

// Parses with indentation ignored, then with it honoured. A success must survive a full dump with
// spans, and a failure must carry a non-empty message.
void parse_both_ways(const std::string& source) {
    for (bool ignore_indent : {true, false}) {
        auto result = parser::parse_with_options(source, LexerOptions{ignore_indent});
        if (result)
            (void)dump(*result, true);
        else
            EXPECT_FALSE(result.error().empty()) << source;
    }
}

TEST(Robustness, CorpusParses) {
    for (const auto& source : CORPUS) {
        SCOPED_TRACE(source);
        // Programs containing a newline followed by two spaces are parsed with indentation
        // significant. All others are parsed with it ignored.
        const bool indented = source.find("\n  ") != std::string::npos;
        EXPECT_FALSE(parse_dump(source, !indented).starts_with("error"));
    }
}

TEST(Robustness, RandomTokenSoups) {
    // With a fixed seed each run generates the same 3000 inputs. SameTreesAndErrorsAsBefore
    // repeats this seed and count, so it hashes exactly these inputs.
    std::mt19937 rng(20261213);
    for (int i = 0; i < 3000; ++i) parse_both_ways(random_soup(rng));
}

TEST(Robustness, MutatedPrograms) {
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) parse_both_ways(mutate(rng));
}

// Every length from 0 to the full text is parsed, the empty string included, so the input ends at
// each possible point.
TEST(Robustness, EveryPrefixOfTheCorpus) {
    for (const auto& source : CORPUS)
        for (std::size_t n = 0; n <= source.size(); ++n) parse_both_ways(source.substr(0, n));
}

// What the front end makes of a text, in both indentation modes: the tree
// dump with spans, or the error text, folded into one FNV-1a hash per set.
struct Fingerprint {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    void add(std::string_view text) {
        for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        // A fixed byte after each text keeps the boundaries in the hash, so adding "ab" then "c"
        // differs from adding "a" then "bc".
        hash = (hash ^ 0xff) * 0x100000001b3ULL;
    }
    void add_parse(const std::string& source) {
        for (bool ignore_indent : {true, false}) {
            auto result = parser::parse_with_options(source, LexerOptions{ignore_indent});
            // Both modes are folded in, in a fixed order. Errors get the same "error: " prefix
            // that parse_dump uses.
            add(result ? dump(*result, true) : "error: " + result.error());
        }
    }
    std::string hex() const {
        char buf[17];
        // Sixteen hex digits plus the terminator exactly fill buf.
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(hash));
        return buf;
    }
};

// The dumps and error texts of the generated inputs, as the front end gave
// them before its tokens and tree storage were redesigned. A change to the
// tree, a span or a message changes a fingerprint.
TEST(Robustness, SameTreesAndErrorsAsBefore) {
    Fingerprint soups;
    std::mt19937 soup_rng(20261213);
    for (int i = 0; i < 3000; ++i) soups.add_parse(random_soup(soup_rng));
    EXPECT_EQ(soups.hex(), "1c03bccd47867cfc");

    Fingerprint mutations;
    std::mt19937 mutation_rng(7);
    for (int i = 0; i < 3000; ++i) mutations.add_parse(mutate(mutation_rng));
    EXPECT_EQ(mutations.hex(), "072f11f9bbf76dee");

#ifdef KELO_HAVE_CORPUS
    Fingerprint corpus;
    // Hashes two generated corpora, one for each comments setting, and each is parsed in both
    // indentation modes.
    for (bool comments : {true, false}) corpus.add_parse(bench::generate_corpus(512 * 1024, comments));
    EXPECT_EQ(corpus.hex(), "e9995414fceda313");
#endif
}

}  // namespace
}  // namespace kelo::test
