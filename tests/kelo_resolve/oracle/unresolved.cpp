/*
 * Reports each identifier use that neither a visible declaration nor a runtime global accounts
 * for. scope_walk_program drives the walk and hands every use, with the scope stack current at
 * that point, to UnresolvedHooks. The hooks append records to a vector owned by
 * collect_unresolved_identifiers, so the records come out in walk order.
 */
#include "oracle.h"

#include <algorithm>
#include <array>

#include "kelo_resolve/scope.h"

namespace kelo::resolve::oracle {

namespace {

class UnresolvedHooks final : public ScopeWalkHooks {
public:
    explicit UnresolvedHooks(std::vector<UnresolvedIdentifier>& out) : out_(out) {}

    bool at_use(const ScopeStack& stack, const SharedStr& name, const Span& span) override {
        record_unresolved(stack, name, span, out_);
        return false;
    }

    static void record_unresolved(const ScopeStack& stack, const SharedStr& name, const Span& span,
                                  std::vector<UnresolvedIdentifier>& out) {
        if (is_runtime_global_ident(name)) return;
        // Any layer of the stack can resolve the name. Repeated uses of one missing name each get
        // their own record.
        if (stack.resolve(name)) return;
        out.push_back(UnresolvedIdentifier{name, span});
    }

private:
    std::vector<UnresolvedIdentifier>& out_;
};

}  // namespace

std::vector<UnresolvedIdentifier> collect_unresolved_identifiers(const ast::Program& program) {
    std::vector<UnresolvedIdentifier> out;
    UnresolvedHooks hooks(out);
    scope_walk_program(program, hooks);
    return out;
}

}  // namespace kelo::resolve::oracle
