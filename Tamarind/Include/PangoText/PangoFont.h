#pragma once
// Fonts over pango's FreeType back end. tm::PangoCache owns the pango font map
// and context and a private fontconfig configuration that knows only the font
// files registered through it (by full path, once per process).
// tm::PangoFontFactory makes tm::PangoFT2Font objects from font files found
// through the virtual file system; tm::PangoTextLayout is their text layout.
//
//     tm::shared_ptr<tm::PangoCache> cache(new tm::PangoCache());
//     tm::shared_ptr<tm::IFontFactory> factory(new tm::PangoFontFactory(fileSystem, cache));
//     tm::shared_ptr<tm::Font> font = factory->Create("fonts/DejaVuSans.ttf", 20, 0);
//
// Main thread only; nothing is locked.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Graphics/Font.h"

#include <cstdint>
#include <map>

struct _PangoFontMap;
struct _PangoContext;
struct _PangoFontDescription;
struct _PangoLayout;
struct _FcConfig;

namespace mirel::tm {

class FileSystem;

class PangoCache : public Referenced {
public:
    // Makes the font map, its context and a new, empty fontconfig
    // configuration, which becomes the current one.
    PangoCache();
    ~PangoCache() override;
    PangoCache(const PangoCache&) = delete;
    PangoCache& operator=(const PangoCache&) = delete;

    // The cached description of the font file at `path` (owned by the cache),
    // loaded on the first request; null when it could not be loaded, which is
    // kept too, so a failing file is tried once.
    _PangoFontDescription* GetFontDescription(const CStringA& path);
    // Registers the file with fontconfig and makes a new description of it
    // (owned by the caller), or null.
    _PangoFontDescription* LoadFont(const CStringA& path);

    _PangoFontMap* GetFontMap() const { return m_FontMap; }
    _PangoContext* GetContext() const { return m_Context; }

private:
    _PangoFontMap* m_FontMap = nullptr;
    _PangoContext* m_Context = nullptr;
    _FcConfig* m_Config = nullptr;
    std::map<CStringA, _PangoFontDescription*> m_Descriptions;  // null values are failures
};
TM_TYPE_NAME("class tm::PangoCache", PangoCache)

class PangoFT2Font : public Font {
public:
    // Takes ownership of `description` (may be null).
    PangoFT2Font(const CStringA& name, int32_t size, uint32_t flags, const shared_ptr<PangoCache>& cache,
                 _PangoFontDescription* description);
    ~PangoFT2Font() override;
    PangoFT2Font(const PangoFT2Font&) = delete;
    PangoFT2Font& operator=(const PangoFT2Font&) = delete;

    shared_ptr<ITextLayout> CreateLayout() override;
    void SetLetterSpacing(int32_t spacing) override { m_LetterSpacing = spacing; }
    void SetOffset(TVec2<float> offset) override { m_Offset = offset; }
    float GetDescent() override { return m_Descent; }
    float GetAscent() override { return m_Ascent; }
    // Draws through a throw-away layout (and warns each time); answers 0.
    int32_t DrawText(const PixelView& view, const CString& text, const TextRect& rect, int32_t reserved1,
                     int32_t reserved2) override;
    // The size of the text without limits.
    TVec2<int32_t> MeasureText(const CString& text) override;
    // Not implemented: warns and answers an empty text.
    CString GetTextBySize(const CString& text, int32_t width, int32_t reserved) override;

    // Ascent and descent from the loaded font's metrics; the Latin ones (whole
    // pixels) from the ink of the Latin alphabet.
    void SetMetrics(float ascent, float descent, float latinAscent, float latinDescent);

    const shared_ptr<PangoCache>& GetCache() const { return m_Cache; }
    _PangoFontDescription* GetDescription() const { return m_Description; }
    float GetLatinAscent() const { return m_LatinAscent; }
    float GetLatinDescent() const { return m_LatinDescent; }
    int32_t GetLetterSpacing() const { return m_LetterSpacing; }

private:
    shared_ptr<PangoCache> m_Cache;
    _PangoFontDescription* m_Description = nullptr;
    float m_Ascent = 0.0f;
    float m_Descent = 0.0f;
    float m_LatinAscent = 0.0f;
    float m_LatinDescent = 0.0f;
    int32_t m_LetterSpacing = 0;
};
TM_TYPE_NAME("class tm::PangoFT2Font", PangoFT2Font)

class PangoFontFactory : public IFontFactory {
public:
    PangoFontFactory(const shared_ptr<FileSystem>& fileSystem, const shared_ptr<PangoCache>& cache);
    ~PangoFontFactory() override;

    // Opens `name` through the file system and loads it at 1.4 times `size`;
    // any failure is logged and gives a font without description or metrics.
    shared_ptr<Font> Create(const CStringA& name, int32_t size, uint32_t flags) override;

private:
    shared_ptr<FileSystem> m_FileSystem;
    shared_ptr<PangoCache> m_Cache;
};
TM_TYPE_NAME("class tm::PangoFontFactory", PangoFontFactory)

class PangoTextLayout : public ITextLayout {
public:
    // Stands for "no limit" in the width and height limits.
    static constexpr int32_t kNoLimit = 2095105;

    explicit PangoTextLayout(const shared_ptr<PangoFT2Font>& font);
    ~PangoTextLayout() override;
    PangoTextLayout(const PangoTextLayout&) = delete;
    PangoTextLayout& operator=(const PangoTextLayout&) = delete;

    void SetText(const CString& text) override;
    void SetText(const CStringA& utf8) override;
    void SetSize(int32_t width, int32_t height) override;
    void SetFlags(uint32_t flags) override;
    void SetRightToLeft(bool rightToLeft) override { m_RightToLeft = rightToLeft; }
    TVec2<int32_t> GetSize() override;
    TextRect GetBounds() override;
    // Throws "TMCHECKM: PangoTextLayout can only draw on grayscale surfaces"
    // for a view of another format than 6.
    void DrawText(const PixelView& view, const TextRect& rect) override;
    void GetClusterRect(int32_t index, TextRect& rect) override;
    void GetCharRect(int32_t index, TextRect& rect) override;
    int32_t HitTest(TVec2<float> point) override;
    int32_t GetTopMargin() override { return m_ExtraAbove; }
    int32_t GetBottomMargin() override;

    // For tests and measurements.
    bool IsValid() const { return m_Valid; }
    TVec2<int32_t> GetLimits() const { return {m_WidthLimit, m_HeightLimit}; }
    int32_t GetLineHeight() const { return m_LineHeight; }
    int32_t GetLineSpacing() const { return m_LineSpacing; }
    int32_t GetVisibleLines() const { return m_VisibleLines; }
    bool IsTruncated() const { return m_Truncated; }
    _PangoLayout* GetPangoLayout() const { return m_Layout; }

private:
    void UpdateSpacing();
    void Update();
    void SetUtf8(CStringA utf8);
    template <bool kByCluster>
    void GetItemRect(int32_t index, TextRect& rect);

    shared_ptr<PangoFT2Font> m_Font;
    bool m_Valid = false;
    _PangoLayout* m_Layout = nullptr;
    TextRect m_Bounds;
    int32_t m_WidthLimit = kNoLimit;
    int32_t m_HeightLimit = kNoLimit;
    uint32_t m_Flags = 0;
    int32_t m_LineHeight = 0;
    int32_t m_ExtraAbove = 0;
    int32_t m_ExtraBelow = 0;
    int32_t m_LineSpacing = 0;
    int32_t m_VisibleLines = 0;
    bool m_Truncated = false;
    bool m_RightToLeft = false;
    // The texts last set, held so that their buffers stay theirs: a freed
    // buffer's address may come back for another text.
    CString m_LastText;
    CStringA m_LastTextA;
    const void* m_LastBuffer = nullptr;
};
TM_TYPE_NAME("class tm::PangoTextLayout", PangoTextLayout)

}  // namespace mirel::tm
