// The service's list functions over back-end answers of 1000 items: grouping
// programme events by UTC day, choosing the best of 1000 pictures, filtering
// by kind and retyping; the offer text of a product with three plans; and one
// evaluation of "FindImageUrl(...)" as a film tile runs it, with its heap
// allocations ("heap_allocs" per evaluation).
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "Core/UtcTime.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/GroupingArray.h"
#include "DataProvider/JsonProvider.h"
#include "Protocols/Halden/CalculatorFunctions.h"
#include "Serialization/Json.h"
#include "Support/AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <string>

namespace mirel {
namespace {

// Hands the parser text.c_str() with no length, so the text is read up to its first zero byte; the
// builders below write none. Every benchmark here calls this before its timed loop, so parsing
// stays out of the figures.
tm::shared_ptr<tm::data_provider::JsonProvider> Parse(const std::string& text) {
    json::JsonParser parser;
    parser.Parse(tm::TDesC8(text.c_str()));
    return tm::make_shared<tm::data_provider::JsonProvider>(parser.GetRoot());
}

// 1000 events of 40 minutes from 2023-11-14, about 36 per day.
std::string Events() {
    // The array is joined by hand: each entry after the first brings its own leading comma, which
    // leaves no trailing comma before the closing bracket.
    std::string text = R"({"events": [)";
    for (int i = 0; i < 1000; ++i) {
        // 1699920000 is midnight UTC, so day boundaries fall on exact multiples of 36 events (36 *
        // 2400 s = 86400 s): events 0 to 35 are the first day and event 36 opens the second. 1000
        // events make 27 full days and a last one of 28 events. Another start or step changes the
        // "groups" counter.
        const tm::CStringA start = tm::FormatIsoDateTime(tm::UtcTime(1699920000 + int64_t(i) * 2400));
        text += std::string(i ? "," : "") + R"({"id": ")" + std::to_string(i) + R"(", "start_at": ")" +
                std::string(start.Ptr(), size_t(start.Length())) + "\"}";
    }
    return text + "]}";
}

// `count` pictures of varied shapes, their types cycling through five kinds.
std::string Images(int count) {
    // With 1000 pictures each kind comes up 200 times; with five, as in the tile benchmark, once
    // each.
    const char* kinds[] = {"poster", "backdrop", "poster_big", "logo", "still"};
    std::string text = R"({"images": [)";
    for (int i = 0; i < count; ++i) {
        // Widths stay within 400 to 1999 and heights within 300 to 1199, and the two remainders
        // wrap at different points, so the shapes keep varying. Picture 0 is 400 by 300; picture
        // 50 is 650 by 1150 (1850 % 1600 = 250, 2650 % 900 = 850). The braces in the URL go out as
        // literal text, as placeholders of the template.
        text += std::string(i ? "," : "") + R"({"type": ")" + kinds[i % 5] + R"(", "original_width": )" +
                std::to_string(400 + (i * 37) % 1600) + R"(, "original_height": )" +
                std::to_string(300 + (i * 53) % 900) + R"(, "url_template": "https://img.example/)" +
                std::to_string(i) + R"(/{width}x{height}{crop}"})";
    }
    return text + "]}";
}

void BM_GroupByDay1000(benchmark::State& state) {
    const auto root = Parse(Events());
    const tm::shared_ptr<tm::SceneDataProvider> events = root->GetItem("events");
    for (auto _ : state) benchmark::DoNotOptimize(orb::GroupByDay(events, "start_at"));
    int groups = 0;
    // Grouped once more after the timed loop, since the loop drops its results. Counting the
    // elements that open a group gives the number of days, 28 for this data.
    const tm::shared_ptr<tm::data_provider::GroupingArray> days = orb::GroupByDay(events, "start_at");
    for (const auto& item : days->m_Elements)
        groups += tm::data_provider::GroupingArray::IsFirstOfGroup(*item) ? 1 : 0;
    state.counters["groups"] = groups;
}
BENCHMARK(BM_GroupByDay1000)->Unit(benchmark::kMicrosecond);

void BM_FindBestImageUrl1000(benchmark::State& state) {
    const auto root = Parse(Images(1000));
    const tm::shared_ptr<tm::SceneDataProvider> images = root->GetItem("images");
    // "poster" is the kind of 200 of the 1000 pictures; "poster_big" is a separate kind in the
    // data.
    for (auto _ : state) benchmark::DoNotOptimize(orb::FindBestImageUrl(images, "poster", true, 300.0f, 200.0f));
}
BENCHMARK(BM_FindBestImageUrl1000)->Unit(benchmark::kMicrosecond);

// A film tile: five pictures, the poster asked for 300 by 200 with crop.
void BM_CalculateFindImageUrlTile(benchmark::State& state) {
    const auto film = Parse(Images(5));
    auto calculator = tm::make_shared<tm::CalculatorService>();
    // The expression nests one call in another, so the built-in functions are registered beside
    // the Halden ones. ServiceCalculator() below registers the Halden ones alone, as its callers
    // look up a single function and call it directly.
    calculator->RegisterBuiltins();
    orb::RegisterHaldenCalculatorFunctions(*calculator);
    // A weak pointer does not keep its target alive, so `film` has to stay in scope for the whole
    // loop.
    const tm::weak_ptr<tm::DataSource> source(film.get());
    const tm::TDesC8 expression("FindImageUrl(FindItem('images'), 300, 200, 1, 'poster')");
    // Read after parsing and registration, so that the difference covers the evaluations alone
    // before it is divided by the iterations.
    const long before = bench::Allocations();
    for (auto _ : state) benchmark::DoNotOptimize(tm::Calculate(calculator, source, expression));
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - before);
}
BENCHMARK(BM_CalculateFindImageUrlTile);

tm::shared_ptr<tm::CalculatorService> ServiceCalculator() {
    auto calculator = tm::make_shared<tm::CalculatorService>();
    orb::RegisterHaldenCalculatorFunctions(*calculator);
    return calculator;
}

// 1000 catalogue items, their kinds cycling through movie, series, episode and channel.
std::string Media() {
    const char* kinds[] = {"movie", "series", "episode", "channel"};
    std::string text = R"({"media": [)";
    for (int i = 0; i < 1000; ++i)
        text += std::string(i ? "," : "") + R"({"id": ")" + std::to_string(i) + R"(", "kind": ")" + kinds[i % 4] +
                "\"}";
    return text + "]}";
}

void BM_FilterIteratorBy1000(benchmark::State& state) {
    const auto root = Parse(Media());
    // Looked up once, so the loop times the function itself and neither the search by name nor the
    // parsing of an expression.
    const tm::ValueFunction filter = ServiceCalculator()->FindValueFunction("FilterIteratorBy");
    // The filter names two of the four kinds that Media() cycles through, which is 500 of the 1000
    // items. The count passed in the call below has to match the length of this array.
    const tm::variant arguments[] = {tm::variant(root->GetItem("media")), tm::variant(tm::CStringA("kind")),
                                     tm::variant(tm::CStringA("(movie:series)"))};
    tm::variant result;
    for (auto _ : state) benchmark::DoNotOptimize(filter(result, arguments, 3));
}
BENCHMARK(BM_FilterIteratorBy1000)->Unit(benchmark::kMicrosecond);

void BM_SetProviderType1000(benchmark::State& state) {
    const auto root = Parse(Media());
    const tm::DataSourceFunction retype = ServiceCalculator()->FindDataSourceFunction("SetProviderType");
    const tm::variant arguments[] = {tm::variant(root->GetItem("media")), tm::variant(tm::CStringA("Tile"))};
    const tm::weak_ptr<tm::DataSource> source(root.get());
    tm::variant result;
    // The same list is retyped in every round, as the arguments are built once, before the loop.
    for (auto _ : state) benchmark::DoNotOptimize(retype(result, source, arguments, 2));
}
BENCHMARK(BM_SetProviderType1000)->Unit(benchmark::kMicrosecond);

// A product of three plans, each with a promo and an evergreen phase; the
// cheapest evergreen is the offer, inside "From {0}".
void BM_GetPrettyPlanTextThreePlans(benchmark::State& state) {
    // The evergreen prices are 999, 899 and 799 for 1, 2 and 3 months. The last plan is the
    // cheapest both in total and per month, so the search cannot stop at the first plan.
    std::string text = R"({"id": "p", "plans": [)";
    for (int i = 0; i < 3; ++i)
        text += std::string(i ? "," : "") + R"({"eligible_phase": {"type": "evergreen"}, "phases": [)" +
                R"({"type": "promo", "promos": [{"id": "spring"}]},)" +
                R"({"type": "evergreen", "billing": {"price": {"value": )" + std::to_string(999 - i * 100) +
                R"(, "currency": "EUR"}}, "access_period": {"value": )" + std::to_string(i + 1) +
                R"(, "unit": "months"}}]})";
    const auto product = Parse(text + "]}");
    const tm::DataSourceFunction pretty = ServiceCalculator()->FindDataSourceFunction("GetPrettyPlanText");
    const tm::weak_ptr<tm::DataSource> source(product.get());
    tm::variant result;
    // Called without arguments: the product reaches the function through `source` alone.
    for (auto _ : state) benchmark::DoNotOptimize(pretty(result, source, nullptr, 0));
}
BENCHMARK(BM_GetPrettyPlanTextThreePlans)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mirel
