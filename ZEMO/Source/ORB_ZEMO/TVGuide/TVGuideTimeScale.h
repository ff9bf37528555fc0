#pragma once
// The TV-guide grid's decorations along its time axis: the now marker
// ("Timeline"), one "TimeElement" label per half hour in "TimePort", and one
// "DateElement" label per day of the guide period in "DayPort", which slides
// so that the focus time's day sits in its middle. Labels carry a
// zemo::TimeProvider as data. The grid owns one and drives it:
//
//     scale->MakeDayLabels(model->EpgPeriodStart, model->EpgPeriodEnd);   // at Init
//     scale->UpdateTimeScale(windowStart, now, focused, channels > 0);   // every relayout
//     scale->UpdateDayStrip(scale->HasCurrentDay() ? focusTime : windowStart);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/UtcTime.h"
#include "DataProvider/SceneDataProvider.h"
#include "SceneGraph/BaseSGElement.h"

#include <cstdint>
#include <map>
#include <vector>

namespace mirel::tm {
class AnimaControl;
class Animator;
class Generator;
}  // namespace mirel::tm

namespace mirel::zemo {

// One time of the guide as labels read it: string "Time" (local HH:MM),
// string "Date" (the relative day) and real "IsOdd" (1.0 on a whole UTC hour).
class TimeProvider : public tm::SceneDataProvider {
public:
    explicit TimeProvider(tm::UtcTime time);
    ~TimeProvider() override;

    tm::TDesC8 GetClassName() const override { return "TimeProvider"; }
    const tm::TypeDesc* GetType() const override;
    tm::TDesC8 GetType() override { return "TimeProvider"; }
    void Serialize(tm::ISerializator&) override {}

    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    bool GetReal(const tm::TDesC8& name, float& value) override;
    using tm::SceneDataProvider::GetReal;
    using tm::SceneDataProvider::GetString;

    tm::UtcTime GetTime() const noexcept { return m_Time; }

private:
    tm::UtcTime m_Time;
    int32_t m_WholeHour;
};
TM_TYPE_NAME("class zemo::TimeProvider", TimeProvider)

class TVGuideTimeScale : public tm::Referenced {
public:
    // What the grid read at its Init: its Root clone (holding "Casts",
    // "Timeline", "TimePort" and, optionally, "DayPort"), its generator (the
    // label templates), its own animator and control (for the day strip's
    // slide), PixelInSeconds, ChannelIconLen, UnfocusedTimelineDisableOffset
    // and the right-to-left flag.
    struct Setup {
        tm::shared_ptr<tm::BaseSGElement> root;
        tm::shared_ptr<tm::Generator> generator;
        tm::shared_ptr<tm::Animator> animator;
        tm::shared_ptr<tm::AnimaControl> control;
        float pixelInSeconds = 0.0f;
        int32_t channelIconLen = 0;
        float unfocusedOffset = 0.0f;
        bool rightToLeft = false;
    };

    explicit TVGuideTimeScale(const Setup& setup);
    ~TVGuideTimeScale() override;

    // One "DateElement" per day start from `start` while it is at or before
    // `end`, appended to the content of "DayPort", laid out once; its width
    // is kept. Nothing without "DayPort" or "DateElement".
    void MakeDayLabels(tm::UtcTime start, tm::UtcTime end);
    // The same over the application model's EPG period; nothing without one.
    void MakeDayLabels();
    // The day labels name their day relative to the day they were made on
    // ("Tomorrow"): once `now` is on another local day they are made again
    // over the model's period (the last one without a model), and no day is
    // marked (the next UpdateDayStrip marks one). True when they were made again.
    bool RenewDayLabels(tm::UtcTime now);
    // Keeps the laid-out width of the first layout inside "Timeline".
    void MeasureMarker();
    // The now marker and the half-hour labels for a window that starts at
    // `windowStart`.
    void UpdateTimeScale(tm::UtcTime windowStart, tm::UtcTime now, bool focused, bool hasChannels);
    // Slides the day strip to the day of t (index from `periodStart`, the
    // model's period start; `hasPeriod` false keeps the current day).
    void UpdateDayStrip(tm::UtcTime t, tm::UtcTime periodStart, bool hasPeriod);
    // The same with the application model's period.
    void UpdateDayStrip(tm::UtcTime t);

    bool HasCurrentDay() const noexcept { return m_CurrentDay >= 0; }
    // A jump: the next relayout marks the day again.
    void ClearCurrentDay() noexcept { m_CurrentDay = -1; }
    int32_t GetCurrentDay() const noexcept { return m_CurrentDay; }
    const std::vector<float>& GetDayWidths() const noexcept { return m_DayWidths; }
    float GetMarkerWidth() const noexcept { return m_MarkerWidth; }
    // Where the last UpdateTimeScale put the now marker: its distance from
    // the programme area's start edge in pixels; false while it is hidden.
    bool GetNowMark(float& pixels) const noexcept {
        pixels = m_NowPixels;
        return m_NowShown;
    }
    // The half-hour labels by time.
    const std::map<int64_t, tm::shared_ptr<tm::BaseSGElement>>& GetTimeLabels() const noexcept { return m_Labels; }

private:
    float SecondsToPixels(int64_t seconds) const { return float(seconds) / 60.0f * m_Setup.pixelInSeconds; }
    tm::shared_ptr<tm::BaseSGElement> GetTimeLabel(tm::UtcTime t);
    // The label of day `index` in the strip's content, or null.
    tm::shared_ptr<tm::BaseSGElement> DayLabel(int32_t index) const;

    Setup m_Setup;
    tm::shared_ptr<tm::BaseSGElement> m_Casts;
    tm::shared_ptr<tm::BaseSGElement> m_Timeline;
    tm::shared_ptr<tm::BaseSGElement> m_TimePort;
    tm::shared_ptr<tm::BaseSGElement> m_DayPort;
    std::map<int64_t, tm::shared_ptr<tm::BaseSGElement>> m_Labels;
    std::vector<float> m_DayWidths;
    tm::UtcTime m_LabelsDay{0};  // the local midnight of the day the labels were made on
    tm::UtcTime m_PeriodStart{0};
    tm::UtcTime m_PeriodEnd{0};
    int32_t m_CurrentDay = -1;
    float m_MarkerWidth = 0.0f;
    float m_NowPixels = 0.0f;
    bool m_NowShown = false;
    bool m_ReportedNoTemplate = false;
};

}  // namespace mirel::zemo
