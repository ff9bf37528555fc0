// Loading a 2,000-element menu file with tm::GuiScene::Load (no node
// initialisation): 40 item groups of 49 named groups each under one root, as
// an XML file and as the same scene in the binary form (".lcb"), both read
// from a host folder; and a scene of 100 includes of one small file, each
// adjusted by a "Modify" child. "heap_allocs" gives the allocations per load.
#include "Engine/App/ObjectFactory.h"
#include "Engine/Scene/GuiScene.h"
#include "FIO/VFS.h"
#include "SceneGraph/BaseSGElement.h"
#include "Support/AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>

namespace mirel::tm {
namespace {

constexpr int kItems = 40;
constexpr int kRows = 49;  // 1 + 40 * (1 + 49) = 2001 elements

std::string MenuXml() {
    std::string xml = "<Scene><Group Name=\"menu\">";
    for (int i = 0; i < kItems; ++i) {
        xml += "<Group Name=\"item" + std::to_string(i) + "\" Enabled=\"1\">";
        for (int j = 0; j < kRows; ++j) xml += "<Group Name=\"row" + std::to_string(j) + "\"/>";
        xml += "</Group>";
    }
    return xml + "</Group></Scene>";
}

constexpr int kIncludes = 100;

// 100 includes of a tile file of six elements, each renamed and modified.
std::string IncludesXml() {
    std::string xml = "<Scene><Group Name=\"menu\">";
    for (int i = 0; i < kIncludes; ++i)
        xml += "<Include File=\"tile.xml\" Name=\"tile" + std::to_string(i) +
               "\"><Modify Element=\"label\" Variable=\"Enabled\" Value=\"0.5\"/></Include>";
    return xml + "</Group></Scene>";
}

std::string TileXml() {
    return "<Scene><Group Name=\"tile\"><Group Name=\"back\"/><Group Name=\"label\"/><Group Name=\"icon\"/>"
           "<Group Name=\"badge\"/><Group Name=\"focus\"/></Group></Scene>";
}

// The same scene in the binary form: per group its id, class, Name, Enabled and child count.
std::string MenuBinary() {
    std::string bytes;
    uint32_t id = 0;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes += char(v >> (8 * i));
    };
    auto group = [&](const std::string& name, uint32_t children) {
        u32(++id);
        bytes.append("Group", 6);
        bytes.append(name.c_str(), name.size() + 1);
        const float enabled = 1.0f;
        uint32_t bits;
        std::memcpy(&bits, &enabled, 4);
        u32(bits);
        u32(children);
    };
    group("menu", kItems);
    for (int i = 0; i < kItems; ++i) {
        group("item" + std::to_string(i), kRows);
        for (int j = 0; j < kRows; ++j) group("row" + std::to_string(j), 0);
    }
    return bytes;
}

class MenuFolder {
public:
    MenuFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mirel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) m_Root = pattern;
        std::ofstream(m_Root + "/menu.xml", std::ios::binary) << MenuXml();
        std::ofstream(m_Root + "/menu.lcb", std::ios::binary) << MenuBinary();
        std::ofstream(m_Root + "/includes.xml", std::ios::binary) << IncludesXml();
        std::ofstream(m_Root + "/tile.xml", std::ios::binary) << TileXml();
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

void RunLoad(benchmark::State& state, const char* path) {
    MenuFolder folder;
    const long before = bench::Allocations();
    for (auto _ : state) {
        GuiScene scene;
        if (!scene.Load(TDesC8(path), folder.context, false)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(scene.m_Root.get());
    }
    state.counters["heap_allocs"] = bench::PerIteration(bench::Allocations() - before);
}

void BM_LoadMenuXml(benchmark::State& state) { RunLoad(state, "menu.xml"); }
void BM_LoadMenuBinary(benchmark::State& state) { RunLoad(state, "menu.lcb"); }
void BM_LoadHundredIncludes(benchmark::State& state) { RunLoad(state, "includes.xml"); }

BENCHMARK(BM_LoadMenuXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadMenuBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHundredIncludes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirel::tm
