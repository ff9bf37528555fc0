/*
 * Turns player callbacks into analytics events and forwards screen tags and profiles to a list of
 * senders. OnPlayerStart records title, category and start time; OnPlayerStop uses them to report
 * the minutes watched and then clears them. Senders are held weakly, and those already gone are
 * skipped.
 */
#include "ORB_ZEMO/Player/HaldenAnalyticsListener.h"

#include <string>
#include <utility>

namespace mirel::zemo {

HaldenAnalyticsListener::~HaldenAnalyticsListener() = default;

void HaldenAnalyticsListener::GoIdle() {
    m_Name = tm::CStringA();
    m_Category = tm::CStringA();
    m_Minutes = 0;
    m_Start = tm::UtcTime(0);
}

void HaldenAnalyticsListener::SendEvent(const orb::IAnalyticsSender::TagParameters& event) {
    // A sender may add or drop senders while it is called.
    const std::vector<tm::weak_ptr<orb::IAnalyticsSender>> senders = m_Senders;
    for (const auto& weak : senders) {
        if (const tm::shared_ptr<orb::IAnalyticsSender> sender = weak.lock()) {
            const orb::IAnalyticsSender::TagParameters copy = event;
            sender->SendEvent(tm::CStringA(), copy);
        }
    }
}

void HaldenAnalyticsListener::OnPlayerStart(const tm::CStringA& title, const tm::CStringA&, bool isChannel) {
    // A start without a preceding stop drops the earlier session, with no "Streaming" event for
    // it.
    GoIdle();
    m_Name = title;
    m_Start = tm::UtcTime();
    m_Category = tm::CStringA(isChannel ? "Channels" : "VOD");
    SendEvent({{"Category", m_Category}, {"Action", "Play"}, {"Label", m_Name}});
}

void HaldenAnalyticsListener::OnPlayerStop() {
    // A zero start time means nothing is playing, so a stop that follows a completion sends no
    // second event.
    if (m_Start.seconds == 0) {
        GoIdle();
        return;
    }
    const int64_t seconds = tm::UtcTime() - m_Start;
    // Whole minutes, rounded down: 150 seconds report 2, and 59 seconds report nothing.
    m_Minutes = int32_t(seconds / 60);
    if (m_Minutes > 0) {
        const std::string value = std::to_string(m_Minutes);
        SendEvent({{"Category", m_Category},
                   {"Action", "Streaming"},
                   {"Label", m_Name},
                   {"Value", tm::CStringA(value.data(), int32_t(value.size()))}});
    }
    GoIdle();
}

void HaldenAnalyticsListener::OnPlayerCompletion() {
    OnPlayerStop();
}

void HaldenAnalyticsListener::OnTagScreen(const tm::CStringA& tag) {
    const std::vector<tm::weak_ptr<orb::IAnalyticsSender>> senders = m_Senders;
    for (const auto& weak : senders)
        if (const tm::shared_ptr<orb::IAnalyticsSender> sender = weak.lock()) sender->TagScreen(tag);
}

void HaldenAnalyticsListener::OnProfileChanged(const orb::AnalyticsUserInfo& info) {
    const std::vector<tm::weak_ptr<orb::IAnalyticsSender>> senders = m_Senders;
    for (const auto& weak : senders)
        if (const tm::shared_ptr<orb::IAnalyticsSender> sender = weak.lock()) sender->SetProfile(info);
}

void HaldenAnalyticsListener::AddSender(tm::weak_ptr<orb::IAnalyticsSender> sender) {
    // There is no check for duplicates: a sender added twice is called twice.
    m_Senders.push_back(std::move(sender));
}

}  // namespace mirel::zemo
