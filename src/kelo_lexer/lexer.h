#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelo_lexer/token.h"

namespace kelo {

struct LexerOptions {
    bool ignore_indent = false;
    // KELO_IGNORE_INDENT = "1", "true" or "yes" switches indentation tokens off.
    static LexerOptions from_env();
};

// Pull lexer over UTF-8 text (invalid sequences read as U+FFFD). The text must
// outlive the lexer. After an error the lexer must not be called again.
class Lexer {
public:
    Lexer(std::string_view source, LexerOptions options);

    // A token, std::nullopt at the end of tokens, or an error message.
    std::expected<std::optional<Token>, std::string> next_token();

    // (private state: owned by the lexer implementation)
};

// Drains a lexer: every token up to the end, or the first error.
std::expected<std::vector<Token>, std::string> tokenize(std::string_view source, LexerOptions options);

}  // namespace kelo
