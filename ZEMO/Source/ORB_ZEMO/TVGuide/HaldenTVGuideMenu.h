#pragma once
// zemo::HaldenTVGuideMenu: the TV-guide screen around the EPG grid named
// "TvGuideControl" in its scene. It gives the grid the application model's
// channel list, opens on the channel and start time of its menu key, keeps a
// digit-entry channel finder, follows changes of the model's channel list,
// and offers the skin the items "ChannelsFinder", "Menu" and "Channel", the
// string "Date" and the functors "UpdateData", "NoAnswer" (the grid's rows that
// wait say they failed and ask again) and "SetTime:<seconds>".
// zemo::HaldenTVGuideMenuSpore re-creates it from the menu stack.
//
//     // CreateMenu, head "HaldenTVGuideMenu": the tail is "<source>:<second>:<key>"
//     if (head == "HaldenTVGuideMenu") return zemo::HaldenTVGuideMenu::Create(tail);
//
// The key: "((genre:films):(channel_id:7):(start_time:1709316000))"; only
// "channel_id" and "start_time" (decimal seconds, 0 for none) are read.
// Everything holds the menu weakly. Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuSpore.h"
#include "Protocols/Model/ChannelsNumberFinder.h"
#include "Protocols/Model/ZEMOModel.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace mirel::zemo {

class ZEMOTVGuideCtrl;

class HaldenTVGuideMenu : public tm::Menu {
public:
    // `key` is the menu key above; it is also the menu's extra text.
    HaldenTVGuideMenu(const tm::TDesC8& source, const tm::TDesC8& second, const tm::TDesC8& key);
    ~HaldenTVGuideMenu() override;

    // "<source>:<second>:<key>", split at ':' outside parentheses.
    static tm::shared_ptr<tm::Menu> Create(const tm::TDesC8& name);

    tm::TDesC8 GetTypeName() const override { return "HaldenTVGuideMenu"; }
    // The menu's reload, then the grid: channels, the key's channel and
    // time, and "OnNonEmptyChannels" or "OnEmptyChannels".
    bool Reload(const tm::SceneLoadContext& context) override;
    // The grid's current channel (taken again here: a click changes it
    // without a key press), the grid's target time (none while the grid
    // focuses the programme on air: the guide made again follows the clock)
    // and the channels whose programme could not be loaded.
    tm::shared_ptr<tm::MenuSpore> GetSpore() override;
    // Channels whose programme could not be loaded when the guide was left:
    // the next reload's grid lets them say so while they ask again.
    void SetFailedChannels(std::vector<tm::CStringA> ids) { m_FailedChannels = std::move(ids); }

    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override;
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    using tm::Menu::GetFunctor;
    using tm::Menu::GetString;

    // Without a grid every key down and press is swallowed.
    tm::EEventResult OnKeyDown(tm::EKeyCode key) override;
    tm::EEventResult OnKeyPress(tm::EKeyCode key) override;

    // The model's channel list changed: channel, time and the rows' failures are kept.
    void OnChannelsChanged();
    // Positive seconds jump the grid there; anything else does nothing.
    void SetTime(const tm::CStringA& seconds);
    void UpdateData();
    void ShowFailureWhileAsking();

    const tm::shared_ptr<ZEMOTVGuideCtrl>& GetGrid() const noexcept { return m_Grid; }
    const tm::CStringA& GetChannelId() const noexcept { return m_ChannelId; }
    int64_t GetStartTime() const noexcept { return m_StartTime; }
    const tm::CStringA& GetCurrentChannelId() const noexcept { return m_CurrentChannelId; }
    const tm::shared_ptr<orb::ChannelsNumberFinder>& GetFinder() const noexcept { return m_Finder; }

private:
    void UpdateChannels();
    void UpdateCurrentChannelId();
    void ApplyChannelsConfig();
    void DisableFindChannelLabel();

    tm::shared_ptr<ZEMOTVGuideCtrl> m_Grid;
    tm::CStringA m_ChannelId;
    tm::shared_ptr<orb::ChannelsNumberFinder> m_Finder;
    tm::CStringA m_CurrentChannelId;
    tm::shared_ptr<orb::ZEMOModel::FunctorPointer> m_ModelSubscription;
    int64_t m_StartTime = 0;
    std::vector<tm::CStringA> m_FailedChannels;
};
TM_TYPE_NAME("class zemo::HaldenTVGuideMenu", HaldenTVGuideMenu)

// Re-creates the Halden TV-guide menu: only the components' part is
// serialized; the four texts and the failed channels live with the running
// program.
class HaldenTVGuideMenuSpore : public tm::ComponentsMenuSpore {
public:
    HaldenTVGuideMenuSpore() = default;
    HaldenTVGuideMenuSpore(const HaldenTVGuideMenuSpore&) = default;
    ~HaldenTVGuideMenuSpore() override;

    tm::TDesC8 GetClassName() const override { return "HaldenTVGuideMenuSpore"; }
    const tm::TypeDesc* GetType() const override;
    void Serialize(tm::ISerializator& serializator) override { SerializeComponents(serializator); }
    // A menu on the source with the key built from the texts, made as the
    // application's menu factory makes the guide (so the guide's days are
    // today's, also past midnight); this spore pending.
    tm::shared_ptr<tm::Menu> Create() override;
    // "((genre:<genre>):(channel_id:<id>):(start_time:<time>))".
    tm::CStringA BuildKey() const;

    tm::CStringA m_Genre;
    tm::CStringA m_ChannelId;
    tm::CStringA m_StartTime;
    tm::CStringA m_MenuSource;
    std::vector<tm::CStringA> m_FailedChannels;
};
TM_TYPE_NAME("class zemo::HaldenTVGuideMenuSpore", HaldenTVGuideMenuSpore)

}  // namespace mirel::zemo
