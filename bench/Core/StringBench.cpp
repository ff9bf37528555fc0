// Strings and the number <-> text routines: the format language, the float
// text and its parser, the map ordering and copying strings.

#include "Core/String.h"

#include <benchmark/benchmark.h>
#include <cstdint>

namespace mirel {
namespace {

void BM_FormatMixed(benchmark::State& state) {
    const tm::CStringA name("ChannelList");
    tm::CStringA out;
    int i = 0;
    for (auto _ : state) {
        // The shift needs the 64-bit cast first: 1 << 40 is 1099511627776, which no 32-bit int can
        // hold. As i grows on each pass, the text keeps changing and slowly gets longer.
        out.Format("%S[%d] = %s (%x, %Ld)", name, i++, "value", 0xBEEF, int64_t(1) << 40);
        benchmark::DoNotOptimize(out.Ptr());
    }
}
BENCHMARK(BM_FormatMixed);

void BM_FormatFloatConversion(benchmark::State& state) {
    tm::CStringA out;
    double v = 1.25;
    for (auto _ : state) {
        out.Format("%f %.2f", v, v);
        // Steps of 0.5 from 1.25 (1.75, 2.25, ...) are exact in binary, so the input changes on
        // each pass while two decimals still show it in full.
        v += 0.5;
        benchmark::DoNotOptimize(out.Ptr());
    }
}
BENCHMARK(BM_FormatFloatConversion);

void BM_AppendFormat(benchmark::State& state) {
    for (auto _ : state) {
        // The string starts empty on every pass, so any growth of its buffer is timed too. One
        // pass is 32 appends that build "0,1,...,31,", 86 characters, and the reported time covers
        // them all.
        tm::CStringA out;
        for (int i = 0; i < 32; ++i) out.AppendFormat("%d,", i);
        benchmark::DoNotOptimize(out.Ptr());
    }
}
BENCHMARK(BM_AppendFormat);

void BM_FormatFloat(benchmark::State& state) {
    const float values[] = {0.0f, 2.5f, -0.125f, 1234.5678f, 1.5e10f, 3.3e-7f};
    char buffer[32];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tm::FormatFloat(buffer, values[i++ % 6]));
        // The text goes into a local buffer that nothing reads back; the clobber makes the
        // compiler treat those writes as observed.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FormatFloat);

void BM_ParseFloat(benchmark::State& state) {
    const tm::TDesC8 texts[] = {"0.5", "-1234.5678", "1.5e10", " 42", "3.14159265"};
    size_t i = 0;
    // The divisor must match the number of texts, as a larger one would index past the array.
    for (auto _ : state) benchmark::DoNotOptimize(tm::ParseFloat(texts[i++ % 5]));
}
BENCHMARK(BM_ParseFloat);

// The strings differ only in their last character, so the whole common prefix has to be passed: 18
// equal characters for Arg(7), 26 for Arg(123456789).
void BM_Compare(benchmark::State& state) {
    const tm::CStringA a(tm::CStringA::Concat3("ChannelList:Item:", tm::CStringA::FromInt64(state.range(0)), "a"));
    const tm::CStringA b(tm::CStringA::Concat3("ChannelList:Item:", tm::CStringA::FromInt64(state.range(0)), "b"));
    for (auto _ : state) benchmark::DoNotOptimize(tm::TDesC8::Compare(a, b));
}
BENCHMARK(BM_Compare)->Arg(7)->Arg(123456789);

void BM_CompareLong(benchmark::State& state) {
    tm::CStringA a;
    a.Reserve(int32_t(state.range(0)) + 1);
    for (int64_t i = 0; i < state.range(0); ++i) a.Append('x');
    // b and c first differ at index range(0), after 64 or 4096 equal characters.
    const tm::CStringA b = a + tm::TDesC8("y");
    const tm::CStringA c = a + tm::TDesC8("z");
    for (auto _ : state) benchmark::DoNotOptimize(tm::TDesC8::Compare(b, c));
}
BENCHMARK(BM_CompareLong)->Arg(64)->Arg(4096);

void BM_CopyString(benchmark::State& state) {
    const tm::CStringA source("a string of moderate length that is copied by sharing");
    for (auto _ : state) {
        tm::CStringA copy = source;
        benchmark::DoNotOptimize(copy.Ptr());
    }
}
BENCHMARK(BM_CopyString);

void BM_CopyEmptyString(benchmark::State& state) {
    const tm::CStringA source;
    for (auto _ : state) {
        tm::CStringA copy = source;
        benchmark::DoNotOptimize(copy.Ptr());
    }
}
BENCHMARK(BM_CopyEmptyString);

void BM_BuildFromView(benchmark::State& state) {
    const tm::TDesC8 view("a string of moderate length that is copied into its own buffer");
    for (auto _ : state) {
        tm::CStringA copy(view);
        benchmark::DoNotOptimize(copy.Ptr());
    }
}
BENCHMARK(BM_BuildFromView);

void BM_FromUtf8(benchmark::State& state) {
    // The space before "caf" also ends the hex escape in front of it: c, a and f are hex digits
    // and would otherwise be read as part of that escape.
    const tm::TDesC8 text("Programme guide \xE2\x80\x94 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 caf\xC3\xA9");
    for (auto _ : state) {
        tm::CString wide = tm::CString::FromUtf8(text);
        benchmark::DoNotOptimize(wide.Ptr());
    }
}
BENCHMARK(BM_FromUtf8);

}  // namespace
}  // namespace mirel
