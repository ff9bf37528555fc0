#pragma once
// The provider path language: the texts through which skin files bind
// controls and scenes to data providers. A path either names an existing
// provider, found from the current provider or the parent data source, or
// builds a new one from other paths with a keyword:
//
//   current[:path]                 the current element of the current provider
//   current_root[:path]            the current provider itself
//   Interval:path:first:length     RangeDataProvider
//   Join:path:path:...             JoinerDataProvider
//   ElementsArray:path:...         ElementsArray of the providers
//   ElementsArrayFromIterator:path:...  ElementsArray of their items
//   PairProvider:(n1:p1):(n2:p2)   PairProvider; TripleProvider likewise
//   Absolute:name:(k:v):(k:v)      AbsoluteDataProvider from text
//   Proxy:path:type                a proxy with its own type name
//   DeleteFuture:path              a proxy without events
//   MixSelection:number:path       MixSelection
//   RangeDivisibleByProvider:path:divisor:spacing
//   IteratorMix:mixer:source       IteratorMixDataProvider
//   MixProvider:primary:secondary  MixProvider
//
// An argument path with colons of its own is written in parentheses. Every
// resolution builds new providers; nothing is cached. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/SceneDataProvider.h"

namespace mirel::tm {

// What a path is resolved against.
struct ProviderPathContext {
    shared_ptr<SceneDataProvider> current;  // the provider the scene is bound to; may be null
    weak_ptr<DataSource> parent;            // the parent data source; may be null or gone
    shared_ptr<CalculatorService> calculator;  // handed to the selections that evaluate conditions
};

// Paths nested deeper than this resolve to null (a line is logged).
constexpr int32_t kMaxProviderPathDepth = 64;

// The provider the path names or builds, stored into `out` and returned;
// null when nothing resolves. Never throws for a malformed path.
shared_ptr<SceneDataProvider>& ResolveDataProvider(const TDesC8& path, shared_ptr<SceneDataProvider>& out,
                                                   ProviderPathContext& context);

}  // namespace mirel::tm
