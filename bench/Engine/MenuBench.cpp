// Reloading a menu: a menu file with three sub-menus (each with a few groups
// and a script) and a skin modifier with two content entries, read from a
// host folder through tm::Menu::Reload. The skin is read on the first reload
// only, as a menu keeps its modifier. Time per reload.
#include "Engine/App/ObjectFactory.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Scene/GuiScene.h"
#include "FIO/VFS.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>

namespace mirel::tm {
namespace {

std::string SubMenu(int index) {
    std::string xml = "<Menu Name=\"sub" + std::to_string(index) + "\">";
    xml += "<Scripts><Script Name=\"OnActivate\"/></Scripts>";
    for (int i = 0; i < 10; ++i) xml += "<Group Name=\"item" + std::to_string(i) + "\"><Group/><Group/></Group>";
    return xml + "</Menu>";
}

std::string MenuXml() {
    std::string xml = "<Scene><Menu MenuName=\"Bench\"><Scripts><Script Name=\"OnLeft\"/></Scripts><Layout>";
    for (int i = 0; i < 3; ++i) xml += "<Group Name=\"port" + std::to_string(i) + "\">" + SubMenu(i) + "</Group>";
    return xml + "</Layout></Menu></Scene>";
}

const char* const kSkinXml = R"(<Scene><MenuModifier OnBack="back">
  <ComponentContent Name="sub0" DataType="movies"/>
  <ComponentContent Name="sub1" DataType="series"/>
</MenuModifier></Scene>)";

class MenuFolder {
public:
    MenuFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mirel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) m_Root = pattern;
        std::ofstream(m_Root + "/menu.xml", std::ios::binary) << MenuXml();
        std::ofstream(m_Root + "/skin.xml", std::ios::binary) << kSkinXml;
        context.Files = CreateWin32Filter(TDesC8(m_Root.c_str()));
        context.Factory = &factory;
    }
    ~MenuFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_Root, ignored);
    }

    EngineObjectsFactory factory;
    SceneLoadContext context;

private:
    std::string m_Root;
};

void BM_MenuReload(benchmark::State& state) {
    MenuFolder folder;
    shared_ptr<Menu> menu(new Menu("menu.xml", "skin.xml"));
    for (auto _ : state) {
        if (!menu->Reload(folder.context) || menu->GetComponents().size() != 3) state.SkipWithError("reload failed");
        benchmark::DoNotOptimize(menu->GetMenuInfo().get());
    }
}

BENCHMARK(BM_MenuReload)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mirel::tm
