// Cutting a menu into transition layers: a description record of 2,000
// elements (groups of a few levels under twenty sections) with three child
// components whose content elements stand in different sections, and a
// "FocusLayer" transform between them; tm::Menu::ExtractLayers per call.
#include "Engine/Controls/Component.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Scene/GuiScene.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Transform.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// A component showing one content element.
class Shown final : public Component {
public:
    Shown(const char* name, shared_ptr<BaseSGElement> content) : Component(name), m_Content(std::move(content)) {}
    std::vector<shared_ptr<BaseSGElement>> GetContent() override { return {m_Content}; }

private:
    shared_ptr<BaseSGElement> m_Content;
};

// Twenty sections of ten groups of nine leaves each: 20 * (1 + 10 * 10) = 2,020 elements.
shared_ptr<MenuInfo> Record(std::vector<shared_ptr<BaseSGElement>>& contents) {
    shared_ptr<MenuInfo> record = tm::make_shared<MenuInfo>();
    for (int s = 0; s < 20; ++s) {
        shared_ptr<Group> section = Group::Create();
        section->m_Name = CStringA("section") + TDesC8(std::to_string(s).c_str());
        for (int g = 0; g < 10; ++g) {
            shared_ptr<Group> group = Group::Create();
            for (int l = 0; l < 9; ++l) group->AddChild(Group::Create());
            section->AddChild(group);
        }
        if (s == 5 || s == 10 || s == 15) contents.push_back(section->m_Children[4]);
        if (s == 8) {
            shared_ptr<Transform> focus(new Transform());
            focus->m_Name = "FocusLayer";
            section->AddChild(focus);
        }
        record->AddChild(section);
    }
    return record;
}

void BM_ExtractLayers(benchmark::State& state) {
    std::vector<shared_ptr<BaseSGElement>> contents;
    shared_ptr<MenuInfo> record = Record(contents);
    shared_ptr<Menu> menu(new Menu("bench.xml"));
    GuiScene scene;
    scene.m_Root = record;
    menu->ProcessLoadedScene(scene);
    const char* names[] = {"a", "b", "c"};
    for (size_t i = 0; i < contents.size(); ++i) menu->AddComponent(tm::make_shared<Shown>(names[i], contents[i]));
    for (auto _ : state) {
        std::vector<MenuExtractorVisitor::Entry> layers = menu->ExtractLayers();
        benchmark::DoNotOptimize(layers.data());
    }
}
BENCHMARK(BM_ExtractLayers);

}  // namespace
}  // namespace mirel::tm
