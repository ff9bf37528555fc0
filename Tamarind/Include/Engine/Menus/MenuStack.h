#pragma once
// tm::MenuStack: the open menus. One base menu (the current screen), dialogs
// stacked over it and a history of earlier screens that spores re-create.
// The application performs its menu operations through it; it routes keys and
// pointer events to the top menu and draws once per frame, skipping the frames
// that change nothing: a frame changed something when the pre-draw's
// fingerprint of what the scene shows differs from the frame before, when the
// picture revision of Graphics/PictureChanges.h moved (textures, vertices,
// video frames, window exposure) or while a transition effect runs. Where the
// renderer's buffers come back with older pictures (Renderer::KeepsOlderBuffers)
// an animator's report of a change counts too, and drawing stops only once
// three frames in a row changed nothing:
//
//     tm::shared_ptr<tm::MenuStack> stack(new tm::MenuStack);
//     stack->PushMenu(menu, nullptr);   // the empty transition
//     stack->Draw();                    // once per frame
//     stack->CloseTop();                // back to the previous screen
//
// Keys after a close: strokes that reach the stack after CloseTop were
// pressed before the viewer saw the screen under the closed menu. Until that
// screen has been drawn (kDropFrames frame passes), every key stroke is
// dropped; a key held down at the close loses its repeats and its release.
// After a close that no key made (a film that ended, a dialog that closed
// itself) the run of strokes that the closed menu was getting, each within
// kKeyRunGapMs of the one before, is dropped to its end as well; a menu
// that got no stroke (a page that left as soon as it was handed on) leaves
// none. A menu opened meanwhile takes the keys again.
//
// The stack reaches the application through the process-wide service
// pointer (load context, resolution, renderer, transition effects).
//
// tm::DefaultMenuContainerSpore holds a live menu for the history when the
// menu gives no spore of its own ("DefaultMenuContainerSpore", registered by
// class name).
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Engine/Input/Keys.h"
#include "Engine/Menus/MenuSpore.h"
#include "SceneGraph/Clickable.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace mirel::tm {

class BaseSGElement;
class Camera;
class Group;
class IGuiApplication;
class Menu;
class PredrawerVisitor;
struct PredrawParams;
class SceneDataProvider;
class TransitionEffect;
class TransitionEffectFactory;
class Transform;

class DefaultMenuContainerSpore : public MenuSpore {
public:
    DefaultMenuContainerSpore();
    explicit DefaultMenuContainerSpore(shared_ptr<Menu> menu);
    // Out of line: the menu is incomplete here.
    DefaultMenuContainerSpore(const DefaultMenuContainerSpore& other);
    DefaultMenuContainerSpore& operator=(const DefaultMenuContainerSpore& other);
    ~DefaultMenuContainerSpore() override;

    bool IsPersistent() override { return true; }
    // The held menu itself.
    shared_ptr<Menu> Create() override;
    TDesC8 GetClassName() const override { return "DefaultMenuContainerSpore"; }
    const TypeDesc* GetType() const override;
    // Nothing is serialized.
    void Serialize(ISerializator&) override {}

    shared_ptr<Menu> m_Menu;
};
TM_TYPE_NAME("class tm::DefaultMenuContainerSpore", DefaultMenuContainerSpore)

class MenuStack : public Referenced, public IKeyable, public IMouse {
public:
    using HistoryEntry = std::pair<shared_ptr<MenuSpore>, shared_ptr<TransitionEffectFactory>>;

    // Frame passes after a close during which key strokes are dropped: the
    // first draws the screen under the closed menu. A key handled after it
    // may have been pressed while it was drawn, but one pressed once the
    // viewer saw the screen must act.
    static constexpr uint32_t kDropFrames = 1;
    // Strokes closer than this to the one before belong to one run.
    static constexpr uint32_t kKeyRunGapMs = 500;

    MenuStack();
    ~MenuStack() override;
    MenuStack(const MenuStack&) = delete;
    MenuStack& operator=(const MenuStack&) = delete;

    // Without a factory the empty transition's factory is used.
    void RunMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory);
    void PushMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory);
    void SwapMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory);
    // Loads the dialog with the data of the menu it covers; false when it
    // could not be loaded (nothing changes). No effect without a factory.
    bool PushDialog(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory);
    // A closed dialog's variables; empty when a screen was restored or all closed.
    shared_ptr<SceneDataProvider> CloseTop();
    void CloseAll();
    // Loads the top menu again (the base from a fresh menu of its spore).
    void Reload();
    // One frame: pre-draw, then draw unless the frame changed nothing (and,
    // where older buffers come back, three unchanged frames have passed).
    void Draw();

    // The stored stack: the history's spores and factories, then the base's spore.
    shared_ptr<MenuStackArray> GetStack();
    // Restores a stored stack, cut at its first spore that is not persistent;
    // false (logged) when the array is empty or inconsistent.
    bool SetStack(const shared_ptr<MenuStackArray>& array);
    // The camera scene drawn before the menus; its first transform and camera are kept.
    void SetSceneRoot(const shared_ptr<BaseSGElement>& root);
    // Makes the menu the new base; false (the old top re-activated) when it fails to load.
    bool ActivateMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory, bool save);

    // The last dialog, else the base menu, else empty.
    shared_ptr<Menu> GetTopMenu() const;
    const shared_ptr<Menu>& GetBaseMenu() const { return m_BaseMenu; }
    const std::vector<shared_ptr<Menu>>& GetDialogs() const { return m_Dialogs; }
    const std::vector<HistoryEntry>& GetHistory() const { return m_History; }

    // The application sets it while an effect runs; drawn instead of the menus.
    void SetCurrentEffect(const shared_ptr<TransitionEffect>& effect) { m_CurrentEffect = effect; }
    const shared_ptr<TransitionEffect>& GetCurrentEffect() const { return m_CurrentEffect; }
    void SetBeforeDrawFunctor(Functor functor) { m_BeforeDraw = std::move(functor); }
    void SetAfterDrawFunctor(Functor functor) { m_AfterDraw = std::move(functor); }
    // 0 draws every frame.
    void SetFrameSkipping(bool on) { m_FrameSkipping = on; }
    uint32_t GetUnchangedFrames() const { return m_UnchangedFrames; }
    const shared_ptr<Group>& GetDrawGroup() const { return m_DrawGroup; }

    // ---- Keys: to the top menu's key face, but for the strokes dropped
    // after a close (handled, see above); 0 without a top ----
    EEventResult OnKeyDown(EKeyCode key) override;
    EEventResult OnKeyPress(EKeyCode key) override;
    EEventResult OnKeyUp(EKeyCode key) override;
    // Runs `action` as part of a key's handling: a close it makes is the
    // viewer's own, as one made inside the key's handler is (the back action
    // of a menu whose Back key acts once another part has answered).
    void RunForKey(const std::function<void()>& action);
    EEventResult OnChar(char16_t) override { return EventNotHandled; }
    EEventResult OnLongTapStart() override;
    EEventResult OnLongTapEnd() override;
    void OnLongTapCancel() override;
    EEventResult OnRepeaterKeyUp(EKeyCode) override { return EventNotHandled; }
    EEventResult OnRepeaterKeyDown(EKeyCode) override { return EventNotHandled; }
    EEventResult OnRepeaterKeyPress(EKeyCode) override { return EventNotHandled; }
    void OnRepeatBegin() override {}
    void OnRepeatEnd() override {}

    // ---- Pointer (logical screen units): to the top menu in scene units
    // (ToScenePoint); false without a top ----
    bool OnMouseDown(const TVec2<float>& point, int32_t button) override;
    bool OnMouseMove(const TVec2<float>& point, int32_t button) override;
    bool OnMouseUp(const TVec2<float>& point, int32_t button) override;
    // The pointer left the window: to the top menu.
    void OnMouseLeave();
    // A point of the screen (logical units of the renderer's viewport) where
    // the scene drawn there lies: through the camera scene's camera and the
    // transform above it, as the menus are drawn. Unchanged without a
    // renderer or a camera, with a camera left at the identity, or with a
    // projection that has no inverse on the plane z = 0 (a perspective one).
    TVec2<float> ToScenePoint(const TVec2<float>& point) const;

private:
    // The operations RunMenu, PushMenu and SwapMenu share.
    void ChangeBase(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory, bool save,
                    bool clearHistory);
    // Every dialog from the top down, then the base.
    void DeactivateAll();
    // (0, 0, logical width, logical height) and the resolution's id.
    void SetScreenArea(Menu& menu);
    void RunEffect(const shared_ptr<TransitionEffect>& effect);
    // The keys after a close (see above): a close starts dropping them, a
    // menu opened ends it; a key-down or press to drop is noted as such.
    void OnClosed(const Menu* closed);
    void OnOpened();
    bool DropsStroke(EKeyCode key, bool down);
    // The top menu's key face with the stack noting that a key is being handled.
    EEventResult ToTop(EKeyCode key, EEventResult (Menu::*handler)(EKeyCode));
    // Fills the draw group with what this frame shows.
    void BuildDrawScene();
    // What the pre-drawn frame changed against the last one, and where: the
    // box (target units) of the clipped areas that alone changed, when only
    // they did. Keeps this frame's fingerprints for the next one.
    struct FrameChange {
        bool Changed = false;
        bool Partial = false;
        TBox2D<float> Area;
    };
    FrameChange CompareFrame(const PredrawerVisitor& predrawer, const PredrawParams& frame, bool olderBuffers);

    shared_ptr<Menu> m_BaseMenu;
    std::vector<shared_ptr<Menu>> m_Dialogs;
    std::vector<HistoryEntry> m_History;
    shared_ptr<TransitionEffect> m_CurrentEffect;
    shared_ptr<BaseSGElement> m_SceneRoot;
    shared_ptr<Transform> m_SceneTransform;
    shared_ptr<Camera> m_SceneCamera;
    shared_ptr<Group> m_DrawGroup;
    uint32_t m_LastDrawTime = 0;
    bool m_HasDrawTime = false;
    Functor m_BeforeDraw;
    Functor m_AfterDraw;
    float m_MaxStep = 0.1f;
    uint32_t m_UnchangedFrames = 0;
    uint32_t m_SkippedFrames = 0;  // frames not drawn so far; added to the renderer's frame number
    struct DrawnArea {
        const void* Owner;
        TBox2D<float> Box;
        uint64_t Fingerprint;
    };
    std::vector<DrawnArea> m_Areas;  // the clipped areas the last frame found
    uint64_t m_Fingerprint = 0;  // what the last pre-draw found the scene to show
    bool m_HasFingerprint = false;
    uint32_t m_SeenRevision = 0;  // the picture revision (Graphics/PictureChanges.h) the last frame saw
    bool m_FrameSkipping = true;
    // Keys after a close.
    uint32_t m_DropFrames = 0;  // frame passes left that drop every stroke
    bool m_DropKeyRun = false;  // the closed menu's run of strokes is dropped to its end
    bool m_InKey = false;       // a key is being handled by the top menu
    uint32_t m_LastStroke = 0;  // tick of the last key-down or press
    weak_ptr<Menu> m_LastStrokeMenu;  // the menu the last stroke reached
    bool m_HasStroke = false;
    std::vector<EKeyCode> m_HeldKeys;     // down at the top menu, not released yet
    std::vector<EKeyCode> m_DroppedKeys;  // dropped, with their repeats and release
};
TM_TYPE_NAME("class tm::MenuStack", MenuStack)

}  // namespace mirel::tm
