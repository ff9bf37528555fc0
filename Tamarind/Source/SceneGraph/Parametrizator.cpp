/*
 * Implements the common base of scene parameters and the group element that carries a list of
 * them. Both kinds of content are shared pointers, so Clone has to replace the parameters as well
 * as the children, while Copy does neither.
 */
#include "SceneGraph/Parametrizator.h"

#include "SceneGraph/SGVisitor.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm {

// ---- SceneParameter ----

SceneParameter::~SceneParameter() = default;

int32_t SceneParameter::GetKind() const { return int32_t(ParameterKind::Base); }

void SceneParameter::Serialize(ISerializator& serializator) {
    const auto unlessZero = [](int32_t value) {
        // A zero is marked NotWritten, so Ignored and Enabled appear in written output only when
        // they are nonzero; Name carries no such condition.
        return MemberFlags::Attribute | (value == 0 ? MemberFlags::NotWritten : 0u);
    };
    serializator.Process(MakeMember("Ignored", m_Ignored, unlessZero(m_Ignored)));
    serializator.Process(MakeMember("Enabled", m_Enabled, unlessZero(m_Enabled)));
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
}

// ---- Parametrizator ----

Parametrizator::~Parametrizator() = default;

TDesC8 Parametrizator::GetClassName() const { return TDesC8("Parametrizator", 14); }

const TypeDesc* Parametrizator::GetType() const { return TypeOf<Parametrizator>(); }

void Parametrizator::Serialize(ISerializator& serializator) {
    ISerializator::StdObjectsContainer<Parameters> parameters(m_Parameters);
    // The parameters are processed before the base class, so they precede the element's own
    // members and its children.
    serializator.ProcessArray(MakeDescriptor("Parameters", MemberFlags::ItemClassFromTag), parameters);
    Group::Serialize(serializator);
}

void Parametrizator::Accept(SGVisitor& visitor) { visitor.VisitParametrizator(*this); }

shared_ptr<BaseSGElement> Parametrizator::Clone(CloneController& controller) {
    shared_ptr<Parametrizator> copy(new Parametrizator(*this));
    CloneChildrenInto(*copy, controller);
    // Up to here the copy holds the source's parameter objects. The loop variable is a reference,
    // so each assignment changes the copy's list and leaves the source alone; null entries stay in
    // place and positions are kept.
    for (shared_ptr<SceneParameter>& parameter : copy->m_Parameters)
        if (parameter) parameter = parameter->Clone();
    return copy;
}

shared_ptr<BaseSGElement> Parametrizator::Copy() { return shared_ptr<BaseSGElement>(new Parametrizator(*this)); }

}  // namespace mirel::tm
