#pragma once
// tm::tm_private::NameFinder: finds an object's own "Name" member, the first
// narrow-string member of that name the object hands over directly; nested
// objects are not entered. The element searches of member paths and the scene
// loader's name bindings use it:
//
//     tm::tm_private::NameFinder finder;
//     element.Serialize(finder);
//     if (finder.m_Name) *finder.m_Name = "renamed";

#include "Core/String.h"
#include "Serialization/Serializator.h"

#include <type_traits>

namespace mirel::tm::tm_private {

class NameFinder final : public SerializatorForBasicTypes<NameFinder> {
public:
    void Process(const Member<IStringMappedObject>&) override {}
    void Process(const Member<Functor>&) override {}
    using SerializatorForBasicTypes<NameFinder>::Process;

    template <class V>
    void ProcessValue(const Member<V>& member, V&) {
        if constexpr (std::is_same_v<V, CStringA>) {
            static constexpr TDesC8 kName("Name", 4);
            if (!m_Name && member.name == kName) m_Name = member.value;
        }
    }

    CStringA* m_Name = nullptr;  // the member itself; null when the object has none
};

}  // namespace mirel::tm::tm_private
