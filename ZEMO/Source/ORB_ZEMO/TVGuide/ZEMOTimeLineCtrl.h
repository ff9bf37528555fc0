#pragma once
// zemo::ZEMOTimeLineCtrl: the time line over a channel's programme. The
// behaviour clones its generator's "Layer" into the generator's target at
// start and keeps the layer's "Content"; the TV-guide menu hands it the
// programme and the visible range of its casts list and lays it out again:
//
//     <ZEMOTimeLineCtrl Name="TimeLine"><Generator Target="1"><Items><Group Name="Layer">
//         <Group Name="Content"/></Group></Items></Generator></ZEMOTimeLineCtrl>
//
// and in the menu:
//
//     timeLine->SetRange(0, 4);
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "SceneGraph/BaseSGElement.h"

#include <cstdint>

namespace mirel::tm {
class Generator;
}  // namespace mirel::tm

namespace mirel::zemo {

class TVProgrammDataProvider;

class ZEMOTimeLineCtrl : public tm::Behavior {
public:
    // What the menu gives when it has no range.
    static constexpr int32_t kNoRange = 0x7FFFFFFF;

    ZEMOTimeLineCtrl();
    // Copies every member; the generator is shared.
    ZEMOTimeLineCtrl(const ZEMOTimeLineCtrl& other);
    ~ZEMOTimeLineCtrl() override;

    tm::TDesC8 GetClassName() const override { return "ZEMOTimeLineCtrl"; }
    const tm::TypeDesc* GetType() const override;
    // The element's keys, then "Generator".
    void Serialize(tm::ISerializator& serializator) override;

    // A copy whose generator is a clone.
    tm::shared_ptr<tm::BaseSGElement> Clone(tm::CloneController& controller) override;
    tm::shared_ptr<tm::BaseSGElement> Copy() override;
    // Until "Content" is found: starts the generator, adds a clone of "Layer"
    // to its target and looks for "Content" in it. Without a generator nothing.
    void Start(tm::IServiceProvider* services) override;
    // The generator's update; false without one.
    bool Update(tm::PredrawParams& frame) override;
    void VisitSubScene(tm::SGVisitor& visitor) override;

    // Lays the generator's target out again in its own box.
    void RelayoutTarget();

    void SetProgramme(const tm::shared_ptr<TVProgrammDataProvider>& programme);
    void SetRange(int32_t first, int32_t last);

    const tm::shared_ptr<tm::Generator>& GetGenerator() const noexcept { return m_Generator; }
    const tm::shared_ptr<TVProgrammDataProvider>& GetProgramme() const noexcept { return m_Programme; }
    int32_t GetFirst() const noexcept { return m_First; }
    int32_t GetLast() const noexcept { return m_Last; }
    const tm::shared_ptr<tm::BaseSGElement>& GetContent() const noexcept { return m_Content; }

private:
    tm::shared_ptr<tm::Generator> m_Generator;
    tm::shared_ptr<TVProgrammDataProvider> m_Programme;
    int32_t m_First = kNoRange;
    int32_t m_Last = kNoRange;
    tm::shared_ptr<tm::BaseSGElement> m_Content;
};
TM_TYPE_NAME("class zemo::ZEMOTimeLineCtrl", ZEMOTimeLineCtrl)

}  // namespace mirel::zemo
