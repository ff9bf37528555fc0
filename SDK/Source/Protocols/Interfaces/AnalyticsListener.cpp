/*
 * Supplies do-nothing bodies for the analytics listener and service interfaces, so an
 * implementation needs to override just the events it cares about and the rest pass without
 * effect.
 */
#include "Protocols/Interfaces/AnalyticsListener.h"

#include "Protocols/Interfaces/AnalyticsSender.h"
#include "Protocols/Interfaces/Stream.h"

namespace mirel::orb {

IAnalyticsListener::~IAnalyticsListener() = default;

void IAnalyticsListener::OnConnectionChanged(int32_t, int32_t) {}
// The reserved entries ignore their arguments like the named ones, so a call that reaches them
// changes nothing.
void IAnalyticsListener::Reserved1(const tm::CStringA&, int32_t) {}
void IAnalyticsListener::Reserved2(const tm::CStringA&, int32_t) {}
void IAnalyticsListener::Reserved3(const tm::CStringA&, int32_t, int32_t) {}
void IAnalyticsListener::Reserved4(const tm::CStringA&, int32_t) {}
void IAnalyticsListener::Reserved5(const tm::CString&) {}
void IAnalyticsListener::Reserved6(int32_t) {}
void IAnalyticsListener::Reserved7() {}
void IAnalyticsListener::Reserved8() {}
void IAnalyticsListener::OnSettingsSaved() {}
void IAnalyticsListener::OnSettingsViewed() {}
void IAnalyticsListener::Reserved11(const tm::CStringA&, const tm::CStringA&) {}
// The stream is taken by value and released on return; a listener that needs it later has to keep
// its own pointer or copy the fields.
void IAnalyticsListener::OnStream(tm::shared_ptr<Stream>) {}
void IAnalyticsListener::OnPlayerStart(const tm::CStringA&, const tm::CStringA&, bool) {}
void IAnalyticsListener::Reserved14() {}
void IAnalyticsListener::Reserved15() {}
void IAnalyticsListener::OnError(const tm::CStringA&, const tm::CStringA&, const tm::CStringA&) {}
void IAnalyticsListener::OnTagScreen(const tm::CStringA&) {}

IAnalyticsService::~IAnalyticsService() = default;

// The sender is dropped here, not stored: a service that forwards events to senders must override
// this and keep the weak pointer itself.
void IAnalyticsService::AddSender(tm::weak_ptr<IAnalyticsSender>) {}
void IAnalyticsService::OnProfileChanged(const AnalyticsUserInfo&) {}

}  // namespace mirel::orb
