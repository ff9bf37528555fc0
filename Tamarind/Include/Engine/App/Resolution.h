#pragma once
// tm::Resolution: the screen mode the host chose for the application, its
// screen-size record. Design coordinates are multiplied by ScaleFactor for the
// screen (the scene loader's "S"/"s" values and the back end's image sizes).
// The running application's service provider answers TypeOf<Resolution*>()
// with its current record:
//
//     tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
//     auto* mode = tm::FindService<tm::Resolution>(services);
//     designWidth *= mode ? mode->ScaleFactor.x : 1.0f;  // now in screen pixels
//
// Serialized as five elements in member order ("LogicalSize", "DpiId",
// "ModeId", "Id", "ScaleFactor"), each left out when its text is empty; the
// settings list its modes as items "Resolution".
//
// Main thread; the record does not change while the application runs.

#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"

#include <cstdint>

namespace mirel::tm {

class ISerializator;

struct Resolution {
    TVec2<int32_t> LogicalSize{1920, 1080};  // width and height of the logical screen
    CStringA DpiId = "1080i";                // attribute suffix of scene files
    CStringA ModeId = "3D";                  // configuration name
    CStringA Id = "1920x1080";
    TVec2<float> ScaleFactor{1.0f, 1.0f};    // x, then y

    void Serialize(ISerializator& serializator);
};
TM_TYPE_NAME("struct tm::Resolution", Resolution)

}  // namespace mirel::tm
