/*
 * Keeps calculator functions in two name-keyed tables, one for functions of their arguments alone
 * and one for functions that also receive a data source. Builtins enter through the same register
 * calls as other functions. Calculator::CallFunction queries the tables by name during evaluation,
 * so a function has to be registered before a text that uses it is evaluated.
 */
#include "DataProvider/CalculatorService.h"

#include "DataProvider/BuiltinFunctions.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace mirel::tm {

namespace {

// Hash and equality over name bytes, so lookups take a view without copying it.
struct NameHash {
    using is_transparent = void;
    size_t operator()(const TDesC8& name) const noexcept {
        return std::hash<std::string_view>()(std::string_view(name.Ptr(), size_t(name.Length())));
    }
    size_t operator()(const CStringA& name) const noexcept { return (*this)(name.Des()); }
};

// The map accepts a TDesC8 in find only when both the hash and the equality declare
// is_transparent.
struct NameEqual {
    using is_transparent = void;
    bool operator()(const TDesC8& a, const TDesC8& b) const noexcept { return a == b; }
};

template <class F>
using FunctionTable = std::unordered_map<CStringA, F, NameHash, NameEqual>;

// A missing name gives nullptr, which CallFunction tests before calling.
template <class F>
F Find(const FunctionTable<F>& table, const TDesC8& name) {
    const auto found = table.find(name);
    return found == table.end() ? nullptr : found->second;
}

}  // namespace

struct CalculatorService::Tables {
    FunctionTable<DataSourceFunction> dataSourceFunctions;
    FunctionTable<ValueFunction> valueFunctions;
};

CalculatorService::CalculatorService() : m_Tables(new Tables) {}

CalculatorService::~CalculatorService() = default;

// Registration overwrites, so a function registered earlier under a builtin's name is replaced
// here, and one registered later replaces the builtin.
void CalculatorService::RegisterBuiltins() {
    for (const tm_private::BuiltinValueFunction& entry : tm_private::BuiltinValueFunctions())
        RegisterValueFunction(entry.name, entry.function);
    for (const tm_private::BuiltinDataSourceFunction& entry : tm_private::BuiltinDataSourceFunctions())
        RegisterDataSourceFunction(entry.name, entry.function);
}

// The name is copied into the key, so the caller's view may end after the call.
void CalculatorService::RegisterValueFunction(const TDesC8& name, ValueFunction function) {
    m_Tables->valueFunctions.insert_or_assign(CStringA(name), function);
}

void CalculatorService::RegisterDataSourceFunction(const TDesC8& name, DataSourceFunction function) {
    m_Tables->dataSourceFunctions.insert_or_assign(CStringA(name), function);
}

ValueFunction CalculatorService::FindValueFunction(const TDesC8& name) const {
    return Find(m_Tables->valueFunctions, name);
}

DataSourceFunction CalculatorService::FindDataSourceFunction(const TDesC8& name) const {
    return Find(m_Tables->dataSourceFunctions, name);
}

}  // namespace mirel::tm
