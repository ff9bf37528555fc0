#pragma once
// What every fuzz target does once before its first input.

#include "TestSupport/LogCapture.h"

namespace mirel::fuzz_support {

// Points the log at a folder that is removed at once: the logger then drops
// its file writes instead of filling the disk.
inline void DropLogFileWrites() { ScopedLogFolder discard; }

}  // namespace mirel::fuzz_support
