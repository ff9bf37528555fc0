// The script actions: the statements the block executor hands on (calls,
// member changes, events, timers, requests) and the built-in commands.

#include "Core/CyclicTimer.h"
#include "Core/TextView.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/Future.h"
#include "Engine/Script/ScriptImpl.h"
#include "Engine/Templates/MemberAppliers.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/ElementSearch.h"

#include <cmath>
#include <iterator>
#include <memory>

namespace mirel::tm {

void ScriptImpl::ExecuteCall(const weak_ptr<ScriptImpl>& engine, const scripts::Call& statement) {
    if (statement.m_StaticFunctor) {
        // Copied because the call may destroy the statement that holds the functor.
        const Functor functor = statement.m_StaticFunctor;
        functor();
        return;
    }
    Functor functor;
    {
        const shared_ptr<ScriptImpl> self = engine.lock();
        if (!self) return;
        const ExpandedText text = ExpandText(engine, statement.m_Functor);
        // Built-in commands are tried before the functor lookup, so a text that RunCommand accepts
        // never reaches ResolveFunctor.
        if (RunCommand(engine, text.text)) return;
        functor = ResolveFunctor(text.text, GetDataSource(engine));
    }
    // Called without holding the engine: the functor may close the engine's owner.
    if (functor) functor();
}

namespace {

// Keyword numbers of the "AnimaControl" member change, in this order from 1.
constexpr TDesC8 kAnimaKeywords[] = {"Play", "PlayFromBegin", "PlayBack", "PlayBackFromEnd", "StopOnBegin", "StopOnEnd"};

// Returns the position counted from 1, so "Play" gives 1 and "StopOnEnd" gives 6. An unknown text
// gives 0, which ApplyAnimaControl refuses. The order of the table must therefore match the cases
// of its switch.
int32_t AnimaKeyword(const TDesC8& text) {
    for (int32_t i = 0; i < int32_t(std::size(kAnimaKeywords)); ++i) {
        if (TDesC8::Compare(text, kAnimaKeywords[i]) == 0) return i + 1;
    }
    return 0;
}

// "(x)" without its parentheses; any other text as it stands.
TDesC8 StripParentheses(const TDesC8& text) {
    // Removes one outer pair only, so "((x))" becomes "(x)" and "()" becomes empty. The length
    // test keeps a lone parenthesis from counting as both ends.
    if (text.Length() >= 2 && text[0] == '(' && text[text.Length() - 1] == ')') return text.Mid(1, text.Length() - 2);
    return text;
}

void RemoveEntry(ScriptImpl& engine, const TDesC8& key) {
    const auto found = engine.m_RunningEntries.find(key);
    if (found == engine.m_RunningEntries.end()) return;
    // Moved out first: what the entry holds may run code that touches the map.
    const shared_ptr<Referenced> entry = std::move(found->second);
    engine.m_RunningEntries.erase(found);
}

void StoreEntry(ScriptImpl& engine, const CStringA& key, shared_ptr<Referenced> entry) {
    // emplace does not overwrite: if the key is present, the old entry stays and the new one is
    // released. The statements therefore remove the old entry before they build its successor.
    engine.m_RunningEntries.emplace(key, std::move(entry));
}

ITimerManager* GetTimerManager(ScriptImpl& engine) {
    // Engines without services have no timer manager, so callers must expect null.
    if (!engine.m_Services) return nullptr;
    return FindService<ITimerManager>(engine.m_Services.get());
}

// A timer body: calls the function with a fixed provider (possibly empty).
Functor CallWith(ProviderFunction function, shared_ptr<SceneDataProvider> argument) {
    // The captures keep the function and its argument alive for as long as the functor exists.
    return MakeStaticFunctor([function, argument] { function(argument); });
}

}  // namespace

ErasableCallback::~ErasableCallback() = default;

void ErasableCallback::Call(shared_ptr<SceneDataProvider> argument) {
    // Removing the entry may drop every other reference to this callback.
    const auto self = share<ErasableCallback>(this);
    // The entry goes before the inner function runs, so that function can register a new entry
    // under the same key without losing it afterwards. If the engine is gone, the inner function
    // is still called.
    if (const shared_ptr<ScriptImpl> engine = m_Engine.lock()) RemoveEntry(*engine, m_Key);
    if (m_Inner) m_Inner(std::move(argument));
}

ProviderFunction ScriptImpl::ResolveCallTarget(const weak_ptr<ScriptImpl>& engine, const TDesC8& text) {
    if (engine.expired()) return nullptr;
    const ExpandedText expanded = ExpandText(engine, text);
    const SplitResult parts = Split(expanded.text, ':');
    // The head is shorter than the text only if a colon was found, so a bare "Function" is treated
    // as an ordinary functor text. "Function:Close" splits into "Function" and "Close", and the
    // second part is looked up in the data source.
    if (parts.head.Length() < expanded.text.Length() && TDesC8::Compare(parts.head, "Function") == 0) {
        DataSource* source = GetDataSource(engine);
        return source ? source->FindFunction(parts.tail) : nullptr;
    }
    Functor functor = ResolveFunctor(expanded.text, GetDataSource(engine));
    if (!functor) return nullptr;
    // Wraps the functor in the signature that events, timers and requests call; the provider they
    // pass is ignored.
    return MakeStaticFunction<void, shared_ptr<SceneDataProvider>>(
        [functor](shared_ptr<SceneDataProvider>) { functor(); });
}

void ScriptImpl::ExecuteModify(const weak_ptr<ScriptImpl>& engine, const scripts::Modify& statement) {
    if (statement.m_Enabled == 0) return;
    // A live element reference is used directly. Otherwise the expanded name is searched from the
    // engine's owner, and the statement does nothing if the owner is gone or no element matches.
    shared_ptr<BaseSGElement> target = statement.m_ElementRef.lock();
    if (!target) {
        const shared_ptr<ScriptImpl> self = engine.lock();
        if (!self) return;
        const shared_ptr<BaseSGElement> owner = self->m_Owner.lock();
        if (!owner) return;
        const ExpandedText name = ExpandText(engine, statement.m_Element);
        target = FindElementByName(owner, name.text);
        if (!target) return;
    }
    // "AnimaControl" is not written as a member: its value is a keyword that drives the playback
    // of the target animator.
    if (TDesC8::Compare(statement.m_Variable, "AnimaControl") == 0) {
        const ExpandedText value = ExpandText(engine, statement.m_Value);
        ApplyAnimaControl(target, AnimaKeyword(value.text));
        return;
    }
    // Locked again because expanding the name may have released the engine. The reference also
    // keeps m_Services alive through the call.
    const shared_ptr<ScriptImpl> self = engine.lock();
    if (!self) return;
    ModifyVariable(*target, statement.m_Variable, statement.m_Value, self->m_Services.get(),
                   weak_ptr<DataSource>(GetDataSource(engine)));
}

// Works on the control of the first track of the animator's first variable, so other tracks that
// share this control follow it. Returns false, with nothing changed, if a link in that chain is
// missing or the keyword lies outside 1 to 6.
bool ScriptImpl::ApplyAnimaControl(const shared_ptr<BaseSGElement>& element, int32_t keyword) {
    auto* animator = dynamic_cast<Animator*>(element.get());
    if (!animator || animator->m_Variables.empty() || !animator->m_Variables.front()) return false;
    const IAnimatedVariable& variable = *animator->m_Variables.front();
    if (variable.m_Tracks.empty() || !variable.m_Tracks.front()) return false;
    AnimaControl* control = variable.m_Tracks.front()->m_AnimaControl.get();
    if (!control || keyword < 1 || keyword > 6) return false;
    float magnitude = std::fabs(control->PlayRate);
    // A stop keyword leaves the rate at 0, and a later start would then not move. A rate this
    // close to zero counts as 1, while 2.5 and -2.5 both give 2.5.
    if (magnitude < 1.1920929e-7f) magnitude = 1.0f;
    switch (keyword) {
        case 1:  // Play
        case 3:  // PlayBack
            control->PlayRate = magnitude;
            break;
        case 2:  // PlayFromBegin
            control->Time = 0.0f;
            control->PlayRate = magnitude;
            break;
        case 4:  // PlayBackFromEnd
            control->Time = control->TimeEnd;
            control->PlayRate = magnitude;
            break;
        case 5:  // StopOnBegin
            control->Time = 0.0f;
            control->PlayRate = 0.0f;
            break;
        default:  // StopOnEnd
            control->Time = control->TimeEnd;
            control->PlayRate = 0.0f;
            break;
    }
    return true;
}

void ScriptImpl::ExecuteEvent(const weak_ptr<ScriptImpl>& engine, const scripts::Event& statement) {
    // A statement without a name is registered under its call text, so running it again replaces
    // its own earlier subscription.
    const CStringA key = statement.m_Name.IsEmpty() ? statement.m_Call : statement.m_Name;
    if (key.IsEmpty()) return;
    {
        const shared_ptr<ScriptImpl> self = engine.lock();
        if (!self) return;
        // The old subscription goes before the new target is resolved, so it ends even if the new
        // call cannot be resolved.
        RemoveEntry(*self, key);
    }
    ProviderFunction function = ResolveCallTarget(engine, statement.m_Call);
    if (!function) return;
    // The wrapper removes the entry under this key at the first call. It must carry the same key
    // that StoreEntry uses below.
    if (statement.m_Once != 0) function = ProviderFunction(new ErasableCallback(engine, std::move(function), key));
    shared_ptr<Future> future = SubscribeEvent(GetDataSource(engine), std::move(function), key);
    if (!future) return;
    // The entry keeps the future referenced until a command, a later statement with the same key
    // or a one-time call removes it.
    if (const shared_ptr<ScriptImpl> self = engine.lock()) StoreEntry(*self, key, std::move(future));
}

void ScriptImpl::RunTimer(const weak_ptr<ScriptImpl>& engine, const scripts::Timer& statement) {
    const TDesC8 name = statement.m_Name.IsEmpty() ? TDesC8(statement.m_Call) : TDesC8(statement.m_Name);
    if (name.IsEmpty()) return;
    // The prefix keeps a timer apart from an event of the same name. A timer named "Blink" is
    // stored as "Timer:Blink", so the command "RemoveEvent:Timer:Blink" removes it.
    const CStringA key = CStringA("Timer:") + name;
    {
        const shared_ptr<ScriptImpl> self = engine.lock();
        if (!self) return;
        RemoveEntry(*self, key);
    }
    ProviderFunction function = ResolveCallTarget(engine, statement.m_Call);
    if (!function) return;
    if (statement.m_Once != 0) function = ProviderFunction(new ErasableCallback(engine, std::move(function), key));
    const uint32_t period = uint32_t(EvalTime(engine, statement.m_Time));
    // Locked only now, because resolving the call and evaluating the time can run script code that
    // releases the engine.
    const shared_ptr<ScriptImpl> self = engine.lock();
    if (!self) return;
    ITimerManager* timers = GetTimerManager(*self);
    if (!timers) return;
    StoreEntry(*self, key, timers->AddTimer(CallWith(std::move(function), nullptr), period));
}

// Empty text gives 0 and plain text is parsed as a number, so "250" gives 250. A leading '?' marks
// an expression: "?Delay" evaluates "Delay" and converts the result by its type.
uint64_t ScriptImpl::EvalTime(const weak_ptr<ScriptImpl>& engine, const TDesC8& text) {
    if (text.IsEmpty()) return 0;
    if (text[0] != '?') return ParseUInt64(text);
    variant value = Evaluate(engine, text.Mid(1));
    const TypeDesc* type = value.GetType();
    if (type == TypeOf<CStringA>()) return ParseUInt64(variant_cast<CStringA>(value));
    if (type == TypeOf<uint64_t>()) return variant_cast<uint64_t>(value);
    if (type == TypeOf<int32_t>()) return uint64_t(int64_t(variant_cast<int32_t>(value)));
    return value.ToUInt64();
}

void ScriptImpl::ExecuteRequest(const weak_ptr<ScriptImpl>& engine, const scripts::Request& statement) {
    if (statement.m_Name.IsEmpty()) return;
    const CStringA key = CStringA("Request:") + statement.m_Name;
    {
        const shared_ptr<ScriptImpl> self = engine.lock();
        if (!self) return;
        RemoveEntry(*self, key);
    }
    // The name serves twice: it selects the provider here and, with its prefix, forms the key of
    // the running entry. A new request under the same name therefore replaces the earlier one.
    const shared_ptr<SceneDataProvider> provider = ResolveProvider(engine, statement.m_Name, nullptr);
    if (!provider) return;
    ProviderFunction success = ResolveCallTarget(engine, statement.m_Success);
    // A request without a usable success target is not started; a missing failure target falls
    // back to the success one.
    if (!success) return;
    ProviderFunction failure = ResolveCallTarget(engine, statement.m_Failed);
    if (!failure) failure = success;
    // Both wrappers carry the same key, so whichever answer comes first removes the entry they
    // share.
    success = ProviderFunction(new ErasableCallback(engine, std::move(success), key));
    failure = ProviderFunction(new ErasableCallback(engine, std::move(failure), key));
    // Parameters are set before the handle is created, so they are in place by then. A parameter
    // "id" with value "7" is sent as "SetParam:id:7".
    for (const scripts::Request::Param& param : statement.m_Params) {
        const ExpandedText name = ExpandText(engine, param.m_Name);
        const ExpandedText value = ExpandText(engine, param.m_Value);
        CallProviderFunctor(provider, CStringA("SetParam:") + name.text + ":" + value.text);
    }
    // Create calls a handler at once for an event the provider lacks; those
    // calls are held back, so a provider without events is answered once, by
    // the timer below, and a missing "Failed" never reports a failure.
    const auto creating = std::make_shared<bool>(true);
    // The flag is shared, since the handlers can outlive this function, and it is read when a
    // handler is called. The same gated handlers therefore start to pass calls on once creation is
    // over.
    const auto gate = [creating](ProviderFunction handler) {
        return MakeStaticFunction<void, shared_ptr<SceneDataProvider>>(
            [creating, handler](shared_ptr<SceneDataProvider> argument) {
                if (!*creating) handler(std::move(argument));
            });
    };
    shared_ptr<Referenced> entry = TripleRequestHandle::Create(provider, gate(success), gate(failure));
    *creating = false;
    // Creating the handle may have run code that released the engine. In that case the new entry
    // is dropped on return.
    const shared_ptr<ScriptImpl> self = engine.lock();
    if (!self) return;
    if (!entry) {
        // A provider without events counts as answered: the success handler
        // runs at the next tick and its removal of the entry stops the timer.
        ITimerManager* timers = GetTimerManager(*self);
        if (!timers) return;
        entry = timers->AddTimer(CallWith(success, provider), 0);
    }
    StoreEntry(*self, key, std::move(entry));
}

// Returns true once the text is recognised as a command, even if it found nothing to do, so that
// ExecuteCall does not then resolve it as a functor.
bool ScriptImpl::RunCommand(const weak_ptr<ScriptImpl>& engine, const TDesC8& text) {
    static constexpr TDesC8 kRemoveEvent = "RemoveEvent:";
    static constexpr TDesC8 kFunction = "Function:";
    // The number is the length of the prefix. "RemoveEvent:" alone asks for an empty key, which
    // the statements here never store, so nothing is removed.
    if (text.Length() >= 12 && text.StartsWith(kRemoveEvent)) {
        if (const shared_ptr<ScriptImpl> self = engine.lock()) RemoveEntry(*self, text.Mid(kRemoveEvent.Length()));
        return true;
    }
    if (text.Length() >= 9 && text.StartsWith(kFunction)) {
        // "Function:(Show):(menu)" calls the function "Show" with the provider "menu"; the
        // parentheses are optional.
        const SplitResult parts = Split(text.Mid(kFunction.Length()), ':');
        DataSource* source = GetDataSource(engine);
        const ProviderFunction function = source ? source->FindFunction(StripParentheses(parts.head)) : nullptr;
        if (!function) return true;
        shared_ptr<SceneDataProvider> argument = ResolveProvider(engine, StripParentheses(parts.tail), nullptr);
        if (!argument) {
            const shared_ptr<ScriptImpl> self = engine.lock();
            if (!self) return true;
            // Without a matching provider the function gets the script's own variables.
            argument = self->m_Variables;
        }
        function(std::move(argument));
        return true;
    }
    if (TDesC8::Compare(text, "VariablesMoveToParent") == 0) {
        const shared_ptr<ScriptImpl> self = engine.lock();
        if (!self || !self->m_Variables) return true;
        data_provider::AbsoluteDataProvider::ValueMap& mine = self->m_Variables->m_Values;
        // Each variable goes to the nearest ancestor that already has one of that name. With a and
        // b here, a in the parent and both in the grandparent, a goes to the parent and b to the
        // grandparent. Variables that no ancestor has stay here, and the walk stops early once
        // none are left.
        for (shared_ptr<ScriptImpl> ancestor = self->m_Parent.lock(); ancestor && !mine.empty();
             ancestor = ancestor->m_Parent.lock()) {
            if (!ancestor->m_Variables) continue;
            data_provider::AbsoluteDataProvider::ValueMap& theirs = ancestor->m_Variables->m_Values;
            for (auto it = mine.begin(); it != mine.end();) {
                const auto held = theirs.find(TDesC8(it->first));
                if (held == theirs.end()) {
                    ++it;
                    continue;
                }
                // Overwrites the ancestor's value and adds no new name there.
                held->second = std::move(it->second);
                // erase returns the next position; advancing the erased iterator instead would be
                // undefined.
                it = mine.erase(it);
            }
        }
        return true;
    }
    return false;
}

}  // namespace mirel::tm
