#pragma once
// zemo::ZEMOTVGuideCtrl: the TV-guide grid behaviour. One row per channel
// along a horizontal time axis; the generator's templates give the look, the
// grid decides geometry, time and focus.
//
//     <ZEMOTVGuideCtrl Name="guide" RowOffset="0"><Generator>...</Generator></ZEMOTVGuideCtrl>
//
// and from the menu that holds it:
//
//     guide->SetChannels(channels);             // one programme window per channel
//     guide->SelectRow(guide->GetTopRow() + 1, true);
//
// Rows are short-list (fewer channels than RowCount: the rows stay, the focus
// line moves) or circular (the rows scroll around). Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/UtcTime.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Clickable.h"
#include "SceneGraph/Volume.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mirel::orb {
class Cast;
class CastTileInfo;
}  // namespace mirel::orb

namespace mirel::tm {
class AnimaControl;
class Animator;
class Future;
class Generator;
class Group;
class ScriptImpl;
}  // namespace mirel::tm

namespace mirel::zemo {

class TVGuideTimeScale;
class TVProgrammDataProvider;
class TvProgrammTimeWindow;
class ZEMOTVGuideCtrlComponent;

// The grid's face for its rows, tiles and component.
class ITVGuideProvider : public tm::DataSource {
public:
    virtual tm::UtcTime GetCurrentTime() = 0;
    virtual tm::UtcTime GetTargetTime() = 0;
    virtual tm::UtcTime GetWindowStart() = 0;
    virtual tm::UtcTime GetVisibleBegin() = 0;
    virtual tm::UtcTime GetVisibleEnd() = 0;
    virtual float GetMinCastTime() = 0;
    virtual float SecondsToPixels(int64_t seconds) = 0;
    virtual float GetCastSizeY() = 0;
    virtual tm::shared_ptr<tm::Generator> GetGenerator() = 0;
    virtual tm::shared_ptr<tm::IPermanentServiceProvider> GetServiceProvider() = 0;
    virtual tm::shared_ptr<tm::Group> GetAnimatorsGroup() = 0;
    // The channel's provider first, then the global data source (held weakly).
    virtual tm::shared_ptr<tm::MixProvider> GetChannelSource(int32_t index) = 0;
    virtual tm::shared_ptr<tm::SceneDataProvider> GetChannel(int32_t index) = 0;
    virtual int32_t GetMaxScrollLen() = 0;
    virtual int32_t GetTimeStep() = 0;
    virtual bool IsTimeVisible(tm::UtcTime t) = 0;
    virtual bool IsFocused() = 0;
    virtual bool IsRightToLeft() = 0;
    virtual int32_t GetCurrentRowIndex() = 0;
    virtual bool OnCastMouseDown(const tm::weak_ptr<orb::Cast>& cast, int32_t channel) = 0;
    // `point`: where the button went up, in scene units.
    virtual bool OnCastMouseUp(const tm::weak_ptr<orb::Cast>& cast, int32_t channel, const tm::TVec2<float>& point) = 0;
};

class ZEMOTVGuideCtrl;

// A tile's data: the tile first, then the application data source; "Channel"
// is the row's channel, "CastSizeX" the tile's full width in pixels and the
// int "Loading" 1 for a gap tile while its row's programme is still being
// asked for (a gap made then is no hole in the programme yet), else 0; the int
// "Failed" 1 for a gap tile of a row whose request failed (its programme could
// not be loaded), else 0.
class CastProxyProvider : public tm::MixProvider {
public:
    CastProxyProvider(tm::shared_ptr<tm::SceneDataProvider> tile, tm::shared_ptr<tm::SceneDataProvider> application,
                      tm::shared_ptr<tm::SceneDataProvider> channel, float width, bool loading = false,
                      bool failed = false);
    ~CastProxyProvider() override;

    tm::TDesC8 GetClassName() const override { return "CastProxyProvider"; }
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    bool GetReal(const tm::TDesC8& name, float& value) override;
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using tm::MixProvider::GetInt;
    using tm::MixProvider::GetReal;
    using tm::MixProvider::GetType;

private:
    tm::shared_ptr<tm::SceneDataProvider> m_Channel;
    bool m_Loading;
    bool m_Failed;
    float m_Width;
};

// The mouse face of one tile's "ScriptFrame": button 1 goes to the grid with
// the tile's programme and channel. Main thread only.
class TVGuideCastClickable : public tm::WeakReferenced, public tm::IClickable {
public:
    TVGuideCastClickable(tm::weak_ptr<ZEMOTVGuideCtrl> grid, tm::weak_ptr<orb::Cast> cast, int32_t channel);
    ~TVGuideCastClickable() override;

    using tm::WeakReferenced::GetWeakSelfHolder;

    bool OnMouseDown(const tm::TVec2<float>& point, int32_t button) override;
    bool OnMouseMove(const tm::TVec2<float>&, int32_t) override { return true; }
    bool OnMouseUp(const tm::TVec2<float>& point, int32_t button) override;
    bool OnMouseEnter() override { return false; }
    bool OnMouseExit() override { return false; }
    bool GetLocalPoint(const tm::TVec2<float>& point, tm::LocalPoint& local) override;

private:
    tm::weak_ptr<ZEMOTVGuideCtrl> m_Grid;
    tm::weak_ptr<orb::Cast> m_Cast;
    int32_t m_Channel;
};

// One programme of a row as the horizontal moves see it.
struct GuideSpan {
    tm::UtcTime start{0};
    tm::UtcTime end{0};
};

// What a horizontal move decides: the new focus time and whether the focus
// passes to another programme (`focusTo`, an index into the spans, −1 for
// none) or leaves the one at the old time (`focusOff`).
struct GuideMove {
    tm::UtcTime time{0};
    int32_t focusTo = -1;
    int32_t focusOff = -1;
};

class ZEMOTVGuideCtrl : public tm::Behavior, public ITVGuideProvider, public tm::IClickable {
public:
    // Row of one channel and its programme tiles.
    class CastRow : public tm::WeakReferenced {
    public:
        // The tile scripts of a "ScriptFrame", in this order.
        enum Event : int32_t {
            kFocusOn,
            kFocusOff,
            kResetFocusOn,
            kResetFocusOff,
            kPressDown,
            kCurrentRowOn,
            kCurrentRowOff,
            kResetCurrentRowOn,
            kResetCurrentRowOff,
            kInfo,
            kEventCount
        };

        // Clones the generator's "Row"; `layout` is its top tm::Layout. The
        // channel source is "$Channel:" and the channel's "Id" in the grid's
        // global data source. The row is laid out once in `area`, the box of
        // the grid's "Casts" at the origin.
        CastRow(int32_t channel, ZEMOTVGuideCtrl& grid, const tm::TBox3D<float>& area);
        ~CastRow() override;

        bool IsValid() const noexcept { return bool(m_Layout); }
        // +1.0 expands the row to twice CastSizeY over 0.2 s, −1.0 collapses it.
        void SetPlayRate(float rate);
        // Expanded at once (the first frame's focused row).
        void ExpandNow();
        const tm::shared_ptr<tm::Animator>& GetAnimator() const noexcept { return m_Animator; }
        bool IsAttached() const noexcept { return m_Attached != 0; }
        // Marks attached and makes the channel icon from "ChannelIcon".
        void AttachRow(ITVGuideProvider& grid);
        // Drops the tiles, the icon and its scripts; the row element stays.
        void Detach();
        // Drops the tiles only.
        void DropTiles();
        // Lays the row out in `area` (the grid's "Casts" box at the origin)
        // when its requested box or the area changed since the last pass: its
        // height follows the expand animation, and its "Casts", icon and tiles
        // follow its box.
        void LayOut(const tm::TBox3D<float>& area);
        // Moves the row's laid-out box to top y, keeping its size.
        void PlaceAt(float y);
        float GetTop() const;
        float GetHeight() const;
        const tm::shared_ptr<tm::BaseSGElement>& GetElement() const noexcept { return m_Element; }
        const tm::shared_ptr<tm::BaseSGElement>& GetIconParent() const noexcept { return m_ChannelIcon; }
        int32_t GetChannel() const noexcept { return m_Channel; }
        const tm::shared_ptr<tm::SceneDataProvider>& GetChannelSource() const noexcept { return m_ChannelSource; }

        // Places the tiles of the iterator's window from its position that
        // overlap the grid's visible span, making elements for new tiles;
        // `loading`: the window is asking for its programme; `failed`: its
        // request failed, which a gap tile says also while the window asks
        // again (a gap tile gets a new element when either changes).
        void FillFromWindow(tm::SceneDataIterator& iterator, const tm::shared_ptr<tm::SceneDataProvider>& application,
                            tm::UtcTime windowStart, bool loading = false, bool failed = false);
        // Drops the tiles not placed since the last call.
        void RemoveUnplaced();

        // The element whose programme holds t (start ≤ t < end), or null;
        // with its programme.
        tm::shared_ptr<tm::BaseSGElement> TileAt(tm::UtcTime t) const;
        tm::shared_ptr<tm::BaseSGElement> TileAndCastAt(tm::UtcTime t, tm::shared_ptr<orb::Cast>& cast) const;
        // Runs `event` of the tile at t; false when no tile holds t. A tile's
        // scripts act on its own programme: the row's one engine serves every
        // tile, and the tile's data answers first while one of its scripts runs.
        bool RunTileAt(tm::UtcTime t, Event event);
        // The focus moves from the tile at CurrentTime to the tile at t.
        void FocusTileAt(tm::UtcTime t);
        // The tile at CurrentTime gets "OnFocusOff".
        void UnfocusCurrent();
        // `event` ("OnPressDown", "OnInfo") of every tile that holds t.
        void PressAt(tm::UtcTime t, Event event = kPressDown);
        // "OnCurrentRowOn" on every tile and the icon when this row is the
        // focused row, else "OnCurrentRowOff".
        void UpdateCurrentRowState();
        // "OnCurrentRowOff" on every tile and the icon.
        void CurrentRowOff();

        // The shown tiles: (begin time, style, x), by begin time.
        struct ShownTile {
            tm::UtcTime begin;
            tm::CStringA style;
            float x;
            float screenFraction;  // the visible part its "Screen" box keeps (1 without one)
            tm::shared_ptr<tm::BaseSGElement> element;
            bool loading;  // a gap tile whose data answered "Loading" 1
            bool failed;   // a gap tile whose data answered "Failed" 1
        };
        std::vector<ShownTile> GetShownTiles() const;

        // The template name of a tile: "Cast", "LoadingCast" or "EmptyCast",
        // then "." and the time tag ("past", "next", "current") and "min" for
        // a programme shorter than trunc(minCastTime) seconds.
        static tm::CStringA TileStyle(int32_t kind, const tm::TDesC8& typeText, tm::UtcTime start, tm::UtcTime end,
                                      tm::UtcTime now, float minCastTime);
        // A gap tile ("EmptyCast"): the empty kind or the type text "empty".
        static bool IsGap(int32_t kind, const tm::TDesC8& typeText);

    private:
        struct CastElement {
            tm::weak_ptr<orb::CastTileInfo> tile;
            tm::shared_ptr<tm::BaseSGElement> element;
            tm::shared_ptr<tm::SceneDataProvider> data;  // the element's tm::CastProxyProvider
            tm::shared_ptr<tm::BaseSGElement> layout;  // the first unnamed tm::Layout: the tile's box
            tm::shared_ptr<tm::BaseSGElement> screen;  // the "Screen" layout, when the template has one
            tm::CStringA style;
            tm::UtcTime begin{0};
            tm::UtcTime end{0};
            tm::UtcTime windowStart{0};
            // The part of the row its "Screen" was fitted to: a gap keeps its
            // text clear of the now marker.
            float clearFrom = 0.0f;
            float clearTo = 0.0f;
            tm::Functor events[kEventCount];
            float x = 0.0f;
            int32_t placed = 0;
            int32_t dirty = 1;
            int32_t channel = -1;
            bool loading = false;  // a gap tile made while its window was asking
            bool failed = false;   // a gap tile made after its window's request failed
            tm::shared_ptr<tm::Future> subscription;  // the tile's "CurrentChanged"
            tm::shared_ptr<TVGuideCastClickable> clickable;
        };
        using TileMap = std::unordered_map<const orb::CastTileInfo*, CastElement>;

        TileMap::iterator MakeTile(const tm::shared_ptr<orb::CastTileInfo>& tile,
                                   const tm::shared_ptr<tm::SceneDataProvider>& application, bool loading,
                                   bool failed = false);
        void ResetState(CastElement& shown, const ZEMOTVGuideCtrl& grid);
        // The tile's `event`, its data answering first.
        void RunEvent(const CastElement& shown, Event event);
        // Lays a tile out in the box of the row's "Casts".
        void LayOutTile(const CastElement& shown) const;
        // The "Screen" box of a placed tile: narrowed to its part within
        // [clearFrom, clearTo] of the row (the row, or for a gap the side of
        // the now marker after it), however narrow; widened back once the
        // tile shows whole.
        void FitScreen(const CastElement& shown, float width, float clearFrom, float clearTo,
                       bool rightToLeft) const;
        // The box of the row's "Casts" at the origin.
        tm::TBox3D<float> CastsBox() const;
        void OnTileChanged(tm::shared_ptr<tm::SceneDataProvider> tile, tm::shared_ptr<tm::SceneDataProvider> application);
        const CastElement* FindAt(tm::UtcTime t) const;
        // The row's script engine over the grid's services, owned by `owner`.
        tm::ScriptImpl* ScriptFor(const tm::shared_ptr<tm::BaseSGElement>& owner);
        void RunIcon(Event event);
        bool IsFocusedRow() const;
        tm::shared_ptr<ZEMOTVGuideCtrl> Grid() const;

        tm::shared_ptr<tm::BaseSGElement> m_Element;
        TileMap m_Tiles;
        tm::shared_ptr<tm::BaseSGElement> m_Layout;
        tm::shared_ptr<tm::BaseSGElement> m_Casts;
        tm::shared_ptr<tm::BaseSGElement> m_ChannelIcon;
        tm::weak_ptr<ZEMOTVGuideCtrl> m_Grid;
        tm::shared_ptr<tm::SceneDataProvider> m_ChannelSource;
        tm::shared_ptr<tm::ScriptImpl> m_Script;
        tm::shared_ptr<tm::Animator> m_Animator;
        tm::shared_ptr<tm::AnimaControl> m_Control;
        tm::Functor m_IconEvents[4];  // "OnCurrentRowOn", "OnCurrentRowOff", "OnResetCurrentRowOn", "OnResetCurrentRowOff"
        int32_t m_Channel;
        int32_t m_Attached = 0;
        // What the last layout pass of the row saw.
        tm::VolumeBox m_LaidOutBox;
        tm::TBox3D<float> m_LaidOutArea;
        bool m_LaidOut = false;
    };

    ZEMOTVGuideCtrl();
    ZEMOTVGuideCtrl(const ZEMOTVGuideCtrl& other);
    ~ZEMOTVGuideCtrl() override;

    tm::WeakSelfHolder& GetWeakSelfHolder() const { return tm::Behavior::GetWeakSelfHolder(); }

    tm::TDesC8 GetClassName() const override { return "ZEMOTVGuideCtrl"; }
    const tm::TypeDesc* GetType() const override;
    tm::TDesC8 GetType() override { return "ZEMOTVGuideCtrl"; }
    // "Generator", "RowOffset", "CurrentTime" after the element keys.
    void Serialize(tm::ISerializator& serializator) override;

    tm::shared_ptr<tm::BaseSGElement> Clone(tm::CloneController& controller) override;
    tm::shared_ptr<tm::BaseSGElement> Copy() override;
    bool Update(tm::PredrawParams& frame) override;
    // Once: the generator's variables and the scene parts. A skin that lacks
    // a required part or variable logs one error line and leaves the grid inert.
    void Start(tm::IServiceProvider* services) override;
    void Reset() override {}
    tm::shared_ptr<tm::BaseSGElement> GetSubScene() override { return nullptr; }
    void* GetService(const tm::TypeDesc* type) override { return tm::Behavior::GetService(type); }

    // ---- data-source face ----
    // "CurrentChannel": the focused channel (none without channels).
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    // "Time": the target time as signed decimal seconds.
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    // "Date": the target time's relative day.
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    // "Time": the target time's low 32 bits.
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetString;
    using tm::DataSource::GetStringId;

    // ---- provider face ----
    tm::UtcTime GetCurrentTime() override { return m_CurrentTime; }
    tm::UtcTime GetTargetTime() override { return m_TargetTime; }
    tm::UtcTime GetWindowStart() override { return m_CurrentTime + (-int64_t(m_TimeOffset)); }
    tm::UtcTime GetVisibleBegin() override { return m_VisibleBegin; }
    tm::UtcTime GetVisibleEnd() override { return m_VisibleEnd; }
    float GetMinCastTime() override { return m_MinCastTime; }
    float SecondsToPixels(int64_t seconds) override { return float(seconds) / 60.0f * m_PixelInSeconds; }
    float GetCastSizeY() override { return m_CastSizeY; }
    tm::shared_ptr<tm::Generator> GetGenerator() override;
    tm::shared_ptr<tm::IPermanentServiceProvider> GetServiceProvider() override { return m_Services; }
    tm::shared_ptr<tm::Group> GetAnimatorsGroup() override;
    tm::shared_ptr<tm::MixProvider> GetChannelSource(int32_t index) override;
    tm::shared_ptr<tm::SceneDataProvider> GetChannel(int32_t index) override { return m_Channels[size_t(index)]; }
    int32_t GetMaxScrollLen() override { return m_MaxScrollLen; }
    int32_t GetTimeStep() override { return m_TimeStep; }
    bool IsTimeVisible(tm::UtcTime t) override;
    bool IsFocused() override { return m_Focused; }
    bool IsRightToLeft() override { return m_RightToLeft; }
    int32_t GetCurrentRowIndex() override;
    // A double click: the second click at most this long after the first, and
    // at most kDoubleClickSlop scene units from it on either axis.
    static constexpr uint32_t kDoubleClickMs = 500;
    static constexpr float kDoubleClickSlop = 8.0f;
    // Accepted; the press acts on release.
    bool OnCastMouseDown(const tm::weak_ptr<orb::Cast>&, int32_t) override { return true; }
    // A tile of the focused row is pressed when it holds the focus time (or
    // the time the focus moves to), else focused; a tile of another row selects
    // its row and takes the focus. A click that focused a programme moves it
    // to the focus point, away from the pointer: a second click near the same
    // point within kDoubleClickMs means that programme and presses it.
    bool OnCastMouseUp(const tm::weak_ptr<orb::Cast>& cast, int32_t channel, const tm::TVec2<float>& point) override;

    // ---- clickable face (the scrollable element; button 1 only) ----
    bool OnMouseDown(const tm::TVec2<float>& point, int32_t button) override;
    bool OnMouseMove(const tm::TVec2<float>&, int32_t) override { return true; }
    bool OnMouseUp(const tm::TVec2<float>& point, int32_t button) override;
    bool OnMouseEnter() override { return false; }
    bool OnMouseExit() override { return false; }
    bool GetLocalPoint(const tm::TVec2<float>& point, tm::LocalPoint& local) override;

    // ---- operations of the menus and the component ----
    void SetChannels(const std::vector<tm::shared_ptr<tm::SceneDataProvider>>& channels);
    void SetCurrentChannel(const tm::TDesC8& id);
    void SelectRow(int32_t index, bool refocusTime);
    int32_t FindChannelIndex(const tm::TDesC8& id);
    // Stores t as the target time and as CurrentTime, but no earlier than
    // earliest + TimeStep once an earliest time is known; a move under way ends.
    void SetCurrentTime(tm::UtcTime t);
    void JumpToTime(tm::UtcTime t);
    void AnimateToTime(tm::UtcTime t, float seconds);
    void ScrollTime(tm::UtcTime t);
    void FocusNextCast();
    void FocusPreviousCast();
    // "OnPressDown" of the focused row's tiles at CurrentTime.
    void PressCurrentCast();
    // "OnInfo" of the focused programme's tile, the one at the target time:
    // CurrentTime trails it while a move animates.
    void InfoCurrentCast();
    tm::shared_ptr<tm::SceneDataProvider> GetCurrentChannel();
    // Every row drops the tiles it did not place in the last pass, and a row
    // whose programme could not be loaded asks for it again; the rows in view
    // are placed again at once.
    void ResetRows();
    // The "Id"s of the channels whose programme could not be loaded (their
    // windows failed), and the other way: a grid made anew over the same
    // outage lets those channels' windows say so while they ask again.
    std::vector<tm::CStringA> GetFailedChannels() const;
    void CarryFailures(const std::vector<tm::CStringA>& ids);
    // A back-end try went unanswered and asks again: the rows still waiting
    // for their programme count as failed and asking again, as carried
    // failures do, until their answer; the rows in view are placed again.
    void ShowFailureWhileAsking();
    // The focused programme (at the target time, a programme and not a gap)
    // is the one on air: the grid follows the clock there.
    bool FocusesOnAir();
    // Run at each frame: a focus on what is on air stays on what is on air.
    // When that programme ends, or the local day turns, the focus time moves
    // to now (the focus to the programme then on air, once its row knows it),
    // so that the focus and the day strip are what a grid made then shows.
    void FollowTheClock();
    // Focus gain or loss of the grid: the tile at CurrentTime in the focused
    // row gets "OnFocusOn" or "OnFocusOff".
    void SetFocused(bool focused);
    // The "TVGuideScrollable" element, when the skin has one.
    const tm::shared_ptr<tm::BaseSGElement>& GetScrollable() const noexcept { return m_Scrollable; }

    // The horizontal-move rules over one row's programmes (sorted by start).
    // `visible` tells whether now lies in the visible span.
    static GuideMove DecideNext(const std::vector<GuideSpan>& spans, tm::UtcTime target, tm::UtcTime now,
                                bool visible, int32_t maxScrollLen, int32_t timeStep);
    static GuideMove DecidePrevious(const std::vector<GuideSpan>& spans, tm::UtcTime target, tm::UtcTime now,
                                    bool visible, int32_t maxScrollLen, int32_t timeStep);
    // Whether channel `index` is near enough to `focused` to have its schedule asked for.
    static bool IsNearFocus(int32_t index, int32_t focused, int32_t count, int32_t rowCount);

    // ---- state, for the component and tests ----
    bool IsInert() const noexcept { return m_Inert; }
    bool IsShortList() const noexcept { return int32_t(m_Channels.size()) < m_RowCount; }
    int32_t GetTopRow() const noexcept { return m_TopRow; }
    int32_t GetRowCount() const noexcept { return m_RowCount; }
    int32_t GetTimeOffsetSeconds() const noexcept { return m_TimeOffset; }
    tm::UtcTime GetEarliestTime() const noexcept { return m_Earliest; }
    const tm::shared_ptr<tm::Animator>& GetAnimator() const noexcept { return m_Animator; }
    const std::vector<tm::shared_ptr<tm::SceneDataWindow>>& GetWindows() const noexcept { return m_Windows; }
    // The row of a channel once made (null before); rows are made by Relayout.
    tm::shared_ptr<CastRow> GetRow(int32_t index) const;
    // Takes the application model's EPG period start into the earliest time.
    void WidenEarliest();
    const std::vector<tm::shared_ptr<TVProgrammDataProvider>>& GetProviders() const noexcept { return m_Providers; }
    int32_t GetScrollLen() const noexcept { return m_ScrollLen; }
    // Made at Init: the menu's component and the time-axis decorations.
    const tm::shared_ptr<ZEMOTVGuideCtrlComponent>& GetComponent() const noexcept { return m_Component; }
    const tm::shared_ptr<TVGuideTimeScale>& GetTimeScale() const noexcept { return m_TimeScale; }
    // The now marker's span [left, right] in a row's "Casts" `rowWidth` wide;
    // false while the marker is hidden.
    bool NowMarkInRow(float rowWidth, float& left, float& right) const;

    // The serialized keys.
    tm::shared_ptr<tm::Generator> m_Generator;
    float m_RowOffset = 0.0f;
    tm::UtcTime m_CurrentTime{0};

private:
    // Start's steps. The first two answer what the skin lacks (empty when
    // nothing), and Start makes the grid inert on the first such answer.
    std::string ReadSettings(tm::IServiceProvider* services);
    std::string BuildRoot();
    // Hangs Root into the target (in the scrollable wrapper when the skin has
    // one) and makes the time scale and the component.
    void AttachScene();
    void SyncToSchedule(tm::UtcTime t);
    void RequestSchedules(tm::UtcTime t);
    void OnScheduleChanged(tm::SceneDataWindow::Changes changes, tm::weak_ptr<TVProgrammDataProvider> provider);
    void Relayout();
    void LayoutRows();
    // The box of the grid's "Casts" at the origin: the area rows are laid out in.
    tm::TBox3D<float> CastsArea() const;
    void FillRow(int32_t index, tm::UtcTime visibleBegin);
    void SetTopRow(int32_t top);
    tm::UtcTime FindFocusTime(int32_t previous);
    tm::DataSource* GlobalSource() const;
    tm::shared_ptr<tm::SceneDataProvider> ApplicationSource() const;
    void SetRowRate(int32_t index, float rate);
    tm::shared_ptr<CastRow> RowAt(int32_t index);
    void AnimateRowOffset(float from, float to);
    void RemoveVariable(const tm::TDesC8& name);
    int32_t Wrap(int32_t index) const;
    std::vector<GuideSpan> FocusedSpans() const;
    // The focused row's programme (or gap) that holds t; false when its row holds none yet.
    bool FocusedSpanAt(tm::UtcTime t, GuideSpan& span);
    // The focus time to now, the focus to its programme; false when none holds now yet.
    bool FollowOnAir(tm::UtcTime now);
    // The focus time to t as Right moves it.
    void MoveTimeTo(tm::UtcTime t);
    void RunFocusEvents(const std::vector<GuideSpan>& spans, const GuideMove& move);
    tm::CStringA ChannelId(int32_t index) const;

    tm::shared_ptr<tm::IPermanentServiceProvider> m_Services;
    tm::shared_ptr<tm::BaseSGElement> m_Root;
    tm::shared_ptr<tm::BaseSGElement> m_Casts;
    tm::shared_ptr<tm::BaseSGElement> m_FocusLine;
    tm::shared_ptr<tm::BaseSGElement> m_Scrollable;
    tm::shared_ptr<tm::Group> m_AnimatorsGroup;
    tm::shared_ptr<tm::Animator> m_Animator;
    tm::shared_ptr<tm::AnimaControl> m_Control;

    std::vector<tm::shared_ptr<tm::SceneDataProvider>> m_Channels;
    std::vector<tm::shared_ptr<TVProgrammDataProvider>> m_Providers;
    std::vector<tm::shared_ptr<tm::SceneDataWindow>> m_Windows;
    std::vector<tm::shared_ptr<CastRow>> m_Rows;

    int32_t m_RowCount = 0;
    float m_PixelInSeconds = 0.0f;
    float m_MinCastTime = 0.0f;
    float m_CastSizeY = 0.0f;
    int32_t m_EmptyCastDuration = 0;
    int32_t m_CurrentRowIndex = 0;
    int32_t m_TimeOffset = 0;  // seconds
    float m_UnfocusedTimelineDisableOffset = 0.0f;
    int32_t m_ScrollLen = 60;
    int32_t m_MaxScrollLen = 3600;
    int32_t m_TimeStep = 1800;
    int32_t m_ChannelIconLen = 0;

    int32_t m_TopRow = 0;
    tm::UtcTime m_TargetTime{0};
    tm::UtcTime m_VisibleBegin{0};
    tm::UtcTime m_VisibleEnd{0};
    tm::UtcTime m_Earliest{INT64_MAX};  // INT64_MAX: unknown, no clamping
    // While the focus holds what is on air: the earlier of its end and the next
    // local midnight, when the focus follows the clock; 0 otherwise. With the
    // target time it was found for.
    tm::UtcTime m_OnAirTurn{0};
    tm::UtcTime m_OnAirTarget{0};
    tm::UtcTime m_NextMidnight{0};
    bool m_Initialised = false;
    bool m_Focused = false;
    bool m_RightToLeft = false;
    bool m_Started = false;
    bool m_Inert = false;
    // The last tile click that focused a programme rather than pressing one.
    struct FocusingClick {
        tm::weak_ptr<orb::Cast> cast;
        tm::TVec2<float> point{0.0f, 0.0f};
        uint32_t tick = 0;
    };
    FocusingClick m_LastClick;
    tm::shared_ptr<TVGuideTimeScale> m_TimeScale;
    tm::shared_ptr<ZEMOTVGuideCtrlComponent> m_Component;
};
TM_TYPE_NAME("class zemo::ZEMOTVGuideCtrl", ZEMOTVGuideCtrl)

}  // namespace mirel::zemo
