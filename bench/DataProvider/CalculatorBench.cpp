// tm::Calculate on typical skin expressions, evaluated from text as the
// skin does per frame and per list item, against a provider that reaches
// two more levels of child providers. The "heap_allocs" counter gives the
// heap allocations per evaluation: only the values an expression produces
// (literals, intermediate results, the result) should allocate.
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/SceneDataProvider.h"
#include "Support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace mirel {
namespace {

using tm::TDesC8;
using tm::variant;

// A provider with a few named values and one named child; lookups compare
// views and allocate nothing.
class BenchProvider final : public tm::SceneDataProvider {
public:
    struct Entry {
        TDesC8 name;
        variant value;
    };

    TDesC8 GetClassName() const override { return TDesC8(); }
    const tm::TypeDesc* GetType() const override { return nullptr; }
    void Serialize(tm::ISerializator&) override {}
    using tm::DataSource::GetType;

    tm::shared_ptr<tm::SceneDataProvider> GetItem(const TDesC8& name) override {
        return name == m_ChildName ? m_Child : nullptr;
    }
    bool GetValue(const TDesC8& name, variant& value) override {
        const Entry* entry = Find(name);
        if (!entry) return false;
        value = entry->value;
        return true;
    }
    bool GetInt(const TDesC8& name, int32_t& value) override {
        const Entry* entry = Find(name);
        if (!entry || entry->value.GetType() != tm::TypeOf<int>()) return false;
        value = tm::variant_cast<int>(entry->value);
        return true;
    }
    bool GetStringId(const TDesC8& name, tm::CStringA& value) override {
        const Entry* entry = Find(name);
        if (!entry || entry->value.GetType() != tm::TypeOf<tm::CStringA>()) return false;
        value = tm::variant_cast<tm::CStringA>(entry->value);
        return true;
    }

    void Add(const char* name, variant value) { m_Entries[m_Count++] = Entry{TDesC8(name), std::move(value)}; }
    void SetChild(const char* name, tm::shared_ptr<tm::SceneDataProvider> child) {
        m_ChildName = TDesC8(name);
        m_Child = std::move(child);
    }

private:
    const Entry* Find(const TDesC8& name) const {
        for (int i = 0; i < m_Count; ++i)
            if (m_Entries[i].name == name) return &m_Entries[i];
        return nullptr;
    }

    Entry m_Entries[8];
    int m_Count = 0;
    TDesC8 m_ChildName;
    tm::shared_ptr<tm::SceneDataProvider> m_Child;
};

struct Fixture {
    Fixture() {
        service = tm::make_shared<tm::CalculatorService>();
        service->RegisterBuiltins();

        // Item -> Menu -> List: the item is the data source in scope.
        auto list = tm::make_shared<BenchProvider>();
        list->Add("Size", 40);
        list->Add("Title", tm::CStringA("Channels"));
        auto menu = tm::make_shared<BenchProvider>();
        menu->Add("Focused", 1);
        menu->SetChild("List", list);
        item = tm::make_shared<BenchProvider>();
        item->Add("Index", 5);
        item->Add("Volume", 12);
        item->Add("Title", tm::CStringA("News"));
        item->Add("Width", 320.0f);
        item->SetChild("Menu", menu);
        scope = tm::weak_ptr<tm::DataSource>(item.get());
    }

    tm::shared_ptr<tm::CalculatorService> service;
    tm::shared_ptr<BenchProvider> item;
    tm::weak_ptr<tm::DataSource> scope;
};

void BM_Calculate(benchmark::State& state, const char* text) {
    Fixture fixture;
    const TDesC8 view(text);
    if (tm::Calculate(fixture.service, fixture.scope, view).IsEmpty()) state.SkipWithError("the expression failed");
    const long before = bench::Allocations();
    for (auto _ : state) {
        variant result = tm::Calculate(fixture.service, fixture.scope, view);
        benchmark::DoNotOptimize(result.GetValuePtr());
    }
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - before);
}

BENCHMARK_CAPTURE(BM_Calculate, getter_arithmetic, "GetInt('Volume') * 2 + 1");
BENCHMARK_CAPTURE(BM_Calculate, and_of_test_and_name, "IsString('Title') AND Index > 3");
BENCHMARK_CAPTURE(BM_Calculate, three_level_path, "FindInt('Menu:List:Size') - Index - 1");
BENCHMARK_CAPTURE(BM_Calculate, text_concatenation, "FindStringId('Menu:List:Title') + ': ' + Title");
BENCHMARK_CAPTURE(BM_Calculate, float_layout, "(Width - 20.0) * 0.5 + FindInt('Menu:Focused') * 4");

}  // namespace
}  // namespace mirel
