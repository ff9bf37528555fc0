#pragma once
// tm::Texture: the abstract texture that uniform values hold through
// tm::shared_ptr<tm::Texture>; holders compare such pointers by identity.
// Main thread only.

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"

namespace mirel::tm {

class Texture : public Referenced {
public:
    ~Texture() override;

    WeakSelfHolder& GetWeakSelfHolder() const { return m_WeakSelf; }

protected:
    Texture() = default;

private:
    mutable WeakSelfHolder m_WeakSelf;
};
TM_TYPE_NAME("class tm::Texture", Texture)

}  // namespace mirel::tm
