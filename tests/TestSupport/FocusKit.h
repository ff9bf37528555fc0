#pragma once
// Synthetic focusables and components for focus tests: boxes placed by hand,
// and every notification written to a shared event list as "<label>:<event>".
//
//     EventList events;
//     auto a = MakeFocusable("a", 0, 0, &events);      // 10x10 box at (0, 0)
//     auto owner = MakeOwner("list", &events);
//     map->SetOwner(tm::weak_ptr<tm::IFocusMapOwner>(owner.get()));

#include "Core/Referenced.h"
#include "Core/Types.h"
#include "Engine/Controls/Component.h"
#include "Engine/Input/FocusMap.h"
#include "SceneGraph/BaseSGElement.h"

#include <string>
#include <utility>
#include <vector>

namespace mirel {

using EventList = std::vector<std::string>;

class TestFocusable : public tm::Focusable {
public:
    TestFocusable(std::string label, tm::TBox3D<float> box, EventList* events, bool focusable)
        : label(std::move(label)), box(box), focusable(focusable), m_Events(events) {}

    tm::EEventResult OnKeyDown(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnKeyPress(tm::EKeyCode) override { return tm::EventNotHandled; }
    tm::EEventResult OnKeyUp(tm::EKeyCode) override { return tm::EventNotHandled; }

    void OnFocusOn() override { Record("FocusOn"); }
    void OnFocusOff() override { Record("FocusOff"); }
    void OnResetFocusOn() override { Record("ResetFocusOn"); }
    void OnResetFocusOff() override { Record("ResetFocusOff"); }

    tm::TVec3<float> GetCenter() override { return tm::BoxCenter(box); }
    tm::TBox3D<float> GetBox() override { return box; }
    bool IsFocusable() override { return focusable; }

    std::string label;
    tm::TBox3D<float> box;
    bool focusable;

private:
    void Record(const char* what) {
        if (m_Events) m_Events->push_back(label + ":" + what);
    }
    EventList* m_Events;
};

// A w x h box with its minimum corner at (x, y).
inline tm::shared_ptr<TestFocusable> MakeFocusable(std::string label, float x, float y, EventList* events = nullptr,
                                                   bool focusable = true, float w = 10.0f, float h = 10.0f) {
    return tm::make_shared<TestFocusable>(std::move(label), tm::TBox3D<float>({x, y, 0.0f}, {x + w, y + h, 0.0f}),
                                          events, focusable);
}

// A component that records its focus notifications, borders and updates, and
// answers borders with `borderAnswer`.
class TestComponent : public tm::Component {
public:
    TestComponent(const char* name, EventList* events) : tm::Component(name), m_Events(events) {}

    std::vector<tm::shared_ptr<tm::BaseSGElement>> GetContent() override { return {}; }

    int32_t OnBorder(const tm::shared_ptr<tm::Focusable>& focusable, EBorderEvent border) override {
        auto* test = dynamic_cast<TestFocusable*>(focusable.get());
        Record("Border " + (test ? test->label : std::string("?")) + " " + std::to_string(border));
        return borderAnswer;
    }
    void OnFocusOn() override { Record("FocusOn"); }
    void OnFocusOff() override { Record("FocusOff"); }
    void OnResetFocusOn() override { Record("ResetFocusOn"); }
    void OnResetFocusOff() override { Record("ResetFocusOff"); }
    void UpdateControls(const tm::PredrawParams&) override { Record("UpdateControls"); }

    int32_t borderAnswer = 0;

private:
    void Record(const std::string& what) {
        if (m_Events) m_Events->push_back(std::string(m_Name.Ptr(), m_Name.Length()) + ":" + what);
    }
    EventList* m_Events;
};

inline tm::shared_ptr<TestComponent> MakeOwner(const char* name, EventList* events) {
    return tm::make_shared<TestComponent>(name, events);
}

}  // namespace mirel
