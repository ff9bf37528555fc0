#pragma once
// Changes of the picture that no walk over the scene can see: texture
// contents uploaded, a video frame decoded, a window uncovered, a screen layer
// that changed by itself. They are counted process-wide; the menu stack draws
// when the count moved since it last looked (scene changes it finds itself,
// through the pre-draw's fingerprint of what a frame shows).
//
//     tm::MarkPictureChanged();                  // any thread: draw again
//     {
//         tm::FrameDrawingScope drawing;         // main thread, around a drawn frame
//         renderer->DrawLabel(label);            // its own uploads change nothing
//     }
//     return tm::GetPictureRevision() != seen;   // true: draw again

#include <cstdint>

namespace mirel::tm {

// Any thread.
void MarkPictureChanged() noexcept;
uint32_t GetPictureRevision() noexcept;
// The marks the calling thread made so far (the pre-draw tells those of its
// own walk from the ones other threads make meanwhile).
uint32_t GetPictureMarksOfThisThread() noexcept;

// Main thread: texture or vertex contents were uploaded. Counted unless a
// frame is being drawn, whose uploads (text rasterised, glyph pages and
// meshes, the video frame it shows) belong to that frame.
void MarkContentUploaded() noexcept;

// Main thread: marks the scope as drawing a frame; scopes nest.
class FrameDrawingScope {
public:
    FrameDrawingScope() noexcept;
    ~FrameDrawingScope();
    FrameDrawingScope(const FrameDrawingScope&) = delete;
    FrameDrawingScope& operator=(const FrameDrawingScope&) = delete;
};

}  // namespace mirel::tm
