/*
 * Checks, for both comment settings, that a 256 KiB corpus lands between 256 and 260 KiB, is
 * identical on a second call, and parses with indentation tokens ignored and honored into more
 * than 1000 statements.
 */
#include <gtest/gtest.h>

#include "corpus.h"
#include "kelo_parser/parser.h"

namespace kelo {
namespace {

TEST(Corpus, ParsesWithAndWithoutIndentationTokens) {
    for (bool comments : {true, false}) {
        const std::string src = generate_corpus(256 * 1024, comments);
        EXPECT_GE(src.size(), 256u * 1024);
        EXPECT_LT(src.size(), 260u * 1024);
        EXPECT_EQ(src, generate_corpus(256 * 1024, comments));
        for (bool ignore : {true, false}) {
            SCOPED_TRACE("comments=" + std::to_string(comments) + " ignore_indent=" + std::to_string(ignore));
            auto program = parser::parse_with_options(src, LexerOptions{.ignore_indent = ignore});
            ASSERT_TRUE(program.has_value()) << program.error();
            EXPECT_GT(program->statements.size(), 1000u);
        }
    }
}

}  // namespace
}  // namespace kelo
