/*
 * Builds an on-screen keyboard from a layout file and turns key presses into edits or page
 * changes. Start makes the component, LoadLayout reads the layout, and ShowPage fills the
 * generator's target group with one page of keys; ShowPage builds nothing until both layout and
 * component exist. A pressed key comes back through its functor to OnKey, which works on the
 * current edit target. The element owns its component, while the component and the key functors
 * refer back weakly, so neither keeps the keyboard alive. The current page name is shared state:
 * the component saves and restores it, ShowPage overwrites it.
 */
#include "Engine/Controls/GuiKeyboardCtrl.h"

#include "DataProvider/ProxyProviders.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Controls/ControlContainer.h"
#include "Engine/Controls/ControlEnvironments.h"
#include "Engine/Controls/ControlsCreator.h"
#include "Engine/Input/FocusMap.h"
#include "Engine/Input/FocusState.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Templates/Generator.h"
#include "Graphics/LayoutEngine.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/GetVolumeVisitor.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Volume.h"
#include "Serialization/Serializator.h"

#include <cmath>
#include <vector>

namespace mirel::tm {

namespace {

constexpr uint32_t kAttribute = MemberFlags::Attribute;
constexpr int32_t kBackspace = 8;
// Rows and columns stay within int range.
constexpr float kMaxGrid = 1e6f;

// An expired reference gives an empty name, so the component can be built without a live keyboard.
TDesC8 KeyboardName(const weak_ptr<KeyboardCtrl>& keyboard) {
    const KeyboardCtrl* held = keyboard.get();
    return held ? held->m_Name.Des() : TDesC8();
}

IGuiApplication* Application() {
    IServiceProvider* services = GetApplicationServiceProvider();
    return FindService<IGuiApplication>(services);
}

}  // namespace

const TypeDesc* FunctorDataProvider::GetType() const { return TypeOf<FunctorDataProvider>(); }

// ---- Component ----

KeyboardCtrlComponent::KeyboardCtrlComponent(const shared_ptr<IPermanentServiceProvider>& services,
                                             weak_ptr<KeyboardCtrl> keyboard)
    : Component(KeyboardName(keyboard)), m_Keyboard(std::move(keyboard)), m_Cloud(make_shared<CloudFocusMap>()) {
    CreateControlContainer(services);
    SetFocusMap(m_Cloud);
}

KeyboardCtrlComponent::~KeyboardCtrlComponent() = default;

// Returns 1 once a handler has run and 0 if none is set, the keyboard is gone or the border is
// outside 0 to 3. The search starts at the border's own slot and goes on to later ones: for border
// 1 with m_OnRight empty and m_OnTop set, m_OnTop runs and the result is 1.
int32_t KeyboardCtrlComponent::OnBorder(const shared_ptr<Focusable>&, EBorderEvent border) {
    KeyboardCtrl* keyboard = m_Keyboard.get();
    const int32_t first = int32_t(border);
    if (!keyboard || first < 0 || first > 3) return 0;
    // Left may fall through to any handler, down only to its own.
    const Functor* handlers[] = {&keyboard->m_OnLeft, &keyboard->m_OnRight, &keyboard->m_OnTop,
                                 &keyboard->m_OnBottom};
    for (int32_t i = first; i < 4; ++i)
        if (*handlers[i]) {
            // Called through a copy, so the functor outlives the call even if the handler changes
            // the field or releases the keyboard.
            const Functor handler = *handlers[i];
            handler();
            return 1;
        }
    return 0;
}

// With a generator the list has one entry, and that entry is null once the generator's target has
// gone.
std::vector<shared_ptr<BaseSGElement>> KeyboardCtrlComponent::GetContent() {
    KeyboardCtrl* keyboard = m_Keyboard.get();
    if (!keyboard || !keyboard->m_Generator) return {};
    return {keyboard->m_Generator->m_Target.lock()};
}

// The strong reference keeps the keyboard alive while LoadLayout rebuilds its keys. The request
// itself is not looked at.
void KeyboardCtrlComponent::SetOverviewMode(const OverviewRequest&) {
    const shared_ptr<KeyboardCtrl> keyboard = m_Keyboard.lock();
    if (keyboard && keyboard->m_Generator) keyboard->LoadLayout();
}

Component::ComponentInfo KeyboardCtrlComponent::SaveState() {
    ComponentInfo info;
    info.Name = m_Name;
    if (KeyboardCtrl* keyboard = m_Keyboard.get())
        info.Parameters.push_back({CStringA("CurrentPage"), keyboard->m_CurrentPage});
    return info;
}

// Sets just the page name. Keys already on screen stay as they are until LoadLayout or ShowPage
// runs, and if the parameter occurs twice the last value wins.
void KeyboardCtrlComponent::RestoreState(const ComponentInfo& info) {
    KeyboardCtrl* keyboard = m_Keyboard.get();
    if (!keyboard) return;
    for (const Parameter& parameter : info.Parameters)
        if (parameter.Name == TDesC8("CurrentPage")) keyboard->m_CurrentPage = parameter.Value;
}

// ---- Element ----

KeyboardCtrl::KeyboardCtrl() = default;

// The copy shares the generator and the loaded layout with the original. The component is not
// copied, so the new element counts as not started and makes its own in Start.
KeyboardCtrl::KeyboardCtrl(const KeyboardCtrl& other)
    : Behavior(other),
      IEditor(other),
      KeyboardFunctions(other),
      m_Layout(other.m_Layout),
      m_Relayout(other.m_Relayout),
      m_KeyLayoutId(other.m_KeyLayoutId),
      m_CurrentPage(other.m_CurrentPage),
      m_AutoSize(other.m_AutoSize),
      m_LayoutAspectRatio(other.m_LayoutAspectRatio),
      m_KeyAspectRatio(other.m_KeyAspectRatio),
      m_KeepAspect(other.m_KeepAspect),
      m_Generator(other.m_Generator),
      m_OnLeft(other.m_OnLeft),
      m_OnRight(other.m_OnRight),
      m_OnTop(other.m_OnTop),
      m_OnBottom(other.m_OnBottom) {}

KeyboardCtrl::~KeyboardCtrl() = default;

const TypeDesc* KeyboardCtrl::GetType() const { return TypeOf<KeyboardCtrl>(); }

// The loaded layout is not serialized, just its id, so an element read from a scene has no keys to
// show until LoadLayout has run.
void KeyboardCtrl::Serialize(ISerializator& serializator) {
    BaseSGElement::Serialize(serializator);
    ISerializator::SerializeWeakRef(serializator, MakeMember("Relayout", m_Relayout, kAttribute));
    serializator.Process(MakeMember("KeyLayoutId", m_KeyLayoutId, kAttribute));
    serializator.Process(MakeMember("CurrentPage", m_CurrentPage, kAttribute));
    serializator.Process(MakeMember("AutoSize", m_AutoSize, kAttribute));
    serializator.Process(MakeMember("LayoutAspectRatio", m_LayoutAspectRatio, kAttribute));
    serializator.Process(MakeMember("KeyAspectRatio", m_KeyAspectRatio, kAttribute));
    serializator.Process(MakeMember("KeepAspect", m_KeepAspect, kAttribute));
    ISerializator::SerializeObject(serializator, MakeMember("Generator", m_Generator, 0, "Generator"));
    serializator.Process(MakeMember("OnLeft", m_OnLeft, kAttribute));
    serializator.Process(MakeMember("OnRight", m_OnRight, kAttribute));
    serializator.Process(MakeMember("OnTop", m_OnTop, kAttribute));
    serializator.Process(MakeMember("OnBottom", m_OnBottom, kAttribute));
}

// Unlike Copy, this gives the new element a generator of its own, cloned through the same
// controller. The layout is still shared, and the component is left for Start to make.
shared_ptr<BaseSGElement> KeyboardCtrl::Clone(CloneController& controller) {
    shared_ptr<KeyboardCtrl> copy(new KeyboardCtrl());
    copy->m_Name = m_Name;
    copy->m_Enabled = m_Enabled;
    copy->m_Layout = m_Layout;
    if (m_Generator) {
        shared_ptr<BaseSGElement> cloned = m_Generator->Clone(controller);
        // If the clone is not a Generator the cast gives null, and the copy ends up without one.
        copy->m_Generator = shared_ptr<Generator>(dynamic_cast<Generator*>(cloned.get()));
    }
    copy->m_Relayout = m_Relayout;
    // The reference was copied from the original and still names an element of the old scene; the
    // controller gets the chance to redirect it to that element's clone.
    controller.RemapWeakRef(copy->m_Relayout);
    copy->m_KeyLayoutId = m_KeyLayoutId;
    copy->m_CurrentPage = m_CurrentPage;
    copy->m_OnLeft = m_OnLeft;
    copy->m_OnRight = m_OnRight;
    copy->m_OnTop = m_OnTop;
    copy->m_OnBottom = m_OnBottom;
    return copy;
}

shared_ptr<BaseSGElement> KeyboardCtrl::Copy() { return shared_ptr<BaseSGElement>(new KeyboardCtrl(*this)); }

bool KeyboardCtrl::Update(PredrawParams& frame) { return m_Generator ? m_Generator->Update(frame) : false; }

// Takes effect once: an existing component makes further calls return at once. The environments
// are taken first because the component's control container is given the focus environment.
// Without a component applier the component still exists, but is not added anywhere.
void KeyboardCtrl::Start(IServiceProvider* services) {
    if (m_Component) return;
    const ControlEnvironments environments = TakeControlEnvironments(services);
    m_ControlEnvironment = environments.control;
    m_FocusEnvironment = environments.focus;
    IPermanentServiceProvider* permanent = environments.permanent;
    m_Component = make_shared<KeyboardCtrlComponent>(share(permanent),
                                                     weak_ptr<KeyboardCtrl>(this));
    m_Component->m_Controls->m_FocusEnvironment = m_FocusEnvironment;
    if (m_Generator) m_Generator->Start(services);
    auto* applier = FindService<IComponentApplier>(permanent);
    if (applier) applier->AddComponent(m_Component);
}

void KeyboardCtrl::VisitSubScene(SGVisitor& visitor) {
    if (m_Generator) m_Generator->VisitSubScene(visitor);
}

// The cast to IEditor has to happen before the pointer becomes void*. With several base classes
// the address of the IEditor part can differ from that of the whole object, and the caller can no
// longer correct it.
void* KeyboardCtrl::GetService(const TypeDesc* type) {
    return type == TypeOf<IEditor*>() ? static_cast<IEditor*>(this) : nullptr;
}

// ---- Keys ----

void KeyboardCtrl::OnKey(const CStringA& text) {
    // A copy: the caller's text may go with the key that holds it.
    const CStringA action = text;
    // Without a live target nothing happens, page changes included; empty actions and those
    // beginning with '$' are ignored too. Otherwise "@@" types a single @, "@Backspace" sends a
    // key command, "@Page:num" asks for page "num", and text without a leading '@' is inserted as
    // UTF-8. Other actions that begin with '@' do nothing.
    IEditable* target = m_EditTarget.get();
    if (!target || action.IsEmpty() || action[0] == '\0' || action[0] == '$') return;
    // The exact names are compared before the general '@' case, which would otherwise take them
    // and drop them.
    if (action == TDesC8("@@")) {
        target->InsertText(TDesCW(u"@"));
    } else if (action == TDesC8("@Backspace")) {
        target->KeyCommand(kBackspace);
    } else if (action[0] == '@') {
        const SplitResult parts = SplitKeyAction(action);
        if (parts.head == TDesC8("@Page")) SetPage(CStringA(parts.tail));
    } else {
        target->InsertText(CString::FromUtf8(action));
    }
}

// A failed load leaves m_Layout null, but the keys of the former layout stay visible, because
// ShowPage is not called. The page is shown without laying out the m_Relayout element again.
void KeyboardCtrl::LoadLayout() {
    IGuiApplication* application = Application();
    m_Layout = KeyLayout::Load(application ? application->GetLoadContext() : SceneLoadContext(), m_KeyLayoutId);
    if (m_Layout) ShowPage(m_CurrentPage, false);
}

void KeyboardCtrl::ShowPage(const CStringA& page, bool relayout) {
    // Stored before the checks, so a page chosen before Start or before loading is remembered.
    // LoadLayout passes m_CurrentPage itself, so page and the field can be the same object and the
    // field must not be cleared first.
    m_CurrentPage = page;
    if (!m_Layout || !m_Component) return;
    // A name the layout does not know yields its default page. With neither, the result is null
    // and the return below leaves the old keys untouched.
    const shared_ptr<SymbolsIterator> symbols =
        m_Layout->CreateSymbolsIterator(m_CurrentPage, weak_ptr<KeyboardFunctions>(this));
    const shared_ptr<BaseSGElement> target = m_Generator ? m_Generator->m_Target.lock() : nullptr;
    auto* group = dynamic_cast<Group*>(target.get());
    if (!symbols || !group) return;

    KeyboardCtrlComponent& component = *m_Component;
    IFocusEnvironment* focus = m_FocusEnvironment.get();
    // Asked before the old keys are removed, since the answer depends on the focused control still
    // being found in this component's focus map.
    const bool focused = focus && component.m_FocusMap->FindFocusable(focus->GetFocused()) >= 0;
    component.Clear();
    group->m_Children.clear();

    // One pair of providers serves every key: the generator takes what a key
    // needs while it makes it.
    const shared_ptr<FunctorDataProvider> functor = make_shared<FunctorDataProvider>();
    const shared_ptr<MixProvider> data = make_shared<MixProvider>(functor, functor);
    // The functors stored with the keys hold the keyboard weakly, otherwise the keyboard would own
    // keys that own the keyboard.
    const weak_ptr<KeyboardFunctions> self(this);
    for (; symbols->IsValid(); symbols->Next()) {
        data->m_Primary = symbols;
        // Current() gives null past the last symbol, so this dereference relies on the loop's
        // IsValid test.
        functor->m_Functor = MakeKeyFunctor(self, symbols->Current()->Act);
        shared_ptr<BaseSGElement> key = m_Generator->CreateItem(symbols->GetType(), data);
        // A symbol for which the generator makes no item is skipped and the page goes on with the
        // next one.
        if (!key) continue;
        group->m_Children.push_back(key);
        ControlsCreator::Run(*component.m_Controls, key, component.GetCloud().get());
    }

    // Has to wait until the group is complete, because the grid is computed from the sum over all
    // its keys.
    if (m_AutoSize != 0) SizeKeys(*target);
    // Focus moves to the first new key just when an old key had it, so a page change does not take
    // focus from another control. The environment is fetched again because the weak reference may
    // have expired while the keys were made.
    if (focused)
        if (IFocusEnvironment* environment = m_FocusEnvironment.get())
            environment->ResetFocus(component.m_FocusMap->GetFirst());
    if (!relayout) return;
    const shared_ptr<BaseSGElement> element = m_Relayout.lock();
    if (auto* volume = dynamic_cast<Volume*>(element.get())) {
        LayouterVisitor layouter(volume->LocalBox, 1);
        element->Accept(layouter);
    }
}

// Fits the keys into a grid of rows and columns by dividing their boxes. The target has to be a
// Layout; in another kind of group the keys keep their size. Boxes are divided in place, so a
// second call on the same keys would shrink them again; ShowPage calls it once for each new set.
void KeyboardCtrl::SizeKeys(BaseSGElement& target) const {
    auto* layout = dynamic_cast<Layout*>(&target);
    if (!layout) return;
    std::vector<Volume*> volumes;
    for (const shared_ptr<BaseSGElement>& child : layout->m_Children) {
        if (!child) continue;
        VolumeVistor visitor;
        child->Accept(visitor);
        if (visitor.Volume) volumes.push_back(visitor.Volume);
    }
    // Adds up the key extents along the brick direction, so a key of width 2 counts as two cells.
    // Other layout types leave the sum at zero, which ends in the first return below.
    float sum = 0.0f;
    for (const Volume* volume : volumes) {
        if (layout->m_Type == Layout::kHorizontalBricks || layout->m_Type == Layout::kHorizontalBricksRightLeft)
            sum += volume->Box.MaxX.Value;
        else if (layout->m_Type == Layout::kVerticalBricks)
            sum += volume->Box.MaxY.Value;
    }
    // An empty sum or a ratio that is zero or not finite gives no grid: the keys keep their boxes.
    const float ratio = m_LayoutAspectRatio / m_KeyAspectRatio;
    // Thirty keys of width 1 with ratio 3 give sqrt(10), about 3.16, so 4 rows, and then 12
    // columns. Widths are divided by 12 and heights by 4. Rounding up both times keeps rows times
    // columns at least as large as the sum.
    const float rows = std::ceil(std::sqrt(sum / ratio));
    // Written as a negated range because comparisons with NaN are false, so a NaN from a negative
    // ratio is rejected as well. Both counts are checked before the first box changes.
    if (!(rows >= 1.0f && rows <= kMaxGrid)) return;
    const float columns = std::ceil(rows * ratio);
    if (!(columns >= 1.0f && columns <= kMaxGrid)) return;
    for (Volume* volume : volumes) {
        volume->Box.MaxX.Value /= columns;
        volume->Box.MaxY.Value /= rows;
    }
}

}  // namespace mirel::tm
