#pragma once
// Setting the system clock from a server's "Date" header. A device whose
// clock is far off fails TLS handshakes; the update protocol fetches the same
// server over plain HTTP with this request and retries once the clock is set.
//
//     auto pending = tm::FireSyncTimeRequest(manager, "http://updates.example/check", options,
//                                            tm::MakeMemberFunctor(this, &Check::Retry));

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Periphery/NetworkRequest.h"

namespace mirel::tm {

// Main thread. Logs "FireSyncTimeRequest " and the address (secret query
// values masked) and starts the request with the caller's options (shared,
// not cloned). Whatever answer arrives, an error status included, its "Date"
// header sets the system clock (tm::SetSystemClock) when it reads as a
// positive time; then `completion` runs, also when the clock stays. Releasing
// the handle cancels the request, and `completion` never runs. Null without a
// manager.
shared_ptr<RequestHandleImpl<NetworkRequest>> FireSyncTimeRequest(NetworkManager* manager, const CStringA& url,
                                                                  shared_ptr<NetworkOptions> options,
                                                                  Functor completion);

}  // namespace mirel::tm
