// Lookup cost of exact and case-folded names, and gzip inflation throughput.

#include "FIO/Inflate.h"
#include "FIO/VFS.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;

// A skin-like folder of 200 files in two levels, removed at exit.
struct Skin {
    // Clears what an interrupted run may have left under the fixed folder name, then writes 4
    // folders of 50 files before the filter is created.
    Skin() {
        root = fs::temp_directory_path() / "mirel-bench-vfs";
        fs::remove_all(root);
        for (int d = 0; d < 4; ++d)
            for (int f = 0; f < 50; ++f) {
                const fs::path folder = root / ("Folder" + std::to_string(d));
                fs::create_directories(folder);
                std::ofstream(folder / ("File" + std::to_string(f) + ".xml")) << "<a/>";
            }
        filter = mirel::tm::CreateWin32Filter(root.string().c_str());
    }
    ~Skin() { fs::remove_all(root); }
    fs::path root;
    mirel::tm::shared_ptr<mirel::tm::Win32Filter> filter;
};

Skin& GetSkin() {
    // Built on the first call and shared by both lookup benchmarks. They call GetSkin before their
    // loops, so creating the files is not timed.
    static Skin skin;
    return skin;
}

void BM_ExistsExact(benchmark::State& state) {
    auto& filter = GetSkin().filter;
    for (auto _ : state) benchmark::DoNotOptimize(filter->Exists("Folder3/File49.xml"));
}
BENCHMARK(BM_ExistsExact);

void BM_ExistsCaseFolded(benchmark::State& state) {
    auto& filter = GetSkin().filter;
    // Names the same file as BM_ExistsExact, but with other letter case and a backslash.
    for (auto _ : state) benchmark::DoNotOptimize(filter->Exists("folder3\\file49.XML"));
}
BENCHMARK(BM_ExistsCaseFolded);

void BM_Inflate(benchmark::State& state) {
    // Each record carries its own offset as id (0, then 20), so the text is not one repeated
    // block. It may pass the requested size by part of a record.
    std::string text;
    while (text.size() < size_t(state.range(0))) text += "{\"id\":" + std::to_string(text.size()) + ",\"name\":\"x\"},";
    z_stream stream{};
    // Window bits of 31 mean 15 plus 16: a 32 KB window with a gzip header and trailer.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // The bound leaves room for the whole output, so the single deflate call with Z_FINISH can
    // complete.
    std::vector<uint8_t> gz(deflateBound(&stream, uLong(text.size())) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(text.data());
    stream.avail_in = uInt(text.size());
    stream.next_out = gz.data();
    stream.avail_out = uInt(gz.size());
    deflate(&stream, Z_FINISH);
    gz.resize(stream.total_out);
    deflateEnd(&stream);
    std::vector<uint8_t> out;
    for (auto _ : state) benchmark::DoNotOptimize(mirel::tm::Inflate(out, gz.data(), gz.data() + gz.size()));
    // Throughput counts the inflated bytes, not the compressed input.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Inflate)->Arg(64 << 10)->Arg(4 << 20);

}  // namespace
