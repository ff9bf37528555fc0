#pragma once
// zemo::ZEMOTimeLineCtrl: the time line over a channel's programme. The
// behaviour clones its generator's "Layer" into the generator's target at
// start and keeps the layer's "Content"; the TV-guide menu hands it the
// programme, the visible range of its casts list and the times that range
// spans, and lays it out again. The layer's optional "Now" (a transform,
// drawn at the left end of "Content") stands at the present time along
// "Content", which spans those times from its left edge to its right:
//
//     <ZEMOTimeLineCtrl Name="TimeLine"><Generator Target="1"><Items><Group Name="Layer">
//         <Layout Name="Content" Box="120 480 1800 500"/>
//         <Transform Name="Now"><Layout Box="116 480 124 500"/></Transform>
//       </Group></Items></Generator></ZEMOTimeLineCtrl>
//
// and in the menu:
//
//     timeLine->SetRange(0, 4);
//     timeLine->SetSpan(tm::UtcTime(1700000000), tm::UtcTime(1700009000));
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/UtcTime.h"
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
    // Places "Now" for the present time, then the generator's update; false
    // without a generator.
    bool Update(tm::PredrawParams& frame) override;
    void VisitSubScene(tm::SGVisitor& visitor) override;

    // Lays the generator's target out again in its own box.
    void RelayoutTarget();

    void SetProgramme(const tm::shared_ptr<TVProgrammDataProvider>& programme);
    void SetRange(int32_t first, int32_t last);
    // The times "Content" spans; an empty span (end not after begin) hides "Now".
    void SetSpan(tm::UtcTime begin, tm::UtcTime end);
    // "Now" moved along "Content" to `now` in whole pixels (right to left
    // when the interface runs so), enabled only while `now` lies in the span
    // and "Content" has a laid-out width.
    void PlaceNowMarker(tm::UtcTime now);

    const tm::shared_ptr<tm::Generator>& GetGenerator() const noexcept { return m_Generator; }
    const tm::shared_ptr<TVProgrammDataProvider>& GetProgramme() const noexcept { return m_Programme; }
    int32_t GetFirst() const noexcept { return m_First; }
    int32_t GetLast() const noexcept { return m_Last; }
    const tm::shared_ptr<tm::BaseSGElement>& GetContent() const noexcept { return m_Content; }
    const tm::shared_ptr<tm::BaseSGElement>& GetNowMarker() const noexcept { return m_Now; }
    tm::UtcTime GetSpanBegin() const noexcept { return m_SpanBegin; }
    tm::UtcTime GetSpanEnd() const noexcept { return m_SpanEnd; }

private:
    tm::shared_ptr<tm::Generator> m_Generator;
    tm::shared_ptr<TVProgrammDataProvider> m_Programme;
    int32_t m_First = kNoRange;
    int32_t m_Last = kNoRange;
    tm::shared_ptr<tm::BaseSGElement> m_Content;
    tm::shared_ptr<tm::BaseSGElement> m_Now;
    tm::UtcTime m_SpanBegin{0};
    tm::UtcTime m_SpanEnd{0};
    bool m_RightToLeft = false;
};
TM_TYPE_NAME("class zemo::ZEMOTimeLineCtrl", ZEMOTimeLineCtrl)

}  // namespace mirel::zemo
