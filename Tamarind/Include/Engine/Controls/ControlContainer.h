#pragma once
// tm::ControlContainer: the controls the controls creator made for one
// component, in four ordered lists (buttons without check boxes, edits, check
// boxes, sliders), with the environment the controls are made with.
//
//     component.CreateControlContainer(services);
//     component.m_Controls->m_Buttons.push_back(button);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Engine/Input/FocusMap.h"

#include <vector>

namespace mirel::tm {

class IControlEnvironment;
class IFocusEnvironment;

class ControlContainer : public Referenced {
public:
    ControlContainer(IControlEnvironment* controlEnvironment, const shared_ptr<IPermanentServiceProvider>& services)
        : m_ControlEnvironment(controlEnvironment), m_Services(services) {}

    // Releases every control of the four lists.
    void Clear();

    // The application's control face (not owned; null without application).
    IControlEnvironment* m_ControlEnvironment;
    // The owner's services, through which the controls reach their owner.
    shared_ptr<IPermanentServiceProvider> m_Services;
    // The menu's focus face the controls are made with; the owner sets it.
    weak_ptr<IFocusEnvironment> m_FocusEnvironment;
    std::vector<shared_ptr<Focusable>> m_Buttons;
    std::vector<shared_ptr<Focusable>> m_Edits;
    std::vector<shared_ptr<Focusable>> m_CheckBoxes;
    std::vector<shared_ptr<Focusable>> m_Sliders;
};

}  // namespace mirel::tm
