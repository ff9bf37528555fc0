#pragma once
// Script statements: a tm::scripts::Script is a named list of statements
// (tm::scripts::Configuration objects), read from XML where each child element
// of the script is one statement named by its class:
//
//     <Script Name="OnChanged">
//         <Modify Name="OldValue" ElementRef="7" Variable="Previous"/>
//     </Script>
//
// Statements are told apart by their type records. The engine that runs them
// is tm::ScriptImpl ("Engine/ScriptImpl.h"); frames hold their scripts, so
// they live beside the elements. Main thread only.

#include <cstdint>
#include <vector>

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "SceneGraph/BaseSGElement.h"
#include "Serialization/Serializator.h"
#include "Serialization/StdContainers.h"

namespace mirel::tm {
class CloneController;
}  // namespace mirel::tm

namespace mirel::tm::scripts {

// The base of every statement: "Name".
class Configuration : public Referenced, public ISerializable {
public:
    void Serialize(ISerializator& serializator) override {
        serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    }

    CStringA m_Name;
};

// Sets a member of an element: the element named "Element" below the script
// owner, or the one "ElementRef" refers to; "Variable" is the member path.
class Modify : public Configuration {
public:
    TDesC8 GetClassName() const override { return "Modify"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override {
        Configuration::Serialize(serializator);
        ISerializator::SerializeWeakRef(serializator, MakeMember("ElementRef", m_ElementRef, MemberFlags::Attribute));
        serializator.Process(MakeMember("Element", m_Element, MemberFlags::Attribute));
        serializator.Process(MakeMember("Variable", m_Variable, MemberFlags::Attribute));
        serializator.Process(MakeMember("Value", m_Value, MemberFlags::Attribute));
        serializator.Process(MakeMember("Enabled", m_Enabled, MemberFlags::Attribute));
    }

    weak_ptr<BaseSGElement> m_ElementRef;
    CStringA m_Element;
    CStringA m_Variable;
    CStringA m_Value;
    int32_t m_Enabled = 1;
};

// A named list of statements; empty entries (statements of unknown classes) are skipped by every user.
class Script : public Referenced, public ISerializable {
public:
    using Statements = std::vector<shared_ptr<Configuration>>;

    Script() = default;
    // Shares the statements.
    Script(const Script&) = default;

    // The copy a cloned scene holds: a new script of the same name (the
    // statements shared).
    shared_ptr<Script> Clone(CloneController&) const { return shared_ptr<Script>(new Script(*this)); }

    TDesC8 GetClassName() const override { return "Script"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override {
        serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
        // Every child element is a statement created by its element name.
        ISerializator::StdObjectsContainer<Statements> statements(m_Statements);
        serializator.ProcessArray(MakeDescriptor(TDesC8(), MemberFlags::ItemClassFromTag), statements);
    }

    CStringA m_Name;
    Statements m_Statements;
};

}  // namespace mirel::tm::scripts

namespace mirel::tm {

TM_TYPE_NAME("class tm::scripts::Configuration", scripts::Configuration)
TM_TYPE_NAME("class tm::scripts::Modify", scripts::Modify)
TM_TYPE_NAME("class tm::scripts::Script", scripts::Script)

namespace scripts {
inline const TypeDesc* Modify::GetType() const { return TypeOf<Modify>(); }
inline const TypeDesc* Script::GetType() const { return TypeOf<Script>(); }
}  // namespace scripts

}  // namespace mirel::tm
