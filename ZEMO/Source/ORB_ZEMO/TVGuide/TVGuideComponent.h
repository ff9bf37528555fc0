#pragma once
// zemo::ZEMOTVGuideCtrlComponent: the TV-guide grid as a component of the
// menu that hosts it. It joins the menu through the menu's component applier
// with a focus map of one focusable, zemo::TVGuideFocusable, which turns
// focus and key presses into grid operations; its data-source face gives the
// menu's scripts the grid's functions and values by name:
//
//     // made by the grid at its Init
//     component = new zemo::ZEMOTVGuideCtrlComponent(services, tm::weak_ptr<zemo::ZEMOTVGuideCtrl>(grid));
//     component->GetFunctor("SetCurrentTime:2024-03-01T20:00:00Z")();
//
// Everything holds the grid weakly: once it is gone functions and keys do
// nothing. Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/Controls/Component.h"
#include "Engine/Input/FocusMap.h"

#include <vector>

namespace mirel::zemo {

class ZEMOTVGuideCtrl;

// The grid's one focusable: focus on and off reach the grid's focused flag,
// key presses its moves.
class TVGuideFocusable : public tm::Focusable {
public:
    explicit TVGuideFocusable(tm::weak_ptr<ZEMOTVGuideCtrl> grid);
    ~TVGuideFocusable() override;

    void OnFocusOn() override;
    void OnFocusOff() override;
    // The Info key (the menu calls it on its release): the focused
    // programme's "OnInfo" script, which acts on that programme's data.
    void OnInfo() override;
    tm::TVec3<float> GetCenter() override { return {0.0f, 0.0f, 0.0f}; }
    tm::TBox3D<float> GetBox() override { return {}; }
    // While the grid exists and is enabled.
    bool IsFocusable() override;

    tm::EEventResult OnKeyDown(tm::EKeyCode) override { return tm::EventNotHandled; }
    // Enter, the arrows, "MoveNext" and "MovePrev" are always handled (with
    // no effect without a grid or channels); other keys go on to the menu.
    tm::EEventResult OnKeyPress(tm::EKeyCode key) override;
    tm::EEventResult OnKeyUp(tm::EKeyCode) override { return tm::EventNotHandled; }

private:
    tm::weak_ptr<ZEMOTVGuideCtrl> m_Grid;
};

class ZEMOTVGuideCtrlComponent : public tm::Component {
public:
    // Registers itself with the hosting menu's tm::IComponentApplier, found
    // through `services`; without one it stays unregistered.
    ZEMOTVGuideCtrlComponent(tm::shared_ptr<tm::IPermanentServiceProvider> services,
                             tm::weak_ptr<ZEMOTVGuideCtrl> grid);
    ~ZEMOTVGuideCtrlComponent() override;

    int32_t OnBorder(const tm::shared_ptr<tm::Focusable>&, EBorderEvent) override { return 0; }
    // The grid shows its scene through its own generator: nothing here.
    std::vector<tm::shared_ptr<tm::BaseSGElement>> GetContent() override { return {}; }
    tm::shared_ptr<tm::Component> FindComponent(const tm::TDesC8& name) override;
    // The menu's rebuild (a request that leaves overview mode): a new
    // focusable replaces the previous one in the focus map.
    void SetOverviewMode(const tm::OverviewRequest& request) override;
    void OnFocusChanged(const tm::shared_ptr<tm::Focusable>&, const tm::shared_ptr<tm::Focusable>&) override {}

    // "PlayAnimators", "PlaybackAnimators", "SetAnimatorsToBegin",
    // "SetAnimatorsToEnd", "SetCurrentChannel", "SetCurrentChannelAndAnimate",
    // "SetCurrentCast", "SetCurrentTime", each with its argument after the
    // first ':'; weak functors.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // The grid's values: item "CurrentChannel", string id "Time", string
    // "Date", int "Time".
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    using tm::DataSource::GetFunctor;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetString;
    using tm::DataSource::GetStringId;

    // Makes the focusable now (the menu does it when it builds its focus).
    void BuildFocusables();
    const tm::shared_ptr<TVGuideFocusable>& GetFocusableObject() const noexcept { return m_Focusable; }
    const tm::shared_ptr<tm::CloudFocusMap>& GetCloudMap() const noexcept { return m_Cloud; }

    // The functions' work; nothing once the grid is gone.
    void PlayAnimators(const tm::CStringA& name);
    void PlaybackAnimators(const tm::CStringA& name);
    void SetAnimatorsToBegin(const tm::CStringA& name);
    void SetAnimatorsToEnd(const tm::CStringA& name);
    void SetCurrentChannel(const tm::CStringA& id);
    void SetCurrentChannelAndAnimate(const tm::CStringA& id);
    void SetCurrentCast(const tm::CStringA& id);
    void SetCurrentTime(const tm::CStringA& iso);

private:
    void RunAnimators(int32_t command, const tm::CStringA& name);

    tm::weak_ptr<ZEMOTVGuideCtrl> m_Grid;
    tm::shared_ptr<tm::IPermanentServiceProvider> m_Services;
    tm::shared_ptr<tm::CloudFocusMap> m_Cloud;
    tm::shared_ptr<TVGuideFocusable> m_Focusable;
};
TM_TYPE_NAME("class zemo::ZEMOTVGuideCtrlComponent", ZEMOTVGuideCtrlComponent)

}  // namespace mirel::zemo
