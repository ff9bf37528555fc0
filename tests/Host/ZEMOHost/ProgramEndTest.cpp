// The program's end: it returns the exit code once the media library's stops
// are over, and ends the process with it, the log told, when one is left.
#include "TestSupport/LogCapture.h"
#include "ZEMOHost/ProgramEnd.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace mirel {
namespace {

uint32_t g_AskedMs = 0;
bool StopsOver(uint32_t ms) {
    g_AskedMs = ms;
    return true;
}
bool StopLeft(uint32_t) { return false; }

TEST(ProgramEndTest, ReturnsOnceTheStopsAreOver) {
    LogCapture log;
    EXPECT_EQ(zemo::EndProgram(3, &StopsOver), 3);
    EXPECT_EQ(g_AskedMs, zemo::kStopsWaitMs);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"I: exit"});
}

TEST(ProgramEndTest, AStopLeftEndsTheProcessWithTheCode) {
    ScopedLogFolder logs;
    EXPECT_EXIT(zemo::EndProgram(7, &StopLeft, 250), ::testing::ExitedWithCode(7), "");
    std::ifstream file(logs.LogPath());
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("W: exit: the media library has not stopped a playback in 250 ms; it is not waited for\n"
                           "I: exit\n"),
              std::string::npos)
        << written;
}

}  // namespace
}  // namespace mirel
