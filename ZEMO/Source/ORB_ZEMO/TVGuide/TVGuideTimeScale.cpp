/*
 * Places the marker for the current time, the half-hour labels and the day strip of a TV guide
 * along its time axis. The constructor looks up the named elements once, and later calls skip
 * whatever part was not found. Day labels are built first, with their widths kept, because the
 * slide that centres a day is computed from those widths. Each relayout then moves the marker and
 * reuses, creates or drops half-hour labels for the visible span. The index of the current day
 * links the day calls: it tells which label to play back and whether a slide is needed at all.
 */
#include "ORB_ZEMO/TVGuide/TVGuideTimeScale.h"

#include "Core/Localizer.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Templates/Generator.h"
#include "Graphics/LayoutEngine.h"
#include "ORB_ZEMO/TVGuide/ZEMOTVGuideScene.h"
#include "Protocols/Model/ZEMOModel.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Transform.h"

#include <cmath>

namespace mirel::zemo {

namespace {

// Both lengths are in seconds, like the times they are added to.
constexpr int64_t kHalfHour = 1800;
constexpr int64_t kDay = 86400;
constexpr float kSlideSeconds = 0.2f;
// A period longer than this is a broken answer: the strip stops there.
constexpr int32_t kMaxDays = 366;

// Null or an element that is not a Volume gives an empty box, so callers read a width of 0 instead
// of having to test first.
tm::TBox3D<float> LaidOutBox(const tm::shared_ptr<tm::BaseSGElement>& element) {
    if (auto* volume = dynamic_cast<tm::Volume*>(element.get())) return volume->LocalBox;
    return {};
}

tm::TBox3D<float> GlobalBox(const tm::shared_ptr<tm::BaseSGElement>& element) {
    if (auto* volume = dynamic_cast<tm::Volume*>(element.get())) return volume->GlobalBox;
    return {};
}

// Horizontal extent only; it is the same for a local and a moved box.
float Width(const tm::TBox3D<float>& box) { return box.max.x - box.min.x; }

// The box moved so that its minimum x is x, its size kept.
tm::TBox3D<float> MovedTo(const tm::TBox3D<float>& box, float x, float y) {
    // Depth stays as it was; only x and y are shifted.
    tm::TBox3D<float> moved = box;
    moved.min.x = x;
    moved.min.y = y;
    moved.max.x = x + (box.max.x - box.min.x);
    moved.max.y = y + (box.max.y - box.min.y);
    return moved;
}

// Lays `element` out inside an area of the size of `parent`'s laid-out box.
void LayOutIn(const tm::shared_ptr<tm::BaseSGElement>& element, const tm::shared_ptr<tm::BaseSGElement>& parent) {
    // Only the size of the parent's box is used, so the area starts at the origin wherever the
    // parent lies. `element` must not be null.
    const tm::TBox3D<float> box = LaidOutBox(parent);
    tm::LayouterVisitor layouter(
        tm::TBox3D<float>({0.0f, 0.0f, 0.0f}, {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z}),
        0);
    element->Accept(layouter);
}

// A day label's "Animator": enabled and every track control at `rate`.
void PlayDayAnimator(const tm::shared_ptr<tm::BaseSGElement>& label, float rate) {
    // A rate of 1 plays the label's highlight forwards and -1 plays it back. Null is accepted
    // because DayLabel returns null for a day without a label.
    if (!label) return;
    auto* animator = dynamic_cast<tm::Animator*>(tm::FindElementByName(label, "Animator").get());
    if (!animator) return;
    animator->m_Enabled = 1.0f;
    for (const tm::shared_ptr<tm::IAnimatedVariable>& variable : animator->m_Variables) {
        if (!variable) continue;
        for (const tm::shared_ptr<tm::IAnimaTrack>& track : variable->m_Tracks)
            if (track && track->m_AnimaControl) track->m_AnimaControl->PlayRate = rate;
    }
}

const orb::ZEMOModel* ApplicationModel() {
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    return tm::FindService<orb::ZEMOModel>(services);
}

}  // namespace

// ---- TimeProvider ----

TimeProvider::TimeProvider(tm::UtcTime time) : m_Time(time), m_WholeHour(time.seconds % 3600 == 0 ? 1 : 0) {}

TimeProvider::~TimeProvider() = default;

const tm::TypeDesc* TimeProvider::GetType() const { return tm::TypeOf<TimeProvider>(); }

// An unknown name returns false and leaves `value` untouched.
bool TimeProvider::GetString(const tm::TDesC8& name, tm::CString& value) {
    if (name == tm::TDesC8("Time")) {
        value = tm::UtcTime::FormatLocalClock(m_Time, 3);
        return true;
    }
    if (name == tm::TDesC8("Date")) {
        // The day words come untranslated.
        value = tm::Translate(tm::UtcTime::FormatRelativeDay(m_Time));
        return true;
    }
    return false;
}

bool TimeProvider::GetReal(const tm::TDesC8& name, float& value) {
    if (name != tm::TDesC8("IsOdd")) return false;
    value = m_WholeHour ? 1.0f : 0.0f;
    return true;
}

// ---- TVGuideTimeScale ----

TVGuideTimeScale::TVGuideTimeScale(const Setup& setup) : m_Setup(setup) {
    // Without a root every element stays null, and the methods below return early on that.
    if (!m_Setup.root) return;
    m_Casts = tm::FindElementByName(m_Setup.root, "Casts");
    m_Timeline = tm::FindElementByName(m_Setup.root, "Timeline");
    m_TimePort = tm::FindElementByName(m_Setup.root, "TimePort");
    m_DayPort = tm::FindElementByName(m_Setup.root, "DayPort");
    if (m_DayPort && !dynamic_cast<tm::Frame*>(m_DayPort.get())) {
        TMLOG(tm::LogError, "ZEMOTVGuideCtrl: DayPort is not a Frame");
        m_DayPort = nullptr;
    }
}

TVGuideTimeScale::~TVGuideTimeScale() = default;

// Appends to the strip, so a rebuild must clear children and widths first. The end is inclusive: a
// period from midnight to midnight two days later gives three labels. Label i and width i must
// describe the same day, counted from `start`; that is why a label that cannot be created ends the
// loop instead of being skipped.
void TVGuideTimeScale::MakeDayLabels(tm::UtcTime start, tm::UtcTime end) {
    auto* frame = dynamic_cast<tm::Frame*>(m_DayPort.get());
    if (!frame || !m_Setup.generator ||
        !tm::Generator::FindItemTemplate("DateElement", m_Setup.generator->m_Items))
        return;
    if (!frame->m_Content) frame->m_Content = tm::shared_ptr<tm::Layout>(new tm::Layout());
    m_LabelsDay = tm::UtcTime::StartOfDayLocal(tm::UtcTime());
    m_PeriodStart = start;
    m_PeriodEnd = end;
    int32_t days = 0;
    for (tm::UtcTime d = start; d <= end; d = d + kDay) {
        // The count is tested before it grows, so exactly 366 labels are made and the 367th day
        // stops the loop.
        if (days++ == kMaxDays) {
            TMLOG(tm::LogWarning, "ZEMOTVGuideCtrl: the day strip stops after ", kMaxDays, " days");
            return;
        }
        const tm::shared_ptr<tm::SceneDataProvider> data(new TimeProvider(d));
        const tm::shared_ptr<tm::BaseSGElement> label = m_Setup.generator->CreateItem("DateElement", data);
        if (!label) return;
        frame->m_Content->AddChild(label);
        LayOutIn(label, m_DayPort);
        m_DayWidths.push_back(Width(LaidOutBox(label)));
    }
}

void TVGuideTimeScale::MakeDayLabels() {
    const orb::ZEMOModel* model = ApplicationModel();
    // A period whose start is not before its end counts as no period.
    if (model && model->EpgPeriodStart < model->EpgPeriodEnd) MakeDayLabels(model->EpgPeriodStart, model->EpgPeriodEnd);
}

// Cheap enough for repeated calls: it returns false until the local day differs from the one the
// labels were made on, and also when no labels exist yet.
bool TVGuideTimeScale::RenewDayLabels(tm::UtcTime now) {
    auto* frame = dynamic_cast<tm::Frame*>(m_DayPort.get());
    if (!frame || !frame->m_Content || m_DayWidths.empty() || tm::UtcTime::StartOfDayLocal(now) == m_LabelsDay)
        return false;
    // The labels come anew inside the strip, which arranges them (by its
    // layout type, as the scene's first layout pass did) and keeps its place.
    const tm::shared_ptr<tm::BaseSGElement> content(frame->m_Content);
    // Remembered because the layout pass below sets the box anew, which would make the strip jump.
    const tm::TBox3D<float> placed = frame->m_Content->LocalBox;
    frame->m_Content->m_Children.clear();
    m_DayWidths.clear();
    // Forgetting the day lets the next UpdateDayStrip pass its same-day test and highlight the new
    // label, whose animator has not been played.
    m_CurrentDay = -1;
    const orb::ZEMOModel* model = ApplicationModel();
    if (model && model->EpgPeriodStart < model->EpgPeriodEnd)
        MakeDayLabels(model->EpgPeriodStart, model->EpgPeriodEnd);
    else
        MakeDayLabels(m_PeriodStart, m_PeriodEnd);
    LayOutIn(content, m_DayPort);
    frame->m_Content->LocalBox = MovedTo(frame->m_Content->LocalBox, placed.min.x, placed.min.y);
    return true;
}

// Reads a laid-out box, so it has to run after the scene's layout; until then the width is 0. Only
// the right-to-left placement uses it.
void TVGuideTimeScale::MeasureMarker() {
    if (!m_Timeline) return;
    auto* group = dynamic_cast<tm::Group*>(m_Timeline.get());
    if (!group) return;
    for (const tm::shared_ptr<tm::BaseSGElement>& child : group->m_Children) {
        if (dynamic_cast<tm::Layout*>(child.get())) {
            m_MarkerWidth = Width(LaidOutBox(child));
            return;
        }
    }
}

// Despite its name, pixelInSeconds works as pixels per minute: at 4, half an hour is 1800 / 60 * 4
// = 120 pixels. The test for a positive value also protects the divisions below.
void TVGuideTimeScale::UpdateTimeScale(tm::UtcTime windowStart, tm::UtcTime now, bool focused, bool hasChannels) {
    if (!m_Casts || !m_Timeline || !m_TimePort || m_Setup.pixelInSeconds <= 0.0f) return;
    const float w = Width(LaidOutBox(m_Casts));
    const float iconLen = float(m_Setup.channelIconLen);

    // The now marker: hidden over the icon column (and, unfocused, a margin
    // after it). It moves in whole pixels: a step of a fraction of a pixel
    // each second would show nothing and cost a drawn frame.
    const float p = std::round(SecondsToPixels(now - windowStart));
    // With an icon column of 100 and an offset of 20, the marker shows beyond x 100 when focused
    // and beyond 120 when not.
    const float z = iconLen + (focused ? 0.0f : m_Setup.unfocusedOffset);
    float x = 0.0f;
    bool shown = false;
    if (!m_Setup.rightToLeft) {
        x = p + iconLen;
        shown = z < x && x < w;
    } else {
        // Mirrored from the right edge; x is the marker's left side, so its own width comes off
        // too. With w 1000, p 200, icons 100 and marker 10, x is 690.
        x = w - p - iconLen - m_MarkerWidth;
        shown = 0.0f < x && x < w - z;
    }
    if (auto* transform = dynamic_cast<tm::Transform*>(m_Timeline.get())) {
        // Starting from identity makes x an absolute position, so repeated relayouts do not add
        // up.
        transform->m_Local = tm::TMatrix4<float>::Identity();
        transform->m_Local.m[12] = x;
    }
    m_Timeline->m_Enabled = hasChannels && shown ? 1.0f : 0.0f;
    m_NowPixels = p;
    m_NowShown = hasChannels && shown;

    // The half-hour labels of the strip's span.
    const float lead = GlobalBox(m_Casts).min.x - GlobalBox(m_TimePort).min.x + iconLen;
    // The strip may begin left of the programme area, so its first time lies before the window
    // start. A lead of 120 pixels at 4 per minute goes back 1800 seconds.
    const tm::UtcTime s = windowStart + (-int64_t(std::trunc(lead / m_Setup.pixelInSeconds * 60.0f)));
    const tm::UtcTime e =
        s + int64_t(std::trunc(Width(LaidOutBox(m_TimePort)) / m_Setup.pixelInSeconds * 60.0f));
    // Begins at the first half hour strictly after s: 1000 gives 1800, and 1800 gives 3600.
    for (tm::UtcTime t = s + (kHalfHour - s.seconds % kHalfHour); t <= e; t = t + kHalfHour) {
        const tm::shared_ptr<tm::BaseSGElement> label = GetTimeLabel(t);
        auto* volume = dynamic_cast<tm::Volume*>(label.get());
        if (!volume) continue;
        float lx = SecondsToPixels(t - s);
        // Mirrors the label's left edge: with w 1000, lx 120 and a label 60 wide, it lands at 820.
        if (m_Setup.rightToLeft) lx = w - lx - Width(volume->LocalBox);
        volume->LocalBox = MovedTo(volume->LocalBox, lx, 0.0f);
    }
    // Labels that left the span go from both the scene and the map, so neither grows while the
    // guide scrolls. The iterator continues from what erase returns, as the erased one is no
    // longer valid.
    for (auto it = m_Labels.begin(); it != m_Labels.end();) {
        if (it->first < s.seconds || it->first > e.seconds) {
            guide_scene::RemoveChild(m_TimePort, it->second.get());
            it = m_Labels.erase(it);
        } else {
            ++it;
        }
    }
}

// Labels are kept by their time, so a relayout only moves those that already exist. A failed
// creation is not remembered and is tried again on the next relayout.
tm::shared_ptr<tm::BaseSGElement> TVGuideTimeScale::GetTimeLabel(tm::UtcTime t) {
    const auto found = m_Labels.find(t.seconds);
    if (found != m_Labels.end()) return found->second;
    if (!m_Setup.generator) return nullptr;
    const tm::shared_ptr<tm::SceneDataProvider> data(new TimeProvider(t));
    const tm::shared_ptr<tm::BaseSGElement> label = m_Setup.generator->CreateItem("TimeElement", data);
    if (!label) {
        // Once: the labels of every later relayout would repeat it.
        if (!m_ReportedNoTemplate) {
            TMLOG(tm::LogError, "ZEMOTVGuideCtrl: the generator lacks the template TimeElement");
            m_ReportedNoTemplate = true;
        }
        return nullptr;
    }
    // Gives the label its size, which the caller needs to place it.
    LayOutIn(label, m_TimePort);
    if (auto* port = dynamic_cast<tm::Group*>(m_TimePort.get())) port->AddChild(label);
    m_Labels.emplace(t.seconds, label);
    return label;
}

tm::shared_ptr<tm::BaseSGElement> TVGuideTimeScale::DayLabel(int32_t index) const {
    auto* frame = dynamic_cast<tm::Frame*>(m_DayPort.get());
    if (!frame || !frame->m_Content || index < 0 || size_t(index) >= frame->m_Content->m_Children.size())
        return nullptr;
    return frame->m_Content->m_Children[size_t(index)];
}

void TVGuideTimeScale::UpdateDayStrip(tm::UtcTime t) {
    const orb::ZEMOModel* model = ApplicationModel();
    const bool hasPeriod = model && model->EpgPeriodStart < model->EpgPeriodEnd;
    UpdateDayStrip(t, hasPeriod ? model->EpgPeriodStart : tm::UtcTime(0), hasPeriod);
}

void TVGuideTimeScale::UpdateDayStrip(tm::UtcTime t, tm::UtcTime periodStart, bool hasPeriod) {
    // Whole days from the period start: a time on the third day gives 2. Without a period the
    // index equals the current day, so the next line returns.
    const int64_t index = hasPeriod ? (tm::UtcTime::StartOfDayLocal(t) - periodStart) / kDay : m_CurrentDay;
    if (index == m_CurrentDay || index < 0 || index > INT32_MAX) return;
    // Must run before the index changes, while it still names the label being left.
    if (m_DayPort && m_CurrentDay >= 0) PlayDayAnimator(DayLabel(m_CurrentDay), -1.0f);
    // Set ahead of the exits below, so HasCurrentDay becomes true even without a day strip.
    m_CurrentDay = int32_t(index);
    auto* frame = dynamic_cast<tm::Frame*>(m_DayPort.get());
    if (!frame) return;
    PlayDayAnimator(DayLabel(m_CurrentDay), 1.0f);
    // A day past the strip's labels has no width to centre on.
    if (!frame->m_Content || size_t(m_CurrentDay) >= m_DayWidths.size() || !m_Setup.animator || !m_Setup.control)
        return;
    float before = 0.0f;
    for (int32_t i = 0; i < m_CurrentDay; ++i) before += m_DayWidths[size_t(i)];
    // Puts the day's middle at the port's middle. With a port 600 wide, days of 100 and index 2, x
    // is 300 - (50 + 200) = 50, so the day covers 250 to 350.
    const float x = Width(frame->LocalBox) * 0.5f - (m_DayWidths[size_t(m_CurrentDay)] * 0.5f + before);

    auto& variables = m_Setup.animator->m_Variables;
    // Drops the previous slide, which would otherwise keep driving the same box alongside the new
    // one.
    for (auto it = variables.begin(); it != variables.end();) {
        if (*it && (*it)->m_Name == tm::TDesC8("Date"))
            it = variables.erase(it);
        else
            ++it;
    }
    const tm::shared_ptr<tm::BaseSGElement> content(frame->m_Content);
    // Taken from where the strip is now, so a slide that interrupts another continues without a
    // jump.
    const tm::TBox3D<float> from = frame->m_Content->LocalBox;
    const tm::TBox3D<float> to = MovedTo(from, x, from.min.y);
    auto variable = m_Setup.animator->AddVariable<tm::TBox3D<float>>(content, "LocalBox");
    variable->m_Name = "Date";
    tm::AnimaControl& control = *m_Setup.control;
    tm::shared_ptr<tm::AnimaTrack<tm::TBox3D<float>>> track(new tm::AnimaTrack<tm::TBox3D<float>>(m_Setup.control));
    track->m_Keys = tm::shared_ptr<tm::KeyFrames<tm::TBox3D<float>>>(new tm::KeyFrames<tm::TBox3D<float>>());
    // Keys use the shared control's own time: at 12.0 the slide runs from 12.0 to 12.2.
    track->m_Keys->m_Keys.push_back({control.Time, from});
    track->m_Keys->m_Keys.push_back({control.Time + kSlideSeconds, to});
    variable->AddTrack(track);
    // The end is only ever moved later, so the slide can finish without shortening other animation
    // on this control.
    if (control.TimeEnd < control.Time + kSlideSeconds) control.TimeEnd = control.Time + kSlideSeconds;
}

}  // namespace mirel::zemo
