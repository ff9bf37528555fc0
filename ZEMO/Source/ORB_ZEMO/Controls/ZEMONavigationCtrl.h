#pragma once
// zemo::ZEMONavigationCtrl: the navigation strip, a row of "Point" markers
// that follows a list's scroll bar. Each move of the list slides the markers
// one step ("Left" or "Right" on every point, "LeftCenter" or "RightCenter"
// on the centre one), recycles the marker that left the row, hides markers
// beyond the list's ends, and "FocusChanged" follows the focused position.
// The skin's generator holds the templates:
//
//     <ZEMONavigationCtrl Count="7" Target="3">
//         <Generator ClassName="Generator" Target="2"><Items><Group Name="Point"/></Items>
//             <Animations><Animation Name="Left">...</Animation>...</Animations></Generator>
//         <ScrollBar Ref="5"/></ZEMONavigationCtrl>
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/SceneDataProvider.h"
#include "SceneGraph/BaseSGElement.h"

#include <cstdint>

namespace mirel::tm {
class Animator;
class Generator;
class Group;
namespace data_provider {
class ScrollBarData;
}  // namespace data_provider
namespace generator {
class AnimationTpl;
}  // namespace generator
}  // namespace mirel::tm

namespace mirel::zemo {

// The data of one generated point or animation: real "CurrentIndex" and the
// string "PosX", both the index.
class IndexDataProvider : public tm::SceneDataProvider {
public:
    explicit IndexDataProvider(int32_t index = 0) : m_Index(index) {}
    ~IndexDataProvider() override;

    tm::TDesC8 GetClassName() const override { return "IndexDataProvider"; }
    const tm::TypeDesc* GetType() const override;
    tm::TDesC8 GetType() override { return "IndexDataProvider"; }
    void Serialize(tm::ISerializator&) override {}

    bool GetReal(const tm::TDesC8& name, float& value) override;
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    using tm::SceneDataProvider::GetReal;
    using tm::SceneDataProvider::GetString;

    int32_t m_Index;
};
TM_TYPE_NAME("class zemo::IndexDataProvider", IndexDataProvider)

class ZEMONavigationCtrl : public tm::Behavior {
public:
    ZEMONavigationCtrl();
    // Shares the scroll bar, generator, animator, points and target.
    ZEMONavigationCtrl(const ZEMONavigationCtrl& other);
    ~ZEMONavigationCtrl() override;

    tm::TDesC8 GetClassName() const override { return "ZEMONavigationCtrl"; }
    const tm::TypeDesc* GetType() const override;
    // The element's part, "Generator", "ScrollBar", the attributes "Count" and "Target".
    void Serialize(tm::ISerializator& serializator) override;

    // A copy with the generator's clone.
    tm::shared_ptr<tm::BaseSGElement> Clone(tm::CloneController& controller) override;
    tm::shared_ptr<tm::BaseSGElement> Copy() override;
    // Once, with a generator and a scroll bar: starts the generator, puts a
    // new animator and the points group into its target and builds the points.
    void Start(tm::IServiceProvider* services) override;
    // Follows the scroll bar; always true.
    bool Update(tm::PredrawParams& frame) override;
    void Reset() override {}
    // The generator's templates.
    void VisitSubScene(tm::SGVisitor& visitor) override;

    const tm::shared_ptr<tm::Animator>& GetAnimator() const noexcept { return m_Animator; }
    const tm::shared_ptr<tm::Group>& GetPoints() const noexcept { return m_Points; }
    // 0 after "Left", 1 after "Right", 2 before the first.
    int32_t GetDirection() const noexcept { return m_Direction; }

    tm::shared_ptr<tm::data_provider::ScrollBarData> m_ScrollBar;
    tm::shared_ptr<tm::Generator> m_Generator;
    int32_t m_Count = 7;
    tm::weak_ptr<tm::BaseSGElement> m_Target;  // shown only while the list has more than one item

private:
    enum Direction : int32_t { kLeft = 0, kRight = 1, kNone = 2 };

    tm::shared_ptr<tm::BaseSGElement> MakePoint(int32_t index);
    void BuildPoints();
    // Moves the point that left the row to the other end, as the last move went.
    void RecyclePoint();
    void GenerateAnimations();
    void GenerateFocusAnimation();
    // The template over `target` with an index provider, played on the strip's animator.
    void Generate(const tm::shared_ptr<tm::generator::AnimationTpl>& animation,
                  const tm::shared_ptr<tm::BaseSGElement>& target, int32_t index);
    // Sets Enabled of the points at positions [from, to), limited to those that exist.
    void SetPointsEnabled(int64_t from, int64_t to, float enabled);

    int32_t m_Pos = -1;
    tm::shared_ptr<tm::Animator> m_Animator;
    tm::shared_ptr<tm::Group> m_Points;
    int32_t m_Direction = kNone;
    int32_t m_Length = -1;
    int32_t m_FocusPos = -1;
};
TM_TYPE_NAME("class zemo::ZEMONavigationCtrl", ZEMONavigationCtrl)

}  // namespace mirel::zemo
