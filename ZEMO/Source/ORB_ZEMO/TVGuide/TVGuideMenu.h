#pragma once
// zemo::TVGuideMenu: the screen with the channel tiles ("ChannelsList", fed
// by the application data source that zemo::TVGuideMenuSpore names; each tile
// also answers the names of the channel its "Video" names), the
// programme of the selected channel ("CastsList"), a time line ("TimeLine",
// a zemo::ZEMOTimeLineCtrl) and a cast pane. The skin draws; the menu wires
// the lists to the data and answers "$VideoSource", "Cast", "SelectChannelsLine",
// "SelectCastsLine" and "OpenCastInfo:<any>":
//
//     zemo::TVGuideMenuSpore spore("ChannelTiles", "ch7");
//     application->RunMenu(spore.Create(), nullptr);   // loads "TVGuideMenu.xml" on ch7
//
// The two effects of zemo::TVGuideTransitionEffectFactory cross-fade menus
// that hold TV-guide rows. Everything holds the menu weakly. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Transitions/TransitionEffect.h"

#include <cstdint>

namespace mirel::tm {
class AnimaControl;
class CyclicTimer;
class Group;
class ListCtrl;
}  // namespace mirel::tm

namespace mirel::orb {
class Channel;
class ZEMOModel;
}  // namespace mirel::orb

namespace mirel::zemo {

class TVProgrammDataProvider;
class ZEMOTimeLineCtrl;

class TVGuideMenu : public tm::Menu {
public:
    // A menu on "TVGuideMenu.xml"; `channel` (may be null) is shown first.
    TVGuideMenu(const tm::TDesC8& videoTilesSource, tm::shared_ptr<orb::Channel> channel);
    ~TVGuideMenu() override;

    tm::TDesC8 GetTypeName() const override { return "TVGuideMenu"; }
    // The menu's reload, then the lists: false without "ChannelsList",
    // "CastsList", the tile source, its iterator or the channel model.
    bool Reload(const tm::SceneLoadContext& context) override;
    // A spore on the tile source and the shown channel.
    tm::shared_ptr<tm::MenuSpore> GetSpore() override;

    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    using tm::Menu::GetFunctor;

    // The volume keys are swallowed; Info released closes the menu.
    tm::EEventResult OnKeyDown(tm::EKeyCode key) override;
    tm::EEventResult OnKeyUp(tm::EKeyCode key) override;
    // Only the component that holds the new focusable is told; focus leaving
    // the casts list hides the cast pane.
    void OnFocusChanged(const tm::shared_ptr<tm::Focusable>& oldFocusable,
                        const tm::shared_ptr<tm::Focusable>& newFocusable) override;

    // The channels list's selection: the tile's "Video" channel is shown; a
    // tile without one empties the casts list.
    void OnChannelItem(tm::shared_ptr<tm::SceneDataProvider> tile, bool flag);
    // Shows the channel's programme in the casts list and the time line.
    void SelectChannel(const tm::shared_ptr<orb::Channel>& channel, bool flag);
    // Gives the time line the casts list's visible range; `flag` lays it out again.
    void UpdateTimeLine(bool flag);
    // The casts list's selection: records the cast and, while the pane shows, shows it anew.
    void OnCastItem(tm::shared_ptr<tm::SceneDataProvider> item, bool flag);
    // Toggles the cast pane; it opens only on a known cast.
    void OpenCastInfo();
    // The programme follows the clock: once its first row (the programme
    // that was on air) has ended, or the local day has turned (the rows'
    // day words), it is asked for anew from the programme on air, keeping
    // the viewer's programme selected (the first row, when that one ended)
    // and the focus where it was. A timer runs this when the first row ends
    // or at local midnight, whichever comes first.
    void FollowTheClock();

    const tm::CStringA& GetVideoTilesSource() const noexcept { return m_VideoTilesSource; }
    const tm::shared_ptr<orb::Channel>& GetChannel() const noexcept { return m_Channel; }
    const tm::shared_ptr<tm::ListCtrl>& GetChannelsList() const noexcept { return m_ChannelsList; }
    const tm::shared_ptr<tm::ListCtrl>& GetCastsList() const noexcept { return m_CastsList; }
    const tm::shared_ptr<TVProgrammDataProvider>& GetProgramme() const noexcept { return m_Programme; }
    const tm::shared_ptr<ZEMOTimeLineCtrl>& GetTimeLine() const noexcept { return m_TimeLine; }
    const tm::shared_ptr<tm::SceneDataProvider>& GetCast() const noexcept { return m_Cast; }
    bool IsCastPaneShown() const noexcept { return m_CastPaneShown; }

private:
    void SelectChannelsLine();
    void SelectCastsLine();
    // The index of the shown channel's tile, 0 when no tile shows it; without
    // a shown channel the first tile's channel becomes the shown one.
    int32_t FindStartIndex(tm::SceneDataIterator& tiles, const orb::ZEMOModel& model);
    tm::shared_ptr<tm::SceneDataProvider> CastAtSelection() const;
    void ShowCastPane();
    void HideCastPane();
    // The casts list's "OnChanged": the time line, and the timer of FollowTheClock.
    void OnCastsChanged(bool flag);
    void ScheduleClockTurn();

    tm::CStringA m_VideoTilesSource;
    tm::shared_ptr<orb::Channel> m_Channel;
    tm::shared_ptr<tm::ListCtrl> m_ChannelsList;
    tm::shared_ptr<tm::ListCtrl> m_CastsList;
    tm::shared_ptr<TVProgrammDataProvider> m_Programme;
    tm::shared_ptr<ZEMOTimeLineCtrl> m_TimeLine;
    tm::shared_ptr<tm::SceneDataProvider> m_Cast;
    bool m_CastPaneShown = false;
    // The local midnight of the day the programme was asked on, and the
    // timer of FollowTheClock.
    tm::UtcTime m_ProgrammeDay{0};
    tm::shared_ptr<tm::CyclicTimer> m_ClockTurn;
};
TM_TYPE_NAME("class zemo::TVGuideMenu", TVGuideMenu)

// Marks a request for a TV-guide row: class name "RequestRow", type "Row", no data.
class RequestRow : public tm::SceneDataProvider {
public:
    tm::TDesC8 GetClassName() const override { return "RequestRow"; }
    const tm::TypeDesc* GetType() const override;
    tm::TDesC8 GetType() override { return "Row"; }
};
TM_TYPE_NAME("class zemo::RequestRow", RequestRow)

// The cross-fade between menus with TV-guide rows, 0.5 s: the first menu's
// layers fade out, the second's fade in; rows of the first menu leave as
// "TVGuideRow" with "FadeDown", components of the second come with "Hide".
class TVGuideTransitionEffect : public tm::TransitionEffect {
public:
    static constexpr float kDuration = 0.5f;

    // `forward` clears the behaviours of the first menu's rows, else those of the second's.
    TVGuideTransitionEffect(tm::Menu* first, tm::Menu* second, bool forward);
    ~TVGuideTransitionEffect() override;

    tm::shared_ptr<tm::BaseSGElement> GetScene() override;
    // The control has reached the duration.
    bool IsFinished() override;
    bool IsDrawnByMenuStack() override { return false; }
    bool IsNonBlocking() override { return false; }

    const tm::shared_ptr<tm::AnimaControl>& GetControl() const noexcept { return m_Control; }

protected:
    tm::shared_ptr<tm::AnimaControl> m_Control;
    tm::shared_ptr<tm::Group> m_Scene;
};

// The forward effect of the swapped menus, played backwards from its end.
class BackTVGuideTransitionEffect final : public TVGuideTransitionEffect {
public:
    BackTVGuideTransitionEffect(tm::Menu* from, tm::Menu* to);
    // The control's time has fallen below 0.
    bool IsFinished() override;
};

}  // namespace mirel::zemo
