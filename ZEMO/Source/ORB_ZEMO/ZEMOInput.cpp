// The application object's key filter, key handling, Home key and pointer input.
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuStack.h"
#include "Graphics/Renderer.h"
#include "ORB_ZEMO/Controls/NotificationPane.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Protocols/Model/ZEMOModel.h"

#include <vector>

namespace mirel::zemo {

namespace {

// Render-window pixels to scene units with the renderer's last sizes; false
// while the viewport has a zero side (a minimised window).
bool ToSceneUnits(const tm::shared_ptr<tm::Renderer>& renderer, const tm::TVec2<float>& point,
                  tm::TVec2<float>& scene) {
    if (!renderer) return false;
    const tm::Renderer::ViewportRecord viewport = renderer->GetViewportRecord();
    // Tested before the divisions below, so neither can divide by zero. On a false result scene is
    // left untouched.
    if (viewport.PixelWidth <= 0 || viewport.PixelHeight <= 0) return false;
    // Each axis has its own scale: with a viewport 1920 pixels wide and 1280 units in logical
    // width, x = 960 becomes 960 * 1280 / 1920 = 640.
    scene.x = point.x * float(viewport.LogicalWidth) / float(viewport.PixelWidth);
    scene.y = point.y * float(viewport.LogicalHeight) / float(viewport.PixelHeight);
    return true;
}

// The pointer handlers rely on this for more than the setting: a true result also means that the
// menu stack exists, which they then use without a test.
bool PointerEnabled(const ZEMO& application) {
    return application.GetSettings() && application.GetSettings()->EnableMouseEvents != 0 &&
           application.GetMenuStack();
}

}  // namespace

// True lets the key through. Once the model has channels everything passes; before that Home,
// Menu, Search and Guide are held back, while Back, for example, still works.
bool ZEMO::FilterKey(tm::EKeyCode key) const {
    if (m_Model && !m_Model->Channels.empty()) return true;
    return key != tm::KeyHome && key != tm::KeyMenu && key != tm::KeySearch && key != tm::KeyGuide;
}

tm::EEventResult ZEMO::OnKeyDown(tm::EKeyCode key) {
    // A blocked key is reported as handled, so the caller doesn't take it for an unused one.
    if (!FilterKey(key)) return tm::EventHandled;
    return tm::DefaultApplication::OnKeyDown(key);
}

tm::EEventResult ZEMO::OnKeyUp(tm::EKeyCode key) {
    // The filter is asked afresh on release: if the channels arrive while Home is held, its press
    // was swallowed but its release passes.
    if (!FilterKey(key)) return tm::EventHandled;
    return tm::DefaultApplication::OnKeyUp(key);
}

tm::EEventResult ZEMO::OnRepeaterKeyDown(tm::EKeyCode key) {
    if (m_NotificationPane) m_NotificationPane->HoldKeys();
    return tm::DefaultApplication::OnRepeaterKeyDown(key);
}

// Offers the press in a fixed order: the filter, the plug-ins, Home, Backspace for an edit field,
// and last the menu stack. The first taker ends the walk.
tm::EEventResult ZEMO::OnRepeaterKeyPress(tm::EKeyCode key) {
    if (!FilterKey(key)) return tm::EventHandled;
    if (m_NotificationPane) m_NotificationPane->HoldKeys();
    // A copy: a plug-in's key action may add or remove plug-ins.
    const std::vector<tm::shared_ptr<tm::ITmPlugin>> plugins = m_Plugins;
    for (const tm::shared_ptr<tm::ITmPlugin>& plugin : plugins) {
        // Plug-ins without a key interface give null here and are passed over.
        auto* keys = tm::FindService<tm::IKeyable>(plugin.get());
        if (keys && keys->OnKeyPress(key) == tm::EventHandled) return tm::EventHandled;
    }
    if (key == tm::KeyHome) {
        // Home counts as handled even when OnHome decides to do nothing, so it never reaches the
        // menu stack from here.
        OnHome();
        return tm::EventHandled;
    }
    if (key == tm::KeyBackspace) {
        // Without a live edit target Backspace isn't consumed and goes on to the menus like other
        // keys.
        if (tm::IEditable* target = m_EditTarget.get()) {
            target->KeyCommand(key);
            return tm::EventHandled;
        }
    }
    if (!m_MenuStack) return tm::EventNotHandled;
    // Runs before the stack sees the press, as in OnMouseDown.
    FinishTransitionEffect();
    return m_MenuStack->OnKeyPress(key);
}

tm::EEventResult ZEMO::OnRepeaterKeyUp(tm::EKeyCode key) {
    if (m_NotificationPane) m_NotificationPane->HoldKeys();
    // Menus act on Back as it is released: the notice takes it first.
    if (key == tm::KeyBack && m_NotificationPane && m_NotificationPane->TakeBack()) return tm::EventHandled;
    return tm::DefaultApplication::OnRepeaterKeyUp(key);
}

// The top menu decides first: its OnHome script can take the key, then its stored IgnoreHomeBtn
// value can veto it. Only then does the style sheet's RunRootMenu action run.
void ZEMO::OnHome() {
    if (!m_Model || m_Model->Channels.empty()) return;
    if (const tm::shared_ptr<tm::Menu> top = GetTopMenu()) {
        if (top->RunScript("OnHome")) return;
        const tm::Menu::Configurations& saved = top->GetStoredConfigurations();
        const auto ignore = saved.find(tm::CStringA("IgnoreHomeBtn"));
        // Only the exact text "1" stops the key; a stored "0" or "true" lets the root menu open.
        if (ignore != saved.end() && ignore->second.Des() == tm::TDesC8("1")) return;
    }
    if (const tm::Functor action = GetFunctor("$css:RunRootMenu")) action();
}

bool ZEMO::OnMouseDown(const tm::TVec2<float>& point, int32_t buttons) {
    tm::TVec2<float> scene;
    if (!PointerEnabled(*this) || !ToSceneUnits(m_Renderer, point, scene)) return false;
    // Comes before the notice test, so a press that the notice then takes still ends a running
    // transition.
    FinishTransitionEffect();
    // A notice that holds the keys takes the pointer too, but over its buttons.
    if (m_NotificationPane && m_NotificationPane->HoldsPointer(scene)) return true;
    return m_MenuStack->OnMouseDown(scene, buttons);
}

bool ZEMO::OnMouseMove(const tm::TVec2<float>& point, int32_t buttons) {
    tm::TVec2<float> scene;
    if (!PointerEnabled(*this) || !ToSceneUnits(m_Renderer, point, scene)) return false;
    // Reports the move as not handled, where OnMouseDown reports a held press as handled; in both
    // cases the menus don't see it.
    if (m_NotificationPane && m_NotificationPane->HoldsPointer(scene)) return false;
    return m_MenuStack->OnMouseMove(scene, buttons);
}

bool ZEMO::OnMouseUp(const tm::TVec2<float>& point, int32_t buttons) {
    tm::TVec2<float> scene;
    if (!PointerEnabled(*this) || !ToSceneUnits(m_Renderer, point, scene)) return false;
    if (m_NotificationPane && m_NotificationPane->HoldsPointer(scene)) return false;
    // The stack's answer is dropped: a release is reported as not handled on every path.
    m_MenuStack->OnMouseUp(scene, buttons);
    return false;
}

}  // namespace mirel::zemo
