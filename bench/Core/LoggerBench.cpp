// One log line: the prefix, the message and a line feed, written and flushed
// under the logger's mutex into a scratch folder.

#include "Core/Logger.h"
#include "Core/Paths.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <stdlib.h>
#include <string>

namespace mirel {
namespace {

// Points the log into a scratch folder for the whole run and removes it at exit.
class ScratchLogFolder {
public:
    ScratchLogFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mirel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) m_Root = pattern;
        tm::SetTempFolderOverride(tm::TDesC8(m_Root.c_str()));
        tm::Logger::Instance().ReloadPath();
    }
    ~ScratchLogFolder() {
        tm::Logger::Instance().CloseFile();
        tm::SetTempFolderOverride(tm::TDesC8());
        std::error_code ignored;
        if (!m_Root.empty()) std::filesystem::remove_all(m_Root, ignored);
    }

private:
    std::string m_Root;
};

void UseScratchFolder() { static ScratchLogFolder folder; }

void BM_LoggerWriteLine(benchmark::State& state) {
    UseScratchFolder();
    const std::string message(size_t(state.range(0)), 'm');
    for (auto _ : state)
        tm::Logger::Instance().Write(tm::LogInfo, message.c_str(), __func__, __FILE__, __LINE__);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.size() + 4));
}
BENCHMARK(BM_LoggerWriteLine)->Arg(40)->Arg(400);

void BM_TmlogWithParts(benchmark::State& state) {
    UseScratchFolder();
    const tm::CStringA name("ChannelList");
    for (auto _ : state) TMLOG(tm::LogWarning, "DataSource: value not found: ", name, " at ", 42);
}
BENCHMARK(BM_TmlogWithParts);

void BM_LoggerWriteLineFromThreads(benchmark::State& state) {
    UseScratchFolder();
    for (auto _ : state) tm::Logger::Instance().Write(tm::LogDebug, "worker line", __func__, __FILE__, __LINE__);
}
BENCHMARK(BM_LoggerWriteLineFromThreads)->Threads(4);

}  // namespace
}  // namespace mirel
