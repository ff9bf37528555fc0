// Generated animations: a three-track template generated for 100 elements,
// with and without dynamic keys (time per element), and one page turn of a
// 30-tile grid: the tiles rebuilt with a registered animation and the page's
// entry started (time per page turn; it has to fit well inside one frame).

#include "DataProvider/CalculatorService.h"
#include "DataProvider/JsonProvider.h"
#include "Engine/Templates/Generator.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Group.h"
#include "Serialization/Json.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Builds the "Slide" template that both benchmarks use. The three tracks are alike, each driving
// Enabled on the element named "Cell", so the cost measured is that of three equal tracks.
shared_ptr<generator::AnimationTpl> ThreeTracks(int32_t dynamicKeys, const char* registry) {
    shared_ptr<generator::AnimationTpl> animation(new generator::AnimationTpl());
    animation->m_Name = "Slide";
    animation->m_RegistryName = registry;
    const char* members[] = {"Enabled", "Enabled", "Enabled"};
    for (const char* member : members) {
        shared_ptr<generator::TrackTpl> track(new generator::TrackTpl());
        track->m_Target = "Cell";
        track->m_Member = member;
        track->m_DynamicKeys = dynamicKeys;
        // The product with 0 cancels DynamicKeyIndex, so the key's time equals EndElTime for any
        // index, yet the expression still has to look the variable up.
        track->m_Keys = {{"?BeginElTime", "0"}, {"?EndElTime + DynamicKeyIndex * 0", "?Index / ElementsCount"}};
        // Without dynamic keys the list is replaced by one that doesn't mention DynamicKeyIndex.
        // Both lists hold two keys with the same values.
        if (dynamicKeys == 0) track->m_Keys = {{"?BeginElTime", "0"}, {"?EndElTime", "?Index / ElementsCount"}};
        animation->m_Tracks.push_back(track);
    }
    return animation;
}

// Both names are used elsewhere: "Cell" is the target of the tracks, and "Tile" is the item named
// in the Rebuild string.
shared_ptr<Group> Tile() {
    shared_ptr<Group> tile = Group::Create();
    tile->m_Name = "Tile";
    shared_ptr<Group> cell = Group::Create();
    cell->m_Name = "Cell";
    tile->AddChild(cell);
    return tile;
}

void BM_GenerateThreeTrackAnimation(benchmark::State& state) {
    const int32_t dynamicKeys = static_cast<int32_t>(state.range(0));
    shared_ptr<Generator> generator(new Generator());
    generator->m_Calculator = make_shared<CalculatorService>();
    const shared_ptr<generator::AnimationTpl> animation = ThreeTracks(dynamicKeys, "");
    std::vector<shared_ptr<Group>> tiles;
    for (int i = 0; i < 100; ++i) tiles.push_back(Tile());
    for (auto _ : state) {
        // The 100 elements of a pass share one animator and one control. New ones are made for
        // each pass, so variables don't pile up in the animator.
        shared_ptr<Animator> animator = Animator::Create();
        const shared_ptr<AnimaControl> control = AnimaControl::Create();
        for (int32_t i = 0; i < 100; ++i)
            generator->GenerateAnimation(animation, tiles[i], {}, animator, control, i, 100, false, true);
        benchmark::DoNotOptimize(animator->m_Variables.data());
        // The generator outlives the pass, so its own list is emptied here, inside the timed loop,
        // to start the next pass from the same state.
        generator->m_GeneratedVariables.clear();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_GenerateThreeTrackAnimation)->Arg(0)->Arg(1)->ArgName("dynamic");

// Hands out the calculator and answers null for any other type. The pointer is raw and this object
// keeps the owning reference, so it has to outlive its users.
class SceneServices final : public IServiceProvider {
public:
    void* GetService(const TypeDesc* type) override {
        return type == TypeOf<CalculatorService*>() ? calculator.get() : nullptr;
    }
    shared_ptr<CalculatorService> calculator = make_shared<CalculatorService>();
};

void BM_GridPageTurnOf30Tiles(benchmark::State& state) {
    std::string json = "{\"tiles\": [";
    // The comma goes before each object but the first, giving 30 objects in the array.
    for (int i = 0; i < 30; ++i) json += i ? ",{\"v\":1}" : "{\"v\":1}";
    json += "], \"page\": 0}";
    json::JsonParser parser;
    parser.Parse(TDesC8(json.data(), int32_t(json.size())));
    shared_ptr<data_provider::JsonProvider> data(new data_provider::JsonProvider(parser.GetRoot()));
    data->m_Name = "P";

    // The generator gets its target as a weak pointer, so this local reference keeps the group
    // alive during the loop.
    shared_ptr<Group> target = Group::Create();
    shared_ptr<Generator> generator(new Generator());
    generator->m_Target = weak_ptr<BaseSGElement>(target);
    generator->m_Items.push_back(Tile());
    generator->m_DataSources.push_back(data);
    generator->m_Animations.push_back(ThreeTracks(0, "Page"));
    SceneServices services;
    // m_Calculator isn't set by hand here as in the benchmark above; the services passed to Start
    // offer one instead.
    generator->Start(&services);
    for (auto _ : state) {
        // The names must match the setup: item "Tile", array "tiles" of source "P", animation
        // "Slide".
        generator->Rebuild("(Tile:(P:tiles):Slide)");
        // Runs after Rebuild, which makes the tiles to be animated. "Page" is the registry name
        // given to the template, and P:page reads the 0 from the JSON.
        generator->PlayCurAnimation("Page:w.P:page");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GridPageTurnOf30Tiles)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mirel::tm
