#pragma once
// tm::KeyboardCtrl: the on-screen keyboard element of a menu scene. It loads
// a key layout (Engine/Controls/KeyLayout.h), makes one key per symbol of the current
// page from its generator's item template of the symbol's type, turns the
// keys into buttons and keeps them in a component of its own, so that the
// menu's focus moves over them. A key press types into the edit target given
// through its tm::IEditor face (an edit's "Keyboard" script, the menu's
// "SetEdit"), deletes, or switches pages.
//
//     <Layout Name="keys" Type="horizontal_bricks" DeclRef="5"/>
//     <KeyboardCtrl Name="kb" KeyLayoutId="Keys.xml" CurrentPage="abc" Relayout="5" OnTop="SetFocus:Name">
//       <Generator Target="5"><Items><Frame Name="|Act>OnClick|Char" Control="button">...</Frame></Items></Generator>
//     </KeyboardCtrl>
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Controls/Component.h"
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Controls/KeyLayout.h"
#include "SceneGraph/BaseSGElement.h"

#include <cstdint>

namespace mirel::tm {

class CloudFocusMap;
class Generator;
class IControlEnvironment;
class IFocusEnvironment;
class KeyboardCtrl;

// Answers its one functor for every name.
class FunctorDataProvider : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "FunctorDataProvider"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    Functor GetFunctor(const TDesC8&) override { return m_Functor; }
    using DataSource::GetFunctor;

    Functor m_Functor;
};
TM_TYPE_NAME("class tm::FunctorDataProvider", FunctorDataProvider)

// The keys' component: named like the keyboard element, with its own control
// container and cloud focus map. It holds the keyboard weakly and does
// nothing once the keyboard is gone.
class KeyboardCtrlComponent : public Component {
public:
    KeyboardCtrlComponent(const shared_ptr<IPermanentServiceProvider>& services, weak_ptr<KeyboardCtrl> keyboard);
    ~KeyboardCtrlComponent() override;

    // The keyboard's first handler from the event's on, in the order OnLeft,
    // OnRight, OnTop, OnBottom; 1 when one ran.
    int32_t OnBorder(const shared_ptr<Focusable>& focusable, EBorderEvent border) override;
    // The generator's target.
    std::vector<shared_ptr<BaseSGElement>> GetContent() override;
    // Loads the keyboard's layout and shows its current page, without a layout pass.
    void SetOverviewMode(const OverviewRequest& request) override;
    // "CurrentPage" and the keyboard's current page.
    ComponentInfo SaveState() override;
    // Takes "CurrentPage"; the keys follow on the next page display.
    void RestoreState(const ComponentInfo& info) override;

    const shared_ptr<CloudFocusMap>& GetCloud() const { return m_Cloud; }

private:
    weak_ptr<KeyboardCtrl> m_Keyboard;
    shared_ptr<CloudFocusMap> m_Cloud;
};

class KeyboardCtrl : public Behavior, public IEditor, public KeyboardFunctions {
public:
    KeyboardCtrl();
    // Copies the settings and shares the layout and generator; no component,
    // environments or edit target.
    KeyboardCtrl(const KeyboardCtrl& other);
    ~KeyboardCtrl() override;

    using Behavior::GetWeakSelfHolder;

    TDesC8 GetClassName() const override { return "KeyboardCtrl"; }
    const TypeDesc* GetType() const override;
    // The element, "Relayout", "KeyLayoutId", "CurrentPage", "AutoSize",
    // "LayoutAspectRatio", "KeyAspectRatio", "KeepAspect" (attributes),
    // "Generator", then the functors "OnLeft", "OnRight", "OnTop", "OnBottom".
    void Serialize(ISerializator& serializator) override;

    // Shares the layout, clones the generator, remaps "Relayout", and keeps
    // the layout id, page and handlers; the sizing settings start at their defaults.
    shared_ptr<BaseSGElement> Clone(CloneController& controller) override;
    shared_ptr<BaseSGElement> Copy() override;
    // The generator's update.
    bool Update(PredrawParams& frame) override;
    // Once: the environments, the component (added to the enclosing menu
    // through the permanent services' applier) and the generator's start.
    void Start(IServiceProvider* services) override;
    void VisitSubScene(SGVisitor& visitor) override;

    // Its editor face for tm::IEditor; nothing else.
    void* GetService(const TypeDesc* type) override;

    void SetEditTarget(const weak_ptr<IEditable>& target) override { m_EditTarget = target; }

    // Without an edit target nothing. "@@" types "@", "@Backspace" deletes,
    // "@Page:name" shows that page; other '@' actions, and actions beginning
    // with NUL or '$', do nothing; any other text is typed as it is.
    void OnKey(const CStringA& action) override;
    // Shows the page, then lays "Relayout" out again.
    void SetPage(const CStringA& page) override { ShowPage(page, true); }
    void EnableEdit() override {}
    void DisableEdit() override {}

    // The layout of "KeyLayoutId" (replacing the previous one, even by none);
    // shows the current page without a layout pass when one was loaded.
    void LoadLayout();
    // Rebuilds the keys from the page (the layout's default page for an
    // unknown name); the focus stays on the keyboard when it was there.
    void ShowPage(const CStringA& page, bool relayout);

    shared_ptr<KeyboardCtrlComponent> m_Component;
    shared_ptr<KeyLayout> m_Layout;
    weak_ptr<IFocusEnvironment> m_FocusEnvironment;
    weak_ptr<IControlEnvironment> m_ControlEnvironment;
    weak_ptr<IEditable> m_EditTarget;

    weak_ptr<BaseSGElement> m_Relayout;
    CStringA m_KeyLayoutId;
    CStringA m_CurrentPage;
    int32_t m_AutoSize = 0;
    float m_LayoutAspectRatio = 1.0f;
    float m_KeyAspectRatio = 1.0f;
    int32_t m_KeepAspect = 1;
    shared_ptr<Generator> m_Generator;
    Functor m_OnLeft;
    Functor m_OnRight;
    Functor m_OnTop;
    Functor m_OnBottom;

private:
    // Scales the keys of a row or column layout target to fill it.
    void SizeKeys(BaseSGElement& target) const;
};
TM_TYPE_NAME("class tm::KeyboardCtrl", KeyboardCtrl)
TM_TYPE_NAME("class tm::KeyboardCtrlComponent", KeyboardCtrlComponent)

}  // namespace mirel::tm
