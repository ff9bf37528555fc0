/*
 * Runs scripts held as lists of statement objects. ExecuteBlock walks a list in order: it sets
 * variables, takes branches, stops at a Return and hands the other statement kinds on to their own
 * methods. A text that starts with '?' is an expression, computed by the calculator against the
 * engine's source chain; other text is taken as written. The chain pairs the owner's source with
 * the engine's own variables, and ChainScope can put one more source in front for a while. Engines
 * are passed as weak pointers because a statement may destroy the engine in the middle of a run.
 */
#include "Engine/Script/ScriptImpl.h"

#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/ProviderPath.h"
#include "DataProvider/SceneDataProvider.h"
#include "DataProvider/ValueConversions.h"

#include <utility>

namespace mirel::tm {

namespace {

// The statement classes the walk tells apart, by their type records.
struct StatementTypes {
    // Records are compared by address, so a statement matches its exact class only. A class
    // derived from one of these needs its own entry and its own branch in ExecuteBlock.
    const TypeDesc* modify = TypeOf<scripts::Modify>();
    const TypeDesc* call = TypeOf<scripts::Call>();
    const TypeDesc* event = TypeOf<scripts::Event>();
    const TypeDesc* timer = TypeOf<scripts::Timer>();
    const TypeDesc* request = TypeOf<scripts::Request>();
    const TypeDesc* integer = TypeOf<scripts::Int>();
    const TypeDesc* stringId = TypeOf<scripts::StringId>();
    const TypeDesc* data = TypeOf<scripts::Data>();
    const TypeDesc* ifType = TypeOf<scripts::If>();
    const TypeDesc* elseIf = TypeOf<scripts::ElseIf>();
    const TypeDesc* elseType = TypeOf<scripts::Else>();
    const TypeDesc* returnType = TypeOf<scripts::Return>();
};

const StatementTypes& Types() {
    // Built on the first call and shared by later runs.
    static const StatementTypes types;
    return types;
}

bool StartsWithQuestion(const TDesC8& text) { return !text.IsEmpty() && text[0] == '?'; }

// The narrow text a value holds, or null.
const CStringA* HeldText(const variant& value) { return tm_private::HeldValue<CStringA>(value); }

// Stores a variable under the expanded name, replacing any earlier value. A
// value of the same type that no one else shares is overwritten in its block.
template <class T>
void SetVariable(const weak_ptr<ScriptImpl>& engine, const TDesC8& name, T value) {
    // The key may view text owned by its holder, so it has to stay alive until the map work is
    // done. The caller has already computed the value, so the name expression is evaluated after
    // the value expression.
    const ScriptImpl::ExpandedText key = ScriptImpl::ExpandText(engine, name);
    const shared_ptr<ScriptImpl> self = engine.lock();
    if (!self) return;
    data_provider::AbsoluteDataProvider::ValueMap& values = self->m_Variables->m_Values;
    const auto found = values.find(key.text);
    if (found == values.end()) {
        values.emplace(CStringA(key.text), variant(std::move(value)));
        return;
    }
    T* held = nullptr;
    // A count of 1 means the map alone holds the value. When it is shared, the variable gets a new
    // variant, so other holders keep the old value.
    if (found->second.GetRefCount() == 1 && found->second.GetPtr(held))
        *held = std::move(value);
    else
        found->second = variant(std::move(value));
}

}  // namespace

// ---- construction ----

ScriptImpl::ScriptImpl(const shared_ptr<BaseSGElement>& owner, shared_ptr<IPermanentServiceProvider> services,
                       weak_ptr<DataSource> ownerSource)
    : m_Owner(owner.get()),
      m_Services(std::move(services)),
      m_Variables(new data_provider::AbsoluteDataProvider()) {
    // Lookups see the owner's source and the engine's variables as one pair. The first place may
    // be empty here; GetDataSource then fills it from the services on first use.
    m_Chain.Set(std::move(ownerSource), weak_ptr<DataSource>(m_Variables.get()));
}

ScriptImpl::~ScriptImpl() {
    // Nothing that the entries' release may call reaches this engine any more.
    if (tm_private::weak_ptr_data* record = m_WeakSelf.Peek()) record->target = nullptr;
    // The entries are moved to a local list before release, so code that runs during the release
    // finds the member already empty and not half cleared.
    RunningEntries entries;
    entries.swap(m_RunningEntries);
    entries.clear();
    if (m_Variables) m_Variables->m_Values.clear();
    m_Calculator.reset();
    // The chain points at m_Variables, so it is emptied before the variables are released.
    m_Chain.Set(weak_ptr<DataSource>(), weak_ptr<DataSource>());
    m_Parent.reset();
    m_Variables.reset();
    m_Services.reset();
    m_Owner.reset();
}

StaticScriptImpl::StaticScriptImpl(const shared_ptr<BaseSGElement>& owner,
                                   shared_ptr<IPermanentServiceProvider> services, weak_ptr<DataSource> ownerSource)
    : ScriptImpl(owner, std::move(services), std::move(ownerSource)) {
    // This extra reference keeps the temporary shared_ptr copies taken during a run from bringing
    // the count to zero and deleting the engine.
    AddRef();
}

// ---- running scripts ----

bool ScriptImpl::RunScript(const scripts::Scripts& scripts, const TDesC8& name) {
    // Held for the run: a statement may release the owner's scripts.
    const shared_ptr<scripts::Script> script = scripts::FindScript(scripts, name);
    // The result tells whether the script was found, not whether it ran to its end or reached a
    // Return.
    if (!script) return false;
    ExecuteBlock(weak_ptr<ScriptImpl>(this), script->m_Statements, true);
    return true;
}

// Runs a script with deferred statements switched off: Event, Timer and Request are passed over,
// in nested branches too, while variables, calls and conditions work as in RunScript.
bool ScriptImpl::RunStaticScript(const TDesC8& name, const scripts::Scripts& scripts) {
    const shared_ptr<scripts::Script> script = scripts::FindScript(scripts, name);
    if (!script) return false;
    ExecuteBlock(weak_ptr<ScriptImpl>(this), script->m_Statements, false);
    return true;
}

// A functor that is already filled is left alone, so the first source to supply one wins. If no
// script has that name, the functor stays empty.
void ScriptImpl::GetScriptFunctor(const scripts::Scripts& scripts, Functor& functor, const TDesC8& name) {
    if (functor) return;
    if (const shared_ptr<scripts::Script> script = scripts::FindScript(scripts, name)) MakeFunctor(functor, *script);
}

// The body refers to the engine weakly, so holding the functor does not keep the engine alive. A
// call after the engine is gone ends at the first check in ExecuteBlock.
void ScriptImpl::MakeFunctor(Functor& functor, const scripts::Script& script) {
    if (functor) return;
    functor = Functor(new ScriptFunctorImpl(weak_ptr<ScriptImpl>(this), script.m_Statements));
}

void ScriptImpl::MakeFunction(ProviderFunction& function, const scripts::Script& script) {
    if (function) return;
    function = ProviderFunction(new ScriptFunctionImpl(weak_ptr<ScriptImpl>(this), script.m_Statements));
}

// Returns true only when a Return was reached, here or in a nested block, and each enclosing block
// passes that on to end the whole script. Reaching the end of the list, or losing the engine,
// gives false.
bool ScriptImpl::ExecuteBlock(const weak_ptr<ScriptImpl>& engine, const scripts::Statements& statements,
                              bool deferredAllowed) {
    const StatementTypes& types = Types();
    // By index over the live list, each statement held while it runs: a
    // statement may append to this very list (merging into the running script).
    for (size_t index = 0;; ++index) {
        // The engine is tested before each statement and ahead of the list's size, so the list is
        // not read once the engine is gone.
        if (engine.expired() || index >= statements.size()) return false;
        const shared_ptr<scripts::Configuration> statement = statements[index];
        if (!statement) continue;
        const TypeDesc* type = statement->GetType();

        if (type == types.modify) {
            ExecuteModify(engine, static_cast<const scripts::Modify&>(*statement));
        } else if (type == types.call) {
            ExecuteCall(engine, static_cast<const scripts::Call&>(*statement));
        } else if (type == types.event) {
            if (deferredAllowed) ExecuteEvent(engine, static_cast<const scripts::Event&>(*statement));
        } else if (type == types.timer) {
            if (deferredAllowed) RunTimer(engine, static_cast<const scripts::Timer&>(*statement));
        } else if (type == types.request) {
            if (deferredAllowed) ExecuteRequest(engine, static_cast<const scripts::Request&>(*statement));
        } else if (type == types.integer) {
            const auto& value = static_cast<const scripts::Int&>(*statement);
            SetVariable(engine, value.m_Name, EvalInt(engine, value.m_Value));
        } else if (type == types.stringId) {
            const auto& value = static_cast<const scripts::StringId&>(*statement);
            SetVariable(engine, value.m_Name, EvalString(engine, value.m_Value));
        } else if (type == types.data) {
            const auto& data = static_cast<const scripts::Data&>(*statement);
            SetVariable(engine, data.m_Name, ResolveProvider(engine, data.m_Source, data.m_Provider));
        } else if (type == types.ifType || type == types.elseIf) {
            // ElseIf is read as an If, so it must stay derived from it. An ElseIf is only reached
            // when the branches before it were not taken, which is why both kinds share this code.
            const auto& branch = static_cast<const scripts::If&>(*statement);
            if (!tm_private::IsTrue(Evaluate(engine, branch.m_Condition))) continue;
            if (ExecuteBlock(engine, branch.m_Statements, deferredAllowed)) return true;
            // The branch was taken: the ElseIf and Else statements that follow it are passed over.
            while (index + 1 < statements.size()) {
                const scripts::Configuration* next = statements[index + 1].get();
                // Null entries are skipped along with the alternatives. In If, ElseIf, null, Else,
                // Int with the If taken, index stops on the Else and the loop goes on with the
                // Int.
                if (next && next->GetType() != types.elseIf && next->GetType() != types.elseType) break;
                ++index;
            }
        } else if (type == types.elseType) {
            // No condition is tested: a taken branch has already stepped over its Else, so
            // arriving here means that none was taken.
            if (ExecuteBlock(engine, static_cast<const scripts::Else&>(*statement).m_Statements, deferredAllowed))
                return true;
        } else if (type == types.returnType) {
            return true;
        }
        // Any other class (a plain Block among them) is passed over.
    }
}

// ---- lookups and evaluation ----

DataSource* ScriptImpl::GetDataSource(const weak_ptr<ScriptImpl>& engine) {
    // The returned pointer leads into the engine itself, so callers must hold the engine for as
    // long as they use it.
    ScriptImpl* self = engine.get();
    if (!self) return nullptr;
    // The source is held weakly and looked up again once it has expired. While a ChainScope is
    // active, m_First is the scope's source instead.
    if (self->m_Chain.m_First.expired() && self->m_Services) {
        auto* source = FindService<DataSource>(self->m_Services.get());
        self->m_Chain.m_First = weak_ptr<DataSource>(source);
    }
    return &self->m_Chain;
}

shared_ptr<CalculatorService> ScriptImpl::GetCalculator(const weak_ptr<ScriptImpl>& engine) {
    ScriptImpl* self = engine.get();
    if (!self) return nullptr;
    // The service is cached weakly, so the engine does not keep it alive and finds it again after
    // it has been replaced. Null comes back when the engine or the service is missing.
    if (self->m_Calculator.expired() && self->m_Services) {
        auto* calculator = FindService<CalculatorService>(self->m_Services.get());
        self->m_Calculator = weak_ptr<CalculatorService>(calculator);
    }
    return self->m_Calculator.lock();
}

variant ScriptImpl::Evaluate(const weak_ptr<ScriptImpl>& engine, const TDesC8& expression) {
    // Held during the evaluation: the chain lives in the engine.
    const shared_ptr<ScriptImpl> self = engine.lock();
    if (!self) return variant();
    const shared_ptr<CalculatorService> calculator = GetCalculator(engine);
    // Without a calculator the result is an empty value, the same as for a lost engine; callers do
    // not get a separate error.
    if (!calculator) return variant();
    return Calculate(calculator, weak_ptr<DataSource>(GetDataSource(engine)), expression);
}

// Returns a view, with a holder that owns the text when it was computed. Text without '?' still
// points at the caller's storage, so the result must not outlive that text.
ScriptImpl::ExpandedText ScriptImpl::ExpandText(const weak_ptr<ScriptImpl>& engine, const TDesC8& text) {
    ExpandedText result{text, variant()};
    if (!StartsWithQuestion(text)) return result;
    variant value = Evaluate(engine, text.Mid(1));
    // A number or other non-text result is turned into text and kept in value, so there is a
    // string for the view to point at. An empty result leaves the original text in place, its '?'
    // included.
    if (!value.IsEmpty() && !HeldText(value)) value = variant(value.ToCStringA());
    if (const CStringA* computed = HeldText(value)) {
        result.text = TDesC8(*computed);
        result.holder = std::move(value);
    }
    return result;
}

// Returns an owned string, so nothing has to outlive the call. Unlike ExpandText, an empty result
// is converted and does not fall back to the expression's own text.
CStringA ScriptImpl::EvalString(const weak_ptr<ScriptImpl>& engine, const TDesC8& text) {
    if (!StartsWithQuestion(text)) return CStringA(text);
    const variant value = Evaluate(engine, text.Mid(1));
    if (const CStringA* computed = HeldText(value)) return *computed;
    return value.ToCStringA();
}

// Plain "12" is parsed directly. For "?a+b" the part after '?' is evaluated, and a text result is
// parsed while any other is converted by the variant.
int32_t ScriptImpl::EvalInt(const weak_ptr<ScriptImpl>& engine, const TDesC8& text) {
    if (!StartsWithQuestion(text)) return ParseInt(text);
    const variant value = Evaluate(engine, text.Mid(1));
    if (const CStringA* computed = HeldText(value)) return ParseInt(*computed);
    return value.ToInt();
}

// Finds a provider from a path or an expression. A computed provider or iterator is returned as it
// is, any other result is used as a path, and context is the answer when the path leads nowhere.
shared_ptr<SceneDataProvider> ScriptImpl::ResolveProvider(const weak_ptr<ScriptImpl>& engine, const TDesC8& text,
                                                          const shared_ptr<SceneDataProvider>& context) {
    TDesC8 path = text;
    CStringA computedPath;
    if (StartsWithQuestion(text)) {
        variant value;
        {
            // While the expression is evaluated its names can also be found in context. The scope
            // closes before the path lookup, which receives context through pathContext.current.
            const ChainScope scope(engine, context ? weak_ptr<DataSource>(context.get()) : weak_ptr<DataSource>());
            value = Evaluate(engine, text.Mid(1));
        }
        if (tm_private::IsProviderPointer(value.GetType()))
            return shared_ptr<SceneDataProvider>(tm_private::HeldProvider(value));
        if (tm_private::IsIteratorPointer(value.GetType()))
            return shared_ptr<SceneDataProvider>(tm_private::HeldIterator(value));
        const CStringA* held = HeldText(value);
        computedPath = held ? *held : value.ToCStringA();
        // The path is only a view, so computedPath is declared outside this block to keep the text
        // alive for the lookup below.
        path = computedPath;
    }
    if (const shared_ptr<ScriptImpl> self = engine.lock()) {
        ProviderPathContext pathContext;
        pathContext.current = context;
        pathContext.parent = weak_ptr<DataSource>(GetDataSource(engine));
        pathContext.calculator = GetCalculator(engine);
        shared_ptr<SceneDataProvider> provider;
        if (ResolveDataProvider(path, provider, pathContext)) return provider;
    }
    return context;
}

// ---- chain scope ----

ScriptImpl::ChainScope::ChainScope(const weak_ptr<ScriptImpl>& engine, const weak_ptr<DataSource>& source) {
    ScriptImpl* self = engine.get();
    DataSource* front = source.get();
    // With no engine or no source the scope does nothing, and m_Engine stays empty so the
    // destructor restores nothing.
    if (!self || !front) return;
    // The owner's source is found on first use: find it now, or the scope
    // would hide it until the chain is restored.
    GetDataSource(engine);
    PairDataSources& chain = self->m_Chain;
    // A source already in the chain is not added again, and the chain is never made to contain
    // itself, which would send lookups round in circles.
    if (front == &chain || front == chain.m_First.get() || front == chain.m_Second.get()) return;
    // With a chain of (A, V) and a new source S, m_Previous becomes (A, V) and the chain (S,
    // m_Previous). The chain then points into this object, so nested scopes must end in reverse
    // order.
    m_Previous.Set(chain.m_First, chain.m_Second);
    chain.Set(source, weak_ptr<DataSource>(&m_Previous));
    m_Engine = engine;
}

ScriptImpl::ChainScope::~ChainScope() {
    // The engine may have died during the scope; its chain went with it and there is nothing to
    // restore.
    if (ScriptImpl* self = m_Engine.get()) self->m_Chain.Set(m_Previous.m_First, m_Previous.m_Second);
}

// ---- functor and function bodies ----

ScriptFunctorImpl::~ScriptFunctorImpl() = default;

void ScriptFunctorImpl::Call() {
    // The run may release the functor that holds this body.
    const auto keep = share<ScriptFunctorImpl>(this);
    ScriptImpl::ExecuteBlock(m_Engine, m_Statements, true);
}

ScriptFunctionImpl::~ScriptFunctionImpl() = default;

void ScriptFunctionImpl::Call(shared_ptr<SceneDataProvider> argument) {
    const auto keep = share<ScriptFunctionImpl>(this);
    // The chain refers to the argument weakly; the by-value parameter keeps it alive until the run
    // is over. The scope is declared after keep, so the chain is restored while this body still
    // exists.
    const ScriptImpl::ChainScope scope(m_Engine,
                                       argument ? weak_ptr<DataSource>(argument.get()) : weak_ptr<DataSource>());
    ScriptImpl::ExecuteBlock(m_Engine, m_Statements, true);
}

}  // namespace mirel::tm
