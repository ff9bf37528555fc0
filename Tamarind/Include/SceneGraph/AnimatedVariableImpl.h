#pragma once
// The member definitions of tm::TAnimatedVariable<T>, for the files that
// instantiate it (SceneGraph/AnimatedVariable.cpp and the Graphics area's
// variables). Each value type names its class and its kind through
// tm::AnimatedVariableTraits<T>, specialised beside the instantiation.

#include "Core/Logger.h"
#include "SceneGraph/AnimatedVariable.h"
#include "Serialization/MemberFinder.h"

#include <string>

namespace mirel::tm {

// Kind of a value type: kBlend mixes all tracks by weight (the blend is
// defined in AnimatedVariable.cpp); otherwise the first track's value is taken.
template <class T>
struct AnimatedVariableTraits;

namespace tm_private {

// The blend of the variable's tracks into `value`; true when it changed.
template <class T>
bool BlendTracks(IAnimatedVariable& variable, T& value, float timeStep, int32_t frameId);

// "tm::TAnimatedVariable<...>::Process" for the warning line.
template <class T>
const char* AnimatedProcessName() {
    static const char* const name = InternTypeName(
        (std::string(TemplateTypeName("tm::TAnimatedVariable", TypeNameOf<T>())) + "::Process").c_str());
    return name;
}

inline constexpr const char* kAnimatedVariableFile = "Tamarind/Include/SceneGraph/AnimatedVariableImpl";

}  // namespace tm_private

template <class T>
TAnimatedVariable<T>::~TAnimatedVariable() = default;

template <class T>
void TAnimatedVariable<T>::Bind() {
    if (m_Member.IsEmpty()) return;
    // Hold the target while its members are walked; a missing one is not walked.
    const shared_ptr<BaseSGElement> target = m_Target.lock();
    if (!target) return;
    m_Storage.Clear();
    m_Value = FindMember<T>(*target, m_Member.Des(), &m_Storage);
    if (!m_Value) m_Storage.Clear();
}

template <class T>
void TAnimatedVariable<T>::Start(IServiceProvider* services) {
    if (!m_Value) Bind();
    for (size_t i = 0; i < m_Tracks.size(); ++i) {
        const shared_ptr<IAnimaTrack> track = m_Tracks[i];  // held: a track may change the list
        if (track) track->Start(services);
    }
}

template <class T>
bool TAnimatedVariable<T>::CanProcess(const char* function, const char* message, int line) {
    if (!m_Value) {
        Logger::Instance().Write(LogWarning, message, function, tm_private::kAnimatedVariableFile, line);
        return false;
    }
    if (m_Target.expired() || m_Tracks.empty() || !m_Tracks.front()) return false;
    // The old block is still held, but the member now lives in the new one.
    if (!m_Storage.IsCurrent()) Bind();
    return m_Value != nullptr;
}

template <class T>
bool TAnimatedVariable<T>::ProcessFirstTrack(float timeStep, int32_t frameId) {
    // The track may empty the list (or the variable) while it runs: hold it.
    const shared_ptr<IAnimaTrack> first = m_Tracks.front();
    if (!first->UpdateTime(timeStep, frameId)) {
        if (first->m_Discard) m_Tracks.clear();
        return false;
    }
    auto* facet = dynamic_cast<IAnimatedVariableProvider<T>*>(first->QueryProvider(TypeOf<T>()));
    if (!facet) return false;  // a track of another value type gives nothing
    facet->GetValue(*m_Value);
    return first->HasValue();
}

template <class T>
bool TAnimatedVariable<T>::Process(float timeStep, int32_t frameId) {
    if (!CanProcess(tm_private::AnimatedProcessName<T>(), "Animated variable is not initialized", 121)) return false;
    if constexpr (AnimatedVariableTraits<T>::kBlend)
        return tm_private::BlendTracks<T>(*this, *m_Value, timeStep, frameId);
    else
        return ProcessFirstTrack(timeStep, frameId);
}

template <class T>
shared_ptr<IAnimatedVariable> TAnimatedVariable<T>::Clone() {
    return shared_ptr<IAnimatedVariable>(new TAnimatedVariable(*this));
}

template <class T>
const TypeDesc* TAnimatedVariable<T>::GetValueType() const {
    return TypeOf<T>();
}

template <class T>
TDesC8 TAnimatedVariable<T>::GetClassName() const {
    return TDesC8(AnimatedVariableTraits<T>::kClassName);
}

template <class T>
const TypeDesc* TAnimatedVariable<T>::GetType() const {
    return TypeOf<TAnimatedVariable<T>>();
}

}  // namespace mirel::tm
