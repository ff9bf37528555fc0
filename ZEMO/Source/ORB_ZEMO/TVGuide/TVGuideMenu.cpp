/*
 * Runs a guide screen of two lists, channels and the chosen channel's programmes, with an optional
 * time line and an information pane, and builds the animated transitions around it. Reload finds
 * the lists, fills the channels and then attaches listeners; afterwards a selection passes through
 * OnChannelItem to SelectChannel, which gives a new programme provider to the casts list and the
 * time line. A timer renews that provider when its first programme ends or the local day changes.
 * The spore keeps the source and channel id for making the menu again. The transitions move both
 * menus' layers on one shared time control.
 */
#include "ORB_ZEMO/TVGuide/TVGuideMenu.h"

#include "Core/CyclicTimer.h"
#include "Core/Function.h"
#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/ProxyProviders.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "Engine/Lists/GuiListCtrlComponent.h"
#include "Engine/Lists/ListCtrlStrategy.h"
#include "Engine/Menus/MenuExtractorVisitor.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Scene/SceneCleaners.h"
#include "ORB_ZEMO/ApplicationService.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "ORB_ZEMO/TVGuide/TVProgrammDataProvider.h"
#include "ORB_ZEMO/TVGuide/ZEMOTimeLineCtrl.h"
#include "Protocols/Model/Cast.h"
#include "Protocols/Model/CastTileInfo.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ZEMOModel.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Group.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace mirel::zemo {

namespace {

// The casts list item's programme, or null.
const orb::Cast* CastOf(const tm::shared_ptr<tm::SceneDataProvider>& item) {
    // dynamic_cast of a null pointer yields null, so a missing item and an item of another kind
    // end the same way.
    const auto* tile = dynamic_cast<const orb::CastTileInfo*>(item.get());
    return tile ? tile->GetCast().get() : nullptr;
}

// The local midnight after `now` (a day of 23 or 25 hours included).
tm::UtcTime NextLocalMidnight(tm::UtcTime now) {
    // Adding 26 hours to today's midnight lands inside tomorrow whatever the day's length: at
    // 01:00 after a day of 25 hours, 02:00 after 24, 03:00 after 23. Cutting that back to the
    // start of its day gives the midnight wanted. Adding 24 hours would stop at 23:00 of the same
    // day when the day has 25.
    return tm::UtcTime::StartOfDayLocal(tm::UtcTime::StartOfDayLocal(now) + 26 * 3600);
}

tm::shared_ptr<tm::ListCtrl> FindList(const tm::shared_ptr<tm::MenuInfo>& scene, const tm::TDesC8& name) {
    if (!scene) return nullptr;
    return tm::dynamic_pointer_cast<tm::ListCtrl>(tm::FindElementByName(tm::shared_ptr<tm::BaseSGElement>(scene), name));
}

// The channel a tile's "Video" descriptor names, or null.
tm::shared_ptr<orb::Channel> TileChannel(const tm::shared_ptr<tm::SceneDataProvider>& tile, const orb::ZEMOModel& model) {
    tm::CStringA descriptor;
    if (!tile || !tile->GetStringId("Video", descriptor)) return nullptr;
    return model.GetChannelByDesc(descriptor);
}

// The tiles as the channels list shows them: behind its own names each tile
// answers those of the channel its "Video" names ("Number", "ChannelName"),
// which a tile's template cannot reach from the tile alone.
tm::shared_ptr<tm::SceneDataProvider> TilesWithChannels(tm::SceneDataProvider& source, const orb::ZEMOModel& model) {
    const tm::shared_ptr<tm::data_provider::ElementsArray> shown = tm::data_provider::ElementsArray::Create();
    const tm::shared_ptr<tm::SceneDataIterator> tiles = source.GetItemsIterator("");
    for (; tiles && tiles->IsValid(); tiles->Next()) {
        const tm::shared_ptr<tm::SceneDataProvider> tile = tiles->GetItem("");
        if (!tile) continue;
        const tm::shared_ptr<orb::Channel> channel = TileChannel(tile, model);
        // A tile whose channel the model does not know is shown as it is. Dropping it would shift
        // the rows behind it against the index that FindStartIndex counted.
        shown->m_Elements.push_back(channel ? tm::shared_ptr<tm::SceneDataProvider>(new tm::MixProvider(tile, channel))
                                            : tile);
    }
    return shown;
}

// The times the range's programmes span: the first one's start to the last
// one's end; (0, 0) when none of them is there yet.
std::pair<tm::UtcTime, tm::UtcTime> ProgrammeSpan(tm::ListCtrlDataStrategy& data, const tm::ListCtrlRange& range) {
    // A visible range is a page of tiles; more is no range of this list.
    constexpr int32_t kMaxShown = 64;
    std::pair<tm::UtcTime, tm::UtcTime> span{tm::UtcTime(0), tm::UtcTime(0)};
    // An empty range has its last row before its first. The difference is compared, so rows 0 to
    // 63 pass and 0 to 64 are refused.
    if (range.last < range.first || range.last - range.first >= kMaxShown) return span;
    for (int32_t index = range.first; index <= range.last; ++index) {
        const tm::shared_ptr<tm::SceneDataProvider> item = data.GetItem(index);
        const auto* tile = dynamic_cast<const orb::CastTileInfo*>(item.get());
        const orb::Cast* cast = tile ? tile->GetCast().get() : nullptr;
        // Rows still without a programme, and programmes that do not end after they begin, are
        // passed over, so the first one accepted surely makes the span non-empty.
        if (!cast || cast->EndTime <= cast->BeginTime) continue;
        // An end not later than the start marks a span with nothing in it yet. From (0, 0), a
        // programme 100 to 200 sets both ends; one from 200 to 300 then moves only the end, giving
        // (100, 300). Without the first test the start would stay at 0, since no real start time
        // lies below it.
        if (span.second <= span.first || cast->BeginTime < span.first) span.first = cast->BeginTime;
        if (cast->EndTime > span.second) span.second = cast->EndTime;
    }
    return span;
}

}  // namespace

// ---- TVGuideMenu ----

TVGuideMenu::TVGuideMenu(const tm::TDesC8& videoTilesSource, tm::shared_ptr<orb::Channel> channel)
    : tm::Menu("TVGuideMenu.xml"), m_VideoTilesSource(videoTilesSource), m_Channel(std::move(channel)) {}

TVGuideMenu::~TVGuideMenu() = default;

bool TVGuideMenu::Reload(const tm::SceneLoadContext& context) {
    if (!tm::Menu::Reload(context)) return false;
    m_ChannelsList = FindList(GetMenuInfo(), "ChannelsList");
    if (!m_ChannelsList) return false;
    auto* global = ApplicationService<tm::DataSource>();
    const tm::shared_ptr<tm::SceneDataProvider> source = global ? global->GetItem(m_VideoTilesSource) : nullptr;
    const tm::shared_ptr<tm::SceneDataIterator> tiles = source ? source->GetItemsIterator("") : nullptr;
    orb::ZEMOModel* model = ApplicationService<orb::ZEMOModel>();
    if (!tiles || !model) return false;
    // The walk uses up this iterator, which is why TilesWithChannels asks the source for a fresh
    // one. It may also fill m_Channel, so it has to come before the channel is selected at the
    // end.
    const int32_t index = FindStartIndex(*tiles, *model);

    const tm::shared_ptr<tm::SceneDataProvider> shown = TilesWithChannels(*source, *model);
    m_ChannelsList->SetContent(shown, "", index);
    m_ChannelsList->ApplyContent(shown, true);
    m_ChannelsList->SetFocusOnSelectedItem(true, true);
    // Listening only from here: the first focus would replace a shown channel
    // that no tile holds by the first tile's.
    const tm::weak_ptr<TVGuideMenu> self(this);
    m_ChannelsList->SetSelectionListener(tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        self, &TVGuideMenu::OnChannelItem, true));

    m_CastsList = FindList(GetMenuInfo(), "CastsList");
    if (!m_CastsList) return false;
    m_CastsList->SetSelectionListener(tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        self, &TVGuideMenu::OnCastItem, true));
    // Programmes can arrive after the channel was selected; this handler then brings the time line
    // and the clock timer in line with the rows that are there.
    m_CastsList->m_Handlers[tm::ListCtrl::kOnChanged] = tm::MakeWeakMemberFunctor(self, &TVGuideMenu::OnCastsChanged, true);

    // The time line may be missing from the scene, and its users test it for null. Either list
    // missing makes the reload fail.
    m_TimeLine = tm::dynamic_pointer_cast<ZEMOTimeLineCtrl>(
        tm::FindElementByName(tm::shared_ptr<tm::BaseSGElement>(GetMenuInfo()), "TimeLine"));
    // The listener was attached after the list had taken its first selection, so OnChannelItem has
    // not run for this channel and the programme is loaded by hand. The false flag keeps this
    // first pass free of relayouts.
    if (m_Channel) SelectChannel(m_Channel, false);
    return true;
}

// Without a channel the first tile's becomes the current one and the index is 0. Otherwise the
// tiles are counted until one has the same Id: a match on the third tile returns 2. Identifiers
// are compared, so another object for the same channel matches too. When no tile matches, the list
// opens on row 0 and m_Channel stays as it was.
int32_t TVGuideMenu::FindStartIndex(tm::SceneDataIterator& tiles, const orb::ZEMOModel& model) {
    if (!m_Channel) {
        if (tiles.IsValid()) m_Channel = TileChannel(tiles.GetItem(""), model);
        return 0;
    }
    for (int32_t index = 0; tiles.IsValid(); tiles.Next(), ++index) {
        const tm::shared_ptr<orb::Channel> channel = TileChannel(tiles.GetItem(""), model);
        if (channel && channel->Id == m_Channel->Id) return index;
    }
    return 0;
}

tm::shared_ptr<tm::MenuSpore> TVGuideMenu::GetSpore() {
    // Without a channel the id is empty, which TVGuideMenuSpore::Create takes as a request to
    // start on the first tile's channel.
    return tm::shared_ptr<tm::MenuSpore>(
        new TVGuideMenuSpore(m_VideoTilesSource, m_Channel ? tm::TDesC8(m_Channel->Id) : tm::TDesC8()));
}

tm::shared_ptr<tm::SceneDataProvider> TVGuideMenu::GetItem(const tm::TDesC8& name) {
    if (name == tm::TDesC8("$VideoSource")) {
        auto* global = ApplicationService<tm::DataSource>();
        return global ? global->GetItem(m_VideoTilesSource) : nullptr;
    }
    // A null m_Cast is an answer too: the base class is not asked for "Cast" when nothing is
    // selected.
    if (name == tm::TDesC8("Cast")) return m_Cast;
    return tm::Menu::GetItem(name);
}

tm::Functor TVGuideMenu::GetFunctor(const tm::TDesC8& name) {
    const tm::weak_ptr<TVGuideMenu> self(this);
    if (name == tm::TDesC8("SelectChannelsLine")) return tm::MakeWeakMemberFunctor(self, &TVGuideMenu::SelectChannelsLine);
    if (name == tm::TDesC8("SelectCastsLine")) return tm::MakeWeakMemberFunctor(self, &TVGuideMenu::SelectCastsLine);
    // The text after the colon is not used.
    if (tm::Split(name, ':').head == tm::TDesC8("OpenCastInfo"))
        return tm::MakeWeakMemberFunctor(self, &TVGuideMenu::OpenCastInfo);
    return tm::Menu::GetFunctor(name);
}

void TVGuideMenu::SelectChannelsLine() {
    if (m_ChannelsList) m_ChannelsList->SetFocusOnSelectedItem(false, true);
}

void TVGuideMenu::SelectCastsLine() {
    if (m_CastsList) m_CastsList->SetFocusOnSelectedItem(false, true);
}

tm::EEventResult TVGuideMenu::OnKeyDown(tm::EKeyCode key) {
    if (key == tm::KeyVolumeUp || key == tm::KeyVolumeDown || key == tm::KeyMute) return tm::EventHandled;
    return tm::Menu::OnKeyDown(key);
}

// The volume and mute keys are held back here as in OnKeyDown, so the base class sees neither half
// of such a press. Info acts on its release only.
tm::EEventResult TVGuideMenu::OnKeyUp(tm::EKeyCode key) {
    if (key == tm::KeyVolumeUp || key == tm::KeyVolumeDown || key == tm::KeyMute) return tm::EventHandled;
    if (key == tm::KeyInfo) {
        // Closing releases the stack's reference to this menu.
        const auto self = tm::share<TVGuideMenu>(this);
        if (auto* application = ApplicationService<tm::IGuiApplication>()) application->CloseTop();
        return tm::EventHandled;
    }
    return tm::Menu::OnKeyUp(key);
}

void TVGuideMenu::OnFocusChanged(const tm::shared_ptr<tm::Focusable>& oldFocusable,
                                 const tm::shared_ptr<tm::Focusable>& newFocusable) {
    // The component whose focus map knows the new focusable is the one told of the change. With no
    // new focusable, or one that no component knows, there is no holder and nobody is told.
    tm::shared_ptr<tm::Component> holder;
    if (newFocusable)
        for (const tm::shared_ptr<tm::Component>& component : GetComponents())
            if (component && component->m_FocusMap && component->m_FocusMap->FindFocusable(newFocusable) >= 0) {
                holder = component;
                break;
            }
    if (holder) holder->OnFocusChanged(oldFocusable, newFocusable);
    // The pane belongs to the casts list: moves within that list leave it open, while focus in
    // another component closes it.
    const tm::Component* castsOwner = m_CastsList ? m_CastsList->m_Component.get() : nullptr;
    if (m_CastPaneShown && holder.get() != castsOwner) HideCastPane();
}

void TVGuideMenu::OnChannelItem(tm::shared_ptr<tm::SceneDataProvider> tile, bool flag) {
    orb::ZEMOModel* model = ApplicationService<orb::ZEMOModel>();
    const tm::shared_ptr<orb::Channel> channel = model ? TileChannel(tile, *model) : nullptr;
    if (channel) {
        // Objects are compared here, not identifiers; a repeated selection of the current channel
        // leaves its loaded programme alone.
        if (channel != m_Channel) SelectChannel(channel, flag);
        return;
    }
    if (!m_CastsList) return;
    const tm::shared_ptr<tm::SceneDataProvider> empty(tm::data_provider::ElementsArray::Create());
    m_CastsList->SetContent(empty, "", tm::kListNoSelection);
    m_CastsList->ApplyContent(empty, true);
}

void TVGuideMenu::SelectChannel(const tm::shared_ptr<orb::Channel>& channel, bool flag) {
    m_Channel = channel;
    // Cleared before the test, so that without a channel, a model or an EPG service the casts list
    // gets no content instead of the previous channel's programme.
    m_Programme.reset();
    orb::ZEMOModel* model = ApplicationService<orb::ZEMOModel>();
    if (channel && model && model->GetEpgService()) {
        // A count window from the cast on air: the list asks by index, not by time.
        m_Programme = tm::shared_ptr<TVProgrammDataProvider>(new TVProgrammDataProvider(channel->EPGId, true, 1800));
        // A default UtcTime is the current time. The day is remembered so that FollowTheClock can
        // tell when midnight has passed.
        m_ProgrammeDay = tm::UtcTime::StartOfDayLocal(tm::UtcTime());
        if (m_TimeLine) m_TimeLine->SetProgramme(m_Programme);
    }
    if (m_CastsList) {
        m_CastsList->SetContent(m_Programme, "", 0);
        m_CastsList->DoUpdateContent(flag);
    }
    // Both calls read the casts list's strategies, so they must follow the change of its content.
    UpdateTimeLine(flag);
    ScheduleClockTurn();
    if (ApplyScript("ChannelsPane") && flag) Relayout();
    SetGeneratorContent("ChannelContent", channel, flag);
}

void TVGuideMenu::OnCastsChanged(bool flag) {
    UpdateTimeLine(flag);
    ScheduleClockTurn();
}

// Sets the timer for the next moment at which the list would be out of date. When the first
// programme is not there yet no timer is made; OnCastsChanged calls again once the rows change.
void TVGuideMenu::ScheduleClockTurn() {
    // Released before the tests that may return early, so that a timer made for an earlier
    // programme is not kept when the new one has no first row.
    m_ClockTurn.reset();
    const orb::Cast* first =
        m_Programme && m_CastsList && m_CastsList->m_DataStrategy ? CastOf(m_CastsList->m_DataStrategy->GetItem(0))
                                                                  : nullptr;
    auto* timers = ApplicationService<tm::ITimerManager>();
    if (!first || !timers) return;
    const tm::UtcTime now;
    // Whichever comes first: at 22:00 a first programme ending at 22:30 gives 22:30, one ending at
    // 00:40 gives midnight, because the day changes before it ends.
    const tm::UtcTime turn = std::min(first->EndTime, NextLocalMidnight(now));
    // A second late, so that the clock has surely passed the turn; a day at most.
    constexpr int64_t kLateMs = 1000;
    // An end 90 seconds away gives 91000 ms; one already past is clamped to 0 and gives 1000 ms.
    // The longest wait, 86401000 ms, fits the 32-bit argument. If the clamp cuts a longer wait
    // short, FollowTheClock finds nothing to do and sets the timer again.
    const int64_t ms = std::clamp<int64_t>(turn - now, 0, 86400) * 1000 + kLateMs;
    m_ClockTurn = timers->AddTimer(tm::MakeWeakMemberFunctor(tm::weak_ptr<TVGuideMenu>(this), &TVGuideMenu::FollowTheClock),
                                   uint32_t(ms));
}

void TVGuideMenu::FollowTheClock() {
    m_ClockTurn.reset();
    if (!m_Channel || !m_Programme || !m_CastsList || !m_CastsList->m_DataStrategy) return;
    tm::ListCtrlDataStrategy& data = *m_CastsList->m_DataStrategy;
    const tm::UtcTime now;
    // The rows from the first that have ended (a page's worth at most).
    constexpr int32_t kMaxEnded = 64;
    // The body raises the count before the loop reads the next row, so each turn looks at the row
    // just behind those counted. With ends at 20:00, 20:30 and 21:00 and the clock at 20:30:01,
    // the result is 2. A missing row or one still running stops the count.
    int32_t ended = 0;
    for (const orb::Cast* cast = CastOf(data.GetItem(0)); cast && cast->EndTime <= now && ended < kMaxEnded;
         cast = CastOf(data.GetItem(ended)))
        ++ended;
    // Nothing has ended and the day is the same, so the timer fired too early to matter: the list
    // stays untouched and only the wait is renewed.
    if (ended == 0 && tm::UtcTime::StartOfDayLocal(now) == m_ProgrammeDay) {
        ScheduleClockTurn();
        return;
    }
    const int32_t selection = m_CastsList->m_Selection;
    // The renewed list starts at the programme on air, so rows move up by the number that ended:
    // selection 5 with 2 ended becomes 3. Selection 1 with 2 ended would be -1 and is held at 0,
    // as the viewer's programme is over.
    const int32_t kept = selection == tm::kListNoSelection ? 0 : std::max(selection - ended, 0);
    m_Programme = tm::shared_ptr<TVProgrammDataProvider>(new TVProgrammDataProvider(m_Channel->EPGId, true, 1800));
    m_ProgrammeDay = tm::UtcTime::StartOfDayLocal(now);
    if (m_TimeLine) m_TimeLine->SetProgramme(m_Programme);
    // The focus stays where it is: on the viewer's programme, or off the list.
    const bool focused = m_CastsList->IsFocusInList();
    // The focus was asked for before this point, so the answer describes the list as the viewer
    // left it and not the one being filled.
    m_CastsList->SetContent(m_Programme, "", kept);
    m_CastsList->DoUpdateContent(true);
    // The content names its first row as the one to open on; the viewer's
    // programme, when it is there already, is kept instead.
    if (kept > 0 && m_CastsList->m_Selection != kept && m_CastsList->m_DataStrategy &&
        m_CastsList->m_DataStrategy->IsAvailable({kept, kept})) {
        tm::ListCtrl::SelectionRequest request;
        request.index = kept;
        // Focus is set anew only if it was in this list; otherwise the selection moves without
        // drawing the viewer away from the channels.
        request.resetFocus = focused;
        m_CastsList->SetSelection(request);
    }
    UpdateTimeLine(true);
    ScheduleClockTurn();
}

void TVGuideMenu::UpdateTimeLine(bool flag) {
    if (!m_TimeLine || !m_TimeLine->GetProgramme()) return;
    tm::ListCtrlFillStrategy* strategy = m_CastsList ? m_CastsList->m_FillStrategy.get() : nullptr;
    tm::ListCtrlDataStrategy* data = m_CastsList ? m_CastsList->m_DataStrategy.get() : nullptr;
    if (strategy) {
        const tm::ListCtrlRange range = strategy->GetVisibleRange();
        // The time line gets row numbers and times separately. The span counts only programmes
        // already loaded, so it can be (0, 0) while the range is a valid one.
        m_TimeLine->SetRange(range.first, range.last);
        const auto [begin, end] = data ? ProgrammeSpan(*data, range) : std::pair{tm::UtcTime(0), tm::UtcTime(0)};
        m_TimeLine->SetSpan(begin, end);
    } else {
        // Without a fill strategy there are no visible rows, and the former range and span are
        // wiped so that they do not outlive the content they described.
        m_TimeLine->SetRange(ZEMOTimeLineCtrl::kNoRange, ZEMOTimeLineCtrl::kNoRange);
        m_TimeLine->SetSpan(tm::UtcTime(0), tm::UtcTime(0));
    }
    if (flag) m_TimeLine->RelayoutTarget();
}

tm::shared_ptr<tm::SceneDataProvider> TVGuideMenu::CastAtSelection() const {
    if (!m_CastsList || !m_CastsList->m_DataStrategy) return nullptr;
    return m_CastsList->m_DataStrategy->GetItem(m_CastsList->m_Selection);
}

// The item passed in is ignored; the programme is read from the list's own selection, so m_Cast
// matches the row the list holds as selected.
void TVGuideMenu::OnCastItem(tm::shared_ptr<tm::SceneDataProvider>, bool) {
    // Recorded on every selection, so that "OpenCastInfo" can open the pane.
    m_Cast = CastAtSelection();
    if (!m_CastPaneShown) return;
    // An open pane is hidden and shown again so that its scripts run for the new programme. With
    // no programme it stays hidden, and the flag is corrected to match.
    ApplyScript("HideCastPane");
    if (m_Cast)
        ApplyScript("ShowCastPane");
    else
        m_CastPaneShown = false;
}

// Works as a switch: a second call closes the pane. With no programme recorded and the pane
// closed, nothing happens.
void TVGuideMenu::OpenCastInfo() {
    if (m_CastPaneShown)
        HideCastPane();
    else if (m_Cast)
        ShowCastPane();
}

void TVGuideMenu::ShowCastPane() {
    ApplyScript("ShowCastPane");
    m_CastPaneShown = true;
}

void TVGuideMenu::HideCastPane() {
    // The flag falls before the script runs, so a focus change arriving during the script finds
    // the pane closed and does not hide it a second time.
    m_CastPaneShown = false;
    ApplyScript("HideCastPane");
}

// ---- RequestRow ----

const tm::TypeDesc* RequestRow::GetType() const { return tm::TypeOf<RequestRow>(); }

// ---- Transition effects ----

namespace {

// A fade of "Enabled" between two fractions of the duration.
struct Fade {
    // Start and end as parts of the duration, then the value at each: {0.4, 1.0, 0.0, 1.0} climbs
    // from 0 at 40 percent of the time to 1 at its end.
    float f0, f1, from, to;
};

// One menu's layers in a new group of the scene. Leaving: rows go as
// "TVGuideRow" with "FadeDown", the rest fades out; coming: components come
// with "Hide", the rest fades in. `clean` clears the rows' behaviours.
void AddMenuLayers(tm::Group& scene, tm::Menu* menu, const tm::shared_ptr<tm::AnimaControl>& control, bool leaving,
                   bool clean) {
    const tm::shared_ptr<tm::Group> group = tm::Group::Create();
    const tm::shared_ptr<tm::Animator> animator = tm::Animator::Create();
    group->AddChild(animator);
    scene.AddChild(group);
    // A missing menu still leaves its group and animator in the scene; only the layers are absent.
    if (!menu) return;
    // Plain layers overlap: the old ones go until 0.6 while the new ones come from 0.4. The focus
    // layers below meet at 0.5 instead, so two focus marks are not seen together.
    const Fade plain = leaving ? Fade{0.0f, 0.6f, 1.0f, 0.0f} : Fade{0.4f, 1.0f, 0.0f, 1.0f};
    const Fade focus = leaving ? Fade{0.0f, 0.5f, 1.0f, 0.0f} : Fade{0.5f, 1.0f, 0.0f, 1.0f};
    for (const tm::MenuExtractorVisitor::Entry& entry : menu->ExtractLayers()) {
        const Fade* fade = entry.kind == 2 ? &focus : &plain;
        // Kind 1 is a component's layer, replaced by an animated row or page where one can be
        // made. If none is made, it falls through to the plain fade at the end of the loop, like
        // kind 0. Kinds other than 0, 1 and 2 are left out.
        if (entry.kind == 1) {
            tm::shared_ptr<tm::BaseSGElement> row;
            if (entry.component && leaving)
                row = entry.component->CreateRowOverview(tm::shared_ptr<tm::SceneDataProvider>(new RequestRow()),
                                                         "TVGuideRow", "FadeDown", animator, control);
            else if (entry.component)
                row = entry.component->CreatePageOverview("Hide", animator, control);
            // Has to run before the holder's children are replaced below: the cleaner should reach
            // the rows that were there, not the new one.
            if (clean && entry.holder) {
                tm::BehaviorCleaner cleaner;
                entry.holder->Accept(cleaner);
            }
            if (row) {
                if (entry.root) group->AddChild(entry.root);
                // The new row takes the place of the old children. It was built with the same
                // animator and control, so the fade below is skipped for it.
                if (entry.holder) entry.holder->m_Children = {row};
                continue;
            }
        } else if (entry.kind != 0 && entry.kind != 2) {
            continue;
        }
        tm::AddFloatAnimation(*group, entry.root, *animator, control, fade->f0, fade->f1, fade->from, fade->to);
    }
}

}  // namespace

TVGuideTransitionEffect::TVGuideTransitionEffect(tm::Menu* first, tm::Menu* second, bool forward)
    : m_Control(tm::AnimaControl::Create()), m_Scene(tm::Group::Create()) {
    m_Scene->m_Name = "TVGuideTransitionEffect";
    m_Control->TimeBegin = 0.0f;
    m_Control->TimeEnd = kDuration;
    // The flag picks the side whose rows lose their behaviours, and that is the menu being left
    // both ways. Going forward it is the first one; going back the menus arrive swapped with
    // false, so the second one, again the menu being left, gets true.
    AddMenuLayers(*m_Scene, first, m_Control, true, forward);
    AddMenuLayers(*m_Scene, second, m_Control, false, !forward);
}

TVGuideTransitionEffect::~TVGuideTransitionEffect() = default;

tm::shared_ptr<tm::BaseSGElement> TVGuideTransitionEffect::GetScene() { return m_Scene; }

bool TVGuideTransitionEffect::IsFinished() { return m_Control->Time >= m_Control->TimeEnd; }

BackTVGuideTransitionEffect::BackTVGuideTransitionEffect(tm::Menu* from, tm::Menu* to)
    : TVGuideTransitionEffect(to, from, false) {
    // Going back is the forward effect with the menus swapped and time reversed: it starts at the
    // end and runs down at rate -1.
    m_Control->Time = m_Control->TimeEnd;
    m_Control->PlayRate = -1.0f;
}

// The inherited test would be true at once, since the time starts at its end. The strict
// comparison lets the frame at exactly 0 still be shown.
bool BackTVGuideTransitionEffect::IsFinished() { return m_Control->Time < 0.0f; }

// ---- The spore's and the factory's operations ----

tm::shared_ptr<tm::Menu> TVGuideMenuSpore::Create() {
    tm::shared_ptr<orb::Channel> channel;
    // No id: the menu starts on the first tile's channel.
    if (!m_CurrentChannelId.IsEmpty()) {
        if (orb::ZEMOModel* model = ApplicationService<orb::ZEMOModel>()) channel = model->FindChannel(m_CurrentChannelId);
        // An id the model no longer knows is only logged; the channel stays null and the menu
        // opens on the first tile's channel, as with an empty id.
        if (!channel) TMLOG(tm::LogWarning, "Channel not found: ", m_CurrentChannelId);
    }
    tm::shared_ptr<TVGuideMenu> menu(new TVGuideMenu(m_VideoTilesSource, channel));
    menu->SetSpore(tm::share<tm::ComponentsMenuSpore>(this));
    return menu;
}

tm::shared_ptr<tm::TransitionEffect> TVGuideTransitionEffectFactory::Create(const tm::shared_ptr<tm::Menu>& from,
                                                                            const tm::shared_ptr<tm::Menu>& to) {
    // Plain pointers are enough, because the constructor uses the menus only while it builds the
    // layers.
    return tm::shared_ptr<tm::TransitionEffect>(new TVGuideTransitionEffect(from.get(), to.get(), true));
}

tm::shared_ptr<tm::TransitionEffect> TVGuideTransitionEffectFactory::CreateBack(const tm::shared_ptr<tm::Menu>& from,
                                                                                const tm::shared_ptr<tm::Menu>& to) {
    return tm::shared_ptr<tm::TransitionEffect>(new BackTVGuideTransitionEffect(from.get(), to.get()));
}

}  // namespace mirel::zemo
