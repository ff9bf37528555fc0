/*
 * Drives a time line whose marker shows how far the present moment lies through a span of time.
 * Start clones the layer once and keeps the elements found in it, and each Update then places the
 * marker before running the generator. The setters only store values, so a new span shows at the
 * next Update. Until Start has found a marker, placing it does nothing.
 */
#include "ORB_ZEMO/TVGuide/ZEMOTimeLineCtrl.h"

#include "Core/ServiceProvider.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Templates/Generator.h"
#include "Graphics/LayoutEngine.h"
#include "ORB_ZEMO/TVGuide/TVProgrammDataProvider.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Transform.h"
#include "SceneGraph/Volume.h"

#include <cmath>

namespace mirel::zemo {

ZEMOTimeLineCtrl::ZEMOTimeLineCtrl() = default;

// Members are listed by hand: a field left out here would fall back to its default in every Clone
// and Copy.
ZEMOTimeLineCtrl::ZEMOTimeLineCtrl(const ZEMOTimeLineCtrl& other)
    : tm::Behavior(other), m_Generator(other.m_Generator), m_Programme(other.m_Programme), m_First(other.m_First),
      m_Last(other.m_Last), m_Content(other.m_Content), m_Now(other.m_Now), m_SpanBegin(other.m_SpanBegin),
      m_SpanEnd(other.m_SpanEnd), m_RightToLeft(other.m_RightToLeft) {}

ZEMOTimeLineCtrl::~ZEMOTimeLineCtrl() = default;

const tm::TypeDesc* ZEMOTimeLineCtrl::GetType() const { return tm::TypeOf<ZEMOTimeLineCtrl>(); }

void ZEMOTimeLineCtrl::Serialize(tm::ISerializator& serializator) {
    tm::BaseSGElement::Serialize(serializator);
    tm::ISerializator::SerializeObject(serializator, tm::MakeMember("Generator", m_Generator));
}

tm::shared_ptr<tm::BaseSGElement> ZEMOTimeLineCtrl::Clone(tm::CloneController& controller) {
    tm::shared_ptr<ZEMOTimeLineCtrl> copy(new ZEMOTimeLineCtrl(*this));
    // The copy constructor shares the generator, so it is replaced here to give the clone its own.
    if (m_Generator) copy->m_Generator = tm::static_pointer_cast<tm::Generator>(m_Generator->Clone(controller));
    return copy;
}

tm::shared_ptr<tm::BaseSGElement> ZEMOTimeLineCtrl::Copy() {
    return tm::shared_ptr<tm::BaseSGElement>(new ZEMOTimeLineCtrl(*this));
}

void ZEMOTimeLineCtrl::Start(tm::IServiceProvider* services) {
    // A layer without "Content" is added again at every start.
    if (!m_Generator || m_Content) return;
    m_Generator->Start(services);
    const tm::shared_ptr<tm::BaseSGElement> layer = m_Generator->CloneItemTemplate("Layer");
    m_Generator->AddToTarget(layer);
    if (!layer) return;
    m_Content = tm::FindElementByName(layer, "Content");
    m_Now = tm::FindElementByName(layer, "Now");
    // Bit 0 of the layout flags is read only here, so a later change of direction does not reach a
    // started time line.
    if (tm::IServiceProvider* application = tm::GetApplicationServiceProvider())
        if (auto* gui = tm::FindService<tm::IGuiApplication>(application))
            m_RightToLeft = (gui->GetLayoutFlags() & 1) != 0;
}

bool ZEMOTimeLineCtrl::Update(tm::PredrawParams& frame) {
    if (!m_Generator) return false;
    PlaceNowMarker(tm::UtcTime());
    return m_Generator->Update(frame);
}

void ZEMOTimeLineCtrl::VisitSubScene(tm::SGVisitor& visitor) {
    if (m_Generator) m_Generator->VisitSubScene(visitor);
}

void ZEMOTimeLineCtrl::RelayoutTarget() {
    // The lock keeps the target alive until the layout pass is done.
    const tm::shared_ptr<tm::BaseSGElement> target = m_Generator ? m_Generator->m_Target.lock() : nullptr;
    auto* volume = dynamic_cast<tm::Volume*>(target.get());
    if (!volume) return;
    tm::LayouterVisitor layouter(volume->LocalBox, 1);
    target->Accept(layouter);
}

void ZEMOTimeLineCtrl::SetProgramme(const tm::shared_ptr<TVProgrammDataProvider>& programme) {
    m_Programme = programme;
}

void ZEMOTimeLineCtrl::SetRange(int32_t first, int32_t last) {
    m_First = first;
    m_Last = last;
}

void ZEMOTimeLineCtrl::SetSpan(tm::UtcTime begin, tm::UtcTime end) {
    m_SpanBegin = begin;
    m_SpanEnd = end;
}

void ZEMOTimeLineCtrl::PlaceNowMarker(tm::UtcTime now) {
    if (!m_Now) return;
    const auto* content = dynamic_cast<const tm::Volume*>(m_Content.get());
    const float width = content ? content->LocalBox.max.x - content->LocalBox.min.x : 0.0f;
    // The end is exclusive. Passing this test also means the end lies after the begin, so the
    // division below never has a zero divisor.
    const bool shown = width > 0.0f && m_SpanBegin <= now && now < m_SpanEnd;
    m_Now->m_Enabled = shown ? 1.0f : 0.0f;
    auto* transform = dynamic_cast<tm::Transform*>(m_Now.get());
    if (!shown || !transform) return;
    // Whole pixels: a fraction of a pixel each second would show nothing and
    // cost a drawn frame.
    const float along = std::round(float(double(now - m_SpanBegin) / double(m_SpanEnd - m_SpanBegin)) * width);
    // The matrix is rebuilt each time, so offsets do not add up, and any scale or rotation set on
    // the marker is lost.
    transform->m_Local = tm::TMatrix4<float>::Identity();
    // The x translation, relative to the left edge. With a width of 1680 and a quarter of the span
    // gone, it is 420, or 1260 from right to left.
    transform->m_Local.m[12] = m_RightToLeft ? width - along : along;
}

}  // namespace mirel::zemo
