#pragma once
// What a behaviour that owns controls takes from its scene's services when it
// starts: the application's control face, the menu's focus face and the
// permanent services its component and controls are made with.
//
//     const tm::ControlEnvironments environments = tm::TakeControlEnvironments(services);
//     m_FocusEnvironment = environments.focus;
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Input/FocusState.h"

namespace mirel::tm {

struct ControlEnvironments {
    weak_ptr<IControlEnvironment> control;
    weak_ptr<IFocusEnvironment> focus;
    IPermanentServiceProvider* permanent = nullptr;  // not owned
};

// Each one the services answer; empty ones without services.
inline ControlEnvironments TakeControlEnvironments(IServiceProvider* services) {
    ControlEnvironments environments;
    if (!services) return environments;
    environments.control = weak_ptr<IControlEnvironment>(FindService<IControlEnvironment>(services));
    environments.focus = weak_ptr<IFocusEnvironment>(FindService<IFocusEnvironment>(services));
    environments.permanent = FindService<IPermanentServiceProvider>(services);
    return environments;
}

}  // namespace mirel::tm
