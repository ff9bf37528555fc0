/*
 * Carries focus, keys and named script calls from the hosting menu to a TV-guide grid that is held
 * weakly. The component owns a focus map with one focusable, and that focusable turns focus
 * changes and key presses into calls on the grid. Scripts come another way: GetFunctor parses a
 * name with its argument into a weak call of a component method, while the data getters pass their
 * question on to the grid. Code that needs the grid locks the weak pointer first, which keeps the
 * grid alive for that call, and ends quietly when it is gone.
 */
#include "ORB_ZEMO/TVGuide/TVGuideComponent.h"

#include "Core/TextView.h"
#include "Core/Time.h"
#include "Engine/Input/Keys.h"
#include "Engine/Templates/Generator.h"
#include "ORB_ZEMO/TVGuide/TVProgrammDataProvider.h"
#include "ORB_ZEMO/TVGuide/ZEMOTVGuideCtrl.h"
#include "Protocols/Model/Cast.h"
#include "Protocols/Model/CastTileInfo.h"
#include "SceneGraph/Animator.h"

namespace mirel::zemo {

// ---- TVGuideFocusable ----

TVGuideFocusable::TVGuideFocusable(tm::weak_ptr<ZEMOTVGuideCtrl> grid) : m_Grid(std::move(grid)) {}

TVGuideFocusable::~TVGuideFocusable() = default;

void TVGuideFocusable::OnFocusOn() {
    if (const tm::shared_ptr<ZEMOTVGuideCtrl> grid = m_Grid.lock()) grid->SetFocused(true);
}

void TVGuideFocusable::OnFocusOff() {
    if (const tm::shared_ptr<ZEMOTVGuideCtrl> grid = m_Grid.lock()) grid->SetFocused(false);
}

void TVGuideFocusable::OnInfo() {
    if (const tm::shared_ptr<ZEMOTVGuideCtrl> grid = m_Grid.lock()) grid->InfoCurrentCast();
}

// m_Enabled is a number, not a flag: a grid in the middle of a fade, at 0.3 for instance, can
// already take the focus, and only at zero or below is it refused.
bool TVGuideFocusable::IsFocusable() {
    const tm::shared_ptr<ZEMOTVGuideCtrl> grid = m_Grid.lock();
    return grid && grid->m_Enabled > 0.0f;
}

// Two switches on the same key: the first lets foreign keys out as unhandled before the grid is
// even looked at, the second acts. A key added to only one of them either never reaches its action
// or is swallowed without effect.
tm::EEventResult TVGuideFocusable::OnKeyPress(tm::EKeyCode key) {
    switch (key) {
    case tm::KeyEnter:
    case tm::KeyUp:
    case tm::KeyDown:
    case tm::KeyLeft:
    case tm::KeyRight:
    case tm::KeyMoveNext:
    case tm::KeyMovePrev:
        break;
    default:
        return tm::EventNotHandled;
    }
    const tm::shared_ptr<ZEMOTVGuideCtrl> grid = m_Grid.lock();
    // The guide's keys stay with the guide even while it has nothing to move.
    if (!grid || !grid->GetCurrentChannel()) return tm::EventHandled;
    // In a right-to-left layout later programmes lie to the left, so Left and Right swap their
    // meaning.
    const bool mirrored = grid->IsRightToLeft();
    switch (key) {
    case tm::KeyEnter: grid->PressCurrentCast(); break;
    // The row number is not bounded here: with top row 0, Up passes -1 and leaves it to SelectRow
    // to decide what that means.
    case tm::KeyUp: grid->SelectRow(grid->GetTopRow() - 1, true); break;
    case tm::KeyDown: grid->SelectRow(grid->GetTopRow() + 1, true); break;
    case tm::KeyLeft: mirrored ? grid->FocusNextCast() : grid->FocusPreviousCast(); break;
    case tm::KeyRight: mirrored ? grid->FocusPreviousCast() : grid->FocusNextCast(); break;
    // ScrollTime takes an absolute time, so the step is added to the current one. The length is
    // widened to a signed 64-bit value before it is negated for the way back.
    case tm::KeyMoveNext: grid->ScrollTime(grid->GetCurrentTime() + int64_t(grid->GetScrollLen())); break;
    case tm::KeyMovePrev: grid->ScrollTime(grid->GetCurrentTime() + (-int64_t(grid->GetScrollLen()))); break;
    default: break;
    }
    return tm::EventHandled;
}

// ---- ZEMOTVGuideCtrlComponent ----

ZEMOTVGuideCtrlComponent::ZEMOTVGuideCtrlComponent(tm::shared_ptr<tm::IPermanentServiceProvider> services,
                                                   tm::weak_ptr<ZEMOTVGuideCtrl> grid)
    : tm::Component(grid.lock() ? tm::TDesC8(grid.lock()->m_Name) : tm::TDesC8()), m_Grid(std::move(grid)),
      m_Services(std::move(services)), m_Cloud(new tm::CloudFocusMap()) {
    // The map is set before the component registers itself, so the applier receives a component
    // that already has one. It stays empty until BuildFocusables runs.
    SetFocusMap(tm::shared_ptr<tm::FocusContainer>(m_Cloud));
    auto* applier = tm::FindService<tm::IComponentApplier>(m_Services.get());
    if (applier) applier->AddComponent(tm::share<tm::Component>(this));
}

ZEMOTVGuideCtrlComponent::~ZEMOTVGuideCtrlComponent() = default;

tm::shared_ptr<tm::Component> ZEMOTVGuideCtrlComponent::FindComponent(const tm::TDesC8& name) {
    return name == m_Name.Des() ? tm::share<tm::Component>(this) : nullptr;
}

void ZEMOTVGuideCtrlComponent::SetOverviewMode(const tm::OverviewRequest& request) {
    if (request.Enabled == 0) BuildFocusables();
}

void ZEMOTVGuideCtrlComponent::BuildFocusables() {
    // The old focusable must leave the map while m_Focusable still names it; once the member is
    // overwritten, it could no longer be removed and the map would hold two focusables for one
    // grid.
    if (m_Focusable) m_Cloud->Remove(m_Focusable);
    m_Focusable = tm::shared_ptr<TVGuideFocusable>(new TVGuideFocusable(m_Grid));
    m_Cloud->Add(m_Focusable);
}

tm::Functor ZEMOTVGuideCtrlComponent::GetFunctor(const tm::TDesC8& name) {
    using Method = void (ZEMOTVGuideCtrlComponent::*)(const tm::CStringA&);
    // Each method in the table takes one string, so a single member pointer type serves them all
    // and a new function needs only a row here.
    struct Row {
        const char* name;
        Method method;
    };
    static constexpr Row kRows[] = {
        {"PlayAnimators", &ZEMOTVGuideCtrlComponent::PlayAnimators},
        {"PlaybackAnimators", &ZEMOTVGuideCtrlComponent::PlaybackAnimators},
        {"SetAnimatorsToBegin", &ZEMOTVGuideCtrlComponent::SetAnimatorsToBegin},
        {"SetAnimatorsToEnd", &ZEMOTVGuideCtrlComponent::SetAnimatorsToEnd},
        {"SetCurrentChannel", &ZEMOTVGuideCtrlComponent::SetCurrentChannel},
        {"SetCurrentChannelAndAnimate", &ZEMOTVGuideCtrlComponent::SetCurrentChannelAndAnimate},
        {"SetCurrentCast", &ZEMOTVGuideCtrlComponent::SetCurrentCast},
        {"SetCurrentTime", &ZEMOTVGuideCtrlComponent::SetCurrentTime},
    };
    // Only the first colon separates, so "SetCurrentTime:2024-03-01T20:00:00Z" gives the tail
    // "2024-03-01T20:00:00Z" with its own colons intact. The tail goes into the functor as a
    // string of its own, since the functor may run long after this call.
    const tm::SplitResult parts = tm::Split(name, ':');
    for (const Row& row : kRows)
        if (parts.head == tm::TDesC8(row.name))
            return tm::MakeWeakMemberFunctor(tm::weak_ptr<ZEMOTVGuideCtrlComponent>(this), row.method,
                                             tm::CStringA(parts.tail));
    // An unknown name ends in an empty functor; the base class is not asked.
    return tm::Functor();
}

tm::shared_ptr<tm::SceneDataProvider> ZEMOTVGuideCtrlComponent::GetItem(const tm::TDesC8& name) {
    const tm::shared_ptr<ZEMOTVGuideCtrl> grid = m_Grid.lock();
    return grid ? grid->GetItem(name) : nullptr;
}

bool ZEMOTVGuideCtrlComponent::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    const tm::shared_ptr<ZEMOTVGuideCtrl> grid = m_Grid.lock();
    return grid && grid->GetStringId(name, value);
}

bool ZEMOTVGuideCtrlComponent::GetString(const tm::TDesC8& name, tm::CString& value) {
    const tm::shared_ptr<ZEMOTVGuideCtrl> grid = m_Grid.lock();
    return grid && grid->GetString(name, value);
}

bool ZEMOTVGuideCtrlComponent::GetInt(const tm::TDesC8& name, int32_t& value) {
    const tm::shared_ptr<ZEMOTVGuideCtrl> grid = m_Grid.lock();
    return grid && grid->GetInt(name, value);
}

// The animator functions differ only in the command they send through here. The generator's target
// is held weakly as well, so a scene that has been released ends the call before a processor is
// made.
void ZEMOTVGuideCtrlComponent::RunAnimators(int32_t command, const tm::CStringA& name) {
    const tm::shared_ptr<ZEMOTVGuideCtrl> grid = m_Grid.lock();
    if (!grid || !grid->m_Generator) return;
    const tm::shared_ptr<tm::BaseSGElement> target = grid->m_Generator->m_Target.lock();
    if (!target) return;
    tm::AnimatorProcessor processor(command, name);
    target->Accept(processor);
}

void ZEMOTVGuideCtrlComponent::PlayAnimators(const tm::CStringA& name) {
    RunAnimators(tm::AnimatorProcessor::kPlay, name);
}

void ZEMOTVGuideCtrlComponent::PlaybackAnimators(const tm::CStringA& name) {
    RunAnimators(tm::AnimatorProcessor::kPlayBack, name);
}

void ZEMOTVGuideCtrlComponent::SetAnimatorsToBegin(const tm::CStringA& name) {
    RunAnimators(tm::AnimatorProcessor::kToBegin, name);
}

void ZEMOTVGuideCtrlComponent::SetAnimatorsToEnd(const tm::CStringA& name) {
    RunAnimators(tm::AnimatorProcessor::kToEnd, name);
}

void ZEMOTVGuideCtrlComponent::SetCurrentChannel(const tm::CStringA& id) {
    if (const tm::shared_ptr<ZEMOTVGuideCtrl> grid = m_Grid.lock()) grid->SetCurrentChannel(id);
}

// Works by row, not by identifier: the index that FindChannelIndex returns goes to SelectRow
// unchecked, also when the channel was not found.
void ZEMOTVGuideCtrlComponent::SetCurrentChannelAndAnimate(const tm::CStringA& id) {
    if (const tm::shared_ptr<ZEMOTVGuideCtrl> grid = m_Grid.lock()) grid->SelectRow(grid->FindChannelIndex(id), true);
}

void ZEMOTVGuideCtrlComponent::SetCurrentCast(const tm::CStringA& id) {
    const tm::shared_ptr<ZEMOTVGuideCtrl> grid = m_Grid.lock();
    if (!grid || !grid->GetCurrentChannel()) return;
    const int32_t index = grid->GetCurrentRowIndex();
    const auto& providers = grid->GetProviders();
    // The negative test comes first because a -1 turned into size_t would be a huge index. A row
    // may also exist without a provider.
    if (index < 0 || size_t(index) >= providers.size() || !providers[size_t(index)]) return;
    // The bare identifier: answered only from the channel's programme cache,
    // none while the programme is not there yet.
    const auto tile = tm::dynamic_pointer_cast<orb::CastTileInfo>(providers[size_t(index)]->GetItem(id));
    const tm::shared_ptr<orb::Cast> cast = tile ? tile->GetCast() : nullptr;
    if (!cast || cast->Id.IsEmpty()) return;
    // The grid is moved by time, not by identifier: a programme that begins at 20:00 sets the
    // current time to 20:00.
    grid->SetCurrentTime(cast->BeginTime);
}

void ZEMOTVGuideCtrlComponent::SetCurrentTime(const tm::CStringA& iso) {
    if (const tm::shared_ptr<ZEMOTVGuideCtrl> grid = m_Grid.lock())
        grid->JumpToTime(tm::UtcTime(tm::ParseIsoDateTime(iso)));
}

}  // namespace mirel::zemo
