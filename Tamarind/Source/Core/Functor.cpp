#include "Core/Functor.h"

namespace mirel::tm {

namespace tm_private {

void OneTimeFunctor::Call() {
    Functor inner = std::move(m_Inner);
    inner();
}

void PairFunctor::Call() {
    // Copies: the first call may release this pair.
    Functor first = m_First;
    Functor second = m_Second;
    first();
    second();
}

namespace {

class DoNothingImpl : public FunctorImpl {
public:
    void Call() override {}
};

}  // namespace

}  // namespace tm_private

Functor MakeOneTimeFunctor(Functor inner) {
    return Functor(new tm_private::OneTimeFunctor(std::move(inner)));
}

Functor MakePairFunctor(Functor first, Functor second) {
    return Functor(new tm_private::PairFunctor(std::move(first), std::move(second)));
}

Functor DoNothingFunctor() {
    // Made on first use; its holder keeps one count until process exit.
    static const shared_ptr<FunctorImpl> holder(new tm_private::DoNothingImpl);
    return Functor(holder);
}

}  // namespace mirel::tm
