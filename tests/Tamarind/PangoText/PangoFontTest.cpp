// Fonts from the factory and the cache over the DejaVu Sans fixture.
#include "TestSupport/FontKit.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pango/pangoft2.h>

namespace mirel {
namespace {

using tm::shared_ptr;

// Follows a font from its file name to a sized pango font: the factory opens the name through the
// file system, the cache registers the path with fontconfig and keeps one description for it, and
// each font takes a copy at its own size. In the failing cases the factory still returns a font,
// only without metrics, so the log is where the cause shows and its exact lines are checked. A
// LogCapture therefore has to exist before the first call that loads a font. FontPath gives the
// normalised path that the cache logs.
std::string FontPath() { return (std::filesystem::path(FontKit::FontFolder()) / FontKit::kFontName).lexically_normal(); }

// The size is in pango units, 1024 to one, so a font created at 20 reads back as 20 × 1.4 × 1024 =
// 28672.
int DescriptionSize(const tm::PangoFT2Font& font) { return pango_font_description_get_size(font.GetDescription()); }

TEST(PangoFontFactory, LoadsTheFontAtOnePointFourTimesItsSize) {
    FontKit kit;
    LogCapture log;
    shared_ptr<tm::PangoFT2Font> font = kit.Create(20, tm::TextFlags::Underline);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->m_Name, "DejaVuSans.ttf");
    EXPECT_EQ(font->m_Size, 20);
    EXPECT_EQ(font->m_Flags, tm::TextFlags::Underline);
    ASSERT_NE(font->GetDescription(), nullptr);
    EXPECT_EQ(DescriptionSize(*font), int(20 * 1024 * 1.4));
    // The file carries two family names, and the description lists both, separated by a comma.
    EXPECT_STREQ(pango_font_description_get_family(font->GetDescription()), "DejaVu Sans,DejaVu Sans Book");
    // DejaVu Sans at 28 px: hhea ascender 1901 and descender 483 of 2048 units.
    EXPECT_NEAR(font->GetAscent(), 28.0 * 1901 / 2048, 1.0);
    // The expected values are about 26.0 and 6.6; the tolerance of 1 leaves room for metrics
    // rounded to whole pixels.
    EXPECT_NEAR(font->GetDescent(), 28.0 * 483 / 2048, 1.0);
    // The Latin ink lies inside the font's line box, in whole pixels.
    EXPECT_GT(font->GetLatinAscent(), 15.0f);
    EXPECT_LE(font->GetLatinAscent(), font->GetAscent());
    EXPECT_GT(font->GetLatinDescent(), 3.0f);
    // The cast drops any fraction, so equality holds only for a whole number.
    EXPECT_EQ(font->GetLatinAscent(), float(int(font->GetLatinAscent())));
    EXPECT_TRUE(log.Contains("I: PangoCache::LoadFont: " + FontPath())) << log.Text();
    EXPECT_EQ(log.Count("E: PangoFontFactory::Create: failed to open font file DejaVuSans.ttf"), 0u);
    EXPECT_EQ(font->m_Offset, (tm::TVec2<float>{0.0f, 0.0f}));
}

TEST(PangoFontFactory, OneFileAtTwoSizesIsRegisteredOnce) {
    FontKit kit;
    LogCapture log;
    shared_ptr<tm::PangoFT2Font> small = kit.Create(20);
    shared_ptr<tm::PangoFT2Font> large = kit.Create(30);
    // The size is no part of the cache key: the second Create finds the description by path and
    // registers nothing.
    EXPECT_EQ(log.Count("I: PangoCache::LoadFont: " + FontPath()), 1u) << log.Text();
    EXPECT_EQ(DescriptionSize(*large), int(30 * 1024 * 1.4));
    EXPECT_GT(large->GetAscent(), small->GetAscent());
    // Each font owns its sized copy of the one cached description.
    EXPECT_NE(small->GetDescription(), large->GetDescription());
    // Read after the larger font exists; a description shared by both would now say 43008 instead
    // of 28672.
    EXPECT_EQ(DescriptionSize(*small), int(20 * 1024 * 1.4));
}

TEST(PangoFontFactory, AMissingFileGivesAFontWithoutMetrics) {
    FontKit kit;
    LogCapture log;
    shared_ptr<tm::PangoFT2Font> font = tm::dynamic_pointer_cast<tm::PangoFT2Font>(kit.factory->Create("missing.ttf", 20, 0));
    ASSERT_TRUE(font);
    // The complete log is one line. No LoadFont line appears, so the cache is not asked for a file
    // that could not be opened.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"E: PangoFontFactory::Create: failed to open font file missing.ttf"});
    EXPECT_EQ(font->GetDescription(), nullptr);
    EXPECT_EQ(font->GetAscent(), 0.0f);
    shared_ptr<tm::ITextLayout> layout = font->CreateLayout();
    auto& pango = static_cast<tm::PangoTextLayout&>(*layout);
    // With no description there are no metrics, and the line height derived from them is zero too.
    EXPECT_EQ(pango.GetLineHeight(), 0);
    // The context's default face still lays the text out.
    layout->SetText(tm::CStringA("abc"));
    EXPECT_GT(layout->GetSize().x, 0);
}

// Files reached only through the virtual file system: their path is no host path.
class VirtualPathFilter : public tm::Win32Filter {
public:
    using tm::Win32Filter::Win32Filter;
    using tm::Win32Filter::OpenFile;
    // The file is really opened through the base class and stays readable; only the path it
    // reports is replaced by a relative one that fontconfig cannot use.
    shared_ptr<tm::File> OpenFile(const OpenParams& params) override {
        shared_ptr<tm::File> file = tm::Win32Filter::OpenFile(params);
        if (auto* host = dynamic_cast<tm::Win32File*>(file.get())) host->path = tm::CStringA("fonts/") + params.path;
        return file;
    }
};

TEST(PangoFontFactory, AFileOnlyTheVirtualFileSystemReachesFailsOnce) {
    FontKit kit;
    kit.files = shared_ptr<tm::FileSystem>(new tm::FileSystem());
    kit.files->AddFilter(shared_ptr<tm::FSFilter>(new VirtualPathFilter(FontKit::FontFolder().c_str())), 0, "v");
    // A factory of its own over the replaced file system, sharing the kit's cache.
    tm::PangoFontFactory factory(kit.files, kit.cache);
    LogCapture log;
    shared_ptr<tm::Font> first = factory.Create(FontKit::kFontName, 20, 0);
    // Another size of the same path: the cache remembers the failure, so this call adds no line to
    // the log below.
    shared_ptr<tm::Font> second = factory.Create(FontKit::kFontName, 30, 0);
    // Both requests still get a font object, so callers cannot detect the failure by a null check.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "I: PangoCache::LoadFont: fonts/DejaVuSans.ttf",
                  "E: PangoCache::LoadFont: font file name is not absolute, fontconfig won't be able to load it: "
                  "fonts/DejaVuSans.ttf",
                  "E: PangoCache::GetFontDescription: failed to load description for font fonts/DejaVuSans.ttf, will "
                  "not try again"}));
    EXPECT_EQ(first->GetAscent(), 0.0f);
}

TEST(PangoFontFactory, AFileFontconfigCannotMatchIsLoggedWithItsPattern) {
    ScratchFolder folder;
    folder.Write("broken.ttf", "not a font");
    const std::string path = folder.Path("broken.ttf");
    tm::PangoCache cache;  // a fresh configuration without fonts
    LogCapture log;
    EXPECT_EQ(cache.GetFontDescription(path.c_str()), nullptr);
    // Asked again on purpose: the four lines counted below must cover both calls.
    EXPECT_EQ(cache.GetFontDescription(path.c_str()), nullptr);
    const std::vector<std::string> lines = log.Lines();
    // Fatal on a mismatch, because the checks below index into the list.
    ASSERT_EQ(lines.size(), 4u) << log.Text();
    EXPECT_EQ(lines[1], "E: PangoCache::LoadFont: Could not find pattern for added font");
    // Finding the prefix at position 0 is a starts-with test; the rest of the line is fontconfig's
    // pattern, of which only the file name is checked.
    EXPECT_EQ(lines[2].rfind("I: PangoCache::LoadFont: Pattern was:", 0), 0u);
    EXPECT_NE(lines[2].find("broken.ttf"), std::string::npos);
    EXPECT_EQ(lines[3], "E: PangoCache::GetFontDescription: failed to load description for font " + path +
                            ", will not try again");
}

TEST(PangoFT2Font, DrawsMeasuresAndWarns) {
    FontKit kit;
    shared_ptr<tm::PangoFT2Font> font = kit.Create(20, tm::TextFlags::SingleLine);
    LogCapture log;
    A8Canvas canvas(200, 40);
    EXPECT_EQ(font->DrawText(canvas.view, tm::CString(u"Hello"), {{0, 0}, {200, 40}}, 0, 0), 0);
    EXPECT_TRUE(log.Contains("W: Using PangoFT2Font::DrawText is inefficent. Consider using ITextLayout functions"));
    EXPECT_GT(canvas.InkRows(), 10);
    // The unimplemented call answers with an empty string and a warning rather than an exception.
    EXPECT_EQ(font->GetTextBySize(tm::CString(u"Hello"), 10, 0), tm::CString());
    EXPECT_TRUE(log.Contains("W: PangoFT2Font::GetTextBySize not implemented"));

    const tm::TVec2<int32_t> size = font->MeasureText(tm::CString(u"Hello"));
    shared_ptr<tm::ITextLayout> layout = font->CreateLayout();
    layout->SetText(tm::CString(u"Hello"));
    // Measuring through the font must agree with a layout made by hand from the same font, flags
    // included.
    EXPECT_EQ(size, layout->GetSize());
    EXPECT_GT(size.x, 40);
    EXPECT_LT(font->MeasureText(tm::CString(u"Hell")).x, size.x);
}

}  // namespace
}  // namespace mirel
