#include "Graphics/Appearance.h"

#include "SceneGraph/SGVisitor.h"

namespace mirel::tm {

Geo::~Geo() = default;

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

// Cloning is the base's plain copy until geometry and materials bring their
// own rules (a billboard copied, the material cloned through the controller).
shared_ptr<BaseSGElement> Appearance::Copy() { return shared_ptr<BaseSGElement>(new Appearance(*this)); }

void FindFirstOfVisitor<Appearance>::VisitAppearance(Appearance& appearance) { Take(appearance); }

}  // namespace mirel::tm
