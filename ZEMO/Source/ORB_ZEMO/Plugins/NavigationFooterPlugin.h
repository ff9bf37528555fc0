#pragma once
// zemo::NavigationFooterPlugin: lets scripts set the texts and visibility of
// the footer hints ("BackInfo", "ForwardInfo") in the scene of the menu on top,
// without knowing that scene.
//
//     plugins.push_back(tm::shared_ptr<tm::ITmPlugin>(new zemo::NavigationFooterPlugin()));
//     // script: <Call Functor="SetBackInfoText:Back"/>, <Call Functor="SetForwardInfoEnabled:0"/>
//
// The running application is found through the process-wide service pointer
// at each call; without an application or a menu on top nothing happens.
// Main thread only.

#include "Core/Functor.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/App/Plugin.h"

namespace mirel::zemo {

class NavigationFooterPlugin final : public tm::ITmPlugin {
public:
    NavigationFooterPlugin();
    ~NavigationFooterPlugin() override;

    tm::TDesC8 GetName() override { return "NavigationFooterPlugin"; }
    void* GetService(const tm::TypeDesc*) override { return nullptr; }

    // "SetBackInfoText", "SetBackInfoEnabled", "SetForwardInfoText" and
    // "SetForwardInfoEnabled", each with its argument after the first ':'.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    using tm::DataSource::GetFunctor;

    // The text is a translation key in UTF-8.
    void SetBackInfoText(const tm::TDesC8& text);
    void SetForwardInfoText(const tm::TDesC8& text);
    // The value is a number: 1 shows the hint, 0 hides it; a text that does
    // not start with a number changes nothing.
    void SetBackInfoEnabled(const tm::TDesC8& value);
    void SetForwardInfoEnabled(const tm::TDesC8& value);
};
TM_TYPE_NAME("class zemo::NavigationFooterPlugin", NavigationFooterPlugin)

}  // namespace mirel::zemo
