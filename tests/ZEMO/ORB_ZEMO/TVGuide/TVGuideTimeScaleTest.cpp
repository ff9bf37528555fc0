// The TV-guide grid's time axis: the time providers of its labels in UTC and
// in a +05:30 zone, the half-hour labels of the time strip, the now marker's
// hidden zone and the day strip's slide.

#include "Core/Time.h"
#include "Engine/Templates/Generator.h"
#include "ORB_ZEMO/TVGuide/TVGuideTimeScale.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScopedLocalizer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <time.h>
#include <vector>

namespace mirel {
namespace {

using zemo::TimeProvider;
using zemo::TVGuideTimeScale;

// 2024-03-01 00:00:00 UTC.
constexpr int64_t kDay0 = 1709251200;
constexpr int64_t kHour = 3600;

std::u16string U(const tm::CString& s) { return std::u16string(s.Ptr(), size_t(s.Length())); }

void SetZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
}

template <class T>
tm::shared_ptr<T> Named(const char* name) {
    tm::shared_ptr<T> element(new T());
    element->m_Name = name;
    return element;
}

// A box of absolute pixels, as the layout pass reads it.
void SetBox(tm::Volume& volume, float width, float height) {
    volume.Box.MinX = {0.0f, 0};
    volume.Box.MinY = {0.0f, 0};
    volume.Box.MaxX = {width, 0};
    volume.Box.MaxY = {height, 0};
}

void SetLaidOut(tm::Volume& volume, float x, float width, float height) {
    volume.LocalBox = tm::TBox3D<float>({x, 0, 0}, {x + width, height, 0});
    volume.GlobalBox = volume.LocalBox;
}

class TVGuideTimeScaleTest : public ::testing::Test {
protected:
    TVGuideTimeScaleTest() {
        SetZone("UTC");
        s_Now = kDay0 + 10 * kHour;
        tm::SetWallClock([] { return s_Now; });
        root = Named<tm::Group>("Root");
        casts = Named<tm::Layout>("Casts");
        SetLaidOut(*casts, 0, 1280, 600);
        timeline = Named<tm::Transform>("Timeline");
        tm::shared_ptr<tm::Layout> marker(new tm::Layout());
        SetLaidOut(*marker, 0, 4, 600);
        timeline->AddChild(marker);
        timePort = Named<tm::Layout>("TimePort");
        SetLaidOut(*timePort, 0, 1280, 40);
        dayPort = Named<tm::Frame>("DayPort");
        SetLaidOut(*dayPort, 0, 400, 30);
        for (const tm::shared_ptr<tm::BaseSGElement>& part :
             std::vector<tm::shared_ptr<tm::BaseSGElement>>{casts, timeline, timePort, dayPort})
            root->AddChild(part);

        generator = tm::shared_ptr<tm::Generator>(new tm::Generator());
        auto timeLabel = Named<tm::Layout>("TimeElement");
        SetBox(*timeLabel, 60, 40);
        generator->m_Items.push_back(timeLabel);
        // A day label whose "Animator" plays its own Enabled.
        auto dateLabel = Named<tm::Layout>("DateElement");
        SetBox(*dateLabel, 100, 30);
        tm::shared_ptr<tm::Animator> dayAnimator = tm::Animator::Create();
        dayAnimator->m_Name = "Animator";
        dayAnimator->m_Enabled = 0.0f;
        auto variable = dayAnimator->AddVariable<float>(dateLabel, "Enabled");
        tm::shared_ptr<tm::AnimaTrack<float>> track(new tm::AnimaTrack<float>(tm::AnimaControl::Create()));
        track->m_AnimaControl->PlayRate = 0.0f;
        track->m_AnimaControl->EnableClone = 1;  // each label its own control
        variable->AddTrack(track);
        dateLabel->AddChild(dayAnimator);
        generator->m_Items.push_back(dateLabel);

        animator = tm::Animator::Create();
        control = tm::AnimaControl::Create();
        control->ClampTime = 1;
    }
    ~TVGuideTimeScaleTest() override {
        tm::SetWallClock(nullptr);
        SetZone("UTC");
    }

    tm::shared_ptr<TVGuideTimeScale> Make(int32_t iconLen = 0, float unfocusedOffset = 0.0f, bool rtl = false) {
        return tm::shared_ptr<TVGuideTimeScale>(new TVGuideTimeScale(
            {root, generator, animator, control, 8.0f, iconLen, unfocusedOffset, rtl}));
    }
    static std::vector<int64_t> LabelTimes(const TVGuideTimeScale& scale) {
        std::vector<int64_t> times;
        for (const auto& [time, label] : scale.GetTimeLabels()) times.push_back(time);
        return times;
    }
    float LabelX(const TVGuideTimeScale& scale, int64_t t) const {
        const auto it = scale.GetTimeLabels().find(t);
        return it == scale.GetTimeLabels().end() ? -1.0f : dynamic_cast<tm::Layout&>(*it->second).LocalBox.min.x;
    }
    float DayRate(int32_t index) const {
        auto& label = dynamic_cast<tm::Group&>(*dayPort->m_Content->m_Children[size_t(index)]);
        auto& day = dynamic_cast<tm::Animator&>(*label.m_Children[0]);
        return day.m_Variables[0]->m_Tracks[0]->m_AnimaControl->PlayRate;
    }

    static inline int64_t s_Now = 0;
    tm::shared_ptr<tm::Group> root;
    tm::shared_ptr<tm::Layout> casts;
    tm::shared_ptr<tm::Transform> timeline;
    tm::shared_ptr<tm::Layout> timePort;
    tm::shared_ptr<tm::Frame> dayPort;
    tm::shared_ptr<tm::Generator> generator;
    tm::shared_ptr<tm::Animator> animator;
    tm::shared_ptr<tm::AnimaControl> control;
};

TEST_F(TVGuideTimeScaleTest, TimeProviderReadsLocalClockAndUtcHours) {
    struct Row {
        const char* zone;
        int64_t time;
        const char16_t* clock;
        float isOdd;
    };
    // 18:00 UTC is 23:30 at +05:30; 18:30 UTC is local midnight but no whole UTC hour.
    const Row rows[] = {
        {"UTC", kDay0 + 18 * kHour, u"18:00", 1.0f},
        {"UTC", kDay0 + 18 * kHour + 1800, u"18:30", 0.0f},
        {"IST-5:30", kDay0 + 18 * kHour, u"23:30", 1.0f},
        {"IST-5:30", kDay0 + 18 * kHour + 1800, u"00:00", 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + std::to_string(row.time));
        SetZone(row.zone);
        TimeProvider provider{tm::UtcTime(row.time)};
        tm::CString text;
        ASSERT_TRUE(provider.GetString("Time", text));
        EXPECT_EQ(U(text), row.clock);
        float odd = -1.0f;
        ASSERT_TRUE(provider.GetReal("IsOdd", odd));
        EXPECT_EQ(odd, row.isOdd);
        EXPECT_FALSE(provider.GetReal("Time", odd));
    }
    // The day relative to the wall clock (10:00 UTC on day 0), in the
    // interface language: the words are translation keys.
    SetZone("UTC");
    struct Day {
        int64_t time;
        const char16_t* english;
        const char16_t* russian;
    };
    const Day days[] = {{kDay0 + 23 * kHour, u"Today", u"Сегодня"},
                        {kDay0 + 25 * kHour, u"Tomorrow", u"Завтра"},
                        {kDay0 - kHour, u"Yesterday", u"Вчера"}};
    for (const Day& day : days) {
        tm::CString text;
        ASSERT_TRUE(TimeProvider(tm::UtcTime(day.time)).GetString("Date", text));
        EXPECT_EQ(U(text), day.english);
        ScopedLocalizer russian(kRussianDays);
        ASSERT_TRUE(TimeProvider(tm::UtcTime(day.time)).GetString("Date", text));
        EXPECT_EQ(U(text), day.russian);
    }
}

TEST_F(TVGuideTimeScaleTest, HalfHourLabelsStartAfterTheStripStartAndLeaveWithIt) {
    // 8 px a minute over a 1280 px strip: 160 minutes from the strip start.
    struct Row {
        int64_t windowStart;
        float castsLeft;
        int32_t iconLen;
        std::vector<int64_t> labels;
        float firstX;
    };
    const int64_t t10 = kDay0 + 10 * kHour;
    const Row rows[] = {
        {t10 + 450, 0, 0, {t10 + 1800, t10 + 3600, t10 + 5400, t10 + 7200, t10 + 9000}, 180.0f},
        {t10, 0, 0, {t10 + 1800, t10 + 3600, t10 + 5400, t10 + 7200, t10 + 9000}, 240.0f},
        // The programme area starts 100 px and a 20 px icon column after the strip: 900 s earlier.
        {t10 + 900, 100, 20, {t10 + 1800, t10 + 3600, t10 + 5400, t10 + 7200, t10 + 9000}, 240.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.windowStart - t10);
        casts->GlobalBox.min.x = row.castsLeft;
        auto scale = Make(row.iconLen);
        scale->UpdateTimeScale(tm::UtcTime(row.windowStart), tm::UtcTime(), true, true);
        EXPECT_EQ(LabelTimes(*scale), row.labels);
        EXPECT_FLOAT_EQ(LabelX(*scale, row.labels.front()), row.firstX);
        timePort->m_Children.clear();
    }
    casts->GlobalBox.min.x = 0;

    // Labels leaving the strip are dropped; those staying keep their element.
    auto scale = Make();
    scale->UpdateTimeScale(tm::UtcTime(t10), tm::UtcTime(), true, true);
    const tm::shared_ptr<tm::BaseSGElement> at12 = scale->GetTimeLabels().at(t10 + 7200);
    scale->UpdateTimeScale(tm::UtcTime(t10 + 4200), tm::UtcTime(), true, true);
    EXPECT_EQ(LabelTimes(*scale), (std::vector<int64_t>{t10 + 5400, t10 + 7200, t10 + 9000, t10 + 10800,
                                                        t10 + 12600}));
    EXPECT_EQ(scale->GetTimeLabels().at(t10 + 7200), at12);
    EXPECT_EQ(timePort->m_Children.size(), 5u);
    EXPECT_FLOAT_EQ(LabelX(*scale, t10 + 5400), 160.0f);

    // Right to left the labels count from the right edge, less their width.
    timePort->m_Children.clear();
    auto mirrored = Make(0, 0.0f, true);
    mirrored->UpdateTimeScale(tm::UtcTime(t10), tm::UtcTime(), true, true);
    EXPECT_FLOAT_EQ(LabelX(*mirrored, t10 + 1800), 1280.0f - 240.0f - 60.0f);
}

TEST_F(TVGuideTimeScaleTest, TheNowMarkerHidesOverTheIconColumnAndUnfocusedMargin) {
    // Icon column 100 px, unfocused margin 40 px; x = p + 100 for p pixels after the window start.
    struct Row {
        int64_t nowSeconds;  // after the window start; 7.5 s a pixel
        bool focused;
        bool hasChannels;
        float enabled;
    };
    const Row rows[] = {
        {225, true, true, 1.0f},    // x 130 > 100
        {225, false, true, 0.0f},   // x 130 <= 140
        {300, false, true, 0.0f},   // x 140 <= 140
        {308, false, true, 1.0f},   // x 141.07, drawn at 141: the marker moves in whole pixels
        {0, true, true, 0.0f},      // x 100 on the column's edge
        {9000, true, true, 0.0f},   // x 1300 past the programme area
        {225, true, false, 0.0f},   // no channels: no marker
    };
    const int64_t start = kDay0 + 10 * kHour;
    auto scale = Make(100, 40.0f);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.nowSeconds);
        scale->UpdateTimeScale(tm::UtcTime(start), tm::UtcTime(start + row.nowSeconds), row.focused, row.hasChannels);
        EXPECT_EQ(timeline->m_Enabled, row.enabled);
        EXPECT_FLOAT_EQ(timeline->m_Local.m[12], std::round(float(row.nowSeconds) / 7.5f) + 100.0f);
    }
    // Right to left: from the right edge, less the icon column and the marker's width.
    auto mirrored = Make(100, 40.0f, true);
    mirrored->MeasureMarker();
    EXPECT_FLOAT_EQ(mirrored->GetMarkerWidth(), 4.0f);
    mirrored->UpdateTimeScale(tm::UtcTime(start), tm::UtcTime(start + 225), true, true);
    EXPECT_FLOAT_EQ(timeline->m_Local.m[12], 1280.0f - 30.0f - 100.0f - 4.0f);
    EXPECT_EQ(timeline->m_Enabled, 1.0f);  // 1146 < 1280 − 100
    mirrored->UpdateTimeScale(tm::UtcTime(start), tm::UtcTime(start + 225), false, true);
    EXPECT_EQ(timeline->m_Enabled, 0.0f);  // 1146 >= 1280 − 140
    mirrored->UpdateTimeScale(tm::UtcTime(start), tm::UtcTime(start + 9000), true, true);
    EXPECT_EQ(timeline->m_Enabled, 0.0f);  // past the left edge
}

TEST_F(TVGuideTimeScaleTest, TheDayStripCentresTheFocusDayAndPlaysItsLabels) {
    auto scale = Make();
    scale->MakeDayLabels(tm::UtcTime(kDay0), tm::UtcTime(kDay0 + 3 * 86400));
    ASSERT_TRUE(dayPort->m_Content);
    ASSERT_EQ(dayPort->m_Content->m_Children.size(), 4u);
    EXPECT_EQ(scale->GetDayWidths(), (std::vector<float>{100, 100, 100, 100}));

    // Day 1: the strip slides in 0.2 s to 200 − (50 + 100).
    scale->UpdateDayStrip(tm::UtcTime(kDay0 + 86400 + 5 * kHour), tm::UtcTime(kDay0), true);
    EXPECT_EQ(scale->GetCurrentDay(), 1);
    EXPECT_EQ(DayRate(1), 1.0f);
    tm::PredrawParams frame{0.1f, 1};
    animator->Update(frame);
    EXPECT_NEAR(dayPort->m_Content->LocalBox.min.x, 25.0f, 0.01f);
    frame = {0.1f, 2};
    animator->Update(frame);
    EXPECT_FLOAT_EQ(dayPort->m_Content->LocalBox.min.x, 50.0f);

    // Day 2: the old label plays back, the new one forward, one "Date" variable.
    scale->UpdateDayStrip(tm::UtcTime(kDay0 + 2 * 86400), tm::UtcTime(kDay0), true);
    EXPECT_EQ(DayRate(1), -1.0f);
    EXPECT_EQ(DayRate(2), 1.0f);
    ASSERT_EQ(animator->m_Variables.size(), 1u);
    for (int i = 0; i < 3; ++i) {
        frame = {0.1f, 3 + i};
        animator->Update(frame);
    }
    EXPECT_FLOAT_EQ(dayPort->m_Content->LocalBox.min.x, -50.0f);

    // Before the period, or without one, nothing changes.
    scale->UpdateDayStrip(tm::UtcTime(kDay0 - 3600), tm::UtcTime(kDay0), true);
    scale->UpdateDayStrip(tm::UtcTime(kDay0 + 86400), tm::UtcTime(kDay0), false);
    EXPECT_EQ(scale->GetCurrentDay(), 2);
    EXPECT_EQ(DayRate(1), -1.0f);
}

// The day labels say "Tomorrow" for the day after the one they were made on:
// past local midnight they are made again (over the same period, the strip
// where it stood), and the next slide marks the focus day's new label.
TEST_F(TVGuideTimeScaleTest, TheDayLabelsAreMadeAgainOnceTheDayTurns) {
    s_Now = kDay0 + 23 * kHour + 59 * 60;  // 23:59 on 1 March
    auto scale = Make();
    scale->MakeDayLabels(tm::UtcTime(kDay0 - 86400), tm::UtcTime(kDay0 + 3 * 86400));
    scale->UpdateDayStrip(tm::UtcTime(s_Now), tm::UtcTime(kDay0 - 86400), true);
    ASSERT_EQ(scale->GetCurrentDay(), 1);
    const std::vector<tm::shared_ptr<tm::BaseSGElement>> before = dayPort->m_Content->m_Children;
    ASSERT_EQ(before.size(), 5u);

    EXPECT_FALSE(scale->RenewDayLabels(tm::UtcTime(s_Now + 59)));
    EXPECT_EQ(dayPort->m_Content->m_Children, before);

    s_Now += 90;  // 00:00:30 on 2 March
    EXPECT_TRUE(scale->RenewDayLabels(tm::UtcTime(s_Now)));
    const std::vector<tm::shared_ptr<tm::BaseSGElement>>& after = dayPort->m_Content->m_Children;
    ASSERT_EQ(after.size(), 5u);
    for (size_t i = 0; i < after.size(); ++i) EXPECT_NE(after[i], before[i]) << i;
    EXPECT_EQ(scale->GetDayWidths(), (std::vector<float>(5, 100.0f)));
    EXPECT_FALSE(scale->HasCurrentDay());
    EXPECT_FALSE(scale->RenewDayLabels(tm::UtcTime(s_Now + 60)));
    // The programme on air now lies on day 2 of the period: its new label plays.
    scale->UpdateDayStrip(tm::UtcTime(s_Now), tm::UtcTime(kDay0 - 86400), true);
    EXPECT_EQ(scale->GetCurrentDay(), 2);
    EXPECT_EQ(DayRate(2), 1.0f);
}

TEST_F(TVGuideTimeScaleTest, DayIndexUsesTheLocalMidnightTruncatedTowardsZero) {
    SetZone("IST-5:30");
    auto scale = Make();
    scale->MakeDayLabels(tm::UtcTime(kDay0), tm::UtcTime(kDay0 + 86400));
    // 02:00 UTC is 07:30 local: the local midnight lies 5.5 h before the
    // period start, which still divides to day 0.
    scale->UpdateDayStrip(tm::UtcTime(kDay0 + 2 * kHour), tm::UtcTime(kDay0), true);
    EXPECT_EQ(scale->GetCurrentDay(), 0);
    // 00:30 local on 2 March is still day 0; on 3 March it is day 1.
    scale->UpdateDayStrip(tm::UtcTime(kDay0 + 19 * kHour), tm::UtcTime(kDay0), true);
    EXPECT_EQ(scale->GetCurrentDay(), 0);
    scale->UpdateDayStrip(tm::UtcTime(kDay0 + 43 * kHour), tm::UtcTime(kDay0), true);
    EXPECT_EQ(scale->GetCurrentDay(), 1);
    // A day past the labels is marked but not slid to.
    const size_t variables = animator->m_Variables.size();
    scale->UpdateDayStrip(tm::UtcTime(kDay0 + 5 * 86400 + 19 * kHour), tm::UtcTime(kDay0), true);
    EXPECT_EQ(scale->GetCurrentDay(), 5);
    EXPECT_EQ(animator->m_Variables.size(), variables);
    // A jump clears the mark.
    scale->ClearCurrentDay();
    EXPECT_FALSE(scale->HasCurrentDay());
}

TEST_F(TVGuideTimeScaleTest, MissingTemplatesLeaveTheirStripsEmpty) {
    generator->m_Items.clear();
    auto scale = Make();
    scale->MakeDayLabels(tm::UtcTime(kDay0), tm::UtcTime(kDay0 + 86400));
    EXPECT_TRUE(scale->GetDayWidths().empty());
    LogCapture cap;
    scale->UpdateTimeScale(tm::UtcTime(kDay0), tm::UtcTime(), true, true);
    scale->UpdateTimeScale(tm::UtcTime(kDay0 + 60), tm::UtcTime(), true, true);
    EXPECT_EQ(cap.Lines(), std::vector<std::string>{"E: ZEMOTVGuideCtrl: the generator lacks the template TimeElement"});
    EXPECT_TRUE(scale->GetTimeLabels().empty());
}

}  // namespace
}  // namespace mirel
