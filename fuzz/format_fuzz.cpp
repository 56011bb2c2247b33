// The formatter in both indentation modes. A text that does not parse is
// refused with the parser's message unchanged; a text that parses is either
// formatted or refused with one of the formatter's own messages; formatted
// text parses to the same program and formats to itself.

#include <cstddef>
#include <cstdint>
#include <string>

#include "checks.h"
#include "kelo_fmt/fmt.h"
#include "kelo_fmt/tree_eq.h"
#include "kelo_parser/parser.h"

namespace {

bool formatter_refusal(std::string_view message) {
    constexpr std::string_view REPARSE = "formatted output does not parse: ";
    if (message.starts_with(REPARSE)) return kelo::fuzz::documented_parse_error(message.substr(REPARSE.size()));
    return message == "formatting would change the program" || message == "formatting would drop a comment" ||
           message == "formatting would drop a type assertion";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelo;
    const std::string_view text = fuzz::as_text(data, size);
    for (const bool ignore_indent : {false, true}) {
        const LexerOptions options{.ignore_indent = ignore_indent};
        const std::string mode = ignore_indent ? "indentation tokens off: " : "indentation tokens on: ";
        const auto program = parser::parse_with_options(text, options);
        const auto once = fmt::format_source_with_options(text, options);
        if (!program) {
            if (once) fuzz::fail(mode + "formatted a text that does not parse", program.error(), text);
            if (once.error() != program.error())
                fuzz::fail(mode + "parse error changed by the formatter", once.error(), text);
            continue;
        }
        if (!once) {
            if (!formatter_refusal(once.error())) fuzz::fail(mode + "undocumented refusal", once.error(), text);
            continue;
        }
        const auto reparsed = parser::parse_with_options(*once, options);
        if (!reparsed) fuzz::fail(mode + "formatted text does not parse", reparsed.error() + "\n" + *once, text);
        if (!fmt::same_program(*program, *reparsed))
            fuzz::fail(mode + "formatted text means something else", *once, text);
        const auto twice = fmt::format_source_with_options(*once, options);
        if (!twice) fuzz::fail(mode + "formatted text is refused", twice.error() + "\n" + *once, text);
        if (*twice != *once)
            fuzz::fail(mode + "formatting is not idempotent", *once + "\n--- again ---\n" + *twice, text);
    }
    return 0;
}
