#pragma once
// tm::IVideoPreviewFactory: where a video track gets the live preview track of
// a channel. The back end's web content cache implements it:
//
//     auto* factory = tm::FindService<tm::IVideoPreviewFactory>(services);
//     tm::VideoPreviewRequest request;
//     request.ChannelId = "ch1";
//     tm::shared_ptr<tm::IAnimaTrack> preview = factory->CreatePreview(request);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"

#include <cstdint>

namespace mirel::tm {

class IAnimaTrack;

// What a video track asks for: the channel and what the factory may need to
// pick or size its preview.
struct VideoPreviewRequest {
    CStringA ChannelId;
    CStringA ContentKind = "channels";
    CStringA BitrateVariant;  // the read-only setting "LivePreviewBitrateVariant"
    CStringA VideoStream;     // the channel's stream text
    CStringA IconUrl;         // the channel's first icon; empty when it has none
    int32_t ScreenWidth = 0;
    int32_t ScreenHeight = 0;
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
