// Screen scaling of design values and the choice of a picture for a tile.

#include "CalculatorFunctionsSupport.h"
#include "Core/ServiceProvider.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/ValueConversions.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/Resolution.h"
#include "Protocols/Halden/CalculatorFunctions.h"
#include "Protocols/Model/ImageUrl.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace mirel::orb {

namespace {

using calculator_private::ProviderPtr;
using tm::tm_private::HeldValue;

// An entry replaces the one held when its shape is closer by more than this.
constexpr double kCloserBy = 0.05;

// The running application's horizontal and vertical scale factors (1, 1 without one).
tm::TVec2<float> ScreenScaleFactors() {
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    const auto* mode = tm::FindService<const tm::Resolution>(services);
    return mode ? mode->ScaleFactor : tm::TVec2<float>(1.0f, 1.0f);
}

// Half away from zero in single precision, the fraction dropped.
float RoundScaled(float value) { return std::trunc(value > 0.0f ? value + 0.5f : value - 0.5f); }

// The rounded value as int, held to the int range (NaN gives 0).
int32_t ToInt(float value) {
    // The range test needs 64 bits, since converting an out-of-range float straight to int32_t is
    // undefined. 3e9 arrives here as 3000000000 and leaves as INT32_MAX.
    const int64_t v = tm::tm_private::TruncateToInt64(value);
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

}  // namespace

// Matches by substring, so the kind "poster" also takes an entry of type "wide_poster". Entries
// without a "type" are left out, and the others keep their order.
tm::shared_ptr<tm::data_provider::ElementsArray> FilterImagesByType(const ProviderPtr& images, const tm::TDesC8& kind) {
    tm::shared_ptr<tm::data_provider::ElementsArray> chosen = tm::data_provider::ElementsArray::Create();
    calculator_private::ForEachItem(images, [&](const ProviderPtr& entry) {
        tm::CStringA type;
        if (entry->GetStringId("type", type) && type.Des().Find(kind) >= 0) chosen->m_Elements.push_back(entry);
    });
    return chosen;
}

// Picks the entry whose shape is nearest to width / height, with width as the second criterion,
// and fills its URL template with the size to request. The result is the empty text for a null
// list or when no entry can be chosen.
tm::CStringA FindBestImageUrl(const ProviderPtr& images, const tm::TDesC8& kind, bool crop, float width,
                              float height) {
    if (!images) return tm::CStringA();
    // With a height of 0 the shape is infinite or NaN; both tests in the loop then fail for every
    // entry and the result is empty.
    const float shape = width / height;
    ProviderPtr candidates = images;
    if (!kind.IsEmpty()) {
        tm::shared_ptr<tm::data_provider::ElementsArray> ofKind = FilterImagesByType(images, kind);
        // When no entry is of the kind, the whole list stays in play: a picture of another kind is
        // preferred to none.
        if (!ofKind->m_Elements.empty()) candidates = ofKind;
    }

    // The first entry with usable sizes gets in through the second test of the loop, because
    // FLT_MAX less its difference exceeds kCloserBy. The first test cannot admit it, as no width
    // is above FLT_MAX.
    float heldDifference = FLT_MAX;
    float heldWidth = FLT_MAX;
    float heldHeight = FLT_MAX;
    tm::CStringA address;
    calculator_private::ForEachItem(candidates, [&](const ProviderPtr& candidate) {
        // The sizes and the template may sit on an inner item; without one, the candidate itself
        // is read.
        ProviderPtr entry = candidate->GetItem(tm::TDesC8());
        if (!entry) entry = candidate;
        float h = 0.0f;
        float w = 0.0f;
        if (!entry->GetReal("original_height", h) || !entry->GetReal("original_width", w)) return;
        const float difference = std::fabs(w / h - shape);
        // A slightly closer shape wins only if the picture is also wider; a clearly closer one
        // wins at any width. With 0.10 held, a difference of 0.08 needs more width, while 0.04
        // replaces it regardless. The outcome therefore depends on the list order.
        if ((difference < heldDifference && w > heldWidth) || double(heldDifference) - double(difference) > kCloserBy) {
            heldWidth = w;
            heldHeight = h;
            heldDifference = difference;
            entry->GetStringId("url_template", address);
        }
    });
    if (address.IsEmpty()) return tm::CStringA();

    // Shrinks the request to fit inside the picture while keeping its shape. For 1200x600 and a
    // picture of 1000x400, the width step gives 1000x500 and the height step 800x400. The second
    // step only lowers the width, so the first limit still holds.
    if (crop) {
        if (width > heldWidth) {
            width = heldWidth;
            height = heldWidth / shape;
        }
        if (height > heldHeight) {
            width = heldHeight * shape;
            height = heldHeight;
        }
    }
    return FormatImageUrl(ToInt(width), ToInt(height), crop, address);
}

namespace calculator_private {

// The result has the type of the argument. At factors (1.5, 1.25) the vector (10, 10) becomes (15,
// 13), since 12.5 rounds away from zero.
tm::variant& VDoScale(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VDoScale", number_of_arguments == 1);
    const tm::variant& value = arguments[0];
    const tm::TVec2<float> scale = ScreenScaleFactors();
    // A single number has no axis, so it takes the smaller factor and does not outgrow either
    // direction: 10 becomes 13 at (1.5, 1.25).
    const float smaller = scale.x < scale.y ? scale.x : scale.y;
    if (const auto* v = HeldValue<tm::TVec2<float>>(value)) {
        result = tm::TVec2<float>(RoundScaled(v->x * scale.x), RoundScaled(v->y * scale.y));
    } else if (const auto* v = HeldValue<tm::TVec2<int32_t>>(value)) {
        result =
            tm::TVec2<int32_t>(ToInt(RoundScaled(float(v->x) * scale.x)), ToInt(RoundScaled(float(v->y) * scale.y)));
    } else if (const auto* v = HeldValue<int32_t>(value)) {
        result = ToInt(RoundScaled(float(*v) * smaller));
    } else if (const auto* v = HeldValue<float>(value)) {
        result = RoundScaled(*v * smaller);
    } else {
        // Values of other types, such as texts, pass through unchanged.
        result = value;
    }
    return result;
}

// Fills a template the caller already has, without choosing among pictures. The fourth argument,
// crop, is optional and counts as false when absent.
tm::variant& VImageUrl(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VImageUrl", number_of_arguments >= 3 && number_of_arguments < 5);
    const tm::CStringA urlTemplate = arguments[0].ToCStringA();
    // The sizes as int: the low 32 bits of the 64-bit values.
    const auto width = int32_t(tm::tm_private::VariantToInt64(arguments[1]));
    const auto height = int32_t(tm::tm_private::VariantToInt64(arguments[2]));
    const bool crop = number_of_arguments > 3 && tm::tm_private::IsTrue(arguments[3]);
    result = FormatImageUrl(width, height, crop, urlTemplate);
    return result;
}

// Takes the list, width and height, then optionally crop and kind.
tm::variant& VFindImageUrl(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VFindImageUrl", number_of_arguments >= 3 && number_of_arguments < 6);
    const ProviderPtr& images = ListArgument(arguments[0]);
    const float width = tm::tm_private::VariantToReal(arguments[1]);
    const float height = tm::tm_private::VariantToReal(arguments[2]);
    const bool crop = number_of_arguments > 3 && tm::tm_private::IsTrue(arguments[3]);
    // A fifth argument that does not hold a CStringA is ignored, and pictures of every kind
    // compete.
    const tm::CStringA* kind = number_of_arguments > 4 ? HeldValue<tm::CStringA>(arguments[4]) : nullptr;
    result = images ? FindBestImageUrl(images, kind ? kind->Des() : tm::TDesC8(), crop, width, height) : tm::CStringA();
    return result;
}

}  // namespace calculator_private

}  // namespace mirel::orb
