#pragma once
// tm::Menu: one screen of the application. A holder of components whose scene
// is loaded from a menu file (or handed out by a data source for a '$' name),
// with its own scripts, a chain of data sources (the menu, then its parent
// menu or its parent data, then the application), pending and stored
// configurations, and the spore it restores its components' state from after
// its next load. Description records nested in the scene become sub-menus.
//
//     tm::shared_ptr<tm::Menu> menu(
//         new tm::Menu("Menus/Main.xml", "Skins/Main.xml", "((Title:News)):(Filter:All)", data));
//     menu->Push(nullptr);  // the menu stack loads it during the call
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "DataProvider/ProxyProviders.h"
#include "Engine/Controls/Component.h"
#include "Engine/Input/FocusState.h"
#include "Engine/Input/Keys.h"
#include "Engine/Menus/MenuExtractorVisitor.h"
#include "SceneGraph/Clickable.h"

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace mirel::tm {

class BaseSGElement;
class ComponentsMenuSpore;
class GuiScene;
class MenuInfo;
class MenuModifier;
struct MenuNavigation;
class MenuSceneProcessor;
class MenuSpore;
class OverviewTarget;
class ScriptImpl;
class ServiceProviderMixinWeak;
class TransitionEffectFactory;
class Transform;
struct SceneLoadContext;
namespace scripts {
class Script;
}
namespace data_provider {
class AbsoluteDataProvider;
}

// The focus frame as the menu drives it: slide to a focusable, jump there,
// and run a script of the frame's current appearance.
class IMenuFocusDrawer : public Referenced {
public:
    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }
    virtual void MoveTo(const shared_ptr<Focusable>& focusable) = 0;
    virtual void JumpTo(const shared_ptr<Focusable>& focusable) = 0;
    virtual void RunAppearanceScript(const TDesC8& name, DataSource& sources) = 0;

private:
    mutable WeakSelfHolder m_WeakSelf;
};

// What a preview menu loads with: the load context, the border type it is
// previewed at and the callback its components tell of content changes.
struct OverviewContext {
    const SceneLoadContext& Load;
    int32_t Type = 0;
    ProviderFunction Callback;
};

class Menu : public ComonentsHolder, public IFocusEnvironment, public IKeyable, public IMouse {
public:
    // Slot names to script names, byte-wise then by length.
    struct ConfigLess {
        bool operator()(const CStringA& a, const CStringA& b) const noexcept { return TDesC8::Compare(a, b) < 0; }
    };
    using Configurations = std::map<CStringA, CStringA, ConfigLess>;

    // The source name (a file, or '$' and a scene's name in the data sources),
    // the skin (a menu modifier file or '$' name; empty for none), the extra
    // text (an initial-data head, then pending configurations, each part in
    // parentheses) and the data of the menu that opened this one (may be
    // empty). Logs "Menu: " and the source name at level 3.
    explicit Menu(const TDesC8& source, const TDesC8& skin = TDesC8(), const TDesC8& extra = TDesC8(),
                  const shared_ptr<SceneDataProvider>& parentData = nullptr);
    // Logs "~Menu: " source " Skin: " skin at level 3.
    ~Menu() override;

    using Component::GetWeakSelfHolder;

    // ---- Component ----
    // One entry: the menu's description record; an empty entry while it has none.
    std::vector<shared_ptr<BaseSGElement>> GetContent() override;
    // The children's, then the mouse-edge checks while the pointer is in use.
    void UpdateControls(const PredrawParams& frame) override;
    // The children's, then every slider of the menu places its parts again.
    void UpdateLayout() override;

    // ---- The menu's own operations ----
    virtual TDesC8 GetTypeName() const { return "Menu"; }
    // Ask the application to push, run, swap or push as a dialog; each
    // answers whether the menu has a description record afterwards.
    virtual bool Push(const shared_ptr<TransitionEffectFactory>& factory);
    virtual bool Run(const shared_ptr<TransitionEffectFactory>& factory);
    virtual bool Swap(const shared_ptr<TransitionEffectFactory>& factory);
    virtual bool PushDialog(const shared_ptr<TransitionEffectFactory>& factory);
    // Back to the state before loading: no controls, children, modifier,
    // record or pending spore; names, chains and stored configurations stay.
    virtual void ClearContent();
    // Lifecycle events from the menu stack: run this menu's own scripts;
    // OnActivate then applies the pending configurations in key order.
    virtual void OnCreated();
    virtual void OnActivate();
    virtual void OnDeactivate();
    virtual shared_ptr<MenuInfo> GetMenuInfo() const;
    // Loads the scene named by the source name and makes it the menu's; on
    // failure the previous children and record stay. True when loaded.
    virtual bool Reload(const SceneLoadContext& context);
    // Drops the mouse capture and the edge state.
    virtual void ResetMouse();

    // ---- Component applier ----
    // Adds as the holder does; a pending spore's entry of the same name is
    // restored into the component and leaves the spore.
    void AddComponent(const shared_ptr<Component>& component) override;
    // True while this menu or, for a sub-menu, its parent reloads.
    bool IsReloading() override;

    // ---- Services ----
    // The applier, focus environment (the parent's for a sub-menu), permanent
    // service provider, menu, data chain and script engine; else null.
    void* GetService(const TypeDesc* type) override;

    // ---- Data source ----
    // The script variables, "Self", "Variables", "InitialData", "Component:",
    // "NamedComponent:", "NamedComponentSlider:", "Parent", "MenuData"; else empty.
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    // "Parent:", "InitialData:", "MenuData:", the command words, the plain
    // functors, then "Get:" members. Every functor holds the menu weakly.
    Functor GetFunctor(const TDesC8& name) override;
    // A function running the record's script of that name.
    ProviderFunction GetFunction(const TDesC8& name) override;
    // "MenuName" (the type name), the script variables, "Get:", "EditText:",
    // "Parent:", "MenuData:", "InitialData:".
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    bool GetString(const TDesC8& name, CString& value) override;
    bool GetInt(const TDesC8& name, int32_t& value) override;
    bool GetReal(const TDesC8& name, float& value) override;
    bool GetVec3(const TDesC8& name, TVec3<float>& value) override;
    using DataSource::GetFunction;
    using DataSource::GetFunctor;
    using DataSource::GetInt;
    using DataSource::GetReal;
    using DataSource::GetString;
    using DataSource::GetStringId;
    using DataSource::GetVec3;
    // A proxy over the script engine's chain: the script variables, then the menu's chain.
    shared_ptr<SceneDataProvider> GetSelfProvider();

    // ---- Focus environment (focus building comes with the menu's focus) ----
    void ResetFocus(const shared_ptr<Focusable>& focusable) override;
    void SetFocus(const shared_ptr<Focusable>& focusable) override;
    shared_ptr<Focusable> GetFocused() override;
    // Takes the focus away; the frame moves to nothing.
    void ClearFocus() override;

    // ---- Focus ----
    // New cloud map and root group over the scene's controls (also used by a
    // pane that rebuilds the maps over one item).
    void BuildFocusMaps(const shared_ptr<BaseSGElement>& root);
    // The root group's first focusable (nothing for a sub-menu; the drawer is not told).
    void SetDefaultFocus();
    // "Component:", "NamedComponent:", "NextComponent:", "PrevComponent:",
    // "Current", "Next", "Prev", "Left", "Right", "Top", "Bottom", else the component's targets.
    shared_ptr<Focusable> GetFocusable(const TDesC8& target) override;
    // 0 left, 1 right (swapped when mirrored), 2 top, 3 bottom, 4 after last, 5 before first.
    int32_t OnBorder(const shared_ptr<Focusable>& focusable, EBorderEvent border) override;
    int32_t OnLeft();
    int32_t OnRight();
    int32_t OnTop();
    int32_t OnBottom();
    int32_t OnAfterLast();
    int32_t OnBeforeFirst();
    void OnFocusOn() override { RunScript("OnFocusOn"); }
    void OnFocusOff() override { RunScript("OnFocusOff"); }
    void OnResetFocusOn() override { RunScript("OnResetFocusOn"); }
    void OnResetFocusOff() override { RunScript("OnResetFocusOff"); }
    // Told to each child whose map holds the new focusable, else the old one.
    void OnFocusChanged(const shared_ptr<Focusable>& oldFocusable, const shared_ptr<Focusable>& newFocusable) override;
    // The children holding the focus, then the record's "OnBack".
    int32_t OnBack() override;
    // The drawer of the "FocusLayer" transform; null when the scene has none.
    const shared_ptr<IMenuFocusDrawer>& GetFocusDrawer() const { return m_FocusDrawer; }

    // ---- Keys and mouse ----
    EEventResult OnKeyDown(EKeyCode key) override;
    EEventResult OnKeyPress(EKeyCode key) override;
    // Enter's release reaches the focused element only when it took the press:
    // a focus that moved meanwhile (a notice that closed on the click, a menu
    // opened by the press) gets no release of a press it never saw.
    EEventResult OnKeyUp(EKeyCode key) override;
    EEventResult OnChar(char16_t) override { return EventNotHandled; }
    EEventResult OnLongTapStart() override;
    EEventResult OnLongTapEnd() override;
    void OnLongTapCancel() override;
    EEventResult OnRepeaterKeyUp(EKeyCode) override { return EventNotHandled; }
    EEventResult OnRepeaterKeyDown(EKeyCode) override { return EventNotHandled; }
    EEventResult OnRepeaterKeyPress(EKeyCode) override { return EventNotHandled; }
    void OnRepeatBegin() override {}
    void OnRepeatEnd() override {}
    // Logs "OnMouseDown: x, y"; the clickable under the point that takes it becomes the capture.
    bool OnMouseDown(const TVec2<float>& point, int32_t button) override;
    // Runs "OnMouseMove"; the clickable the pointer comes over hears
    // OnMouseEnter (the one it leaves OnMouseExit), and a focusable button
    // there takes the focus unless a button is held (bits 1, 2, 4).
    bool OnMouseMove(const TVec2<float>& point, int32_t button) override;
    // To the capture, in its own coordinates.
    bool OnMouseUp(const TVec2<float>& point, int32_t button) override;
    // The pointer left the window: the clickable it was over hears
    // OnMouseExit, so that coming back onto it comes over it anew.
    virtual void OnMouseLeave();

    // The pointer in the render window's client coordinates; false when there
    // is no window or the cursor is hidden. The host installs it; null: none.
    using PointerQuery = bool (*)(TVec2<float>& position);
    static void SetPointerQuery(PointerQuery query);

    // ---- Layout box ----
    struct LayoutBoxRequest {
        int32_t x0 = 0;
        int32_t y0 = 0;
        int32_t x1 = 0;
        int32_t y1 = 0;
        CStringA script;
    };
    // Sets the box, applies the script, lays out, pre-draws, puts the frame on the focus.
    void SetLayoutBox(const LayoutBoxRequest& request);
    const TBox3D<float>& GetLayoutBox() const { return m_LayoutBox; }

    // ---- Scripts ----
    // A script of this menu only: the record's, else the skin's. True when one ran.
    bool RunScript(const TDesC8& name);
    // The nearest parent menu that has the script runs it.
    bool RunScriptInParents(const TDesC8& name);
    // Logs "ApplyScript: " and the name; blanks then '$' go to the
    // application (true); else this menu's script, else a parent's.
    bool ApplyScript(const TDesC8& name);
    // Logs "ApplyConfig: " and the name; ApplyScript, then Relayout when it answered true.
    bool ApplyConfig(const TDesC8& name);
    // Stored configurations: slot to script, applied on demand in slot order.
    void SaveConfiguration(const TDesC8& slot, const TDesC8& script);
    void DeleteConfiguration(const TDesC8& slot);
    void ApplyStoredConfigurations();
    const Configurations& GetStoredConfigurations() const { return m_StoredConfigurations; }
    // Lays the menu out again (the layout root while it lives, else the record).
    virtual void Relayout();

    // ---- Commands ----
    // "E:command": the functor generator E answers for the command; logs at level 2 when E is no generator.
    Functor CallGenerator(const TDesC8& text);
    // "E:handler": frame E's click functor for "OnClick", else its script; logs at level 2 when E is no frame.
    Functor CallFrame(const TDesC8& text);
    // "E:command" to the menu control E; logs at level 1 when there is none.
    void ProcessMenuCtrl(const TDesC8& text);
    // "(box[,component]):state": shows the on look for exactly "1", else the off look.
    void SetCheckBoxState(const TDesC8& text);
    // "(keyboard):(edit):(flags,maxLength)": the keyboard edits that edit control.
    void SetEdit(const TDesC8& text);
    // The generator element shows its "Content" item for the provider as the only child of its target.
    void SetGeneratorContent(const TDesC8& element, const shared_ptr<SceneDataProvider>& provider, bool relayout);

    // ---- Loading ----
    // A scene file loaded for this menu: '$' names are asked of the menu
    // first, then of the context's data source.
    GuiScene LoadSceneFile(const TDesC8& name, const SceneLoadContext& context, bool initializeNodes);
    // The menu modifier, loaded from the skin name on first use.
    shared_ptr<MenuModifier> LoadSkinModifier(const SceneLoadContext& context);
    // Makes a loaded scene the menu's: record, scripts, behaviours, sub-menus,
    // modifier, border handlers, menu data "Init".
    void ProcessLoadedScene(const GuiScene& scene);
    // Merges the modifier into the record and hands its contents to the children.
    void ApplyMenuModifier();

    // ---- Structure ----
    // Links a sub-menu to the menu whose scene holds it.
    void SetParentMenu(const weak_ptr<Menu>& parent);
    shared_ptr<Menu> GetParentMenu() const { return m_ParentMenu.lock(); }
    // The direct child component of exactly that name, or empty.
    shared_ptr<Component> FindChildComponent(const TDesC8& name) const;
    // The control whose frame has that name: the menu's own (buttons, edits,
    // check boxes, sliders), else depth-first in the child menus; or empty.
    shared_ptr<Focusable> FindControl(const TDesC8& name) const;
    // The element laid out instead of the menu scene while it lives.
    void SetLayoutRoot(const weak_ptr<BaseSGElement>& root) { m_LayoutRoot = root; }
    const weak_ptr<BaseSGElement>& GetLayoutRoot() const { return m_LayoutRoot; }

    // Replaces the spore to restore from (counted); null drops it.
    void SetSpore(shared_ptr<ComponentsMenuSpore> spore);
    const shared_ptr<ComponentsMenuSpore>& GetPendingSpore() const { return m_PendingSpore; }
    // The recipe that re-creates this menu, or empty for menus that are not
    // re-created from spores.
    virtual shared_ptr<MenuSpore> GetSpore();
    // Hands the script variables over in a new provider; a second call gives an empty one.
    shared_ptr<data_provider::AbsoluteDataProvider> CreateInitialProvider();
    // Appends the components' saved states (empty ones left out) and the
    // focus position: the direct child whose map holds the focus and its
    // index there, else an empty name and the index in the root focus group.
    void SaveComponentsState(ComponentsMenuSpore& spore);

    // ---- Overview previews ----
    // The lighter load of a preview menu: file and modifier, components
    // switched into overview mode; no focus, sub-menus or "Init", and the
    // pending spore stays. True when the scene loaded.
    virtual bool ReloadOverviewMode(const OverviewContext& context);
    // The preview menus made for the overview targets, by target type.
    const std::unordered_map<uint32_t, shared_ptr<Menu>>& GetOverviewMenus() const { return m_OverviewMenus; }

    // ---- Transition layers ----
    // The scene cut into a background, component layers and focus layers
    // (copies of the groups above each item); the scene is not changed.
    std::vector<MenuExtractorVisitor::Entry> ExtractLayers();

    const CStringA& GetSource() const { return m_Source; }
    const CStringA& GetSkin() const { return m_Skin; }
    const CStringA& GetInitialDataText() const { return m_InitialDataText; }
    const shared_ptr<SceneDataProvider>& GetInitialData() const { return m_InitialData; }
    const shared_ptr<MenuModifier>& GetMenuModifier() const { return m_Modifier; }
    const std::vector<shared_ptr<scripts::Script>>& GetSkinScripts() const { return m_SkinScripts; }
    const Configurations& GetPendingConfigurations() const { return m_PendingConfigurations; }
    const shared_ptr<ScriptImpl>& GetScript() const { return m_Script; }
    const shared_ptr<ServiceProviderMixinWeak>& GetServiceProvider() const { return m_ServiceProvider; }
    DataSource& GetDataChain() { return m_DataChain; }
    bool IsMirrored() const { return m_Mirrored; }

protected:
    // Clears the mouse-edge state.
    void ResetMouseState();
    // The drawer over the "FocusLayer" transform; the drawer classes fill it in.
    virtual shared_ptr<IMenuFocusDrawer> CreateFocusDrawer(const shared_ptr<Transform>& layer);
    // The clickable element under the point in the menu scene, or null.
    virtual IClickable* PickUp(const shared_ptr<BaseSGElement>& root, const TVec2<float>& point);

private:
    friend class DefaultMenuSpore;
    friend class MenuSceneProcessor;

    // Raises the reload depth for its scope.
    class ReloadScope {
    public:
        explicit ReloadScope(int32_t& depth) : m_Depth(depth) { ++m_Depth; }
        ~ReloadScope() { --m_Depth; }
        ReloadScope(const ReloadScope&) = delete;
        ReloadScope& operator=(const ReloadScope&) = delete;

    private:
        int32_t& m_Depth;
    };

    // A preview menu for every overview target of the record.
    void WalkOverviewTargets(const SceneLoadContext& context);
    // The preview of the navigation's menu for the target; `type` is the
    // border the preview menu is asked for (the opposite of the target's).
    void CreateOverviewMenu(const SceneLoadContext& context, const OverviewTarget& target,
                            const MenuNavigation& navigation, int32_t type);
    // A preview menu's content changed: render it again for the target of `type`.
    void OnOverviewChanged(shared_ptr<SceneDataProvider> provider, int32_t type);
    // The content becomes the only child of the record's port group of the side.
    void SetOverviewPort(const shared_ptr<BaseSGElement>& content, int32_t type);
    void InitFocus();
    void CheckMouseEdges();
    // Sets the script variable to the point.
    void SetMouseVariable(const TDesC8& name, const TVec2<float>& value);
    void SetFocusByName(const TDesC8& target);
    void ResetFocusByName(const TDesC8& target);
    // Stamps the frames with the renderer's frame number, then finds the target.
    shared_ptr<Focusable> FindFocusTarget(const TDesC8& target);
    void OnBorderHandler(int32_t border) { OnBorder(nullptr, static_cast<EBorderEvent>(border)); }
    // The command to the element when it is a menu control (MenuCtrl.cpp); false otherwise.
    bool PassToMenuCtrl(const shared_ptr<BaseSGElement>& element, const TDesC8& command);
    // The functor of the component's list control; null without one.
    Functor ListCtrlFunctor(const shared_ptr<Component>& component, const TDesC8& name);
    // The command functors' targets (MenuDataSource.cpp).
    // The command word's functor (matched false when the head is no command word).
    Functor CommandFunctor(const TDesC8& head, const TDesC8& argument, bool& matched);
    Functor PlainFunctor(const TDesC8& name);
    void RunAfter(const CStringA& argument);
    void RunDeferred(const CStringA& call);
    void RunDelayed(const CStringA& reference);
    void RunScriptCommand(const CStringA& name);
    void RunConfigCommand(const CStringA& name);
    void RunMenuCtrl(const CStringA& text);
    void RunCheckBoxState(const CStringA& text);
    void RunSetEdit(const CStringA& text);
    void RunSaveConfig(const CStringA& argument);
    void RunDeleteConfig(const CStringA& slot);
    void RunSetFocus(const CStringA& target);
    void RunResetFocus(const CStringA& target);
    void RunClearFocus(const CStringA&);
    void RunPlayAnimators(const CStringA& name);
    void RunPlaybackAnimators(const CStringA& name);
    void RunListCtrl(const CStringA& argument);
    void RunArgs(const CStringA& argument);
    void RunArgsReplace(const CStringA& argument);
    void AddArgs(const TDesC8& argument, bool replace);
    void StartTimer(const TDesC8& time, const TDesC8& call);
    void ResetOnBack();
    void TryToCreateInitialProvider();
    void DisableRestoreInitialProvider();
    void DisableRtl();
    void OnLeftBorder() { OnBorderHandler(0); }
    void OnRightBorder() { OnBorderHandler(1); }
    void OnTopBorder() { OnBorderHandler(2); }
    void OnBottomBorder() { OnBorderHandler(3); }
    // The text of the "Value" label in the frame of that name; false when there is none.
    bool GetEditText(const TDesC8& name, CString& value);
    // Creates the sub-menus the scene processor found.
    struct SubMenuEntry;
    void CreateSubMenus(std::vector<SubMenuEntry>& entries);

    CStringA m_Source;
    CStringA m_Skin;
    CStringA m_InitialDataText;
    shared_ptr<SceneDataProvider> m_ParentData;
    shared_ptr<SceneDataProvider> m_InitialData;
    shared_ptr<MenuModifier> m_Modifier;
    std::vector<shared_ptr<scripts::Script>> m_SkinScripts;
    shared_ptr<MenuInfo> m_MenuInfo;
    Configurations m_StoredConfigurations;
    Configurations m_PendingConfigurations;
    shared_ptr<ComponentsMenuSpore> m_PendingSpore;
    weak_ptr<Menu> m_ParentMenu;
    PairDataSources m_DataChain;    // the menu, then the parent menu's chain, the parent chain or the application
    PairDataSources m_ParentChain;  // the parent data, then the application; used only with parent data
    shared_ptr<ServiceProviderMixinWeak> m_ServiceProvider;
    uint32_t m_MouseCheckTime = 0;
    uint32_t m_MouseZoneTime = 0;
    int32_t m_MouseZone = 0;
    TBox3D<float> m_LayoutBox;
    int32_t m_ReloadDepth = 0;
    weak_ptr<BaseSGElement> m_LayoutRoot;
    FocusState m_FocusState;
    weak_ptr<Focusable> m_EnterPressed;  // what took Enter's press, until its release
    weak_ptr<IClickable> m_MouseCapture;
    weak_ptr<IClickable> m_MouseHover;  // the clickable under the pointer at the last move
    shared_ptr<IMenuFocusDrawer> m_FocusDrawer;
    bool m_Mirrored = false;
    bool m_RtlDisabled = false;
    shared_ptr<ScriptImpl> m_Script;
    std::unordered_map<uint32_t, shared_ptr<Menu>> m_OverviewMenus;
};
TM_TYPE_NAME("class tm::Menu", Menu)

}  // namespace mirel::tm
