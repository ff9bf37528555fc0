// Style sheets: loading a 500-entry sheet file (integers, colours, string ids,
// reals and 20-element templates), and 10,000 mixed lookups of its values in
// which every tenth is a template copy (GetObject of a 20-element group).
#include "Engine/App/ObjectFactory.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Styles/StyleSheet.h"
#include "FIO/VFS.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>

namespace mirel::tm {
namespace {

// Writes a generated sheet into a temporary folder, then times parsing it and reading values back.
// SheetXml produces the text, and SheetFolder puts it on disk and prepares the load context that
// both benchmarks hand to StyleSheet::Load. The position of an entry fixes both its name and its
// kind, and the lookup benchmark computes names from that same pattern, so the two must change
// together.
constexpr int kEntries = 500;

std::string SheetXml() {
    std::string xml = "<Scene><Group>";
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = "\"e" + std::to_string(i) + "\"";
        // Each kind gets 100 of the 500 entries. The templates fall on e4, e9 and so on up to
        // e499.
        switch (i % 5) {
            case 0: xml += "<IntControl Name=" + name + " Value=\"" + std::to_string(i) + "\"/>"; break;
            case 1: xml += "<ColorControl Name=" + name + " Color=\"ff102030\"/>"; break;
            case 2: xml += "<StringIdControl Name=" + name + " Value=\"text\"/>"; break;
            case 3: xml += "<RealControl Name=" + name + " Value=\"0.5\"/>"; break;
            default:
                xml += "<Group Name=" + name + ">";
                // Nineteen children plus the enclosing group make the 20 elements of a template.
                for (int j = 0; j < 19; ++j) xml += "<Group Name=\"c" + std::to_string(j) + "\"/>";
                xml += "</Group>";
        }
    }
    return xml + "</Group></Scene>";
}

class SheetFolder {
public:
    SheetFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mirel-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string, and the
        // folder name is read from that string afterwards.
        if (::mkdtemp(pattern.data())) m_Root = pattern;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // anything loads it.
        std::ofstream(m_Root + "/sheet.xml") << SheetXml();
        context.Files = CreateWin32Filter(TDesC8(m_Root.c_str()));
        context.Factory = &factory;
    }
    ~SheetFolder() {
        // With an error code, remove_all does not throw on a file error, which would end the
        // program from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_Root, ignored);
    }

    std::string m_Root;
    // Declared before context, which takes its address, so it is destroyed after it.
    EngineObjectsFactory factory;
    SceneLoadContext context;
};

void BM_LoadSheet(benchmark::State& state) {
    SheetFolder folder;
    for (auto _ : state) {
        shared_ptr<StyleSheet> sheet(new StyleSheet());
        if (!sheet->Load(folder.context, "sheet.xml", true)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(sheet.get());
    }
}
BENCHMARK(BM_LoadSheet)->Unit(benchmark::kMillisecond);

void BM_MixedLookups(benchmark::State& state) {
    SheetFolder folder;
    shared_ptr<StyleSheet> sheet(new StyleSheet());
    if (!sheet->Load(folder.context, "sheet.xml", true)) state.SkipWithError("load failed");
    std::string names[kEntries];
    for (int i = 0; i < kEntries; ++i) names[i] = "e" + std::to_string(i);
    const TypeDesc* elementType = TypeOf<shared_ptr<BaseSGElement>>();
    for (auto _ : state) {
        for (int n = 0; n < 10000; ++n) {
            // 7 and 500 share no factor, so i steps through all 500 entries before it repeats.
            const int i = (n * 7) % kEntries;
            const TDesC8 name(names[i].c_str());
            if (n % 10 == 9) {
                // n = 9 asks for e4, n = 19 for e9 and n = 999 for e499; n = 1009 starts again at
                // e4.
                benchmark::DoNotOptimize(sheet->GetObject(TDesC8(names[(n / 10) % 100 * 5 + 4].c_str()), nullptr,
                                                          elementType));
                continue;
            }
            int32_t value = 0;
            Color color;
            CStringA id;
            float real = 0;
            benchmark::DoNotOptimize(sheet->GetInt(name, value) || sheet->GetColor(name, color) ||
                                     sheet->GetStringId(name, id) || sheet->GetReal(name, real));
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_MixedLookups)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirel::tm
