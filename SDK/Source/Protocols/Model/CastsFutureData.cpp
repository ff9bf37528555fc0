#include "Protocols/Model/CastsFutureData.h"

#include "Periphery/NetworkRequest.h"

#include <utility>

namespace mirel::orb {

CastsFutureData::CastsFutureData(const tm::shared_ptr<Cast>& first, StarterA starter)
    : Casts{first}, StartA(std::move(starter)) {}

CastsFutureData::~CastsFutureData() = default;

void CastsFutureData::Request(CastsFunction listener) {
    // A starter that answers at once may tell a listener that drops the future.
    const auto keep = tm::share<CastsFutureData>(this);
    // The callbacks hold the future weakly: releasing it releases the fetch
    // (the handle), and a late answer then does nothing.
    const tm::weak_ptr<CastsFutureData> self(this);
    const CastsFunction onCasts = tm::MakeWeakMemberFunction<void, const CastList&>(self, &CastsFutureData::OnCasts);
    if (StartA) {
        const tm::Functor onNone = tm::MakeWeakMemberFunctor(self, &CastsFutureData::OnNoCasts);
        m_Handle = StartA(onCasts, onNone);
    }
    if (StartB) {
        const ErrorFunction onError =
            tm::MakeWeakMemberFunction<void, tm::ErrorReason>(self, &CastsFutureData::OnCastsError);
        m_Handle = StartB(onCasts, onError);
    }
    m_Listener = std::move(listener);
}

tm::shared_ptr<Cast> CastsFutureData::GetFirstCast() const { return Casts.empty() ? nullptr : Casts.front(); }

void CastsFutureData::OnCasts(const CastList& casts) {
    // Copied first: releasing the handle may free the list passed in.
    if (&casts != &Casts) Casts = casts;
    Failed = false;
    m_Handle.reset();
    const CastsFunction listener = m_Listener;
    listener(Casts);
}

void CastsFutureData::OnNoCasts() {
    Failed = false;
    Finish();
}

void CastsFutureData::OnCastsError(tm::ErrorReason) {
    Failed = true;
    Finish();
}

void CastsFutureData::Finish() {
    Casts.clear();
    m_Handle.reset();
    const CastsFunction listener = m_Listener;
    listener(Casts);
}

}  // namespace mirel::orb
