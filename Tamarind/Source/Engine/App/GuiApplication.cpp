// The process-wide pointer to the running application's services.

#include "Engine/App/GuiApplication.h"

namespace mirel::tm {

namespace {

IServiceProvider* g_ApplicationServices = nullptr;  // main thread only

}  // namespace

void SetApplicationServiceProvider(IServiceProvider* services) { g_ApplicationServices = services; }

void ClearApplicationServiceProvider() { g_ApplicationServices = nullptr; }

IServiceProvider* GetApplicationServiceProvider() { return g_ApplicationServices; }

}  // namespace mirel::tm
