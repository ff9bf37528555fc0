/*
 * Keeps a set of named states with at most one current, and answers lookups from that one.
 * Serialize fills the states, then GetObject with "Init" links the data chain and builds the
 * service provider and script engine; without the engine SetState does nothing. SetState picks a
 * state and Enter does the switch: it runs the old state's leaving script, binds the new providers
 * in m_Current and runs the entering script. The value getters go through FindBound, which picks a
 * bound provider by the head of the name and leaves the tail for that provider to answer.
 */
#include "ORB_ZEMO/StateMachine.h"

#include "Core/Logger.h"
#include "Core/TextView.h"
#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "Engine/Script/ScriptImpl.h"
#include "Serialization/StdContainers.h"

#include <utility>

namespace mirel::tm {

namespace {

constexpr TDesC8 kClone("clone", 5);
constexpr TDesC8 kSetState("SetState", 8);
constexpr TDesC8 kInit("Init", 4);
constexpr TDesC8 kCurrentStateName("CurrentStateName", 16);

}  // namespace

// ---- records ----

const TypeDesc* StateMachine::Data::GetType() const { return TypeOf<Data>(); }

void StateMachine::Data::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Source", Source, MemberFlags::Attribute));
    serializator.Process(MakeMember("Inherit", Inherit, MemberFlags::Attribute));
    serializator.Process(MakeMember("OnDataEmpty", OnDataEmpty, MemberFlags::Attribute));
}

const TypeDesc* StateMachine::State::GetType() const { return TypeOf<State>(); }

void StateMachine::State::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", Name, MemberFlags::Attribute));
    ISerializator::StdContainer<scripts::Scripts> scripts(Scripts);
    serializator.ProcessArray(MakeDescriptor("Scripts", 0, "Script"), scripts);
    ISerializator::StdObjectsNoFactoryContainer<std::vector<shared_ptr<Data>>> data(DataProviders);
    serializator.ProcessArray(MakeDescriptor("DataProviders", 0, "Data"), data);
}

// ---- machine ----

StateMachine::StateMachine()
    : m_DataChain(weak_ptr<DataSource>(static_cast<DataSource*>(this)), weak_ptr<DataSource>()) {}

// Copying the vector copies pointers, so both machines refer to the same State records until
// GetItem replaces them for a clone. m_ServiceProviderWeakSelf is left out on purpose of identity:
// it starts empty, as it belongs to one object's weak references.
StateMachine::StateMachine(const StateMachine& other)
    : SceneDataProvider(other),
      IServiceProvider(other),
      m_States(other.m_States),
      m_ServiceProvider(other.m_ServiceProvider),
      m_DataChain(other.m_DataChain.m_First, other.m_DataChain.m_Second),
      m_Script(other.m_Script),
      m_Current(other.m_Current) {}

StateMachine::~StateMachine() = default;

const TypeDesc* StateMachine::GetType() const { return TypeOf<StateMachine>(); }

void StateMachine::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    ISerializator::StdObjectsNoFactoryContainer<std::vector<shared_ptr<State>>> states(m_States);
    // The array has an empty name, so State elements sit directly under the machine, while Scripts
    // and DataProviders have an enclosing element of their own.
    serializator.ProcessArray(MakeDescriptor(TDesC8(), 0, "State"), states);
}

weak_ptr<IServiceProvider> StateMachine::GetWeakServiceProvider() const {
    return weak_ptr<IServiceProvider>(const_cast<StateMachine*>(this), m_ServiceProviderWeakSelf);
}

void* StateMachine::GetService(const TypeDesc* type) {
    // The result travels as void*, so it is first cast to exactly the requested type; with several
    // base classes the address may differ from that of the object. The chain is given rather than
    // the machine, so lookups can also reach the holder's data source.
    if (type == TypeOf<DataSource*>()) return static_cast<DataSource*>(&m_DataChain);
    if (type == TypeOf<IPermanentServiceProvider*>())
        return static_cast<IPermanentServiceProvider*>(m_ServiceProvider.get());
    return nullptr;
}

// For "Player:Play" the map is searched for "Player" and rest becomes "Play". On a failed search
// rest is not written. The pointer is borrowed from the current state's map, and it is null as
// well when the name was bound without a provider.
SceneDataProvider* StateMachine::FindBound(const TDesC8& name, TDesC8& rest) const {
    if (!m_Current) return nullptr;
    const SplitResult parts = Split(name, ':');
    const auto found = m_Current->m_Providers.find(parts.head);
    if (found == m_Current->m_Providers.end()) return nullptr;
    rest = parts.tail;
    return found->second.get();
}

shared_ptr<SceneDataProvider> StateMachine::GetItem(const TDesC8& name) {
    if (name == kClone) {
        shared_ptr<StateMachine> copy(new StateMachine(*this));
        // The loop variable is a reference into the copy's own vector, so assigning to it swaps in
        // the new record and leaves the source machine's list untouched.
        for (shared_ptr<State>& state : copy->m_States) {
            shared_ptr<State> fresh(new State());
            fresh->Name = state->Name;
            fresh->Scripts = state->Scripts;
            for (const shared_ptr<Data>& entry : state->DataProviders) {
                shared_ptr<Data> data(new Data());
                // A null entry becomes an empty record, which keeps the number and order of
                // entries.
                if (entry) {
                    data->Name = entry->Name;
                    data->Source = entry->Source;
                    data->OnDataEmpty = entry->OnDataEmpty;
                    data->Inherit = entry->Inherit;
                }
                fresh->DataProviders.push_back(std::move(data));
            }
            state = std::move(fresh);
        }
        return copy;
    }
    // Here the whole name is the key; it is not split at a colon.
    if (!m_Current) return nullptr;
    const auto found = m_Current->m_Providers.find(name);
    return found == m_Current->m_Providers.end() ? nullptr : found->second;
}

// SetState is tested before m_Current, since it must work while no state has been entered. After
// that a script whose name equals the whole text wins over a bound provider.
Functor StateMachine::GetFunctor(const TDesC8& name) {
    const SplitResult command = Split(name, ':');
    if (command.head == kSetState)
        return MakeWeakMemberFunctor(weak_ptr<StateMachine>(this), &StateMachine::SetState, CStringA(command.tail));
    if (!m_Current) return nullptr;
    if (m_Script) {
        if (const shared_ptr<scripts::Script> script = scripts::FindScript(m_Current->m_State->Scripts, name)) {
            Functor functor;
            m_Script->MakeFunctor(functor, *script);
            return functor;
        }
    }
    TDesC8 rest;
    SceneDataProvider* provider = FindBound(name, rest);
    return provider ? provider->GetFunctor(rest) : nullptr;
}

// Bound providers are not asked, unlike in GetFunctor.
ProviderFunction StateMachine::GetFunction(const TDesC8& name) {
    if (!m_Current || !m_Script) return nullptr;
    const shared_ptr<scripts::Script> script = scripts::FindScript(m_Current->m_State->Scripts, name);
    if (!script) return nullptr;
    ProviderFunction function;
    m_Script->MakeFunction(function, *script);
    return function;
}

// The order matters: the engine is built from the service provider and the data chain, so both are
// set up first. A repeated "Init" replaces provider and engine but leaves m_Current as it is.
shared_ptr<Referenced> StateMachine::GetObject(const TDesC8& name, IServiceProvider* services, const TypeDesc* type) {
    if (!(name == kInit)) return SceneDataProvider::GetObject(name, services, type);
    DataSource* parent = FindService<DataSource>(services);
    // A clone made by "clone" still leads to its source until it is initialised; from here on to itself.
    m_DataChain.Set(weak_ptr<DataSource>(static_cast<DataSource*>(this)), weak_ptr<DataSource>(parent));
    shared_ptr<IPermanentServiceProvider> permanent(FindService<IPermanentServiceProvider>(services));
    // The machine owns this object, so it gets a weak reference back; a strong one would form a
    // cycle that keeps both alive. The engine below refers to the chain weakly for the same
    // reason.
    m_ServiceProvider = make_shared<ServiceProviderMixinWeak>(GetWeakServiceProvider(), permanent);
    m_Script = make_shared<ScriptImpl>(nullptr, m_ServiceProvider,
                                       weak_ptr<DataSource>(static_cast<DataSource*>(&m_DataChain)));
    return nullptr;
}

bool StateMachine::GetStringId(const TDesC8& name, CStringA& value) {
    if (name == kCurrentStateName) {
        if (!m_Current) return false;
        value = m_Current->m_State->Name;
        return true;
    }
    TDesC8 rest;
    SceneDataProvider* provider = FindBound(name, rest);
    return provider && provider->GetStringId(rest, value);
}

// As in the getters below, false means either that no provider is bound under the head or that the
// provider had no answer.
bool StateMachine::GetString(const TDesC8& name, CString& value) {
    TDesC8 rest;
    SceneDataProvider* provider = FindBound(name, rest);
    return provider && provider->GetString(rest, value);
}

bool StateMachine::GetInt(const TDesC8& name, int32_t& value) {
    TDesC8 rest;
    SceneDataProvider* provider = FindBound(name, rest);
    return provider && provider->GetInt(rest, value);
}

bool StateMachine::GetReal(const TDesC8& name, float& value) {
    TDesC8 rest;
    SceneDataProvider* provider = FindBound(name, rest);
    return provider && provider->GetReal(rest, value);
}

bool StateMachine::GetColor(const TDesC8& name, Color& value) {
    TDesC8 rest;
    SceneDataProvider* provider = FindBound(name, rest);
    return provider && provider->GetColor(rest, value);
}

bool StateMachine::GetValue(const TDesC8& name, variant& value) {
    TDesC8 rest;
    SceneDataProvider* provider = FindBound(name, rest);
    return provider && provider->GetValue(rest, value);
}

void StateMachine::SetState(const TDesC8& name) {
    TMLOG(LogInfo, "SetState: ", name);
    if (!m_Script) return;  // not initialised: no engine to run the states' scripts
    for (const shared_ptr<State>& state : m_States) {
        if (state && state->Name.Des() == name) {
            Enter(state);
            // Leaves the loop at once, so the list is not walked further after scripts have run.
            return;
        }
    }
}

void StateMachine::Enter(const shared_ptr<State>& state) {
    // Scripts may release the machine's holder or replace the engine while they run.
    const auto keep = tm::share<StateMachine>(this);
    const shared_ptr<ScriptImpl> engine = m_Script;
    const weak_ptr<ScriptImpl> weakEngine(engine);
    // Runs while the old state is still current, so the leaving script can still reach its
    // providers. The variables are cleared after it, and the new state starts without them.
    if (m_Current) engine->RunScript(m_Current->m_State->Scripts, "OnLeave");
    if (engine->m_Variables) engine->m_Variables->m_Values.clear();

    // Keeps the old visit alive through the loop, so that entries with Inherit can take providers
    // from it.
    shared_ptr<StateImpl> previous = std::move(m_Current);
    const shared_ptr<StateImpl> current(new StateImpl(state));
    // Made current before anything is bound, so scripts run from the loop already see the new
    // state and the providers bound so far.
    m_Current = current;
    for (const shared_ptr<Data>& entry : state->DataProviders) {
        if (!entry) continue;
        shared_ptr<SceneDataProvider> provider;
        // Inheriting comes first; Source is the fallback when there was no previous state or it
        // had no such provider.
        if (entry->Inherit != 0 && previous) {
            const auto found = previous->m_Providers.find(entry->Name);
            if (found != previous->m_Providers.end()) provider = found->second;
        }
        if (!provider && !entry->Source.IsEmpty())
            provider = ScriptImpl::ResolveProvider(weakEngine, entry->Source, nullptr);
        if (!provider && !entry->OnDataEmpty.IsEmpty()) {
            engine->RunScript(state->Scripts, entry->OnDataEmpty);
            // Skips the remaining entries and OnEnter. If "Items" finds no provider and its script
            // "NoData" switches to "Empty", a nested Enter has already made that state current,
            // and going on here would run the entering script of a state already left.
            return;
        }
        // Without an OnDataEmpty script a missing provider is bound as null. A later entry of the
        // same name replaces an earlier one.
        current->m_Providers[entry->Name] = std::move(provider);
    }
    previous.reset();  // providers not taken over go now
    engine->RunScript(state->Scripts, "OnEnter");
}

}  // namespace mirel::tm
