#pragma once
// tm::RichTextLayoutPango: the rich-text layout over pango's FreeType back
// end. Tags are reduced to spaces and line breaks, inline images become
// shaped placeholders, glyph runs are rendered once into the shared glyph
// cache and drawn as one mesh per (material, page texture).
//
//     auto provider = tm::make_shared<tm::RichTextProviderPango>(mapper, renderer);   // the application's service
//     richText->CreateLayout(services);   // asks the provider for a layout
//     if (richText->m_Layout) richText->m_Layout->Draw(*renderer);   // none without the service or a font
//
// Main thread only.

#include "Core/Referenced.h"
#include "Graphics/Geo.h"
#include "Graphics/LinkedObject.h"
#include "Graphics/RichText.h"
#include "Graphics/StyleToMaterialMapper.h"
#include "PangoText/PangoFont.h"
#include "PangoText/RichTextLayoutCache.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct _PangoLayout;

namespace mirel::tm {

class RichTextProviderPango : public RichTextProvider {
public:
    // Makes the glyph cache (1024 x 1024 pages, the first one at once).
    RichTextProviderPango(const shared_ptr<StyleToMaterialMapper>& mapper, const shared_ptr<Renderer>& renderer);
    ~RichTextProviderPango() override;

    shared_ptr<RichTextLayout> CreateLayout() override;

    shared_ptr<StyleToMaterialMapper> m_Mapper;
    shared_ptr<RichTextLayoutCache> m_Cache;
};
TM_TYPE_NAME("class tm::RichTextProviderPango", RichTextProviderPango)

struct InlineImage {
    int32_t position = 0;  // byte offset of the placeholder in the markup text
    int32_t width = 0;     // pixels; 0: not given
    int32_t height = 0;
    std::string source;
    shared_ptr<Material> material;
    // Byte offset of the placeholder in pango's text (entities decoded).
    int32_t layoutPosition = 0;
};

// Texts come from the back end: the images one text may show, and the side
// in pixels an image is laid out with at most. 64 images of that height one
// under another still fit pango's int units (64 x 8192 x 1024 < 2^31).
constexpr size_t kMaxInlineImages = 64;
constexpr int32_t kMaxInlineImageSide = 8192;

// Reduces the tags of `text` to spaces and line breaks (images to one-space
// placeholders, listed in `images`), turns CR LF into a space and escapes
// what pango's markup would refuse. The result holds no tag. Image tags past
// kMaxInlineImages become plain spaces, with one warning.
void PreprocessRichText(std::string& text, std::vector<InlineImage>& images);
// An image tag's "src", "width" and "height"; the position is left to the caller.
InlineImage ParseImageTag(const std::string& tag);

class RichTextLayoutPango : public RichTextLayout, public Reinitable {
public:
    explicit RichTextLayoutPango(RichTextProviderPango& provider);
    ~RichTextLayoutPango() override;

    void SetStyle(const shared_ptr<Font>& font, const shared_ptr<Font>& linkFont, Color color,
                  const shared_ptr<Material>& linkMaterial, const shared_ptr<Material>& activeLinkMaterial,
                  int32_t& alignment, int32_t clip) override;
    void SetBounds(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void SetText(const CString& text) override;
    TVec2<int32_t> GetSize() override;
    void Draw(Renderer& renderer) override;
    void Reinit() override;

    struct BatchKey {
        shared_ptr<Material> material;
        shared_ptr<Texture2D> texture;  // null for an image
        // An image's index in the text: images of one picture share its material.
        int32_t image = -1;
        bool operator<(const BatchKey& other) const;
    };
    struct Batch {
        std::vector<CachedRect> pieces;
        shared_ptr<Geo> geometry;
        bool empty = false;
    };

    // Read by tests and benchmarks.
    const std::string& GetMarkup() const { return m_Markup; }
    const std::vector<InlineImage>& GetImages() const { return m_Images; }
    const std::map<BatchKey, Batch>& GetBatches() const { return m_Batches; }
    _PangoLayout* GetPangoLayout() const { return m_Layout; }
    bool IsValid() const { return m_Valid; }

private:
    void UpdateLayout();
    void BuildCache();
    void BuildBatchMesh(Renderer& renderer, Batch& batch);
    // With Clip: the line of a word too wide to wrap ends the text, ellipsized.
    void EndAtFirstOverflowingLine();
    // The ellipsis follows the last visible character: pango cuts at a
    // character, so a cut after a word leaves the blank before the ellipsis.
    void CloseUpEllipsis();
    // With Clip: a box too narrow for the ellipsis itself shows nothing.
    void DropTextWiderThanBounds();
    void ReleasePieces();
    // The material of a picture named in the text: asked for once per text
    // and name, so repeated tags decode their picture once.
    const shared_ptr<Material>& ImageMaterial(const std::string& source);

    int32_t m_Alignment = 0;
    _PangoLayout* m_Layout = nullptr;
    bool m_Valid = false;
    shared_ptr<StyleToMaterialMapper> m_Mapper;
    shared_ptr<PangoFT2Font> m_Font;
    Color m_Color;
    std::string m_Markup;
    int32_t m_Left = 0, m_Top = 0, m_Right = 0, m_Bottom = 0;
    TVec2<int32_t> m_Size;
    float m_LineSpacing = 1.3f;
    int32_t m_Clip = 0;
    shared_ptr<Material> m_TextMaterial;
    std::vector<uint8_t> m_Scratch;
    shared_ptr<RichTextLayoutCache> m_Cache;
    bool m_PiecesBuilt = false;
    bool m_CacheFullLogged = false;
    std::map<BatchKey, Batch> m_Batches;
    std::vector<InlineImage> m_Images;
    std::map<std::string, shared_ptr<Material>> m_ImageMaterials;
};
TM_TYPE_NAME("class tm::RichTextLayoutPango", RichTextLayoutPango)

}  // namespace mirel::tm
