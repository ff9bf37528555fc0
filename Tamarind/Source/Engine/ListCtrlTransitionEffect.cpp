/*
 * Supports animated changes of a list: an effect object that keeps the application busy while it
 * lives, and a data source that animates tiles from their old places. RecordItem is called for
 * each tile before the change and AnimateRecorded after it, once the tiles have their new global
 * positions. Positions are read by a visitor from the transform named "LocalTransform".
 */
#include "Engine/ListCtrlTransitionEffect.h"

#include "Core/ServiceProvider.h"
#include "Engine/Generator.h"
#include "Engine/GuiApplication.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Transform.h"

namespace mirel::tm {

namespace {

// Looked up afresh on each call, so the destructor can tell whether the application from the
// constructor is still the running one. Null without application services.
IGuiApplication* RunningApplication() {
    IServiceProvider* services = GetApplicationServiceProvider();
    return services ? static_cast<IGuiApplication*>(services->GetService(TypeOf<IGuiApplication*>())) : nullptr;
}

// The global position of the transform named "LocalTransform" below root;
// false when there is no such transform.
bool LocalTransformPosition(const shared_ptr<BaseSGElement>& root, TVec3<float>& position) {
    const shared_ptr<Transform> transform = SGConvert<Transform>(FindElementByName(root, "LocalTransform"));
    if (!transform) return false;
    TGetGlobalPosition reader;
    transform->Accept(reader);
    position = reader.Position;
    return true;
}

}  // namespace

// ---- ListCtrlTransitionEffect ----

ListCtrlTransitionEffect::ListCtrlTransitionEffect(shared_ptr<AnimaControl> control, int32_t forward)
    : m_Control(std::move(control)), m_Forward(forward), m_Application(RunningApplication()) {
    if (m_Application) m_Application->BeginBusy();
}

ListCtrlTransitionEffect::~ListCtrlTransitionEffect() {
    // An application made after this effect never counted it.
    if (m_Application && RunningApplication() == m_Application) m_Application->EndBusy();
    m_Control.reset();
}

// An effect without a control counts as finished, so nobody waits for it.
bool ListCtrlTransitionEffect::IsFinished() const { return !m_Control || m_Control->Time >= m_Control->TimeEnd; }

// ---- TGetGlobalPosition ----

void TGetGlobalPosition::VisitFrame(Frame& frame) { Position = frame.GlobalBox.min; }

void TGetGlobalPosition::VisitLayout(Layout& layout) { Position = layout.GlobalBox.min; }

// Elements 12 to 14 of the world matrix hold its translation.
void TGetGlobalPosition::VisitTransform(Transform& transform) {
    Position = {transform.m_World[12], transform.m_World[13], transform.m_World[14]};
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
    // Tiles beyond kMaxItems are not recorded and so get no animation.
    if (Count >= kMaxItems) return;
    Record& record = Items[Count++];
    // Clears what an earlier use left in the slot. A tile without exactly one child keeps its slot
    // with a null element, which AnimateRecorded skips, so later indices still match the recording
    // order.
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
        generator.GenerateAnimation(move, record.element, weak_ptr<DataSource>(this), animator, control, i, 0, true,
                                    true);
    }
}

}  // namespace mirel::tm
