#include "ORB_ZEMO/TVGuide/ZEMOTimeLineCtrl.h"

#include "Engine/Templates/Generator.h"
#include "Graphics/LayoutEngine.h"
#include "ORB_ZEMO/TVGuide/TVProgrammDataProvider.h"
#include "SceneGraph/ElementSearch.h"
#include "SceneGraph/Volume.h"

namespace mirel::zemo {

ZEMOTimeLineCtrl::ZEMOTimeLineCtrl() = default;

ZEMOTimeLineCtrl::ZEMOTimeLineCtrl(const ZEMOTimeLineCtrl& other)
    : tm::Behavior(other), m_Generator(other.m_Generator), m_Programme(other.m_Programme), m_First(other.m_First),
      m_Last(other.m_Last), m_Content(other.m_Content) {}

ZEMOTimeLineCtrl::~ZEMOTimeLineCtrl() = default;

const tm::TypeDesc* ZEMOTimeLineCtrl::GetType() const { return tm::TypeOf<ZEMOTimeLineCtrl>(); }

void ZEMOTimeLineCtrl::Serialize(tm::ISerializator& serializator) {
    tm::BaseSGElement::Serialize(serializator);
    tm::ISerializator::SerializeObject(serializator, tm::MakeMember("Generator", m_Generator));
}

tm::shared_ptr<tm::BaseSGElement> ZEMOTimeLineCtrl::Clone(tm::CloneController& controller) {
    tm::shared_ptr<ZEMOTimeLineCtrl> copy(new ZEMOTimeLineCtrl(*this));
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
    if (layer) m_Content = tm::FindElementByName(layer, "Content");
}

bool ZEMOTimeLineCtrl::Update(tm::PredrawParams& frame) { return m_Generator ? m_Generator->Update(frame) : false; }

void ZEMOTimeLineCtrl::VisitSubScene(tm::SGVisitor& visitor) {
    if (m_Generator) m_Generator->VisitSubScene(visitor);
}

void ZEMOTimeLineCtrl::RelayoutTarget() {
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

}  // namespace mirel::zemo
