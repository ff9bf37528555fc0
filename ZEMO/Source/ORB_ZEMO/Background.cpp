#include "ORB_ZEMO/Background.h"

namespace mirel::zemo {

// No background manager is offered yet, so no style can be bound to one.
tm::shared_ptr<tm::Referenced> BackgroundStyle::Create(const tm::TypeDesc*, const tm::TDesC8&,
                                                       tm::IServiceProvider*) {
    return nullptr;
}

}  // namespace mirel::zemo
