#pragma once
// The shared font fixture: DejaVu Sans (Latin and Arabic glyphs), committed
// with its licence in tests/data/Fonts and mounted at the root of a virtual
// file system, with a pango cache and a font factory over it; and an A8
// canvas to draw text into.
//
//     FontKit kit;
//     tm::shared_ptr<tm::Font> font = kit.factory->Create(FontKit::kFontName, 20, 0);
//     A8Canvas canvas(200, 40);
//     layout->DrawText(canvas.view, {{0, 0}, {200, 40}});
//     EXPECT_GT(canvas.InkColumns(), 0);

#include "FIO/VFS.h"
#include "Graphics/Font.h"
#include "PangoText/PangoFont.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace mirel {

class FontKit {
public:
    static constexpr const char* kFontName = "DejaVuSans.ttf";

    // The host folder holding the font, with a trailing '/': under
    // MIREL_TEST_DATA (set by ctest), else under MIREL_DATA_FOLDER (a
    // compile definition for benchmarks).
    static std::string FontFolder() {
        const char* root = std::getenv("MIREL_TEST_DATA");
#ifdef MIREL_DATA_FOLDER
        if (!root) root = MIREL_DATA_FOLDER;
#endif
        return std::string(root ? root : "tests/data") + "/Fonts/";
    }

    FontKit() : files(new tm::FileSystem()), cache(new tm::PangoCache()) {
        const std::string folder = FontFolder();
        files->AddFilter(tm::CreateWin32Filter(tm::TDesC8(folder.c_str())), 0, "fonts");
        factory = tm::shared_ptr<tm::PangoFontFactory>(new tm::PangoFontFactory(files, cache));
    }

    tm::shared_ptr<tm::PangoFT2Font> Create(int32_t size, uint32_t flags = 0) {
        return tm::dynamic_pointer_cast<tm::PangoFT2Font>(factory->Create(kFontName, size, flags));
    }

    tm::shared_ptr<tm::FileSystem> files;
    tm::shared_ptr<tm::PangoCache> cache;
    tm::shared_ptr<tm::PangoFontFactory> factory;
};

// Zeroed A8 pixels and the view over them.
class A8Canvas {
public:
    A8Canvas(int32_t width, int32_t height, int32_t pitch = 0)
        : pixels(size_t((pitch ? pitch : width) * height), 0) {
        view.Pixels = pixels.data();
        view.Pitch = pitch ? pitch : width;
        view.Width = width;
        view.Height = height;
        view.Format = 6;
    }
    uint8_t At(int32_t x, int32_t y) const { return pixels[size_t(y * view.Pitch + x)]; }
    // Whether any pixel of the column / row holds ink.
    bool ColumnHasInk(int32_t x) const {
        for (int32_t y = 0; y < view.Height; ++y)
            if (At(x, y)) return true;
        return false;
    }
    bool RowHasInk(int32_t y) const {
        for (int32_t x = 0; x < view.Width; ++x)
            if (At(x, y)) return true;
        return false;
    }
    int32_t InkRows() const {
        int32_t n = 0;
        for (int32_t y = 0; y < view.Height; ++y) n += RowHasInk(y);
        return n;
    }
    int32_t LastInkRow() const {
        for (int32_t y = view.Height - 1; y >= 0; --y)
            if (RowHasInk(y)) return y;
        return -1;
    }
    int32_t FirstInkColumn() const {
        for (int32_t x = 0; x < view.Width; ++x)
            if (ColumnHasInk(x)) return x;
        return -1;
    }
    int32_t LastInkColumn() const {
        for (int32_t x = view.Width - 1; x >= 0; --x)
            if (ColumnHasInk(x)) return x;
        return -1;
    }
    uint32_t ColumnSum(int32_t x) const {
        uint32_t sum = 0;
        for (int32_t y = 0; y < view.Height; ++y) sum += At(x, y);
        return sum;
    }

    std::vector<uint8_t> pixels;
    tm::PixelView view;
};

}  // namespace mirel
