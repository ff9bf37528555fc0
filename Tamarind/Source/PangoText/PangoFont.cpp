/*
 * Turns font files into Pango fonts that can create layouts, draw and measure text. The cache sets
 * up a fontconfig configuration of its own, a FreeType font map and one context, and keeps one
 * unsized description per file path. The factory opens the font through the file system, hands the
 * resolved path to the cache, copies the description it gets back, sets the size on that copy and
 * reads the metrics from it. The finished font owns the copy and refers to the cache, whose
 * context its layouts use.
 */
#include "PangoText/PangoFont.h"

#include "Core/Logger.h"
#include "FIO/VFS.h"

#include <cstring>
#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>
#include <pango/pangoft2.h>
#include <sys/stat.h>

namespace mirel::tm {

namespace {

constexpr char kLatinAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Ink extents of the Latin alphabet in whole pixels, rounded outwards so that
// they hold all of the ink.
bool CalculateLatinFontMetrics(PangoContext* context, const PangoFontDescription* description, float& ascent,
                               float& descent) {
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, kLatinAlphabet, -1);
    pango_layout_set_width(layout, 0x7fffffff);
    bool ok = false;
    if (PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0)) {
        PangoRectangle ink;
        pango_layout_line_get_extents(line, &ink, nullptr);
        // Pango counts y downwards from the baseline in 1/1024 pixel, so ink above it is negative.
        // An ink.y of -10300 with a height of 13000 gives an ascent of 11 (10.06 rounded up) and a
        // descent of 3 (2700 / 1024 = 2.64 rounded up).
        ascent = float(-PANGO_PIXELS_FLOOR(ink.y));
        descent = float(PANGO_PIXELS_CEIL(ink.y + ink.height));
        ok = true;
    }
    g_object_unref(layout);
    return ok;
}

}  // namespace

// ---- PangoCache ----

PangoCache::PangoCache() {
    // Fontconfig then knows only the files LoadFont registers. Made current
    // before the font map: a new pango map starts fontconfig's default set-up
    // on a thread of its own, which would otherwise load the system's fonts
    // and may replace this configuration.
    m_Config = FcConfigCreate();
    FcConfigSetCurrent(m_Config);
    m_FontMap = pango_ft2_font_map_new();
    m_Context = pango_font_map_create_context(PANGO_FONT_MAP(m_FontMap));
}

PangoCache::~PangoCache() {
    // The context and the map go first, as they were built while this configuration was current.
    g_object_unref(m_Context);
    g_object_unref(m_FontMap);
    // Fontconfig keeps the current configuration: leave an empty one in its
    // place, so the fonts of this cache are freed with it.
    if (FcConfigGetCurrent() == m_Config) {
        FcConfig* empty = FcConfigCreate();
        FcConfigSetCurrent(empty);
        // Fontconfig holds its own reference to the current configuration, so this drops only the
        // one from FcConfigCreate and the empty configuration lives on.
        FcConfigDestroy(empty);
    }
    FcConfigDestroy(m_Config);
    // Failed paths are stored with a null description, hence the check before each free.
    for (auto& entry : m_Descriptions)
        if (entry.second) pango_font_description_free(entry.second);
}

// The returned description stays the property of the cache and is shared by all sizes of the font,
// so a caller must copy it before changing it. Null means that the file could not be loaded.
PangoFontDescription* PangoCache::GetFontDescription(const CStringA& path) {
    auto found = m_Descriptions.find(path);
    if (found != m_Descriptions.end()) return found->second;
    PangoFontDescription* description = LoadFont(path);
    if (!description)
        TMLOG(LogError, "PangoCache::GetFontDescription: failed to load description for font ", path,
              ", will not try again");
    // Failures are stored as well: the next request for the same path finds the null entry and
    // returns at once, without touching the file or fontconfig again.
    m_Descriptions.emplace(path, description);
    return description;
}

PangoFontDescription* PangoCache::LoadFont(const CStringA& path) {
    TMLOG(LogInfo, "PangoCache::LoadFont: ", path);
    // Fontconfig opens the file by this very path.
    struct stat status;
    // A path that cannot be resolved ends here, before anything is registered with fontconfig.
    if (::stat(path.CStr(), &status) != 0) {
        TMLOG(LogError, "PangoCache::LoadFont: font file name is not absolute, fontconfig won't be able to load it: ",
              path);
        return nullptr;
    }
    const auto* file = reinterpret_cast<const FcChar8*>(path.CStr());
    FcConfigAppFontAddFile(m_Config, file);
    // Without this a font added after the first load falls back to the first family.
    pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(m_FontMap));

    // The file path is the only property asked for. The match supplies the rest, such as family
    // and style, from which the description is built.
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FILE, file);
    FcConfigSubstitute(m_Config, pattern, FcMatchPattern);
    // Needed only for the log when no match is found, but it has to be freed on both ways out.
    FcChar8* patternText = FcNameUnparse(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(m_Config, pattern, &result);
    if (!match) {
        TMLOG(LogError, "PangoCache::LoadFont: Could not find pattern for added font");
        TMLOG(LogInfo, "PangoCache::LoadFont: Pattern was:", patternText ? reinterpret_cast<const char*>(patternText) : "");
        FcPatternDestroy(pattern);
        if (patternText) FcStrFree(patternText);
        return nullptr;
    }
    // FALSE leaves the size out, so one description can serve every size; the factory sets it on
    // its copy.
    PangoFontDescription* description = pango_fc_font_description_from_pattern(match, FALSE);
    FcChar8* family = FcPatternFormat(match, reinterpret_cast<const FcChar8*>("%{family}"));
    // Pango reads a comma-separated family as a list of names to try in order. A single name gets
    // a second entry with the style added: family "Sans" with style "Bold" becomes "Sans,Sans
    // Bold". A match that already lists several families is used as it is.
    if (family && !std::strchr(reinterpret_cast<const char*>(family), ',')) {
        FcStrFree(family);
        family = FcPatternFormat(match, reinterpret_cast<const FcChar8*>("%{family},%{family} %{style}"));
    }
    if (family) {
        // Pango copies the string, so it can be freed straight away.
        pango_font_description_set_family(description, reinterpret_cast<const char*>(family));
        FcStrFree(family);
    }
    if (patternText) FcStrFree(patternText);
    FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return description;
}

// ---- PangoFT2Font ----

PangoFT2Font::PangoFT2Font(const CStringA& name, int32_t size, uint32_t flags, const shared_ptr<PangoCache>& cache,
                           PangoFontDescription* description)
    : Font(name, size, flags), m_Cache(cache), m_Description(description) {}

// The font owns its description, which may be null if loading failed.
PangoFT2Font::~PangoFT2Font() {
    if (m_Description) pango_font_description_free(m_Description);
}

void PangoFT2Font::SetMetrics(float ascent, float descent, float latinAscent, float latinDescent) {
    m_Ascent = ascent;
    m_Descent = descent;
    m_LatinAscent = latinAscent;
    m_LatinDescent = latinDescent;
}

shared_ptr<ITextLayout> PangoFT2Font::CreateLayout() {
    shared_ptr<ITextLayout> layout(new PangoTextLayout(share<PangoFT2Font>(this)));
    // The constructor works out the spacing before it knows the font's flags; SetFlags redoes it
    // if Secure is among them.
    layout->SetFlags(m_Flags);
    return layout;
}

// Builds a layout for this one call and drops it afterwards, so nothing is reused between calls.
// The last two arguments are ignored and the result is always 0.
int32_t PangoFT2Font::DrawText(const PixelView& view, const CString& text, const TextRect& rect, int32_t, int32_t) {
    TMLOG(LogWarning, "Using PangoFT2Font::DrawText is inefficent. Consider using ITextLayout functions");
    // Without the font's flags.
    shared_ptr<PangoTextLayout> layout(new PangoTextLayout(share<PangoFT2Font>(this)));
    layout->SetText(text);
    layout->SetSize(rect.max.x - rect.min.x, rect.max.y - rect.min.y);
    layout->DrawText(view, rect);
    return 0;
}

TVec2<int32_t> PangoFT2Font::MeasureText(const CString& text) {
    shared_ptr<ITextLayout> layout = CreateLayout();
    layout->SetText(text);
    // SetSize takes anything below 1 as no limit, so this measures the natural size of the text.
    layout->SetSize(0, 0);
    return layout->GetSize();
}

CString PangoFT2Font::GetTextBySize(const CString&, int32_t, int32_t) {
    TMLOG(LogWarning, "PangoFT2Font::GetTextBySize not implemented");
    return CString();
}

// ---- PangoFontFactory ----

PangoFontFactory::PangoFontFactory(const shared_ptr<FileSystem>& fileSystem, const shared_ptr<PangoCache>& cache)
    : m_FileSystem(fileSystem), m_Cache(cache) {}

PangoFontFactory::~PangoFontFactory() = default;

// Returns a font object even when the file or the Pango font cannot be loaded; its metrics are
// then 0, and its description is null if the cache had none to copy.
shared_ptr<Font> PangoFontFactory::Create(const CStringA& name, int32_t size, uint32_t flags) {
    PangoFontDescription* cached = nullptr;
    shared_ptr<File> file =
        m_FileSystem ? m_FileSystem->OpenFile(name, FSFilter::OpenExisting, FSFilter::AccessRead) : nullptr;
    if (!file)
        TMLOG(LogError, "PangoFontFactory::Create: failed to open font file ", name);
    else
        cached = m_Cache->GetFontDescription(file->GetPath());

    PangoFontDescription* description = nullptr;
    float ascent = 0.0f, descent = 0.0f, latinAscent = 0.0f, latinDescent = 0.0f;
    if (cached) {
        // The size belongs to this font alone, so it must not be written into the description
        // shared through the cache.
        description = pango_font_description_copy(cached);
        // Loaded at 1.4 times the nominal size.
        pango_font_description_set_size(description, int(double(size) * 1024.0 * 1.4));
        // Loaded just to read the metrics and released below; the font keeps only the description.
        PangoFont* loaded = pango_font_map_load_font(m_Cache->GetFontMap(), m_Cache->GetContext(), description);
        if (!loaded) {
            TMLOG(LogWarning, "PangoFontFactory::Create: PangoFont not created");
        } else {
            PangoFontMetrics* metrics = pango_font_get_metrics(loaded, nullptr);
            if (!metrics) {
                TMLOG(LogWarning, "PangoFontFactory::Create: PangoFontMetrics not created");
            } else {
                // The factor is 1/1024, from Pango units to pixels: 15360 units are 15 pixels.
                ascent = float(pango_font_metrics_get_ascent(metrics)) * 0.0009765625f;
                descent = float(pango_font_metrics_get_descent(metrics)) * 0.0009765625f;
                if (!CalculateLatinFontMetrics(m_Cache->GetContext(), description, latinAscent, latinDescent))
                    TMLOG(LogError, "Failed to get latin glyph metrics");
                pango_font_metrics_unref(metrics);
            }
            g_object_unref(loaded);
        }
    }
    // Ownership of the copied description passes to the font, which frees it in its destructor.
    shared_ptr<PangoFT2Font> font(new PangoFT2Font(name, size, flags, m_Cache, description));
    font->SetMetrics(ascent, descent, latinAscent, latinDescent);
    return font;
}

}  // namespace mirel::tm
