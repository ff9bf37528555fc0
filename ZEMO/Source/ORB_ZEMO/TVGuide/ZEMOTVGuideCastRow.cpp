/*
 * Keeps one channel's row of the guide on screen: it clones the "Row" template, turns the tiles of
 * a data window into scene elements and runs their skin scripts. FillFromWindow walks an iterator
 * and builds or moves elements, marking those it placed; RemoveUnplaced then sweeps out the rest,
 * so the two belong together in that order. The tile map and the children of "Casts" describe the
 * same tiles and have to change together. AttachRow adds the icon and the expand animation, and
 * Detach empties the row again. Scripts may change the row while they run, so functors and
 * elements are copied out of the map before a call.
 */
#include "Core/Logger.h"
#include "DataProvider/Future.h"
#include "Engine/Script/ScriptImpl.h"
#include "Engine/Templates/Generator.h"
#include "Graphics/LayoutEngine.h"
#include "ORB_ZEMO/TVGuide/ZEMOTVGuideCtrl.h"
#include "ORB_ZEMO/TVGuide/ZEMOTVGuideScene.h"
#include "Protocols/Model/Cast.h"
#include "Protocols/Model/CastTileInfo.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Transform.h"

#include <algorithm>
#include <cmath>

namespace mirel::zemo {

namespace guide_scene {

// The fallback also covers a null element, since dynamic_cast of a null pointer gives null.
tm::TBox3D<float> OwnBox(const tm::shared_ptr<tm::BaseSGElement>& element, const tm::TBox3D<float>& fallback) {
    auto* volume = dynamic_cast<tm::Volume*>(element.get());
    return volume ? volume->GetLocalBox() : fallback;
}

// Takes out the first match and stops there, because the erase ends the loop's iterators. A null
// parent, one that is not a group, or an absent child leaves everything as it was. The child may
// be destroyed here when the group held its last reference.
void RemoveChild(const tm::shared_ptr<tm::BaseSGElement>& parent, const tm::BaseSGElement* child) {
    auto* group = dynamic_cast<tm::Group*>(parent.get());
    if (!group) return;
    auto& children = group->m_Children;
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (it->get() == child) {
            children.erase(it);
            return;
        }
    }
}

void ClearChildren(const tm::shared_ptr<tm::BaseSGElement>& parent) {
    if (auto* group = dynamic_cast<tm::Group*>(parent.get())) group->m_Children.clear();
}

}  // namespace guide_scene

namespace {

using guide_scene::ClearChildren;
using guide_scene::OwnBox;
using guide_scene::RemoveChild;
using guide_scene::TwoKeyTrack;

// The first tm::Layout at or below `element`, depth first.
tm::shared_ptr<tm::BaseSGElement> FirstLayout(const tm::shared_ptr<tm::BaseSGElement>& element) {
    if (dynamic_cast<tm::Layout*>(element.get())) return element;
    if (auto* group = dynamic_cast<tm::Group*>(element.get()))
        for (const tm::shared_ptr<tm::BaseSGElement>& child : group->m_Children)
            if (tm::shared_ptr<tm::BaseSGElement> found = FirstLayout(child)) return found;
    return nullptr;
}

// The first tm::Layout without a name at or below `element`: a tile's own box.
tm::shared_ptr<tm::BaseSGElement> FirstUnnamedLayout(const tm::shared_ptr<tm::BaseSGElement>& element) {
    if (!element) return nullptr;
    // A layout with a name does not end the search; its children are still looked through, so a
    // named wrapper around the tile's box is passed over.
    if (dynamic_cast<tm::Layout*>(element.get()) && element->m_Name.IsEmpty()) return element;
    if (auto* group = dynamic_cast<tm::Group*>(element.get()))
        for (const tm::shared_ptr<tm::BaseSGElement>& child : group->m_Children)
            if (tm::shared_ptr<tm::BaseSGElement> found = FirstUnnamedLayout(child)) return found;
    return nullptr;
}

// One layout pass over `element`: its outermost frames and layouts are
// placed in `area`, everything below them in their boxes.
void LayOutIn(tm::BaseSGElement& element, const tm::TBox3D<float>& area) {
    tm::LayouterVisitor layouter(area, 0);
    element.Accept(layouter);
}

float Width(const tm::TBox3D<float>& box) { return box.max.x - box.min.x; }

// The raw MaxX number, whatever its unit: after FitScreen has written the box it is the fraction
// of the tile left uncovered, before that the template's own value. Without a volume the tile
// counts as whole, 1.0.
float ScreenFraction(const tm::shared_ptr<tm::BaseSGElement>& screen) {
    auto* volume = dynamic_cast<tm::Volume*>(screen.get());
    return volume ? volume->Box.MaxX.Value : 1.0f;
}

}  // namespace

// A missing template or layout ends the construction early and leaves the later members null. The
// other methods test for that, so such a row shows nothing but can still be called.
ZEMOTVGuideCtrl::CastRow::CastRow(int32_t channel, ZEMOTVGuideCtrl& grid, const tm::TBox3D<float>& area)
    : m_Grid(&grid), m_Channel(channel) {
    const float castSizeY = grid.GetCastSizeY();
    if (const tm::shared_ptr<tm::SceneDataProvider> provider = grid.GetChannel(channel)) {
        tm::CStringA id;
        provider->GetStringId("Id", id);
        if (tm::DataSource* global = grid.GlobalSource()) {
            // Looked up once per row and handed to the data of its tiles; it stays null when the
            // grid has no such channel or no global source.
            tm::CStringA path("$Channel:");
            path += id;
            m_ChannelSource = global->GetItem(path);
        }
    }
    if (grid.m_Generator) m_Element = grid.m_Generator->CloneItemTemplate("Row");
    if (!m_Element) return;
    m_Layout = FirstLayout(m_Element);
    m_Casts = tm::FindElementByName(m_Element, "Casts");
    m_ChannelIcon = tm::FindElementByName(m_Element, "ChannelIcon");
    auto* layout = dynamic_cast<tm::Layout*>(m_Layout.get());
    if (!layout) return;
    // Collapsed, in pixels: the expand animation moves this value.
    layout->Box.MaxY = {castSizeY, 0};
    LayOut(area);
    // Rests collapsed: the grid plays it forwards to expand, backwards to collapse.
    m_Animator = tm::Animator::Create();
    m_Animator->m_Name = "ZEMOTVGuideCtrl::CastRow";
    m_Control = tm::AnimaControl::Create();
    m_Control->TimeEnd = 0.2f;
    m_Control->PlayRate = 0.0f;
    m_Control->ClampTime = 1;
    auto variable = m_Animator->AddVariable<float>(m_Layout, "Box:MaxY:Value");
    variable->m_Name = "Row";
    // The first key equals the height set above, so starting the animation causes no jump. With a
    // cast size of 60 the row goes from 60 at time 0 to 120 at 0.2.
    variable->AddTrack(TwoKeyTrack(m_Control, 0.0f, castSizeY, 0.2f, 2.0f * castSizeY));
}

void ZEMOTVGuideCtrl::CastRow::SetPlayRate(float rate) {
    if (m_Control) m_Control->PlayRate = rate;
}

// Skips the animation by putting the control at its end. The layout's box is not written here; it
// takes the doubled height when the animator applies the track.
void ZEMOTVGuideCtrl::CastRow::ExpandNow() {
    if (!m_Control) return;
    m_Control->PlayRate = 1.0f;
    m_Control->Time = m_Control->TimeEnd;
}

ZEMOTVGuideCtrl::CastRow::~CastRow() = default;

// The row refers to its grid weakly, so the result is null once the grid is gone and callers have
// to check it.
tm::shared_ptr<ZEMOTVGuideCtrl> ZEMOTVGuideCtrl::CastRow::Grid() const { return m_Grid.lock(); }

bool ZEMOTVGuideCtrl::CastRow::IsFocusedRow() const {
    const tm::shared_ptr<ZEMOTVGuideCtrl> grid = Grid();
    return grid && grid->GetCurrentRowIndex() == m_Channel;
}

// One script object serves the icon and the tiles of the row. The owner is set anew on each call,
// so call this right before fetching functors for an element, not once for several elements.
tm::ScriptImpl* ZEMOTVGuideCtrl::CastRow::ScriptFor(const tm::shared_ptr<tm::BaseSGElement>& owner) {
    if (!m_Script) {
        const tm::shared_ptr<ZEMOTVGuideCtrl> grid = Grid();
        m_Script = tm::shared_ptr<tm::ScriptImpl>(
            new tm::ScriptImpl(owner, grid ? grid->GetServiceProvider() : nullptr));
    }
    m_Script->m_Owner = tm::weak_ptr<tm::BaseSGElement>(owner);
    return m_Script.get();
}

void ZEMOTVGuideCtrl::CastRow::RunIcon(Event event) {
    // The four current-row events have to be consecutive in Event and in the order of the names in
    // AttachRow, as the slot is just the distance from kCurrentRowOn. Other events fall outside 0
    // to 3 and are ignored.
    const int32_t slot = event - kCurrentRowOn;
    if (slot < 0 || slot >= 4) return;
    // A copy: the script may detach the row and release the functor.
    const tm::Functor functor = m_IconEvents[slot];
    functor();
}

// Needs a Detach before it is called again: the icon is added without looking for an earlier one,
// and Detach is what clears it.
void ZEMOTVGuideCtrl::CastRow::AttachRow(ITVGuideProvider& grid) {
    m_Attached = 1;
    const tm::shared_ptr<tm::Group> animators = grid.GetAnimatorsGroup();
    if (m_Animator && animators) {
        // Detach leaves the animator in its group, so without this removal a row attached again
        // would be listed twice.
        RemoveChild(animators, m_Animator.get());
        animators->AddChild(m_Animator);
    }
    const tm::shared_ptr<tm::Generator> generator = grid.GetGenerator();
    if (!generator || !m_ChannelIcon) return;
    const tm::shared_ptr<tm::MixProvider> source = grid.GetChannelSource(m_Channel);
    const tm::shared_ptr<tm::BaseSGElement> icon = generator->CreateItem("ChannelIcon", source);
    if (!icon) return;
    if (auto* frame = dynamic_cast<tm::Frame*>(tm::FindElementByName(icon, "ScriptFrame").get())) {
        tm::ScriptImpl* script = ScriptFor(icon);
        const char* const names[] = {"OnCurrentRowOn", "OnCurrentRowOff", "OnResetCurrentRowOn", "OnResetCurrentRowOff"};
        for (int32_t i = 0; i < 4; ++i) script->GetScriptFunctor(frame->m_Scripts, m_IconEvents[i], names[i]);
    }
    // A "ChannelIcon" without a box of its own lends the row's.
    LayOutIn(*icon, OwnBox(m_ChannelIcon, OwnBox(m_Layout, {})));
    if (auto* parent = dynamic_cast<tm::Group*>(m_ChannelIcon.get())) parent->AddChild(icon);
}

// Starts at the iterator's current position and runs to its end. Tiles outside the visible span
// are passed over without being marked, which leaves them to RemoveUnplaced.
void ZEMOTVGuideCtrl::CastRow::FillFromWindow(tm::SceneDataIterator& iterator,
                                              const tm::shared_ptr<tm::SceneDataProvider>& application,
                                              tm::UtcTime windowStart, bool loading, bool failed) {
    const tm::shared_ptr<ZEMOTVGuideCtrl> grid = Grid();
    if (!grid) return;
    const tm::UtcTime begin = grid->GetVisibleBegin();
    const tm::UtcTime end = grid->GetVisibleEnd();
    // Default construction reads the clock; one reading serves all the style comparisons of this
    // fill.
    const tm::UtcTime now;
    const float rowWidth = Width(CastsBox());
    const bool rightToLeft = grid->IsRightToLeft();
    float markLeft = 0.0f, markRight = 0.0f;
    const bool marked = grid->NowMarkInRow(rowWidth, markLeft, markRight);
    for (; iterator.IsValid(); iterator.Next()) {
        const auto tile = tm::dynamic_pointer_cast<orb::CastTileInfo>(iterator.GetItem(""));
        if (!tile || !tile->GetCast()) continue;
        const orb::Cast& cast = *tile->GetCast();
        // Touching an edge is not enough. With a visible span of 7200 to 14400, a cast from 3600
        // to 7200 is skipped and one from 3600 to 7201 is kept.
        if (!(cast.EndTime > begin && cast.BeginTime < end)) continue;
        tm::CStringA type;
        tile->GetStringId("Type", type);
        // The row's loading and failed states reach gap tiles alone, so real casts are not rebuilt
        // when a request starts, ends or fails.
        const bool gap = IsGap(int32_t(tile->GetKind()), type);
        // A failed row that asks again keeps saying so until the answer comes.
        const bool waiting = loading && gap;
        const bool lost = failed && gap;
        auto it = m_Tiles.find(tile.get());
        // The clock passed a boundary of the programme, or the answer for a
        // gap arrived: a new element of the new style or state.
        if (it != m_Tiles.end()) {
            if (it->second.loading != waiting || it->second.failed != lost ||
                it->second.style != TileStyle(int32_t(tile->GetKind()), type, cast.BeginTime, cast.EndTime, now,
                                              grid->GetMinCastTime())) {
                RemoveChild(m_Casts, it->second.element.get());
                m_Tiles.erase(it);
                it = m_Tiles.end();
            }
        }
        if (it == m_Tiles.end()) {
            it = MakeTile(tile, application, waiting, lost);
            // No element could be built; the tile is left out now and tried again at the next
            // fill.
            if (it == m_Tiles.end()) continue;
            // Just for a new element: one that is kept already has the state its scripts gave it.
            ResetState(it->second, *grid);
        }
        CastElement& shown = it->second;
        // At 0.1 pixels per second, a cast of 3600 s that begins 1800 s after the window start is
        // 360 wide at x 180. In a right-to-left row 1000 wide it is mirrored to 1000 − 180 − 360 =
        // 460.
        const float width = grid->SecondsToPixels(cast.EndTime - cast.BeginTime);
        float x = grid->SecondsToPixels(cast.BeginTime - windowStart);
        if (rightToLeft) x = rowWidth - x - width;
        // Slot 12 of the matrix is the x translation; the other slots keep the template's values.
        if (auto* transform = dynamic_cast<tm::Transform*>(shown.element.get())) transform->m_Local.m[12] = x;
        shown.x = x;
        shown.begin = cast.BeginTime;
        shown.end = cast.EndTime;
        shown.placed = 1;
        // A gap's text ("Loading…", the failure, no information) starts after
        // the now marker that crosses its tile, not under it.
        float clearFrom = 0.0f, clearTo = rowWidth;
        // A marker from 300 to 310 crosses a gap from 180 to 540, so its text may start at 310.
        // Right to left, the text has to end at the marker's left edge instead.
        if (gap && marked && markRight > x && markLeft < x + width) {
            if (rightToLeft)
                clearTo = markLeft;
            else
                clearFrom = markRight;
        }
        // Fitting can run a layout pass over the tile, so it is done just when an input changed.
        // The clear edges are compared separately because the marker moves with time even when the
        // window start stays.
        if (shown.screen && (shown.windowStart != windowStart || shown.dirty || shown.clearFrom != clearFrom ||
                             shown.clearTo != clearTo))
            FitScreen(shown, width, clearFrom, clearTo, rightToLeft);
        shown.windowStart = windowStart;
        shown.clearFrom = clearFrom;
        shown.clearTo = clearTo;
        shown.dirty = 0;
    }
}

// Returns the end of the map when nothing could be built. The caller must have erased any older
// entry of the tile: emplace would keep that entry, while the new element would already hang under
// "Casts".
ZEMOTVGuideCtrl::CastRow::TileMap::iterator ZEMOTVGuideCtrl::CastRow::MakeTile(
    const tm::shared_ptr<orb::CastTileInfo>& tile, const tm::shared_ptr<tm::SceneDataProvider>& application,
    bool loading, bool failed) {
    const tm::shared_ptr<ZEMOTVGuideCtrl> grid = Grid();
    if (!grid || !grid->m_Generator || !tile->GetCast()) return m_Tiles.end();
    const orb::Cast& cast = *tile->GetCast();
    const float width = grid->SecondsToPixels(cast.EndTime - cast.BeginTime);
    // Width, loading and failed are handed over at creation, which is why a changed state calls
    // for a new element.
    const tm::shared_ptr<tm::SceneDataProvider> data(
        new CastProxyProvider(tile, application, m_ChannelSource, width, loading, failed));
    tm::CStringA type;
    tile->GetStringId("Type", type);
    CastElement shown;
    // The map's key is a bare pointer; this weak reference is how RemoveUnplaced notices that the
    // tile no longer exists.
    shown.tile = tm::weak_ptr<orb::CastTileInfo>(tile);
    shown.style = TileStyle(int32_t(tile->GetKind()), type, cast.BeginTime, cast.EndTime, tm::UtcTime(),
                            grid->GetMinCastTime());
    shown.begin = cast.BeginTime;
    shown.end = cast.EndTime;
    shown.windowStart = grid->GetWindowStart();
    shown.loading = loading;
    shown.failed = failed;
    // A gap of a row whose request failed takes the skin's "FailedCast" template
    // when it has one (its scripts may offer to ask again); the style stays.
    tm::CStringA templateName = shown.style;
    if (failed && shown.style.Des().StartsWith("EmptyCast")) {
        // "EmptyCast.currentmin" becomes "FailedCast.currentmin", and is used when the skin has
        // exactly that template. Storing the new name in shown.style would make the next fill see
        // a difference from TileStyle and rebuild the tile each time.
        tm::CStringA failedName("FailedCast");
        failedName += shown.style.Des().Mid(tm::TDesC8("EmptyCast").Length());
        if (tm::Generator::FindItemTemplate(failedName.Des(), grid->m_Generator->m_Items)) templateName = failedName;
    }
    shown.element = grid->m_Generator->CreateItem(templateName, data);
    shown.data = data;
    if (!shown.element) {
        TMLOG(tm::LogError, "ZEMOTVGuideCtrl: no template ", shown.style);
        return m_Tiles.end();
    }
    if (auto* casts = dynamic_cast<tm::Group*>(m_Casts.get())) casts->AddChild(shown.element);
    shown.layout = FirstUnnamedLayout(shown.element);
    if (auto* layout = dynamic_cast<tm::Layout*>(shown.layout.get())) {
        // The width is in pixels, while the height is 1.0 of the parent's, in the unit FitScreen
        // calls kPercent.
        layout->Box.MaxX = {width, 0};
        layout->Box.MaxY = {1.0f, 1};
    }
    if (auto* frame = dynamic_cast<tm::Frame*>(tm::FindElementByName(shown.element, "ScriptFrame").get())) {
        tm::ScriptImpl* script = ScriptFor(shown.element);
        // The order is that of Event, because RunEvent picks the functor by the event's number. A
        // new event needs its name at the same position.
        const char* const names[kEventCount] = {"OnFocusOn",      "OnFocusOff",          "OnResetFocusOn",
                                                "OnResetFocusOff", "OnPressDown",        "OnCurrentRowOn",
                                                "OnCurrentRowOff", "OnResetCurrentRowOn", "OnResetCurrentRowOff",
                                                "OnInfo"};
        for (int32_t i = 0; i < kEventCount; ++i) script->GetScriptFunctor(frame->m_Scripts, shown.events[i], names[i]);
        shown.clickable = tm::shared_ptr<TVGuideCastClickable>(
            new TVGuideCastClickable(m_Grid, tm::weak_ptr<orb::Cast>(tile->GetCast()), m_Channel));
        // The frame refers to the clickable weakly; the map entry owns it, so the tile stops being
        // clickable when the entry goes.
        frame->m_ControlObject = tm::weak_ptr<tm::IClickable>(static_cast<tm::IClickable*>(shown.clickable.get()));
    }
    // Gives the tile its boxes first; FitScreen later compares these laid-out widths.
    LayOutTile(shown);
    shown.screen = tm::FindElementByName(shown.element, "Screen");
    shown.channel = m_Channel;
    // The callback refers to the row weakly and carries the application provider along, since
    // OnTileChanged needs it to build the replacement.
    shown.subscription = tm::SubscribeEvent(
        tile.get(),
        tm::MakeWeakMemberFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
            tm::weak_ptr<CastRow>(this), &CastRow::OnTileChanged, application),
        "CurrentChanged");
    return m_Tiles.emplace(tile.get(), std::move(shown)).first;
}

void ZEMOTVGuideCtrl::CastRow::RunEvent(const CastElement& shown, Event event) {
    // Copies: the script may change the row.
    const tm::Functor functor = shown.events[event];
    const tm::shared_ptr<tm::SceneDataProvider> data = shown.data;
    // The script object is shared by the row's tiles, so this tile's data is tied to it for the
    // duration of the call.
    const tm::ScriptImpl::ChainScope scope(tm::weak_ptr<tm::ScriptImpl>(m_Script.get()),
                                           tm::weak_ptr<tm::DataSource>(data.get()));
    functor();
}

// Brings a new element into the state its row already has, using the reset variants of the events.
// The row's state comes first, then the focus, and that just when the grid is focused and its
// target time lies in this tile.
void ZEMOTVGuideCtrl::CastRow::ResetState(CastElement& shown, const ZEMOTVGuideCtrl& grid) {
    const bool focusedRow = IsFocusedRow();
    // Copies: a script may change the row.
    const tm::Functor rowState = shown.events[focusedRow ? kResetCurrentRowOn : kResetCurrentRowOff];
    rowState();
    RunIcon(focusedRow ? kResetCurrentRowOn : kResetCurrentRowOff);
    const tm::UtcTime target = grid.m_TargetTime;
    // The end is exclusive: for a tile from 3600 to 7200, a target of 7200 belongs to the next
    // tile.
    if (focusedRow && grid.m_Focused && shown.begin <= target && target < shown.end) RunEvent(shown, kResetFocusOn);
    // What the scripts enabled was passed over by the tile's layout: its boxes now.
    LayOutTile(shown);
}

// Falls back from "Casts" to the row's layout and then to an empty box, whose width is 0.
tm::TBox3D<float> ZEMOTVGuideCtrl::CastRow::CastsBox() const { return OwnBox(m_Casts, OwnBox(m_Layout, {})); }

void ZEMOTVGuideCtrl::CastRow::LayOutTile(const CastElement& shown) const {
    if (shown.element) LayOutIn(*shown.element, CastsBox());
}

// Narrows the tile's "Screen" element to the part that is not covered at the tile's leading edge:
// left, or right in a right-to-left row. What hangs over the far edge is not cut.
void ZEMOTVGuideCtrl::CastRow::FitScreen(const CastElement& shown, float width, float clearFrom, float clearTo,
                                         bool rightToLeft) const {
    auto* screen = dynamic_cast<tm::Volume*>(shown.screen.get());
    if (!screen) return;
    // The tile's laid-out width; its width in pixels when the template has no box of its own.
    float w = width;
    if (auto* layout = dynamic_cast<tm::Volume*>(shown.layout.get())) w = Width(layout->LocalBox);
    // Also keeps the division below from a zero width.
    if (w <= 0.0f) return;
    const float x = shown.x;
    float fraction = 1.0f;
    const bool cutLeft = !rightToLeft && x < clearFrom;
    const bool cutRight = rightToLeft && x + w > clearTo;
    // Left to right, x −120 and width 400 with clearFrom 0 give (−120 + 400) / 400 = 0.7. Right to
    // left, x 700 and width 400 with clearTo 1000 give 300 / 400 = 0.75. A tile wholly beyond the
    // edge would come out negative and is held at 0.
    if (cutLeft || cutRight) {
        // Also a sliver narrower than the shortest tile: kept whole, it would
        // show the middle or the tail of its title cut at the row's edge.
        fraction = std::max(0.0f, (cutLeft ? x + w - clearFrom : clearTo - x) / w);
    } else if (!(w > Width(screen->LocalBox))) {
        // Nothing is cut and the screen already spans the tile, so no layout is needed. A screen
        // still narrow from an earlier cut goes on and gets its full width back with fraction 1.
        return;
    }
    constexpr int32_t kPercent = 1;
    tm::VolumeBox& box = screen->Box;
    box.MinX = {0.0f, kPercent};
    box.MinY = {0.0f, kPercent};
    box.MinZ = {0.0f, kPercent};
    box.MaxX = {fraction, kPercent};
    box.MaxY = {1.0f, kPercent};
    box.MaxZ = {0.0f, kPercent};
    LayOutTile(shown);
}

// Replaces the element of a tile that reported a change, outside of a fill, and keeps its loading
// and failed states.
void ZEMOTVGuideCtrl::CastRow::OnTileChanged(tm::shared_ptr<tm::SceneDataProvider> changed,
                                             tm::shared_ptr<tm::SceneDataProvider> application) {
    const auto tile = tm::dynamic_pointer_cast<orb::CastTileInfo>(changed);
    const tm::shared_ptr<ZEMOTVGuideCtrl> grid = Grid();
    if (!tile || !grid) return;
    auto it = m_Tiles.find(tile.get());
    if (it == m_Tiles.end()) return;
    // A copy, since the old element and its position are needed after the entry is erased.
    const CastElement old = it->second;
    RemoveChild(m_Casts, old.element.get());
    m_Tiles.erase(it);
    // The new element takes the old one's place until the next fill moves it.
    it = MakeTile(tile, application, old.loading, old.failed);
    if (it == m_Tiles.end()) return;
    if (auto* transform = dynamic_cast<tm::Transform*>(it->second.element.get())) transform->m_Local.m[12] = old.x;
    it->second.x = old.x;
    // Carried over so that a tile replaced between FillFromWindow and RemoveUnplaced is not swept
    // out as unplaced.
    it->second.placed = old.placed;
    ResetState(it->second, *grid);
}

// Keeps what the last fill placed and clears the mark for the next one. Running it twice without a
// fill in between would therefore remove all tiles.
void ZEMOTVGuideCtrl::CastRow::RemoveUnplaced() {
    for (auto it = m_Tiles.begin(); it != m_Tiles.end();) {
        if (it->second.placed && it->second.tile.lock()) {
            it->second.placed = 0;
            ++it;
        } else {
            RemoveChild(m_Casts, it->second.element.get());
            it = m_Tiles.erase(it);
        }
    }
}

// Begin is inclusive and end exclusive, so a shared boundary belongs to the later tile. Gap tiles
// are found too. The pointer lasts until its entry is erased, so it must not be used after a
// script has run.
const ZEMOTVGuideCtrl::CastRow::CastElement* ZEMOTVGuideCtrl::CastRow::FindAt(tm::UtcTime t) const {
    for (const auto& entry : m_Tiles)
        if (entry.second.begin <= t && t < entry.second.end) return &entry.second;
    return nullptr;
}

tm::shared_ptr<tm::BaseSGElement> ZEMOTVGuideCtrl::CastRow::TileAt(tm::UtcTime t) const {
    const CastElement* shown = FindAt(t);
    return shown ? shown->element : nullptr;
}

tm::shared_ptr<tm::BaseSGElement> ZEMOTVGuideCtrl::CastRow::TileAndCastAt(tm::UtcTime t,
                                                                         tm::shared_ptr<orb::Cast>& cast) const {
    // Cleared first, so no earlier cast survives a miss. An element can still come back with a
    // null cast when its tile has expired.
    cast = nullptr;
    const CastElement* shown = FindAt(t);
    if (!shown) return nullptr;
    if (const tm::shared_ptr<orb::CastTileInfo> tile = shown->tile.lock()) cast = tile->GetCast();
    return shown->element;
}

// True means that a tile was there, not that its skin handles the event.
bool ZEMOTVGuideCtrl::CastRow::RunTileAt(tm::UtcTime t, Event event) {
    const CastElement* shown = FindAt(t);
    if (!shown) return false;
    // The script may change the row.
    const tm::shared_ptr<tm::BaseSGElement> element = shown->element;
    RunEvent(*shown, event);
    // Works on the copied element, as the entry may be gone by now. The script may have switched
    // parts on that the earlier layout passed over.
    if (element) LayOutIn(*element, CastsBox());
    return true;
}

// Reads the focus it leaves from the grid's m_CurrentTime, so the grid has to store the new time
// after this call, not before. Moving from 3700 to 5000 within a tile from 3600 to 7200 runs no
// script.
void ZEMOTVGuideCtrl::CastRow::FocusTileAt(tm::UtcTime t) {
    const tm::shared_ptr<ZEMOTVGuideCtrl> grid = Grid();
    if (!grid) return;
    const CastElement* from = FindAt(grid->m_CurrentTime);
    const CastElement* to = FindAt(t);
    if (from == to) return;
    if (from) RunTileAt(grid->m_CurrentTime, kFocusOff);
    // Looked up again by time: the focus-off script may have replaced the tile, so the pointer
    // serves just as a sign that there was one.
    if (to) RunTileAt(t, kFocusOn);
}

void ZEMOTVGuideCtrl::CastRow::UnfocusCurrent() {
    if (const tm::shared_ptr<ZEMOTVGuideCtrl> grid = Grid()) RunTileAt(grid->m_CurrentTime, kFocusOff);
}

void ZEMOTVGuideCtrl::CastRow::PressAt(tm::UtcTime t, Event event) {
    // Copies: the scripts may change the row.
    std::vector<CastElement> presses;
    // Unlike FindAt, this takes all tiles that cover the time, not just the first.
    for (const auto& entry : m_Tiles)
        if (entry.second.begin <= t && t < entry.second.end) presses.push_back(entry.second);
    for (const CastElement& shown : presses) {
        RunEvent(shown, event);
        if (event == kInfo && shown.element) LayOutIn(*shown.element, CastsBox());
    }
}

// Asks the grid which row is current, so the grid's row index has to be updated before this call.
// CurrentRowOff does not ask and switches off even while the index still points here.
void ZEMOTVGuideCtrl::CastRow::UpdateCurrentRowState() {
    const Event event = IsFocusedRow() ? kCurrentRowOn : kCurrentRowOff;
    std::vector<tm::Functor> functors;
    // Collected before any of them runs, because a script that adds or erases tiles would end the
    // iteration over the map.
    for (const auto& entry : m_Tiles) functors.push_back(entry.second.events[event]);
    for (const tm::Functor& functor : functors) functor();
    RunIcon(event);
}

void ZEMOTVGuideCtrl::CastRow::CurrentRowOff() {
    std::vector<tm::Functor> functors;
    for (const auto& entry : m_Tiles) functors.push_back(entry.second.events[kCurrentRowOff]);
    for (const tm::Functor& functor : functors) functor();
    RunIcon(kCurrentRowOff);
}

std::vector<ZEMOTVGuideCtrl::CastRow::ShownTile> ZEMOTVGuideCtrl::CastRow::GetShownTiles() const {
    std::vector<ShownTile> tiles;
    for (const auto& entry : m_Tiles)
        tiles.push_back({entry.second.begin, entry.second.style, entry.second.x, ScreenFraction(entry.second.screen),
                         entry.second.element, entry.second.loading, entry.second.failed});
    // The map is keyed by tile address, so its own order says nothing about time.
    std::sort(tiles.begin(), tiles.end(), [](const ShownTile& a, const ShownTile& b) { return a.begin < b.begin; });
    return tiles;
}

// Empties both sides together. This clears everything under "Casts", including what the "Row"
// template itself put there.
void ZEMOTVGuideCtrl::CastRow::DropTiles() {
    m_Tiles.clear();
    ClearChildren(m_Casts);
}

void ZEMOTVGuideCtrl::CastRow::Detach() {
    DropTiles();
    ClearChildren(m_ChannelIcon);
    // Releases the icon's functors, which may happen while one of them is running; RunIcon holds a
    // copy for that case.
    for (tm::Functor& functor : m_IconEvents) functor.reset();
    m_Attached = 0;
}

void ZEMOTVGuideCtrl::CastRow::LayOut(const tm::TBox3D<float>& area) {
    auto* layout = dynamic_cast<tm::Layout*>(m_Layout.get());
    if (!layout || !m_Element) return;
    // Cheap to call repeatedly: a pass runs just when the area or the box changed, as it does
    // while the expand animation moves the height. PlaceAt changes LocalBox and not Box, so moving
    // the row does not count as a change.
    if (m_LaidOut && layout->Box == m_LaidOutBox && area == m_LaidOutArea) return;
    LayOutIn(*m_Element, area);
    m_LaidOutBox = layout->Box;
    m_LaidOutArea = area;
    m_LaidOut = true;
}

// Moves the laid-out box without another layout pass: a box from 0 to 60 placed at 180 becomes 180
// to 240. A later pass in LayOut computes LocalBox anew, so the row has to be placed again after
// it.
void ZEMOTVGuideCtrl::CastRow::PlaceAt(float y) {
    auto* layout = dynamic_cast<tm::Layout*>(m_Layout.get());
    if (!layout) return;
    const tm::TBox3D<float> box = layout->LocalBox;
    layout->LocalBox.min = {0.0f, y, 0.0f};
    layout->LocalBox.max = {box.max.x - box.min.x, y + (box.max.y - box.min.y), box.max.z - box.min.z};
}

float ZEMOTVGuideCtrl::CastRow::GetTop() const {
    auto* layout = dynamic_cast<tm::Layout*>(m_Layout.get());
    return layout ? layout->LocalBox.min.y : 0.0f;
}

// The height of the last layout pass, so an animated height shows here after LayOut has run, not
// before.
float ZEMOTVGuideCtrl::CastRow::GetHeight() const {
    auto* layout = dynamic_cast<tm::Layout*>(m_Layout.get());
    return layout ? layout->LocalBox.max.y - layout->LocalBox.min.y : 0.0f;
}
// Either sign is enough: a tile of another kind still counts as a gap when its type text is
// "empty".
bool ZEMOTVGuideCtrl::CastRow::IsGap(int32_t kind, const tm::TDesC8& typeText) {
    return kind == int32_t(orb::CastTileInfo::kEmpty) || typeText == tm::TDesC8("empty");
}

tm::CStringA ZEMOTVGuideCtrl::CastRow::TileStyle(int32_t kind, const tm::TDesC8& typeText, tm::UtcTime start,
                                                 tm::UtcTime end, tm::UtcTime now, float minCastTime) {
    tm::CStringA style;
    if (IsGap(kind, typeText))
        style = "EmptyCast";
    else if (kind == 1)
        style = "LoadingCast";
    else
        style = "Cast";
    // The end is tested first: now equal to the end is "past", now equal to the start is
    // "current". With start 3600, end 4200, now 4000 and a minimum of 900, an ordinary cast gives
    // "Cast.currentmin".
    const char* timeTag = end <= now ? "past" : (now < start ? "next" : "current");
    // The minimum is cut to whole seconds, so with 900.7 a cast of exactly 900 s is not short.
    const bool shortTag = end - start < int64_t(std::trunc(minCastTime));
    style += ".";
    style += timeTag;
    if (shortTag) style += "min";
    return style;
}

}  // namespace mirel::zemo
