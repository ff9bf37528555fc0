/*
 * Defines a web service parameter that serializes as a name and value attribute pair, and the
 * out-of-line destructor of the service source interface.
 */
#include "Protocols/Interfaces/TVService.h"

namespace mirel::orb {

const tm::TypeDesc* IWebService::Parameter::GetType() const { return tm::TypeOf<Parameter>(); }

void IWebService::Parameter::Serialize(tm::ISerializator& serializator) {
    serializator.Process(tm::MakeMember("Name", Name, tm::MemberFlags::Attribute));
    serializator.Process(tm::MakeMember("Value", Value, tm::MemberFlags::Attribute));
}

IWebServiceSource::~IWebServiceSource() = default;

}  // namespace mirel::orb
