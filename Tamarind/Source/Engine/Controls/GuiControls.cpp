/*
 * Turns Frame nodes of a scene into working buttons, check boxes and sliders. Create makes the
 * object and then calls Init, which stores the control in the frame's m_ControlObject and binds
 * the frame's scripts by name to functors; if Init fails, Create returns null. Pointer, focus and
 * key events then run those functors, and an event with no script bound runs nothing. CheckBox
 * builds on Button and swaps two children of a layout on each click. Slider turns the pointer
 * position into m_Value and places its thumb and value bar from it.
 */
#include "Engine/Controls/GuiControls.h"

#include "Core/Logger.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Input/FocusState.h"
#include "Engine/Input/Keys.h"
#include "Engine/Script/ScriptImpl.h"
#include "Graphics/LayoutEngine.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Script.h"

#include <algorithm>

namespace mirel::tm {

namespace {

constexpr const char* kSource = "Tamarind/Source/Engine/GuiControls";

void LogControl(const char* message, const char* function) {
    Logger::Instance().Write(1, message, function, kSource, 0);
}

// Scripts are optional, so an unset functor is skipped here rather than tested by each caller.
void Run(const Functor& functor) {
    if (functor) functor();
}

// Bit 0 of the running application's layout flags.
int32_t ApplicationMirrored() {
    IServiceProvider* services = GetApplicationServiceProvider();
    auto* application = FindService<IGuiApplication>(services);
    // Without a running application the layout counts as not mirrored.
    return application ? (application->GetLayoutFlags() & 1) : 0;
}

TVec3<float> Centre(const TBox3D<float>& box) {
    return {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
}

bool InsideXY(const TBox3D<float>& box, const TVec2<float>& point) {
    // Points on the edges count as inside.
    return point.x >= box.min.x && point.x <= box.max.x && point.y >= box.min.y && point.y <= box.max.y;
}

// The point relative to the box's minimum corner; inside set only within it.
bool LocalPointIn(const Frame* frame, const TVec2<float>& point, LocalPoint& local) {
    // Without a frame, local stays untouched. With one, x and y are written even for a point
    // outside, and inside is only ever set here, not cleared, so the caller must pass it in as
    // zero.
    if (!frame) return false;
    const TBox3D<float>& box = frame->GlobalBox;
    local.x = point.x - box.min.x;
    local.y = point.y - box.min.y;
    if (!InsideXY(box, point)) return false;
    local.inside = 1;
    return true;
}

TVec2<float> SizeXY(const Layout* layout) {
    // A missing part has size zero, which lets the slider do its sums without testing whether the
    // thumb or the offset exists.
    if (!layout) return {0.0f, 0.0f};
    return {layout->LocalBox.max.x - layout->LocalBox.min.x, layout->LocalBox.max.y - layout->LocalBox.min.y};
}

shared_ptr<Layout> FindLayout(const shared_ptr<BaseSGElement>& root, const TDesC8& name) {
    return SGConvert<Layout>(FindElementByName(root, name));
}

void RunLayouter(const shared_ptr<Layout>& layout) {
    // The layout's current LocalBox is the starting box, so callers that move a layout must write
    // LocalBox before they call this.
    LayouterVisitor layouter(layout->LocalBox, 1);
    layout->Accept(layouter);
}

// Value along one axis of the track lo..hi.
float AxisValue(float p, float lo, float hi) {
    // The bounds are sorted first because std::clamp requires its lower bound not to exceed the
    // upper one.
    const float clamped = std::clamp(p, std::min(lo, hi), std::max(lo, hi));
    // A point maps to its share of the track: p = 30 on 10..50 gives 20 / 40 = 0.5, and p = 70 is
    // first clamped to 50 and gives 1. The test also keeps a track of zero length out of the
    // division.
    if (hi > lo) return std::clamp((clamped - lo) / (hi - lo), 0.0f, 1.0f);
    return clamped - lo;
}

}  // namespace

// Decides focus for Button, Slider and Edit alike. The frame must be marked focusable and be
// enabled above zero; a frame with a recorded draw must also have been drawn in the counter's
// current frame, so one that has dropped off the screen can't take focus.
bool IsFrameFocusable(const Frame& frame) {
    if (!frame.m_Focusable || !(frame.m_Enabled > 0.0f)) return false;
    // With -1 in m_DrawnFrame the check against the counter is skipped, as it is when there is no
    // counter.
    if (frame.m_DrawnFrame == -1) return true;
    IFrameCounter* counter = frame.m_FrameCounter.get();
    if (!counter) return true;
    return counter->GetFrame() == frame.m_DrawnFrame;
}

// ---- Button ----

Button::Button(IControlEnvironment* controlEnvironment, const weak_ptr<IFocusEnvironment>& focusEnvironment)
    : m_ControlEnvironment(controlEnvironment), m_FocusEnvironment(focusEnvironment) {}

Button::~Button() = default;

// Returns null for a null node or one that is not a Frame.
shared_ptr<Button> Button::Create(IControlEnvironment* controlEnvironment,
                                  const weak_ptr<IFocusEnvironment>& focusEnvironment,
                                  const shared_ptr<IPermanentServiceProvider>& services,
                                  const shared_ptr<BaseSGElement>& node) {
    if (!node) return nullptr;
    shared_ptr<Button> button(new Button(controlEnvironment, focusEnvironment));
    if (!button->Init(node, services)) return nullptr;
    // Runs only after Init has succeeded, since m_Script and m_Frame are set there. It stands
    // outside Init because CheckBox calls Button::Init as the first part of its own setup.
    button->m_Script->RunScript(button->m_Frame->m_Scripts, "OnCreated");
    return button;
}

// Returns false only when the node is not a Frame. Everything after that test is optional: a frame
// without scripts still makes a valid button.
bool Button::Init(const shared_ptr<BaseSGElement>& node, const shared_ptr<IPermanentServiceProvider>& services) {
    // Read once here, so a later change of the application's flag does not reach a button that
    // already exists.
    m_Mirrored = ApplicationMirrored();
    m_Frame = SGConvert<Frame>(node);
    if (!m_Frame) return false;
    InitFocusShape();

    DataSource* servicesSource = FindService<DataSource>(services.get());
    // Puts the button's own data source and the one from the services behind one member, which is
    // what the script object is given. The pointers are weak, so the script does not keep the
    // button alive through them.
    m_ScriptDataSources.Set(weak_ptr<DataSource>(static_cast<DataSource*>(this)), weak_ptr<DataSource>(servicesSource));
    m_Script = shared_ptr<ScriptImpl>(
        new ScriptImpl(m_Frame, services, weak_ptr<DataSource>(static_cast<DataSource*>(&m_ScriptDataSources))));
    if (services)
        m_Script->m_Parent = weak_ptr<ScriptImpl>(FindService<ScriptImpl>(services.get()));

    // The two arrays are matched by index: a new event needs its functor and its name at the same
    // position in both.
    Functor* named[] = {&m_OnFocusOn, &m_OnFocusOff, &m_OnResetFocusOn, &m_OnResetFocusOff, &m_OnPressDown,
                        &m_OnPressUp, &m_OnInfo,     &m_OnMouseEnter,   &m_OnMouseExit};
    static const char* const kNames[] = {"OnFocusOn",   "OnFocusOff", "OnResetFocusOn", "OnResetFocusOff", "OnPressDown",
                                         "OnPressUp",   "OnInfo",     "OnMouseEnter",   "OnMouseExit"};
    for (const shared_ptr<scripts::Script>& script : m_Frame->m_Scripts) {
        if (!script) continue;
        const TDesC8 name = script->m_Name;
        Functor* target = nullptr;
        if (name == TDesC8("OnClick")) {
            // The click functor lives on the frame and not on the button, so OnClick and OnMouseUp
            // look for it there.
            target = &m_Frame->m_OnClick;
        } else {
            for (size_t i = 0; i < std::size(kNames) && !target; ++i)
                if (name == TDesC8(kNames[i])) target = named[i];
        }
        if (!target) {
            const KeyEventName key = ParseKeyEventName(name);
            // The kind is used as an index below, so a name that yields anything outside 0 to 2 is
            // skipped.
            if (key.kind < 0 || key.kind > 2) continue;
            // The unsigned comparison sends negative codes, as well as KeyAny and those above it,
            // to the any-key slot. The other codes get an entry in m_KeyHandlers, and DispatchKey
            // treats that entry alone as a claim on the key.
            target = uint32_t(key.code) >= uint32_t(KeyAny) ? &m_AnyKey[key.kind]
                                                            : &m_KeyHandlers[int32_t(key.code)].handlers[key.kind];
        }
        // MakeFunctor leaves a functor already set alone: the first script binds.
        m_Script->MakeFunctor(*target, *script);
    }
    m_Frame->m_ControlObject = weak_ptr<IClickable>(static_cast<IClickable*>(this));
    return true;
}

// Takes m_Name from the value of the single Modify statement in the "FocusShape" script. A missing
// script is fine and leaves m_Name alone; a script of another form also leaves it alone but is
// logged.
void Button::InitFocusShape() {
    const shared_ptr<scripts::Script> shape = scripts::FindScript(m_Frame->m_Scripts, "FocusShape");
    if (!shape) return;
    if (shape->m_Statements.size() == 1) {
        if (auto* modify = dynamic_cast<scripts::Modify*>(shape->m_Statements[0].get())) {
            m_Name = modify->m_Value;
            return;
        }
    }
    LogControl("Incorrect format of the 'FocusShape'", "tm::Button::InitFocusShape");
}

void Button::OnFocusOn() { Run(m_OnFocusOn); }
void Button::OnFocusOff() { Run(m_OnFocusOff); }
// Without a script of its own, a focus reset runs the ordinary focus script; the same goes for
// OnResetFocusOff.
void Button::OnResetFocusOn() { Run(m_OnResetFocusOn ? m_OnResetFocusOn : m_OnFocusOn); }
void Button::OnResetFocusOff() { Run(m_OnResetFocusOff ? m_OnResetFocusOff : m_OnFocusOff); }

void Button::OnClick() {
    if (m_Frame) Run(m_Frame->m_OnClick);
}

void Button::OnPressDown() {
    // Feedback comes before the script and is given even when no OnPressDown script is bound.
    if (m_ControlEnvironment) m_ControlEnvironment->ClickFeedback();
    Run(m_OnPressDown);
}

void Button::OnInfo() { Run(m_OnInfo); }

void Button::OnPressUp() {
    OnPressUpHook();
    Run(m_OnPressUp);
}

TVec3<float> Button::GetCenter() { return Centre(GetBox()); }
TBox3D<float> Button::GetBox() { return m_Frame ? m_Frame->GlobalBox : TBox3D<float>(); }
bool Button::IsFocusable() { return m_Frame && IsFrameFocusable(*m_Frame); }

// The event is an index from 0 to 2, the same kinds that Init binds. A key with its own entry wins
// over the any-key handler.
EEventResult Button::DispatchKey(int32_t event, EKeyCode key) {
    int32_t code = int32_t(key);
    // In a mirrored layout left and right trade places before the lookup, so scripts are written
    // for the unmirrored layout: a press of KeyRight runs the KeyLeft handler.
    if (m_Mirrored) {
        if (code == KeyLeft)
            code = KeyRight;
        else if (code == KeyRight)
            code = KeyLeft;
    }
    const auto entry = m_KeyHandlers.find(code);
    if (entry != m_KeyHandlers.end()) {
        // The entry may hold no handler for this event. The key still counts as handled and the
        // any-key handler is not tried, so a script for one kind of event claims the key for all
        // three.
        Run(entry->second.handlers[event]);
        return EventHandled;
    }
    if (!m_AnyKey[event]) return EventNotHandled;
    m_AnyKey[event]();
    return EventHandled;
}

bool Button::OnMouseDown(const TVec2<float>&, int32_t button) {
    // Other mouse buttons are accepted without any effect.
    if (button != 1) return true;
    // Focus moves only to a focusable button, but the press itself goes on either way.
    if (IFocusEnvironment* focus = m_FocusEnvironment.get(); focus && IsFocusable())
        focus->ResetFocus(share<Focusable>(this));
    OnPressDown();
    return true;
}

bool Button::OnMouseMove(const TVec2<float>&, int32_t) { return true; }

bool Button::OnMouseUp(const TVec2<float>&, int32_t button) {
    if (button != 1 || !m_Frame) return true;
    // Keeps the button alive while its scripts run (a script may remove it).
    const auto self = share<Button>(this);
    OnPressUpHook();
    OnClick();
    // On a mouse release the OnPressUp script stands in for a missing click script: with OnClick
    // bound, only OnClick runs. The frame is tested again because scripts have run since the first
    // test.
    if (m_Frame && !m_Frame->m_OnClick) Run(m_OnPressUp);
    return true;
}

bool Button::OnMouseEnter() {
    Run(m_OnMouseEnter);
    return true;
}

bool Button::OnMouseExit() {
    Run(m_OnMouseExit);
    return true;
}

bool Button::GetLocalPoint(const TVec2<float>& point, LocalPoint& local) {
    return LocalPointIn(m_Frame.get(), point, local);
}

// Looks up a script by a name such as "Script:Open", which finds the frame's script "Open". A new
// functor is made on each call, and a name without the prefix or without a matching script gives
// an empty one.
Functor Button::GetFunctor(const TDesC8& name) {
    static constexpr TDesC8 kPrefix("Script:");
    if (!m_Frame || !m_Script || !name.StartsWith(kPrefix)) return nullptr;
    const shared_ptr<scripts::Script> script = scripts::FindScript(m_Frame->m_Scripts, name.Mid(kPrefix.Length()));
    if (!script) return nullptr;
    Functor functor;
    m_Script->MakeFunctor(functor, *script);
    return functor;
}

// ---- CheckBox ----

CheckBox::~CheckBox() = default;

shared_ptr<CheckBox> CheckBox::Create(IControlEnvironment* controlEnvironment,
                                      const weak_ptr<IFocusEnvironment>& focusEnvironment,
                                      const shared_ptr<IPermanentServiceProvider>& services,
                                      const shared_ptr<BaseSGElement>& node, int32_t initialState) {
    if (!node) return nullptr;
    shared_ptr<CheckBox> box(new CheckBox(controlEnvironment, focusEnvironment));
    if (!box->Init(node, services, initialState)) return nullptr;
    return box;
}

// Needs a layout named "State" whose first two children exist: the first is shown when the box is
// on, the second when it is off.
bool CheckBox::Init(const shared_ptr<BaseSGElement>& node, const shared_ptr<IPermanentServiceProvider>& services,
                    int32_t initialState) {
    if (!Button::Init(node, services)) return false;
    m_Script->GetScriptFunctor(m_Frame->m_Scripts, m_OnClickOn, "OnClickOn");
    m_Script->GetScriptFunctor(m_Frame->m_Scripts, m_OnClickOff, "OnClickOff");
    m_State = FindLayout(m_Frame, "State");
    if (m_State && m_State->m_Children.size() >= 2 && m_State->m_Children[0] && m_State->m_Children[1]) {
        // A state of 1 gives the children 1 and 0, and a state of 0 gives them 0 and 1.
        m_State->m_Children[0]->m_Enabled = float(initialState);
        m_State->m_Children[1]->m_Enabled = initialState == 0 ? 1.0f : 0.0f;
        return true;
    }
    m_State = nullptr;
    // Button::Init has already stored this control in the frame, so a failed check box has to take
    // itself out again.
    m_Frame->m_ControlObject.reset();
    return false;
}

void CheckBox::OnClick() {
    bool on = false;
    if (m_State) {
        // Init keeps m_State only when both children exist, so they are used here without a test.
        // Code that removes children from that layout later would break this.
        BaseSGElement& first = *m_State->m_Children[0];
        BaseSGElement& second = *m_State->m_Children[1];
        first.m_Enabled = first.m_Enabled == 0.0f ? 1.0f : 0.0f;
        // The second child is derived from the new value of the first, which keeps exactly one of
        // the two enabled.
        second.m_Enabled = first.m_Enabled == 0.0f ? 1.0f : 0.0f;
        RunLayouter(m_State);
        on = first.m_Enabled != 0.0f;
    }
    // The script for the new state takes the place of the plain click script. Button::OnClick runs
    // only when that state has no script of its own.
    if (on && m_OnClickOn) {
        m_OnClickOn();
        return;
    }
    if (!on && m_OnClickOff) {
        m_OnClickOff();
        return;
    }
    Button::OnClick();
}

// ---- Slider ----

Slider::Slider(IControlEnvironment* controlEnvironment, const weak_ptr<IFocusEnvironment>& focusEnvironment,
               int32_t orientation)
    : m_Orientation(orientation), m_ControlEnvironment(controlEnvironment), m_FocusEnvironment(focusEnvironment) {}

Slider::~Slider() = default;

shared_ptr<Slider> Slider::Create(IControlEnvironment* controlEnvironment,
                                  const weak_ptr<IFocusEnvironment>& focusEnvironment,
                                  const shared_ptr<IPermanentServiceProvider>& services,
                                  const shared_ptr<BaseSGElement>& node, int32_t orientation) {
    if (!node) {
        LogControl("The slider can't be created, the base control is empty", "tm::Slider::Create");
        return nullptr;
    }
    shared_ptr<Slider> slider(new Slider(controlEnvironment, focusEnvironment, orientation));
    if (!slider->Init(node, services)) return nullptr;
    return slider;
}

// Only the Frame itself is required. The parts named "Slider", "Offset" and "Value" may be
// missing, and the methods below handle each of them being null.
bool Slider::Init(const shared_ptr<BaseSGElement>& node, const shared_ptr<IPermanentServiceProvider>& services) {
    m_Frame = SGConvert<Frame>(node);
    if (!m_Frame) {
        LogControl("Invalid struct of the slider's scene", "tm::Slider::Init");
        LogControl("Root of scene must be a 'Frame' node", "tm::Slider::Init");
        return false;
    }
    const shared_ptr<BaseSGElement> content(m_Frame->m_Content);
    m_Thumb = FindLayout(content, "Slider");
    m_Offset = FindLayout(content, "Offset");
    m_ValueBar = FindLayout(content, "Value");
    m_Frame->m_ControlObject = weak_ptr<IClickable>(static_cast<IClickable*>(this));
    m_Script = shared_ptr<ScriptImpl>(new ScriptImpl(m_Frame, services));
    const scripts::Scripts& frameScripts = m_Frame->m_Scripts;
    m_Script->GetScriptFunctor(frameScripts, m_OnFocusOn, "OnFocusOn");
    m_Script->GetScriptFunctor(frameScripts, m_OnFocusOff, "OnFocusOff");
    m_Script->GetScriptFunctor(frameScripts, m_OnPressDown, "OnPressDown");
    m_Script->GetScriptFunctor(frameScripts, m_OnPressUp, "OnPressUp");
    m_Script->GetScriptFunctor(frameScripts, m_OnInfo, "OnInfo");
    return true;
}

void Slider::OnFocusOn() {
    if (IsFocusable()) Run(m_OnFocusOn);
}

void Slider::OnFocusOff() {
    if (IsFocusable()) Run(m_OnFocusOff);
}

TBox3D<float> Slider::GetBox() {
    // Focus follows the thumb unless kFrameFocusBox is set or there is no thumb; then the whole
    // frame is the box.
    if ((m_Flags & kFrameFocusBox) || !m_Thumb) return m_Frame ? m_Frame->GlobalBox : TBox3D<float>();
    return m_Thumb->GlobalBox;
}

TVec3<float> Slider::GetCenter() { return Centre(GetBox()); }
bool Slider::IsFocusable() { return m_Frame && IsFrameFocusable(*m_Frame); }

void Slider::RunCallback(Callback& callback) {
    if (callback) callback(share<Slider>(this));
}

bool Slider::OnMouseDown(const TVec2<float>& point, int32_t) {
    // Holds the slider until the method returns, since a callback or script may drop the last
    // other reference to it.
    const auto self = share<Slider>(this);
    if (m_Thumb) {
        if (IFocusEnvironment* focus = m_FocusEnvironment.get()) focus->ResetFocus(share<Focusable>(this));
        // The value is set before the callbacks, so both of them already read the new m_Value.
        // m_OnBegin comes before the first m_OnChange, and OnMouseUp closes the sequence with
        // m_OnEnd.
        SetValueFromPoint(point);
    }
    RunCallback(m_OnBegin);
    RunCallback(m_OnChange);
    Run(m_OnPressDown);
    return true;
}

bool Slider::OnMouseMove(const TVec2<float>& point, int32_t) {
    const auto self = share<Slider>(this);
    if (m_Thumb) SetValueFromPoint(point);
    RunCallback(m_OnChange);
    return true;
}

bool Slider::OnMouseUp(const TVec2<float>& point, int32_t) {
    const auto self = share<Slider>(this);
    // The menu hands the release point relative to the frame's minimum corner
    // (GetLocalPoint); bring it back into the global box space of the press.
    if (m_Thumb && m_Frame)
        SetValueFromPoint({point.x + m_Frame->GlobalBox.min.x, point.y + m_Frame->GlobalBox.min.y});
    RunCallback(m_OnChange);
    RunCallback(m_OnEnd);
    return true;
}

bool Slider::ContainsPoint(const TVec2<float>& point) {
    if ((m_Flags & kThumbHitOnly) && m_Thumb) return InsideXY(m_Thumb->GlobalBox, point);
    // Without kThumbHitOnly this accepts every point and does not look at the frame's box.
    return true;
}

bool Slider::GetLocalPoint(const TVec2<float>& point, LocalPoint& local) {
    return LocalPointIn(m_Frame.get(), point, local);
}

// Expects a point in global box space. The track is the frame's box less the size of the offset
// layout at each end, and both axes are computed whatever the orientation; ApplyValue picks the
// ones that count.
void Slider::SetValueFromPoint(const TVec2<float>& point) {
    if (!m_Frame) return;
    const TVec2<float> offset = SizeXY(m_Offset.get());
    const TBox3D<float>& box = m_Frame->GlobalBox;
    m_Value.x = AxisValue(point.x, box.min.x + offset.x, box.max.x - offset.x);
    m_Value.y = AxisValue(point.y, box.min.y + offset.y, box.max.y - offset.y);
    ApplyValue();
}

void Slider::ApplyValue() {
    if (!m_Frame) return;
    const TVec3<float> frame = m_Frame->GetSize();
    const TVec2<float> thumb = SizeXY(m_Thumb.get());
    const TVec2<float> offset = SizeXY(m_Offset.get());
    const bool alongX = m_Orientation == kHorizontal || m_Orientation == kBoth;
    const bool alongY = m_Orientation == kVertical || m_Orientation == kBoth;
    // The free path is the frame less the thumb and both offsets. With a frame of 200, an offset
    // of 10 and a thumb of 20, a pointer at 100 gives (100 - 10) / 180 = 0.5 and x = 10 + 160 *
    // 0.5 = 90. The thumb then covers 90 to 110, centred on the pointer. An axis that does not
    // slide stays at the offset.
    const float x = offset.x + (alongX ? (frame.x - thumb.x - 2.0f * offset.x) * m_Value.x : 0.0f);
    const float y = offset.y + (alongY ? (frame.y - thumb.y - 2.0f * offset.y) * m_Value.y : 0.0f);
    if (m_Thumb) m_Thumb->LocalBox = TBox3D<float>({x, y, 0.0f}, {x + thumb.x, y + thumb.y, 0.0f});
    if (!m_ValueBar) return;
    // Starts from the bar's present box, so an axis the slider does not move along keeps its
    // edges. On a sliding axis the bar runs from the offset to the thumb's near edge.
    TBox3D<float> bar = m_ValueBar->LocalBox;
    if (alongX) {
        bar.min.x = offset.x;
        bar.max.x = x;
    }
    if (alongY) {
        bar.min.y = offset.y;
        bar.max.y = y;
    }
    m_ValueBar->LocalBox = bar;
    // The same edges are written to Box as to LocalBox, so that the two descriptions of the bar
    // agree when the layouter runs.
    VolumeBox& target = m_ValueBar->Box;
    target.MinX = {bar.min.x, 0};
    target.MinY = {bar.min.y, 0};
    target.MinZ = {bar.min.z, 0};
    target.MaxX = {bar.max.x, 0};
    target.MaxY = {bar.max.y, 0};
    target.MaxZ = {bar.max.z, 0};
    RunLayouter(m_ValueBar);
}

}  // namespace mirel::tm
