/*
 * Shows a dialog with a message and runs the caller's callback for the chosen answer. Create
 * pushes the box, Reload writes the texts into the loaded scene, and GetFunctor connects the
 * scene's handler names to OnOk and OnCancel. Both go through Answer, which closes the box first.
 */
#include "Engine/Controls/GuiMessageBox.h"

#include "Core/ServiceProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Controls/ControlContainer.h"
#include "Engine/Controls/GuiControls.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Transitions/TransitionEffect.h"
#include "Graphics/ElementText.h"
#include "SceneGraph/Frame.h"

namespace mirel::tm {

namespace {

IGuiApplication* Application() {
    IServiceProvider* services = GetApplicationServiceProvider();
    return FindService<IGuiApplication>(services);
}

}  // namespace

// Null means that the dialog could not be pushed; neither callback has been run by this function
// then.
shared_ptr<MessageBox> MessageBox::Create(const TDesC8& sceneFile, const CString& message, const Functor& onOk,
                                          const Functor& onCancel) {
    shared_ptr<MessageBox> box(new MessageBox(sceneFile, message, onOk, onCancel));
    if (!box->PushDialog(nullptr)) return nullptr;
    return box;
}

MessageBox::MessageBox(const TDesC8& sceneFile, const CString& message, const Functor& onOk, const Functor& onCancel)
    : Menu(sceneFile), m_Message(message), m_OnOk(onOk), m_OnCancel(onCancel) {}

MessageBox::~MessageBox() = default;

bool MessageBox::Reload(const SceneLoadContext& context) {
    // The base class goes first, since the scene, its texts and its controls are looked up
    // afterwards.
    if (!Menu::Reload(context)) return false;
    const shared_ptr<BaseSGElement> scene(GetMenuInfo());
    SetElementText(scene, "Message", m_Message);
    // Without an OK callback neither script is applied, even if a cancel callback is set.
    if (m_OnOk) ApplyScript(m_OnCancel ? TDesC8("ok_cancel") : TDesC8("ok"));
    if (!m_CheckBoxText.IsEmpty()) {
        const shared_ptr<Focusable> control = FindControl("CheckBox");
        if (auto* box = dynamic_cast<CheckBox*>(control.get()))
            SetElementText(shared_ptr<BaseSGElement>(box->GetFrame()), "ChkText", m_CheckBoxText);
    }
    return true;
}

Functor MessageBox::GetFunctor(const TDesC8& name) {
    // Bound weakly, so the scene's functors do not keep the box that owns them alive.
    if (name == TDesC8("OnOk")) return MakeWeakMemberFunctor(weak_ptr<MessageBox>(this), &MessageBox::OnOk);
    if (name == TDesC8("OnCancel")) return MakeWeakMemberFunctor(weak_ptr<MessageBox>(this), &MessageBox::OnCancel);
    return Menu::GetFunctor(name);
}

void MessageBox::OnOk() { Answer(m_OnOk); }

void MessageBox::OnCancel() { Answer(m_OnCancel); }

void MessageBox::Answer(Functor callback) {
    // Closing the box may release it: it and the callback are held to the end.
    const auto self = share<MessageBox>(this);
    // CloseTop acts on the top menu, so it is called just when that is this box. The callback
    // follows in either case, and coming last it can open another menu without having it closed
    // here.
    if (IGuiApplication* application = Application())
        if (application->GetTopMenu().get() == static_cast<Menu*>(this)) application->CloseTop();
    if (callback) callback();
}

}  // namespace mirel::tm
