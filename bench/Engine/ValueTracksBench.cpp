// One GetValue per frame of the tracks that read their value from elsewhere:
// a member-value track walking a label's member path (its text, and a colour
// of its material), and a data-provider track reading a two-part value path
// or evaluating a short expression. "heap_allocs" gives the allocations per call.
#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/CalculatorService.h"
#include "Engine/Scene/DataProviderTrack.h"
#include "Graphics/Label.h"
#include "Graphics/Material.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/MemberValueTrack.h"
#include "Support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace mirel {
namespace {

using namespace tm;

// Measures how long tracks take to fetch a value that lives in another object. TitleLabel supplies
// the target for the member-value runs: a label with a text and a material holding one uniform
// named "color", the name the second path ends in. RunMemberValue and RunDataProvider each build
// their objects, read the allocation counter, loop over GetValue and then check that a value
// really arrived, so a broken path shows as an error and not as a fast result.
shared_ptr<Label> TitleLabel() {
    shared_ptr<Label> label(new Label());
    label->m_Name = "title";
    label->m_Text = CString::FromAscii("Evening news");
    label->m_Material = make_shared<Material>();
    label->m_Material->m_Uniforms.push_back(Material::Uniform{"color", UniformColor, variant(Color(0xFF336699u))});
    return label;
}

template <class T>
void RunMemberValue(benchmark::State& state, const char* path) {
    const shared_ptr<Label> label = TitleLabel();
    shared_ptr<MemberValueTrack> track(new MemberValueTrack());
    // The track holds its target weakly; the local label keeps it alive through the loop.
    track->m_Target = weak_ptr<BaseSGElement>(label);
    track->m_Member = path;
    // The type asked for and the type in the cast must be the same T, since the static_cast checks
    // nothing. The track still owns the facet.
    auto* facet = static_cast<IAnimatedVariableProvider<T>*>(track->QueryProvider(TypeOf<T>()));
    T out{};
    const long before = bench::Allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(facet->GetValue(out));
        benchmark::ClobberMemory();
    }
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - before);
    // This extra call comes after the allocation figure is taken, so it does not count.
    if (!facet->GetValue(out)) state.SkipWithError("the path found nothing");
}

void BM_MemberValueTrack_LabelText(benchmark::State& state) { RunMemberValue<CString>(state, "Text"); }
BENCHMARK(BM_MemberValueTrack_LabelText);

void BM_MemberValueTrack_LabelMaterialColor(benchmark::State& state) {
    RunMemberValue<Color>(state, "Material:color");
}
BENCHMARK(BM_MemberValueTrack_LabelMaterialColor);

void RunDataProvider(benchmark::State& state, const char* valueId, const char* expression) {
    using data_provider::AbsoluteDataProvider;
    shared_ptr<AbsoluteDataProvider> player(new AbsoluteDataProvider("Player"));
    player->m_Values.emplace(CStringA("Position"), variant(0.25f));
    player->m_Values.emplace(CStringA("Duration"), variant(60.0f));
    shared_ptr<AbsoluteDataProvider> root(new AbsoluteDataProvider("Root"));
    // Stored as a pointer to the base SceneDataProvider, so the first path part, "Player", yields
    // a provider in which "Position" is looked up.
    root->m_Values.emplace(CStringA("Player"), variant(shared_ptr<SceneDataProvider>(player)));

    shared_ptr<DataProviderTrack> track(new DataProviderTrack());
    track->m_ValueId = valueId;
    track->m_Calculate = expression;
    // An expression names the player's values directly, so it starts at player; the two-part path
    // has to start one level up, at root.
    track->m_DataSource = expression[0] ? shared_ptr<SceneDataProvider>(player) : shared_ptr<SceneDataProvider>(root);
    track->m_Calculator = make_shared<CalculatorService>();
    track->m_Calculator->RegisterBuiltins();
    // A negative start marks "nothing written": the path gives 0.25 and the expression 0.25 * 60 +
    // 1.5 = 16.5, both above zero.
    float out = -1.0f;
    const long before = bench::Allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(track->GetValue(out));
        benchmark::ClobberMemory();
    }
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - before);
    if (out < 0.0f) state.SkipWithError("nothing was written");
}

void BM_DataProviderTrack_TwoPartValueId(benchmark::State& state) { RunDataProvider(state, "Player:Position", ""); }
BENCHMARK(BM_DataProviderTrack_TwoPartValueId);

void BM_DataProviderTrack_ShortExpression(benchmark::State& state) {
    RunDataProvider(state, "", "Position * Duration + 1.5");
}
BENCHMARK(BM_DataProviderTrack_ShortExpression);

}  // namespace
}  // namespace mirel
