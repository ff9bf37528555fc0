// The response-type dispatcher of template answers. The converters of the
// catalogue, commerce and main-menu answers join here; until then every
// answer reaches its caller as parsed.

#include <utility>

#include "DataProvider/JsonProvider.h"
#include "Protocols/Halden/HaldenService.h"

namespace mirel::orb {

void HaldenService::OnJsonRequestCompleteConvert(tm::shared_ptr<tm::data_provider::JsonProvider> answer,
                                                 const AnswerFunction& success, const tm::CStringA&) {
    if (!success) return;
    success(std::move(answer));
}

}  // namespace mirel::orb
