// libFuzzer target: any bytes as a rich text through the tag preprocessing.
// For valid UTF-8 the result must be markup pango accepts (else the layout
// would keep its previous text), and each image placeholder must be a space
// inside it; either failing ends the program, a finding like a crash.

#include "FuzzSupport.h"
#include "PangoText/RichTextLayoutPango.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pango/pango.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

int TestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    const bool utf8 = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
    std::vector<tm::InlineImage> images;
    tm::PreprocessRichText(text, images);
    for (const tm::InlineImage& image : images)
        if (image.position < 0 || size_t(image.position) >= text.size() || text[image.position] != ' ') std::abort();
    if (!utf8) return 0;
    GError* error = nullptr;
    char* plain = nullptr;
    if (!pango_parse_markup(text.data(), static_cast<int>(text.size()), 0, nullptr, &plain, nullptr, &error)) {
        std::fprintf(stderr, "rejected markup: %s\n", error ? error->message : "?");
        std::abort();
    }
    // Each placeholder's offset in pango's text is a space there too.
    const size_t plainLength = std::strlen(plain);
    for (const tm::InlineImage& image : images)
        if (image.layoutPosition < 0 || size_t(image.layoutPosition) >= plainLength ||
            plain[image.layoutPosition] != ' ')
            std::abort();
    g_free(plain);
    return 0;
}

}  // namespace
}  // namespace mirel

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mirel::fuzz_support::DropLogFileWrites();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return mirel::TestOneInput(data, size); }
