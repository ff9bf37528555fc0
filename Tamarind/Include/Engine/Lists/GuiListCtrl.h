#pragma once
// tm::ListCtrl: the scene behaviour that shows a list of data items as tiles.
// A skin places it in a scene ("ListCtrl") with a generator holding the
// templates ("Layer", "Empty", "Loading", "PlugItem" and one per item type),
// settings and scripts; a menu or a script gives it content. The list makes a
// data strategy and a fill strategy (Engine/Lists/ListCtrlStrategy.h), keeps the
// selection, shows "Empty" or "Loading" when there is nothing to show (or
// "Failed", when the skin gives that template, for content whose length is
// still unknown once nothing loads: its request failed) and runs its handlers
// on focus, border, content and change events.
//
//     <ListCtrl Strategy="Raw" Scroll="down" CategoryId="Id">
//       <Generator Target="7"><Items><Group Name="Layer"/><Group Name="Empty"/></Items></Generator>
//       <Scripts><Script Name="OnContentEmpty">...</Script></Scripts>
//     </ListCtrl>
//
// A menu then gives it content:
//
//     list->SetContent(provider, "", 0);
//     list->ApplyContent(provider, false);
//
// Main thread only.

#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ProxyProviders.h"
#include "Engine/Input/FocusMap.h"
#include "Engine/Lists/ListCtrlStrategy.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Script.h"

#include <cstdint>
#include <map>
#include <vector>

namespace mirel::tm {

class Future;
class Generator;
class IControlEnvironment;
class IFocusEnvironment;
class ListCtrlComponent;
class ListCtrlRearrangeStrategy;
class RenderTarget;
class SceneDataProvider;
class ScriptImpl;
class Texture2D;
struct OverviewRequest;
namespace data_provider {
class ScrollBarData;
}  // namespace data_provider

class ListCtrl : public Behavior, public DataSource {
public:
    // The handlers in their fixed order.
    enum Handler : int32_t {
        kOnLeft,
        kOnRight,
        kOnTop,
        kOnBottom,
        kAfterLast,
        kBeforeFirst,
        kOnContentUpdate,
        kOnContentEmpty,
        kOnChanged,
        kOnFocusOn,
        kOnFocusOff,
        kOnResetFocusOn,
        kOnResetFocusOff,
        kOnFirstItemFocusOn,
        kOnFirstItemFocusOff,
        kHandlerCount
    };
    // The script name that fills each handler.
    static TDesC8 HandlerScriptName(Handler handler);

    // What SetSelection is asked.
    struct SelectionRequest {
        int32_t index = kListNoSelection;
        bool resetFocus = false;
        bool setFocus = false;
        bool animate = false;
    };

    ListCtrl();
    // A plain copy: see CloneRaw.
    ListCtrl(const ListCtrl& other);
    // The data strategy's Detach first, then every member.
    ~ListCtrl() override;
    ListCtrl& operator=(const ListCtrl&) = delete;

    WeakSelfHolder& GetWeakSelfHolder() const { return BaseSGElement::GetWeakSelfHolder(); }

    TDesC8 GetClassName() const override { return "ListCtrl"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    // The element base, then the settings in their fixed order.
    void Serialize(ISerializator& serializator) override;

    // Behaviour face.
    shared_ptr<BaseSGElement> Clone(CloneController& controller) override;
    shared_ptr<BaseSGElement> Copy() override { return CloneRaw(); }
    // Shares content, generator, relayout and handlers; starts without
    // strategies, component, layer, listener, runtime or environments.
    shared_ptr<BaseSGElement> CloneRaw();
    // The generator's update, then the fill strategy's.
    bool Update(PredrawParams& frame) override;
    // Init: once while the list's service provider exists.
    void Start(IServiceProvider* services) override;
    void Reset() override {}
    shared_ptr<BaseSGElement> GetSubScene() override { return nullptr; }
    shared_ptr<BaseSGElement> FindElement(const TDesC8& path) override;
    void VisitSubScene(SGVisitor& visitor) override;
    virtual float GetTransitionPlayRate() { return 1.0f; }
    // One tile: generated, appended to the parent, its controls made; the
    // first focusable its controls gave, else CreateFallbackFocusable.
    virtual shared_ptr<Focusable> CreateItem(const shared_ptr<BaseSGElement>& parent,
                                             const shared_ptr<SceneDataProvider>& data, int32_t index);
    // The controls of a generated item made; the first focusable they gave,
    // else CreateFallbackFocusable.
    shared_ptr<Focusable> CreateItemControls(const shared_ptr<BaseSGElement>& element,
                                             const shared_ptr<SceneDataProvider>& data);
    virtual shared_ptr<Focusable> CreateFallbackFocusable(const shared_ptr<BaseSGElement>&,
                                                          const shared_ptr<SceneDataProvider>&) {
        return nullptr;
    }
    virtual void OnOverviewItemCreated(const shared_ptr<BaseSGElement>&, const shared_ptr<SceneDataProvider>&) {}
    virtual shared_ptr<SceneDataProvider> WrapItemData(const shared_ptr<SceneDataProvider>& data) { return data; }

    // Service face: the component applier, the data-source chain, the
    // permanent services, the content's editor, and the list itself.
    void* GetService(const TypeDesc* type) override;
    // Data-source face: the list's functors, then the content provider, the
    // fill strategy and the rearrange strategy with the whole name.
    Functor GetFunctor(const TDesC8& name) override;
    // "SelectedItem": the data item of the selection (null without one), so
    // that the scripts of the list's tiles, whose data chain begins with the
    // list, can read the item they act on ("SelectedItem:name").
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;

    // Content.
    void SetContent(const shared_ptr<SceneDataProvider>& provider, const TDesC8& contentId, int32_t selection);
    void SetSelectionListener(ProviderFunction listener) { m_SelectionListener = std::move(listener); }
    void ApplyContent(const shared_ptr<SceneDataProvider>& provider, bool relayout);
    void DoUpdateContent(bool relayout);
    void Rebuild(bool relayout);
    // Nothing loads, the data strategy's count is still unknown (-1) and the
    // generator has a "Failed" template: the content could not be read.
    bool ShowsFailure() const;
    void CreateDataStrategy();
    void CreateFillStrategy();
    void ShowStatic(const TDesC8& name, bool relayout);
    shared_ptr<BaseSGElement> GenerateItem(const shared_ptr<SceneDataProvider>& data, int32_t index);

    // Selection.
    // An index that is not there yet is asked for, with "Loading" meanwhile;
    // a list that held the focus keeps it (KeepFocusWhileLoading).
    void SetSelection(const SelectionRequest& request);
    void SetSelectedById(const TDesC8& id, bool withoutAnimation, bool withFocus);
    void SetSelectedByIndex(const TDesC8& text, bool withoutAnimation);
    // Asks for the items again from the index, as SetSelectedByIndex does,
    // but a list that shows its "Failed" scene keeps it until the answer
    // comes (the items, or the scene made anew); meanwhile a selection by
    // index shows "Loading" as usual.
    void AskAgain(const TDesC8& text);
    // The content's request went unanswered and asks again by itself: a list
    // that waits on it with nothing shown but "Loading" shows its "Failed"
    // scene in that place (the focus with it, when the list held it), which
    // stays, as after AskAgain, until the answer comes. Nothing otherwise.
    void ShowFailureWhileAsking();
    void SetFocusOnSelectedItem(bool resetFocus, bool setFocus);
    void ChangeInactiveSelectionState(bool on);

    // Border handling for the list component; true when handled.
    bool OnBorder(const shared_ptr<Focusable>& focusable, int32_t border);
    void ShowOverview(const OverviewRequest& request);
    // The item of the data's type name + ".overview" appended to the scene's
    // "Root", the scene laid out at the screen size and rendered into its
    // surface; the surface's texture, or null without a renderer or surface.
    shared_ptr<Texture2D> CreateOverviewImage(const shared_ptr<RenderTarget>& scene,
                                              const shared_ptr<SceneDataProvider>& data);
    // The item of that template laid out at the screen size; null without the template.
    shared_ptr<BaseSGElement> CreateOverviewItem(const TDesC8& name, const shared_ptr<SceneDataProvider>& data);

    void ClearItems();
    void ResetItems();
    // Takes a tile's focusable and its element's controls out of the list.
    void ReleaseTile(const shared_ptr<Focusable>& focusable, const shared_ptr<BaseSGElement>& element);
    void ClearFocusables(bool all, int32_t value);
    bool FocusItem(const shared_ptr<Focusable>& focusable);
    bool ResetFocusItem(const shared_ptr<Focusable>& focusable);
    bool ResetFocusToFirst();
    void MoveFocusLeft();
    void MoveFocusRight();
    void PruneItemEvents();
    void Relayout(bool predraw);
    bool IsFocusInList();
    // The generator's data source named "Layer".
    shared_ptr<SceneDataProvider> GetLayerData() const;
    // Runs the handler when it is set; false otherwise.
    bool RunHandler(Handler handler);

    // The focus map of the list's tiles (the component's cloud map), or null.
    shared_ptr<FocusContainer> GetFocusContainer() const;

    // Members.
    PairDataSources m_Chain;
    shared_ptr<SceneDataProvider> m_Content;
    CStringA m_ContentId;
    shared_ptr<ListCtrlComponent> m_Component;
    shared_ptr<ListCtrlFillStrategy> m_FillStrategy;
    shared_ptr<ListCtrlDataStrategy> m_DataStrategy;
    shared_ptr<ListCtrlRearrangeStrategy> m_RearrangeStrategy;
    shared_ptr<Generator> m_Generator;
    shared_ptr<BaseSGElement> m_CurrentLayer;
    shared_ptr<data_provider::ScrollBarData> m_ScrollBar;
    int32_t m_Selection = kListNoSelection;
    int32_t m_InactiveSelection = kListNoSelection;
    FocusDirection m_Scroll = FocusRight;
    weak_ptr<BaseSGElement> m_Relayout;
    CStringA m_ScrollAnimatedItem;
    CStringA m_OverviewItem;
    int32_t m_HideSelection = 1;
    int32_t m_SavePageState = 0;
    int32_t m_CycledList = 0;
    int32_t m_SelectedItemInCenter = 0;
    int32_t m_DisableEvents = 0;
    CStringA m_GenerateCategory;
    CStringA m_CategoryId;
    ProviderFunction m_SelectionListener;
    shared_ptr<ScriptImpl> m_Script;
    scripts::Scripts m_Scripts;
    Functor m_Handlers[kHandlerCount];
    weak_ptr<IFocusEnvironment> m_FocusEnvironment;
    weak_ptr<IControlEnvironment> m_ControlEnvironment;
    bool m_RightToLeft = false;
    // The update events of the overview entries' items, by item.
    std::map<const SceneDataProvider*, shared_ptr<Future>> m_OverviewMap;
    struct ItemSubscription {
        weak_ptr<BaseSGElement> element;
        shared_ptr<Future> future;
    };
    std::vector<ItemSubscription> m_ItemSubscriptions;
    bool m_InactiveSelectionState = false;
    CStringA m_Strategy;
    // The items shown are the "Failed" scene; behind it a request asks again (AskAgain).
    bool m_ShowsFailureScene = false;
    bool m_AskingBehindFailure = false;

    // The list's own services, made by Start.
    shared_ptr<ServiceProviderMixinWeak> m_Services;

private:
    // After a selection that must load: the focus goes to the "Loading"
    // scene's first control (the "Failed" one's, while it shows), or nowhere
    // when it has none.
    void KeepFocusWhileLoading();
    // "Loading" in place of what shows, the selection and (a list that held
    // it) the focus kept.
    void ShowLoadingInPlace();
    // An item's event fired (held weakly, bound to the item's index).
    void OnItemChanged(shared_ptr<SceneDataProvider> provider, int32_t index);
    // The functors of the list's own names; matched false for any other name.
    Functor OwnFunctor(const TDesC8& name, const TDesC8& argument, bool& matched);
    void RunSetContent(const CStringA& argument);
    void RunAnimators(int32_t command, const CStringA& name);
    void RunSelectedAnimators(int32_t command, const CStringA& name);
    void RunPlayAnimators(const CStringA& name);
    void RunPlaybackAnimators(const CStringA& name);
    void RunSetAnimatorsToEnd(const CStringA& name);
    void RunSetAnimatorsToBegin(const CStringA& name);
    void RunPlaySelectedAnimator(const CStringA& name);
    void RunPlaybackSelectedAnimator(const CStringA& name);
    void RunSetSelectedAnimatorToEnd(const CStringA& name);
    void RunSetSelectedAnimatorToBegin(const CStringA& name);
    void RunSetSelectedById(const CStringA& id);
    void RunSetSelectedByIdWithFocus(const CStringA& id);
    void RunSetSelectedByIdWithoutAnimation(const CStringA& id);
    void RunSetSelectedByIndex(const CStringA& index);
    void RunSetSelectedByIndexWithoutAnimation(const CStringA& index);
    void RunAskAgain(const CStringA& index);
    void RunNoAnswer(const CStringA&);
    void RunSetInactive(const CStringA& value);
    void RunEnableRearrangeMode(const CStringA&);
    void RunDisableRearrangeMode(const CStringA&);
    void RunRemoveItem(const CStringA& index);
};
TM_TYPE_NAME("class tm::ListCtrl", ListCtrl)

}  // namespace mirel::tm
