// The statement classes of "SceneGraph/Script.h": members, copies and type
// records. They live with the engine, which makes them by class name and
// links the data providers that a Data statement holds.

#include "DataProvider/SceneDataProvider.h"
#include "SceneGraph/CloneController.h"
#include "SceneGraph/Script.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm::scripts {

namespace {

// A plain copy: texts share their representation, functors and providers are the same objects.
template <class T>
shared_ptr<Configuration> CopyOf(const T& statement) {
    // T must be the statement's real class, so each class calls this from its own Clone; an
    // inherited Clone would cut a derived statement down to its base.
    return shared_ptr<Configuration>(new T(statement));
}

// A copy of a block whose nested statements are replaced by their clones, in order.
template <class T>
shared_ptr<Configuration> CloneBlock(const T& block, CloneController& controller) {
    // The copy starts out sharing its nested statements with the original. Only the copy's list is
    // rewritten, so the original block is unchanged, and null entries keep their place because If,
    // ElseIf and Else belong together by position.
    shared_ptr<T> copy(new T(block));
    for (shared_ptr<Configuration>& statement : copy->m_Statements)
        if (statement) statement = statement->Clone(controller);
    return copy;
}

}  // namespace

// ---- Call ----

const TypeDesc* Call::GetType() const { return TypeOf<Call>(); }

shared_ptr<Configuration> Call::Clone(CloneController&) const { return CopyOf(*this); }

// When both members are filled, ExecuteCall runs the static functor and does not expand or look up
// the Functor text.
void Call::Serialize(ISerializator& serializator) {
    Configuration::Serialize(serializator);
    serializator.Process(MakeMember("Functor", m_Functor, MemberFlags::Attribute));
    serializator.Process(MakeMember("StaticFunctor", m_StaticFunctor, MemberFlags::Attribute));
}

// ---- Modify ----

const TypeDesc* Modify::GetType() const { return TypeOf<Modify>(); }

shared_ptr<Configuration> Modify::Clone(CloneController& controller) const {
    // A plain copy still refers to the original's element, so CopyOf alone would let a cloned
    // script act on the source it was cloned from.
    shared_ptr<Modify> copy(new Modify(*this));
    // Aimed at the element's clone when that element is cloned in the same job.
    controller.RemapWeakRef(copy->m_ElementRef);
    return copy;
}

// OnChangedEvent::Bind also reads these members: a Modify named "OldValue" gives, through its
// element reference and variable, the place where the previous value is written.
void Modify::Serialize(ISerializator& serializator) {
    Configuration::Serialize(serializator);
    ISerializator::SerializeWeakRef(serializator, MakeMember("ElementRef", m_ElementRef, MemberFlags::Attribute));
    serializator.Process(MakeMember("Element", m_Element, MemberFlags::Attribute));
    serializator.Process(MakeMember("Variable", m_Variable, MemberFlags::Attribute));
    serializator.Process(MakeMember("Value", m_Value, MemberFlags::Attribute));
    serializator.Process(MakeMember("Enabled", m_Enabled, MemberFlags::Attribute));
}

// ---- Timer, Event ----

const TypeDesc* Timer::GetType() const { return TypeOf<Timer>(); }

shared_ptr<Configuration> Timer::Clone(CloneController&) const { return CopyOf(*this); }

// The member names are the keys the values are stored under, so renaming one stops existing data
// from filling that member.
void Timer::Serialize(ISerializator& serializator) {
    Configuration::Serialize(serializator);
    serializator.Process(MakeMember("Call", m_Call, MemberFlags::Attribute));
    serializator.Process(MakeMember("Time", m_Time, MemberFlags::Attribute));
    serializator.Process(MakeMember("Once", m_Once, MemberFlags::Attribute));
}

const TypeDesc* Event::GetType() const { return TypeOf<Event>(); }

shared_ptr<Configuration> Event::Clone(CloneController&) const { return CopyOf(*this); }

void Event::Serialize(ISerializator& serializator) {
    Configuration::Serialize(serializator);
    serializator.Process(MakeMember("Call", m_Call, MemberFlags::Attribute));
    serializator.Process(MakeMember("Once", m_Once, MemberFlags::Attribute));
}

// ---- Request ----

void Request::Param::Serialize(ISerializator& serializator) {
    // A parameter is not a statement, so there is no Configuration part to process first.
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Value", m_Value, MemberFlags::Attribute));
}

const TypeDesc* Request::GetType() const { return TypeOf<Request>(); }

shared_ptr<Configuration> Request::Clone(CloneController&) const { return CopyOf(*this); }

void Request::Serialize(ISerializator& serializator) {
    Configuration::Serialize(serializator);
    serializator.Process(MakeMember("Success", m_Success, MemberFlags::Attribute));
    serializator.Process(MakeMember("Failed", m_Failed, MemberFlags::Attribute));
    // A request can have several parameters, so they go through as an array, each under the item
    // name "Parameter", and not as attributes.
    ISerializator::StdContainer<std::vector<Param>> params(m_Params);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), 0, "Parameter"), params);
}

// ---- Data ----

Data::Data() : m_Source("undefined") {}

// Copying and destruction are defined here, where SceneDataProvider is a complete type, because
// both handle the reference in m_Provider. A copied Data refers to the same provider object.
Data::Data(const Data& other) = default;

Data::~Data() = default;

const TypeDesc* Data::GetType() const { return TypeOf<Data>(); }

shared_ptr<Configuration> Data::Clone(CloneController&) const { return CopyOf(*this); }

// Both parts matter at run time: ResolveProvider looks up the source text with the provider as its
// context, and returns that provider when the lookup fails.
void Data::Serialize(ISerializator& serializator) {
    Configuration::Serialize(serializator);
    serializator.Process(MakeMember("Source", m_Source, MemberFlags::Attribute | MemberFlags::SkipEmpty));
    // The first child element, named by the provider's class.
    ISerializator::SerializeObject(serializator, MakeMember(TDesC8(), m_Provider, MemberFlags::ItemClassFromTag,
                                                            m_Provider ? m_Provider->GetClassName() : TDesC8()));
}

// ---- Int, StringId, Return ----

const TypeDesc* Int::GetType() const { return TypeOf<Int>(); }

// The copy keeps the value text unevaluated. ExecuteBlock computes it on each run, so a '?'
// expression in a clone uses the engine that runs the clone.
shared_ptr<Configuration> Int::Clone(CloneController&) const { return CopyOf(*this); }

const TypeDesc* StringId::GetType() const { return TypeOf<StringId>(); }

shared_ptr<Configuration> StringId::Clone(CloneController&) const { return CopyOf(*this); }

const TypeDesc* Return::GetType() const { return TypeOf<Return>(); }

shared_ptr<Configuration> Return::Clone(CloneController&) const { return CopyOf(*this); }

// ---- Block, If, ElseIf, Else ----

const TypeDesc* Block::GetType() const { return TypeOf<Block>(); }

// The block classes each repeat this call so that CloneBlock sees the concrete class; an If that
// inherited it would be cloned as a plain Block, which ExecuteBlock passes over.
shared_ptr<Configuration> Block::Clone(CloneController& controller) const { return CloneBlock(*this, controller); }

void Block::Serialize(ISerializator& serializator) {
    Configuration::Serialize(serializator);
    SerializeStatements(serializator, m_Statements);
}

const TypeDesc* If::GetType() const { return TypeOf<If>(); }

shared_ptr<Configuration> If::Clone(CloneController& controller) const { return CloneBlock(*this, controller); }

// Block::Serialize already handles the Configuration part, so calling that here as well would
// process it twice.
void If::Serialize(ISerializator& serializator) {
    Block::Serialize(serializator);
    serializator.Process(MakeMember("Condition", m_Condition, MemberFlags::Attribute));
}

// ElseIf needs its own record: with If's, ExecuteBlock would take it for a new If and test it even
// after the branch before it was taken.
const TypeDesc* ElseIf::GetType() const { return TypeOf<ElseIf>(); }

shared_ptr<Configuration> ElseIf::Clone(CloneController& controller) const { return CloneBlock(*this, controller); }

// Else has no condition of its own; ExecuteBlock decides by position whether it is reached.
const TypeDesc* Else::GetType() const { return TypeOf<Else>(); }

shared_ptr<Configuration> Else::Clone(CloneController& controller) const { return CloneBlock(*this, controller); }

}  // namespace mirel::tm::scripts
