#pragma once
// The simple controls of a menu, each a frame of the menu's scene: tm::Button
// (focus, Enter and pointer clicks, scripts under fixed handler names),
// tm::CheckBox (a button whose "State" layout shows the on or the off look)
// and tm::Slider (a thumb placed under the pointer; value x and y in [0, 1]).
//
//     tm::shared_ptr<tm::Button> ok = tm::Button::Create(controlEnvironment, focusEnvironment, services, okFrame);
//     tm::shared_ptr<tm::Slider> volume = tm::Slider::Create(controlEnvironment, focusEnvironment, services, frame, 1);
//     volume->SetChangeCallback(tm::MakeStaticFunction<void, tm::shared_ptr<tm::Slider>>(
//         [](tm::shared_ptr<tm::Slider>) { /* the value changed */ }));
//
// Main thread only.

#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/Types.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ProxyProviders.h"
#include "Engine/Input/FocusMap.h"
#include "SceneGraph/Clickable.h"

#include <cstdint>
#include <map>

namespace mirel::tm {

class BaseSGElement;
class Frame;
class IControlEnvironment;
class IFocusEnvironment;
class Layout;
class ScriptImpl;

// The focusability test the controls share: the frame's focusable flag, its
// Enabled above 0, and its visit stamp matching the frame counter (when both
// are known).
bool IsFrameFocusable(const Frame& frame);

class Button : public Focusable, public IClickable, public DataSource {
public:
    // Empty without a node or when the node is no frame; runs the frame's
    // "OnCreated" script on success.
    static shared_ptr<Button> Create(IControlEnvironment* controlEnvironment,
                                     const weak_ptr<IFocusEnvironment>& focusEnvironment,
                                     const shared_ptr<IPermanentServiceProvider>& services,
                                     const shared_ptr<BaseSGElement>& node);
    ~Button() override;

    using Focusable::GetWeakSelfHolder;

    void OnFocusOn() override;
    void OnFocusOff() override;
    void OnResetFocusOn() override;
    void OnResetFocusOff() override;
    void OnClick() override;
    void OnPressDown() override;
    void OnInfo() override;
    void OnPressUp() override;
    TVec3<float> GetCenter() override;
    TBox3D<float> GetBox() override;
    bool IsFocusable() override;

    EEventResult OnKeyDown(EKeyCode key) override { return DispatchKey(0, key); }
    EEventResult OnKeyUp(EKeyCode key) override { return DispatchKey(1, key); }
    EEventResult OnKeyPress(EKeyCode key) override { return DispatchKey(2, key); }

    bool OnMouseDown(const TVec2<float>& point, int32_t button) override;
    bool OnMouseMove(const TVec2<float>& point, int32_t button) override;
    bool OnMouseUp(const TVec2<float>& point, int32_t button) override;
    bool OnMouseEnter() override;
    bool OnMouseExit() override;
    bool GetLocalPoint(const TVec2<float>& point, LocalPoint& local) override;

    // "Script:" and a script name of the frame: a functor running it; else empty.
    using DataSource::GetFunctor;
    Functor GetFunctor(const TDesC8& name) override;

    const shared_ptr<Frame>& GetFrame() const { return m_Frame; }
    const shared_ptr<ScriptImpl>& GetScript() const { return m_Script; }

protected:
    Button(IControlEnvironment* controlEnvironment, const weak_ptr<IFocusEnvironment>& focusEnvironment);
    bool Init(const shared_ptr<BaseSGElement>& node, const shared_ptr<IPermanentServiceProvider>& services);
    void InitFocusShape();
    // Runs before the press-up handler; does nothing here.
    virtual void OnPressUpHook() {}
    // Event 0 down, 1 up, 2 press.
    EEventResult DispatchKey(int32_t event, EKeyCode key);

    struct KeyHandlers {
        Functor handlers[3];
    };

    IControlEnvironment* m_ControlEnvironment;
    weak_ptr<IFocusEnvironment> m_FocusEnvironment;
    shared_ptr<Frame> m_Frame;
    shared_ptr<ScriptImpl> m_Script;
    Functor m_OnFocusOn;
    Functor m_OnFocusOff;
    Functor m_OnResetFocusOn;
    Functor m_OnResetFocusOff;
    Functor m_OnPressDown;
    Functor m_OnPressUp;
    Functor m_OnInfo;
    Functor m_OnMouseEnter;
    Functor m_OnMouseExit;
    Functor m_AnyKey[3];
    int32_t m_Mirrored = 0;
    std::map<int32_t, KeyHandlers> m_KeyHandlers;
    PairDataSources m_ScriptDataSources;
};

class CheckBox final : public Button {
public:
    // Empty unless the frame holds a "State" layout of at least two children.
    static shared_ptr<CheckBox> Create(IControlEnvironment* controlEnvironment,
                                       const weak_ptr<IFocusEnvironment>& focusEnvironment,
                                       const shared_ptr<IPermanentServiceProvider>& services,
                                       const shared_ptr<BaseSGElement>& node, int32_t initialState);
    ~CheckBox() override;

    // Flips the state, then runs OnClickOn or OnClickOff, else the frame's "OnClick".
    void OnClick() override;

private:
    using Button::Button;
    bool Init(const shared_ptr<BaseSGElement>& node, const shared_ptr<IPermanentServiceProvider>& services,
              int32_t initialState);

    shared_ptr<Layout> m_State;
    Functor m_OnClickOn;
    Functor m_OnClickOff;
};

class Slider final : public Focusable, public IClickable {
public:
    using Callback = Function<void, shared_ptr<Slider>>;

    enum : int32_t { kVertical = 0, kHorizontal = 1, kBoth = 2 };
    enum : int32_t { kThumbHitOnly = 0x20, kFrameFocusBox = 0x80 };

    // Logs and answers empty without a node or when the node is no frame.
    static shared_ptr<Slider> Create(IControlEnvironment* controlEnvironment,
                                     const weak_ptr<IFocusEnvironment>& focusEnvironment,
                                     const shared_ptr<IPermanentServiceProvider>& services,
                                     const shared_ptr<BaseSGElement>& node, int32_t orientation);
    ~Slider() override;

    using Focusable::GetWeakSelfHolder;

    void OnFocusOn() override;
    void OnFocusOff() override;
    void OnResetFocusOn() override { OnFocusOn(); }
    void OnResetFocusOff() override { OnFocusOff(); }
    TVec3<float> GetCenter() override;
    TBox3D<float> GetBox() override;
    bool IsFocusable() override;

    // The slider takes no keys.
    EEventResult OnKeyDown(EKeyCode) override { return EventNotHandled; }
    EEventResult OnKeyUp(EKeyCode) override { return EventNotHandled; }
    EEventResult OnKeyPress(EKeyCode) override { return EventNotHandled; }

    bool OnMouseDown(const TVec2<float>& point, int32_t button) override;
    bool OnMouseMove(const TVec2<float>& point, int32_t button) override;
    bool OnMouseUp(const TVec2<float>& point, int32_t button) override;
    bool ContainsPoint(const TVec2<float>& point) override;
    bool OnMouseEnter() override { return false; }
    bool OnMouseExit() override { return false; }
    bool GetLocalPoint(const TVec2<float>& point, LocalPoint& local) override;

    // The owner's callbacks, each given the slider; called on the main thread.
    void SetChangeCallback(Callback callback) { m_OnChange = std::move(callback); }
    void SetBeginCallback(Callback callback) { m_OnBegin = std::move(callback); }
    void SetEndCallback(Callback callback) { m_OnEnd = std::move(callback); }
    // The component's control update keeps the fit state (1 fits, 2 does not).
    void SetContentFitHandler(Functor handler) { m_OnContentFit = std::move(handler); }
    const Functor& GetContentFitHandler() const { return m_OnContentFit; }

    // Places the value from a point in the frame's global box space.
    void SetValueFromPoint(const TVec2<float>& point);
    // Moves the thumb and stretches the value bar to the current value.
    void ApplyValue();

    const shared_ptr<Frame>& GetFrame() const { return m_Frame; }

    shared_ptr<Layout> m_Thumb;
    shared_ptr<Layout> m_Offset;
    shared_ptr<Layout> m_ValueBar;
    int32_t m_Orientation = kHorizontal;
    TVec2<float> m_Value;
    int32_t m_Flags = 0;
    int32_t m_ContentFitState = 0;

private:
    Slider(IControlEnvironment* controlEnvironment, const weak_ptr<IFocusEnvironment>& focusEnvironment,
           int32_t orientation);
    bool Init(const shared_ptr<BaseSGElement>& node, const shared_ptr<IPermanentServiceProvider>& services);
    void RunCallback(Callback& callback);

    shared_ptr<Frame> m_Frame;
    IControlEnvironment* m_ControlEnvironment;
    weak_ptr<IFocusEnvironment> m_FocusEnvironment;
    Callback m_OnChange;
    Callback m_OnBegin;
    Callback m_OnEnd;
    shared_ptr<ScriptImpl> m_Script;
    Functor m_OnFocusOn;
    Functor m_OnFocusOff;
    Functor m_OnPressDown;
    Functor m_OnPressUp;
    Functor m_OnInfo;
    Functor m_OnContentFit;
};

}  // namespace mirel::tm
