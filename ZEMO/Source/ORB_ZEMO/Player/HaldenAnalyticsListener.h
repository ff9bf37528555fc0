#pragma once
// zemo::HaldenAnalyticsListener: the analytics service that turns playback
// into category/action/label/value events ("Play" at the start, "Streaming"
// with the whole minutes watched at the stop) and hands them, with screen tags
// and profile changes, to its senders:
//
//     auto listener = tm::make_shared<zemo::HaldenAnalyticsListener>();
//     listener->AddSender(tm::weak_ptr<orb::IAnalyticsSender>(sender.get()));
//     dispatcher->AddListener(listener);
//
// Main thread only.

#include "Core/UtcTime.h"
#include "Protocols/Interfaces/AnalyticsListener.h"
#include "Protocols/Interfaces/AnalyticsSender.h"

#include <vector>

namespace mirel::zemo {

class HaldenAnalyticsListener : public orb::IAnalyticsService {
public:
    HaldenAnalyticsListener() = default;
    ~HaldenAnalyticsListener() override;

    void OnPlayerStart(const tm::CStringA& title, const tm::CStringA& secondText, bool isChannel) override;
    void OnPlayerStop() override;
    void OnPlayerCompletion() override;
    void OnTagScreen(const tm::CStringA& tag) override;
    void OnProfileChanged(const orb::AnalyticsUserInfo& info) override;
    void AddSender(tm::weak_ptr<orb::IAnalyticsSender> sender) override;

private:
    void GoIdle();
    void SendEvent(const orb::IAnalyticsSender::TagParameters& event);

    tm::CStringA m_Name;
    int32_t m_Minutes = 0;
    tm::UtcTime m_Start{0};
    tm::CStringA m_Category;
    std::vector<tm::weak_ptr<orb::IAnalyticsSender>> m_Senders;
};

}  // namespace mirel::zemo
