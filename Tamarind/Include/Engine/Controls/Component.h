#pragma once
// Components: parts of a screen with their own focus map, controls and name.
// tm::IFocusMapOwner is the component interface (the owner a focus map offers
// its borders to); tm::Component gives its default behaviour and carries the
// records of its saved state; tm::ComonentsHolder adds child components whose
// focus maps join its focus group (the menu and the list component are holders).
//
//     list->SetFocusMap(cloud);                       // the list owns its map
//     menu->AddComponent(list);                       // the map joins the menu's group
//     tm::shared_ptr<tm::Focusable> f = list->GetFocusable("First");
//
// A saved state (tm::Component::ComponentInfo) in a menu spore's XML:
//
//     <Component Name="list"><Focused>4</Focused><Scroll></Scroll></Component>
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/DataSource.h"
#include "Engine/Input/FocusMap.h"
#include "Engine/Input/FocusState.h"

#include <cstdint>
#include <list>
#include <vector>

namespace mirel::tm {

class Animator;
class AnimaControl;
class BaseSGElement;
class Component;
class ControlContainer;
class FocusGroup;
class ISerializator;
class SceneDataProvider;
struct PredrawParams;

// What SetOverviewMode asks: enter (Enabled != 0) or leave the overview of
// a type; Callback is told when the overview's content changes.
struct OverviewRequest {
    int32_t Enabled = 0;
    int32_t Type = 0;
    ProviderFunction Callback;
};

class IFocusMapOwner : public Referenced {
public:
    // The border events carry the numbers of the move's direction.
    using EBorderEvent = FocusDirection;

    // One saved value: an element named by the parameter, its text the value.
    struct Parameter {
        CStringA Name;
        CStringA Value;

        void Serialize(ISerializator& serializator);
        friend bool operator==(const Parameter&, const Parameter&) = default;
    };

    // The saved state of one component: "Name" (an attribute), then one
    // element per parameter.
    struct ComponentInfo {
        CStringA Name;
        std::vector<Parameter> Parameters;

        void Serialize(ISerializator& serializator);
        friend bool operator==(const ComponentInfo&, const ComponentInfo&) = default;
    };

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // A move from focusable found nothing in the owner's map; non-zero when
    // the owner handled the border (it may move the focus itself).
    virtual int32_t OnBorder(const shared_ptr<Focusable>& focusable, EBorderEvent border) = 0;
    // The focus entered or left the owner's map (tm::FocusState).
    virtual void OnFocusOn() = 0;
    virtual void OnFocusOff() = 0;
    virtual void OnResetFocusOn() = 0;
    virtual void OnResetFocusOff() = 0;
    // The scene elements the component shows.
    virtual std::vector<shared_ptr<BaseSGElement>> GetContent() = 0;
    // Per-frame update from the menu stack, with the frame's time step.
    virtual void UpdateControls(const PredrawParams& frame) = 0;
    // The component of that name (exact bytes), or empty.
    virtual shared_ptr<Component> FindComponent(const TDesC8& name) = 0;
    virtual void SetOverviewMode(const OverviewRequest& request) = 0;
    virtual void Clear() = 0;
    virtual void UpdateLayout() = 0;
    virtual ComponentInfo SaveState() = 0;
    virtual void RestoreState(const ComponentInfo& info) = 0;
    // A modifier's content entry: data type, provider and content id.
    virtual void SetContentProvider(const TDesC8& dataType, const shared_ptr<SceneDataProvider>& provider,
                                    const TDesC8& contentId) = 0;
    virtual shared_ptr<SceneDataProvider> GetContentProvider() = 0;
    // A named focus target ("First", "Last", "TopLeft", "Control:Ok", "Index:2", ...).
    virtual shared_ptr<Focusable> GetFocusable(const TDesC8& target) = 0;
    // Overview scenes: a row of the source apart from the other tiles, and an
    // animated copy of the current page, both animated on animator and control.
    virtual shared_ptr<BaseSGElement> CreateRowOverview(const shared_ptr<SceneDataProvider>& source,
                                                        const TDesC8& templateA, const TDesC8& templateB,
                                                        const shared_ptr<Animator>& animator,
                                                        const shared_ptr<AnimaControl>& control) = 0;
    virtual shared_ptr<BaseSGElement> CreatePageOverview(const TDesC8& templateName,
                                                         const shared_ptr<Animator>& animator,
                                                         const shared_ptr<AnimaControl>& control) = 0;
    // Back was pressed while the component holds the focus; 1 when handled.
    virtual int32_t OnBack() = 0;
    // The map of this component (or of a child) that holds the focusable.
    virtual shared_ptr<IFocusMap> FindFocusMap(const shared_ptr<Focusable>& focusable) = 0;
    virtual bool IsEmpty() = 0;

private:
    mutable WeakSelfHolder m_WeakSelf;
};

// The face through which scrolling parts reach their component; no operation
// of it is in use.
class IScrollerHolder {
public:
    virtual ~IScrollerHolder() = default;
};

// The default component: answers nothing, handles no border, and finds focus
// targets in its own focus map.
class Component : public IFocusMapOwner,
                  public IScrollerHolder,
                  public IFocusStateListener,
                  public IServiceProvider,
                  public DataSource {
public:
    // Logs "new Component: " and the name at level 3.
    explicit Component(const TDesC8& name = TDesC8());
    // Logs "~Component: " and the name at level 3, then releases the focus
    // container, the focus map and the controls.
    ~Component() override;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // weak_ptr<Component> goes through the primary face's record.
    using IFocusMapOwner::GetWeakSelfHolder;

    int32_t OnBorder(const shared_ptr<Focusable>&, EBorderEvent) override { return 0; }
    void OnFocusOn() override {}
    void OnFocusOff() override {}
    void OnResetFocusOn() override {}
    void OnResetFocusOff() override {}
    // Keeps each slider's content-fit state (1 the content fits in the frame,
    // 2 it does not) and calls its fit handler when the state changes.
    void UpdateControls(const PredrawParams& frame) override;
    // Itself when the name equals its name exactly.
    shared_ptr<Component> FindComponent(const TDesC8& name) override;
    void SetOverviewMode(const OverviewRequest&) override {}
    // Clears the controls, then the focus container.
    void Clear() override;
    void UpdateLayout() override {}
    ComponentInfo SaveState() override { return ComponentInfo(); }
    void RestoreState(const ComponentInfo&) override {}
    void SetContentProvider(const TDesC8&, const shared_ptr<SceneDataProvider>&, const TDesC8&) override {}
    shared_ptr<SceneDataProvider> GetContentProvider() override;
    // From the focus map: "First", "Last", the four corners "TopLeft",
    // "TopRight", "BottomLeft", "BottomRight" (nearest to a far corner point),
    // "Control:" + a frame name (buttons, then check boxes, then edits; never
    // sliders), and "Index:" + a number or a '$' name read through the
    // application's data source. A bad index logs "GetFocusable: Index not
    // found: " and the target; anything else, or no focus map, gives empty.
    shared_ptr<Focusable> GetFocusable(const TDesC8& target) override;
    shared_ptr<BaseSGElement> CreateRowOverview(const shared_ptr<SceneDataProvider>&, const TDesC8&, const TDesC8&,
                                                const shared_ptr<Animator>&, const shared_ptr<AnimaControl>&) override;
    shared_ptr<BaseSGElement> CreatePageOverview(const TDesC8&, const shared_ptr<Animator>&,
                                                 const shared_ptr<AnimaControl>&) override;
    int32_t OnBack() override { return 0; }
    // The focus map when it holds the focusable.
    shared_ptr<IFocusMap> FindFocusMap(const shared_ptr<Focusable>& focusable) override;
    // True without a control container.
    bool IsEmpty() override;

    void OnFocusChanged(const shared_ptr<Focusable>&, const shared_ptr<Focusable>&) override {}
    // No services of its own.
    void* GetService(const TypeDesc*) override { return nullptr; }
    // A weak reference to the service-provider face, through that face's own record.
    weak_ptr<IServiceProvider> GetWeakServiceProvider() const;

    // Set-up. A new control container (the control face from the application's
    // services, the owner's services, four empty lists) replaces the current one.
    void CreateControlContainer(const shared_ptr<IPermanentServiceProvider>& services);
    // Stores the container and the map (the container itself when map is
    // empty) and makes this component the map's owner.
    void SetFocusMap(const shared_ptr<FocusContainer>& container, const shared_ptr<IFocusMap>& map = nullptr);

    CStringA m_Name;
    shared_ptr<ControlContainer> m_Controls;
    shared_ptr<IFocusMap> m_FocusMap;
    shared_ptr<FocusContainer> m_FocusContainer;

private:
    mutable WeakSelfHolder m_ServiceProviderWeakSelf;
};
TM_TYPE_NAME("class tm::Component", Component)
TM_TYPE_NAME("struct tm::Component::Parameter", Component::Parameter)
TM_TYPE_NAME("struct tm::Component::ComponentInfo", Component::ComponentInfo)

class IComponentApplier {
public:
    virtual ~IComponentApplier() = default;
    virtual void AddComponent(const shared_ptr<Component>& component) = 0;
    virtual void RemoveComponent(const shared_ptr<Component>& component) = 0;
    // True while the owning menu reloads; layout requests wait until then.
    virtual bool IsReloading() = 0;
};
// Service key: TypeOf<IComponentApplier*>().
TM_TYPE_NAME("class tm::IComponentApplier", IComponentApplier)

// A component with child components in insertion order; their focus maps
// join the focus group, which the owner builds.
class ComonentsHolder : public Component, public IComponentApplier {
public:
    explicit ComonentsHolder(const TDesC8& name = TDesC8());
    // Releases the focus group, then the children, then logs as a component.
    ~ComonentsHolder() override;

    // Hands the child's map to the focus group (also for a child already
    // listed), then appends the child unless it is listed.
    void AddComponent(const shared_ptr<Component>& component) override;
    // A listed child leaves the list and its map the focus group.
    void RemoveComponent(const shared_ptr<Component>& component) override;

    // The children's UpdateControls, not the holder's own controls.
    void UpdateControls(const PredrawParams& frame) override;
    // The children first, then the holder by name.
    shared_ptr<Component> FindComponent(const TDesC8& name) override;
    // Removes every child, then clears as a component.
    void Clear() override;
    // The children first, then the holder's own map.
    shared_ptr<IFocusMap> FindFocusMap(const shared_ptr<Focusable>& focusable) override;
    // True without children.
    bool IsEmpty() override { return m_Components.empty(); }

    void SetFocusGroup(const shared_ptr<FocusGroup>& group);
    const shared_ptr<FocusGroup>& GetFocusGroup() const { return m_FocusGroup; }
    const std::list<shared_ptr<Component>>& GetComponents() const { return m_Components; }

protected:
    // Exchanges the child list with `components` (a reloading menu puts its
    // children aside); the focus group is not told.
    void SwapComponents(std::list<shared_ptr<Component>>& components) { m_Components.swap(components); }

private:
    std::list<shared_ptr<Component>> m_Components;
    shared_ptr<FocusGroup> m_FocusGroup;
};

}  // namespace mirel::tm
