/*
 * Counts events that may alter the drawn picture, in an atomic revision for the process and a
 * tally per thread, leaving out uploads made while a frame is being drawn.
 */
#include "Graphics/PictureChanges.h"

#include <atomic>

namespace mirel::tm {

namespace {

std::atomic<uint32_t> g_Revision{0};
int g_DrawingDepth = 0;  // main thread only
thread_local uint32_t t_Marks = 0;

}  // namespace

void MarkPictureChanged() noexcept {
    ++t_Marks;
    g_Revision.fetch_add(1, std::memory_order_relaxed);
}

uint32_t GetPictureMarksOfThisThread() noexcept { return t_Marks; }

uint32_t GetPictureRevision() noexcept { return g_Revision.load(std::memory_order_relaxed); }

void MarkContentUploaded() noexcept {
    if (g_DrawingDepth == 0) MarkPictureChanged();
}

// Scopes may nest; uploads count again once the depth is back at zero.
FrameDrawingScope::FrameDrawingScope() noexcept { ++g_DrawingDepth; }

FrameDrawingScope::~FrameDrawingScope() { --g_DrawingDepth; }

}  // namespace mirel::tm
