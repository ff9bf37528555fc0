/*
 * Turns variants into text and back, as a type prefix, a colon and the value, so that the integer
 * 5 becomes "int:5". Save chooses the prefix by the variant's type and Load chooses the type by
 * the prefix, so a type added to one needs its match in the other. Textures and cube maps are
 * written as reference ids, which the tables passed by the caller translate. Text without a colon
 * loads as a CStringA, the form that Material::SetCore has the uniform factory convert.
 */
#include "Graphics/MaterialVariantSerializator.h"

#include "Core/Types.h"
#include "Core/Variant.h"
#include "Graphics/CubeMap.h"
#include "Graphics/Texture.h"
#include "Serialization/Serializator.h"
#include "Serialization/TextForms.h"

namespace mirel::tm {

namespace {

CStringA Typed(const char* prefix, const TDesC8& text) {
    CStringA out(prefix);
    out.Append(text);
    return out;
}

// The texture's reference id in the document, signed decimal.
template <class T>
CStringA TextureText(const char* prefix, const variant& value, IReferencedToId* ids) {
    // A null texture or a missing table both end as kNoId, so the prefix is still written and the
    // type survives.
    T* texture = variant_cast<shared_ptr<T>>(value).get();
    const uint32_t id = texture && ids ? ids->GetId(share<Referenced>(texture)) : IReferencedToId::kNoId;
    // The cast makes large ids print as negative numbers: 4294967295 is written as -1.
    return Typed(prefix, CStringA::FromInt64(int32_t(id)).Des());
}

// What the reference table declares under the id, held as a T (null when
// there is none or it is no T).
template <class T>
variant TextureValue(const TDesC8& id, IIdToReferenced* ids) {
    // Without a table the object stays null, and the variant then holds a null pointer of type T.
    // That is not an empty variant: it still has a type.
    shared_ptr<Referenced> object;
    if (ids) ids->Find(object, id);
    return variant(shared_ptr<T>(dynamic_cast<T*>(object.get())));
}

template <class T>
variant Parsed(const TDesC8& text, int32_t (*parse)(const TDesC8&, T&)) {
    // Starting from T{} gives a defined value to whatever the parser leaves unwritten.
    T value{};
    parse(text, value);
    return variant(value);
}

}  // namespace

MaterialVariantSerializator::~MaterialVariantSerializator() = default;

// An empty variant gives empty text, and so does a type without a branch here, such as a uniform
// source. The declared pointer type counts, not the object's class: a Texture2D held as
// shared_ptr<Texture> is saved under "Texture:".
CStringA MaterialVariantSerializator::Save(const variant& value, IReferencedToId* ids) {
    const TypeDesc* type = value.GetType();
    if (!type) return CStringA();
    if (type == TypeOf<int32_t>()) return Typed("int:", ValueToText(variant_cast<int32_t>(value)).Des());
    if (type == TypeOf<float>()) return Typed("real:", CStringA::FromFloat(variant_cast<float>(value)).Des());
    if (type == TypeOf<Color>()) {
        const uint32_t packed = variant_cast<Color>(value).value;
        CStringA digits = CStringA::FromHex(packed);
        // Six digits or fewer would read back opaque: a transparent colour keeps all eight.
        if ((packed >> 24) == 0) {
            // For 0x00123456 the digits are "123456", so two zeros go in front and the text
            // becomes "Color:00123456".
            CStringA padded;
            while (padded.Des().Length() + digits.Des().Length() < 8) padded.Append('0');
            padded.Append(digits.Des());
            digits = padded;
        }
        return Typed("Color:", digits.Des());
    }
    if (type == TypeOf<TVec2<float>>())
        return Typed("Vec2:", CStringA::FromVec2(variant_cast<TVec2<float>>(value)).Des());
    if (type == TypeOf<TVec3<float>>())
        return Typed("Vec3:", CStringA::FromVec3(variant_cast<TVec3<float>>(value)).Des());
    if (type == TypeOf<TVec4<float>>())
        return Typed("Vec4:", CStringA::FromVec4(variant_cast<TVec4<float>>(value)).Des());
    if (type == TypeOf<TQuat<float>>())
        return Typed("Quat:", CStringA::FromVec4(variant_cast<TQuat<float>>(value)).Des());
    if (type == TypeOf<TMatrix4<float>>())
        return Typed("Matrix4:", CStringA::FromMatrix4(variant_cast<TMatrix4<float>>(value)).Des());
    if (type == TypeOf<CStringA>()) return Typed("CStringA:", variant_cast<CStringA>(value).Des());
    if (type == TypeOf<CString>()) return Typed("CString:", ValueToText(variant_cast<CString>(value)).Des());
    if (type == TypeOf<shared_ptr<Texture>>()) return TextureText<Texture>("Texture:", value, ids);
    if (type == TypeOf<shared_ptr<Texture2D>>()) return TextureText<Texture2D>("Texture2D:", value, ids);
    if (type == TypeOf<shared_ptr<CubeMap>>()) return TextureText<CubeMap>("CubeMap:", value, ids);
    return CStringA();
}

variant MaterialVariantSerializator::Load(const TDesC8& text, IIdToReferenced* ids) {
    // The first colon splits the text, so later ones belong to the value: "CStringA:a:b" gives
    // "a:b".
    const int32_t colon = text.FindChar(':');
    if (colon < 0) return variant(CStringA(text));
    const TDesC8 prefix = text.Left(colon);
    const TDesC8 rest = text.Mid(colon + 1);
    if (prefix == TDesC8("int")) return variant(ParseInt(rest));
    if (prefix == TDesC8("real")) return variant(ParseFloat(rest));
    if (prefix == TDesC8("Color")) return Parsed<Color>(rest, &TextToValue);
    if (prefix == TDesC8("Vec2")) return Parsed<TVec2<float>>(rest, &TextToValue);
    if (prefix == TDesC8("Vec3")) return Parsed<TVec3<float>>(rest, &ParseFloat3);
    if (prefix == TDesC8("Vec4")) return Parsed<TVec4<float>>(rest, &ParseFloat4);
    if (prefix == TDesC8("Quat")) return Parsed<TQuat<float>>(rest, &ParseFloat4);
    if (prefix == TDesC8("Matrix4")) return Parsed<TMatrix4<float>>(rest, &ParseMatrix4);
    // This text is decoded from UTF-8, while a CStringA below takes the characters as they stand.
    if (prefix == TDesC8("CString")) return variant(CString::FromUtf8(rest));
    if (prefix == TDesC8("CStringA")) return variant(CStringA(rest));
    if (prefix == TDesC8("Texture")) return TextureValue<Texture>(rest, ids);
    if (prefix == TDesC8("Texture2D")) return TextureValue<Texture2D>(rest, ids);
    if (prefix == TDesC8("CubeMap")) return TextureValue<CubeMap>(rest, ids);
    // An unknown prefix gives an empty variant, which SetCore replaces with the core's default.
    return variant();
}

}  // namespace mirel::tm
