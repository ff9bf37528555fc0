/*
 * Turns changes of a scroll bar's position, length and focus into generated animations over a row
 * of points. Start builds the row and hangs it, with a new animator, under the generator's target;
 * Update then compares the scroll bar with the remembered m_Pos, m_Length and m_FocusPos and
 * generates on a difference. A move takes two stages: GenerateAnimations slides the row as it
 * stands, and the point that left it is replaced only at the start of the next move, by the
 * m_Direction kept from this one. Start and Update do nothing without a generator and a scroll
 * bar.
 */
#include "ORB_ZEMO/Controls/ZEMONavigationCtrl.h"

#include "Core/Logger.h"
#include "DataProvider/StockProviders.h"
#include "Engine/Templates/Generator.h"
#include "Engine/Templates/GeneratorTemplates.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/Group.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace mirel::zemo {

namespace {

constexpr tm::TDesC8 kPoint("Point", 5);
constexpr tm::TDesC8 kFocusChanged("FocusChanged", 12);

// Whole part of a position; 0 for NaN, held to the int range.
int32_t WholePosition(float position) {
    if (!(position == position)) return 0;
    // Clamped as double, which holds both int limits exactly; a float would round INT32_MAX up to
    // 2147483648, and casting that to int32_t is undefined. Truncation goes toward zero, so -2.7
    // gives -2.
    return int32_t(std::clamp(std::trunc(double(position)), double(INT32_MIN), double(INT32_MAX)));
}

}  // namespace

// ---- IndexDataProvider ----

IndexDataProvider::~IndexDataProvider() = default;

const tm::TypeDesc* IndexDataProvider::GetType() const { return tm::TypeOf<IndexDataProvider>(); }

bool IndexDataProvider::GetReal(const tm::TDesC8& name, float& value) {
    if (name != tm::TDesC8("CurrentIndex")) return false;
    value = float(m_Index);
    return true;
}

bool IndexDataProvider::GetString(const tm::TDesC8& name, tm::CString& value) {
    if (name != tm::TDesC8("PosX")) return false;
    tm::CStringA digits;
    digits.Format("%d", m_Index);
    value = tm::CString::FromAscii(digits);
    return true;
}

// ---- ZEMONavigationCtrl ----

ZEMONavigationCtrl::ZEMONavigationCtrl() = default;

ZEMONavigationCtrl::ZEMONavigationCtrl(const ZEMONavigationCtrl& other) = default;

ZEMONavigationCtrl::~ZEMONavigationCtrl() = default;

const tm::TypeDesc* ZEMONavigationCtrl::GetType() const { return tm::TypeOf<ZEMONavigationCtrl>(); }

void ZEMONavigationCtrl::Serialize(tm::ISerializator& serializator) {
    tm::BaseSGElement::Serialize(serializator);
    tm::ISerializator::SerializeObject(serializator, tm::MakeMember("Generator", m_Generator, 0, "Generator"));
    tm::ISerializator::SerializeObject(serializator, tm::MakeMember("ScrollBar", m_ScrollBar),
                                       &tm::ISerializator::CreateInstance<tm::data_provider::ScrollBarData>);
    serializator.Process(tm::MakeMember("Count", m_Count, tm::MemberFlags::Attribute));
    tm::ISerializator::SerializeWeakRef(serializator, tm::MakeMember("Target", m_Target, tm::MemberFlags::Attribute));
}

tm::shared_ptr<tm::BaseSGElement> ZEMONavigationCtrl::Clone(tm::CloneController& controller) {
    tm::shared_ptr<ZEMONavigationCtrl> copy(new ZEMONavigationCtrl(*this));
    if (m_Generator) copy->m_Generator = tm::static_pointer_cast<tm::Generator>(m_Generator->Clone(controller));
    return copy;
}

tm::shared_ptr<tm::BaseSGElement> ZEMONavigationCtrl::Copy() {
    return tm::shared_ptr<tm::BaseSGElement>(new ZEMONavigationCtrl(*this));
}

void ZEMONavigationCtrl::Start(tm::IServiceProvider* services) {
    // The animator doubles as the started mark, so a second Start changes nothing, while a Start
    // that came too early can be repeated once the generator and scroll bar are there.
    if (m_Animator || !m_Generator || !m_ScrollBar) return;
    m_Generator->Start(services);
    m_Animator = tm::Animator::Create();
    if (!m_Points) m_Points = tm::Group::Create();
    const tm::shared_ptr<tm::BaseSGElement> target = m_Generator->m_Target.lock();
    // With a target that is gone or is not a group, the animator and points are not attached to
    // it, though the points are still built.
    if (auto* group = dynamic_cast<tm::Group*>(target.get())) {
        group->AddChild(m_Animator);
        group->AddChild(m_Points);
    }
    BuildPoints();
}

bool ZEMONavigationCtrl::Update(tm::PredrawParams&) {
    if (!m_Animator || !m_Generator || !m_ScrollBar) return true;
    const tm::data_provider::ScrollBarData& scroll = *m_ScrollBar;
    if (scroll.m_Pos != m_Pos || scroll.m_Length != m_Length) {
        // Must run before the two assignments below, because it reads the direction from the old
        // m_Pos. That starts at -1, so a first position of 0 counts as a forward move.
        GenerateAnimations();
        m_Pos = scroll.m_Pos;
        m_Length = scroll.m_Length;
    }
    // The remembered position is whole: a fractional PosX differs on every frame.
    if (scroll.m_PosX != float(m_FocusPos)) {
        m_FocusPos = WholePosition(scroll.m_PosX);
        GenerateFocusAnimation();
    }
    return true;
}

void ZEMONavigationCtrl::VisitSubScene(tm::SGVisitor& visitor) {
    if (m_Generator) m_Generator->VisitSubScene(visitor);
}

// The result can be null; callers then leave the point out, so the row may be shorter than m_Count
// and later code goes by its real size.
tm::shared_ptr<tm::BaseSGElement> ZEMONavigationCtrl::MakePoint(int32_t index) {
    return m_Generator->CreateItem(kPoint, tm::shared_ptr<tm::SceneDataProvider>(new IndexDataProvider(index)));
}

void ZEMONavigationCtrl::BuildPoints() {
    m_Points->m_Children.clear();
    for (int32_t i = 0; i < m_Count; ++i)
        if (tm::shared_ptr<tm::BaseSGElement> point = MakePoint(i)) m_Points->AddChild(std::move(point));
    m_Generator->Relayout();
}

// The replacement is a newly made item, not the old one moved. After "Left" the first point goes
// and one with index m_Count - 1 (6 for a Count of 7) joins the end; after "Right" the last goes
// and index 0 comes in front. Before the first move the direction is kNone and the row stays as
// built.
void ZEMONavigationCtrl::RecyclePoint() {
    tm::Group::Children& points = m_Points->m_Children;
    if (m_Direction == kLeft) {
        if (!points.empty()) points.erase(points.begin());
        if (tm::shared_ptr<tm::BaseSGElement> point = MakePoint(m_Count - 1)) points.push_back(std::move(point));
    } else if (m_Direction == kRight) {
        if (!points.empty()) points.pop_back();
        if (tm::shared_ptr<tm::BaseSGElement> point = MakePoint(0)) points.insert(points.begin(), std::move(point));
    }
}

void ZEMONavigationCtrl::GenerateAnimations() {
    for (const char* name : {"Left", "Right", "LeftCenter", "RightCenter"})
        m_Generator->DeleteAnimation(m_Animator, tm::TDesC8(name));
    // Has to precede the change of m_Direction below: this completes the previous move, not the
    // one being generated.
    RecyclePoint();

    const int32_t pos = m_ScrollBar->m_Pos;
    const int32_t length = m_ScrollBar->m_Length;
    const bool forward = m_Pos < pos;
    const int64_t step = forward ? 1 : -1;
    m_Direction = forward ? kLeft : kRight;
    const tm::shared_ptr<tm::generator::AnimationTpl> animation =
        m_Generator->FindAnimation(tm::TDesC8(forward ? "Left" : "Right"));
    if (!animation) {
        TMLOG(tm::LogWarning, "Animation not found: ");
        return;
    }
    m_Generator->Relayout();

    const int64_t half = m_Count / 2;
    // The point about to slide into the middle still stands one step away from it. With Count 7
    // half is 3, so a forward move centres point 4 and a backward move point 2. Point i therefore
    // stands for list item pos + i - centre.
    const int64_t centre = half + step;
    const float visible = length > 1 ? 1.0f : 0.0f;
    if (const tm::shared_ptr<tm::BaseSGElement> target = m_Target.lock()) target->m_Enabled = visible;
    // Every point is set first, since an earlier move may have hidden some; the ranges below then
    // only hide. At position 0 after a forward move with Count 7, points 0 to 3 go and point 4
    // stands for the first item.
    SetPointsEnabled(0, INT64_MAX, visible);
    // The points before the first item and after the last one.
    if (pos < half) SetPointsEnabled(0, centre - pos, 0.0f);
    // Count 7, length 10, moving forward to position 9: no items follow, the range starts at 7 -
    // (3 + 1 - 1 - 1) = 5, and points 5 and 6 are hidden. The 64-bit casts keep the differences
    // from overflowing.
    if (int64_t(length) - pos - 1 < half)
        SetPointsEnabled(m_Count - (half + 1 + (int64_t(pos) - length) - step), m_Count, 0.0f);

    const tm::Group::Children& points = m_Points->m_Children;
    // A negative Count is raised to 0 before the cast, which would otherwise make it a huge size.
    const size_t count = std::min<size_t>(points.size(), size_t(std::max(m_Count, 0)));
    for (size_t i = 0; i < count; ++i) Generate(animation, points[i], int32_t(i));
    const tm::shared_ptr<tm::generator::AnimationTpl> centreAnimation =
        m_Generator->FindAnimation(tm::TDesC8(m_Direction == kRight ? "RightCenter" : "LeftCenter"));
    // The centre can fall outside a short row: with Count 1 it is 1 or -1, and no centre animation
    // is generated.
    if (centreAnimation && centre >= 0 && centre < int64_t(count))
        Generate(centreAnimation, points[size_t(centre)], int32_t(centre));
}

void ZEMONavigationCtrl::GenerateFocusAnimation() {
    m_Generator->DeleteAnimation(m_Animator, kFocusChanged);
    const tm::shared_ptr<tm::generator::AnimationTpl> animation = m_Generator->FindAnimation(kFocusChanged);
    if (!animation) {
        TMLOG(tm::LogWarning, "Animation not found! ");
        return;
    }
    // No single point is animated here, so the target is null and the focused position reaches the
    // template through the index provider alone.
    Generate(animation, nullptr, m_FocusPos);
}

void ZEMONavigationCtrl::Generate(const tm::shared_ptr<tm::generator::AnimationTpl>& animation,
                                  const tm::shared_ptr<tm::BaseSGElement>& target, int32_t index) {
    // This local reference keeps the provider alive during the call below, which is handed only a
    // weak one.
    const tm::shared_ptr<IndexDataProvider> data(new IndexDataProvider(index));
    m_Generator->GenerateAnimation(animation, target, tm::weak_ptr<tm::DataSource>(data.get()), m_Animator,
                                   tm::AnimaControl::Create(), 0, 1, true, true);
    m_Animator->m_ModifiedSubScene = animation->m_ModifiedSubScene;
}

void ZEMONavigationCtrl::SetPointsEnabled(int64_t from, int64_t to, float enabled) {
    const tm::Group::Children& points = m_Points->m_Children;
    const int64_t end = std::min<int64_t>(to, int64_t(points.size()));
    for (int64_t i = std::max<int64_t>(from, 0); i < end; ++i)
        if (points[size_t(i)]) points[size_t(i)]->m_Enabled = enabled;
}

}  // namespace mirel::zemo
