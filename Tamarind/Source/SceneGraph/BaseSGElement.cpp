/*
 * Supplies the defaults of scene elements: saving the name and the enabled value, dispatch to a
 * visitor, and copying. Clone falls back to Copy, which yields null unless a class overrides it.
 * Behavior adds defaults that do nothing or return null, so a derived behavior overrides what it
 * needs.
 */
#include "SceneGraph/BaseSGElement.h"

#include "SceneGraph/SGVisitor.h"

namespace mirel::tm {

BaseSGElement::~BaseSGElement() = default;

void BaseSGElement::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute | MemberFlags::SkipEmpty));
    // Readers read it whatever the flags; writers leave the default out.
    const uint32_t enabledFlags = MemberFlags::Attribute | (m_Enabled == 1.0f ? MemberFlags::NotWritten : 0u);
    serializator.Process(MakeMember("Enabled", m_Enabled, enabledFlags));
}

void BaseSGElement::Accept(SGVisitor& visitor) { visitor.VisitOther(*this); }

shared_ptr<BaseSGElement> BaseSGElement::Clone(CloneController&) { return Copy(); }

shared_ptr<BaseSGElement> BaseSGElement::Copy() { return nullptr; }

// ---- Behavior ----

Behavior::~Behavior() = default;

// Built from this object together with m_ServiceProviderWeakSelf. The cast is needed because the
// method is const while the provider pointer is not.
weak_ptr<IServiceProvider> Behavior::GetWeakServiceProvider() const {
    return weak_ptr<IServiceProvider>(const_cast<Behavior*>(this), m_ServiceProviderWeakSelf);
}

TDesC8 Behavior::GetClassName() const { return TDesC8("Behavior", 8); }

const TypeDesc* Behavior::GetType() const { return TypeOf<Behavior>(); }

void Behavior::Accept(SGVisitor& visitor) { visitor.VisitBehavior(*this); }

shared_ptr<BaseSGElement> Behavior::Copy() { return shared_ptr<BaseSGElement>(new Behavior(*this)); }

bool Behavior::Update(PredrawParams&) { return false; }

void Behavior::Start(IServiceProvider*) {}

void Behavior::Reset() {}

shared_ptr<BaseSGElement> Behavior::GetSubScene() { return nullptr; }

shared_ptr<BaseSGElement> Behavior::FindElement(const TDesC8&) { return nullptr; }

void Behavior::VisitSubScene(SGVisitor& visitor) {
    // The local pointer holds the sub-scene for the length of the visit.
    if (const shared_ptr<BaseSGElement> scene = GetSubScene()) scene->Accept(visitor);
}

void* Behavior::GetService(const TypeDesc*) { return nullptr; }

}  // namespace mirel::tm
