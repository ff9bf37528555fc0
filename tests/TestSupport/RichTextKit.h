#pragma once
// The rich-text fixture: the cache skin's GL renderer and three materials,
// the committed DejaVu font, a style-to-material mapper over them and the
// pango rich-text provider with its glyph cache:
//
//     RichTextKit kit;
//     tm::shared_ptr<tm::RichTextLayoutPango> layout = kit.Layout("a<br>b", 20, {0, 0, 200, 100});
//     layout->Draw(*kit.skin.renderer);
//     RichTextServices services(kit.provider.get());   // for tm::RichText::CreateLayout

#include "Core/ServiceProvider.h"
#include "Engine/TextureCache/DefaultStyleToMaterialMapper.h"
#include "Engine/TextureCache/MaterialCache.h"
#include "Engine/TextureCache/TextureCache.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/UniformFactory.h"
#include "PangoText/RichTextLayoutPango.h"
#include "TestSupport/CacheSkin.h"
#include "TestSupport/FontKit.h"

#include <cstdint>
#include <string>

namespace mirel {

// The service provider a RichText element's CreateLayout asks: it answers the
// rich-text provider only.
class RichTextServices final : public tm::IServiceProvider {
public:
    explicit RichTextServices(tm::RichTextProvider* p) : provider(p) {}
    void* GetService(const tm::TypeDesc* type) override {
        return type == tm::TypeOf<tm::RichTextProvider*>() ? provider : nullptr;
    }
    tm::RichTextProvider* provider;
};

struct RichTextKit {
    struct Bounds {
        int32_t left, top, right, bottom;
    };

    explicit RichTextKit(int32_t width = 64, int32_t height = 64) : skin(width, height) {
        materials = new tm::MaterialCache(skin.renderer, skin.files);
        textures = new tm::TextureCache(skin.renderer, skin.files, nullptr);
        mapper = new tm::DefaultStyleToMaterialMapper(
            materials->GetMaterialCore(tm::TDesC8("default_text.mat")).core,
            materials->GetMaterialCore(tm::TDesC8("default_texture.mat")).core,
            materials->GetMaterialCore(tm::TDesC8("default_texture_transp.mat")).core, textures, factory);
        provider = new tm::RichTextProviderPango(mapper, skin.renderer);
    }

    // A styled layout with its text and bounds.
    tm::shared_ptr<tm::RichTextLayoutPango> Layout(const std::string& text, int32_t fontSize, Bounds bounds,
                                                   int32_t alignment = 0, int32_t clip = 0) {
        auto layout = tm::dynamic_pointer_cast<tm::RichTextLayoutPango>(provider->CreateLayout());
        layout->SetStyle(fonts.Create(fontSize), nullptr, tm::Color(0xFFFFFFFFu), nullptr, nullptr, alignment, clip);
        layout->SetBounds(bounds.left, bounds.top, bounds.right, bounds.bottom);
        layout->SetText(tm::CString::FromUtf8(tm::TDesC8(text.c_str())));
        return layout;
    }

    CacheSkin skin;
    FontKit fonts;
    tm::DefaultUniformFactory factory;
    tm::shared_ptr<tm::MaterialCache> materials;
    tm::shared_ptr<tm::TextureCache> textures;
    tm::shared_ptr<tm::StyleToMaterialMapper> mapper;
    tm::shared_ptr<tm::RichTextProviderPango> provider;
};

}  // namespace mirel
