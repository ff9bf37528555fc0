#pragma once
// tm::IVideoPreviewFactory: where a video track gets the live preview track of
// a channel. The back end's web content cache implements it:
//
//     auto* factory = static_cast<IVideoPreviewFactory*>(services->GetService(TypeOf<IVideoPreviewFactory*>()));
//     shared_ptr<IAnimaTrack> preview = factory->CreatePreview({"ch1", 0, -1});
//
// Main thread only.

#include <cstdint>

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"

namespace mirel::tm {

class IAnimaTrack;

// What a video track asks for.
struct VideoPreviewRequest {
    CStringA ChannelId;
    int32_t ForceCreateTexture = 0;
    int32_t TimeOffset = -1;  // milliseconds, as the preview track's TimeOffset
};

class IVideoPreviewFactory {
public:
    virtual ~IVideoPreviewFactory() = default;
    // The channel's preview track, or none.
    virtual shared_ptr<IAnimaTrack> CreatePreview(const VideoPreviewRequest& request) = 0;
};
TM_TYPE_NAME("class tm::IVideoPreviewFactory", IVideoPreviewFactory)

}  // namespace mirel::tm
