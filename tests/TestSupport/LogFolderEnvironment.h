#pragma once
// Points the log file into a scratch folder for a whole test program, so its
// log lines leave nothing in the shared temporary folder. Include it in one
// test file of the program and register it once:
//
//     const ::testing::Environment* const g_LogFolder =
//         ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <memory>

namespace mirel {

class LogFolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_Folder = std::make_unique<ScopedLogFolder>(); }
    void TearDown() override { m_Folder.reset(); }

private:
    std::unique_ptr<ScopedLogFolder> m_Folder;
};

}  // namespace mirel
