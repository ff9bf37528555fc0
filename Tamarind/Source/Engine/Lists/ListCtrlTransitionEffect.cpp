/*
 * Supports the moving of list tiles: an effect that keeps the application busy while it lives, a
 * helper that rearranges the generator's target group, and a data source for move animations.
 * ListCtrlTileMove works in order: its constructor ends a running move and leaves just the layer
 * in the target, AddLeavingCopy collects what goes away, and Place inserts the results.
 * ListItemsMoveDS records tiles before a change and animates them afterwards from the difference.
 */
#include "Engine/Lists/ListCtrlTransitionEffect.h"

#include "Core/ServiceProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Templates/Generator.h"
#include "Graphics/Predrawer.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Transform.h"

namespace mirel::tm {

namespace {

IGuiApplication* RunningApplication() {
    IServiceProvider* services = GetApplicationServiceProvider();
    return FindService<IGuiApplication>(services);
}

// The global position of the transform named "LocalTransform" below root;
// false when there is no such transform.
bool LocalTransformPosition(const shared_ptr<BaseSGElement>& root, TVec3<float>& position) {
    const shared_ptr<Transform> transform = SGConvert<Transform>(FindElementByName(root, "LocalTransform"));
    if (!transform) return false;
    position = TGetGlobalPosition::Of(*transform);
    return true;
}

}  // namespace

// ---- ListCtrlTransitionEffect ----

ListCtrlTransitionEffect::ListCtrlTransitionEffect(shared_ptr<AnimaControl> control, int32_t forward)
    : m_Control(std::move(control)), m_Forward(forward), m_Application(RunningApplication()) {
    // Paired with the EndBusy in the destructor, so the busy time is the lifetime of the effect.
    if (m_Application) m_Application->BeginBusy();
}

ListCtrlTransitionEffect::~ListCtrlTransitionEffect() {
    // An application made after this effect never counted it.
    if (m_Application && RunningApplication() == m_Application) m_Application->EndBusy();
    m_Control.reset();
}

bool ListCtrlTransitionEffect::IsFinished() const { return !m_Control || m_Control->Time >= m_Control->TimeEnd; }

// ---- TGetGlobalPosition ----

void TGetGlobalPosition::VisitFrame(Frame& frame) { Position = frame.GlobalBox.min; }

void TGetGlobalPosition::VisitLayout(Layout& layout) { Position = layout.GlobalBox.min; }

void TGetGlobalPosition::VisitTransform(Transform& transform) {
    Position = {transform.m_World[12], transform.m_World[13], transform.m_World[14]};
}

// Frames and layouts give the minimum corner of their global box, a transform the translation of
// its world matrix. An element that reaches none of these visits leaves Position as it started.
TVec3<float> TGetGlobalPosition::Of(BaseSGElement& element) {
    TGetGlobalPosition reader;
    element.Accept(reader);
    return reader.Position;
}

// ---- ListCtrlTileMove ----

ListCtrlTileMove::ListCtrlTileMove(Generator& generator, const shared_ptr<BaseSGElement>& layer,
                                   AnimaControl* running, bool animated)
    : Target(SGConvert<Group>(generator.m_Target.lock())), m_Leaving(new Transform) {
    if (running && running->Time < running->TimeEnd) {
        // The interrupted animation is set to its end and predrawn while it still hangs below the
        // target; the clear further down removes it.
        running->Time = running->TimeEnd;
        if (Target) PredrawElement(*Target, 0);
    }
    // Without animation the three templates stay empty, and ScrollTo then places its tiles
    // directly.
    if (animated) {
        Move = generator.FindAnimation("TransitionMove");
        In = generator.FindAnimation("TransitionIn");
        Out = generator.FindAnimation("TransitionOut");
    }
    if (!Target) return;
    Target->m_Children.clear();
    if (layer) Target->AddChild(layer);
    m_Origin = TGetGlobalPosition::Of(*Target);
}

ListCtrlTileMove::~ListCtrlTileMove() = default;

shared_ptr<Transform> ListCtrlTileMove::AddLeavingCopy(Group& tile) {
    const shared_ptr<Transform> copy(new Transform);
    // The copy will hang below the target, so its place is relative to the target's origin: a tile
    // at x = 340 and a target at 40 give 300. The children are shared with the tile, not cloned.
    const TVec3<float> at = TGetGlobalPosition::Of(tile) - m_Origin;
    copy->m_Local[12] = at.x;
    copy->m_Local[13] = at.y;
    copy->m_Local[14] = at.z;
    copy->m_Children = tile.m_Children;
    m_Leaving->AddChild(copy);
    return copy;
}

bool ListCtrlTileMove::Place(const shared_ptr<Animator>& animator) {
    if (animator->m_Variables.empty()) return false;
    if (!Target) return true;
    // Both insertions go to the front, so the target ends up with the animator first, then the
    // leaving copies, then the layer.
    if (!m_Leaving->m_Children.empty()) Target->m_Children.insert(Target->m_Children.begin(), m_Leaving);
    Target->m_Children.insert(Target->m_Children.begin(), animator);
    return true;
}

// ---- ListItemsMoveDS ----

bool ListItemsMoveDS::GetReal(const TDesC8& name, float& value) {
    if (name.Length() != 9 || name != TDesC8("Direction")) return false;
    value = Direction;
    return true;
}

bool ListItemsMoveDS::GetVec3(const TDesC8& name, TVec3<float>& value) {
    if (name.Length() != 5 || name != TDesC8("Delta")) return false;
    value = Delta;
    return true;
}

void ListItemsMoveDS::RecordItem(const shared_ptr<BaseSGElement>& tile) {
    // Tiles beyond kMaxItems are not recorded. A tile without exactly one child still uses up a
    // record, but one without an element, which AnimateRecorded skips.
    if (Count >= kMaxItems) return;
    Record& record = Items[Count++];
    record = Record();
    const shared_ptr<Group> group = SGConvert<Group>(tile);
    if (!group || group->m_Children.size() != 1) return;
    record.element = group->m_Children[0];
    LocalTransformPosition(tile, record.position);
}

void ListItemsMoveDS::AnimateRecorded(const shared_ptr<generator::AnimationTpl>& move, Generator& generator,
                                      const shared_ptr<AnimaControl>& control, const shared_ptr<Animator>& animator) {
    for (int32_t i = 0; i < Count; ++i) {
        const Record& record = Items[i];
        if (!record.element) continue;
        TVec3<float> now;
        if (!LocalTransformPosition(record.element, now)) continue;
        // The generator reads Delta while it generates.
        Delta = record.position - now;
        // An item recorded at x = 300 and now at 200 gets a Delta of 100, the way back to its old
        // place.
        generator.GenerateAnimation(move, record.element, weak_ptr<DataSource>(this), animator, control, i, 0, true,
                                    true);
    }
}

}  // namespace mirel::tm
