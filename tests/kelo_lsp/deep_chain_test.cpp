// Long left-associative chains, as generated code writes them: every analysis,
// the formatter and the features answer them on a server worker's stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "kelo_fmt/fmt.h"
#include "kelo_fmt/tree_eq.h"
#include "kelo_lsp/completion.h"
#include "kelo_lsp/definition.h"
#include "kelo_lsp/diagnostics.h"
#include "kelo_lsp/document.h"
#include "kelo_lsp/hover.h"
#include "kelo_lsp/jsonrpc/pool.h"
#include "kelo_lsp/references.h"
#include "kelo_lsp/symbols.h"

namespace kelo::lsp {
namespace {

// Runs work on a fresh thread whose stack is sized jsonrpc::WORKER_STACK_BYTES, the size the
// server gives its workers, and waits for it. Deep recursion therefore has to fit that stack and
// not the main thread's stack. work stays alive because the join happens before return.
void on_worker_stack(const std::function<void()>& work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, jsonrpc::WORKER_STACK_BYTES);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the plain function pointer pthread_create
    // takes; the std::function travels through the void* argument.
    auto body = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    // The const_cast exists only to fit the void* parameter; body reads the function back as
    // const.
    ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(DeepChain, EveryFeatureAnswersAHundredThousandLinks) {
    // With n = 100000, "sum" writes a left-leaning chain of 100000 additions. "calls and accesses"
    // writes 50000 pieces of ".f()[0]", each one a call and an index, which nests about as deep.
    const std::size_t n = 100'000;
    struct Chain {
        const char* name;
        std::string text;
        std::size_t uses_of_a;
    };
    // `a` is declared on line 0; the chain starts at line 1, column 8.
    const Chain chains[] = {
        {"sum", "let a = 1\nlet b = a" + repeat(" + a", n) + "\nb\n", n + 1},
        {"calls and accesses", "let a = {}\nlet b = a" + repeat(".f()[0]", n / 2) + "\nb\n", 1},
    };
    // Uses of `a`: the sum repeats it n + 1 times, while the access chain names it only once, at
    // its head.
    for (const Chain& chain : chains) {
        SCOPED_TRACE(chain.name);
        const std::string uri = "file:///w/main.kelo";
        on_worker_stack([&] {
            const AnalysisPtr doc = analyze_document(uri, chain.text);
            ASSERT_TRUE(doc->program()) << doc->parsed().error();
            EXPECT_TRUE(collect_diagnostics(*doc).empty());

            // Formatting the output a second time and comparing checks that the formatter is
            // idempotent on the deep chain, not just that it finishes.
            auto once = fmt::format_source(chain.text);
            ASSERT_TRUE(once.has_value()) << once.error();
            auto twice = fmt::format_source(*once);
            ASSERT_TRUE(twice.has_value()) << twice.error();
            EXPECT_EQ(*twice, *once);

            const Position on_a{1, 8};
            EXPECT_FALSE(hover_response(*doc, on_a, {}).is_null());
            EXPECT_FALSE(definition_response(*doc, on_a, {}).is_null());
            EXPECT_EQ(references_response(*doc, on_a).size(), chain.uses_of_a + 1);
            EXPECT_EQ(rename_response(*doc, on_a, "z")["changes"][uri].size(), chain.uses_of_a + 1);
            (void)completion_response(*doc, Position{1, 9});
            (void)document_symbol_response(*doc);

            // Copying the whole Program and comparing it structurally runs copy and tree equality
            // over the full depth as well.
            const ast::Program copy = *doc->program();
            EXPECT_TRUE(fmt::same_program(copy, *doc->program()));
        });
    }
}

}  // namespace
}  // namespace kelo::lsp
