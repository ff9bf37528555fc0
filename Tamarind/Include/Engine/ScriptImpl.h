#pragma once
// tm::ScriptImpl: the script engine of one owner (a menu, a control, a style
// sheet, a change event). It turns scripts into functors that run them later
// through the engine; functors made by an engine that has since died do
// nothing. Main thread only.
//
//     shared_ptr<tm::ScriptImpl> engine(new tm::ScriptImpl(element, services));
//     tm::Functor run;
//     engine->MakeFunctor(run, *script);

#include <vector>

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/TypeDesc.h"
#include "DataProvider/DataSource.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Script.h"

namespace mirel::tm {

class ScriptImpl : public Referenced {
public:
    // The owner element (the root under which statements find elements; may be
    // null), the services the engine asks for its data source and calculator
    // (may be null) and the owner's data source (may be empty).
    ScriptImpl(const shared_ptr<BaseSGElement>& owner, shared_ptr<IPermanentServiceProvider> services,
               weak_ptr<DataSource> ownerSource = weak_ptr<DataSource>())
        : m_Owner(owner.get()), m_Services(std::move(services)), m_OwnerSource(std::move(ownerSource)) {}
    ScriptImpl(const ScriptImpl&) = delete;
    ScriptImpl& operator=(const ScriptImpl&) = delete;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // When `functor` is empty, fills it with a functor that runs a copy of the
    // script's statement list through this engine (held weakly); a functor
    // that is already set is left alone.
    void MakeFunctor(Functor& functor, const scripts::Script& script);

    // Runs the statements in order while the engine lives; true when a
    // Return statement stopped the run. Statements of other classes are
    // passed over.
    static bool ExecuteBlock(const weak_ptr<ScriptImpl>& engine, const scripts::Script::Statements& statements,
                             bool deferredAllowed);

    weak_ptr<BaseSGElement> m_Owner;
    shared_ptr<IPermanentServiceProvider> m_Services;
    weak_ptr<DataSource> m_OwnerSource;

private:
    mutable WeakSelfHolder m_WeakSelf;
};
TM_TYPE_NAME("class tm::ScriptImpl", ScriptImpl)

// The body of a functor made by ScriptImpl::MakeFunctor. Called on the main thread.
class ScriptFunctorImpl final : public FunctorImpl {
public:
    ScriptFunctorImpl(weak_ptr<ScriptImpl> engine, scripts::Script::Statements statements)
        : m_Engine(std::move(engine)), m_Statements(std::move(statements)) {}

    void Call() override { ScriptImpl::ExecuteBlock(m_Engine, m_Statements, true); }
    // Valid also after the engine is gone (then the call does nothing).
    bool IsValid() const override { return true; }

    const weak_ptr<ScriptImpl>& GetEngine() const { return m_Engine; }
    const scripts::Script::Statements& GetStatements() const { return m_Statements; }

private:
    weak_ptr<ScriptImpl> m_Engine;
    scripts::Script::Statements m_Statements;
};

inline void ScriptImpl::MakeFunctor(Functor& functor, const scripts::Script& script) {
    if (functor) return;
    functor = Functor(new ScriptFunctorImpl(weak_ptr<ScriptImpl>(this), script.m_Statements));
}

inline bool ScriptImpl::ExecuteBlock(const weak_ptr<ScriptImpl>& engine, const scripts::Script::Statements& statements,
                                     bool) {
    for (const shared_ptr<scripts::Configuration>& statement : statements) {
        if (engine.expired()) return false;
        if (!statement) continue;
        // No statement class is run by this engine yet: each one is passed over.
    }
    return false;
}

}  // namespace mirel::tm
