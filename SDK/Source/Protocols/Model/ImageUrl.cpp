#include "Protocols/Model/ImageUrl.h"

#include "Core/ServiceProvider.h"
#include "Core/TypeDesc.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/Resolution.h"

#include <cmath>
#include <cstdint>

namespace mirel::orb {

namespace {

// The running application's horizontal and vertical scale factors.
tm::TVec2<float> ScreenScaleFactors() {
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    const auto* mode = tm::FindService<const tm::Resolution>(services);
    return mode ? mode->ScaleFactor : tm::TVec2<float>(1.0f, 1.0f);
}

// Half away from zero; sizes from the back end may be huge, so the result is
// held to the int range (NaN gives 0).
int32_t RoundHalfAway(float value) {
    if (std::isnan(value)) return 0;
    const float rounded = value > 0.0f ? value + 0.5f : value - 0.5f;
    if (rounded >= 2147483648.0f) return INT32_MAX;
    if (rounded <= -2147483648.0f) return INT32_MIN;
    return int32_t(rounded);
}

}  // namespace

tm::CStringA FormatImageUrl(int32_t width, int32_t height, bool crop, const tm::TDesC8& urlTemplate) {
    if (urlTemplate.IsEmpty() || width <= 0 || height <= 0) return tm::CStringA();
    const tm::TVec2<float> scale = ScreenScaleFactors();
    float w = 0.0f;
    float h = 0.0f;
    if (crop) {
        w = float(width) * scale.x;
        h = float(height) * scale.y;
    } else {
        const float s = scale.x > scale.y ? scale.y : scale.x;
        w = float(width) * s;
        h = float(height) * s;
    }
    tm::CStringA url(urlTemplate);
    url.Replace("{width}", tm::CStringA::FromInt64(RoundHalfAway(w)));
    url.Replace("{height}", tm::CStringA::FromInt64(RoundHalfAway(h)));
    url.Replace("{crop}", crop ? tm::TDesC8("c") : tm::TDesC8());
    return url;
}

}  // namespace mirel::orb
