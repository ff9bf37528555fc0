#pragma once
// Script statements: a tm::scripts::Script is a named list of statements
// (tm::scripts::Configuration objects), read from XML where each child element
// of the script is one statement named by its class:
//
//     <Script Name="OnCreated">
//         <Int Name="Count" Value="?GetInt('Size') + 1"/>
//         <If Condition="Count > 3"><Call Functor="Close"/></If>
//         <Else><Modify Element="Title" Variable="Enabled" Value="0"/></Else>
//     </Script>
//
// Statements are told apart by their type records. Texts are kept as written:
// the engine that runs them, tm::ScriptImpl ("Engine/Script/ScriptImpl.h"),
// interprets '?' expressions and names when a statement runs. Frames hold
// their scripts, so the script list lives beside the elements; the statement
// classes themselves are made by the engine's object factory, and their
// operations live in the engine library (a program that reads or clones
// statements links it). Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "SceneGraph/BaseSGElement.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <vector>

namespace mirel::tm {
class CloneController;
class SceneDataProvider;
}  // namespace mirel::tm

namespace mirel::tm::scripts {

class Configuration;
// A statement list; an entry is empty where the document named a class the
// factory does not know. Every user skips empty entries.
using Statements = std::vector<shared_ptr<Configuration>>;

// The base of every statement: "Name".
class Configuration : public Referenced, public ISerializable {
public:
    ~Configuration() override;

    // A copy of the statement made within one cloning job.
    virtual shared_ptr<Configuration> Clone(CloneController& controller) const = 0;

    void Serialize(ISerializator& serializator) override {
        serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    }

    CStringA m_Name;
};

// Calls a functor bound at reading time ("StaticFunctor"), else the command
// or functor that "Functor" names.
class Call final : public Configuration {
public:
    shared_ptr<Configuration> Clone(CloneController& controller) const override;
    TDesC8 GetClassName() const override { return "Call"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    CStringA m_Functor;
    Functor m_StaticFunctor;  // shared by copies
};

// Sets a member of an element: the element named "Element" below the script
// owner, or the one "ElementRef" refers to; "Variable" is the member path.
class Modify final : public Configuration {
public:
    shared_ptr<Configuration> Clone(CloneController& controller) const override;
    TDesC8 GetClassName() const override { return "Modify"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    weak_ptr<BaseSGElement> m_ElementRef;
    CStringA m_Element;
    CStringA m_Variable;
    CStringA m_Value;
    int32_t m_Enabled = 1;
};

// Starts a repeating (or, with "Once", one-time) timer that calls "Call"
// every "Time" milliseconds.
class Timer final : public Configuration {
public:
    shared_ptr<Configuration> Clone(CloneController& controller) const override;
    TDesC8 GetClassName() const override { return "Timer"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    CStringA m_Call;
    CStringA m_Time;
    int32_t m_Once = 0;
};

// Subscribes "Call" to the event that "Name" (else "Call") names.
class Event final : public Configuration {
public:
    shared_ptr<Configuration> Clone(CloneController& controller) const override;
    TDesC8 GetClassName() const override { return "Event"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    CStringA m_Call;
    int32_t m_Once = 0;
};

// Starts a request on the provider "Name" names, with "Parameter" children.
class Request final : public Configuration {
public:
    struct Param {
        void Serialize(ISerializator& serializator);  // "Name", "Value": attributes
        CStringA m_Name;
        CStringA m_Value;
    };

    shared_ptr<Configuration> Clone(CloneController& controller) const override;
    TDesC8 GetClassName() const override { return "Request"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    CStringA m_Success;
    CStringA m_Failed;
    std::vector<Param> m_Params;
};

// Makes a provider variable: the provider "Source" names, else the inline
// provider (the element's first child, named by its class).
class Data final : public Configuration {
public:
    Data();
    Data(const Data& other);
    ~Data() override;

    shared_ptr<Configuration> Clone(CloneController& controller) const override;
    TDesC8 GetClassName() const override { return "Data"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    CStringA m_Source;                       // "undefined" unless given; not written when empty
    shared_ptr<SceneDataProvider> m_Provider;  // shared by copies
};

// A variable of type T made from the text "Value" (always text as written).
template <class T>
class Value : public Configuration {
public:
    void Serialize(ISerializator& serializator) override {
        Configuration::Serialize(serializator);
        serializator.Process(MakeMember("Value", m_Value, MemberFlags::Attribute));
    }

    CStringA m_Value;
};

class Int final : public Value<int32_t> {
public:
    shared_ptr<Configuration> Clone(CloneController& controller) const override;
    TDesC8 GetClassName() const override { return "Int"; }
    const TypeDesc* GetType() const override;
};

class StringId final : public Value<CStringA> {
public:
    shared_ptr<Configuration> Clone(CloneController& controller) const override;
    TDesC8 GetClassName() const override { return "StringId"; }
    const TypeDesc* GetType() const override;
};

// Nested statements, every child element. The engine passes a plain Block over.
class Block : public Configuration {
public:
    shared_ptr<Configuration> Clone(CloneController& controller) const override;
    TDesC8 GetClassName() const override { return "Block"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    Statements m_Statements;
};

// Runs the nested statements when "Condition" is true; then the ElseIf and
// Else statements that directly follow it in its list are passed over.
class If : public Block {
public:
    shared_ptr<Configuration> Clone(CloneController& controller) const override;
    TDesC8 GetClassName() const override { return "If"; }
    const TypeDesc* GetType() const override;
    // The nested statements, then "Condition".
    void Serialize(ISerializator& serializator) override;

    CStringA m_Condition;
};

class ElseIf final : public If {
public:
    shared_ptr<Configuration> Clone(CloneController& controller) const override;
    TDesC8 GetClassName() const override { return "ElseIf"; }
    const TypeDesc* GetType() const override;
};

class Else final : public Block {
public:
    shared_ptr<Configuration> Clone(CloneController& controller) const override;
    TDesC8 GetClassName() const override { return "Else"; }
    const TypeDesc* GetType() const override;
};

// Ends the whole run.
class Return final : public Configuration {
public:
    shared_ptr<Configuration> Clone(CloneController& controller) const override;
    TDesC8 GetClassName() const override { return "Return"; }
    const TypeDesc* GetType() const override;
};

// A named list of statements.
class Script : public Referenced, public ISerializable {
public:
    using Statements = scripts::Statements;

    Script() = default;
    // Shares the statements.
    Script(const Script&) = default;

    // A new script of the same name whose statements are the clones of these,
    // in order, made with the controller (empty entries stay empty).
    shared_ptr<Script> Clone(CloneController& controller) const;

    TDesC8 GetClassName() const override { return "Script"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    CStringA m_Name;
    Statements m_Statements;
};

using Scripts = std::vector<shared_ptr<Script>>;

// The first script of the list whose name equals `name` exactly; null when none.
shared_ptr<Script> FindScript(const Scripts& scripts, const TDesC8& name);

// Adds a script to the list by name: a script of that name already there gets
// this one's statements appended (shared, in place); otherwise the script is
// appended. A null script adds nothing.
void MergeScript(const shared_ptr<Script>& script, Scripts& scripts);

// Reads and writes a statement list: every child element is a statement named
// by its class; an element the factory cannot make leaves an empty entry, and
// empty entries are not written.
void SerializeStatements(ISerializator& serializator, Statements& statements);

}  // namespace mirel::tm::scripts

namespace mirel::tm {

TM_TYPE_NAME("class tm::scripts::Configuration", scripts::Configuration)
TM_TYPE_NAME("class tm::scripts::Call", scripts::Call)
TM_TYPE_NAME("class tm::scripts::Modify", scripts::Modify)
TM_TYPE_NAME("class tm::scripts::Timer", scripts::Timer)
TM_TYPE_NAME("class tm::scripts::Event", scripts::Event)
TM_TYPE_NAME("class tm::scripts::Request", scripts::Request)
TM_TYPE_NAME("struct tm::scripts::Request::Param", scripts::Request::Param)
TM_TYPE_NAME("class tm::scripts::Data", scripts::Data)
TM_TYPE_NAME("class tm::scripts::Int", scripts::Int)
TM_TYPE_NAME("class tm::scripts::StringId", scripts::StringId)
TM_TYPE_NAME("class tm::scripts::Block", scripts::Block)
TM_TYPE_NAME("class tm::scripts::If", scripts::If)
TM_TYPE_NAME("class tm::scripts::ElseIf", scripts::ElseIf)
TM_TYPE_NAME("class tm::scripts::Else", scripts::Else)
TM_TYPE_NAME("class tm::scripts::Return", scripts::Return)
TM_TYPE_NAME("class tm::scripts::Script", scripts::Script)

namespace scripts {
inline const TypeDesc* Script::GetType() const { return TypeOf<Script>(); }
}  // namespace scripts

}  // namespace mirel::tm
