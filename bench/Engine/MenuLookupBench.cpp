// "Get:" member lookup of a menu: a float member of the last of 2,000 groups
// in the menu record, found by name on every call (the element search is
// linear). Time per call.
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Scene/GuiScene.h"
#include "SceneGraph/Group.h"

#include <benchmark/benchmark.h>
#include <string>

namespace mirel::tm {
namespace {

void BM_MenuGetMember(benchmark::State& state) {
    shared_ptr<MenuInfo> record = make_shared<MenuInfo>();
    for (int i = 0; i < 2000; ++i) {
        shared_ptr<Group> group = make_shared<Group>();
        const std::string name = i == 1999 ? std::string("target") : "g" + std::to_string(i);
        group->m_Name = CStringA(TDesC8(name.c_str(), int32_t(name.size())));
        group->m_Enabled = 0.5f;
        record->AddChild(group);
    }
    shared_ptr<Menu> menu(new Menu("bench"));
    GuiScene scene;
    scene.m_Root = record;
    menu->ProcessLoadedScene(scene);
    for (auto _ : state) {
        float value = 0;
        if (!menu->GetReal("Get:target:Enabled", value) || value != 0.5f) state.SkipWithError("lookup failed");
        benchmark::DoNotOptimize(value);
    }
}

BENCHMARK(BM_MenuGetMember)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mirel::tm
