#pragma once
// tm::Component: a named part of a menu with a data-source face. Here it
// carries the records of its saved state: a tm::Component::ComponentInfo (the
// component's name and its parameters, name and value texts), which menu
// spores keep so that a re-created menu can restore its components:
//
//     <Component Name="list">
//       <Focused>4</Focused>
//       <Scroll></Scroll>
//     </Component>
//
// Main thread only.

#include <vector>

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/DataSource.h"

namespace mirel::tm {

class ISerializator;

class Component : public Referenced, public DataSource {
public:
    // One saved value: an element named by the parameter, its text the value.
    struct Parameter {
        CStringA Name;
        CStringA Value;

        void Serialize(ISerializator& serializator);
        friend bool operator==(const Parameter&, const Parameter&) = default;
    };

    // The saved state of one component: "Name" (an attribute), then one
    // element per parameter.
    struct ComponentInfo {
        CStringA Name;
        std::vector<Parameter> Parameters;

        void Serialize(ISerializator& serializator);
        friend bool operator==(const ComponentInfo&, const ComponentInfo&) = default;
    };

    Component() = default;
    explicit Component(const TDesC8& name) : m_Name(name) {}
    // Logs "~Component: " and the name at level 3.
    ~Component() override;

    CStringA m_Name;
};
TM_TYPE_NAME("struct tm::Component::Parameter", Component::Parameter)
TM_TYPE_NAME("struct tm::Component::ComponentInfo", Component::ComponentInfo)

}  // namespace mirel::tm
