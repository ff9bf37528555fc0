#pragma once
// tm::StreamInfo: what the player asks the back end to play, a plain value
// record copied member by member:
//
//     tm::StreamInfo info;
//     info.type = "channels";
//     info.id = "42";
//     handle = streamService->RequestStream(info, onStream, onError);
//
// Main thread only.

#include "Core/String.h"
#include "Core/TypeDesc.h"

#include <cstdint>

namespace mirel::tm {

struct StreamInfo {
    CStringA id;    // the resource id (for channels the channel id)
    CStringA type;  // the resource kind, the first path element of the stream request ("channels", ...)
    CStringA reservedText1;  // the reserved members travel to the stream service unchanged
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int64_t reservedInt1 = 0;
    int64_t reservedInt2 = 0;
    CStringA reservedText2;
    CStringA name;
    CString title;
    CStringA lang;
    CStringA protocol;        // empty: the back end's default
    CStringA drm;             // empty: the back end's default
    CStringA connectionType;  // empty or "unknown": none is named
    int32_t reservedInt3 = 0;
    int32_t allowMulticast = 1;  // 0: never over multicast
};
TM_TYPE_NAME("struct tm::StreamInfo", StreamInfo)

}  // namespace mirel::tm
