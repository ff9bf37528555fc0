#pragma once
// Enters the stock providers into the create-by-class-name factory, under
// the base type tm::SceneDataProvider: "EmptyProvider", "Counter",
// "CharGenerator", "ScrollBarData", "AbsoluteDataProvider", "ElementsArray",
// "JoinerDataProvider", "RangeDataProvider", "RangeDivisibleByProvider",
// "FailSafeDataProvider", "SwitchDataProvider", "PairProvider",
// "TripleProvider", "IteratorMixDataProvider" and "MixSelection" (given the
// calculator service of the factory's service provider). The factory calls
// it once before the lists' first use (registering again changes nothing);
// it is an explicit call because a static library drops registrations that
// nothing references.

namespace mirel::tm {

void RegisterStockProviders();

}  // namespace mirel::tm
