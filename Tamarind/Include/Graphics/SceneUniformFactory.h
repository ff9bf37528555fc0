#pragma once
// Material uniforms fed live from scene members. A uniform text
// "$GetMember:<any>:<member path>" names a member below the factory's root
// element; the value becomes a tm::UniformSource that reads that member at
// each draw. A path that itself holds ':' may be bracketed:
// "$GetMember:self:(Emitter:Speed)". Every other text goes to the next factory.
//
//     tm::SceneAsSourceForUniformFactory factory(emitter, &applicationFactory);
//     tm::variant speed = factory.CreateValue(tm::UniformReal, "$GetMember:self:Speed");
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Variant.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/UniformSource.h"
#include "Serialization/MemberFinder.h"

#include <vector>

namespace mirel::tm {

// A member of an element below `Root`, read at each GetValue. The source
// also watches the element that owns the member (weakly: the source usually
// sits in a material of that very element), so a member whose element is
// gone is never read.
template <class T>
class UniformSource final : public IUniformSource<T> {
public:
    UniformSource(weak_ptr<BaseSGElement> root, const TDesC8& path, T* member, weak_ptr<BaseSGElement> owner,
                  MemberStorage storage);
    ~UniformSource() override;

    // False when the root or the member's element is gone.
    bool GetValue(T& value) override;
    // Null: the value lives in the element, not here.
    T* GetValuePointer() override;
    // The same root, path and member.
    shared_ptr<IUniformSource<T>> Clone() override;

    weak_ptr<BaseSGElement> m_Root;
    CStringA m_Path;
    T* m_Member;  // not owned
    weak_ptr<BaseSGElement> m_Owner;  // the element whose member m_Member is
    // Keeps a uniform's value block that m_Member points into, and the list
    // items on the path that are not elements.
    MemberStorage m_Storage;
    // Elements of lists on the path, watched like the owner: holding them
    // would hold the element whose material holds this source.
    std::vector<weak_ptr<BaseSGElement>> m_Elements;

private:
    // Moves the elements out of m_Storage into m_Elements.
    void WatchElements();
};

// Instantiated in SceneUniformFactory.cpp: the kinds a member can feed.
extern template class UniformSource<Color>;
extern template class UniformSource<int32_t>;
extern template class UniformSource<float>;
extern template class UniformSource<TVec2<float>>;
extern template class UniformSource<TVec3<float>>;
extern template class UniformSource<TVec4<float>>;
extern template class UniformSource<TMatrix4<float>>;

class SceneAsSourceForUniformFactory final : public IUniformFactory {
public:
    explicit SceneAsSourceForUniformFactory(const weak_ptr<BaseSGElement>& root = nullptr,
                                            IUniformFactory* next = nullptr)
        : m_Root(root), m_Next(next) {}
    ~SceneAsSourceForUniformFactory() override;

    // A "$GetMember:" text of kinds 4 (Color) to 10 (Matrix4) gives a shared
    // IUniformSource of that kind's type; a missing member warns "Member not
    // found: <path>" and gives nothing, as do other kinds and a gone root.
    variant CreateValue(int32_t type, const TDesC8& text) override;

    weak_ptr<BaseSGElement> m_Root;
    IUniformFactory* m_Next;  // not owned; may be null
};

}  // namespace mirel::tm
