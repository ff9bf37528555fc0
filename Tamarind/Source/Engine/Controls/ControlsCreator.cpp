/*
 * Turns the control text of scene frames into live controls and takes them out again. A walk
 * started by Run parses the m_Control of the frames it visits, creates the matching control, files
 * it in the ControlContainer's list for its kind and, when focusable, in the focus container. The
 * remover walks frames too, running a script before a button or check box leaves those lists. A
 * third visitor marks frames with a stamp. The container's environments and services are passed to
 * the new controls, so they must be in place before the walk.
 */
#include "Engine/Controls/ControlsCreator.h"

#include "Core/TextView.h"
#include "Engine/Controls/ControlContainer.h"
#include "Engine/Controls/GuiControls.h"
#include "Engine/Controls/GuiEdit.h"
#include "Engine/Input/FocusMap.h"
#include "Engine/Input/FocusState.h"
#include "Engine/Script/ScriptImpl.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/FrameCounter.h"

#include <algorithm>
#include <vector>

namespace mirel::tm {

namespace {

// The control text cut into its kind and options.
struct ControlText {
    TDesC8 kind;
    bool focusable = true;
    bool inactive = false;
    uint32_t numbers[2] = {0, 0};
    int32_t numberCount = 0;
};

// The first token is the kind, and options may follow in any order. For example, "edit,2,16" gives
// kind edit with numbers 2 and 16, and "button,inactive" gives kind button with inactive set and
// no numbers. Once two numbers are stored, further ones are skipped.
ControlText ParseControlText(const TDesC8& text) {
    ControlText parsed;
    Tokenizer tokens(text, ',');
    if (!tokens.Next()) return parsed;
    parsed.kind = tokens.Token();
    while (tokens.Next()) {
        const TDesC8& token = tokens.Token();
        if (token == TDesC8("no_focusable")) {
            parsed.focusable = false;
        } else if (token == TDesC8("inactive")) {
            parsed.inactive = true;
        } else if (parsed.numberCount < 2) {
            parsed.numbers[parsed.numberCount++] = ParseUInt(token, 10);
        }
    }
    return parsed;
}

// Caps instead of wrapping: 4294967295 becomes 2147483647, where a bare cast would give -1.
int32_t AsInt(uint32_t value) { return int32_t(std::min<uint32_t>(value, 0x7FFFFFFF)); }

// Takes the first control of the list whose frame is `frame` out of the list
// and the focus container, after its "OnRemoveProcess" script ran.
void RemoveButtonOf(std::vector<shared_ptr<Focusable>>& list, Frame& frame, IFocusContainer* focusContainer) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        auto* button = dynamic_cast<Button*>(it->get());
        if (!button || button->GetFrame().get() != &frame) continue;
        // Held: the script or the focus container may drop other references.
        const shared_ptr<Focusable> control = *it;
        // Runs while the control is still in the list and the focus container, so the script sees
        // the state before removal. The loop's iterator is not used after this, as the script may
        // have changed the vector.
        if (const shared_ptr<ScriptImpl> script = button->GetScript())
            script->RunScript(frame.m_Scripts, "OnRemoveProcess");
        if (focusContainer) focusContainer->Remove(control);
        // Found again: the script may have changed the list.
        const auto found = std::find(list.begin(), list.end(), control);
        if (found != list.end()) list.erase(found);
        return;
    }
}

}  // namespace

// ---- ControlsCreator ----

ControlsCreator::ControlsCreator(ControlContainer& container, IFocusContainer* focusContainer)
    : m_Container(container), m_Services(container.m_Services), m_FocusContainer(focusContainer) {
    OnlyEnabled = true;
}

void ControlsCreator::Run(ControlContainer& container, const shared_ptr<BaseSGElement>& root,
                          IFocusContainer* focusContainer) {
    // The root is tested here, before a visitor is made. The comparison is negated, so a NaN
    // counts as disabled just as zero does.
    if (!root || !(root->m_Enabled > 0.0f)) return;
    ControlsCreator creator(container, focusContainer);
    root->Accept(creator);
}

void ControlsCreator::VisitFrame(Frame& frame) {
    // The frame's own control is made before its content is walked, so it stands ahead of inner
    // controls of the same kind in their list.
    if (!frame.m_Control.IsEmpty()) MakeControl(frame);
    if (const shared_ptr<Layout> content = frame.m_Content) content->Accept(*this);
}

void ControlsCreator::MakeControl(Frame& frame) {
    auto* counter = FindService<IFrameCounter>(m_Services.get());
    frame.m_FrameCounter = weak_ptr<IFrameCounter>(counter);
    frame.m_Focusable = 1;

    // Emptied, so that a second walk over the scene makes nothing new.
    const CStringA text = std::move(frame.m_Control);
    // A moved-from string need not be empty, so the text is cleared explicitly.
    frame.m_Control = CStringA();
    const ControlText parsed = ParseControlText(text.Des());
    if (!parsed.focusable) frame.m_Focusable = 0;

    IControlEnvironment* environment = m_Container.m_ControlEnvironment;
    const weak_ptr<IFocusEnvironment>& focus = m_Container.m_FocusEnvironment;
    const shared_ptr<BaseSGElement> node(&frame);
    const TDesC8& kind = parsed.kind;

    shared_ptr<Focusable> control;
    std::vector<shared_ptr<Focusable>>* list = nullptr;
    if (kind == TDesC8("button")) {
        if (shared_ptr<Button> button = Button::Create(environment, focus, m_Services, node)) {
            // The pointer no longer reaches an inactive button; keys and focus still do.
            if (parsed.inactive) frame.m_ControlObject = GetEmptyClickable();
            control = button;
        }
        // Set even when creation failed; the null check further down ends such a case before the
        // list is used.
        list = &m_Container.m_Buttons;
    } else if (kind == TDesC8("edit")) {
        if (shared_ptr<Edit> edit = Edit::Create(environment, focus, m_Services, node)) {
            if (parsed.numberCount >= 1) edit->SetEditFlags(AsInt(parsed.numbers[0]));
            if (parsed.numberCount >= 2) edit->SetMaxLength(AsInt(parsed.numbers[1]));
            control = edit;
        }
        list = &m_Container.m_Edits;
    } else if (kind == TDesC8("static")) {
        // A static frame gets just the empty clickable: no control enters a list or the focus
        // container.
        frame.m_ControlObject = GetEmptyClickable();
        return;
    } else if (kind == TDesC8("checkbox")) {
        const int32_t state = parsed.numberCount >= 1 ? AsInt(parsed.numbers[0]) : 0;
        control = CheckBox::Create(environment, focus, m_Services, node, state);
        list = &m_Container.m_CheckBoxes;
    } else {
        // -1 stands for no slider at all, so an unknown kind ends below without a control, its
        // text already emptied.
        int32_t orientation = -1;
        if (kind == TDesC8("vertical_slider"))
            orientation = Slider::kVertical;
        else if (kind == TDesC8("horizontal_slider"))
            orientation = Slider::kHorizontal;
        else if (kind == TDesC8("slider"))
            orientation = Slider::kBoth;
        if (orientation < 0) return;
        if (shared_ptr<Slider> slider = Slider::Create(environment, focus, m_Services, node, orientation)) {
            if (parsed.numberCount >= 1) slider->m_Flags = AsInt(parsed.numbers[0]);
            control = slider;
        }
        list = &m_Container.m_Sliders;
    }
    if (!control) return;
    list->push_back(control);
    // A no_focusable control is still in its list and can be found there; only the focus container
    // goes without it.
    if (frame.m_Focusable && m_FocusContainer) m_FocusContainer->Add(control);
}

// ---- ControlsRemover ----

ControlsRemover::ControlsRemover(ControlContainer& container, IFocusContainer* focusContainer)
    : m_Container(container), m_FocusContainer(focusContainer) {}

void ControlsRemover::VisitFrame(Frame& frame) {
    // Held: a remove script may drop the scene's last reference to the frame.
    const shared_ptr<BaseSGElement> hold(&frame);
    RemoveButtonOf(m_Container.m_Buttons, frame, m_FocusContainer);
    RemoveButtonOf(m_Container.m_CheckBoxes, frame, m_FocusContainer);
    // Read after the scripts have run, so the walk goes on into the content the frame has by then.
    if (const shared_ptr<Layout> content = frame.m_Content) content->Accept(*this);
}

// ---- FocusableVisitor ----

FocusableVisitor::FocusableVisitor(int32_t stamp) : m_Stamp(stamp) { OnlyEnabled = true; }

// Stamps the frame itself and, unlike the two visitors above, does not go on into m_Content from
// here.
void FocusableVisitor::VisitFrame(Frame& frame) { frame.m_DrawnFrame = m_Stamp; }

}  // namespace mirel::tm
