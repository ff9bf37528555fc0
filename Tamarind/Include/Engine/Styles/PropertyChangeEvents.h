#pragma once
// Property-change events: a skin reacts when a member of a scene element
// changes value, without the element knowing about it. A tm::OnChangedEvent
// names a target element, a member path on it (as the member walkers read
// it) and what to run on change: a functor named by "Call", else the event's
// script. Binding walks the target's Serialize with the installer
// (tm::EventInitializer), which puts a watcher (tm::OnChangedImpl<T>, by the
// member's type) on the member; the owner (the scene generator) checks the
// watcher once per frame.
//
//     <OnChanged Name="Focus" Target="12" Member="Index" Condition="more:1" Call="OnFocus"/>
//
//     event->Bind(dataSource, services);               // at start
//     if (event->m_Watcher) event->m_Watcher->Check(event->m_FirstCall != 0);  // every frame
//
// A watcher keeps its target weakly and finds the member again at every check
// (a member held in a variant gets a new value block when it is assigned), so
// a check after the target died, or while the member holds another type, sees
// nothing. Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/ServiceProvider.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"
#include "Serialization/MemberSelector.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace mirel::tm {

class BaseSGElement;
class DataSource;
class OnChangedEvent;
class ScriptImpl;
namespace scripts {
class Script;
}

namespace tm_private {

// A watcher: compares its member with the value recorded at the previous
// check, records, and calls its callback on change.
class IOnChangedImpl : public Referenced {
public:
    ~IOnChangedImpl() override;
    // True when a change was seen; false on the first check (which only
    // records, and fires when fireFirst is set) and when nothing changed.
    virtual bool Check(bool fireFirst) = 0;

    Functor m_Callback;  // called on the main thread by Check; may be empty
    variant m_Recorded;  // empty until the first check
};

}  // namespace tm_private

// The record the installer shares with its nested walkers. With `locate` set
// the walk installs nothing and leaves the selected value's address and type
// in `address` and `type` (a watcher finds its member again this way).
struct EventInitializerContext {
    OnChangedEvent* event = nullptr;
    DataSource* parent = nullptr;  // resolves "Call"
    weak_ptr<BaseSGElement> oldValueElement;
    CStringA oldValuePath;

    bool locate = false;
    void* address = nullptr;
    const TypeDesc* type = nullptr;
};

// The installer: a member walker that selects the member named by the path
// (the selection rule of tm::MemberSelector) and puts on it the watcher of its
// type. A variant member is watched by the type it holds (int, float, 2-, 3-
// and 4-component float vectors, textures, and the texture a live texture
// source holds); an enumeration or a variant of another type is selected
// without a watcher. A material uniform the path names counts as a variant.
class EventInitializer final : public MemberSelector<EventInitializer, EventInitializerContext> {
public:
    static constexpr const char* kProcessFunction =
        "tm::MemberSelector<class tm::EventInitializer,struct tm::EventInitializerContext>::Process";
    static constexpr const char* kSharedGroupFunction =
        "tm::MemberSelector<class tm::EventInitializer,struct tm::EventInitializerContext>::ProcessSharedGroup";

    // `path` and `context` belong to the caller and outlive the walk.
    EventInitializer(const TDesC8& path, EventInitializerContext* context);
    ~EventInitializer() override;

    void Process(const Member<EnumValue>& member) override;
    void Process(const Member<Functor>& member) override;
    void Process(const Member<variant>& member) override;
    using MemberSelector::Process;

    // An object member named by the last component: nothing to watch.
    void ProcessObjectValue(IStringMappedObject&) {}
    void ProcessUniformValue(const variant& value);

    template <class V>
    void ProcessValue(const Member<V>& member, V& value) {
        if (m_Found || member.name != m_Current) return;
        Select(&value, TypeOf<V>());
        m_Found = true;
    }

private:
    void SelectHeld(const variant& value);
    void Select(void* address, const TypeDesc* type);
};

// The watcher of a member of type T. For T = int the event's conditions
// decide whether a change fires; for every other T the previous value is
// written, before the callback runs, into the member that the old-value
// element and path name.
template <class T>
class OnChangedImpl final : public tm_private::IOnChangedImpl {
public:
    using Conditions = std::vector<std::pair<int32_t, int32_t>>;

    OnChangedImpl(weak_ptr<BaseSGElement> target, const TDesC8& path) : m_Target(std::move(target)), m_Path(path) {}
    ~OnChangedImpl() override;

    bool Check(bool fireFirst) override;

    // True when no condition is set or one holds for `value` (int only).
    bool ConditionHolds(int32_t value) const;

    weak_ptr<BaseSGElement> m_Target;
    CStringA m_Path;                            // the member path on the target
    Conditions m_Conditions;                    // int only
    weak_ptr<BaseSGElement> m_OldValueElement;  // every other type
    CStringA m_OldValuePath;

private:
    // The member's value now, or null (target gone, member absent or of another type).
    T* Locate(ISerializable& target);
};

// The "Condition" text of an int watcher: parts cut at ';', each "more:N"
// (N or more), "less:N" (below N) or "range:A:B" (A up to, not including, B);
// other parts are ignored. 2147483647 marks an open end.
std::vector<std::pair<int32_t, int32_t>> ParseChangeConditions(const TDesC8& text);

// A change event of a scene generator ("OnChanged" items of its "Events").
class OnChangedEvent : public Referenced, public ISerializable {
public:
    OnChangedEvent();
    // A copy shares the watcher, the script runtime and the script.
    OnChangedEvent(const OnChangedEvent& other);
    ~OnChangedEvent() override;

    TDesC8 GetClassName() const override { return "OnChanged"; }
    const TypeDesc* GetType() const override;
    void Serialize(ISerializator& serializator) override;

    // Installs the watcher on the member and attaches the script; `parent`
    // resolves "Call", `services` gives the script runtime its services. An
    // event whose target is gone, or that has no script, is not bound; a
    // binding that installs nothing keeps an earlier watcher. A material
    // uniform the path names but the material lacks throws.
    void Bind(DataSource* parent, IServiceProvider* services);

    CStringA m_Name;
    weak_ptr<BaseSGElement> m_Target;
    CStringA m_Member;
    CStringA m_Call;
    CStringA m_Ignore;
    CStringA m_Condition;
    shared_ptr<tm_private::IOnChangedImpl> m_Watcher;
    int32_t m_FirstCall = 0;
    shared_ptr<ScriptImpl> m_ScriptImpl;
    shared_ptr<scripts::Script> m_Script;
};
TM_TYPE_NAME("class tm::OnChangedEvent", OnChangedEvent)

}  // namespace mirel::tm
