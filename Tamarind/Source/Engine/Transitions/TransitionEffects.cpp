/*
 * Builds the scenes that are shown while one menu gives way to another, along with the factories
 * that create them. Each effect assembles its whole scene in its constructor: the menus' scenes go
 * under groups, and tracks tied to an animation control drive enabled values, matrices, boxes or
 * colours. Timed and previewed effects are finished once the control's time passes a limit,
 * whereas the controlled effect relies on an application timer. The factories turn menus into
 * scenes, and their CreateBack either reverses the direction, plays the forward effect backwards
 * or simply repeats Create.
 */
#include "Engine/Transitions/TransitionEffects.h"

#include "Core/CyclicTimer.h"
#include "Core/Functor.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/App/Resolution.h"
#include "Engine/Controls/Component.h"
#include "Engine/Input/FocusDrawer.h"
#include "Engine/Input/FocusMap.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuExtractorVisitor.h"
#include "Engine/Menus/MenuInfo.h"
#include "Engine/Scene/SceneCleaners.h"
#include "Engine/TextureCache/MaterialCache.h"
#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "Graphics/Renderer.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/GraphicParameters.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/Transform.h"

namespace mirel::tm {

namespace {

IGuiApplication* Application() {
    IServiceProvider* services = GetApplicationServiceProvider();
    return FindService<IGuiApplication>(services);
}

// Without an application, 1920 by 1080 stands in, so a slide still has a distance to cover.
TVec2<float> ScreenSize() {
    IGuiApplication* application = Application();
    if (!application) return {1920.0f, 1080.0f};
    const TVec2<int32_t> size = application->GetResolution().LogicalSize;
    return {static_cast<float>(size.x), static_cast<float>(size.y)};
}

// A null menu gives a null scene, which the effect constructors check before adding children.
shared_ptr<BaseSGElement> SceneOf(const shared_ptr<Menu>& menu) {
    return menu ? shared_ptr<BaseSGElement>(menu->GetMenuInfo()) : nullptr;
}

// Tracks built on the same control share one clock, so an effect's animations stay in step and end
// together.
shared_ptr<AnimaControl> MakeControl(float time) {
    shared_ptr<AnimaControl> control = AnimaControl::Create();
    control->TimeBegin = 0.0f;
    control->TimeEnd = time;
    return control;
}

// A float track of two keys on the control with one zero-derivative segment.
shared_ptr<AnimaTrack<float>> MakeFloatTrack(const shared_ptr<AnimaControl>& control, float t0, float v0, float t1,
                                             float v1) {
    shared_ptr<AnimaTrack<float>> track(new AnimaTrack<float>(control));
    track->m_Keys = KeyFrames<float>::Create();
    track->m_Keys->m_Keys = {Key<float>{t0, v0}, Key<float>{t1, v1}};
    track->m_Keys->m_Drvs.resize(1);
    return track;
}

// Drives the element's m_Enabled as a number, from v0 at time t0 to v1 at t1. The variable gets
// the element along with the address of its field, since that address is good only while the
// element lives.
void AddEnabledFade(Animator& animator, const shared_ptr<BaseSGElement>& element,
                    const shared_ptr<AnimaControl>& control, float t0, float v0, float t1, float v1) {
    shared_ptr<TAnimatedVariable<float>> variable = animator.AddVariable(element, &element->m_Enabled);
    variable->AddTrack(MakeFloatTrack(control, t0, v0, t1, v1));
}

// The way the old menu travels. On a 1920 by 1080 screen direction 0 gives (0, 1080, 0) and
// direction 3 gives (-1920, 0, 0); any other value gives no movement.
TVec3<float> SlideOffset(int32_t direction, const TVec2<float>& screen) {
    switch (direction) {
        case 0: return {0.0f, screen.y, 0.0f};
        case 1: return {0.0f, -screen.y, 0.0f};
        case 2: return {screen.x, 0.0f, 0.0f};
        case 3: return {-screen.x, 0.0f, 0.0f};
        default: return {0.0f, 0.0f, 0.0f};
    }
}

// Swaps 0 with 1 and 2 with 3, which flips the sign of SlideOffset. Values outside that range
// become 0.
int32_t OppositeDirection(int32_t direction) {
    switch (direction) {
        case 0: return 1;
        case 1: return 0;
        case 2: return 3;
        case 3: return 2;
        default: return 0;
    }
}

// Keeps the attribute name the same for the factories that store a duration.
void SerializeTime(ISerializator& serializator, float& time) {
    serializator.Process(MakeMember("AnimationTime", time, MemberFlags::Attribute));
}

}  // namespace

// ---- Scissor track ----

ScissorTrack::~ScissorTrack() = default;

// Cloning relies on the copy constructor, so a field added to the track is cloned only if copying
// covers it.
shared_ptr<IAnimaTrack> ScissorTrack::Clone() { return shared_ptr<IAnimaTrack>(new ScissorTrack(*this)); }

const TypeDesc* ScissorTrack::GetType() const { return TypeOf<ScissorTrack>(); }

// ---- Timed effects ----

TimedTransitionEffect::TimedTransitionEffect(float time) : m_Control(MakeControl(time)), m_Scene(Group::Create()) {}

TimedTransitionEffect::~TimedTransitionEffect() = default;

shared_ptr<BaseSGElement> TimedTransitionEffect::GetScene() { return m_Scene; }

// Reaching the end time exactly already counts as finished.
bool TimedTransitionEffect::IsFinished() { return m_Control->Time >= m_Control->TimeEnd; }

// Slides both menus with a single matrix track. Node A holds the old menu and node B, B holds the
// new menu, and only A is animated. The animator sits next to A in the scene, so it does not move
// with the menus.
SlideTransitionEffect::SlideTransitionEffect(const shared_ptr<BaseSGElement>& from, const shared_ptr<BaseSGElement>& to,
                                             int32_t direction, float time, const TVec2<float>& screen)
    : TimedTransitionEffect(time), m_Animator(Animator::Create()) {
    m_Scene->m_Name = "SlideTransitionEffect";
    shared_ptr<Transform> a(new Transform());
    shared_ptr<Transform> b(new Transform());
    m_Scene->AddChild(m_Animator);
    m_Scene->AddChild(a);
    if (from) a->AddChild(from);
    if (to) b->AddChild(to);
    // The old ports are looked up before B joins A, so the new menu's ports
    // only ever fade in.
    FadeOverviewPorts(a, false);
    // With B below A, the movement of A carries both menus, and B's own offset stays constant.
    a->AddChild(b);
    FadeOverviewPorts(b, true);

    const TVec3<float> move = SlideOffset(direction, screen);
    // B starts one screen away, on the side the new menu comes from.
    b->m_Local.m[12] = -move.x;
    // Matrix elements 12 and 13 are the x and y translation. With direction 2 and a width of 1920,
    // B starts at x = -1920; when A has moved by 1920 the two cancel out, so the new menu stands
    // at 0 and the old one at 1920.
    b->m_Local.m[13] = -move.y;

    shared_ptr<TAnimatedVariable<TMatrix4<float>>> local(new TAnimatedVariable<TMatrix4<float>>());
    local->m_Target = weak_ptr<BaseSGElement>(shared_ptr<BaseSGElement>(a));
    // This is a raw address inside A. It stays valid because m_Scene keeps A alive next to the
    // animator that uses it.
    local->m_Value = &a->m_Local;
    m_Animator->m_Variables.push_back(local);
    shared_ptr<AnimaTrack<TMatrix4<float>>> track(new AnimaTrack<TMatrix4<float>>(m_Control));
    shared_ptr<KeyFrames<TVec3<float>>> positions = track->ResetPositions();
    positions->m_Keys.push_back(Key<TVec3<float>>{0.0f, {0.0f, 0.0f, 0.0f}});
    // An unknown direction gets no second key, so the track holds just the start position and the
    // menus do not move.
    if (direction >= 0 && direction <= 3) positions->m_Keys.push_back(Key<TVec3<float>>{time, move});
    positions->m_Drvs.resize(1);
    local->AddTrack(track);
}

// Looks up the four port elements by name below the given root and skips those that are missing or
// are not groups. Old ports vanish in the first quarter of the time and new ones appear in the
// last: with 0.4 seconds, out from 0 to 0.1 and in from 0.3 to 0.4.
void SlideTransitionEffect::FadeOverviewPorts(const shared_ptr<BaseSGElement>& root, bool fadeIn) {
    static const char* const kPorts[] = {"OverviewPort_left", "OverviewPort_right", "OverviewPort_top",
                                         "OverviewPort_bottom"};
    const float t = m_Control->TimeEnd;
    for (const char* name : kPorts) {
        shared_ptr<BaseSGElement> port = FindElementByName(root, name);
        if (!port || !dynamic_cast<Group*>(port.get())) continue;
        if (fadeIn)
            AddEnabledFade(*m_Animator, port, m_Control, 0.75f * t, 0.0f, t, 1.0f);
        else
            AddEnabledFade(*m_Animator, port, m_Control, 0.0f, 1.0f, t / 4.0f, 0.0f);
    }
}

// Shows only the new menu, placed under a node that carries a scissor box, and lets a ScissorTrack
// animate that box. The old menu has no part in the scene.
SlideLineTransitionEffect::SlideLineTransitionEffect(const shared_ptr<BaseSGElement>& to, float time)
    : TimedTransitionEffect(time) {
    m_Scene->m_Name = "SlideLineTransitionEffect";
    shared_ptr<Animator> animator = Animator::Create();
    shared_ptr<Parametrizator> parametrizator(new Parametrizator());
    m_Scene->AddChild(animator);
    m_Scene->AddChild(parametrizator);
    if (to) parametrizator->AddChild(to);

    // The scissor keeps its default Enabled 0: the box is set, the test stays off.
    shared_ptr<graphic_parameters::Scissor> scissor(new graphic_parameters::Scissor());
    // Only a starting box; the track below writes to this same field.
    scissor->m_Scissor = TBox2D<int32_t>{{100, 100}, {1000, 600}};
    parametrizator->m_Parameters.push_back(scissor);

    shared_ptr<TAnimatedVariable<TBox2D<int32_t>>> box(new TAnimatedVariable<TBox2D<int32_t>>());
    box->m_Target = weak_ptr<BaseSGElement>(shared_ptr<BaseSGElement>(parametrizator));
    // Points into the scissor object, which the parametrizator keeps alive through its parameter
    // list.
    box->m_Value = &scissor->m_Scissor;
    box->AddTrack(shared_ptr<IAnimaTrack>(new ScissorTrack(m_Control)));
    animator->m_Variables.push_back(box);
}

// Wraps a scene in a layer whose enabled value runs from 0 to 1, or from 1 to 0 for a fade-out.
// The fade acts on a group of its own, so the enabled value of the scene itself is not touched,
// and the animator stays outside that group, where the fade does not reach it.
shared_ptr<Group> MakeFadeLayer(const shared_ptr<BaseSGElement>& scene, const shared_ptr<AnimaControl>& control,
                                float t0, float t1, bool fadeIn) {
    // One negative time is enough to replace both with the control's full span;
    // FadeTransitionEffect passes -1 twice for this.
    if (t0 < 0.0f || t1 < 0.0f) {
        t0 = control->TimeBegin;
        t1 = control->TimeEnd;
    }
    shared_ptr<Group> layer = Group::Create();
    shared_ptr<Animator> animator = Animator::Create();
    shared_ptr<Group> faded = Group::Create();
    layer->AddChild(animator);
    layer->AddChild(faded);
    if (scene) faded->AddChild(scene);
    AddEnabledFade(*animator, faded, control, t0, fadeIn ? 0.0f : 1.0f, t1, fadeIn ? 1.0f : 0.0f);
    return layer;
}

// The new menu is present at full strength from the start, and only the old one fades, in a layer
// added after it.
FadeTransitionEffect::FadeTransitionEffect(const shared_ptr<BaseSGElement>& from, const shared_ptr<BaseSGElement>& to,
                                           float time)
    : TimedTransitionEffect(time) {
    if (to) m_Scene->AddChild(to);
    if (from) {
        MenuContentCleaner cleaner;
        // The visitor works on the old menu's own scene, not on a copy, so whatever it changes
        // stays changed after the transition.
        from->Accept(cleaner);
    }
    m_Scene->AddChild(MakeFadeLayer(from, m_Control, -1.0f, -1.0f, false));
}

// Adds a viewport-sized rectangle after the scene and runs its colour from opaque to transparent
// white, so the scene seems to emerge from a flash.
shared_ptr<Group> MakeFlashLayer(const shared_ptr<BaseSGElement>& scene, const shared_ptr<AnimaControl>& control,
                                 float t0, float t1) {
    shared_ptr<Group> layer = Group::Create();
    if (scene) layer->AddChild(scene);
    shared_ptr<Animator> animator = Animator::Create();
    layer->AddChild(animator);

    shared_ptr<Appearance> flash(new Appearance());
    shared_ptr<Billboard> billboard(new Billboard());
    IGuiApplication* application = Application();
    if (application)
        if (shared_ptr<Renderer> renderer = application->GetRenderer()) {
            // The rectangle takes the logical viewport size. When no application or renderer is
            // available the billboard keeps its default box, and the layer is built all the same.
            const Renderer::ViewportRecord viewport = renderer->GetViewportRecord();
            billboard->m_Box.max = {static_cast<float>(viewport.LogicalWidth),
                                    static_cast<float>(viewport.LogicalHeight), 0.0f};
        }
    flash->m_Geo = billboard;
    // Without a material cache the rectangle has no material of its own, but it still joins the
    // layer.
    if (application)
        if (shared_ptr<IMaterialCache> materials = application->GetMaterialCache())
            flash->m_Material = materials->GetMaterial("TransparentColor");
    layer->AddChild(flash);

    shared_ptr<TAnimatedVariable<Color>> color(new TAnimatedVariable<Color>());
    color->m_Target = weak_ptr<BaseSGElement>(shared_ptr<BaseSGElement>(flash));
    // The colour is addressed by a path from the target rather than by a raw pointer, so target
    // and path must both be set before Bind is called.
    color->m_Member = "Material:color";
    animator->m_Variables.push_back(color);
    shared_ptr<AnimaTrack<Color>> track(new AnimaTrack<Color>(control));
    track->m_Keys = KeyFrames<Color>::Create();
    // Only the top byte, the alpha, falls from FF to 00. The other three stay at FF, so the white
    // does not darken while it fades.
    track->m_Keys->m_Keys = {Key<Color>{t0, Color(0xFFFFFFFFu)}, Key<Color>{t1, Color(0x00FFFFFFu)}};
    color->AddTrack(track);
    color->Bind();
    return layer;
}

FlashTransitionEffect::FlashTransitionEffect(const shared_ptr<BaseSGElement>& to, float time)
    : TimedTransitionEffect(time) {
    // The old menu is left out altogether, so it disappears at once, behind the flash.
    m_Scene->AddChild(MakeFlashLayer(to, m_Control, 0.0f, time));
}

// ---- Controlled ----

ControlledTransitionEffect::ControlledTransitionEffect(const shared_ptr<BaseSGElement>& from, float time)
    : m_Scene(Group::Create()) {
    // Only the menu being left is shown while this effect runs.
    if (from) m_Scene->AddChild(from);
    // The timer takes milliseconds: 1.5 seconds becomes 1500, and any fraction of a millisecond is
    // cut off.
    const auto periodMs = static_cast<uint32_t>(time * 1000.0f);
    // When the application or its timer manager is missing, no timer is created and m_Timer stays
    // empty from the beginning.
    if (IGuiApplication* application = Application())
        if (shared_ptr<ITimerManager> timers = application->GetTimerManager())
            m_Timer = timers->AddTimer(MakeWeakMemberFunctor(this, &ControlledTransitionEffect::OnTimer), periodMs);
}

ControlledTransitionEffect::~ControlledTransitionEffect() = default;

shared_ptr<BaseSGElement> ControlledTransitionEffect::GetScene() { return m_Scene; }

// Letting go of the timer at its first tick means that m_Timer is set only while the wait lasts.
void ControlledTransitionEffect::OnTimer() { m_Timer.reset(); }

// ---- Previewed ----

namespace {

using Parts = std::vector<MenuExtractorVisitor::Entry>;

// Tells whether a menu has a part of kind 0. The constructor below asks this of both menus to pick
// the length of the old menu's fade.
bool HasPlainPart(const Parts& parts) {
    for (const MenuExtractorVisitor::Entry& part : parts)
        if (part.kind == 0) return true;
    return false;
}

// Gathers the parts of the first menu in one group and fades each out in a window that depends on
// its kind. All of them share one animator and the caller's control, so they keep time with the
// fade-in group.
shared_ptr<Group> FadeOutGroup(const Parts& parts, const shared_ptr<AnimaControl>& control, bool both, bool forward) {
    shared_ptr<Group> group = Group::Create();
    shared_ptr<Animator> animator = Animator::Create();
    group->AddChild(animator);
    for (const MenuExtractorVisitor::Entry& part : parts) {
        switch (part.kind) {
            case 0:
                // Runs from 0.2 to 0.7 when both menus have a part of kind 0, and otherwise from
                // 0.2 to 1.0.
                AddFloatAnimation(*group, part.root, *animator, control, 0.2f, both ? 0.7f : 1.0f, 1.0f, 0.0f);
                // Skipped for a backward run: there these parts belong to the menu being returned
                // to, which stays in use afterwards, so the cleaner must not visit it.
                if (forward && part.root) {
                    BehaviorCleaner cleaner;
                    part.root->Accept(cleaner);
                }
                break;
            case 1: {
                // Created before the cleaner visits the holder and before the holder's children
                // are replaced, so the component is still complete at this point.
                shared_ptr<BaseSGElement> overview =
                    part.component ? part.component->CreatePageOverview("FadeDown", animator, control) : nullptr;
                if (forward && part.holder) {
                    BehaviorCleaner cleaner;
                    part.holder->Accept(cleaner);
                }
                // With an overview, the part's root joins the group directly and the overview
                // becomes the only child of the holder; its animation was set up when it was
                // created. Without an overview or a root, the part gets an ordinary fade over the
                // whole span.
                if (overview && part.root) {
                    group->AddChild(part.root);
                    if (part.holder) part.holder->m_Children = {overview};
                } else {
                    AddFloatAnimation(*group, part.root, *animator, control, 0.0f, 1.0f, 1.0f, 0.0f);
                }
                break;
            }
            case 2:
                // Kind 2 is gone by 0.3, and the matching fade-in starts only at 0.7, so the two
                // menus never show these parts at the same time.
                AddFloatAnimation(*group, part.root, *animator, control, 0.0f, 0.3f, 1.0f, 0.0f);
                break;
            default:
                break;
        }
    }
    return group;
}

// The counterpart for the second menu: kind 0 is fully there by 0.6, kind 1 takes the whole span,
// and kind 2 waits until 0.7.
shared_ptr<Group> FadeInGroup(const Parts& parts, const shared_ptr<AnimaControl>& control) {
    shared_ptr<Group> group = Group::Create();
    shared_ptr<Animator> animator = Animator::Create();
    group->AddChild(animator);
    for (const MenuExtractorVisitor::Entry& part : parts) {
        switch (part.kind) {
            case 0: AddFloatAnimation(*group, part.root, *animator, control, 0.0f, 0.6f, 0.0f, 1.0f); break;
            case 1: AddFloatAnimation(*group, part.root, *animator, control, 0.0f, 1.0f, 0.0f, 1.0f); break;
            case 2: AddFloatAnimation(*group, part.root, *animator, control, 0.7f, 1.0f, 0.0f, 1.0f); break;
            default: break;
        }
    }
    return group;
}

}  // namespace

// Splits both menus into layers and places a fade-out group for the first beside a fade-in group
// for the second. The menu pointers are used only during construction, and a null menu just
// contributes an empty group.
PreviewedMenuTransitionEffect::PreviewedMenuTransitionEffect(Menu* first, Menu* second, bool forward)
    : m_Control(AnimaControl::Create()), m_Scene(Group::Create()) {
    m_Scene->m_Name = "PreviewedMenuTransitionEffect";
    m_Control->TimeEnd = 0.7f;
    const Parts p1 = first ? first->ExtractLayers() : Parts();
    const Parts p2 = second ? second->ExtractLayers() : Parts();
    // Needs the parts of both menus, so both are extracted before either group is built.
    const bool both = HasPlainPart(p1) && HasPlainPart(p2);
    m_Scene->AddChild(FadeOutGroup(p1, m_Control, both, forward));
    m_Scene->AddChild(FadeInGroup(p2, m_Control));
}

PreviewedMenuTransitionEffect::~PreviewedMenuTransitionEffect() = default;

shared_ptr<BaseSGElement> PreviewedMenuTransitionEffect::GetScene() { return m_Scene; }

// Valid for forward playing only; the backward effect replaces this test.
bool PreviewedMenuTransitionEffect::IsFinished() { return m_Control->Time >= m_Control->TimeEnd; }

// Builds the same scene as the forward effect, then starts the control at its end, 0.7, with a
// rate of -1. The fade-out of the first menu thus plays as its return, while the second menu fades
// away.
BackPreviewedMenuTransitionEffect::BackPreviewedMenuTransitionEffect(Menu* first, Menu* second)
    : PreviewedMenuTransitionEffect(first, second, false) {
    m_Control->Time = m_Control->TimeEnd;
    m_Control->PlayRate = -1.0f;
}

// The inherited test would be true at once, because the time starts at its end here. Running
// backwards, the effect is over only when the time has dropped below 0, so the state at 0 can
// still be shown.
bool BackPreviewedMenuTransitionEffect::IsFinished() { return m_Control->Time < 0.0f; }

// ---- Factories ----

SlideTransitionEffectFactory::~SlideTransitionEffectFactory() = default;
const TypeDesc* SlideTransitionEffectFactory::GetType() const { return TypeOf<SlideTransitionEffectFactory>(); }

void SlideTransitionEffectFactory::Serialize(ISerializator& serializator) {
    // The string is the attribute name in stored data, so renaming it would cut existing files off
    // from their setting.
    serializator.Process(MakeMember("Direction", m_Direction, MemberFlags::Attribute));
    SerializeTime(serializator, m_AnimationTime);
}

// Before building the slide, moves the focus of the new menu to the control that best continues
// the old focus position.
shared_ptr<TransitionEffect> SlideTransitionEffectFactory::Create(const shared_ptr<Menu>& from,
                                                                  const shared_ptr<Menu>& to) {
    const TVec2<float> screen = ScreenSize();
    if (from && to) {
        shared_ptr<Focusable> focused = from->GetFocused();
        // Focus is carried over only when the old menu's focus drawer is of this type and
        // something has the focus; otherwise the new menu keeps its own focus.
        auto* link = dynamic_cast<MenuFocusDrawerLink*>(from->GetFocusDrawer().get());
        if (focused && link) {
            link->m_Drawer->Clear();
            // Shifts the old focus point by the slide. With direction 3 and a width of 1920, a
            // control at x = 1800 gives x = -120, so the search favours the left edge of the new
            // menu, the side where it adjoins the old one.
            const TVec3<float> point = focused->GetCenter() + SlideOffset(m_Direction, screen);
            // A target menu without a focus group is left as it is.
            if (const shared_ptr<FocusGroup>& group = to->GetFocusGroup()) to->ResetFocus(group->GetNearest(point));
        }
    }
    return shared_ptr<TransitionEffect>(
        new SlideTransitionEffect(SceneOf(from), SceneOf(to), m_Direction, m_AnimationTime, screen));
}

shared_ptr<TransitionEffect> SlideTransitionEffectFactory::CreateBack(const shared_ptr<Menu>& from,
                                                                      const shared_ptr<Menu>& to) {
    // Slides the opposite way and, unlike Create, does not touch the focus of the menu being
    // returned to.
    return shared_ptr<TransitionEffect>(new SlideTransitionEffect(
        SceneOf(from), SceneOf(to), OppositeDirection(m_Direction), m_AnimationTime, ScreenSize()));
}

SlideLineTransitionEffectFactory::~SlideLineTransitionEffectFactory() = default;
const TypeDesc* SlideLineTransitionEffectFactory::GetType() const {
    return TypeOf<SlideLineTransitionEffectFactory>();
}

void SlideLineTransitionEffectFactory::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Direction", m_Direction, MemberFlags::Attribute));
    SerializeTime(serializator, m_AnimationTime);
}

shared_ptr<TransitionEffect> SlideLineTransitionEffectFactory::Create(const shared_ptr<Menu>&,
                                                                      const shared_ptr<Menu>& to) {
    return shared_ptr<TransitionEffect>(new SlideLineTransitionEffect(SceneOf(to), m_AnimationTime));
}

shared_ptr<TransitionEffect> SlideLineTransitionEffectFactory::CreateBack(const shared_ptr<Menu>& from,
                                                                          const shared_ptr<Menu>& to) {
    // The back transition is the forward one again, with the menus already given in their order
    // for the way back.
    return Create(from, to);
}

FadeTransitionEffectFactory::~FadeTransitionEffectFactory() = default;
const TypeDesc* FadeTransitionEffectFactory::GetType() const { return TypeOf<FadeTransitionEffectFactory>(); }
void FadeTransitionEffectFactory::Serialize(ISerializator& serializator) { SerializeTime(serializator, m_AnimationTime); }

shared_ptr<TransitionEffect> FadeTransitionEffectFactory::Create(const shared_ptr<Menu>& from,
                                                                 const shared_ptr<Menu>& to) {
    // SceneOf turns a missing menu into a null scene, so the fade also works with only one menu.
    return shared_ptr<TransitionEffect>(new FadeTransitionEffect(SceneOf(from), SceneOf(to), m_AnimationTime));
}

shared_ptr<TransitionEffect> FadeTransitionEffectFactory::CreateBack(const shared_ptr<Menu>& from,
                                                                     const shared_ptr<Menu>& to) {
    // Here "from" is the menu being left on the way back, so the plain fade fits both directions.
    return Create(from, to);
}

FlashTransitionEffectFactory::~FlashTransitionEffectFactory() = default;
const TypeDesc* FlashTransitionEffectFactory::GetType() const { return TypeOf<FlashTransitionEffectFactory>(); }
void FlashTransitionEffectFactory::Serialize(ISerializator& serializator) { SerializeTime(serializator, m_AnimationTime); }

shared_ptr<TransitionEffect> FlashTransitionEffectFactory::Create(const shared_ptr<Menu>&,
                                                                  const shared_ptr<Menu>& to) {
    // Passes on only the new menu's scene, since the flash does not show the old one.
    return shared_ptr<TransitionEffect>(new FlashTransitionEffect(SceneOf(to), m_AnimationTime));
}

shared_ptr<TransitionEffect> FlashTransitionEffectFactory::CreateBack(const shared_ptr<Menu>& from,
                                                                      const shared_ptr<Menu>& to) {
    return Create(from, to);
}

ControlledTransitionEffectFactory::~ControlledTransitionEffectFactory() = default;
const TypeDesc* ControlledTransitionEffectFactory::GetType() const {
    return TypeOf<ControlledTransitionEffectFactory>();
}

shared_ptr<TransitionEffect> ControlledTransitionEffectFactory::Create(const shared_ptr<Menu>& from,
                                                                       const shared_ptr<Menu>&) {
    // The target menu is ignored, because the effect keeps showing the old one until its time is
    // up.
    return shared_ptr<TransitionEffect>(new ControlledTransitionEffect(SceneOf(from), m_Time));
}

shared_ptr<TransitionEffect> ControlledTransitionEffectFactory::CreateBack(const shared_ptr<Menu>& from,
                                                                           const shared_ptr<Menu>& to) {
    return Create(from, to);
}

PreviewedMenuTransitionEffectFactory::~PreviewedMenuTransitionEffectFactory() = default;
const TypeDesc* PreviewedMenuTransitionEffectFactory::GetType() const {
    return TypeOf<PreviewedMenuTransitionEffectFactory>();
}

shared_ptr<TransitionEffect> PreviewedMenuTransitionEffectFactory::Create(const shared_ptr<Menu>& from,
                                                                          const shared_ptr<Menu>& to) {
    // Raw pointers are enough, as the constructor does not store them; the final true marks a
    // forward run, in which the old menu's parts are visited by the cleaner.
    return shared_ptr<TransitionEffect>(new PreviewedMenuTransitionEffect(from.get(), to.get(), true));
}

shared_ptr<TransitionEffect> PreviewedMenuTransitionEffectFactory::CreateBack(const shared_ptr<Menu>& from,
                                                                              const shared_ptr<Menu>& to) {
    // The menus are swapped on purpose: the one being returned to takes the first place, whose
    // fade-out played backwards brings it in.
    return shared_ptr<TransitionEffect>(new BackPreviewedMenuTransitionEffect(to.get(), from.get()));
}

}  // namespace mirel::tm
