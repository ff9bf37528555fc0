/*
 * Folds the state that decides how scene elements look into one 64-bit hash, so that two walks
 * over a scene can be compared by a single number. Each Add method for an element starts with its
 * address and enabled flag, then adds the fields that matter for its kind, and the material,
 * geometry and parameter helpers are reached from there. Shared objects mostly enter by address
 * rather than by contents. The hash depends on order, so the same elements visited in another
 * order give another value.
 */
#include "Graphics/PictureFingerprint.h"

#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "Graphics/Label.h"
#include "Graphics/Material.h"
#include "Graphics/RichText.h"
#include "Graphics/Texture.h"
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/GraphicParameters.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/UniformSource.h"

#include <cstring>

namespace mirel::tm {

namespace {

// Calls `add` with the value a uniform source of T keeps, when `type` is such a source and it keeps one.
template <class T, class F>
void AddHeldValue(const TypeDesc* type, const void* value, F&& add) {
    // The cast below relies on this exact type match, because the value arrives as an untyped
    // pointer.
    if (type != TypeOf<shared_ptr<IUniformSource<T>>>()) return;
    const auto& source = *static_cast<const shared_ptr<IUniformSource<T>>*>(value);
    // A null source, or one that answers null because it keeps no value, adds nothing here; its
    // pointer is already part of the hash through the bytes of the uniform's value.
    if (const T* held = source ? source->GetValuePointer() : nullptr) add(*held);
}

}  // namespace

// FNV-1a over 64-bit words, then the remaining bytes: the pre-draw hashes a
// few kilobytes on every frame.
void PictureFingerprint::AddBytes(const void* data, size_t size) noexcept {
    constexpr uint64_t kPrime = 1099511628211ull;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t hash = m_Hash;
    for (; size >= 8; size -= 8, bytes += 8) {
        uint64_t word;
        // Copied rather than read through a cast pointer, since the data need not be aligned for a
        // 64-bit read.
        std::memcpy(&word, bytes, 8);
        hash = (hash ^ word) * kPrime;
        // A multiplication carries differences only towards the higher bits; this shift brings
        // them back down to the lower ones.
        hash ^= hash >> 29;
    }
    for (; size > 0; --size, ++bytes) hash = (hash ^ *bytes) * kPrime;
    m_Hash = hash;
}

void PictureFingerprint::AddElement(const BaseSGElement& element) noexcept {
    Add(&element);
    Add(element.m_Enabled);
}

void PictureFingerprint::AddText(const CString& text) noexcept {
    // The length goes in front so that neighbouring texts cannot run together: "ab" then "c"
    // differs from "a" then "bc".
    Add(text.Length());
    AddBytes(text.Ptr(), size_t(text.Length()) * sizeof(char16_t));
}

void PictureFingerprint::AddText(const CStringA& text) noexcept {
    Add(text.Length());
    AddBytes(text.Ptr(), size_t(text.Length()));
}

void PictureFingerprint::AddMaterial(const Material* material) noexcept {
    Add(material);
    // A missing material still leaves its null pointer in the hash, so setting or removing one
    // shows.
    if (!material) return;
    Add(material->m_Core.get());
    for (const Material::Uniform& uniform : material->m_Uniforms) {
        Add(uniform.Type);
        const TypeDesc* type = uniform.Value.GetType();
        Add(type);
        // The value's bytes: numbers and colours by value, textures and
        // sources (shared pointers) by identity.
        if (!type) continue;
        const void* value = uniform.Value.GetValuePtr();
        // The raw bytes are hashed, with the size taken from the type description, so two equal
        // values held behind different pointers count as different.
        AddBytes(value, type->size);
        // A source that keeps its value (a picture an animator replaces) by that value.
        AddHeldValue<shared_ptr<Texture>>(type, value, [this](const shared_ptr<Texture>& t) { Add(t.get()); });
        AddHeldValue<shared_ptr<Texture2D>>(type, value, [this](const shared_ptr<Texture2D>& t) { Add(t.get()); });
        AddHeldValue<Color>(type, value, [this](const Color& c) { Add(c); });
        AddHeldValue<float>(type, value, [this](const float& f) { Add(f); });
    }
}

void PictureFingerprint::AddGeo(const Geo* geo) noexcept {
    Add(geo);
    if (!geo) return;
    Add(geo->m_Box);
    // A geometry of some other kind is represented by its address and box alone.
    if (const auto* billboard = dynamic_cast<const Billboard*>(geo)) {
        Add(billboard->m_ImageAlign);
    } else if (const auto* mesh = dynamic_cast<const Mesh*>(geo)) {
        Add(mesh->m_PrimitiveType);
        Add(mesh->m_DrawCount);
        for (const shared_ptr<VertexStream>& stream : mesh->m_Streams) {
            Add(stream.get());
            if (stream) {
                // Buffers enter by address and range. Rewriting the contents of the same buffer
                // therefore does not change this hash.
                Add(stream->m_Buffer.get());
                Add(stream->m_First);
                Add(stream->m_Last);
            }
        }
        if (const IndexStream* indices = mesh->m_Indices.get()) {
            Add(indices->m_Buffer.get());
            Add(indices->m_First);
            Add(indices->m_Number);
        }
    }
}

void PictureFingerprint::AddParameter(const SceneParameter* parameter) noexcept {
    Add(parameter);
    if (!parameter) return;
    Add(parameter->m_Enabled);
    Add(parameter->m_Ignored);
    namespace gp = graphic_parameters;
    // The kind selects the static_cast, so a parameter's GetKind must agree with its concrete
    // class; a mismatch would read fields that are not there.
    switch (ParameterKind(parameter->GetKind())) {
        case ParameterKind::Stencil: {
            const auto& p = static_cast<const gp::Stencil&>(*parameter);
            Add(p.m_Func), Add(p.m_Ref), Add(p.m_Mask), Add(p.m_OpFail), Add(p.m_OpZFail), Add(p.m_OpZPass);
            break;
        }
        case ParameterKind::CullFace: Add(static_cast<const gp::CullFace&>(*parameter).m_Face); break;
        case ParameterKind::DepthTest: {
            const auto& p = static_cast<const gp::DepthTest&>(*parameter);
            Add(p.m_DepthFunc), Add(p.m_ZWrite);
            break;
        }
        case ParameterKind::PrimitiveSize: Add(static_cast<const gp::PrimitiveSize&>(*parameter).m_Size); break;
        case ParameterKind::Viewport: {
            const auto& p = static_cast<const gp::Viewport&>(*parameter);
            Add(p.m_Viewport), Add(p.m_DepthMin), Add(p.m_DepthMax);
            break;
        }
        case ParameterKind::Scissor: Add(static_cast<const gp::Scissor&>(*parameter).m_Scissor); break;
        case ParameterKind::MaterialMode: AddText(static_cast<const gp::MaterialMode&>(*parameter).m_Mode); break;
        case ParameterKind::SortingOrder: Add(static_cast<const gp::SortingOrder&>(*parameter).m_Order); break;
        // The base kind has no fields beyond the two flags added above.
        case ParameterKind::Base: break;
    }
}

void PictureFingerprint::AddLabel(Label& label) noexcept {
    AddElement(label);
    // The text is read through the label's accessor, not from a field, and the label is passed as
    // non-const.
    AddText(label.GetText());
    Add(label.m_Rect);
    Add(label.m_Flags);
    Add(label.m_Font.get());
    AddMaterial(label.m_Material.get());
    AddMaterial(label.m_CursorMaterial.get());
    Add(label.m_CursorShown);
    Add(label.m_CursorPosition);
    // Moved by the drawing while a text scrolls or waits to.
    Add(label.m_AnimateText);
    Add(label.m_TextOffset);
    Add(label.m_ScrollPause);
}

void PictureFingerprint::AddRichText(const RichText& text) noexcept {
    AddElement(text);
    AddText(text.m_Text);
    Add(text.m_Rect);
    Add(text.m_Color);
    Add(text.m_Font.get());
    // The layout counts by address, so its creation changes the hash even when the text stays the
    // same.
    Add(text.m_Layout.get());
    Add(text.m_Align);
    Add(text.m_Clip);
}

void PictureFingerprint::AddAppearance(const Appearance& appearance) noexcept {
    AddElement(appearance);
    AddGeo(appearance.m_Geo.get());
    AddMaterial(appearance.m_Material.get());
}

void PictureFingerprint::AddParametrizator(const Parametrizator& parametrizator) noexcept {
    AddElement(parametrizator);
    // The parameters are hashed in list order, so swapping two of them shows as a change.
    for (const shared_ptr<SceneParameter>& parameter : parametrizator.m_Parameters) AddParameter(parameter.get());
}

void PictureFingerprint::AddBufferCleaner(const BufferCleaner& cleaner) noexcept {
    AddElement(cleaner);
    Add(cleaner.m_Flags);
    Add(cleaner.m_Depth);
    Add(cleaner.m_Color);
    Add(cleaner.m_Stensil);
}

}  // namespace mirel::tm
