/*
 * Supplies debug text for spans and token kinds, and maps identifier-shaped words to keyword
 * kinds. Kind names come from a table indexed by the enum's ordinal, so its entries must follow
 * the enum's order. Keyword lookup switches on word length first, so a word is compared only with
 * keywords of that length.
 */
#include "kelo_lexer/token.h"

#include <array>

namespace kelo {

namespace {

// Entry i names the kind with ordinal i; reordering this list or the enum without the other prints
// wrong names.
constexpr std::array<std::string_view, TOKEN_KIND_COUNT> KIND_NAMES = {
    "Indent", "Dedent", "Number", "String", "True", "False", "Null", "Ident",
    "Fn", "Let", "Const", "If", "Else", "While", "For", "Return", "Break", "Continue", "Throw",
    "Try", "Catch", "Finally", "Switch", "Case", "Default", "Do", "TypeOf", "Void", "Delete",
    "Of", "In", "Async", "Await", "New", "Import", "Export", "Type", "Declare", "Interface", "As",
    "LParen", "RParen", "LBrace", "RBrace", "LBracket", "RBracket", "Semicolon", "Comma", "Dot",
    "Spread", "Colon", "Assign", "AndAndAssign", "OrOrAssign", "NullishAssign", "PlusAssign",
    "MinusAssign", "StarAssign", "SlashAssign", "PercentAssign", "Eq", "Ne", "StrictEq",
    "StrictNe", "Lt", "Le", "Gt", "Ge", "Plus", "Minus", "PlusPlus", "MinusMinus", "Star",
    "StarStar", "Slash", "Percent", "And", "Or", "Not", "BitAnd", "BitOr", "BitXor", "BitNot",
    "Shl", "Shr", "UShr", "OptionalChain", "NullishCoalesce", "Question", "Arrow",
    "TemplateNoSub", "TemplateHead", "TemplateMiddle", "TemplateTail", "JsxText",
};

// Fails to compile if a kind is inserted before JsxText without raising TOKEN_KIND_COUNT, since
// JsxText's ordinal would then pass the count minus one.
static_assert(static_cast<std::size_t>(TokenKind::JsxText) + 1 == TOKEN_KIND_COUNT);

}  // namespace

std::string debug(const Span& span) {
    std::string out = "Span { start: (";
    out += std::to_string(span.start.line);
    out += ", ";
    out += std::to_string(span.start.col);
    out += "), end: (";
    out += std::to_string(span.end.line);
    out += ", ";
    out += std::to_string(span.end.col);
    out += ") }";
    return out;
}

std::string_view debug(TokenKind kind) { return KIND_NAMES[static_cast<std::size_t>(kind)]; }

std::string debug(std::optional<TokenKind> kind) {
    // An absent kind prints as None; Comma prints as Some(Comma).
    if (!kind) return "None";
    std::string out = "Some(";
    out += debug(*kind);
    out += ')';
    return out;
}

TokenKind keyword_or_ident(std::string_view w) {
    using K = TokenKind;
    // Lengths with no keyword, including the empty word and anything over nine bytes, fall to the
    // default and become Ident.
    switch (w.size()) {
        case 2:
            if (w == "fn") return K::Fn;
            if (w == "if") return K::If;
            if (w == "do") return K::Do;
            if (w == "of") return K::Of;
            if (w == "in") return K::In;
            if (w == "as") return K::As;
            break;
        case 3:
            if (w == "let") return K::Let;
            if (w == "for") return K::For;
            if (w == "try") return K::Try;
            if (w == "new") return K::New;
            break;
        case 4:
            if (w == "else") return K::Else;
            if (w == "true") return K::True;
            if (w == "null") return K::Null;
            if (w == "case") return K::Case;
            if (w == "void") return K::Void;
            if (w == "type") return K::Type;
            break;
        case 5:
            if (w == "const") return K::Const;
            if (w == "while") return K::While;
            if (w == "break") return K::Break;
            if (w == "false") return K::False;
            if (w == "throw") return K::Throw;
            if (w == "catch") return K::Catch;
            if (w == "async") return K::Async;
            if (w == "await") return K::Await;
            break;
        case 6:
            if (w == "return") return K::Return;
            if (w == "switch") return K::Switch;
            if (w == "typeof") return K::TypeOf;
            if (w == "delete") return K::Delete;
            if (w == "import") return K::Import;
            if (w == "export") return K::Export;
            break;
        case 7:
            if (w == "finally") return K::Finally;
            if (w == "default") return K::Default;
            if (w == "declare") return K::Declare;
            break;
        case 8:
            // Both "function" and "fn" yield Fn, so later stages see one kind for either spelling.
            if (w == "function") return K::Fn;
            if (w == "continue") return K::Continue;
            break;
        case 9:
            if (w == "interface") return K::Interface;
            break;
        default:
            break;
    }
    // Matching is exact and case-sensitive: "Let" or "lets" return Ident.
    return K::Ident;
}

}  // namespace kelo
