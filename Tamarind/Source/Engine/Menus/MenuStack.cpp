#include "Engine/Menus/MenuStack.h"

#include "Core/Logger.h"
#include "Core/ServiceProvider.h"
#include "Core/Tick.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/DataSource.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/Resolution.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Scene/GuiScene.h"
#include "Engine/Transitions/EmptyTransitionEffect.h"
#include "Engine/Transitions/TransitionEffect.h"
#include "Graphics/AnimatedAreaPredraw.h"
#include "Graphics/DrawerVisitor.h"
#include "Graphics/PictureChanges.h"
#include "Graphics/Predrawer.h"
#include "Graphics/Renderer.h"
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/SGVisitor.h"
#include "SceneGraph/Transform.h"

#include <algorithm>
#include <cmath>

namespace mirel::tm {

namespace {

IGuiApplication* Application() {
    IServiceProvider* services = GetApplicationServiceProvider();
    return FindService<IGuiApplication>(services);
}

SceneLoadContext LoadContext(IGuiApplication* application) {
    return application ? application->GetLoadContext() : SceneLoadContext();
}

}  // namespace

// ---- DefaultMenuContainerSpore ----

DefaultMenuContainerSpore::DefaultMenuContainerSpore() = default;

DefaultMenuContainerSpore::DefaultMenuContainerSpore(shared_ptr<Menu> menu) : m_Menu(std::move(menu)) {}

DefaultMenuContainerSpore::DefaultMenuContainerSpore(const DefaultMenuContainerSpore& other)
    : MenuSpore(other), m_Menu(other.m_Menu) {}

DefaultMenuContainerSpore& DefaultMenuContainerSpore::operator=(const DefaultMenuContainerSpore& other) {
    m_Menu = other.m_Menu;
    return *this;
}

DefaultMenuContainerSpore::~DefaultMenuContainerSpore() = default;

shared_ptr<Menu> DefaultMenuContainerSpore::Create() { return m_Menu; }

const TypeDesc* DefaultMenuContainerSpore::GetType() const { return TypeOf<DefaultMenuContainerSpore>(); }

// ---- MenuStack ----

MenuStack::MenuStack() : m_DrawGroup(Group::Create()) {
    m_DrawGroup->m_Name = "MenuStackGroup";
    m_DrawGroup->m_Children.reserve(4);
}

MenuStack::~MenuStack() = default;

shared_ptr<Menu> MenuStack::GetTopMenu() const { return m_Dialogs.empty() ? m_BaseMenu : m_Dialogs.back(); }

void MenuStack::DeactivateAll() {
    // A copy: a script run by OnDeactivate may not change what is walked.
    const std::vector<shared_ptr<Menu>> dialogs = m_Dialogs;
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) (*it)->OnDeactivate();
    if (const shared_ptr<Menu> base = m_BaseMenu) base->OnDeactivate();
}

void MenuStack::SetScreenArea(Menu& menu) {
    IGuiApplication* application = Application();
    const Resolution resolution = application ? application->GetResolution() : Resolution();
    Menu::LayoutBoxRequest request;
    request.x1 = resolution.LogicalSize.x;
    request.y1 = resolution.LogicalSize.y;
    request.script = resolution.Id;
    menu.SetLayoutBox(request);
}

void MenuStack::RunEffect(const shared_ptr<TransitionEffect>& effect) {
    if (IGuiApplication* application = Application()) application->RunTransitionEffect(effect);
}

bool MenuStack::ActivateMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory,
                             bool save) {
    if (!menu) {
        TMLOG(LogError, "MenuStack::ActivateMenu: no menu");
        return false;
    }
    DeactivateAll();
    if (!menu->Reload(LoadContext(Application()))) {
        if (const shared_ptr<Menu> top = GetTopMenu()) top->OnActivate();
        return false;
    }
    shared_ptr<Menu> oldBase = std::move(m_BaseMenu);
    std::vector<shared_ptr<Menu>> oldDialogs;
    oldDialogs.swap(m_Dialogs);
    if (save && oldBase) {
        shared_ptr<MenuSpore> spore = oldBase->GetSpore();
        if (!spore) spore = shared_ptr<MenuSpore>(new DefaultMenuContainerSpore(oldBase));
        m_History.emplace_back(std::move(spore), factory);
    }
    oldDialogs.clear();
    oldBase = nullptr;
    m_BaseMenu = menu;
    SetScreenArea(*menu);
    OnOpened();
    menu->OnCreated();
    menu->OnActivate();
    return true;
}

void MenuStack::ChangeBase(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory,
                           bool save, bool clearHistory) {
    const shared_ptr<Menu> oldTop = GetTopMenu();
    const shared_ptr<TransitionEffectFactory> used =
        factory ? factory : shared_ptr<TransitionEffectFactory>(EmptyTransitionEffectFactory::Get());
    if (!ActivateMenu(menu, used, save)) return;
    if (clearHistory) m_History.clear();
    const shared_ptr<Menu> newTop = GetTopMenu();
    if (oldTop && newTop) RunEffect(used->Create(oldTop, newTop));
}

void MenuStack::RunMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory) {
    ChangeBase(menu, factory, false, true);
}

void MenuStack::PushMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory) {
    ChangeBase(menu, factory, true, false);
}

void MenuStack::SwapMenu(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory) {
    ChangeBase(menu, factory, false, false);
}

bool MenuStack::PushDialog(const shared_ptr<Menu>& menu, const shared_ptr<TransitionEffectFactory>& factory) {
    if (!menu) {
        TMLOG(LogError, "MenuStack::PushDialog: no menu");
        return false;
    }
    SceneLoadContext context = LoadContext(Application());
    if (const shared_ptr<Menu> top = GetTopMenu())
        context.Sources = weak_ptr<DataSource>(FindService<DataSource>(top.get()));
    if (!menu->Reload(context)) return false;
    m_Dialogs.push_back(menu);
    SetScreenArea(*menu);
    OnOpened();
    menu->OnCreated();
    menu->OnActivate();
    if (factory) RunEffect(factory->Create(menu, menu));
    return true;
}

shared_ptr<SceneDataProvider> MenuStack::CloseTop() {
    if (!m_Dialogs.empty()) {
        const shared_ptr<Menu> dialog = m_Dialogs.back();
        m_Dialogs.pop_back();
        dialog->OnDeactivate();
        if (const shared_ptr<Menu> top = GetTopMenu()) SetScreenArea(*top);
        OnClosed(dialog.get());
        return dialog->CreateInitialProvider();
    }
    if (!m_History.empty()) {
        const HistoryEntry entry = m_History.back();
        const shared_ptr<Menu> oldTop = GetTopMenu();
        const shared_ptr<Menu> restored = entry.first ? entry.first->Create() : nullptr;
        if (!restored) {
            // Like a menu that fails to load: the stack stays as it is.
            TMLOG(LogError, "MenuStack::CloseTop: the spore gave no menu");
            return nullptr;
        }
        if (!ActivateMenu(restored, nullptr, false)) return nullptr;
        m_History.pop_back();
        OnClosed(oldTop.get());
        if (entry.second && oldTop) RunEffect(entry.second->CreateBack(oldTop, restored));
        return nullptr;
    }
    CloseAll();
    return nullptr;
}

void MenuStack::CloseAll() {
    DeactivateAll();
    m_History.clear();
    // Released from the top down, then the base.
    while (!m_Dialogs.empty()) m_Dialogs.pop_back();
    m_BaseMenu = nullptr;
}

void MenuStack::Reload() {
    shared_ptr<Menu> top = GetTopMenu();
    if (!top) return;
    DeactivateAll();
    if (m_Dialogs.empty()) {
        if (const shared_ptr<MenuSpore> spore = m_BaseMenu->GetSpore()) {
            if (shared_ptr<Menu> fresh = spore->Create()) {
                m_BaseMenu = fresh;
                top = fresh;
            }
        }
    }
    if (top->Reload(LoadContext(Application()))) {
        SetScreenArea(*top);
        top->OnActivate();
    }
}

shared_ptr<MenuStackArray> MenuStack::GetStack() {
    shared_ptr<MenuStackArray> array(new MenuStackArray());
    if (IGuiApplication* application = Application()) array->Version = application->GetVersion();
    if (!m_BaseMenu) return array;
    for (const HistoryEntry& entry : m_History) {
        array->MenuStack.push_back(entry.first);
        array->TransitionEffects.push_back(entry.second);
    }
    if (shared_ptr<MenuSpore> spore = m_BaseMenu->GetSpore())
        array->MenuStack.push_back(std::move(spore));
    else
        array->MenuStack.clear();
    return array;
}

bool MenuStack::SetStack(const shared_ptr<MenuStackArray>& array) {
    std::vector<shared_ptr<MenuSpore>> spores;
    std::vector<shared_ptr<TransitionEffectFactory>> factories;
    if (array) {
        spores = array->MenuStack;
        factories = array->TransitionEffects;
    }
    for (size_t k = 0; k < spores.size(); ++k) {
        // A missing spore counts as one that does not persist.
        if (spores[k] && spores[k]->IsPersistent()) continue;
        spores.resize(k);
        factories.resize(k > 0 ? std::min(factories.size(), k - 1) : 0);
        break;
    }
    shared_ptr<Menu> menu;
    if (!spores.empty() && factories.size() + 1 == spores.size()) {
        // Created before anything closes, so a spore without a menu changes nothing.
        menu = spores.back()->Create();
        if (!menu) TMLOG(LogError, "MenuStack::SetStack: the spore gave no menu");
    } else {
        TMLOG(LogError, "MenuStackArray is empty or incorrect");
    }
    if (!menu) return false;
    CloseAll();
    for (size_t j = 0; j < factories.size(); ++j) m_History.emplace_back(spores[j], factories[j]);
    ActivateMenu(menu, nullptr, false);
    return true;
}

void MenuStack::SetSceneRoot(const shared_ptr<BaseSGElement>& root) {
    m_SceneRoot = root;
    m_SceneTransform = nullptr;
    m_SceneCamera = nullptr;
    if (!root) return;
    FindFirstOfVisitor<Transform> transforms;
    root->Accept(transforms);
    m_SceneTransform = shared_ptr<Transform>(dynamic_cast<Transform*>(transforms.Result.get()));
    FindFirstOfVisitor<Camera> cameras;
    root->Accept(cameras);
    m_SceneCamera = shared_ptr<Camera>(dynamic_cast<Camera*>(cameras.Result.get()));
}

// ---- Keys and pointer ----

void MenuStack::OnClosed(const Menu* closed) {
    m_DropFrames = kDropFrames;
    // A close made by a key is the viewer's own: the next key is meant for
    // the screen under it once that is drawn. So is the next key after a menu
    // that closed by itself before it got any (a page handed on at once).
    m_DropKeyRun = !m_InKey && closed && closed == m_LastStrokeMenu.lock().get();
    for (const EKeyCode key : m_HeldKeys)
        if (std::find(m_DroppedKeys.begin(), m_DroppedKeys.end(), key) == m_DroppedKeys.end())
            m_DroppedKeys.push_back(key);
    m_HeldKeys.clear();
}

void MenuStack::OnOpened() {
    m_DropFrames = 0;
    m_DropKeyRun = false;
}

bool MenuStack::DropsStroke(EKeyCode key, bool down) {
    const uint32_t now = GetTickCount();
    const bool inRun = m_DropKeyRun && m_HasStroke && uint32_t(now - m_LastStroke) < kKeyRunGapMs;
    m_LastStroke = now;
    m_HasStroke = true;
    const auto dropped = std::find(m_DroppedKeys.begin(), m_DroppedKeys.end(), key);
    if (dropped != m_DroppedKeys.end()) {
        // A repeat, or the press of a down already dropped. A new down starts a
        // new stroke: the release of the one before never came (a key repeater
        // told to stop swallows it).
        if (!down) return true;
        m_DroppedKeys.erase(dropped);
    }
    if (m_DropFrames == 0 && !inRun) {
        m_DropKeyRun = false;
        return false;
    }
    m_DroppedKeys.push_back(key);
    TMLOG(LogInfo, "MenuStack: key ", KeyLogName(key), " dropped: pressed before the screen under a closed menu showed");
    return true;
}

namespace {

// Marks a key's handling while it lives.
struct InKey {
    bool& flag;
    const bool outer;
    explicit InKey(bool& f) : flag(f), outer(f) { flag = true; }
    ~InKey() { flag = outer; }
    InKey(const InKey&) = delete;
    InKey& operator=(const InKey&) = delete;
};

}  // namespace

EEventResult MenuStack::ToTop(EKeyCode key, EEventResult (Menu::*handler)(EKeyCode)) {
    const shared_ptr<Menu> top = GetTopMenu();
    if (!top) return EventNotHandled;
    m_LastStrokeMenu = top;
    const InKey inKey(m_InKey);
    return ((*top).*handler)(key);
}

void MenuStack::RunForKey(const std::function<void()>& action) {
    const InKey inKey(m_InKey);
    action();
}

EEventResult MenuStack::OnKeyDown(EKeyCode key) {
    if (DropsStroke(key, true)) return EventHandled;
    if (std::find(m_HeldKeys.begin(), m_HeldKeys.end(), key) == m_HeldKeys.end()) m_HeldKeys.push_back(key);
    return ToTop(key, &Menu::OnKeyDown);
}

EEventResult MenuStack::OnKeyPress(EKeyCode key) {
    if (DropsStroke(key, false)) return EventHandled;
    return ToTop(key, &Menu::OnKeyPress);
}

EEventResult MenuStack::OnKeyUp(EKeyCode key) {
    m_HeldKeys.erase(std::remove(m_HeldKeys.begin(), m_HeldKeys.end(), key), m_HeldKeys.end());
    const auto dropped = std::find(m_DroppedKeys.begin(), m_DroppedKeys.end(), key);
    if (dropped != m_DroppedKeys.end()) {
        m_DroppedKeys.erase(dropped);
        return EventHandled;
    }
    return ToTop(key, &Menu::OnKeyUp);
}

EEventResult MenuStack::OnLongTapStart() {
    const shared_ptr<Menu> top = GetTopMenu();
    return top ? top->OnLongTapStart() : EventNotHandled;
}

EEventResult MenuStack::OnLongTapEnd() {
    const shared_ptr<Menu> top = GetTopMenu();
    return top ? top->OnLongTapEnd() : EventNotHandled;
}

void MenuStack::OnLongTapCancel() {
    if (const shared_ptr<Menu> top = GetTopMenu()) top->OnLongTapCancel();
}

bool MenuStack::OnMouseDown(const TVec2<float>& point, int32_t button) {
    const shared_ptr<Menu> top = GetTopMenu();
    return top && top->OnMouseDown(ToScenePoint(point), button);
}

bool MenuStack::OnMouseMove(const TVec2<float>& point, int32_t button) {
    const shared_ptr<Menu> top = GetTopMenu();
    return top && top->OnMouseMove(ToScenePoint(point), button);
}

void MenuStack::OnMouseLeave() {
    if (const shared_ptr<Menu> top = GetTopMenu()) top->OnMouseLeave();
}

bool MenuStack::OnMouseUp(const TVec2<float>& point, int32_t button) {
    const shared_ptr<Menu> top = GetTopMenu();
    return top && top->OnMouseUp(ToScenePoint(point), button);
}

TVec2<float> MenuStack::ToScenePoint(const TVec2<float>& point) const {
    IGuiApplication* application = Application();
    const shared_ptr<Renderer> renderer = application ? application->GetRenderer() : nullptr;
    if (!renderer || !m_SceneCamera) return point;
    const Renderer::ViewportRecord viewport = renderer->GetViewportRecord();
    if (viewport.LogicalWidth <= 0 || viewport.LogicalHeight <= 0) return point;
    // The projection fills the viewport: the point in device coordinates, y up.
    const float nx = 2.0f * point.x / float(viewport.LogicalWidth) - 1.0f;
    const float ny = 1.0f - 2.0f * point.y / float(viewport.LogicalHeight);
    m_SceneCamera->UpdateProjection();
    const TMatrix4<float>& p = m_SceneCamera->m_Proj;
    // A camera left at the identity was never given a layout to show.
    const TMatrix4<float> identity = TMatrix4<float>::Identity();
    if (std::equal(p.m, p.m + 16, identity.m)) return point;
    // Row vectors: (x, y, 0, 1) x P; w must not depend on x and y.
    if (p[3] != 0.0f || p[7] != 0.0f || p[15] == 0.0f) return point;
    const float det = p[0] * p[5] - p[4] * p[1];
    if (std::fabs(det) < 1e-12f) return point;
    const float bx = nx * p[15] - p[12];
    const float by = ny * p[15] - p[13];
    const float x = (bx * p[5] - by * p[4]) / det;
    const float y = (by * p[0] - bx * p[1]) / det;
    if (!m_SceneTransform) return {x, y};
    const TMatrix4<float>& w = m_SceneTransform->m_World;
    return {x * w[0] + y * w[4] + w[12], x * w[1] + y * w[5] + w[13]};
}

// ---- Drawing ----

void MenuStack::BuildDrawScene() {
    m_DrawGroup->m_Children.clear();
    if (m_SceneRoot) m_DrawGroup->AddChild(m_SceneRoot);
    if (m_CurrentEffect) {
        if (shared_ptr<BaseSGElement> scene = m_CurrentEffect->GetScene()) m_DrawGroup->AddChild(std::move(scene));
        return;
    }
    // The focus layer lies inside the menu's root (the menu finds it there),
    // so drawing the root draws it too.
    if (const shared_ptr<Menu> top = GetTopMenu()) {
        if (shared_ptr<MenuInfo> root = top->GetMenuInfo()) m_DrawGroup->AddChild(shared_ptr<BaseSGElement>(root));
        return;
    }
    shared_ptr<BufferCleaner> cleaner(new BufferCleaner());
    cleaner->m_Flags = 1;
    cleaner->m_Color = Color(0xFFFF00FFu);
    m_DrawGroup->AddChild(shared_ptr<BaseSGElement>(cleaner));
}

MenuStack::FrameChange MenuStack::CompareFrame(const PredrawerVisitor& predrawer, const PredrawParams& frame,
                                               bool olderBuffers) {
    FrameChange change;
    const uint64_t fingerprint = predrawer.Fingerprint.Value();
    // Read after the pre-draw: what it marked (particles stepped, uploads) and
    // whatever arrived until now is drawn by this frame; a change marked from
    // now on is seen by the next one.
    const uint32_t revision = GetPictureRevision();
    // The clipped areas whose content changed, and the changes marked while they were walked.
    const std::vector<PredrawerVisitor::ClippedArea>& areas = predrawer.ClippedAreas;
    bool sameAreas = areas.size() == m_Areas.size();
    bool areaChanged = false, unbounded = false;
    uint32_t areaMarks = 0;
    change.Area = TBox2D<float>({1e9f, 1e9f}, {-1e9f, -1e9f});
    for (size_t i = 0; i < areas.size(); ++i) {
        const PredrawerVisitor::ClippedArea& area = areas[i];
        areaMarks += area.Marks;
        if (!sameAreas || m_Areas[i].Owner != area.Owner || !(m_Areas[i].Box == area.Box)) {
            sameAreas = false;
            continue;
        }
        if (area.Fingerprint == m_Areas[i].Fingerprint && area.Marks == 0) continue;
        areaChanged = true;
        unbounded = unbounded || area.Unbounded;
        change.Area.min = {std::min(change.Area.min.x, area.Box.min.x), std::min(change.Area.min.y, area.Box.min.y)};
        change.Area.max = {std::max(change.Area.max.x, area.Box.max.x), std::max(change.Area.max.y, area.Box.max.y)};
    }
    // Changed: what the scene shows differs from the frame before (also what
    // animators and behaviours changed), a texture, vertex or video frame
    // arrived, or an effect runs. The first frame is drawn as any other.
    // Where older buffers come back, an animator's report counts too and three
    // more frames follow a change; elsewhere a frame that shows what the last
    // one showed is not drawn: what an animator changes after its element was
    // walked shows in the next frame's fingerprint. When only clipped areas
    // changed (and the marks came from their walk), the frame is drawn there.
    const bool animated = olderBuffers && (frame.Changed || predrawer.ChangedAnimators > 0);
    const bool elsewhere = uint32_t(revision - m_SeenRevision) != areaMarks;
    const bool whole = animated || m_CurrentEffect || unbounded ||
                       (m_HasFingerprint && (fingerprint != m_Fingerprint || elsewhere || !sameAreas));
    change.Changed = whole || (m_HasFingerprint && areaChanged);
    change.Partial = change.Changed && !whole;
    m_Fingerprint = fingerprint;
    m_SeenRevision = revision;
    m_Areas.clear();
    for (const PredrawerVisitor::ClippedArea& area : areas) m_Areas.push_back({area.Owner, area.Box, area.Fingerprint});
    return change;
}

void MenuStack::Draw() {
    if (m_DropFrames > 0) --m_DropFrames;
    BuildDrawScene();
    IGuiApplication* application = Application();
    const shared_ptr<Renderer> renderer = application ? application->GetRenderer() : nullptr;

    const uint32_t now = GetTickCount();
    float step = 0.0f;
    if (m_HasDrawTime) step = std::min(float(uint32_t(now - m_LastDrawTime)) / 1000.0f, m_MaxStep);
    m_LastDrawTime = now;
    m_HasDrawTime = true;

    PredrawParams frame;
    frame.TimeStep = step;
    // The renderer counts drawn frames; skipped ones count here, so that every
    // frame has its own number and shared animation controls advance in it.
    frame.FrameId = renderer ? int32_t(uint32_t(renderer->GetFrame()) + m_SkippedFrames) : 0;
    if (const shared_ptr<Menu> top = GetTopMenu()) top->UpdateControls(frame);

    if (!renderer) {
        ++m_UnchangedFrames;
        m_DrawGroup->m_Children.clear();
        return;
    }
    const Renderer::ViewportRecord viewport = renderer->GetViewportRecord();
    const bool olderBuffers = renderer->KeepsOlderBuffers();
    PredrawerVisitor predrawer;
    // Where the frame is kept between frames, what clipping frames hold may
    // be drawn in their boxes alone.
    predrawer.SeparateClippedAreas = !olderBuffers && viewport.Flag != 0 && renderer->PreservesFrame();
    predrawer.TargetWidth = viewport.LogicalWidth;
    predrawer.TargetHeight = viewport.LogicalHeight;
    if (viewport.Flag != 0)
        predrawer.Process(*m_DrawGroup, frame, nullptr);
    else
        PredrawAnimatedArea(predrawer, *m_DrawGroup, frame);
    predrawer.Fingerprint.Add(viewport);
    predrawer.Fingerprint.Add(renderer->IsRightToLeft());
    const FrameChange change = CompareFrame(predrawer, frame, olderBuffers);
    const bool changed = change.Changed;
    const bool skip = m_FrameSkipping && !changed && (olderBuffers ? m_UnchangedFrames > 2 : m_HasFingerprint);
    m_HasFingerprint = true;

    if (!skip) {
        // Uploads while drawing (texts rasterised, glyph pages, the video
        // frame shown) belong to this frame.
        FrameDrawingScope drawing;
        const float sx = viewport.LogicalWidth > 0 ? float(viewport.PixelWidth) / float(viewport.LogicalWidth) : 1.0f;
        const float sy =
            viewport.LogicalHeight > 0 ? float(viewport.PixelHeight) / float(viewport.LogicalHeight) : 1.0f;
        // A part of the frame is grown by two pixels against rounding at its edges.
        const TBox2D<float>& area = change.Partial ? change.Area : frame.AnimatedArea;
        const int32_t grow = change.Partial ? 2 : 0;
        TBox2D<int32_t> rectangle(
            {int32_t(std::floor(area.min.x * sx)) - grow, int32_t(std::floor(area.min.y * sy)) - grow},
            {int32_t(std::ceil(area.max.x * sx)) + grow, int32_t(std::ceil(area.max.y * sy)) + grow});
        if (change.Partial) {
            rectangle.min = {std::max(rectangle.min.x, 0), std::max(rectangle.min.y, 0)};
            rectangle.max = {std::min(rectangle.max.x, viewport.PixelWidth), std::min(rectangle.max.y, viewport.PixelHeight)};
        }
        renderer->BeginFrame(rectangle);
        if (m_BeforeDraw) m_BeforeDraw();
        DrawerVisitor drawer(renderer.get());
        Camera* camera = predrawer.FirstCamera.get();
        drawer.Draw(m_DrawGroup.get(), viewport.LogicalWidth, viewport.LogicalHeight, camera,
                    camera ? &predrawer.CameraWorld : nullptr, nullptr, 1.0f);
        if (m_AfterDraw) m_AfterDraw();
        renderer->EndFrame(false);
    } else {
        ++m_SkippedFrames;
    }
    m_UnchangedFrames = changed ? 0 : m_UnchangedFrames + 1;
    m_DrawGroup->m_Children.clear();
}

}  // namespace mirel::tm
