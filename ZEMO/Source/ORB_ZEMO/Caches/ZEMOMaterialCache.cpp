/*
 * Turns a text such as "Image:(a.png)" into a material. GetMaterial looks up the part before the
 * first ':' in kKinds, and the entry found reads the remaining parts from left to right through a
 * Builder, chooses a material file and sets the uniforms. Parts that start with '$' are resolved
 * through the application's data, others are read as file names, hex colours or numbers. A text
 * that names no kind is tried as a material file. The margin kinds also hook a
 * BillboardMarginCalculator to the material core, which recomputes the stretch parameters from the
 * box it is handed.
 */
#include "ORB_ZEMO/Caches/ZEMOMaterialCache.h"

#include "Core/Exception.h"
#include "Core/Function.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "DataProvider/DataSource.h"
#include "Engine/App/GuiApplication.h"
#include "Graphics/ITextureCache.h"
#include "Graphics/Material.h"
#include "Graphics/MaterialCore.h"
#include "Graphics/Texture.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/UniformSource.h"

#include <iterator>

namespace mirel::zemo {
namespace {

using tm::Color;
using tm::Material;
using tm::shared_ptr;
using tm::TDesC8;
using tm::Texture;
using ColorSource = tm::IUniformSource<Color>;

// Opaque magenta, which makes a '$' colour that could not be resolved stand out on screen.
constexpr Color kMissingColor{0xFFFF00FFu};

TDesC8 SkipBlanks(const TDesC8& text) {
    int32_t i = 0;
    while (i < text.Length() && tm::IsBlank(text[i])) ++i;
    return text.Mid(i);
}

// Blanks before the '$' are allowed. "($Name)" is no reference until Unwrap has taken the brackets
// off.
bool IsReference(const TDesC8& part) {
    const TDesC8 text = SkipBlanks(part);
    return text.Length() > 0 && text[0] == '$';
}

// "(a.png)" gives "a.png" and "()" gives an empty text; a lone "(" is too short and stays as it
// is.
TDesC8 Unwrap(const TDesC8& part) {
    if (part.Length() >= 2 && part[0] == '(' && part[part.Length() - 1] == ')') return part.Mid(1, part.Length() - 2);
    return part;
}

// Callers test the result for null and fall back in their own way.
tm::DataSource* ApplicationData() {
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    return tm::FindService<tm::DataSource>(services);
}

// The application offers its texture cache as a service, else through its
// framework face.
tm::ITextureCache* ApplicationTextures() {
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    if (!services) return nullptr;
    if (auto* cache = tm::FindService<tm::ITextureCache>(services))
        return cache;
    auto* application = tm::FindService<tm::IGuiApplication>(services);
    return application ? application->GetTextureCache().get() : nullptr;
}

// The next ':' part from the left; the rest stays in `rest`.
TDesC8 NextPart(TDesC8& rest) {
    const tm::SplitResult parts = tm::Split(rest, ':');
    rest = parts.tail;
    return parts.head;
}

// `color` is the value at the time of reading and serves to choose the material file; when
// `source` is set, SetColor binds that instead.
struct ColorValue {
    Color color;
    shared_ptr<ColorSource> source;  // the uniform follows it when set
};

// One description's parameter text, read part by part from the left.
class Builder {
public:
    Builder(ZEMOMaterialCache& cache, tm::IUniformFactory& factory, const TDesC8& parameters)
        : m_Cache(cache), m_Factory(factory), m_Rest(parameters) {}

    // Consumes the part, so the order of the calls is the order of the parts. Call it in separate
    // statements, not twice in one argument list, where the order of evaluation is not fixed.
    TDesC8 Next() { return NextPart(m_Rest); }
    TDesC8 Rest() const { return m_Rest; }

    // A reference is first looked up as a text holding the image's path; if there is none, the
    // uniform factory is asked for a texture value. Anything else is a file name, with or without
    // brackets. An empty part gives null.
    shared_ptr<Texture> ReadTexture(const TDesC8& part) {
        if (IsReference(part)) {
            const TDesC8 name = SkipBlanks(part);
            tm::CStringA path;
            if (tm::DataSource* data = ApplicationData(); data && data->GetStringId(name, path))
                return GetTexture(path);
            const tm::variant value = m_Factory.CreateValue(tm::UniformTexture, part);
            return value.IsEmpty() ? nullptr : tm::variant_cast<shared_ptr<Texture>>(value);
        }
        return part.Length() > 0 ? GetTexture(Unwrap(part)) : nullptr;
    }

    // A reference is tried as a plain colour first, then as an object that supplies a colour over
    // time. If neither is found the result is kMissingColor without a source.
    static ColorValue ReadColor(const TDesC8& part) {
        ColorValue result;
        if (IsReference(part)) {
            const TDesC8 name = SkipBlanks(part);
            result.color = kMissingColor;
            tm::DataSource* data = ApplicationData();
            if (!data || data->GetColor(name, result.color)) return result;
            const shared_ptr<tm::Referenced> object =
                data->GetObject(name, nullptr, tm::TypeOf<shared_ptr<ColorSource>>());
            if (auto* source = dynamic_cast<ColorSource*>(object.get())) {
                // Takes a counted reference, so the source outlives `object`, which goes at the
                // end of this block.
                result.source = tm::share(source);
                // Read into a separate variable, so a source that has no value yet leaves
                // kMissingColor in place. The source is bound all the same.
                Color present = kMissingColor;
                if (source->GetValue(present)) result.color = present;
            }
            return result;
        }
        uint32_t value = tm::ParseUInt(part, 16);
        // Up to six digits carry no alpha and become opaque: "FF0000" gives 0xFFFF0000, while
        // "80FF0000" keeps its alpha of 0x80.
        if (part.Length() <= 6) value |= 0xFF000000u;
        result.color = Color(value);
        return result;
    }

    // Margins come in the order left, top, right, bottom, as OnBox uses them: "4:5:6:7" gives x 4,
    // y 5, z 6 and w 7.
    static tm::TVec4<float> ReadMargins(const TDesC8& part) {
        if (IsReference(part)) {
            tm::TVec4<float> value;
            tm::DataSource* data = ApplicationData();
            TMCHECKM(data && data->GetVec4(SkipBlanks(part), value), "Vec4 value not found: ", part);
            return value;
        }
        TDesC8 numbers = part;
        tm::TVec4<float> value;
        value.x = tm::ParseFloat(NextPart(numbers));
        value.y = tm::ParseFloat(NextPart(numbers));
        value.z = tm::ParseFloat(NextPart(numbers));
        value.w = tm::ParseFloat(NextPart(numbers));
        return value;
    }

    // A material over the file's core, or over no core when it cannot be had.
    shared_ptr<Material> Make(const TDesC8& file, bool marginCalculator = false) {
        // Stays without a core when the exception below is caught. The material is then made empty
        // instead of null, so the kinds can set uniforms on the result without a test.
        tm::MaterialCoreResult result;
        try {
            result = m_Cache.GetMaterialCore(file);
        } catch (const tm::Exception& error) {
            TMLOG(tm::LogError, "ZEMOMaterialCache: ", file, ": ", error.Message());
        }
        // The factory belongs to the core, which materials can share, so it is set when the core
        // is made and not again for later materials. It creates a separate calculator for the
        // material it is called with.
        if (marginCalculator && result.made && result.core) {
            result.core->m_BoxHandlerFactory = tm::MakeStaticFunction<tm::MaterialCore::BoxHandler, shared_ptr<Material>>(
                [](shared_ptr<Material> material) -> tm::MaterialCore::BoxHandler {
                    if (!material) return nullptr;
                    shared_ptr<BillboardMarginCalculator> calculator(new BillboardMarginCalculator(*material));
                    // The handler owns the calculator through this capture; the calculator lives
                    // as long as the handler does.
                    return tm::MakeStaticFunction<void, tm::TBox3D<float>>(
                        [calculator](tm::TBox3D<float> box) { calculator->OnBox(box); });
                });
        }
        return shared_ptr<Material>(result.core ? new Material(result.core, m_Factory) : new Material());
    }

    static void SetTexture(Material& material, const TDesC8& name, const shared_ptr<Texture>& texture) {
        material.SetUniform(name, texture);
    }
    // With a source the uniform is bound to the source itself and follows its changes; otherwise
    // it gets the fixed colour.
    static void SetColor(Material& material, const TDesC8& name, const ColorValue& color) {
        if (color.source) {
            tm::variant value;
            value.Set(color.source);
            material.SetUniform(name, value);
        } else {
            material.SetUniform(name, color.color);
        }
    }

private:
    static shared_ptr<Texture> GetTexture(const TDesC8& name) {
        tm::ITextureCache* textures = ApplicationTextures();
        return textures ? textures->GetTexture(name) : nullptr;
    }

    // Both are borrowed for the length of one GetMaterial call.
    ZEMOMaterialCache& m_Cache;
    tm::IUniformFactory& m_Factory;
    TDesC8 m_Rest;
};

// A missing texture, or one that is not two-dimensional, counts as opaque.
bool HasAlpha(const shared_ptr<Texture>& texture) {
    tm::Texture2D* view = texture ? texture->AsTexture2D() : nullptr;
    return view && view->HasAlpha();
}

using Build = shared_ptr<Material> (*)(Builder&);

shared_ptr<Material> ColorKind(Builder& b, const char* file, bool byAlpha, const char* uniform = "color") {
    const ColorValue color = Builder::ReadColor(b.Next());
    // Alpha 0xFE and 0xFF count as opaque, 0xFD and below as transparent: "Color:80FF0000" takes
    // default_color_transp.mat, "Color:FF0000" the opaque file. The choice is made once, from the
    // colour read now; a source that fades later does not change the file.
    const bool transparent = color.color.A() < 0xFE;
    shared_ptr<Material> material = b.Make(byAlpha && transparent ? TDesC8("default_color_transp.mat") : TDesC8(file));
    Builder::SetColor(*material, uniform, color);
    return material;
}

shared_ptr<Material> TextureKind(Builder& b, const char* file, const char* alphaFile = nullptr) {
    const shared_ptr<Texture> texture = b.ReadTexture(b.Next());
    // Without an alphaFile the kind is fixed to `file` whatever the texture holds. With one, the
    // texture must be read before the material is made, because its alpha picks the file.
    shared_ptr<Material> material = b.Make(alphaFile && HasAlpha(texture) ? alphaFile : file);
    Builder::SetTexture(*material, "sampler", texture);
    return material;
}

shared_ptr<Material> Mix2Kind(Builder& b, const char* file, const char* alphaFile = nullptr) {
    const shared_ptr<Texture> first = b.ReadTexture(b.Next());
    const shared_ptr<Texture> second = b.ReadTexture(b.Next());
    const float alpha = tm::ParseFloat(b.Next());
    // The first texture alone decides between the files; alpha in the second one has no influence.
    shared_ptr<Material> material = b.Make(alphaFile && HasAlpha(first) ? alphaFile : file);
    Builder::SetTexture(*material, "sampler1", first);
    Builder::SetTexture(*material, "sampler2", second);
    material->SetUniform(TDesC8("alpha"), alpha);
    return material;
}

// Two optional colours into "color1" and "color2".
void SetTwoColors(Material& material, const TDesC8& first, const TDesC8& second) {
    // An absent part leaves its uniform untouched, so the material keeps whatever value its file
    // gives: "GradientX:FF0000" sets color1 and not color2.
    if (first.Length() > 0) Builder::SetColor(material, "color1", Builder::ReadColor(first));
    if (second.Length() > 0) Builder::SetColor(material, "color2", Builder::ReadColor(second));
}

shared_ptr<Material> GradientKind(Builder& b, const char* file) {
    const TDesC8 first = b.Next();
    const TDesC8 second = b.Next();
    shared_ptr<Material> material = b.Make(file);
    SetTwoColors(*material, first, second);
    return material;
}

// `build` is a plain function pointer, so the lambdas in the table cannot capture anything.
struct Kind {
    const char* name;
    Build build;
};

// Searched from the top for the whole name, with case as written. Names must be unique, since the
// first match wins; apart from that the order has no meaning.
const Kind kKinds[] = {
    {"Color", [](Builder& b) { return ColorKind(b, "default_color.mat", true); }},
    {"TransparentColor", [](Builder& b) { return ColorKind(b, "default_color_transp.mat", false); }},
    {"NonTransparentColor", [](Builder& b) { return ColorKind(b, "default_color.mat", false); }},
    {"Text", [](Builder& b) { return ColorKind(b, "default_text.mat", false); }},
    {"Image", [](Builder& b) { return TextureKind(b, "default_texture.mat", "default_texture_transp.mat"); }},
    {"Texture", [](Builder& b) { return TextureKind(b, "default_texture.mat", "default_texture_transp.mat"); }},
    {"TransparentImage", [](Builder& b) { return TextureKind(b, "default_texture_transp.mat"); }},
    {"TransparentTexture", [](Builder& b) { return TextureKind(b, "default_texture_transp.mat"); }},
    {"NonTransparentImage", [](Builder& b) { return TextureKind(b, "default_texture.mat"); }},
    {"NonTransparentTexture", [](Builder& b) { return TextureKind(b, "default_texture.mat"); }},
    {"ImageAdd", [](Builder& b) { return TextureKind(b, "default_texture_add.mat"); }},
    {"TextureAdd", [](Builder& b) { return TextureKind(b, "default_texture_add.mat"); }},
    {"LightedImage", [](Builder& b) { return TextureKind(b, "lighted_texture.mat"); }},
    {"ImageColor",
     [](Builder& b) {
         // Texture first, then colour, as in "ImageColor:(a.png):80FF0000".
         const shared_ptr<Texture> texture = b.ReadTexture(b.Next());
         const ColorValue color = Builder::ReadColor(b.Next());
         shared_ptr<Material> material = b.Make("default_texture_color.mat");
         Builder::SetTexture(*material, "sampler", texture);
         Builder::SetColor(*material, "color", color);
         return material;
     }},
    {"TwoCImage",
     [](Builder& b) {
         const shared_ptr<Texture> texture = b.ReadTexture(b.Next());
         shared_ptr<Material> material = b.Make("default_texture_2color.mat");
         if (texture) Builder::SetTexture(*material, "sampler", texture);
         // The description carries just the texture; both colours start as magenta with alpha 0.
         material->SetUniform(TDesC8("color1"), Color(0x00FF00FFu));
         material->SetUniform(TDesC8("color2"), Color(0x00FF00FFu));
         return material;
     }},
    {"Mix2Image", [](Builder& b) { return Mix2Kind(b, "mix2image.mat", "mix2image_transp.mat"); }},
    {"Mix2TransparentImage", [](Builder& b) { return Mix2Kind(b, "mix2image_transp.mat"); }},
    {"Mix2NonTransparentImage", [](Builder& b) { return Mix2Kind(b, "mix2image.mat"); }},
    {"MaskedImage",
     [](Builder& b) {
         const shared_ptr<Texture> texture = b.ReadTexture(b.Next());
         const shared_ptr<Texture> mask = b.ReadTexture(b.Next());
         // Read before the material is made because its presence picks the file:
         // "MaskedImage:(a.png):(m.png)" uses masked_texture.mat and sets no colour, a third part
         // switches to masked_texture_color.mat.
         const TDesC8 colorPart = b.Next();
         shared_ptr<Material> material =
             b.Make(colorPart.Length() > 0 ? "masked_texture_color.mat" : "masked_texture.mat");
         Builder::SetTexture(*material, "sampler", texture);
         Builder::SetTexture(*material, "mask", mask);
         if (colorPart.Length() > 0) Builder::SetColor(*material, "color", Builder::ReadColor(colorPart));
         return material;
     }},
    {"MaskedMix2Image",
     [](Builder& b) {
         const shared_ptr<Texture> first = b.ReadTexture(b.Next());
         const shared_ptr<Texture> second = b.ReadTexture(b.Next());
         const shared_ptr<Texture> mask = b.ReadTexture(b.Next());
         // The mask comes before the factor here, so alpha is the fourth part and not the third as
         // in the Mix2 kinds.
         const float alpha = tm::ParseFloat(b.Next());
         shared_ptr<Material> material = b.Make("masked_mix2image.mat");
         Builder::SetTexture(*material, "sampler1", first);
         Builder::SetTexture(*material, "sampler2", second);
         Builder::SetTexture(*material, "mask", mask);
         material->SetUniform(TDesC8("alpha"), alpha);
         return material;
     }},
    {"ProgressBar",
     [](Builder& b) {
         const shared_ptr<Texture> mask = b.ReadTexture(b.Next());
         // Unwrapped so that "($Name)" is seen as a reference by ReadColor, and so that "()"
         // becomes empty and leaves its colour unset.
         const TDesC8 first = Unwrap(b.Next());
         const TDesC8 second = Unwrap(b.Next());
         shared_ptr<Material> material = b.Make("progress_bar.mat");
         Builder::SetTexture(*material, "mask", mask);
         SetTwoColors(*material, first, second);
         return material;
     }},
    {"MixColorX",
     [](Builder& b) {
         const shared_ptr<Texture> texture = b.ReadTexture(b.Next());
         const TDesC8 first = b.Next();
         const TDesC8 second = b.Next();
         shared_ptr<Material> material = b.Make("mix_color_x.mat");
         SetTwoColors(*material, first, second);
         Builder::SetTexture(*material, "sampler", texture);
         return material;
     }},
    {"GradientX", [](Builder& b) { return GradientKind(b, "gradient_x.mat"); }},
    {"GradientY", [](Builder& b) { return GradientKind(b, "gradient_y.mat"); }},
    {"Dot3",
     [](Builder& b) {
         const shared_ptr<Texture> texture = b.ReadTexture(b.Next());
         const shared_ptr<Texture> normals = b.ReadTexture(b.Next());
         shared_ptr<Material> material = b.Make("perpixel_lighting.mat");
         // A texture that could not be had leaves its uniform unset here, where most other kinds
         // would store a null texture.
         if (texture) Builder::SetTexture(*material, "sampler", texture);
         if (normals) Builder::SetTexture(*material, "normalmap", normals);
         return material;
     }},
    {"MarginImage",
     [](Builder& b) {
         const shared_ptr<Texture> texture = b.ReadTexture(b.Next());
         // Takes the whole remaining text, because the four margins are ':' parts themselves:
         // "MarginImage:(a.png):4:5:6:7". The margins must therefore come last.
         const tm::TVec4<float> margins = Builder::ReadMargins(b.Rest());
         shared_ptr<Material> material = b.Make("margin_texture.mat", true);
         Builder::SetTexture(*material, "sampler", texture);
         material->SetUniform(TDesC8("Margin"), margins);
         return material;
     }},
    {"MarginImageColor",
     [](Builder& b) {
         const shared_ptr<Texture> texture = b.ReadTexture(b.Next());
         // The colour sits between texture and margins, so it has to be consumed before Rest is
         // read.
         const ColorValue color = Builder::ReadColor(Unwrap(b.Next()));
         const tm::TVec4<float> margins = Builder::ReadMargins(b.Rest());
         shared_ptr<Material> material = b.Make("margin_texture_color.mat", true);
         Builder::SetTexture(*material, "sampler", texture);
         Builder::SetColor(*material, "color", color);
         material->SetUniform(TDesC8("Margin"), margins);
         return material;
     }},
    {"Video", [](Builder& b) { return b.Make("video.mat"); }},
};

// The three floats a "paramsX"/"paramsY" value holds first, or null.
float* ThreeFloats(tm::variant& value) {
    // The pointer leads into the variant's own value, so writing through it changes that value. In
    // a four-part vector the last component is left alone.
    tm::TVec3<float>* vec3 = nullptr;
    if (value.GetPtr(vec3)) return &vec3->x;
    tm::TVec4<float>* vec4 = nullptr;
    if (value.GetPtr(vec4)) return &vec4->x;
    return nullptr;
}

}  // namespace

// Reads the texture's size once; a texture put into the sampler later does not change the
// calculation.
BillboardMarginCalculator::BillboardMarginCalculator(tm::Material& material) {
    tm::variant sampler = material.GetUniformValue("sampler");
    shared_ptr<Texture>* texture = nullptr;
    if (sampler.GetPtr(texture) && *texture) {
        if (tm::Texture2D* view = (*texture)->AsTexture2D()) {
            m_TextureWidth = float(view->m_Width);
            m_TextureHeight = float(view->m_Height);
        }
    }
    // `Margin` and `margins` are different uniforms that differ in case: the first is the input in
    // texture pixels, the second receives the same borders as fractions of the box.
    Margin = material.GetUniformValue("Margin");
    margins = material.GetUniformValue("margins");
    paramsX = material.GetUniformValue("paramsX");
    paramsY = material.GetUniformValue("paramsY");
}

// Computes a stretch that keeps the borders at their pixel size and scales the middle alone. If a
// uniform is absent or has another type, or if a size is zero, it returns early and the earlier
// values stand.
void BillboardMarginCalculator::OnBox(tm::TBox3D<float> box) {
    tm::TVec4<float>* margin = nullptr;
    tm::TVec4<float>* out = nullptr;
    float* px = ThreeFloats(paramsX);
    float* py = ThreeFloats(paramsY);
    if (!Margin.GetPtr(margin) || !margins.GetPtr(out) || !px || !py) return;
    const float w = box.max.x - box.min.x;
    const float h = box.max.y - box.min.y;
    const float tw = m_TextureWidth;
    const float th = m_TextureHeight;
    const tm::TVec4<float> m = *margin;
    const float innerW = w - m.x - m.z;
    const float innerH = h - m.y - m.w;
    // No division by zero reaches the shaders.
    if (w == 0 || h == 0 || tw == 0 || th == 0 || innerW == 0 || innerH == 0) return;

    *out = tm::TVec4<float>(m.x / w, m.y / h, (w - m.z) / w, (h - m.w) / h);
    // With box width 100, texture width 50 and margins of 10, sx is 2 and kx is 30 / 80 = 0.375,
    // so px becomes 2, 0.125, 0.75. At the left border, 0.1 of the box, both 0.1 * 2 and 0.1 *
    // 0.75 + 0.125 give 0.2, which is pixel 10 of 50; at 0.9 the middle formula gives 0.8, pixel
    // 40. The border and middle mappings thus meet without a jump.
    const float sx = w / tw;
    const float kx = (tw - m.x - m.z) / innerW;
    px[0] = sx;
    px[2] = sx * kx;
    px[1] = out->x * sx * (1 - kx);
    // The same for the height, with m.y as the top and m.w as the bottom margin.
    const float sy = h / th;
    const float ky = (th - m.y - m.w) / innerH;
    py[0] = sy;
    py[2] = sy * ky;
    py[1] = sy * out->y * (1 - ky);
}

ZEMOMaterialCache::ZEMOMaterialCache(const tm::shared_ptr<tm::Renderer>& renderer,
                                     const tm::shared_ptr<tm::FSFilter>& fileSystem,
                                     tm::IUniformFactory& uniformFactory)
    : MaterialCache(renderer, fileSystem), m_UniformFactory(uniformFactory) {}

ZEMOMaterialCache::~ZEMOMaterialCache() = default;

tm::shared_ptr<tm::Material> ZEMOMaterialCache::GetMaterial(const tm::TDesC8& description) {
    const tm::SplitResult parts = tm::Split(description, ':');
    // For "Color:80FF0000" the head is "Color" and the builder gets "80FF0000" to read.
    for (const Kind& kind : kKinds) {
        if (parts.head == TDesC8(kind.name)) {
            Builder builder(*this, m_UniformFactory, parts.tail);
            return kind.build(builder);
        }
    }
    // No kind matched, so the whole description, with its ':' parts if it has some, is the file
    // name. A failure here gives null, unlike the kinds above, which return a material without a
    // core.
    tm::MaterialCoreResult result;
    try {
        result = GetMaterialCore(description);
    } catch (const tm::Exception& error) {
        TMLOG(tm::LogError, "ZEMOMaterialCache: ", description, ": ", error.Message());
    }
    return result.core ? tm::shared_ptr<tm::Material>(new Material(result.core, m_UniformFactory)) : nullptr;
}

}  // namespace mirel::zemo
