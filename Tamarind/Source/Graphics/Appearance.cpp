#include "Graphics/Appearance.h"

#include "SceneGraph/CloneController.h"
#include "SceneGraph/SGVisitor.h"

namespace mirel::tm {

Appearance::~Appearance() = default;

TDesC8 Appearance::GetClassName() const { return TDesC8("Appearance", 10); }

const TypeDesc* Appearance::GetType() const { return TypeOf<Appearance>(); }

void Appearance::Serialize(ISerializator& serializator) {
    BaseSGElement::Serialize(serializator);
    ISerializator::SerializeObject(serializator, MakeMember("", m_Geo, MemberFlags::ItemClassFromTag,
                                                            m_Geo ? m_Geo->GetClassName() : TDesC8()));
    TStringMappedObjectRef<Material> material(m_Material);
    serializator.Process(MakeMember("Material", material, MemberFlags::Attribute));
}

void Appearance::Accept(SGVisitor& visitor) { visitor.VisitAppearance(*this); }

shared_ptr<BaseSGElement> Appearance::Copy() { return shared_ptr<BaseSGElement>(new Appearance(*this)); }

// A billboard is small and belongs to its appearance: the clone gets its own.
// Any other geometry stays shared. The material is cloned through the
// controller, which keeps its shared sources shared among the clones.
shared_ptr<BaseSGElement> Appearance::Clone(CloneController& controller) {
    shared_ptr<Appearance> clone(new Appearance(*this));
    if (auto* billboard = dynamic_cast<Billboard*>(m_Geo.get())) clone->m_Geo.reset(new Billboard(*billboard));
    if (m_Material) clone->m_Material = m_Material->Clone(controller);
    return clone;
}

void FindFirstOfVisitor<Appearance>::VisitAppearance(Appearance& appearance) { Take(appearance); }

}  // namespace mirel::tm
