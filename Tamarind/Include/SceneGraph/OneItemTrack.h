#pragma once
// tm::OneItemTrack<T>: a track that always gives its one value with weight 1,
// whatever the time (a logo shown while a fresher one loads). A clone shares
// the value:
//
//     using LogoTrack = tm::OneItemTrack<tm::shared_ptr<tm::Texture>>;
//     tm::shared_ptr<LogoTrack> track(new LogoTrack(logo));
//     track->m_AnimaControl = control;
//
// Main thread only.

#include "SceneGraph/AnimaTrack.h"

namespace mirel::tm {

template <class T>
class OneItemTrack : public IAnimaTrack, public IAnimatedVariableProvider<T> {
public:
    OneItemTrack() = default;
    explicit OneItemTrack(T value) : m_Value(std::move(value)) {}
    OneItemTrack(const OneItemTrack& other)
        : IAnimaTrack(other), IAnimatedVariableProvider<T>(other), m_Value(other.m_Value) {}

    TDesC8 GetClassName() const override { return "OneItemTrack"; }
    const TypeDesc* GetType() const override { return TypeOf<OneItemTrack<T>>(); }
    void Serialize(ISerializator& serializator) override { IAnimaTrack::Serialize(serializator); }

    shared_ptr<IAnimaTrack> Clone() override { return shared_ptr<IAnimaTrack>(new OneItemTrack(*this)); }
    // The one facet, for every type.
    IBaseAnimatedVariableProvider* QueryProvider(const TypeDesc*) override {
        return static_cast<IAnimatedVariableProvider<T>*>(this);
    }
    float GetValue(T& out) override {
        out = m_Value;
        return 1.0f;
    }

    const T& GetItem() const noexcept { return m_Value; }

private:
    T m_Value{};
};

template <NamedType T>
const char* TmTypeName(TypeTag<OneItemTrack<T>>*) {
    return tm_private::TemplateTypeName("class tm::OneItemTrack", tm_private::TypeNameOf<T>());
}

}  // namespace mirel::tm
