#pragma once
// tm::StateMachine: a data provider that describes a screen's behaviour as
// named states, each with its own scripts and data providers. A menu declares
// it among its data providers and initialises it after loading ("Init"), which
// gives the machine its own script engine; scripts then switch states with
// "SetState:<name>". While a state is current, the machine answers names from
// it: its scripts as functors and functions, its bound providers as items and
// values ("Player:Play" asks the provider bound as "Player" for "Play").
//
//     <StateMachine Name="Screen">
//       <State Name="Empty"><Scripts><Script Name="OnEnter">...</Script></Scripts></State>
//       <State Name="List"><DataProviders><Data Name="Items" Source="$top:Movies" OnDataEmpty="NoData"/></DataProviders></State>
//     </StateMachine>
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"
#include "SceneGraph/Script.h"

#include <cstdint>
#include <map>
#include <vector>

namespace mirel::tm {

class ScriptImpl;

class StateMachine : public SceneDataProvider, public IServiceProvider {
public:
    // One data entry of a state: how the provider bound under Name is found.
    class Data : public Referenced, public ISerializable {
    public:
        TDesC8 GetClassName() const override { return "Data"; }
        const TypeDesc* GetType() const override;
        // "Name", "Source", "Inherit", "OnDataEmpty" (attributes).
        void Serialize(ISerializator& serializator) override;

        CStringA Name;
        CStringA Source;       // a provider path, resolved as a script "Data" statement does
        CStringA OnDataEmpty;  // the state's script run when no provider is found
        int32_t Inherit = 0;   // non-zero: take over the provider the previous state bound
    };

    class State : public Referenced, public ISerializable {
    public:
        TDesC8 GetClassName() const override { return "State"; }
        const TypeDesc* GetType() const override;
        // "Name" (attribute), "Scripts" / "Script", "DataProviders" / "Data".
        void Serialize(ISerializator& serializator) override;

        CStringA Name;
        scripts::Scripts Scripts;
        std::vector<shared_ptr<Data>> DataProviders;
    };

    // Byte order of the bound providers' names.
    struct NameLess {
        using is_transparent = void;
        bool operator()(const TDesC8& a, const TDesC8& b) const noexcept { return TDesC8::Compare(a, b) < 0; }
    };

    // One visit of a state: the providers bound for it (an entry may be null).
    class StateImpl : public Referenced {
    public:
        explicit StateImpl(shared_ptr<State> state) : m_State(std::move(state)) {}

        shared_ptr<State> m_State;
        std::map<CStringA, shared_ptr<SceneDataProvider>, NameLess> m_Providers;
    };

    StateMachine();
    // Copies the name and shares the states, the service provider, the data
    // chain's links, the script engine and the current state.
    StateMachine(const StateMachine& other);
    ~StateMachine() override;
    StateMachine& operator=(const StateMachine&) = delete;

    TDesC8 GetClassName() const override { return "StateMachine"; }
    const TypeDesc* GetType() const override;
    using DataSource::GetType;
    // "Name" (attribute), then one element "State" per state.
    void Serialize(ISerializator& serializator) override;

    // IServiceProvider: DataSource gives the data chain, IPermanentServiceProvider
    // the engine's service provider (null before "Init"); anything else null.
    void* GetService(const TypeDesc* type) override;

    // "clone": a new machine with its own states; else the current state's provider of that name.
    shared_ptr<SceneDataProvider> GetItem(const TDesC8& name) override;
    // "SetState:<name>" (holds the machine weakly), a script of the current
    // state, else "<provider>:<functor>" through the current state's providers.
    Functor GetFunctor(const TDesC8& name) override;
    // A script of the current state, as a function.
    ProviderFunction GetFunction(const TDesC8& name) override;
    // "Init" with the holding menu's services: gives the machine its parent
    // data source, its service provider and a new script engine. Answers null.
    shared_ptr<Referenced> GetObject(const TDesC8& name, IServiceProvider* services, const TypeDesc* type) override;
    // "CurrentStateName"; else as the other getters.
    bool GetStringId(const TDesC8& name, CStringA& value) override;
    // "<provider>:<name>": asked of the current state's provider bound under <provider>.
    bool GetString(const TDesC8& name, CString& value) override;
    bool GetInt(const TDesC8& name, int32_t& value) override;
    bool GetReal(const TDesC8& name, float& value) override;
    bool GetColor(const TDesC8& name, Color& value) override;
    bool GetValue(const TDesC8& name, variant& value) override;
    using DataSource::GetInt;
    using DataSource::GetReal;
    using DataSource::GetString;
    using DataSource::GetStringId;
    using DataSource::GetValue;

    // Leaves the current state and enters the first state of that name (again,
    // when it is the current one); an unknown name changes nothing. Before
    // "Init" there is no engine to run the scripts: the request is ignored.
    void SetState(const TDesC8& name);

    // A weak reference to the service-provider face, through that face's own record.
    weak_ptr<IServiceProvider> GetWeakServiceProvider() const;

    std::vector<shared_ptr<State>> m_States;
    shared_ptr<ServiceProviderMixinWeak> m_ServiceProvider;
    PairDataSources m_DataChain;  // the machine (weakly), then the holder's data source
    shared_ptr<ScriptImpl> m_Script;
    shared_ptr<StateImpl> m_Current;

private:
    // The provider the current state bound under the head of `name`; `rest` receives the tail.
    SceneDataProvider* FindBound(const TDesC8& name, TDesC8& rest) const;
    void Enter(const shared_ptr<State>& state);

    mutable WeakSelfHolder m_ServiceProviderWeakSelf;
};
TM_TYPE_NAME("class tm::StateMachine", StateMachine)
TM_TYPE_NAME("class tm::StateMachine::State", StateMachine::State)
TM_TYPE_NAME("class tm::StateMachine::Data", StateMachine::Data)

}  // namespace mirel::tm
