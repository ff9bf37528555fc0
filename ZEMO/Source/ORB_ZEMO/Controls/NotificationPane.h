#pragma once
// zemo::NotificationPane: one transient notice over the menus, built by the
// "NotificationGenerator" of "NotificationPane.xml" from the item template
// that the notice's data names by its type. A new notice replaces the shown
// one at once; a modal notice takes the keys and focus of the top menu (whose
// scene must show the pane through "$NotificationPane") until it is hidden, the
// menu's "OnKeyPress" script too, and the pointer everywhere but over the
// notice's own buttons; Back then dismisses it (its data's "Dismiss" functor,
// else it is hidden). A notice of a lasting state (shown without modal mode
// until hidden) is put away by Back, which then goes no further.
//
//     tm::shared_ptr<zemo::NotificationPane> pane(new zemo::NotificationPane(application));
//     pane->Load();                                  // the application does this at start and reload
//     pane->ShowMessage(4, "Service unavailable", -1);  // "MessageError", until Hide
//
// zemo::MessageProvider is the data of a text message. Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/Plugin.h"
#include "Engine/App/ScreenLayer.h"
#include "Engine/Input/KeyAliases.h"
#include "Engine/Scene/GuiScene.h"

#include <cstdint>

namespace mirel::tm {
class ControlContainer;
class CyclicTimer;
class FocusContainer;
class FocusGroup;
class Focusable;
class Generator;
class Group;
class IGuiApplication;
class IFocusMap;
class Menu;
class MenuSpore;
namespace scripts {
class Script;
}
}  // namespace mirel::tm

namespace mirel::zemo {

// A text message: kind 4 is an error ("MessageError"), any other kind an
// information ("MessageInfo"). Every wide string it is asked for is the text,
// decoded from UTF-8 and translated; it answers nothing else.
class MessageProvider : public tm::SceneDataProvider {
public:
    MessageProvider() = default;
    MessageProvider(int32_t kind, const tm::TDesC8& text) : m_Text(text), m_Kind(kind) {}
    ~MessageProvider() override;

    tm::TDesC8 GetClassName() const override { return "MessageProvider"; }
    const tm::TypeDesc* GetType() const override;
    tm::TDesC8 GetType() override;
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    using tm::DataSource::GetString;

    tm::CStringA m_Text;  // UTF-8, a translation key
    int32_t m_Kind = 1;
};
TM_TYPE_NAME("class zemo::MessageProvider", MessageProvider)

class NotificationPane final : public tm::ITmPlugin, public tm::IScreenLayer {
public:
    static constexpr int32_t kDefaultDisplayTime = -2;  // 3000 ms
    static constexpr int32_t kNoTimeout = -1;

    // `application` answers tm::IGuiApplication and outlives the pane.
    explicit NotificationPane(tm::IServiceProvider* application);
    // Gives back the key-alias map that a shown modal notice holds.
    ~NotificationPane() override;

    using tm::ITmPlugin::GetWeakSelfHolder;

    tm::TDesC8 GetName() override { return "NotificationPane"; }
    // The screen-layer face and the pane itself; nothing else.
    void* GetService(const tm::TypeDesc* type) override;

    // A new MessageProvider shown without modal mode.
    bool ShowMessage(int32_t kind, const tm::TDesC8& text, int32_t displayTime);
    // Hides the current notice, then builds one for the provider from the
    // template its type names; the top menu's data answers what the provider
    // does not. `displayTime` in ms; -2 is 3000 ms, -1 never hides. A modal
    // notice is refused unless the top menu shows the pane's scene. True when shown.
    bool Show(const tm::shared_ptr<tm::SceneDataProvider>& provider, int32_t displayTime, bool modal);
    // Removes the notice and gives back what a modal notice took. True when an
    // item was removed.
    bool Hide();
    // Back released: hides a notice of a lasting state (not modal, no time-out)
    // that the top menu shows and answers true, so that the key reaches no
    // menu; false otherwise.
    bool TakeBack();
    // Before each key reaches the menus: a modal notice that the top menu shows
    // holds that menu, and the focus stays among the notice's buttons, whatever
    // the screen under it did since (a menu made again or opened by a timer or
    // an answer, a control that took the focus).
    void HoldKeys();
    // Before each pointer event reaches the menus: while a modal notice holds
    // the top menu, true unless the point is on one of the notice's own
    // controls. The pointer then reaches nothing under the notice (a click
    // there does nothing) and the menu forgets what it had picked before.
    bool HoldsPointer(const tm::TVec2<float>& point);

    // ---- tm::IScreenLayer ----
    // Nothing: the skin's scenes draw the pane.
    void Render() override {}
    // Loads "NotificationPane.xml"; a shown notice stays in the old scene.
    void Load() override;
    void Layout(int32_t width, int32_t height) override;

    const tm::shared_ptr<tm::BaseSGElement>& GetRoot() const { return m_Scene.m_Root; }
    // The data the shown notice was made for; null while none is shown.
    const tm::shared_ptr<tm::SceneDataProvider>& GetProvider() const { return m_Provider; }
    // The generator's target group, or null.
    tm::shared_ptr<tm::Group> GetTarget() const;
    // A modal notice holds a living menu's keys and handlers.
    bool IsModal() const;

private:
    // The seven handlers of a menu's record, in the order the pane keeps them.
    static constexpr int32_t kHandlerCount = 7;

    // The taken menu's controls and maps, set aside while the notice's own
    // are in their place: maps built again would find the menu's frames
    // already made into controls and make none.
    struct TakenFocus {
        tm::shared_ptr<tm::ControlContainer> controls;
        tm::shared_ptr<tm::FocusContainer> container;
        tm::shared_ptr<tm::IFocusMap> map;
        tm::shared_ptr<tm::FocusGroup> group;
        tm::shared_ptr<tm::IFocusMap> notice;  // the map the notice built
        tm::weak_ptr<tm::Focusable> focused;   // the menu's focus before the notice
    };

    tm::IGuiApplication* Application() const;
    // Takes the top menu's keys, handlers and focus for the item; false when
    // the menu does not show it.
    bool TakeOverMenu(const tm::shared_ptr<tm::Menu>& menu, const tm::shared_ptr<tm::BaseSGElement>& item);
    // Gives the taken menu back what the notice took (a menu no longer on top
    // too), and the process its key aliases.
    void ReleaseMenu();
    // The notice's shown item, or null.
    tm::shared_ptr<tm::BaseSGElement> ShownItem() const;
    void SwapHandlers(tm::Menu& menu);
    // An empty "OnKeyPress" first among the menu's scripts while the notice holds
    // its keys (found before the menu's own, its skin's and its parents'); taken out again by Hide.
    void HoldKeyScript(tm::Menu& menu);
    void ReleaseKeyScript(tm::Menu& menu);
    // Puts back what was set aside, unless the menu has made new maps since (a reload).
    void GiveBackFocus(tm::Menu& menu, TakenFocus& taken);
    // Main thread, from the auto-hide timer.
    void OnTimer() { Hide(); }
    // Back on the menu a modal notice holds: the notice data's "Dismiss"
    // functor, as its own button would; the notice is hidden when it has none.
    void OnBack();

    tm::IServiceProvider* m_Application;
    tm::shared_ptr<tm::CyclicTimer> m_Timer;
    tm::GuiScene m_Scene;
    // "NotificationGenerator" of the scene; kept until a new scene has one.
    tm::shared_ptr<tm::Generator> m_Generator;
    tm::shared_ptr<tm::SceneDataProvider> m_Provider;
    // Held weakly: a closed menu is not kept alive by a notice.
    tm::weak_ptr<tm::Menu> m_Menu;
    tm::shared_ptr<tm::MenuSpore> m_Spore;
    TakenFocus m_TakenFocus;
    tm::Functor m_Handlers[kHandlerCount];
    tm::Functor m_BackHandler;  // the taken menu's back while a modal notice shows
    // The empty "OnKeyPress" a held menu runs in place of its own.
    tm::shared_ptr<tm::scripts::Script> m_KeyScript;
    // Shown without modal mode until hidden: Back puts it away.
    bool m_Lasting = false;
    // Shown in modal mode, until hidden.
    bool m_Modal = false;
    // The process-wide map while a modal notice holds the keys; empty otherwise.
    tm::KeycodeAliasMap m_KeyAliases;
};
TM_TYPE_NAME("class zemo::NotificationPane", NotificationPane)

}  // namespace mirel::zemo
