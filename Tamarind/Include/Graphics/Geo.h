#pragma once
// tm::Geo: the geometry an appearance draws ("Mesh" or "Billboard"), held
// through tm::shared_ptr<tm::Geo> and created by class name. Main thread only.

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"
#include "Serialization/Serializator.h"

namespace mirel::tm {

class Geo : public Referenced, public ISerializable {
public:
    ~Geo() override;

protected:
    Geo() = default;
    Geo(const Geo&) = default;
};
TM_TYPE_NAME("class tm::Geo", Geo)

}  // namespace mirel::tm
