#include "Engine/ListCtrlRearrangeStrategy.h"

#include "DataProvider/SceneDataProvider.h"

namespace mirel::tm {

ListCtrlRearrangeStrategy::~ListCtrlRearrangeStrategy() = default;

// Least form: no moves and no animators yet; the list keeps only the mode.
Functor ListCtrlRearrangeStrategy::GetFunctor(const TDesC8&) { return Functor(); }

void ListCtrlRearrangeStrategy::ApplyAnimators(bool, bool) {}

}  // namespace mirel::tm
