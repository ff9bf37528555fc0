/*
 * Supplies the keys of a keyboard page as scene data and carries out their actions on an edit
 * target. The layout is loaded on first need, by StartRequest or GetItemsIterator, and then kept.
 * Keys made from the iterator call OnKey here, which edits the target or goes to SetPage; that
 * fires m_Changed, the signal for listeners to fetch the items again.
 */
#include "Engine/Controls/KeyboardDataProvider.h"

#include "Core/Localizer.h"
#include "Core/ServiceProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Scene/GuiScene.h"

namespace mirel::tm {

namespace {

constexpr uint32_t kAttribute = MemberFlags::Attribute;
constexpr int32_t kBackspace = 8;

// The running application's load context; an empty one without application.
SceneLoadContext ApplicationLoadContext() {
    IServiceProvider* services = GetApplicationServiceProvider();
    auto* application = FindService<IGuiApplication>(services);
    return application ? application->GetLoadContext() : SceneLoadContext();
}

}  // namespace

KeyboardDataProvider::KeyboardDataProvider() : MixRequestProvider<SceneDataProvider>(TDesC8(), "Loading") {}

KeyboardDataProvider::KeyboardDataProvider(const KeyboardDataProvider& other) = default;

KeyboardDataProvider::~KeyboardDataProvider() = default;

const TypeDesc* KeyboardDataProvider::GetType() const { return TypeOf<KeyboardDataProvider>(); }

void KeyboardDataProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, kAttribute));
    serializator.Process(MakeMember("KeyLayoutId", m_KeyLayoutId, kAttribute));
    serializator.Process(MakeMember("AltKeyLayoutId", m_AltKeyLayoutId, kAttribute));
    serializator.Process(MakeMember("CurrentPage", m_CurrentPage, kAttribute));
}

// Completes at once, and reports ready even if no layout could be loaded; GetItemsIterator then
// returns null. The state is set before the event, so listeners already see it.
void KeyboardDataProvider::StartRequest() {
    if (!m_Layout) LoadLayout(m_KeyLayoutId);
    m_RequestState = kReady;
    m_Changed.Fire(share<SceneDataProvider>(this));
}

// The alternative is tried just when the first load gives null. A file that opens but fails to
// parse counts as loaded. If both fail, the former layout is gone too.
void KeyboardDataProvider::LoadLayout(const TDesC8& id) {
    const SceneLoadContext context = ApplicationLoadContext();
    m_Layout = KeyLayout::Load(context, id);
    if (!m_Layout && !m_AltKeyLayoutId.IsEmpty()) m_Layout = KeyLayout::Load(context, m_AltKeyLayoutId);
}

shared_ptr<SceneDataIterator> KeyboardDataProvider::GetItemsIterator(const TDesC8&) {
    // While no layout is present, each call tries to load it again.
    if (!m_Layout) LoadLayout(m_KeyLayoutId);
    if (!m_Layout) return nullptr;
    return m_Layout->CreateSymbolsIterator(m_CurrentPage, weak_ptr<KeyboardFunctions>(this));
}

Functor KeyboardDataProvider::GetFunctor(const TDesC8& name) {
    // Splitting at the first colon leaves nested actions whole: "OnKey:@Page:num" binds OnKey to
    // "@Page:num", which OnKey splits once more.
    const SplitResult parts = SplitKeyAction(name);
    const weak_ptr<KeyboardDataProvider> self(this);
    if (parts.head == TDesC8("OnKey"))
        return MakeWeakMemberFunctor(self, &KeyboardDataProvider::OnKey, CStringA(parts.tail));
    if (parts.head == TDesC8("EnableEdit")) return MakeWeakMemberFunctor(self, &KeyboardDataProvider::EnableEdit);
    if (parts.head == TDesC8("DisableEdit")) return MakeWeakMemberFunctor(self, &KeyboardDataProvider::DisableEdit);
    return Functor();
}

// The old target is deactivated, even when the same one is set again. The new one is not activated
// here; that takes EnableEdit.
void KeyboardDataProvider::SetEditTarget(const weak_ptr<IEditable>& target) {
    if (IEditable* previous = m_EditTarget.get()) previous->Deactivate();
    m_EditTarget = target;
}

void KeyboardDataProvider::OnKey(const CStringA& text) {
    // A copy: the caller's text may go with the key that holds it.
    const CStringA action = text;
    IEditable* target = m_EditTarget.get();
    if (!target || action.IsEmpty()) return;
    // Plain text passes through translation before it is inserted, while the '@' typed below does
    // not.
    if (action[0] != '@') {
        target->InsertText(Translate(CString::FromUtf8(action)));
        return;
    }
    if (action == TDesC8("@") || action == TDesC8("@@")) {
        target->InsertText(TDesCW(u"@"));
    } else if (action == TDesC8("@Backspace")) {
        target->KeyCommand(kBackspace);
    } else if (action == TDesC8("@Clear")) {
        target->SetText(CString());
    } else {
        const SplitResult parts = SplitKeyAction(action);
        if (parts.head == TDesC8("@Page") || parts.head == TDesC8("@Call")) {
            SetPage(CStringA(parts.tail));
        } else if (parts.head == TDesC8("@LoadLayout")) {
            // An empty argument reloads the layout named by m_KeyLayoutId, which this action does
            // not change. SetPage with the current page then serves to fire the change event; a
            // page the new layout lacks falls back to its default.
            LoadLayout(parts.tail.IsEmpty() ? m_KeyLayoutId.Des() : parts.tail);
            SetPage(m_CurrentPage);
        }
    }
}

// Without a layout the page is kept and no event is fired. An unchanged page name still fires, and
// "@LoadLayout" depends on that.
void KeyboardDataProvider::SetPage(const CStringA& page) {
    if (!m_Layout) return;
    m_CurrentPage = page;
    m_Changed.Fire(share<SceneDataProvider>(this));
}

void KeyboardDataProvider::EnableEdit() {
    if (IEditable* target = m_EditTarget.get()) target->Activate();
}

void KeyboardDataProvider::DisableEdit() {
    if (IEditable* target = m_EditTarget.get()) target->Deactivate();
}

}  // namespace mirel::tm
