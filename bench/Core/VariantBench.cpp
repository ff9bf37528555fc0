// Variant set, copy and text reading: the calculator and the data providers do
// these for every value they pass.
#include "Core/String.h"
#include "Core/Types.h"
#include "Core/Variant.h"

#include <benchmark/benchmark.h>

namespace mirel {
namespace {

void BM_VariantSetInt(benchmark::State& state) {
    tm::variant v;
    int i = 0;
    for (auto _ : state) {
        // v lives across the passes, so after the first one every assignment replaces an int
        // already held.
        v = ++i;
        benchmark::DoNotOptimize(v.GetValuePtr());
    }
}
BENCHMARK(BM_VariantSetInt);

void BM_VariantSetString(benchmark::State& state) {
    const tm::CStringA text("a value text of moderate length");
    tm::variant v;
    for (auto _ : state) {
        v = text;
        benchmark::DoNotOptimize(v.GetValuePtr());
    }
}
BENCHMARK(BM_VariantSetString);

void BM_VariantCopy(benchmark::State& state) {
    const tm::variant source = tm::CStringA("shared");
    for (auto _ : state) {
        // The copy is destroyed at the end of each pass, so its release is timed along with the
        // copying.
        tm::variant copy = source;
        benchmark::DoNotOptimize(copy.GetValuePtr());
    }
}
BENCHMARK(BM_VariantCopy);

void BM_VariantClone(benchmark::State& state) {
    // A 4x4 float matrix gives Clone a payload larger than a single number.
    const tm::variant source = tm::TMatrix4<float>::Identity();
    for (auto _ : state) {
        tm::variant copy = source.Clone();
        benchmark::DoNotOptimize(copy.GetValuePtr());
    }
}
BENCHMARK(BM_VariantClone);

void BM_VariantToCStringA(benchmark::State& state) {
    const tm::variant values[] = {tm::variant(-123456), tm::variant(tm::CStringA("text")), tm::variant(1.5f),
                                  tm::variant(tm::Color(0xFF102030u))};
    // The argument picks the kind of value: 0 an int, 1 a string, 2 a float, 3 a colour.
    // DenseRange includes both ends, so its upper bound must stay one below the array's size.
    // Binding a reference keeps a variant copy out of the figure.
    const tm::variant& v = values[state.range(0)];
    for (auto _ : state) {
        tm::CStringA text = v.ToCStringA();
        benchmark::DoNotOptimize(text.Ptr());
    }
}
BENCHMARK(BM_VariantToCStringA)->DenseRange(0, 3);

}  // namespace
}  // namespace mirel
