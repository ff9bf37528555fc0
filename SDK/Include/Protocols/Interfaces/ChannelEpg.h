#pragma once
// orb::IChannelEpg: the programme guide as the channel model sees it. A
// channel asks it for its programme on air; the application offers it under
// TypeOf<orb::IChannelEpg*>() (orb::AbsoluteEpgService implements it), and the
// channel list hands it every reloaded list.
//
//     auto* epg = tm::FindService<orb::IChannelEpg>(services);
//     tm::shared_ptr<orb::CastsFutureData> onAir = epg ? epg->GetCurrentCast(channel->Id) : nullptr;
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"

#include <vector>

namespace mirel::orb {

class CastsFutureData;
class Channel;

class IChannelEpg : public tm::WeakReferenced {
public:
    using ChannelList = std::vector<tm::shared_ptr<Channel>>;

    ~IChannelEpg() override = default;
    // The cast on air now, or the casts of the current UTC day to pick it from.
    virtual tm::shared_ptr<CastsFutureData> GetCurrentCast(const tm::CStringA& channelId) = 0;
    // Brings the guide in line with the channel list.
    virtual void UpdateChannels(const ChannelList& channels) = 0;
};
TM_TYPE_NAME("class orb::IChannelEpg", IChannelEpg)

}  // namespace mirel::orb
