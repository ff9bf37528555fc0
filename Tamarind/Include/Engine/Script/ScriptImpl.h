#pragma once
// tm::ScriptImpl: the script engine of one owner (a menu, a control, a style
// sheet, a change event, a scene being loaded). It runs statement lists
// (SceneGraph/Script.h): control flow and variables itself, member changes,
// calls, events, timers and requests through the script actions. Every name
// a script uses is looked up through the engine's chain: the owner's data
// source first, then the engine's variables. Functors and functions made by
// an engine that has since died do nothing. Main thread only.
//
//     tm::shared_ptr<tm::ScriptImpl> engine(new tm::ScriptImpl(element, services, ownerSource));
//     engine->RunScript(menuScripts, "OnCreated");
//     engine->GetScriptFunctor(menuScripts, onClick, "OnClick");

#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ProxyProviders.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Script.h"

#include <cstdint>
#include <map>

namespace mirel::tm {

class CalculatorService;
class SceneDataProvider;
namespace data_provider {
class AbsoluteDataProvider;
}  // namespace data_provider

class ScriptImpl : public Referenced {
public:
    // Byte order of the running entries' keys.
    struct KeyLess {
        using is_transparent = void;
        bool operator()(const TDesC8& a, const TDesC8& b) const noexcept { return TDesC8::Compare(a, b) < 0; }
    };
    // What the deferred statements started, by key: subscriptions, timer and
    // request handles. Dropping an entry ends what it holds.
    using RunningEntries = std::map<CStringA, shared_ptr<Referenced>, KeyLess>;

    // A text as ExpandText gives it: `text` views either the caller's text or
    // the text `holder` keeps alive.
    struct ExpandedText {
        TDesC8 text;
        variant holder;
    };

    // Puts a data source in front of an engine's chain for its lifetime, so
    // that lookups ask it first; the chain is restored afterwards. Does
    // nothing when the engine or the source is gone, or the source is the
    // chain or one of its two members already.
    class ChainScope {
    public:
        ChainScope(const weak_ptr<ScriptImpl>& engine, const weak_ptr<DataSource>& source);
        ~ChainScope();
        ChainScope(const ChainScope&) = delete;
        ChainScope& operator=(const ChainScope&) = delete;

    private:
        weak_ptr<ScriptImpl> m_Engine;  // empty when the scope did nothing
        PairDataSources m_Previous;     // the chain's members before the scope
    };

    // The owner element (the root under which statements find elements; may
    // be null), the services the engine asks for its data source, calculator
    // and timer manager (may be null) and the owner's data source (may be
    // empty; then the services' data source is asked for on demand).
    ScriptImpl(const shared_ptr<BaseSGElement>& owner, shared_ptr<IPermanentServiceProvider> services,
               weak_ptr<DataSource> ownerSource = weak_ptr<DataSource>());
    // Weak references to the engine read empty first; then the running entries
    // are dropped, so nothing the scripts started fires afterwards.
    ~ScriptImpl() override;
    ScriptImpl(const ScriptImpl&) = delete;
    ScriptImpl& operator=(const ScriptImpl&) = delete;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

    // Runs the first script of that name; false when there is none. Deferred
    // statements (events, timers, requests) are run by RunScript and passed
    // over by RunStaticScript.
    bool RunScript(const scripts::Scripts& scripts, const TDesC8& name);
    bool RunStaticScript(const TDesC8& name, const scripts::Scripts& scripts);

    // Fills an empty `functor` from the first script of that name, when the
    // list has one; a functor already set is left alone, so that several
    // lists may be tried in turn.
    void GetScriptFunctor(const scripts::Scripts& scripts, Functor& functor, const TDesC8& name);
    // When `functor` is empty, fills it with a functor that runs a copy of the
    // script's statement list through this engine (held weakly).
    void MakeFunctor(Functor& functor, const scripts::Script& script);
    // The same for a function whose argument's names the script sees first.
    void MakeFunction(ProviderFunction& function, const scripts::Script& script);

    // Runs the statements in order while the engine lives; true when a Return
    // stopped the run. The list may grow while it runs (a statement merging
    // into the running script): the walk goes by index over the live list,
    // so statements appended during the run run in the same run.
    static bool ExecuteBlock(const weak_ptr<ScriptImpl>& engine, const scripts::Statements& statements,
                             bool deferredAllowed);

    // Lookups and evaluation. Each does nothing, or answers empty, once the engine is gone.
    // The chain, after asking the services for the owner's data source while it is missing.
    static DataSource* GetDataSource(const weak_ptr<ScriptImpl>& engine);
    static shared_ptr<CalculatorService> GetCalculator(const weak_ptr<ScriptImpl>& engine);
    static variant Evaluate(const weak_ptr<ScriptImpl>& engine, const TDesC8& expression);
    // '?' and an expression giving a value: the value's text; otherwise the text as written.
    static ExpandedText ExpandText(const weak_ptr<ScriptImpl>& engine, const TDesC8& text);
    static CStringA EvalString(const weak_ptr<ScriptImpl>& engine, const TDesC8& text);
    static int32_t EvalInt(const weak_ptr<ScriptImpl>& engine, const TDesC8& text);
    // The provider a path (or a '?' expression) names; else `context` (may be null).
    static shared_ptr<SceneDataProvider> ResolveProvider(const weak_ptr<ScriptImpl>& engine, const TDesC8& text,
                                                         const shared_ptr<SceneDataProvider>& context);

    // The script actions: one statement each (ScriptActions.cpp).
    static void ExecuteCall(const weak_ptr<ScriptImpl>& engine, const scripts::Call& statement);
    static void ExecuteModify(const weak_ptr<ScriptImpl>& engine, const scripts::Modify& statement);
    static void ExecuteEvent(const weak_ptr<ScriptImpl>& engine, const scripts::Event& statement);
    static void RunTimer(const weak_ptr<ScriptImpl>& engine, const scripts::Timer& statement);
    static void ExecuteRequest(const weak_ptr<ScriptImpl>& engine, const scripts::Request& statement);
    // True when the text is a built-in command (run whatever its outcome):
    // "RemoveEvent:" key, "Function:" path [":" provider path], "VariablesMoveToParent".
    static bool RunCommand(const weak_ptr<ScriptImpl>& engine, const TDesC8& text);
    // The function a text names: "Function:" and a function path, else a
    // functor (ResolveFunctor) that ignores the argument; empty when none.
    static ProviderFunction ResolveCallTarget(const weak_ptr<ScriptImpl>& engine, const TDesC8& text);
    // Steers the control of an animator's first variable's first track by
    // keyword (1 "Play" … 6 "StopOnEnd"); false when nothing was changed.
    static bool ApplyAnimaControl(const shared_ptr<BaseSGElement>& element, int32_t keyword);
    // A period in milliseconds: '?' and an expression, else an unsigned decimal (empty gives 0).
    static uint64_t EvalTime(const weak_ptr<ScriptImpl>& engine, const TDesC8& text);

    weak_ptr<BaseSGElement> m_Owner;
    shared_ptr<IPermanentServiceProvider> m_Services;
    RunningEntries m_RunningEntries;
    // The script variables; held for the engine's lifetime (owners may swap its values).
    shared_ptr<data_provider::AbsoluteDataProvider> m_Variables;
    weak_ptr<ScriptImpl> m_Parent;  // only "VariablesMoveToParent" uses it
    // First the owner's data source, then the variables.
    PairDataSources m_Chain;
    weak_ptr<CalculatorService> m_Calculator;

private:
    mutable WeakSelfHolder m_WeakSelf;
};
TM_TYPE_NAME("class tm::ScriptImpl", ScriptImpl)

// An engine in automatic storage: the reference its constructor takes is
// never released, so references that come and go never delete it; it dies
// with its scope. The scene loader runs a scene's configurations with one.
class StaticScriptImpl final : public ScriptImpl {
public:
    StaticScriptImpl(const shared_ptr<BaseSGElement>& owner, shared_ptr<IPermanentServiceProvider> services,
                     weak_ptr<DataSource> ownerSource = weak_ptr<DataSource>());
};

// A one-time handler: removes the engine's running entry of its key, then
// calls the inner function, so the inner function may store a new entry under
// the same key. Main thread only.
class ErasableCallback final : public FunctionImpl<void, shared_ptr<SceneDataProvider>> {
public:
    ErasableCallback(weak_ptr<ScriptImpl> engine, ProviderFunction inner, CStringA key)
        : m_Engine(std::move(engine)), m_Inner(std::move(inner)), m_Key(std::move(key)) {}
    ~ErasableCallback() override;

    void Call(shared_ptr<SceneDataProvider> argument) override;

private:
    weak_ptr<ScriptImpl> m_Engine;
    ProviderFunction m_Inner;  // may be empty
    CStringA m_Key;
};

// The body of a functor made by ScriptImpl::MakeFunctor. Called on the main thread.
class ScriptFunctorImpl final : public FunctorImpl {
public:
    ScriptFunctorImpl(weak_ptr<ScriptImpl> engine, scripts::Statements statements)
        : m_Engine(std::move(engine)), m_Statements(std::move(statements)) {}
    ~ScriptFunctorImpl() override;

    // Runs the list, deferred statements allowed; nothing once the engine is gone.
    void Call() override;
    // Valid also after the engine is gone (then the call does nothing).
    bool IsValid() const override { return true; }

    const weak_ptr<ScriptImpl>& GetEngine() const { return m_Engine; }
    const scripts::Statements& GetStatements() const { return m_Statements; }

private:
    weak_ptr<ScriptImpl> m_Engine;
    scripts::Statements m_Statements;  // a copy of the list; the statements are shared
};

// The body of a function made by ScriptImpl::MakeFunction. Called on the main thread.
class ScriptFunctionImpl final : public FunctionImpl<void, shared_ptr<SceneDataProvider>> {
public:
    ScriptFunctionImpl(weak_ptr<ScriptImpl> engine, scripts::Statements statements)
        : m_Engine(std::move(engine)), m_Statements(std::move(statements)) {}
    ~ScriptFunctionImpl() override;

    // Runs the list with the argument's data source in front of the chain.
    void Call(shared_ptr<SceneDataProvider> argument) override;

    const weak_ptr<ScriptImpl>& GetEngine() const { return m_Engine; }
    const scripts::Statements& GetStatements() const { return m_Statements; }

private:
    weak_ptr<ScriptImpl> m_Engine;
    scripts::Statements m_Statements;
};

}  // namespace mirel::tm
