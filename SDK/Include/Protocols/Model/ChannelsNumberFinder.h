#pragma once
// orb::ChannelsNumberFinder: turns digits typed on the remote into a channel.
// Each digit is appended to the number typed so far and the channel whose
// number reads exactly like it is looked up at once; two seconds after the
// last digit the entry times out and starts again. The skin drives it by
// name: the functors "FindNext:<digit>" and "Reset", the item
// "CurrentChannel", the text "CurrentNumber" and the events
// "OnChannelFinded", "OnChannelNotFinded" and "OnTimeout".
//
//     tm::shared_ptr<orb::ChannelsNumberFinder> finder(
//         new orb::ChannelsNumberFinder(model->Channels, timers, nullptr));
//     finder->GetFunctor("FindNext:7")();  // fires "OnChannelFinded" or "OnChannelNotFinded"
//
// Main thread only.

#include "Core/CyclicTimer.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/EventDataProvider.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>
#include <vector>

namespace mirel::orb {

class Channel;

class ChannelsNumberFinder : public tm::SerializableToDataSource<ChannelsNumberFinder> {
public:
    using ChannelList = std::vector<tm::shared_ptr<Channel>>;

    // Milliseconds from the last digit to the end of the entry.
    static constexpr uint32_t kTimeoutMs = 2000;

    // No channels, no timer service (no timeout), no timeout action.
    ChannelsNumberFinder();
    // Builds the number table over `channels`, as they are now. `onTimeout` may be null.
    ChannelsNumberFinder(ChannelList channels, tm::shared_ptr<tm::ITimerManager> timers, tm::Functor onTimeout);
    // The same channels, timer service and action; the table, the typed
    // number and the events are copied; no timeout is running.
    ChannelsNumberFinder(const ChannelsNumberFinder& other);
    ~ChannelsNumberFinder() override;

    // ---- tm::ISerializable ----
    ChannelsNumberFinder* GetSerializedObject() override { return this; }
    tm::TDesC8 GetClassName() const override { return "ChannelsNumberFinder"; }
    const tm::TypeDesc* GetType() const override;
    using tm::DataSource::GetType;
    // "Name" and "CurrentNumber", attributes.
    void Serialize(tm::ISerializator& serializator) override;

    // ---- tm::DataSource ----
    // "FindNext:<n>" and "Reset"; they hold the finder weakly.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // "CurrentChannel".
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;

    // Restarts the timeout, appends the decimal text of `n` to the typed
    // number, fires "OnChannelFinded" or "OnChannelNotFinded" and gives the
    // channel found, or none.
    tm::shared_ptr<Channel> FindNext(int32_t n);
    // Empties the typed number and stops the timeout; fires nothing.
    void Reset();
    // The channel whose number text is the typed number; none while it is empty.
    tm::shared_ptr<Channel> FindCurrent() const;

    const tm::CStringA& GetCurrentNumber() const noexcept { return m_CurrentNumber; }

private:
    struct NumberEntry {
        tm::CStringA number;  // decimal text of the channel's number; "-1" without one
        int32_t index = 0;    // into the channel list
    };

    void OnTimeout();

    ChannelList m_Channels;
    // Ordered by number text; equal texts keep the channel-list order.
    std::vector<NumberEntry> m_Numbers;
    tm::CStringA m_CurrentNumber;
    tm::shared_ptr<tm::ITimerManager> m_Timers;
    tm::shared_ptr<tm::CyclicTimer> m_Timeout;
    tm::Functor m_OnTimeout;
    tm::data_provider::EventDataProvider m_Events;
};
TM_TYPE_NAME("class orb::ChannelsNumberFinder", ChannelsNumberFinder)

}  // namespace mirel::orb
