/*
 * Looks up a channel by the digits typed so far. FindNext adds a digit, starts the timeout again,
 * searches the sorted number index and tells the subscribers whether a channel matched. When no
 * further digit comes in time, OnTimeout runs the stored action, fires its event and clears the
 * typed text. The index refers to positions in the channel list, so neither may be reordered
 * without the other.
 */
#include "Protocols/Model/ChannelsNumberFinder.h"

#include "Core/TextView.h"
#include "Protocols/Model/Channel.h"
#include "Serialization/Serializator.h"

#include <algorithm>
#include <utility>

namespace mirel::orb {

namespace {

constexpr tm::TDesC8 kFound("OnChannelFinded", 15);
constexpr tm::TDesC8 kNotFound("OnChannelNotFinded", 18);
constexpr tm::TDesC8 kTimeout("OnTimeout", 9);

}  // namespace

ChannelsNumberFinder::ChannelsNumberFinder() : m_Events{kFound, kNotFound, kTimeout} {}

ChannelsNumberFinder::ChannelsNumberFinder(ChannelList channels, tm::shared_ptr<tm::ITimerManager> timers,
                                           tm::Functor onTimeout)
    : m_Channels(std::move(channels)),
      m_Timers(std::move(timers)),
      m_OnTimeout(std::move(onTimeout)),
      m_Events{kFound, kNotFound, kTimeout} {
    m_Numbers.reserve(m_Channels.size());
    // Null channels get no entry, so an entry's place in the index can differ from its channel's
    // place in the list; the stored position links the two.
    for (size_t i = 0; i < m_Channels.size(); ++i)
        if (m_Channels[i]) m_Numbers.push_back(NumberEntry{tm::IntToStringA(m_Channels[i]->Number), int32_t(i)});
    // Text order puts "10" before "2", which suits the search because it compares the same way.
    // The sort is stable so that channels with equal numbers keep their list order.
    std::stable_sort(m_Numbers.begin(), m_Numbers.end(), [](const NumberEntry& a, const NumberEntry& b) {
        return tm::TDesC8::Compare(a.number, b.number) < 0;
    });
}

// m_Timeout is left out: its callback belongs to the other finder, so a copy takes over the typed
// text but has no timeout until its own FindNext.
ChannelsNumberFinder::ChannelsNumberFinder(const ChannelsNumberFinder& other)
    : tm::SerializableToDataSource<ChannelsNumberFinder>(other),
      m_Channels(other.m_Channels),
      m_Numbers(other.m_Numbers),
      m_CurrentNumber(other.m_CurrentNumber),
      m_Timers(other.m_Timers),
      m_OnTimeout(other.m_OnTimeout),
      m_Events(other.m_Events) {}

ChannelsNumberFinder::~ChannelsNumberFinder() = default;

const tm::TypeDesc* ChannelsNumberFinder::GetType() const { return tm::TypeOf<ChannelsNumberFinder>(); }

void ChannelsNumberFinder::Serialize(tm::ISerializator& s) {
    s.Process(tm::MakeMember("Name", m_Name, tm::MemberFlags::Attribute));
    s.Process(tm::MakeMember("CurrentNumber", m_CurrentNumber, tm::MemberFlags::Attribute));
}

tm::Functor ChannelsNumberFinder::GetFunctor(const tm::TDesC8& name) {
    const tm::weak_ptr<ChannelsNumberFinder> self(this);
    if (name == tm::TDesC8("Reset")) return tm::MakeWeakMemberFunctor(self, &ChannelsNumberFinder::Reset);
    const tm::SplitResult parts = tm::Split(name, ':');
    if (parts.head == tm::TDesC8("FindNext"))
        return tm::MakeWeakMemberFunctor(self, &ChannelsNumberFinder::FindNext, tm::ParseInt(parts.tail));
    return nullptr;
}

tm::shared_ptr<tm::SceneDataProvider> ChannelsNumberFinder::GetItem(const tm::TDesC8& name) {
    if (name == tm::TDesC8("CurrentChannel")) return FindCurrent();
    return nullptr;
}

tm::shared_ptr<tm::Future> ChannelsNumberFinder::GetEvent(const tm::TDesC8& name) { return m_Events.GetEvent(name); }

tm::shared_ptr<Channel> ChannelsNumberFinder::FindCurrent() const {
    if (m_CurrentNumber.IsEmpty()) return nullptr;
    // The first of equal texts: the earliest in the channel list.
    const auto it = std::lower_bound(m_Numbers.begin(), m_Numbers.end(), m_CurrentNumber,
                                     [](const NumberEntry& entry, const tm::CStringA& number) {
                                         return tm::TDesC8::Compare(entry.number, number) < 0;
                                     });
    // lower_bound may stop at a larger text: "1" typed with just "12" in the index lands on "12"
    // and must be refused.
    if (it == m_Numbers.end() || it->number != m_CurrentNumber) return nullptr;
    return m_Channels[size_t(it->index)];
}

tm::shared_ptr<Channel> ChannelsNumberFinder::FindNext(int32_t n) {
    // A finder without timer service has no timeout.
    if (m_Timers)
        m_Timeout = m_Timers->AddTimer(
            tm::MakeWeakMemberFunctor(tm::weak_ptr<ChannelsNumberFinder>(this), &ChannelsNumberFinder::OnTimeout),
            kTimeoutMs);
    // 1 and then 2 make "12". The timeout is already set here, so a subscriber that calls Reset
    // during the event clears it as well.
    m_CurrentNumber.Append(tm::IntToStringA(n));
    tm::shared_ptr<Channel> channel = FindCurrent();
    m_Events.FireEvent(channel ? kFound : kNotFound, tm::share<tm::SceneDataProvider>(this));
    return channel;
}

void ChannelsNumberFinder::Reset() {
    m_CurrentNumber.Empty();
    m_Timeout.reset();
}

void ChannelsNumberFinder::OnTimeout() {
    // The action and the subscribers may release the finder.
    const tm::weak_ptr<ChannelsNumberFinder> self(this);
    const tm::Functor action = m_OnTimeout;
    action();
    if (self.expired()) return;
    m_Events.FireEvent(kTimeout, tm::share<tm::SceneDataProvider>(this));
    if (self.expired()) return;
    // Last, so that the action and the subscribers can still read the typed number and its
    // channel.
    Reset();
}

}  // namespace mirel::orb
