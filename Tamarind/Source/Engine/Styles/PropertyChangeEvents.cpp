/*
 * Watches one member of a scene element and calls a functor when its value changes.
 * OnChangedEvent::Bind serializes the target through an EventInitializer, which follows the member
 * path and creates a watcher for the type it finds there. Each later Check serializes the target
 * again to locate the member, compares it with the recorded copy and may fire the callback. That
 * callback is the functor resolved from the event's Call text or else the event's own script, run
 * by a ScriptImpl. Bind must come first, since it makes the watcher.
 */
#include "Engine/Styles/PropertyChangeEvents.h"

#include "Core/TextView.h"
#include "DataProvider/DataSource.h"
#include "Engine/Script/ScriptImpl.h"
#include "Graphics/Texture.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Script.h"
#include "SceneGraph/UniformSource.h"
#include "Serialization/MemberFinder.h"

#include <climits>
#include <type_traits>

namespace mirel::tm {

namespace {

// Stands for a missing bound in either place of a condition pair. ConditionHolds tests for it
// before comparing, since as an ordinary lower bound it would shut out nearly every value.
constexpr int32_t kOpenEnd = INT_MAX;

using TextureSource = shared_ptr<IUniformSource<shared_ptr<Texture>>>;

// Carries the types as a parameter pack that MakeWatcher can deduce; it holds no data.
template <class... T>
struct TypeList {};

// Every member type a watcher exists for.
using WatchedTypes =
    TypeList<int32_t, uint32_t, int64_t, uint64_t, UtcTime, Color, TVec2<int32_t>, TVec3<int32_t>, TVec4<int32_t>,
             TBox2D<int32_t>, TBox3D<int32_t>, float, TVec2<float>, TVec3<float>, TVec4<float>, TBox2D<float>,
             TBox3D<float>, TQuat<float>, TScale<float>, TMatrix4<float>, CStringA, CString, std::vector<uint8_t>,
             std::vector<uint16_t>, Functor, shared_ptr<Texture>>;

// Only int32_t watchers read the Condition text. The other types get the place for the previous
// value instead.
template <class T>
shared_ptr<tm_private::IOnChangedImpl> NewWatcher(const OnChangedEvent& event, const EventInitializerContext& context) {
    auto* watcher = new OnChangedImpl<T>(event.m_Target, event.m_Member);
    if constexpr (std::is_same_v<T, int32_t>) {
        watcher->m_Conditions = ParseChangeConditions(event.m_Condition);
    } else {
        watcher->m_OldValueElement = context.oldValueElement;
        watcher->m_OldValuePath = context.oldValuePath;
    }
    return shared_ptr<tm_private::IOnChangedImpl>(watcher);
}

// The watcher for a member of that type; null for a type without one.
template <class... T>
shared_ptr<tm_private::IOnChangedImpl> MakeWatcher(TypeList<T...>, const TypeDesc* type, const OnChangedEvent& event,
                                                   const EventInitializerContext& context) {
    // The fold compares the type with each T in turn and stops at the first match, so at most one
    // watcher is created.
    shared_ptr<tm_private::IOnChangedImpl> watcher;
    (void)((type == TypeOf<T>() ? (watcher = NewWatcher<T>(event, context), true) : false) || ...);
    return watcher;
}

}  // namespace

namespace tm_private {

IOnChangedImpl::~IOnChangedImpl() = default;

}  // namespace tm_private

// ---- Conditions ----

std::vector<std::pair<int32_t, int32_t>> ParseChangeConditions(const TDesC8& text) {
    // The second argument is the text's length and must be changed together with the word.
    static constexpr TDesC8 kMore("more", 4);
    static constexpr TDesC8 kLess("less", 4);
    static constexpr TDesC8 kRange("range", 5);
    std::vector<std::pair<int32_t, int32_t>> conditions;
    // "more:5;less:-3;range:10:20" gives (5, open), (open, -3) and (10, 20). A part with another
    // head is skipped, and if no part is recognised the empty list lets every value through.
    Tokenizer parts(text, ';');
    while (parts.Next()) {
        const SplitResult part = Split(parts.Token(), ':');
        if (part.head == kMore) {
            conditions.emplace_back(ParseInt(part.tail), kOpenEnd);
        } else if (part.head == kLess) {
            conditions.emplace_back(kOpenEnd, ParseInt(part.tail));
        } else if (part.head == kRange) {
            const SplitResult bounds = Split(part.tail, ':');
            conditions.emplace_back(ParseInt(bounds.head), ParseInt(bounds.tail));
        }
    }
    return conditions;
}

// ---- Watchers ----

template <class T>
OnChangedImpl<T>::~OnChangedImpl() = default;

template <class T>
bool OnChangedImpl<T>::ConditionHolds(int32_t value) const {
    // The conditions are alternatives: one that holds is enough, and an empty list sets no limit.
    if (m_Conditions.empty()) return true;
    for (const auto& [lower, upper] : m_Conditions) {
        if (lower == kOpenEnd) {
            if (value < upper) return true;
        } else if (upper == kOpenEnd) {
            if (value >= lower) return true;
        } else if (lower <= value && value < upper) {
            // Lower bounds are included and upper bounds are not: range:10:20 accepts 10 and 19
            // but not 20, more:5 accepts 5, and less:5 stops at 4.
            return true;
        }
    }
    return false;
}

// Walks the target again on each call and keeps no address, because a member inside a variant or a
// texture source can move or change type between checks.
template <class T>
T* OnChangedImpl<T>::Locate(ISerializable& target) {
    EventInitializerContext context;
    context.locate = true;
    EventInitializer walker(m_Path, &context);
    target.Serialize(walker);
    // The type must match before the cast below: a variant may by now hold a different type than
    // when the watcher was made, and then there is nothing to compare.
    if (!walker.IsFound() || context.type != TypeOf<T>()) return nullptr;
    return static_cast<T*>(context.address);
}

// Returns true only when a recorded value has changed, whether or not the callback ran. The first
// successful check records the value and returns false, even if fireFirst made it call.
template <class T>
bool OnChangedImpl<T>::Check(bool fireFirst) {
    constexpr bool kIsInt = std::is_same_v<T, int32_t>;
    // The callback may replace this watcher or drop the target.
    const auto self = share<tm_private::IOnChangedImpl>(this);
    shared_ptr<BaseSGElement> target = m_Target.lock();
    if (!target) return false;
    T* member = Locate(*target);
    if (!member) return false;

    if (m_Recorded.IsEmpty()) {
        m_Recorded = *member;
        bool fire = fireFirst && m_Callback;
        if constexpr (kIsInt) fire = fire && ConditionHolds(*member);
        // The local reference is dropped before the callback, so it does not keep the element
        // alive while the callback runs.
        target.reset();
        if (fire) {
            // A copy is called, because the callback may replace m_Callback while it is still
            // running.
            const Functor callback = m_Callback;
            callback();
        }
        return false;
    }

    // A reference into the variant, so the assignment below updates the record in place.
    T& recorded = variant_cast<T>(m_Recorded);
    if (recorded == *member) return false;
    if constexpr (!kIsInt) {
        // The previous value, where the script's "OldValue" statement reads it.
        if (const shared_ptr<BaseSGElement> element = m_OldValueElement.lock()) {
            // Done before the record is overwritten and before the callback, so the script finds
            // the value from before this change.
            if (T* previous = FindMember<T>(*element, m_OldValuePath)) *previous = recorded;
        }
    }
    // Recorded before the callback runs, so a Check made from inside it does not report the same
    // change again.
    recorded = *member;
    bool fire = bool(m_Callback);
    // A change that fails the condition is still recorded. With range:10:20, going from 5 to 12
    // and from 12 to 15 both fire, while 15 to 25 only updates the record.
    if constexpr (kIsInt) fire = fire && ConditionHolds(recorded);
    target.reset();
    if (fire) {
        const Functor callback = m_Callback;
        callback();
    }
    return true;
}

// The template bodies are in this source, so the watcher types are instantiated here for code that
// sees only the header. The list matches WatchedTypes; a type added to one belongs in the other.
#define MIREL_WATCHER(...) template class OnChangedImpl<__VA_ARGS__>;
MIREL_WATCHER(int32_t)
MIREL_WATCHER(uint32_t)
MIREL_WATCHER(int64_t)
MIREL_WATCHER(uint64_t)
MIREL_WATCHER(UtcTime)
MIREL_WATCHER(Color)
MIREL_WATCHER(TVec2<int32_t>)
MIREL_WATCHER(TVec3<int32_t>)
MIREL_WATCHER(TVec4<int32_t>)
MIREL_WATCHER(TBox2D<int32_t>)
MIREL_WATCHER(TBox3D<int32_t>)
MIREL_WATCHER(float)
MIREL_WATCHER(TVec2<float>)
MIREL_WATCHER(TVec3<float>)
MIREL_WATCHER(TVec4<float>)
MIREL_WATCHER(TBox2D<float>)
MIREL_WATCHER(TBox3D<float>)
MIREL_WATCHER(TQuat<float>)
MIREL_WATCHER(TScale<float>)
MIREL_WATCHER(TMatrix4<float>)
MIREL_WATCHER(CStringA)
MIREL_WATCHER(CString)
MIREL_WATCHER(std::vector<uint8_t>)
MIREL_WATCHER(std::vector<uint16_t>)
MIREL_WATCHER(Functor)
MIREL_WATCHER(shared_ptr<Texture>)
#undef MIREL_WATCHER

// ---- Installer ----

EventInitializer::EventInitializer(const TDesC8& path, EventInitializerContext* context)
    : MemberSelector(path, context) {}

EventInitializer::~EventInitializer() = default;

void EventInitializer::Process(const Member<EnumValue>& member) {
    // An enum member ends the search but is not selected, so it gets no watcher.
    if (!m_Found && member.name == m_Current) m_Found = true;
}

void EventInitializer::Process(const Member<Functor>& member) {
    // The first member with the wanted name wins; later ones are ignored once m_Found is set.
    if (m_Found || member.name != m_Current) return;
    Select(member.value, TypeOf<Functor>());
    m_Found = true;
}

void EventInitializer::Process(const Member<variant>& member) {
    if (m_Found || member.name != m_Current) return;
    // The value inside the variant is watched, not the variant. The member counts as found even if
    // the held type is one that SelectHeld does not take.
    SelectHeld(*member.value);
    m_Found = true;
}

void EventInitializer::ProcessUniformValue(const variant& value) { SelectHeld(value); }

void EventInitializer::SelectHeld(const variant& value) {
    const TypeDesc* type = value.GetType();
    // Select takes a plain pointer, so the const is removed here; Check only reads the member
    // through it.
    void* held = const_cast<void*>(value.GetValuePtr());
    if (type == TypeOf<int32_t>() || type == TypeOf<float>() || type == TypeOf<TVec2<float>>() ||
        type == TypeOf<TVec3<float>>() || type == TypeOf<TVec4<float>>() || type == TypeOf<shared_ptr<Texture>>()) {
        Select(held, type);
    } else if (type == TypeOf<TextureSource>()) {
        // A live texture source: the texture it holds (none when it keeps no value of its own).
        const TextureSource& source = *static_cast<const TextureSource*>(held);
        Select(source ? source->GetValuePointer() : nullptr, TypeOf<shared_ptr<Texture>>());
    }
}

// The end of both kinds of walk. In locate mode it only reports the address and type; otherwise it
// creates the watcher and has no use for the address.
void EventInitializer::Select(void* address, const TypeDesc* type) {
    EventInitializerContext& context = *m_Context;
    if (context.locate) {
        context.address = address;
        context.type = type;
        return;
    }
    OnChangedEvent& event = *context.event;
    shared_ptr<tm_private::IOnChangedImpl> watcher = MakeWatcher(WatchedTypes(), type, event, context);
    // A type without a watcher leaves the event as it was.
    if (!watcher) return;
    // If the Call text resolves to nothing the callback stays empty, and Bind then fills it with
    // the event's script.
    watcher->m_Callback = ResolveFunctor(event.m_Call, context.parent);
    event.m_Watcher = watcher;
}

// ---- Events ----

OnChangedEvent::OnChangedEvent() = default;
OnChangedEvent::OnChangedEvent(const OnChangedEvent& other) = default;
OnChangedEvent::~OnChangedEvent() = default;

const TypeDesc* OnChangedEvent::GetType() const { return TypeOf<OnChangedEvent>(); }

// The watcher and the script engine are not stored; Bind creates them after the event has been
// read.
void OnChangedEvent::Serialize(ISerializator& s) {
    s.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    ISerializator::SerializeWeakRef(s, MakeMember("Target", m_Target, MemberFlags::Attribute));
    s.Process(MakeMember("Member", m_Member, MemberFlags::Attribute));
    s.Process(MakeMember("Call", m_Call, MemberFlags::Attribute));
    s.Process(MakeMember("Ignore", m_Ignore, MemberFlags::Attribute));
    s.Process(MakeMember("Condition", m_Condition, MemberFlags::Attribute));
    s.Process(MakeMember("FirstCall", m_FirstCall, MemberFlags::Attribute));
    ISerializator::SerializeObject(s, MakeMember("Script", m_Script), &ISerializator::CreateInstance<scripts::Script>);
}

void OnChangedEvent::Bind(DataSource* parent, IServiceProvider* services) {
    static constexpr TDesC8 kOldValue("OldValue", 8);
    const shared_ptr<BaseSGElement> target = m_Target.lock();
    // Without a script nothing is installed, even when Call is set.
    if (!target || !m_Script) return;

    EventInitializerContext context;
    context.event = this;
    context.parent = parent;
    // The last "OldValue" statement directly in the script's list names where
    // the previous value goes.
    for (const shared_ptr<scripts::Configuration>& statement : m_Script->m_Statements) {
        if (!statement || statement->GetType() != TypeOf<scripts::Modify>()) continue;
        const auto& modify = static_cast<const scripts::Modify&>(*statement);
        if (modify.m_Name != kOldValue) continue;
        context.oldValueElement = modify.m_ElementRef;
        context.oldValuePath = modify.m_Variable;
    }
    EventInitializer installer(m_Member, &context);
    // This walk creates m_Watcher through Select, so the OldValue place must be in the context by
    // now, and the callback can only be filled afterwards.
    target->Serialize(installer);

    // A later Bind keeps the existing engine and its variables. The script functor refers to the
    // engine weakly, so the event must hold it for the callback to run.
    if (!m_ScriptImpl) {
        auto* permanent = FindService<IPermanentServiceProvider>(services);
        m_ScriptImpl = shared_ptr<ScriptImpl>(new ScriptImpl(target, shared_ptr<IPermanentServiceProvider>(permanent)));
    }
    // A "Call" that resolved has filled the callback already and wins.
    if (m_Watcher) m_ScriptImpl->MakeFunctor(m_Watcher->m_Callback, *m_Script);
}

}  // namespace mirel::tm
