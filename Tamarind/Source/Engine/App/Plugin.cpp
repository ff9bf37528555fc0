/*
 * Clears the target in a dying plugin's weak record, so weak pointers find nothing.
 */
#include "Engine/App/Plugin.h"

namespace mirel::tm {

ITmPlugin::~ITmPlugin() {
    if (tm_private::weak_ptr_data* record = GetWeakSelfHolder().Peek()) record->target = nullptr;
}

}  // namespace mirel::tm
