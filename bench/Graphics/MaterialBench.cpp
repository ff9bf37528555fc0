// Materials of a generated list (as a list screen's items hold them): Clone
// of a four-uniform material (a colour source, a texture, a vector and a
// float) with one clone controller per list, as a scene clone does, and the
// typed colour SetUniform on every item (written into its colour block). Items per second give the per-item
// cost; "heap_allocs" the allocations per item.
#include "Graphics/AbsoluteMaterialCore.h"
#include "Graphics/Material.h"
#include "Graphics/Texture.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/UniformSource.h"
#include "Support/AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace mirel {
namespace {

using namespace tm;

class ColorSource final : public IUniformSource<Color> {
public:
    bool GetValue(Color& value) override {
        value = m_Value;
        return true;
    }
    Color* GetValuePointer() override { return &m_Value; }
    shared_ptr<IUniformSource<Color>> Clone() override { return shared_ptr<IUniformSource<Color>>(new ColorSource()); }
    Color m_Value;
};

// Allocations per item of the list, per iteration.
benchmark::Counter PerItem(long count, int64_t items) {
    return benchmark::Counter(double(count) / double(items), benchmark::Counter::kAvgIterations);
}

// A texture that only stands in a uniform.
class Picture final : public Texture {
public:
    void Bind(int32_t) override {}
    Texture2D* AsTexture2D() override { return nullptr; }
    CubeMap* AsCubeMap() override { return nullptr; }
};

// `count` materials of one core sharing one texture and, when asked, one colour source.
std::vector<shared_ptr<Material>> MakeList(int64_t count, bool colorSource) {
    shared_ptr<AbsoluteMaterialCore> core(new AbsoluteMaterialCore());
    core->m_SupportedUniforms = {{"Tint", UniformColor, "ffffff"},
                                 {"Texture0", UniformTexture, ""},
                                 {"Margin", UniformVec4, "0 0 0 0"},
                                 {"Gain", UniformReal, "1"}};
    DefaultUniformFactory factory;
    const shared_ptr<IUniformSource<Color>> source(new ColorSource());
    const shared_ptr<Texture> texture(new Picture());
    std::vector<shared_ptr<Material>> list;
    for (int64_t i = 0; i < count; ++i) {
        shared_ptr<Material> material(new Material(core, factory));
        if (colorSource) material->SetUniform("Tint", variant(source));
        material->SetUniform("Texture0", texture);
        list.push_back(material);
    }
    return list;
}

void BM_MaterialClone(benchmark::State& state) {
    const std::vector<shared_ptr<Material>> list = MakeList(state.range(0), true);
    const long before = bench::Allocations();
    for (auto _ : state) {
        MaterialCloneController controller;
        for (const shared_ptr<Material>& material : list) benchmark::DoNotOptimize(material->Clone(controller));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["heap_allocs"] = PerItem(bench::Allocations() - before, state.range(0));
}
BENCHMARK(BM_MaterialClone)->Arg(1)->Arg(32)->Arg(512);

void BM_TypedColorSetUniform(benchmark::State& state) {
    // Each item's colour block is written in place.
    const std::vector<shared_ptr<Material>> list = MakeList(state.range(0), false);
    uint32_t value = 0;
    const long before = bench::Allocations();
    for (auto _ : state) {
        ++value;
        for (const shared_ptr<Material>& material : list) material->SetUniform("Tint", Color(value));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["heap_allocs"] = PerItem(bench::Allocations() - before, state.range(0));
}
BENCHMARK(BM_TypedColorSetUniform)->Arg(1)->Arg(32)->Arg(512);

}  // namespace
}  // namespace mirel
