#pragma once
// Stands in for the running application's service provider while it lives,
// answering only the screen-size record with the given scale factors:
//
//     ScreenScale screen(1.5f, 1.0f);
//     EXPECT_EQ(orb::FormatImageUrl(101, 50, true, "{width}"), "152");
//
// Restores no earlier provider: one at a time. Main thread only.

#include "Core/ServiceProvider.h"
#include "Core/TypeDesc.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/Resolution.h"

namespace mirel {

class ScreenScale final : public tm::IServiceProvider {
public:
    ScreenScale(float sx, float sy) {
        resolution.ScaleFactor = tm::TVec2<float>(sx, sy);
        tm::SetApplicationServiceProvider(this);
    }
    ~ScreenScale() override { tm::ClearApplicationServiceProvider(); }
    ScreenScale(const ScreenScale&) = delete;
    ScreenScale& operator=(const ScreenScale&) = delete;

    void* GetService(const tm::TypeDesc* type) override {
        return type == tm::TypeOf<tm::Resolution*>() ? &resolution : nullptr;
    }

    tm::Resolution resolution;
};

}  // namespace mirel
