/*
 * Changes the footer hints of whichever menu is on top at the moment of the call. GetFunctor turns
 * a script name into a call of one of the setters, and these pass the fixed element names to two
 * shared helpers, one for texts and one for visibility. Nothing is cached between calls: each
 * walks from the application to the top menu and then to the element by name, and ends quietly
 * when a step finds nothing.
 */
#include "ORB_ZEMO/Plugins/NavigationFooterPlugin.h"

#include "Core/Localizer.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Graphics/LayoutEngine.h"
#include "Graphics/RichText.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Layout.h"

namespace mirel::zemo {

namespace {

// The scene record of the application's top menu, or null.
tm::shared_ptr<tm::MenuInfo> TopMenuInfo() {
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    auto* application = tm::FindService<tm::IGuiApplication>(services);
    if (!application) return nullptr;
    const tm::shared_ptr<tm::Menu> menu = application->GetTopMenu();
    return menu ? menu->GetMenuInfo() : nullptr;
}

void SetHintText(const tm::TDesC8& hint, const tm::TDesC8& label, const tm::TDesC8& text) {
    const tm::shared_ptr<tm::MenuInfo> info = TopMenuInfo();
    if (!info) return;
    const tm::shared_ptr<tm::Layout> pane = tm::SGConvert<tm::Layout>(tm::FindElementByName(info, "MenuBottomPane"));
    if (!pane) return;
    if (const tm::shared_ptr<tm::Layout> hintLayout = tm::SGConvert<tm::Layout>(tm::FindElementByName(pane, hint))) {
        // Setting a text also shows the hint, even one hidden before by "SetBackInfoEnabled:0". To
        // change the text of a hint that should stay hidden, disable it after setting the text.
        hintLayout->m_Enabled = 1.0f;
        if (const tm::shared_ptr<tm::RichText> richText =
                tm::SGConvert<tm::RichText>(tm::FindElementByName(hintLayout, label)))
            richText->SetText(tm::Translate(tm::CString::FromUtf8(text)));
    }
    // Laid out again in its own box, so the pane keeps its place.
    tm::LayouterVisitor layouter(pane->LocalBox, 1);
    // Done after the text is set, because the new text can need a different width. It runs even if
    // the hint or its label was not found.
    pane->Accept(layouter);
}

void SetHintEnabled(const tm::TDesC8& hint, const tm::TDesC8& value) {
    int32_t consumed = 0;
    const float enabled = tm::ParseFloat(value, &consumed);
    // Nothing parsed means no change, so "abc" leaves the hint as it was. Any number is stored as
    // it is, without being limited to 0 or 1.
    if (consumed <= 0) return;
    const tm::shared_ptr<tm::MenuInfo> info = TopMenuInfo();
    if (!info) return;
    // Searched in the whole menu scene, whereas SetHintText looks only inside "MenuBottomPane". No
    // new layout is made here.
    if (const tm::shared_ptr<tm::Layout> layout = tm::SGConvert<tm::Layout>(tm::FindElementByName(info, hint)))
        layout->m_Enabled = enabled;
}

}  // namespace

NavigationFooterPlugin::NavigationFooterPlugin() = default;

NavigationFooterPlugin::~NavigationFooterPlugin() = default;

tm::Functor NavigationFooterPlugin::GetFunctor(const tm::TDesC8& name) {
    using Setter = void (NavigationFooterPlugin::*)(const tm::TDesC8&);
    const tm::SplitResult parts = tm::Split(name, ':');
    // Holding the setter as a member pointer lets a single lambda below serve all the names.
    Setter setter = nullptr;
    if (parts.head == tm::TDesC8("SetBackInfoText")) {
        setter = &NavigationFooterPlugin::SetBackInfoText;
    } else if (parts.head == tm::TDesC8("SetBackInfoEnabled")) {
        setter = &NavigationFooterPlugin::SetBackInfoEnabled;
    } else if (parts.head == tm::TDesC8("SetForwardInfoText")) {
        setter = &NavigationFooterPlugin::SetForwardInfoText;
    } else if (parts.head == tm::TDesC8("SetForwardInfoEnabled")) {
        setter = &NavigationFooterPlugin::SetForwardInfoEnabled;
    } else {
        return nullptr;
    }
    const tm::weak_ptr<NavigationFooterPlugin> self(this);
    // The argument is copied because the functor can outlive the name it was cut from, and the
    // weak reference turns a call after the plug-in's end into a no-op. Only the first ':' splits,
    // so "SetBackInfoText:a:b" passes "a:b".
    return tm::MakeStaticFunctor([self, setter, argument = tm::CStringA(parts.tail)] {
        if (NavigationFooterPlugin* plugin = self.get()) (plugin->*setter)(argument.Des());
    });
}

void NavigationFooterPlugin::SetBackInfoText(const tm::TDesC8& text) { SetHintText("BackInfo", "BackInfoText", text); }

void NavigationFooterPlugin::SetForwardInfoText(const tm::TDesC8& text) {
    SetHintText("ForwardInfo", "ForwardInfoText", text);
}

void NavigationFooterPlugin::SetBackInfoEnabled(const tm::TDesC8& value) { SetHintEnabled("BackInfo", value); }

void NavigationFooterPlugin::SetForwardInfoEnabled(const tm::TDesC8& value) { SetHintEnabled("ForwardInfo", value); }

}  // namespace mirel::zemo
