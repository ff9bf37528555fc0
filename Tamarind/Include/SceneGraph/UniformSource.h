#pragma once
// tm::IUniformSource<T>: a live value of a material uniform. Materials hold
// it as tm::shared_ptr<tm::IUniformSource<T>> wherever they accept a plain T.
// Main thread only.

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"

namespace mirel::tm {

template <class T>
class IUniformSource : public Referenced {
public:
    // The current value; false leaves `value` alone when there is none.
    virtual bool GetValue(T& value) = 0;
    // The value the source keeps, or null for a source that only reads one
    // from elsewhere (a scene member).
    virtual T* GetValuePointer() = 0;
    virtual shared_ptr<IUniformSource> Clone() = 0;
};

// "class tm::IUniformSource<class tm::Color>", and so on.
template <NamedType T>
const char* TmTypeName(TypeTag<IUniformSource<T>>*) {
    return tm_private::TemplateTypeName("class tm::IUniformSource", tm_private::TypeNameOf<T>());
}

}  // namespace mirel::tm
