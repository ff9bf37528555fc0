#include "DataProvider/Future.h"

namespace mirel::tm {

Future::~Future() = default;

}  // namespace mirel::tm
