#pragma once
// orb::CastsFutureData: a list of programme events that may still be on its
// way. The EPG service fills what it has at once and gives the future a
// starter that knows how to fetch the rest; readers start it with a listener
// and read Casts.
//
//     tm::shared_ptr<orb::CastsFutureData> future = service->GetCastsByTime(channel, begin, end);
//     future->Request(tm::MakeWeakMemberFunction<void, const orb::CastsFutureData::CastList&>(self, &Tile::OnCasts));
//     Show(future->Casts);  // a starter that answers at once has filled it already
//
// Main thread only.

#include "Core/Function.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Protocols/Model/Cast.h"

#include <functional>
#include <vector>

namespace mirel::tm {
struct ErrorReason;
}

namespace mirel::orb {

class CastsFutureData : public tm::WeakReferenced {
public:
    using CastList = std::vector<tm::shared_ptr<Cast>>;
    using CastsFunction = tm::Function<void, const CastList&>;
    using ErrorFunction = tm::Function<void, tm::ErrorReason>;
    // Start the fetch with a success function and a nothing-found functor (A)
    // or an error function (B); the handle they return is the running fetch,
    // and releasing it cancels the fetch.
    using StarterA = std::function<tm::shared_ptr<tm::Referenced>(const CastsFunction&, const tm::Functor&)>;
    using StarterB = std::function<tm::shared_ptr<tm::Referenced>(const CastsFunction&, const ErrorFunction&)>;

    // An empty future: no starter, an empty list.
    CastsFutureData() = default;
    // The list holds exactly `first`, also when it is null.
    CastsFutureData(const tm::shared_ptr<Cast>& first, StarterA starter);
    ~CastsFutureData() override;

    // Runs the starters that are set (A, then B; the second handle replaces
    // the first), then keeps `listener` in place of the one before. A starter
    // that answers at once fills Casts but tells the listener held before.
    void Request(CastsFunction listener);
    // The first entry of Casts; null when the list is empty.
    tm::shared_ptr<Cast> GetFirstCast() const;
    // The fetch answered: Casts becomes a copy of `casts`, the handle is
    // released and the listener, if any, is told.
    void OnCasts(const CastList& casts);
    // Nothing found, or the fetch failed: Casts is emptied, the handle is
    // released and the listener, if any, is told with the empty list.
    void OnNoCasts();
    void OnCastsError(tm::ErrorReason error);

    // What the future shows now.
    CastList Casts;
    // The last fetch failed (OnCastsError), so the empty list is no answer;
    // false again with the next answer.
    bool Failed = false;
    // Kept for the life of the future, so that it can be started again.
    StarterA StartA;
    StarterB StartB;

private:
    void Finish();

    tm::shared_ptr<tm::Referenced> m_Handle;  // the running fetch, or null
    CastsFunction m_Listener;
};

}  // namespace mirel::orb
