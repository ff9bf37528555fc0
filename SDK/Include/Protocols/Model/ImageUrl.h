#pragma once
// The back end's image address templates: an address with "{width}",
// "{height}" and "{crop}" placeholders, filled for a picture of a design size
// scaled to this screen by the running application's screen-size record
// (tm::Resolution; factors 1.0 when no application answers it).
//
//     // sx 1.5, sy 1.0: "https://img/{width}x{height}{crop}" gives "https://img/152x50c"
//     tm::CStringA url = orb::FormatImageUrl(101, 50, true, "https://img/{width}x{height}{crop}");
//
// Main thread, and the EPG service's worker while it converts answers: it only
// reads the screen-size record, which does not change while the application runs.

#include "Core/String.h"

#include <cstdint>

namespace mirel::orb {

// Empty when the template is empty or width or height is not positive. With
// crop each side takes its own factor; without it both take the smaller one.
// Sizes are rounded half away from zero (and held to the int range).
tm::CStringA FormatImageUrl(int32_t width, int32_t height, bool crop, const tm::TDesC8& urlTemplate);

}  // namespace mirel::orb
