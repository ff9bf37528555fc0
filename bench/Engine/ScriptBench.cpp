// The script engine: one run of a 1,000-statement script that sets variables
// and branches on expressions over them (time and heap allocations per run),
// and ExpandText of a short expression.

#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/CalculatorService.h"
#include "Engine/Script/ScriptImpl.h"
#include "SceneGraph/Script.h"
#include "Support/AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <string>
#include <type_traits>

namespace mirel::tm {
namespace {

// Times two paths through ScriptImpl: running a generated script and expanding one expression.
// Services is the provider both benchmarks pass to the engine; it owns a calculator whose
// built-ins are registered at construction, and answers null for other types. LongScript assembles
// the script through Statement, and the name it sets, "Run", has to match the one given to
// RunScript. Allocations are summed as differences around the measured call, so set-up stays out
// of the figure.
class Services final : public IPermanentServiceProvider {
public:
    Services() : calculator(make_shared<CalculatorService>()) { calculator->RegisterBuiltins(); }
    void* GetService(const TypeDesc* type) override {
        // The pointer leaves as void*, so a caller must cast it back to the very type it asked
        // for; ownership stays with the member.
        return type == TypeOf<CalculatorService*>() ? calculator.get() : nullptr;
    }
    shared_ptr<CalculatorService> calculator;
};

template <class T>
shared_ptr<T> Statement(const char* name, const std::string& text) {
    shared_ptr<T> statement(new T());
    statement->m_Name = name;
    // If keeps its text in m_Condition, the other statements in m_Value; the constexpr test drops
    // the branch that would not compile for T.
    if constexpr (std::is_same_v<T, scripts::If>)
        statement->m_Condition = text.c_str();
    else
        statement->m_Value = text.c_str();
    return statement;
}

// 250 groups of four statements: an Int, an Int from an expression, an If
// on a '?' condition holding a StringId, and a StringId.
shared_ptr<scripts::Script> LongScript() {
    shared_ptr<scripts::Script> script(new scripts::Script());
    script->m_Name = "Run";
    for (int i = 0; i < 250; ++i) {
        const std::string n = std::to_string(i);
        script->m_Statements.push_back(Statement<scripts::Int>("Count", n));
        script->m_Statements.push_back(Statement<scripts::Int>("Double", "?Count * 2"));
        // For i = 7, Count is 7, Double is 14 and 14 > 7 holds; i = 0 alone gives a false
        // condition, 0 > 0. The nested Label comes on top of the 1,000 top-level statements.
        shared_ptr<scripts::If> branch = Statement<scripts::If>("", "Double > " + n);
        branch->m_Statements.push_back(Statement<scripts::StringId>("Label", "even"));
        script->m_Statements.push_back(branch);
        script->m_Statements.push_back(Statement<scripts::StringId>("Last", "?Count"));
    }
    return script;
}

void BM_RunScriptOf1000Statements(benchmark::State& state) {
    const shared_ptr<Services> services = make_shared<Services>();
    const shared_ptr<ScriptImpl> engine = make_shared<ScriptImpl>(nullptr, services);
    const scripts::Scripts scripts = {LongScript()};
    engine->RunScript(scripts, "Run");  // the variables exist from here on
    long allocations = 0;
    for (auto _ : state) {
        const long before = bench::Allocations();
        engine->RunScript(scripts, "Run");
        allocations += bench::Allocations() - before;
    }
    state.counters["heap_allocs"] = bench::PerIteration(allocations);
    // The rate is inverted into time per statement: a run of 1 ms gives 1,000 / 0.001 s =
    // 1,000,000 per second, reported as 1 us.
    state.counters["statement"] =
        benchmark::Counter(1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunScriptOf1000Statements);

void BM_ExpandShortExpression(benchmark::State& state) {
    const shared_ptr<Services> services = make_shared<Services>();
    const shared_ptr<ScriptImpl> engine = make_shared<ScriptImpl>(nullptr, services);
    const weak_ptr<ScriptImpl> weak(engine.get());
    long allocations = 0;
    for (auto _ : state) {
        const long before = bench::Allocations();
        ScriptImpl::ExpandedText text = ScriptImpl::ExpandText(weak, "?1 + 2 * 3");
        benchmark::DoNotOptimize(text.text.Ptr());
        allocations += bench::Allocations() - before;
    }
    state.counters["heap_allocs"] = bench::PerIteration(allocations);
}
BENCHMARK(BM_ExpandShortExpression);

}  // namespace
}  // namespace mirel::tm
