// Components: the default component, the holder of child components, the
// control container and the records of a component's saved state.

#include "Core/Logger.h"
#include "Core/TextView.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Controls/Component.h"
#include "Engine/Controls/ControlContainer.h"
#include "Engine/Controls/GuiControls.h"
#include "Engine/Controls/GuiEdit.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Frame.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm {

namespace {

// An "Index:" argument: a decimal number, or -1 when it holds no digit.
int32_t ParseIndex(const TDesC8& text) {
    int32_t consumed = 0;
    // The last character taken must be a digit, so a parse that got no further than a sign counts
    // as no number. "12" takes two characters ending in 2 and gives 12; "abc" takes none and gives
    // -1.
    const int32_t value = ParseInt(text, &consumed);
    if (consumed == 0 || text[consumed - 1] < '0' || text[consumed - 1] > '9') return -1;
    return value;
}

// A '$' name read as an int through the application's data source; -1 when
// nothing answers it.
int32_t ReadIndex(const TDesC8& name) {
    int32_t value = -1;
    IServiceProvider* services = GetApplicationServiceProvider();
    auto* data = FindService<DataSource>(services);
    if (data) data->GetInt(name, value);
    return value;
}

// The first control of the list whose frame is named `name`; empty when none.
// Buttons (check boxes included) and edits are found.
shared_ptr<Focusable> FindControlByName(const std::vector<shared_ptr<Focusable>>& controls, const TDesC8& name) {
    for (const shared_ptr<Focusable>& control : controls) {
        const Frame* frame = nullptr;
        if (auto* button = dynamic_cast<Button*>(control.get()))
            frame = button->GetFrame().get();
        else if (auto* edit = dynamic_cast<Edit*>(control.get()))
            frame = edit->GetFrame().get();
        if (frame && frame->m_Name == name) return control;
    }
    return nullptr;
}

}  // namespace

// ---- Saved state ----

void IFocusMapOwner::Parameter::Serialize(ISerializator& serializator) {
    ISerializator::Node node{&Name, &Value};
    serializator.Process(node);
}

void IFocusMapOwner::ComponentInfo::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", Name, MemberFlags::Attribute));
    ISerializator::StdContainer<std::vector<Parameter>> parameters(Parameters);
    serializator.ProcessArray(MakeDescriptor(TDesC8()), parameters);
}

// ---- ControlContainer ----

void ControlContainer::Clear() {
    // Moved out first: a control released here may reach its container.
    std::vector<shared_ptr<Focusable>> released[] = {std::move(m_Buttons), std::move(m_Edits),
                                                     std::move(m_CheckBoxes), std::move(m_Sliders)};
    // Emptied before the local array goes out of scope at the end of the method, so a destructor
    // that reaches back finds four empty lists.
    m_Buttons.clear();
    m_Edits.clear();
    m_CheckBoxes.clear();
    m_Sliders.clear();
}

// ---- Component ----

Component::Component(const TDesC8& name) : m_Name(name) { TMLOG(LogInfo, "new Component: ", m_Name); }

Component::~Component() {
    TMLOG(LogInfo, "~Component: ", m_Name);
    m_FocusContainer.reset();
    m_FocusMap.reset();
    m_Controls.reset();
}

// Works out whether each slider's content fits its frame and calls the slider's handler when the
// answer changes. State 1 is a fit, 2 an overflow in width or height: a 100 by 50 frame gives 1
// with 100 by 40 content, and 2 with 120 by 40 content, since 100 is less than 120.
void Component::UpdateControls(const PredrawParams&) {
    if (!m_Controls) return;
    // Copied: a fit handler may change the list.
    const std::vector<shared_ptr<Focusable>> sliders = m_Controls->m_Sliders;
    for (const shared_ptr<Focusable>& control : sliders) {
        auto* slider = dynamic_cast<Slider*>(control.get());
        if (!slider || !slider->GetFrame()) continue;
        Frame& frame = *slider->GetFrame();
        const TVec3<float> size = frame.GetSize();
        const TVec3<float> content = frame.m_Content ? frame.m_Content->GetSize() : TVec3<float>();
        const int32_t state = size.x >= content.x && size.y >= content.y ? 1 : 2;
        if (state == slider->m_ContentFitState) continue;
        // Stored before the handler runs, so a handler that leads back here does not fire again
        // for the same state.
        slider->m_ContentFitState = state;
        if (const Functor handler = slider->GetContentFitHandler()) handler();
    }
}

shared_ptr<Component> Component::FindComponent(const TDesC8& name) {
    return name == m_Name.Des() ? share<Component>(this) : nullptr;
}

void Component::Clear() {
    // Empties both containers but keeps them, so the component can be filled again. m_FocusMap
    // stays as set.
    if (m_Controls) m_Controls->Clear();
    if (m_FocusContainer) m_FocusContainer->Clear();
}

shared_ptr<SceneDataProvider> Component::GetContentProvider() { return nullptr; }

// Resolves a target text such as First, TopLeft, Control:Ok or Index:3 to a control. A focus map
// is required for every form, even Control:, which then searches the control lists by frame name.
// An unknown word gives null, so the caller must test the result.
shared_ptr<Focusable> Component::GetFocusable(const TDesC8& target) {
    if (!m_FocusMap) return nullptr;
    if (target == TDesC8("First")) return m_FocusMap->GetFirst();
    if (target == TDesC8("Last")) return m_FocusMap->GetLast();
    // The point lies far out to the upper left, with y growing downwards, so the nearest control
    // is the one closest to that corner.
    if (target == TDesC8("TopLeft")) return m_FocusMap->GetNearest({-10000.0f, -10000.0f, 0.0f});
    if (target == TDesC8("TopRight")) return m_FocusMap->GetNearest({10000.0f, -10000.0f, 0.0f});
    if (target == TDesC8("BottomLeft")) return m_FocusMap->GetNearest({-10000.0f, 10000.0f, 0.0f});
    if (target == TDesC8("BottomRight")) return m_FocusMap->GetNearest({10000.0f, 10000.0f, 0.0f});
    const SplitResult parts = Split(target, ':');
    if (parts.head == TDesC8("Control")) {
        if (!m_Controls) return nullptr;
        // Sliders are never found by name.
        for (const auto* list : {&m_Controls->m_Buttons, &m_Controls->m_CheckBoxes, &m_Controls->m_Edits})
            if (shared_ptr<Focusable> found = FindControlByName(*list, parts.tail)) return found;
        return nullptr;
    }
    if (parts.head == TDesC8("Index")) {
        const TDesC8& rest = parts.tail;
        // The emptiness test guards the read of the first character. A $ name is passed on with
        // its $, other text is parsed as a decimal number, and -1 from either means not found.
        const int32_t index = !rest.IsEmpty() && rest[0] == '$' ? ReadIndex(rest) : ParseIndex(rest);
        if (index == -1) {
            TMLOG(LogError, "GetFocusable: Index not found: ", target);
            return nullptr;
        }
        return m_FocusMap->GetByIndex(static_cast<uint32_t>(index));
    }
    return nullptr;
}

shared_ptr<BaseSGElement> Component::CreateRowOverview(const shared_ptr<SceneDataProvider>&, const TDesC8&,
                                                       const TDesC8&, const shared_ptr<Animator>&,
                                                       const shared_ptr<AnimaControl>&) {
    return nullptr;
}

shared_ptr<BaseSGElement> Component::CreatePageOverview(const TDesC8&, const shared_ptr<Animator>&,
                                                        const shared_ptr<AnimaControl>&) {
    return nullptr;
}

shared_ptr<IFocusMap> Component::FindFocusMap(const shared_ptr<Focusable>& focusable) {
    // Gives the map only when the control has an index in it; without a map or a match the result
    // is null.
    return m_FocusMap && m_FocusMap->FindFocusable(focusable) >= 0 ? m_FocusMap : nullptr;
}

// Judges by whether a control container exists, not by the number of controls: after Clear the
// container is still there.
bool Component::IsEmpty() { return !m_Controls; }

weak_ptr<IServiceProvider> Component::GetWeakServiceProvider() const {
    return weak_ptr<IServiceProvider>(const_cast<Component*>(this), m_ServiceProviderWeakSelf);
}

void Component::CreateControlContainer(const shared_ptr<IPermanentServiceProvider>& services) {
    // The control environment is looked up in the application's services, not in the ones passed
    // in. A container made earlier is let go when m_Controls is assigned.
    IServiceProvider* application = GetApplicationServiceProvider();
    auto* controlEnvironment = FindService<IControlEnvironment>(application);
    m_Controls = make_shared<ControlContainer>(controlEnvironment, services);
}

// With no map given, the container itself serves as the map; with neither, both members end up
// empty and no owner is set. The owner is passed as a weak pointer, because the component already
// holds the map and a strong one would form a cycle.
void Component::SetFocusMap(const shared_ptr<FocusContainer>& container, const shared_ptr<IFocusMap>& map) {
    m_FocusContainer = container;
    m_FocusMap = map ? map : shared_ptr<IFocusMap>(container);
    if (m_FocusMap) m_FocusMap->SetOwner(weak_ptr<IFocusMapOwner>(this));
}

// ---- ComonentsHolder ----

ComonentsHolder::ComonentsHolder(const TDesC8& name) : Component(name) {}

ComonentsHolder::~ComonentsHolder() {
    m_FocusGroup.reset();
    m_Components.clear();
}

void ComonentsHolder::AddComponent(const shared_ptr<Component>& component) {
    if (!component) return;
    // The group is told before the duplicate check, so adding a child again enters the focus map
    // it has now, while the list keeps one entry.
    if (m_FocusGroup && component->m_FocusMap) m_FocusGroup->Add(component->m_FocusMap);
    for (const shared_ptr<Component>& child : m_Components)
        if (child == component) return;
    m_Components.push_back(component);
}

void ComonentsHolder::RemoveComponent(const shared_ptr<Component>& component) {
    for (auto it = m_Components.begin(); it != m_Components.end(); ++it) {
        if (*it != component) continue;
        const shared_ptr<Component> child = *it;  // released once unlinked
        if (m_FocusGroup && child->m_FocusMap) m_FocusGroup->Remove(child->m_FocusMap);
        // Erasing invalidates the iterator, so the loop must end here.
        m_Components.erase(it);
        return;
    }
}

void ComonentsHolder::UpdateControls(const PredrawParams& frame) {
    for (const shared_ptr<Component>& child : m_Components) child->UpdateControls(frame);
}

// Searches depth first with the holder itself last, so a descendant wins over a holder of the same
// name.
shared_ptr<Component> ComonentsHolder::FindComponent(const TDesC8& name) {
    for (const shared_ptr<Component>& child : m_Components)
        if (shared_ptr<Component> found = child->FindComponent(name)) return found;
    return Component::FindComponent(name);
}

void ComonentsHolder::Clear() {
    while (!m_Components.empty()) {
        // Goes through RemoveComponent rather than clearing the vector, so that each child's focus
        // map also leaves the group.
        const shared_ptr<Component> child = m_Components.front();
        RemoveComponent(child);
    }
    Component::Clear();
}

shared_ptr<IFocusMap> ComonentsHolder::FindFocusMap(const shared_ptr<Focusable>& focusable) {
    for (const shared_ptr<Component>& child : m_Components)
        if (shared_ptr<IFocusMap> map = child->FindFocusMap(focusable)) return map;
    return Component::FindFocusMap(focusable);
}

// Stores the group without entering the maps of children already held, so it has to be set before
// AddComponent is called for them.
void ComonentsHolder::SetFocusGroup(const shared_ptr<FocusGroup>& group) { m_FocusGroup = group; }

}  // namespace mirel::tm
