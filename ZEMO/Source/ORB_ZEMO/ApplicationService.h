#pragma once
// ApplicationService<T>(): the global application's service of interface T,
// or null (also before the application exists):
//
//     if (auto* browser = zemo::ApplicationService<tm::browser::IBrowserService>()) browser->HideWebView();
//
// Main thread.

#include "Core/ServiceProvider.h"
#include "Core/TypeDesc.h"
#include "Engine/App/GuiApplication.h"

namespace mirel::zemo {

template <class T>
T* ApplicationService() {
    return tm::FindService<T>(tm::GetApplicationServiceProvider());
}

}  // namespace mirel::zemo
