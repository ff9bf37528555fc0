#pragma once
// tm::MessageBox: a dialog menu that shows a text and answers with one of two
// callbacks. Its look is an ordinary menu scene: the box fills the "Message"
// label, runs the scene script "ok_cancel" (both callbacks) or "ok" (OK only)
// so that the scene offers the right buttons, and answers the functors
// "OnOk" and "OnCancel" that the scene's buttons call.
//
//     tm::shared_ptr<tm::MessageBox> box =
//         tm::MessageBox::Create("UpdateQuestionBox.xml", tm::CString(u"Install now?"),
//                                tm::MakeStaticFunctor([] { Install(); }), tm::Functor());
//     if (!box) return;  // the application did not show it
//
// A box with a check box is made with the constructor, given its text, then
// pushed (PushDialog). The box closes before its callback runs. Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/Menus/Menu.h"

namespace mirel::tm {

class MessageBox : public Menu {
public:
    // Shows a new box on the scene file as a dialog; empty when the
    // application does not accept it. Either callback may be empty.
    static shared_ptr<MessageBox> Create(const TDesC8& sceneFile, const CString& message, const Functor& onOk,
                                         const Functor& onCancel);

    // A box not shown yet: a menu on the scene file without further name parts, parent or data.
    MessageBox(const TDesC8& sceneFile, const CString& message, const Functor& onOk, const Functor& onCancel);
    ~MessageBox() override;

    // The menu's reload, then the message, the buttons script and the check-box text.
    bool Reload(const SceneLoadContext& context) override;

    // "OnOk" and "OnCancel" (held weakly); any other name is the menu's.
    Functor GetFunctor(const TDesC8& name) override;
    using Menu::GetFunctor;

    // Written into "ChkText" of the check box "CheckBox" on the next reload; empty writes nothing.
    void SetCheckBoxText(const CString& text) { m_CheckBoxText = text; }
    const CString& GetCheckBoxText() const { return m_CheckBoxText; }
    const CString& GetMessage() const { return m_Message; }

    // The answers: the box leaves the stack when it is the top menu, then the callback runs.
    void OnOk();
    void OnCancel();

private:
    void Answer(Functor callback);

    CString m_Message;
    Functor m_OnOk;
    Functor m_OnCancel;
    CString m_CheckBoxText;
};
TM_TYPE_NAME("class tm::MessageBox", MessageBox)

}  // namespace mirel::tm
