#pragma once
// tm::ListCtrlComponent: the component through which a list control takes
// part in its menu's focus navigation, saved state and overview. It owns the
// list's focus maps (a cloud map of the tiles inside a focus group that child
// components join), passes borders, focus notifications, saved state and
// content on to the list, answers named focus targets ("Current", "Next",
// "Prev", "Index:", "Control:", "DirectionFrom:") and links child lists so
// that a child's border moves the focus to its neighbour.
//
//     tm::shared_ptr<tm::ListCtrlComponent> c(new tm::ListCtrlComponent(services, tm::weak_ptr<tm::ListCtrl>(list)));
//     applier->AddComponent(c);
//     c->GetFocusable("Current");
//
// Holds the list weakly: every operation does nothing once it is gone. Main thread only.

#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Engine/Controls/Component.h"

namespace mirel::tm {

class CloudFocusMap;
class ListCtrl;

class ListCtrlComponent : public ComonentsHolder {
public:
    ListCtrlComponent(shared_ptr<IPermanentServiceProvider> services, weak_ptr<ListCtrl> list);
    ~ListCtrlComponent() override;

    int32_t OnBorder(const shared_ptr<Focusable>& focusable, EBorderEvent border) override;
    void OnFocusOn() override { DoFocusOn(false); }
    void OnFocusOff() override { DoFocusOff(false); }
    void OnResetFocusOn() override { DoFocusOn(true); }
    void OnResetFocusOff() override { DoFocusOff(true); }
    // The generator's target group.
    std::vector<shared_ptr<BaseSGElement>> GetContent() override;
    // Enabled: the list's overview; else the list's rebuild.
    void SetOverviewMode(const OverviewRequest& request) override;
    // The fill strategy's relayout.
    void UpdateLayout() override;
    // "SelectedItem" and the selected index.
    ComponentInfo SaveState() override;
    void RestoreState(const ComponentInfo& info) override;
    void SetContentProvider(const TDesC8& dataType, const shared_ptr<SceneDataProvider>& provider,
                            const TDesC8& contentId) override;
    shared_ptr<SceneDataProvider> GetContentProvider() override;
    shared_ptr<Focusable> GetFocusable(const TDesC8& target) override;
    // The overview scenes: the selected item's row apart from the other
    // tiles, and an animated copy of the current page.
    shared_ptr<BaseSGElement> CreateRowOverview(const shared_ptr<SceneDataProvider>& source, const TDesC8& templateA,
                                                const TDesC8& templateB, const shared_ptr<Animator>& animator,
                                                const shared_ptr<AnimaControl>& control) override;
    shared_ptr<BaseSGElement> CreatePageOverview(const TDesC8& templateName, const shared_ptr<Animator>& animator,
                                                 const shared_ptr<AnimaControl>& control) override;
    // True once the list is gone.
    bool IsEmpty() override;

    // Child lists get border handlers that move the focus to their neighbours.
    void AddComponent(const shared_ptr<Component>& component) override;
    // Layout requests of child lists never wait on the list.
    bool IsReloading() override { return false; }

    void OnFocusChanged(const shared_ptr<Focusable>& oldFocusable, const shared_ptr<Focusable>& newFocusable) override;
    // The list for the list's type; null otherwise.
    void* GetService(const TypeDesc* type) override;
    // The list's functors.
    Functor GetFunctor(const TDesC8& name) override;

    // The focusable next to `child` in the list's orientation; null when none.
    shared_ptr<Focusable> NeighbourFocusable(const shared_ptr<Component>& child, int32_t direction);
    // A child list's border: its neighbour's current item, else the border of this list.
    void ChildBorder(weak_ptr<Component> child, int32_t direction);
    // Drops the first n children (n > 0) or rotates the last to the front -n times.
    void RotateChildren(int32_t n);

    void DoFocusOn(bool reset);
    void DoFocusOff(bool reset);

    const shared_ptr<CloudFocusMap>& GetCloudMap() const { return m_Cloud; }
    shared_ptr<ListCtrl> GetList() const;
    // The component added last (the list remembers it).
    weak_ptr<Component> m_LastAdded;

private:
    // Holds the new or the old focusable in this component's own map.
    bool OwnsFocusable(const shared_ptr<Focusable>& focusable) const;
    void FollowFocus(const shared_ptr<Focusable>& oldFocusable, const shared_ptr<Focusable>& newFocusable);

    weak_ptr<ListCtrl> m_List;
    shared_ptr<IPermanentServiceProvider> m_Services;
    shared_ptr<CloudFocusMap> m_Cloud;
};
TM_TYPE_NAME("class tm::ListCtrlComponent", ListCtrlComponent)

}  // namespace mirel::tm
