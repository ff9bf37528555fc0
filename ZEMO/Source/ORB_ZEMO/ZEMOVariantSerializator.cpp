/*
 * Turns a "type:value" text into a variant: Load splits it at the first colon and picks a reading
 * by the type name. Strings are copied as they stand, "$" colours are looked up in the data
 * source, and the other types handled here go through Converted, which shares one conversion state
 * built from the services and the data source. Any other type goes to the base class with its
 * prefix still attached.
 */
#include "ORB_ZEMO/ZEMOVariantSerializator.h"

#include "Core/Logger.h"
#include "Core/Types.h"
#include "Core/Variant.h"
#include "Engine/Scene/GuiXmlCursor.h"
#include "SceneGraph/UniformSource.h"

#include <utility>

namespace mirel::zemo {

namespace {

// The value part read with the scene loader's conversion of T; `value` is
// what an empty part gives.
template <class T>
tm::variant Converted(const tm::GuiConvertStrategy& strategy, const tm::TDesC8& text, T value) {
    // An empty value skips the conversion, so "int:" yields 0 and "CString:" an empty string, each
    // still stored as T.
    if (!text.IsEmpty()) strategy.Convert(tm::MakeMember("", value), text);
    tm::variant result;
    result.Set(std::move(value));
    return result;
}

}  // namespace

ZEMOVariantSerializator::ZEMOVariantSerializator(const tm::weak_ptr<tm::DataSource>& dataSource,
                                                 tm::IServiceProvider* services)
    : m_DataSource(dataSource), m_Services(services) {}

ZEMOVariantSerializator::~ZEMOVariantSerializator() = default;

tm::variant ZEMOVariantSerializator::Load(const tm::TDesC8& text, tm::IIdToReferenced* ids) {
    const int32_t colon = text.FindChar(':');
    // Without a colon there is no type to choose by, so the whole text becomes a string and the
    // base class is not asked.
    if (colon < 0) {
        tm::variant result;
        result.Set(tm::CStringA(text));
        return result;
    }
    const tm::TDesC8 type = text.Left(colon);
    // Only the first colon divides: "s:a:b" gives type "s" and value "a:b".
    const tm::TDesC8 value = text.Mid(colon + 1);

    if (type == tm::TDesC8("s")) {
        tm::variant result;
        result.Set(tm::CStringA(value));
        return result;
    }
    if (type == tm::TDesC8("Color")) {
        // The empty test has to come first, because value[0] needs a character to read.
        if (value.IsEmpty() || value[0] != '$') return MaterialVariantSerializator::Load(text, ids);
        // A plain colour wins; the object lookup runs only when GetColor fails. With the data
        // source gone, both are skipped and the error below is logged.
        if (tm::DataSource* source = m_DataSource.get()) {
            tm::Color color;
            if (source->GetColor(value, color)) {
                tm::variant result;
                result.Set(color);
                return result;
            }
            using ColorSource = tm::shared_ptr<tm::IUniformSource<tm::Color>>;
            if (ColorSource animated = tm::dynamic_pointer_cast<tm::IUniformSource<tm::Color>>(
                    source->GetObject(value, m_Services, tm::TypeOf<ColorSource>()))) {
                tm::variant result;
                result.Set(std::move(animated));
                return result;
            }
        }
        TMLOG(tm::LogError, "Color ", value, " not found!");
        return MaterialVariantSerializator::Load(text, ids);
    }

    // The strategy is given a pointer to this state, so the state is declared first and outlives
    // it.
    tm::GuiConversionState state(m_Services, m_DataSource);
    const tm::GuiConvertStrategy strategy(&state);
    // The last argument fixes T, and with it the type held by the variant: 0.0f makes "real" a
    // float even for a whole number.
    if (type == tm::TDesC8("int")) return Converted(strategy, value, int32_t(0));
    if (type == tm::TDesC8("real")) return Converted(strategy, value, 0.0f);
    if (type == tm::TDesC8("Vec2")) return Converted(strategy, value, tm::TVec2<float>{});
    if (type == tm::TDesC8("Vec3")) return Converted(strategy, value, tm::TVec3<float>{});
    if (type == tm::TDesC8("Matrix4")) return Converted(strategy, value, tm::TMatrix4<float>{});
    if (type == tm::TDesC8("CString")) return Converted(strategy, value, tm::CString());
    if (type == tm::TDesC8("CStringA")) return Converted(strategy, value, tm::CStringA());
    return MaterialVariantSerializator::Load(text, ids);
}

}  // namespace mirel::zemo
