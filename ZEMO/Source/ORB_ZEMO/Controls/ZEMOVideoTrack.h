#pragma once
// zemo::ZEMOVideoTrack: a texture track that shows a channel's live picture
// on a tile. At start it asks the video tile cache's track source for the
// preview track of the channel "ChannelId" names, moves that track onto the
// cache's shared clock, and from then on forwards its value:
//
//     <Variable Member="Texture"><Track ClassName="ZEMOVideoTrack" ChannelId="ch1" TimeOffset="-1"/></Variable>
//
// Clones share the inner track. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "ORB_ZEMO/Controls/ForwardingTextureTrack.h"
#include "SceneGraph/VideoPreviewFactory.h"

#include <cstdint>

namespace mirel::zemo {

// What a video track asks the tile cache's track source for.
using VideoTileRequest = tm::VideoPreviewRequest;

// The inner track is the forwarded source.
class ZEMOVideoTrack : public ForwardingTextureTrack {
public:
    ZEMOVideoTrack();
    // The same keys and the same inner track.
    ZEMOVideoTrack(const ZEMOVideoTrack& other);
    ~ZEMOVideoTrack() override;

    tm::TDesC8 GetClassName() const override { return "ZEMOVideoTrack"; }
    const tm::TypeDesc* GetType() const override;
    // The track's keys, then "ChannelId", "ForceCreateTexture", "TimeOffset" (attributes).
    void Serialize(tm::ISerializator& serializator) override;

    // The time step of the inner track, or of this track while there is none.
    bool UpdateTime(float timeStep, int32_t frameId) override;
    // Makes the inner track; without a matching channel the track stays without value.
    void Start(tm::IServiceProvider* services) override;
    tm::shared_ptr<tm::IAnimaTrack> Clone() override;

    const tm::shared_ptr<tm::IAnimaTrack>& GetInnerTrack() const noexcept { return m_Source; }

    tm::CStringA ChannelId;
    int32_t ForceCreateTexture = 0;
    int32_t TimeOffset = -1;
};
TM_TYPE_NAME("class zemo::ZEMOVideoTrack", ZEMOVideoTrack)

}  // namespace mirel::zemo
