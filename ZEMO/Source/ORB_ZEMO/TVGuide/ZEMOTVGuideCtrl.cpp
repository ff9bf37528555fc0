/*
 * Runs a television guide grid in which rows of channels carry programme tiles along a time axis.
 * Start reads the generator's variables, clones Root and attaches it; SetChannels then builds one
 * provider, one window and one row slot per channel under a shared index, so those vectors are
 * rebuilt together. Update advances the animators, follows the clock and calls Relayout, which
 * places the rows and fills the visible ones from their windows. Vertical moves go through
 * m_TopRow and m_RowOffset. Horizontal moves set m_TargetTime at once while m_CurrentTime is
 * animated towards it, so the two differ during a move. A Start that fails leaves the grid inert.
 */
#include "ORB_ZEMO/TVGuide/ZEMOTVGuideCtrl.h"

#include "Core/Localizer.h"
#include "Core/Logger.h"
#include "Core/Tick.h"
#include "DataProvider/Future.h"
#include "DataProvider/ValueConversions.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Script/ScriptImpl.h"
#include "Engine/Templates/Generator.h"
#include "Graphics/LayoutEngine.h"
#include "ORB_ZEMO/TVGuide/TVGuideComponent.h"
#include "ORB_ZEMO/TVGuide/TVGuideTimeScale.h"
#include "ORB_ZEMO/TVGuide/TVProgrammDataProvider.h"
#include "ORB_ZEMO/TVGuide/TvProgrammWindow.h"
#include "ORB_ZEMO/TVGuide/ZEMOTVGuideScene.h"
#include "Protocols/Model/Cast.h"
#include "Protocols/Model/ZEMOModel.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace mirel::zemo {

namespace {

using guide_scene::ClearChildren;
using guide_scene::OwnBox;
using guide_scene::RemoveChild;
using guide_scene::TwoKeyTrack;

// Row moves and most time moves take this long; ScrollTime uses the shorter kScrollSeconds.
constexpr float kMoveSeconds = 0.2f;
constexpr float kScrollSeconds = 0.1f;
// RequestSchedules asks from this many seconds, two hours, before the given time, so the request
// also covers what lies before the focus.
constexpr int64_t kScheduleLead = 7200;
// SetCurrentTime reads this value in m_Earliest as "no programme period known yet". WidenEarliest
// replaces it with the first usable period start, which is smaller.
constexpr int64_t kNoEarliest = INT64_MAX;

orb::ZEMOModel* ApplicationModel() {
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    return tm::FindService<orb::ZEMOModel>(services);
}

// The local midnight after `now` (a day of 23 or 25 hours included).
tm::UtcTime NextLocalMidnight(tm::UtcTime now) {
    // The inner call gives today's midnight. Adding 26 hours lands at 02:00 the next day, at 03:00
    // after a 23-hour day and at 01:00 after a 25-hour one, and the outer call rounds that down.
    // Adding only 24 hours would stay on the same date on a 25-hour day.
    return tm::UtcTime::StartOfDayLocal(tm::UtcTime::StartOfDayLocal(now) + 26 * 3600);
}

// Gives the box of a Layout element; null and other element types yield a default box.
tm::TBox3D<float> LaidOutBox(const tm::shared_ptr<tm::BaseSGElement>& element) {
    if (auto* layout = dynamic_cast<tm::Layout*>(element.get())) return layout->LocalBox;
    return {};
}

}  // namespace

// ---- CastProxyProvider, TVGuideCastClickable ----

CastProxyProvider::CastProxyProvider(tm::shared_ptr<tm::SceneDataProvider> tile,
                                     tm::shared_ptr<tm::SceneDataProvider> application,
                                     tm::shared_ptr<tm::SceneDataProvider> channel, float width, bool loading,
                                     bool failed)
    : tm::MixProvider(std::move(tile), std::move(application)),
      m_Channel(std::move(channel)),
      m_Loading(loading),
      m_Failed(failed),
      m_Width(width) {}

CastProxyProvider::~CastProxyProvider() = default;

// The channel is answered here by name, and other names fall through to the mixed tile and
// application data. GetReal and GetInt follow the same pattern for the values that belong to one
// placed tile.
tm::shared_ptr<tm::SceneDataProvider> CastProxyProvider::GetItem(const tm::TDesC8& name) {
    if (name == tm::TDesC8("Channel")) return m_Channel;
    return tm::MixProvider::GetItem(name);
}

bool CastProxyProvider::GetReal(const tm::TDesC8& name, float& value) {
    if (name == tm::TDesC8("CastSizeX")) {
        value = m_Width;
        return true;
    }
    return tm::MixProvider::GetReal(name, value);
}

// The two states are handed to the scene as 0 or 1 under integer names. FillRow takes them from
// the window that feeds the row.
bool CastProxyProvider::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (name == tm::TDesC8("Loading")) {
        value = m_Loading ? 1 : 0;
        return true;
    }
    if (name == tm::TDesC8("Failed")) {
        value = m_Failed ? 1 : 0;
        return true;
    }
    return tm::MixProvider::GetInt(name, value);
}

// Grid and cast are held weakly, so a tile's click handler neither prolongs their lives nor
// dangles. The grid is locked for each event; the cast is passed on weak and locked by the grid.
TVGuideCastClickable::TVGuideCastClickable(tm::weak_ptr<ZEMOTVGuideCtrl> grid, tm::weak_ptr<orb::Cast> cast,
                                           int32_t channel)
    : m_Grid(std::move(grid)), m_Cast(std::move(cast)), m_Channel(channel) {}

TVGuideCastClickable::~TVGuideCastClickable() = default;

// Only button 1 is taken, and only while the grid still exists; otherwise the event is reported as
// not handled.
bool TVGuideCastClickable::OnMouseDown(const tm::TVec2<float>&, int32_t button) {
    const tm::shared_ptr<ZEMOTVGuideCtrl> grid = m_Grid.lock();
    if (button != 1 || !grid) return false;
    return grid->OnCastMouseDown(m_Cast, m_Channel);
}

bool TVGuideCastClickable::OnMouseUp(const tm::TVec2<float>& point, int32_t button) {
    const tm::shared_ptr<ZEMOTVGuideCtrl> grid = m_Grid.lock();
    if (button != 1 || !grid) return false;
    return grid->OnCastMouseUp(m_Cast, m_Channel, point);
}

// The point is passed through unchanged and reported as inside for any input, so no bounds test
// happens here.
bool TVGuideCastClickable::GetLocalPoint(const tm::TVec2<float>& point, tm::LocalPoint& local) {
    local.x = point.x;
    local.y = point.y;
    local.inside = 1;
    return true;
}

// ---- ZEMOTVGuideCtrl ----

ZEMOTVGuideCtrl::ZEMOTVGuideCtrl() = default;

// The copy shares the generator, scene elements, windows and rows with its source; Clone
// afterwards replaces the generator alone. A new field that a copy must carry has to be added to
// this list by hand. The last click, the on-air turn and the next midnight are not in it and start
// from their defaults.
ZEMOTVGuideCtrl::ZEMOTVGuideCtrl(const ZEMOTVGuideCtrl& other)
    : tm::Behavior(other), ITVGuideProvider(), tm::IClickable(other), m_Generator(other.m_Generator),
      m_RowOffset(other.m_RowOffset), m_CurrentTime(other.m_CurrentTime), m_Services(other.m_Services),
      m_Root(other.m_Root), m_Casts(other.m_Casts), m_FocusLine(other.m_FocusLine),
      m_Scrollable(other.m_Scrollable), m_AnimatorsGroup(other.m_AnimatorsGroup), m_Animator(other.m_Animator), m_Control(other.m_Control),
      m_Channels(other.m_Channels), m_Providers(other.m_Providers), m_Windows(other.m_Windows),
      m_Rows(other.m_Rows),
      m_RowCount(other.m_RowCount), m_PixelInSeconds(other.m_PixelInSeconds), m_MinCastTime(other.m_MinCastTime),
      m_CastSizeY(other.m_CastSizeY), m_EmptyCastDuration(other.m_EmptyCastDuration),
      m_CurrentRowIndex(other.m_CurrentRowIndex), m_TimeOffset(other.m_TimeOffset),
      m_UnfocusedTimelineDisableOffset(other.m_UnfocusedTimelineDisableOffset), m_ScrollLen(other.m_ScrollLen),
      m_MaxScrollLen(other.m_MaxScrollLen), m_TimeStep(other.m_TimeStep), m_ChannelIconLen(other.m_ChannelIconLen),
      m_TopRow(other.m_TopRow), m_TargetTime(other.m_TargetTime), m_VisibleBegin(other.m_VisibleBegin),
      m_VisibleEnd(other.m_VisibleEnd), m_Earliest(other.m_Earliest), m_Initialised(other.m_Initialised),
      m_Focused(other.m_Focused), m_RightToLeft(other.m_RightToLeft), m_Started(other.m_Started),
      m_Inert(other.m_Inert), m_TimeScale(other.m_TimeScale), m_Component(other.m_Component) {}

ZEMOTVGuideCtrl::~ZEMOTVGuideCtrl() = default;

const tm::TypeDesc* ZEMOTVGuideCtrl::GetType() const { return tm::TypeOf<ZEMOTVGuideCtrl>(); }

tm::shared_ptr<tm::Generator> ZEMOTVGuideCtrl::GetGenerator() { return m_Generator; }

tm::shared_ptr<tm::Group> ZEMOTVGuideCtrl::GetAnimatorsGroup() { return m_AnimatorsGroup; }

// Looked up through m_Services on each call and not cached, so callers have to check for null.
tm::DataSource* ZEMOTVGuideCtrl::GlobalSource() const {
    return tm::FindService<tm::DataSource>(m_Services.get());
}

tm::shared_ptr<tm::SceneDataProvider> ZEMOTVGuideCtrl::ApplicationSource() const {
    tm::DataSource* global = GlobalSource();
    return global ? global->GetItem("$Application") : nullptr;
}

// Joins a channel's own data with the global source. The source is wrapped through a weak pointer,
// so the returned provider does not keep it alive.
tm::shared_ptr<tm::MixProvider> ZEMOTVGuideCtrl::GetChannelSource(int32_t index) {
    const tm::shared_ptr<tm::SceneDataProvider> global(
        new tm::ProxyProvider<tm::weak_ptr<tm::DataSource>>(tm::weak_ptr<tm::DataSource>(GlobalSource())));
    return tm::shared_ptr<tm::MixProvider>(new tm::MixProvider(GetChannel(index), global));
}

// RowOffset and CurrentTime are the same names that AnimateRowOffset and AnimateToTime pass to
// AddVariable, so keep the spellings in step.
void ZEMOTVGuideCtrl::Serialize(tm::ISerializator& serializator) {
    tm::BaseSGElement::Serialize(serializator);
    tm::ISerializator::SerializeObject(serializator, tm::MakeMember("Generator", m_Generator));
    serializator.Process(tm::MakeMember("RowOffset", m_RowOffset, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("CurrentTime", m_CurrentTime,
                                        tm::MemberFlags::Attribute | tm::MemberFlags::ElementText));
}

// Unlike Copy, which goes on sharing the generator, this gives the new grid a generator cloned
// through the controller.
tm::shared_ptr<tm::BaseSGElement> ZEMOTVGuideCtrl::Clone(tm::CloneController& controller) {
    tm::shared_ptr<ZEMOTVGuideCtrl> copy(new ZEMOTVGuideCtrl(*this));
    if (m_Generator) copy->m_Generator = tm::static_pointer_cast<tm::Generator>(m_Generator->Clone(controller));
    return copy;
}

tm::shared_ptr<tm::BaseSGElement> ZEMOTVGuideCtrl::Copy() {
    return tm::shared_ptr<tm::BaseSGElement>(new ZEMOTVGuideCtrl(*this));
}

// Takes effect once. A null provider returns before m_Started is set, so a later call can still
// start the grid, whereas a failed start is not tried again. The order matters: BuildRoot clones
// from the generator that ReadSettings has checked, and AttachScene needs the root and animator
// that BuildRoot makes.
void ZEMOTVGuideCtrl::Start(tm::IServiceProvider* services) {
    if (m_Started || !services) return;
    m_Started = true;
    std::string missing = ReadSettings(services);
    if (missing.empty()) missing = BuildRoot();
    // The one way out: whatever the steps made stays, but an inert grid never uses it.
    if (!missing.empty()) {
        TMLOG(tm::LogError, "ZEMOTVGuideCtrl: ", missing);
        m_Inert = true;
        return;
    }
    AttachScene();
}

// Returns an empty string on success, otherwise the text that Start logs before it makes the grid
// inert.
std::string ZEMOTVGuideCtrl::ReadSettings(tm::IServiceProvider* services) {
    // Bit 0 of the layout flags selects right-to-left layout. Without an application provider or
    // GUI service the member keeps the value it had.
    if (tm::IServiceProvider* application = tm::GetApplicationServiceProvider())
        if (auto* gui = tm::FindService<tm::IGuiApplication>(application))
            m_RightToLeft = (gui->GetLayoutFlags() & 1) != 0;
    m_Services = tm::FindService<tm::IPermanentServiceProvider>(services);
    if (!m_Generator) return "no Generator";
    m_Generator->Start(services);

    // These five have no usable fallback, so the lack of any one stops the start. The variables
    // read further down are optional and carry their default in the call.
    const char* const required[] = {"RowCount", "PixelInSeconds", "MinCastTime", "CastSizeY", "EmptyCastDuration"};
    for (const char* name : required)
        if (m_Generator->GetVariable(name).IsEmpty()) return std::string("the generator lacks the variable ") + name;
    auto real = [this](const char* name, float fallback) {
        const tm::variant value = m_Generator->GetVariable(name);
        return value.IsEmpty() ? fallback : tm::tm_private::VariantToRealParsed(value);
    };
    m_RowCount = int32_t(real("RowCount", 0.0f));
    m_PixelInSeconds = real("PixelInSeconds", 0.0f);
    m_MinCastTime = real("MinCastTime", 0.0f);
    m_CastSizeY = real("CastSizeY", 0.0f);
    m_EmptyCastDuration = int32_t(real("EmptyCastDuration", 0.0f));
    m_CurrentRowIndex = int32_t(real("CurrentRowIndex", 0.0f));
    const int32_t offsetPixels = int32_t(real("TimeOffset", 0.0f));
    m_UnfocusedTimelineDisableOffset = real("UnfocusedTimelineDisableOffset", 0.0f);
    m_ScrollLen = int32_t(real("ScrollLen", 60.0f));
    // This and TimeStep are in seconds, since they are compared with and added to UtcTime values.
    // The defaults are one hour and half an hour.
    m_MaxScrollLen = int32_t(real("MaxScrollLen", 3600.0f));
    m_TimeStep = int32_t(real("TimeStep", 1800.0f));
    m_ChannelIconLen = int32_t(real("ChannelIconLen", 0.0f));
    // The scale is a divisor here and in the width calculations, so zero must not get past this
    // point.
    if (m_PixelInSeconds <= 0.0f) return "PixelInSeconds must be positive";
    // The scale counts pixels per minute, hence the factor 60. An offset of 100 pixels at a scale
    // of 5 is 20 minutes, stored as 1200 seconds; fractions are cut towards zero.
    m_TimeOffset = int32_t(std::trunc(float(offsetPixels) / m_PixelInSeconds * 60.0f));
    return {};
}

// Clones Root and checks the named parts before anything uses them. Casts, Timeline and TimePort
// are required, while FocusLine may be absent and is tested for null at each use.
std::string ZEMOTVGuideCtrl::BuildRoot() {
    m_Root = m_Generator->CloneItemTemplate("Root");
    if (!m_Root) return "the generator lacks the template Root";
    for (const char* name : {"Casts", "Timeline", "TimePort"})
        if (!tm::FindElementByName(m_Root, name)) return std::string("Root lacks ") + name;
    m_Casts = tm::FindElementByName(m_Root, "Casts");
    m_FocusLine = tm::FindElementByName(m_Root, "FocusLine");
    // Stays hidden until SetChannels receives a list that is not empty.
    if (m_FocusLine) m_FocusLine->m_Enabled = 0.0f;

    // The animators live in a group of their own outside Root, and Update walks its children to
    // advance them.
    m_AnimatorsGroup = tm::shared_ptr<tm::Group>(new tm::Group());
    m_Animator = tm::Animator::Create();
    m_Control = tm::AnimaControl::Create();
    m_Control->ClampTime = 1;
    m_AnimatorsGroup->AddChild(m_Animator);
    return {};
}

void ZEMOTVGuideCtrl::AttachScene() {
    // The scrollable wrapper takes the mouse for the whole grid; without it
    // Root goes to the target directly.
    if (tm::Generator::FindItemTemplate("TVGuideScrollable", m_Generator->m_Items)) {
        const tm::shared_ptr<tm::SceneDataProvider> global(
            new tm::ProxyProvider<tm::weak_ptr<tm::DataSource>>(tm::weak_ptr<tm::DataSource>(GlobalSource())));
        m_Scrollable = m_Generator->CreateItem("TVGuideScrollable", global);
    }
    // Only a Frame has the content slot and control object needed here. A cast of null also fails,
    // so a missing template and one of the wrong type both end in the branch that adds Root
    // directly.
    if (auto* frame = dynamic_cast<tm::Frame*>(m_Scrollable.get())) {
        // Makes this grid the receiver of the frame's mouse events. The pointer is weak because
        // the grid itself holds the frame through m_Scrollable, and a strong one would close a
        // cycle.
        frame->m_ControlObject = tm::weak_ptr<tm::IClickable>(static_cast<tm::IClickable*>(this));
        tm::shared_ptr<tm::Layout> content(new tm::Layout());
        content->AddChild(m_Root);
        frame->m_Content = content;
        tm::shared_ptr<tm::Group> wrapper(new tm::Group());
        wrapper->AddChild(m_Scrollable);
        m_Generator->AddToTarget(wrapper);
    } else {
        if (m_Scrollable) TMLOG(tm::LogError, "ZEMOTVGuideCtrl: TVGuideScrollable is not a Frame");
        m_Scrollable = nullptr;
        m_Generator->AddToTarget(m_Root);
    }

    // The time-axis decorations with the day strip, and the menu's component.
    m_TimeScale = tm::shared_ptr<TVGuideTimeScale>(new TVGuideTimeScale(
        {m_Root, m_Generator, m_Animator, m_Control, m_PixelInSeconds, m_ChannelIconLen,
         m_UnfocusedTimelineDisableOffset, m_RightToLeft}));
    m_TimeScale->MakeDayLabels();
    // The component gets a weak pointer for the same reason: the grid owns the component, so a
    // strong pointer back would keep both alive.
    m_Component = tm::shared_ptr<ZEMOTVGuideCtrlComponent>(
        new ZEMOTVGuideCtrlComponent(m_Services, tm::weak_ptr<ZEMOTVGuideCtrl>(this)));
}

// ---- data-source face ----

tm::shared_ptr<tm::SceneDataProvider> ZEMOTVGuideCtrl::GetItem(const tm::TDesC8& name) {
    if (name == tm::TDesC8("CurrentChannel")) return GetCurrentChannel();
    return nullptr;
}

// Text and number share the name Time and are told apart by the getter called. Like Date, they
// report m_TargetTime, so a bound label changes once per move and does not run through the
// animated times between.
bool ZEMOTVGuideCtrl::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (name != tm::TDesC8("Time")) return false;
    value = m_TargetTime.ToCStringA();
    return true;
}

bool ZEMOTVGuideCtrl::GetString(const tm::TDesC8& name, tm::CString& value) {
    if (name != tm::TDesC8("Date")) return false;
    // The day words come untranslated.
    value = tm::Translate(tm::UtcTime::FormatRelativeDay(m_TargetTime));
    return true;
}

bool ZEMOTVGuideCtrl::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (name != tm::TDesC8("Time")) return false;
    // Only the low 32 bits of the seconds are kept.
    value = int32_t(uint32_t(uint64_t(m_TargetTime.seconds)));
    return true;
}

// ---- time ----

void ZEMOTVGuideCtrl::WidenEarliest() {
    const orb::ZEMOModel* model = ApplicationModel();
    // A period whose end is not after its start holds no time and is ignored.
    if (!model || model->EpgPeriodEnd <= model->EpgPeriodStart) return;
    // The bound only moves to earlier times; a later period start leaves it alone.
    if (model->EpgPeriodStart < m_Earliest) m_Earliest = model->EpgPeriodStart;
}

// Sets both times without animation, but clamps only m_CurrentTime. With the earliest time at
// 10000 and a step of 1800, a request for 9000 leaves m_TargetTime at 9000 and puts m_CurrentTime
// at 11800. JumpToTime brings the two together afterwards.
void ZEMOTVGuideCtrl::SetCurrentTime(tm::UtcTime t) {
    // A move under way (or one that ended: its last key holds) would take the time back.
    RemoveVariable("Time");
    m_TargetTime = t;
    m_CurrentTime = t;
    // While no earliest time is known there is nothing to clamp to (and
    // earliest + TimeStep would overflow).
    if (m_Earliest.seconds != kNoEarliest && t <= m_Earliest) m_CurrentTime = m_Earliest + int64_t(m_TimeStep);
}

// Both ends are exclusive. A width of 600 pixels at 5 pixels per minute spans 7200 seconds.
// Without a width the span is zero and no time counts as visible.
bool ZEMOTVGuideCtrl::IsTimeVisible(tm::UtcTime t) {
    const tm::UtcTime start = GetWindowStart();
    const float width = m_Casts ? LaidOutBox(m_Casts).max.x - LaidOutBox(m_Casts).min.x : 0.0f;
    const int64_t span = m_PixelInSeconds > 0.0f ? int64_t(std::trunc(width / m_PixelInSeconds * 60.0f)) : 0;
    return start < t && t < start + span;
}

// Erases all variables of that name and leaves null entries in place. The animating methods call
// it before adding, so one name has a single variable writing to its member.
void ZEMOTVGuideCtrl::RemoveVariable(const tm::TDesC8& name) {
    if (!m_Animator) return;
    auto& variables = m_Animator->m_Variables;
    for (auto it = variables.begin(); it != variables.end();) {
        if (*it && (*it)->m_Name == name)
            it = variables.erase(it);
        else
            ++it;
    }
}

// The move starts from the present m_CurrentTime, so one that interrupts another goes on from
// where the focus stands. m_TargetTime takes the goal at once, and code that must know where the
// focus is heading reads that.
void ZEMOTVGuideCtrl::AnimateToTime(tm::UtcTime t, float seconds) {
    if (m_Animator) {
        RemoveVariable("Time");
        // Elements are always counted; the variable keeps only a weak target.
        const auto self = tm::share<tm::BaseSGElement>(this);
        auto variable = m_Animator->AddVariable<tm::UtcTime>(self, "CurrentTime");
        variable->m_Name = "Time";
        variable->AddTrack(TwoKeyTrack(m_Control, m_Control->Time, m_CurrentTime, m_Control->Time + seconds, t));
        // The end is only pushed outwards, so a short move does not cut off a longer one still
        // running on the same control.
        if (m_Control->TimeEnd < m_Control->Time + seconds) m_Control->TimeEnd = m_Control->Time + seconds;
    }
    // Asked for at the start of the move, so the programmes can arrive while the animation is
    // still running.
    RequestSchedules(t);
    m_TargetTime = t;
}

// Without an animator the offset jumps straight to its end value. Otherwise the two-key track runs
// from the control's present time, and callers pass the start value themselves.
void ZEMOTVGuideCtrl::AnimateRowOffset(float from, float to) {
    if (!m_Animator) {
        m_RowOffset = to;
        return;
    }
    RemoveVariable("RowOffset");
    const auto self = tm::share<tm::BaseSGElement>(this);
    auto variable = m_Animator->AddVariable<float>(self, "RowOffset");
    variable->m_Name = "RowOffset";
    variable->AddTrack(TwoKeyTrack(m_Control, m_Control->Time, from, m_Control->Time + kMoveSeconds, to));
    if (m_Control->TimeEnd < m_Control->Time + kMoveSeconds) m_Control->TimeEnd = m_Control->Time + kMoveSeconds;
}

// Moves the focus in time within the current row: the row focuses its tile at t first, then the
// time follows in kScrollSeconds.
void ZEMOTVGuideCtrl::ScrollTime(tm::UtcTime t) {
    RemoveVariable("Time");
    if (!m_Channels.empty())
        if (const tm::shared_ptr<CastRow> row = GetRow(GetCurrentRowIndex())) row->FocusTileAt(t);
    AnimateToTime(t, kScrollSeconds);
}

// Shows t at once, without a slide. Clearing m_Initialised makes the next Update run its full
// pass, which requests schedules, measures the marker and expands the focused row.
void ZEMOTVGuideCtrl::JumpToTime(tm::UtcTime t) {
    SetCurrentTime(t);
    m_Initialised = false;
    if (m_TimeScale) m_TimeScale->ClearCurrentDay();
    Relayout();
    // This runs from m_CurrentTime to the same value, so nothing moves on screen. It is needed for
    // its side effects: m_TargetTime takes the possibly clamped time, and the schedules around it
    // are requested.
    AnimateToTime(m_CurrentTime, kMoveSeconds);
}

// ---- channels and rows ----

tm::CStringA ZEMOTVGuideCtrl::ChannelId(int32_t index) const {
    // The index is not checked, so callers must pass one that lies within m_Channels. A null
    // channel gives an empty id.
    tm::CStringA id;
    if (m_Channels[size_t(index)]) m_Channels[size_t(index)]->GetStringId("Id", id);
    return id;
}

// Corrects by one turn only, so the index must lie between -count and 2 * count - 1. With 5
// channels, 6 becomes 1 and -1 becomes 4.
int32_t ZEMOTVGuideCtrl::Wrap(int32_t index) const {
    const int32_t count = int32_t(m_Channels.size());
    if (count == 0) return 0;
    if (index >= count) index -= count;
    if (index < 0) index += count;
    return index;
}

// With fewer channels than rows on screen, m_TopRow is itself the focused channel. Otherwise the
// focus keeps a fixed slot and the list turns beneath it: with 10 channels, top row 8 and slot 3,
// the sum 11 wraps to channel 1.
int32_t ZEMOTVGuideCtrl::GetCurrentRowIndex() {
    const int32_t count = int32_t(m_Channels.size());
    if (count < m_RowCount) return m_TopRow;
    const int32_t index = m_TopRow + m_CurrentRowIndex;
    return index >= count ? index - count : index;
}

tm::shared_ptr<tm::SceneDataProvider> ZEMOTVGuideCtrl::GetCurrentChannel() {
    if (m_Channels.empty()) return nullptr;
    const int32_t index = GetCurrentRowIndex();
    if (index < 0 || index >= int32_t(m_Channels.size())) return nullptr;
    return m_Channels[size_t(index)];
}

// Returns the value m_TopRow needs to bring this channel into focus, which in the circular list is
// not the channel's own index. With 10 channels and slot 3, channel 1 gives -2 and so 8, from
// which GetCurrentRowIndex leads back to 1. An unknown id is treated as channel 0.
int32_t ZEMOTVGuideCtrl::FindChannelIndex(const tm::TDesC8& id) {
    const int32_t count = int32_t(m_Channels.size());
    int32_t found = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (ChannelId(i) == id) {
            found = i;
            break;
        }
    }
    if (IsShortList()) return found;
    const int32_t index = found - m_CurrentRowIndex;
    return index < 0 ? index + count : index;
}

// Replaces the whole list. Rows, windows and providers of the old one are dropped together,
// because an index into one of these vectors must mean the same channel in the others.
void ZEMOTVGuideCtrl::SetChannels(const std::vector<tm::shared_ptr<tm::SceneDataProvider>>& channels) {
    if (m_Inert) return;
    m_Channels = channels;
    m_Windows.clear();
    ClearChildren(m_Casts);
    // The slots start empty; RowAt creates a row when the layout first needs it.
    m_Rows.assign(m_Channels.size(), nullptr);
    m_Providers.clear();
    m_TopRow = 0;
    if (m_FocusLine) m_FocusLine->m_Enabled = m_Channels.empty() ? 0.0f : 1.0f;

    for (const tm::shared_ptr<tm::SceneDataProvider>& channel : m_Channels) {
        tm::CStringA epgId;
        if (channel) channel->GetStringId("EPGId", epgId);
        tm::shared_ptr<TVProgrammDataProvider> provider(new TVProgrammDataProvider(epgId, false, m_EmptyCastDuration));
        m_Providers.push_back(provider);
        WidenEarliest();
        tm::shared_ptr<tm::SceneDataWindow> window = provider->CreateDataWindow("0");
        // Grid and provider are both bound weakly. An answer that arrives after the list was
        // replaced finds its provider gone, and OnScheduleChanged drops it.
        if (window)
            window->SetChangedCallback(tm::MakeWeakMemberFunction<void, tm::SceneDataWindow::Changes>(
                tm::weak_ptr<ZEMOTVGuideCtrl>(this), &ZEMOTVGuideCtrl::OnScheduleChanged,
                tm::weak_ptr<TVProgrammDataProvider>(provider)));
        // A null window is stored as well, since skipping it would shift the indices of the
        // channels that follow. Users of m_Windows therefore test for null.
        m_Windows.push_back(window);
    }
    // A default UtcTime is the present moment, so a new channel list opens at now.
    SetCurrentTime(tm::UtcTime());
    SyncToSchedule(m_CurrentTime);
}

// Looks up the programme at t in the focused row. If it is on air the time becomes now, otherwise
// t. When the window cannot seek to t, the time stays as it was.
void ZEMOTVGuideCtrl::SyncToSchedule(tm::UtcTime t) {
    if (m_Channels.empty()) return;
    RequestSchedules(t);
    const tm::shared_ptr<tm::SceneDataWindow>& window = m_Windows[size_t(GetCurrentRowIndex())];
    tm::shared_ptr<tm::SceneDataIterator> it = window ? window->CreateIterator() : nullptr;
    if (it && it->Seek(int32_t(t.seconds)) && it->IsValid()) {
        auto tile = tm::dynamic_pointer_cast<orb::CastTileInfo>(it->GetItem(""));
        const tm::UtcTime now = tm::UtcTime();
        if (tile && tile->GetCast() && tile->GetCast()->BeginTime <= now && now < tile->GetCast()->EndTime)
            SetCurrentTime(now);
        else
            SetCurrentTime(t);
    }
    // Makes the next Update run its full pass, whether or not a programme was found.
    m_Initialised = false;
}

// Measures the distance on a circle, with the second test catching neighbours across the wrap.
// With 6 rows the reach is 5, so for 20 channels and focus 0 the indices 0 to 4 and 16 to 19 are
// near.
bool ZEMOTVGuideCtrl::IsNearFocus(int32_t index, int32_t focused, int32_t count, int32_t rowCount) {
    const int32_t d = std::abs(index - focused);
    const int32_t reach = rowCount / 2 + 2;
    return d < reach || d > count - reach;
}

// Asks only for rows near the focus, so a long channel list does not load all its schedules at
// once. Each focus or time move calls this again and thereby brings in the rows that have come
// near.
void ZEMOTVGuideCtrl::RequestSchedules(tm::UtcTime t) {
    const int32_t count = int32_t(m_Channels.size());
    if (count == 0) return;
    const int32_t focused = GetCurrentRowIndex();
    const int32_t from = int32_t(t.seconds - kScheduleLead);
    for (int32_t i = 0; i < count; ++i) {
        if (!IsNearFocus(i, focused, count, m_RowCount) || !m_Windows[size_t(i)]) continue;
        m_Windows[size_t(i)]->RequestOffset(from);
    }
}

void ZEMOTVGuideCtrl::OnScheduleChanged(tm::SceneDataWindow::Changes changes,
                                        tm::weak_ptr<TVProgrammDataProvider> provider) {
    if (!provider.lock()) return;
    // Done before the early return below, because the known period may have grown even when the
    // visible tiles need no change.
    WidenEarliest();
    const int32_t a = std::max(changes.oldFirst, changes.newFirst);
    const int32_t b = std::min(changes.oldLast, changes.newLast);
    // a to b is the stretch that both the old and the new range cover. If it holds the whole
    // visible time, the row on screen gains nothing. For example, old 0 to 100 and new 50 to 200
    // share 50 to 100, so a view of 60 to 90 is left alone.
    if (a < b && a <= int32_t(m_VisibleBegin.seconds) && b >= int32_t(m_VisibleEnd.seconds)) return;
    const tm::CStringA& key = provider.lock()->GetChannelId();
    for (int32_t i = 0; i < int32_t(m_Channels.size()); ++i) {
        if (ChannelId(i) != key) continue;
        const tm::shared_ptr<CastRow> row = GetRow(i);
        // A row that is not attached needs no work here, as Relayout fills it once it becomes
        // visible.
        if (!row || !row->IsAttached()) return;
        // The old tiles go first, so that FillRow builds the row from the new data.
        row->DropTiles();
        FillRow(i, GetWindowStart());
        RequestSchedules(m_CurrentTime);
        return;
    }
}

// Callers pass a sum of top row and slot, which can run past the end of the list, hence the wrap.
// A row that has not been created yet is skipped.
void ZEMOTVGuideCtrl::SetRowRate(int32_t index, float rate) {
    if (const tm::shared_ptr<CastRow> row = GetRow(Wrap(index))) row->SetPlayRate(rate);
}

// The row at the focus slot under the old top gets rate -1 and the one under the new top gets 1.
// The first call must come before m_TopRow is overwritten, since the old row is found from it.
void ZEMOTVGuideCtrl::SetTopRow(int32_t top) {
    SetRowRate(m_TopRow + m_CurrentRowIndex, -1.0f);
    SetRowRate(top + m_CurrentRowIndex, 1.0f);
    m_TopRow = top;
}

// The index is a top row, as FindChannelIndex returns it. A short list refuses an index outside
// its range. The circular list takes anything below zero as the last row and anything past the end
// as the first, so stepping by one goes round.
void ZEMOTVGuideCtrl::SelectRow(int32_t index, bool refocusTime) {
    const int32_t count = int32_t(m_Channels.size());
    if (count == 0 || m_Inert) return;
    const int32_t previous = GetCurrentRowIndex();
    if (IsShortList()) {
        if (index < 0 || index >= count) return;
        SetTopRow(index);
        // In a short list the rows stay put and the offset moves the focus line, which Relayout
        // places at this height.
        AnimateRowOffset(m_RowOffset, float(index) * m_CastSizeY);
    } else {
        const int32_t wrapped = index < 0 ? count - 1 : (index >= count ? 0 : index);
        int32_t delta = wrapped - m_TopRow;
        // Takes the shorter way round. With 10 channels, going from 9 to 0 gives a delta of -9;
        // since 9 is more than 5, it becomes -1 * (9 - 10) = 1, a single row down.
        if (std::abs(delta) > count / 2) delta = (delta > 0 ? 1 : -1) * (std::abs(delta) - count);
        SetTopRow(wrapped);
        // Shifting the offset by the rows skipped keeps the picture where it was although m_TopRow
        // has already changed. Animating the offset to zero then slides the rows into place.
        m_RowOffset += float(delta) * m_CastSizeY;
        AnimateRowOffset(m_RowOffset, 0.0f);
    }
    if (previous != GetCurrentRowIndex()) {
        if (const tm::shared_ptr<CastRow> row = GetRow(previous)) row->UpdateCurrentRowState();
        if (const tm::shared_ptr<CastRow> row = GetRow(GetCurrentRowIndex())) row->UpdateCurrentRowState();
    }
    // OnCastMouseUp passes false because it picks the time and runs the focus events itself.
    if (refocusTime) AnimateToTime(FindFocusTime(previous), kMoveSeconds);
}

// Finds the time the focus should have after a change of row and also runs the focus events of the
// two tiles. The old tile is looked up at m_TargetTime, the goal of any move under way, and the
// new one at m_CurrentTime.
tm::UtcTime ZEMOTVGuideCtrl::FindFocusTime(int32_t previous) {
    tm::UtcTime t = m_CurrentTime;
    const tm::UtcTime now;
    const tm::shared_ptr<CastRow> oldRow = GetRow(previous);
    const tm::shared_ptr<CastRow> newRow = GetRow(GetCurrentRowIndex());
    tm::shared_ptr<orb::Cast> oldCast, newCast;
    const tm::shared_ptr<tm::BaseSGElement> oldTile = oldRow ? oldRow->TileAndCastAt(m_TargetTime, oldCast) : nullptr;
    tm::shared_ptr<tm::BaseSGElement> newTile = newRow ? newRow->TileAndCastAt(m_CurrentTime, newCast) : nullptr;
    const auto onAir = [&now](const tm::shared_ptr<orb::Cast>& cast) {
        return cast && cast->BeginTime <= now && now < cast->EndTime;
    };
    tm::UtcTime newAt = m_CurrentTime;
    // If either programme is on air and now is within view, the focus goes to now, so moving up or
    // down from a running programme stays with what is running. The new tile has to be looked up
    // again, as a different one may stand there.
    if ((onAir(oldCast) || onAir(newCast)) && IsTimeVisible(now)) {
        t = now;
        newAt = now;
        newTile = newRow ? newRow->TileAt(now) : nullptr;
    }
    // When both lookups give the same tile the focus has not moved, and neither event runs.
    if (oldRow && oldTile && oldTile != newTile) oldRow->RunTileAt(m_TargetTime, CastRow::kFocusOff);
    if (newRow && newTile && oldTile != newTile) newRow->RunTileAt(newAt, CastRow::kFocusOn);
    return t;
}

// Switches the channel without sliding the rows. m_TopRow has to be set before SyncToSchedule,
// which seeks in the window of the focused row. If the top row turns out unchanged, only the time
// has been brought up to date.
void ZEMOTVGuideCtrl::SetCurrentChannel(const tm::TDesC8& id) {
    if (m_Inert) return;
    const int32_t oldTop = m_TopRow;
    m_TopRow = FindChannelIndex(id);
    SyncToSchedule(m_CurrentTime);
    if (m_TopRow == oldTop) return;
    SetRowRate(oldTop + m_CurrentRowIndex, -1.0f);
    SetRowRate(m_TopRow + m_CurrentRowIndex, 1.0f);
    // The focused rows by the short-list or circular rule.
    const int32_t newTop = m_TopRow;
    // GetCurrentRowIndex reads m_TopRow, so the old value is put back for one lookup. The new one
    // must be in place again before the row calls that follow.
    m_TopRow = oldTop;
    const tm::shared_ptr<CastRow> oldRow = GetRow(GetCurrentRowIndex());
    m_TopRow = newTop;
    const tm::shared_ptr<CastRow> newRow = GetRow(GetCurrentRowIndex());
    // Tiles get focus events only while the grid itself has the focus; the row states are updated
    // in either case.
    if (m_Focused) {
        if (oldRow) oldRow->UnfocusCurrent();
        if (newRow) newRow->RunTileAt(m_CurrentTime, CastRow::kFocusOn);
    }
    if (oldRow) oldRow->UpdateCurrentRowState();
    if (newRow) newRow->UpdateCurrentRowState();
}

void ZEMOTVGuideCtrl::PressCurrentCast() {
    if (m_Channels.empty() || m_Inert) return;
    if (const tm::shared_ptr<CastRow> row = GetRow(GetCurrentRowIndex())) row->PressAt(m_CurrentTime);
}

// Acts on the programme the focus is heading for, whereas PressCurrentCast acts at the animated
// m_CurrentTime. During a move these can be different tiles.
void ZEMOTVGuideCtrl::InfoCurrentCast() {
    if (m_Channels.empty() || m_Inert) return;
    if (const tm::shared_ptr<CastRow> row = GetRow(GetCurrentRowIndex())) row->PressAt(m_TargetTime, CastRow::kInfo);
}

void ZEMOTVGuideCtrl::SetFocused(bool focused) {
    // Stored ahead of the guard, so the state is known when channels arrive later; Relayout also
    // passes it to the time scale.
    m_Focused = focused;
    if (m_Channels.empty() || m_Inert) return;
    if (const tm::shared_ptr<CastRow> row = GetRow(GetCurrentRowIndex()))
        row->RunTileAt(m_CurrentTime, focused ? CastRow::kFocusOn : CastRow::kFocusOff);
}

// ---- horizontal moves ----

std::vector<GuideSpan> ZEMOTVGuideCtrl::FocusedSpans() const {
    std::vector<GuideSpan> spans;
    if (m_Channels.empty()) return spans;
    // The cast is needed only because GetCurrentRowIndex is not const; nothing is changed through
    // it.
    auto* self = const_cast<ZEMOTVGuideCtrl*>(this);
    auto* window = dynamic_cast<TvProgrammTimeWindow*>(m_Windows[size_t(self->GetCurrentRowIndex())].get());
    if (!window) return spans;
    // Tiles without a cast are left out, so an index into the result is not an index into the
    // window's tiles.
    for (const tm::shared_ptr<orb::CastTileInfo>& tile : window->GetTiles())
        if (tile && tile->GetCast()) spans.push_back({tile->GetCast()->BeginTime, tile->GetCast()->EndTime});
    return spans;
}

namespace {

// The end is exclusive, so a time on the border of two programmes belongs to the later one. A gap
// gives -1.
int32_t SpanAt(const std::vector<GuideSpan>& spans, tm::UtcTime t) {
    for (size_t i = 0; i < spans.size(); ++i)
        if (spans[i].start <= t && t < spans[i].end) return int32_t(i);
    return -1;
}

}  // namespace

// Works from its arguments alone and does not need the spans sorted: it searches for the earliest
// start after target. A start within maxScrollLen is jumped to, or now if that programme is
// running and visible. Otherwise time advances by one step. With target 1000, the next start at
// 6000, a limit of 3600 and a step of 1800, the result is 2800 with no change of focus.
GuideMove ZEMOTVGuideCtrl::DecideNext(const std::vector<GuideSpan>& spans, tm::UtcTime target, tm::UtcTime now,
                                      bool visible, int32_t maxScrollLen, int32_t timeStep) {
    GuideMove move;
    const int32_t current = SpanAt(spans, target);
    int32_t next = -1;
    for (size_t i = 0; i < spans.size(); ++i)
        if (spans[i].start > target && (next < 0 || spans[i].start < spans[size_t(next)].start)) next = int32_t(i);
    if (next >= 0 && spans[size_t(next)].start - target <= maxScrollLen) {
        const GuideSpan& span = spans[size_t(next)];
        move.time = (span.start <= now && now < span.end && visible) ? now : span.start;
        move.focusTo = next;
        move.focusOff = current;
    } else {
        move.time = target + int64_t(timeStep);
        // With nothing further on, the current tile loses the focus only when the step reaches or
        // passes its end.
        if (next < 0 && current >= 0 && move.time >= spans[size_t(current)].end) move.focusOff = current;
    }
    return move;
}

// The counterpart of DecideNext: it searches for the latest end at or before target and measures
// the limit to that end, not to the start.
GuideMove ZEMOTVGuideCtrl::DecidePrevious(const std::vector<GuideSpan>& spans, tm::UtcTime target, tm::UtcTime now,
                                          bool visible, int32_t maxScrollLen, int32_t timeStep) {
    GuideMove move;
    const int32_t current = SpanAt(spans, target);
    int32_t previous = -1;
    for (size_t i = 0; i < spans.size(); ++i)
        if (spans[i].end <= target && (previous < 0 || spans[i].end > spans[size_t(previous)].end))
            previous = int32_t(i);
    // A long programme may end nearby yet start too far away, and then the move is cut to
    // maxScrollLen. With target 10000, a programme from 2000 to 9000 and a limit of 3600, the end
    // is 1000 away but the start 8000, so the time becomes 6400, inside that programme.
    if (previous >= 0 && target - spans[size_t(previous)].end <= maxScrollLen) {
        const GuideSpan& span = spans[size_t(previous)];
        if (span.start <= now && now < span.end && visible)
            move.time = now;
        else if (target - span.start < maxScrollLen)
            move.time = span.start;
        else
            move.time = target + (-int64_t(maxScrollLen));
        move.focusTo = previous;
        move.focusOff = current;
    } else {
        move.time = target + (-int64_t(timeStep));
        if (previous < 0 && current >= 0 && move.time < spans[size_t(current)].start) move.focusOff = current;
    }
    return move;
}

// The move must have been decided on these same spans, since it holds indices into them. A span's
// start is used to address its tile because it surely lies inside it. The focus is taken away
// before it is given.
void ZEMOTVGuideCtrl::RunFocusEvents(const std::vector<GuideSpan>& spans, const GuideMove& move) {
    const tm::shared_ptr<CastRow> row = GetRow(GetCurrentRowIndex());
    if (!row) return;
    if (move.focusOff >= 0) row->RunTileAt(spans[size_t(move.focusOff)].start, CastRow::kFocusOff);
    if (move.focusTo >= 0) row->RunTileAt(spans[size_t(move.focusTo)].start, CastRow::kFocusOn);
}

void ZEMOTVGuideCtrl::FocusNextCast() {
    if (m_Channels.empty() || m_Inert) return;
    const tm::UtcTime now = tm::UtcTime();
    const std::vector<GuideSpan> spans = FocusedSpans();
    // Deciding from m_TargetTime lets quick repeated presses add up: each one continues from the
    // goal of the last, not from where the animation has got to.
    const GuideMove move = DecideNext(spans, m_TargetTime, now, IsTimeVisible(now), m_MaxScrollLen, m_TimeStep);
    RunFocusEvents(spans, move);
    MoveTimeTo(move.time);
}

// The difference is signed, so an earlier t is set at once however far back it lies.
// FocusPreviousCast calls AnimateToTime directly.
void ZEMOTVGuideCtrl::MoveTimeTo(tm::UtcTime t) {
    // At once within a minute, else animated.
    if (t - m_CurrentTime >= 60)
        AnimateToTime(t, kMoveSeconds);
    else
        SetCurrentTime(t);
}

void ZEMOTVGuideCtrl::FocusPreviousCast() {
    if (m_Channels.empty() || m_Inert) return;
    const tm::UtcTime now = tm::UtcTime();
    const std::vector<GuideSpan> spans = FocusedSpans();
    const GuideMove move = DecidePrevious(spans, m_TargetTime, now, IsTimeVisible(now), m_MaxScrollLen, m_TimeStep);
    RunFocusEvents(spans, move);
    AnimateToTime(move.time, kMoveSeconds);
}

// ---- frame ----

void ZEMOTVGuideCtrl::Relayout() {
    m_VisibleBegin = GetWindowStart();
    const tm::TBox3D<float> box = m_Casts ? LaidOutBox(m_Casts) : tm::TBox3D<float>();
    // The channel icon column takes part of the width and shows no time, so it is left out of the
    // visible span.
    const float width = box.max.x - box.min.x - float(m_ChannelIconLen);
    const int64_t span = m_PixelInSeconds > 0.0f ? int64_t(std::trunc(width / m_PixelInSeconds * 60.0f)) : 0;
    m_VisibleEnd = m_VisibleBegin + span;
    if (m_TimeScale) {
        const tm::UtcTime now;
        // Read before the time scale is updated, so the choice of day below rests on the state
        // from before this pass.
        const bool marked = m_TimeScale->HasCurrentDay();
        // Past midnight "Tomorrow" has become "Today": the day labels are made anew.
        m_TimeScale->RenewDayLabels(now);
        m_TimeScale->UpdateTimeScale(m_VisibleBegin, now, m_Focused, !m_Channels.empty());
        // Once a day is shown, the strip follows the focus time across midnight.
        m_TimeScale->UpdateDayStrip(marked ? m_CurrentTime : m_VisibleBegin);
    }
    // The time scale above is kept current even when there are no channels; only the rows need
    // them.
    if (m_Channels.empty() || !m_Casts) return;
    LayoutRows();
    const float height = LaidOutBox(m_Casts).max.y - LaidOutBox(m_Casts).min.y;
    auto* casts = dynamic_cast<tm::Group*>(m_Casts.get());
    for (int32_t i = 0; i < int32_t(m_Channels.size()); ++i) {
        const tm::shared_ptr<CastRow> row = RowAt(i);
        if (!row || !row->IsValid()) continue;
        // A row counts as visible only if part of it is inside: one whose bottom is exactly at 0,
        // or whose top is exactly at the height, is not.
        const bool visible = row->GetTop() + row->GetHeight() > 0.0f && row->GetTop() < height;
        if (visible && !row->IsAttached()) {
            row->AttachRow(*this);
            if (casts) casts->AddChild(row->GetElement());
        }
        if (visible) {
            // Visible rows are refilled on each pass, because the window start moves with the time
            // animation. The row has been attached above by then.
            FillRow(i, m_VisibleBegin);
        } else if (!visible && row->IsAttached()) {
            RemoveChild(m_Casts, row->GetElement().get());
            row->Detach();
        }
    }
    if (IsShortList() && m_FocusLine) {
        // Only a Transform can be moved. Its matrix is rebuilt from identity each time, so the
        // offset in the vertical translation does not add up over frames.
        if (auto* transform = dynamic_cast<tm::Transform*>(m_FocusLine.get())) {
            transform->m_Local = tm::TMatrix4<float>::Identity();
            transform->m_Local.m[13] = m_RowOffset;
        }
    }
}

// On false the outputs are left untouched. Right-to-left rows mirror the mark: in a row 600 wide,
// a mark 4 wide at 100 runs from 496 to 500.
bool ZEMOTVGuideCtrl::NowMarkInRow(float rowWidth, float& left, float& right) const {
    float pixels = 0.0f;
    if (!m_TimeScale || !m_TimeScale->GetNowMark(pixels)) return false;
    const float width = m_TimeScale->GetMarkerWidth();
    left = m_RightToLeft ? rowWidth - pixels - width : pixels;
    right = left + width;
    return true;
}

// Uses GetRow, so the row must exist already. When the window cannot seek to the visible start,
// the method returns before touching the tiles.
void ZEMOTVGuideCtrl::FillRow(int32_t index, tm::UtcTime visibleBegin) {
    const tm::shared_ptr<CastRow> row = GetRow(index);
    const tm::shared_ptr<tm::SceneDataWindow>& window = m_Windows[size_t(index)];
    if (!row || !window) return;
    const tm::shared_ptr<tm::SceneDataIterator> iterator = window->CreateIterator();
    if (!iterator || !iterator->Seek(int32_t(visibleBegin.seconds))) return;
    const auto* programme = dynamic_cast<const TvProgrammTimeWindow*>(window.get());
    row->FillFromWindow(*iterator, ApplicationSource(), GetWindowStart(), window->IsLoading(),
                        programme && programme->HasFailed());
    // Has to follow the fill, as it clears away tiles that were not placed; ResetRows calls it
    // without a fill to empty the rows.
    row->RemoveUnplaced();
}

void ZEMOTVGuideCtrl::ResetRows() {
    // The rows whose programme could not be loaded ask again.
    for (const tm::shared_ptr<tm::SceneDataWindow>& window : m_Windows)
        if (auto* programme = dynamic_cast<TvProgrammTimeWindow*>(window.get())) programme->AskAgain();
    for (const tm::shared_ptr<CastRow>& row : m_Rows)
        if (row) row->RemoveUnplaced();
    // Placed again at once: the rows are drawn before the grid's next pass
    // places them, and would show empty for a frame.
    Relayout();
}

// Returns ids and not indices, so CarryFailures can match them after SetChannels has built new
// windows, even if the channels stand in another order.
std::vector<tm::CStringA> ZEMOTVGuideCtrl::GetFailedChannels() const {
    std::vector<tm::CStringA> ids;
    for (size_t i = 0; i < m_Windows.size(); ++i)
        if (const auto* window = dynamic_cast<const TvProgrammTimeWindow*>(m_Windows[i].get());
            window && window->HasFailed())
            ids.push_back(ChannelId(int32_t(i)));
    return ids;
}

// Marks the windows that exist at the time of the call, so it belongs after SetChannels, which
// replaces them. Ids no longer in the list are ignored.
void ZEMOTVGuideCtrl::CarryFailures(const std::vector<tm::CStringA>& ids) {
    for (size_t i = 0; i < m_Windows.size(); ++i)
        if (auto* window = dynamic_cast<TvProgrammTimeWindow*>(m_Windows[i].get());
            window && std::find(ids.begin(), ids.end(), ChannelId(int32_t(i))) != ids.end())
            window->CarryFailure();
}

// Marks windows that are still loading as failed, so their rows are filled with the failure state
// while the answer is pending. Relayout runs only if a window changed, as it hands that state to
// the rows.
void ZEMOTVGuideCtrl::ShowFailureWhileAsking() {
    bool changed = false;
    for (const tm::shared_ptr<tm::SceneDataWindow>& window : m_Windows)
        if (auto* programme = dynamic_cast<TvProgrammTimeWindow*>(window.get());
            programme && programme->IsLoading() && !programme->HasFailed()) {
            programme->CarryFailure();
            changed = true;
        }
    if (changed) Relayout();
}

// Judges the programme at m_TargetTime, so the answer already fits the goal of a move under way.
bool ZEMOTVGuideCtrl::FocusesOnAir() {
    if (m_Channels.empty() || m_Inert) return false;
    const auto* window = dynamic_cast<const TvProgrammTimeWindow*>(m_Windows[size_t(GetCurrentRowIndex())].get());
    if (!window) return false;
    const tm::UtcTime now;
    for (const tm::shared_ptr<orb::CastTileInfo>& tile : window->GetTiles()) {
        const orb::Cast* cast = tile ? tile->GetCast().get() : nullptr;
        // Casts with an empty id are passed over. The first remaining one that holds the target
        // time decides the result.
        if (!cast || cast->Id.IsEmpty() || !(cast->BeginTime <= m_TargetTime && m_TargetTime < cast->EndTime)) continue;
        return cast->BeginTime <= now && now < cast->EndTime;
    }
    return false;
}

// Accepts casts with an empty id too, unlike FocusesOnAir. The span is written only when true is
// returned.
bool ZEMOTVGuideCtrl::FocusedSpanAt(tm::UtcTime t, GuideSpan& span) {
    if (m_Channels.empty()) return false;
    const auto* window = dynamic_cast<const TvProgrammTimeWindow*>(m_Windows[size_t(GetCurrentRowIndex())].get());
    if (!window) return false;
    for (const tm::shared_ptr<orb::CastTileInfo>& tile : window->GetTiles()) {
        const orb::Cast* cast = tile ? tile->GetCast().get() : nullptr;
        if (!cast || !(cast->BeginTime <= t && t < cast->EndTime)) continue;
        span = {cast->BeginTime, cast->EndTime};
        return true;
    }
    return false;
}

// Called by Update on each frame that has channels. While the focused programme is on air, it
// notes the time at which to move on and the target it was noted for. When that time comes and the
// target is still the same, the focus goes to now. For example, a programme from 20:00 to 21:00
// sets the turn to 21:00, and the next programme then takes the focus and sets the following turn.
void ZEMOTVGuideCtrl::FollowTheClock() {
    const tm::UtcTime now;
    // While the programme on air now is not known yet, it is followed at a
    // later frame, unless the viewer moved the focus meanwhile.
    if (m_OnAirTurn.seconds != 0 && now >= m_OnAirTurn && m_TargetTime == m_OnAirTarget && !FollowOnAir(now))
        return;
    GuideSpan focused;
    // A focus on something not running now is left where it is; zero means that no turn is set.
    if (!FocusedSpanAt(m_TargetTime, focused) || !(focused.start <= now && now < focused.end)) {
        m_OnAirTurn = tm::UtcTime(0);
        return;
    }
    // The midnight is kept and worked out again only after it has passed, not on each frame.
    if (now >= m_NextMidnight) m_NextMidnight = NextLocalMidnight(now);
    // Midnight counts as a turn even in the middle of a programme. One running from 23:00 to 01:00
    // brings the target to now at 00:00, so the Date text, which is made from m_TargetTime,
    // changes with the day.
    m_OnAirTurn = std::min(focused.end, m_NextMidnight);
    m_OnAirTarget = m_TargetTime;
}

// Returns false while the focused window has no programme for now, and FollowTheClock then keeps
// its turn and tries again on the next frame.
bool ZEMOTVGuideCtrl::FollowOnAir(tm::UtcTime now) {
    GuideSpan onAir;
    if (!FocusedSpanAt(now, onAir)) return false;
    const tm::shared_ptr<CastRow> row = GetRow(GetCurrentRowIndex());
    // At midnight both times can lie in the same tile, and then no event runs. The events must
    // come before MoveTimeTo, which overwrites m_TargetTime.
    if (m_Focused && row && row->TileAt(m_TargetTime) != row->TileAt(now)) {
        row->RunTileAt(m_TargetTime, CastRow::kFocusOff);
        row->RunTileAt(now, CastRow::kFocusOn);
    }
    MoveTimeTo(now);
    return true;
}

// Only looks up: null means an index out of range or a row not created yet. RowAt is the one that
// creates.
tm::shared_ptr<ZEMOTVGuideCtrl::CastRow> ZEMOTVGuideCtrl::GetRow(int32_t index) const {
    if (index < 0 || size_t(index) >= m_Rows.size()) return nullptr;
    return m_Rows[size_t(index)];
}

tm::shared_ptr<ZEMOTVGuideCtrl::CastRow> ZEMOTVGuideCtrl::RowAt(int32_t index) {
    if (index < 0 || size_t(index) >= m_Rows.size()) return nullptr;
    tm::shared_ptr<CastRow>& row = m_Rows[size_t(index)];
    if (!row) {
        // A row whose template lacks its layout stays in the slot, so the error is logged once and
        // not on every pass; Relayout skips it.
        row = tm::shared_ptr<CastRow>(new CastRow(index, *this, CastsArea()));
        if (!row->IsValid()) TMLOG(tm::LogError, "ZEMOTVGuideCtrl: the template Row lacks its layout");
    }
    return row;
}

tm::TBox3D<float> ZEMOTVGuideCtrl::CastsArea() const { return OwnBox(m_Casts, {}); }

void ZEMOTVGuideCtrl::LayoutRows() {
    const int32_t count = int32_t(m_Channels.size());
    if (count == 0) return;
    const tm::TBox3D<float> area = CastsArea();
    // Each row is laid out (again when its expand animation moved its box)
    // before it is placed, so it is placed with its current height.
    const auto place = [this, &area](int32_t index, float y) -> float {
        const tm::shared_ptr<CastRow> row = RowAt(index);
        if (!row) return 0.0f;
        row->LayOut(area);
        row->PlaceAt(y);
        return row->GetHeight();
    };
    // A short list is stacked from the top without any offset or wrapping.
    if (IsShortList()) {
        float y = 0.0f;
        for (int32_t i = 0; i < count; ++i) y += place(i, y);
        return;
    }
    const float height = area.max.y;
    // The circular list is laid downwards from m_TopRow until the area is full or each row has its
    // place. m_RowOffset shifts the whole stack during a slide.
    float y = m_RowOffset;
    int32_t placed = 0;
    int32_t index = m_TopRow;
    int32_t last = m_TopRow;
    while (placed < count && y < height) {
        y += place(index, y);
        last = index;
        ++placed;
        index = Wrap(index + 1);
    }
    if (placed >= count) return;
    const tm::shared_ptr<CastRow> top = RowAt(m_TopRow);
    // The remaining rows go above the top row, so those sliding in from above have a position.
    // With 6 channels, top 4 and three rows fitting, 4, 5 and 0 are placed downwards and then 3, 2
    // and 1 upwards, stopping at 0.
    y = m_RowOffset - (top ? top->GetHeight() : m_CastSizeY);
    for (index = Wrap(m_TopRow - 1); index != last; index = Wrap(index - 1)) y -= place(index, y);
}

// The animators run first because they write m_CurrentTime and m_RowOffset, which the layout below
// reads.
bool ZEMOTVGuideCtrl::Update(tm::PredrawParams& frame) {
    if (m_Inert || !m_Started) return false;
    if (m_AnimatorsGroup)
        for (const tm::shared_ptr<tm::BaseSGElement>& child : m_AnimatorsGroup->m_Children)
            if (auto* animator = dynamic_cast<tm::Animator*>(child.get())) animator->Update(frame);
    // Comes before the layout, so a change made by the clock is laid out in the same frame.
    if (!m_Channels.empty()) FollowTheClock();
    // The usual path once the full pass below has run. Without channels that pass is put off, and
    // only the time scale is kept going.
    if (m_Initialised || m_Channels.empty()) {
        Relayout();
        return false;
    }
    RequestSchedules(m_CurrentTime);
    Relayout();
    if (m_TimeScale) {
        m_TimeScale->MeasureMarker();
        m_TimeScale->UpdateDayStrip(m_CurrentTime);
    }
    // Comes after Relayout, which creates the row on the first pass; before it, GetRow could
    // return null here.
    if (const tm::shared_ptr<CastRow> row = GetRow(GetCurrentRowIndex())) row->ExpandNow();
    m_Initialised = true;
    return false;
}

// ---- mouse ----

bool ZEMOTVGuideCtrl::OnMouseDown(const tm::TVec2<float>&, int32_t button) {
    // Without channels there is no focused row to act on.
    if (button != 1 || m_Channels.empty() || m_Inert) return false;
    // Both moves stop where they are. Left in place, their variables would go on writing the row
    // offset and the time while the button is down.
    RemoveVariable("RowOffset");
    RemoveVariable("Time");
    if (const tm::shared_ptr<CastRow> row = GetRow(GetCurrentRowIndex())) {
        row->RunTileAt(m_TargetTime, CastRow::kFocusOff);
        row->CurrentRowOff();
        row->SetPlayRate(-1.0f);
    }
    return true;
}

bool ZEMOTVGuideCtrl::OnMouseUp(const tm::TVec2<float>&, int32_t button) {
    if (button != 1 || m_Channels.empty() || m_Inert) return false;
    AnimateRowOffset(m_RowOffset, 0.0f);
    if (const tm::shared_ptr<CastRow> row = GetRow(GetCurrentRowIndex())) {
        // Gives the focused row back what OnMouseDown took: the forward rate, its current-row
        // state and the focus event. The event goes to the tile at m_CurrentTime, the time being
        // shown.
        row->SetPlayRate(1.0f);
        row->UpdateCurrentRowState();
        row->RunTileAt(m_CurrentTime, CastRow::kFocusOn);
    }
    return true;
}

bool ZEMOTVGuideCtrl::GetLocalPoint(const tm::TVec2<float>& point, tm::LocalPoint& local) {
    local.x = point.x;
    local.y = point.y;
    local.inside = 1;
    return true;
}

// A click on another tile moves the focus there, and a click on the focused one presses it. Only a
// click that moved the focus is stored in m_LastClick, so a press cannot count as the first half
// of a double click.
bool ZEMOTVGuideCtrl::OnCastMouseUp(const tm::weak_ptr<orb::Cast>& weakCast, int32_t,
                                    const tm::TVec2<float>& point) {
    const uint32_t tick = tm::GetTickCount();
    tm::shared_ptr<orb::Cast> cast = weakCast.lock();
    // The second click of a double click means the programme the first one
    // focused, which the grid has moved from under the pointer since.
    const FocusingClick first = std::exchange(m_LastClick, FocusingClick{});
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFFB to 5 is 10.
    // The stored click was already cleared by the exchange, so it serves for one following click
    // at most.
    if (const tm::shared_ptr<orb::Cast> focused = first.cast.lock();
        focused && uint32_t(tick - first.tick) <= kDoubleClickMs &&
        std::abs(point.x - first.point.x) <= kDoubleClickSlop && std::abs(point.y - first.point.y) <= kDoubleClickSlop)
        cast = focused;
    if (!cast || m_Channels.empty()) return true;
    const FocusingClick focusing{tm::weak_ptr<orb::Cast>(cast), point, tick};
    // This is a top row, not a channel index, so it can be compared with m_TopRow and passed to
    // SelectRow.
    const int32_t c = FindChannelIndex(cast->ChannelId);
    if (c == m_TopRow) {
        // A click on the focused tile presses it: the one at the focus time,
        // or at the time the focus still moves to (a quick second click).
        const auto holds = [&cast](tm::UtcTime t) { return cast->BeginTime <= t && t < cast->EndTime; };
        if (holds(m_CurrentTime) || holds(m_TargetTime)) {
            // PressCurrentCast works at m_CurrentTime, so the time is brought to its goal first.
            // The variable is removed before that, or the animation would write the old course
            // back.
            if (!holds(m_CurrentTime)) {
                RemoveVariable("Time");
                m_CurrentTime = m_TargetTime;
            }
            PressCurrentCast();
            return true;
        }
        ScrollTime(cast->BeginTime);
        m_LastClick = focusing;
        return true;
    }
    // Fetched before SelectRow, which changes m_TopRow and with it the row that GetCurrentRowIndex
    // names.
    const tm::shared_ptr<CastRow> oldRow = GetRow(GetCurrentRowIndex());
    SelectRow(c, false);
    const tm::shared_ptr<CastRow> newRow = GetRow(GetCurrentRowIndex());
    const tm::shared_ptr<tm::BaseSGElement> oldTile = oldRow ? oldRow->TileAt(m_CurrentTime) : nullptr;
    const tm::shared_ptr<tm::BaseSGElement> newTile = newRow ? newRow->TileAt(cast->BeginTime) : nullptr;
    // If both lookups give one tile, that tile already had the focus and the click is a press.
    if (oldTile && oldTile == newTile) {
        PressCurrentCast();
        return true;
    }
    if (newTile) newRow->RunTileAt(cast->BeginTime, CastRow::kFocusOn);
    if (oldTile) oldRow->RunTileAt(m_CurrentTime, CastRow::kFocusOff);
    // Comes after the focus events above. The slide takes the tile from under the pointer, so this
    // click is remembered next for a quick second one.
    AnimateToTime(cast->BeginTime, kMoveSeconds);
    m_LastClick = focusing;
    return true;
}

}  // namespace mirel::zemo
