// The script actions: the statements the block executor hands on (calls,
// member changes, events, timers, requests) and the built-in commands.

#include "DataProvider/DataSource.h"
#include "Engine/ScriptImpl.h"

namespace mirel::tm {

void ScriptImpl::ExecuteCall(const weak_ptr<ScriptImpl>& engine, const scripts::Call& statement) {
    if (statement.m_StaticFunctor) {
        const Functor functor = statement.m_StaticFunctor;
        functor();
        return;
    }
    Functor functor;
    {
        const shared_ptr<ScriptImpl> self = engine.lock();
        if (!self) return;
        const ExpandedText text = ExpandText(engine, statement.m_Functor);
        if (RunCommand(engine, text.text)) return;
        functor = ResolveFunctor(text.text, GetDataSource(engine));
    }
    // Called without holding the engine: the functor may close the engine's owner.
    if (functor) functor();
}

// Member changes need the member appliers; until they are built a Modify changes nothing.
void ScriptImpl::ExecuteModify(const weak_ptr<ScriptImpl>&, const scripts::Modify&) {}

// Subscriptions, timers and requests need the running-entry actions; until
// they are built these statements start nothing.
void ScriptImpl::ExecuteEvent(const weak_ptr<ScriptImpl>&, const scripts::Event&) {}

void ScriptImpl::RunTimer(const weak_ptr<ScriptImpl>&, const scripts::Timer&) {}

void ScriptImpl::ExecuteRequest(const weak_ptr<ScriptImpl>&, const scripts::Request&) {}

// No built-in command is known yet: every text goes on to the functor lookup.
bool ScriptImpl::RunCommand(const weak_ptr<ScriptImpl>&, const TDesC8&) { return false; }

}  // namespace mirel::tm
