#pragma once
// zemo::ZEMOTVGuideCtrl: the TV-guide grid behaviour. One row per channel
// along a horizontal time axis; the generator's templates give the look, the
// grid decides geometry, time and focus.
//
//     <ZEMOTVGuideCtrl Name="guide" RowOffset="0"><Generator>...</Generator></ZEMOTVGuideCtrl>
//     guide->SetChannels(channels);             // one programme window per channel
//     guide->SelectRow(guide->GetTopRow() + 1, true);
//
// Rows are short-list (fewer channels than RowCount: the rows stay, the focus
// line moves) or circular (the rows scroll around). Main thread only.

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/UtcTime.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/SceneDataProvider.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Clickable.h"

namespace mirel::orb {
class Cast;
class CastTileInfo;
}  // namespace mirel::orb

namespace mirel::tm {
class AnimaControl;
class Animator;
class Generator;
class Group;
}  // namespace mirel::tm

namespace mirel::zemo {

class TVProgrammDataProvider;
class TvProgrammTimeWindow;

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
    virtual tm::shared_ptr<tm::SceneDataProvider> GetChannel(int32_t index) = 0;
    virtual int32_t GetMaxScrollLen() = 0;
    virtual int32_t GetTimeStep() = 0;
    virtual bool IsTimeVisible(tm::UtcTime t) = 0;
    virtual bool IsFocused() = 0;
    virtual bool IsRightToLeft() = 0;
    virtual int32_t GetCurrentRowIndex() = 0;
    virtual bool OnCastMouseDown(const tm::weak_ptr<orb::Cast>& cast, int32_t channel) = 0;
    virtual bool OnCastMouseUp(const tm::weak_ptr<orb::Cast>& cast, int32_t channel) = 0;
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
    class CastRow : public tm::Referenced {
    public:
        // Clones the generator's "Row"; `layout` is its top tm::Layout.
        CastRow(int32_t channel, const tm::shared_ptr<tm::Generator>& generator, float castSizeY, float width);
        ~CastRow() override;

        bool IsValid() const noexcept { return bool(m_Layout); }
        // +1.0 expands the row to twice CastSizeY over 0.2 s, −1.0 collapses it.
        void SetPlayRate(float rate);
        // Expanded at once (the first frame's focused row).
        void ExpandNow();
        const tm::shared_ptr<tm::Animator>& GetAnimator() const noexcept { return m_Animator; }
        bool IsAttached() const noexcept { return m_Attached != 0; }
        void Attach() { m_Attached = 1; }
        // Drops the tiles; the row element stays.
        void Detach();
        // Drops the tiles only.
        void DropTiles();
        // Moves the row's laid-out box to top y, keeping its size.
        void PlaceAt(float y);
        float GetTop() const;
        float GetHeight() const;
        const tm::shared_ptr<tm::BaseSGElement>& GetElement() const noexcept { return m_Element; }
        int32_t GetChannel() const noexcept { return m_Channel; }

        // Places the tiles of the iterator's window from its position that
        // overlap the grid's visible span, making elements for new tiles.
        void FillFromWindow(ITVGuideProvider& grid, tm::SceneDataIterator& iterator, tm::UtcTime windowStart);
        // Drops the tiles not placed since the last call.
        void RemoveUnplaced();
        // The shown tiles: (begin time, style, x), by begin time.
        struct ShownTile {
            tm::UtcTime begin;
            tm::CStringA style;
            float x;
            float screenFraction;  // the visible part its "Screen" box keeps (1 without one)
        };
        std::vector<ShownTile> GetShownTiles() const;

        // The template name of a tile: "Cast", "LoadingCast" or "EmptyCast",
        // then "." and the time tag ("past", "next", "current") and "min" for
        // a programme shorter than trunc(minCastTime) seconds.
        static tm::CStringA TileStyle(int32_t kind, const tm::TDesC8& typeText, tm::UtcTime start, tm::UtcTime end,
                                      tm::UtcTime now, float minCastTime);

    private:
        struct CastElement {
            tm::weak_ptr<orb::CastTileInfo> tile;
            tm::shared_ptr<tm::BaseSGElement> element;
            tm::shared_ptr<tm::BaseSGElement> screen;  // the "Screen" layout, when the template has one
            tm::CStringA style;
            tm::UtcTime begin{0};
            tm::UtcTime windowStart{0};
            float x = 0.0f;
            int32_t placed = 0;
            int32_t dirty = 1;
        };

        tm::shared_ptr<tm::BaseSGElement> m_Element;
        std::unordered_map<const orb::CastTileInfo*, CastElement> m_Tiles;
        tm::shared_ptr<tm::BaseSGElement> m_Layout;
        tm::shared_ptr<tm::BaseSGElement> m_Casts;
        tm::shared_ptr<tm::BaseSGElement> m_ChannelIcon;
        tm::shared_ptr<tm::Animator> m_Animator;
        tm::shared_ptr<tm::AnimaControl> m_Control;
        int32_t m_Channel;
        int32_t m_Attached = 0;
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
    tm::shared_ptr<tm::SceneDataProvider> GetChannel(int32_t index) override { return m_Channels[size_t(index)]; }
    int32_t GetMaxScrollLen() override { return m_MaxScrollLen; }
    int32_t GetTimeStep() override { return m_TimeStep; }
    bool IsTimeVisible(tm::UtcTime t) override;
    bool IsFocused() override { return m_Focused; }
    bool IsRightToLeft() override { return m_RightToLeft; }
    int32_t GetCurrentRowIndex() override;
    bool OnCastMouseDown(const tm::weak_ptr<orb::Cast>&, int32_t) override { return true; }
    bool OnCastMouseUp(const tm::weak_ptr<orb::Cast>& cast, int32_t channel) override;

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
    // earliest + TimeStep once an earliest time is known.
    void SetCurrentTime(tm::UtcTime t);
    void JumpToTime(tm::UtcTime t);
    void AnimateToTime(tm::UtcTime t, float seconds);
    void ScrollTime(tm::UtcTime t);
    void FocusNextCast();
    void FocusPreviousCast();
    // Tile scripts are not run in this build: pressing does nothing yet.
    void PressCurrentCast() {}
    tm::shared_ptr<tm::SceneDataProvider> GetCurrentChannel();
    // Every row drops the tiles it did not place in the last pass.
    void ResetRows();
    void SetFocused(bool focused) { m_Focused = focused; }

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

    // The serialized keys.
    tm::shared_ptr<tm::Generator> m_Generator;
    float m_RowOffset = 0.0f;
    tm::UtcTime m_CurrentTime{0};

private:
    void SyncToSchedule(tm::UtcTime t);
    void RequestSchedules(tm::UtcTime t);
    void OnScheduleChanged(tm::SceneDataWindow::Changes changes, tm::weak_ptr<TVProgrammDataProvider> provider);
    void Relayout();
    void LayoutRows();
    void FillRow(int32_t index, tm::UtcTime visibleBegin);
    void SetTopRow(int32_t top);
    void SetRowRate(int32_t index, float rate);
    tm::shared_ptr<CastRow> RowAt(int32_t index);
    void AnimateRowOffset(float from, float to);
    void RemoveVariable(const tm::TDesC8& name);
    int32_t Wrap(int32_t index) const;
    std::vector<GuideSpan> FocusedSpans() const;
    tm::CStringA ChannelId(int32_t index) const;

    tm::shared_ptr<tm::IPermanentServiceProvider> m_Services;
    tm::shared_ptr<tm::BaseSGElement> m_Root;
    tm::shared_ptr<tm::BaseSGElement> m_Casts;
    tm::shared_ptr<tm::BaseSGElement> m_FocusLine;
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
    bool m_Initialised = false;
    bool m_Focused = false;
    bool m_RightToLeft = false;
    bool m_Started = false;
    bool m_Inert = false;
};
TM_TYPE_NAME("class zemo::ZEMOTVGuideCtrl", ZEMOTVGuideCtrl)

}  // namespace mirel::zemo
