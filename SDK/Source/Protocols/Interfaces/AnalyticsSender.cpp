#include "Protocols/Interfaces/AnalyticsSender.h"

#include "Core/TextView.h"

namespace mirel::orb {

namespace {

// Step 3 of the name's reading: "key=value" pairs after colons. A ':' before
// the next '=' belongs to the key; a key without '=' ends the text with an
// empty value; the first value of a repeated key stays.
IAnalyticsSender::TagParameters ReadTagParameters(tm::TDesC8 rest) {
    IAnalyticsSender::TagParameters parameters;
    while (!rest.IsEmpty()) {
        const int32_t equals = rest.FindChar('=');
        if (equals < 0) {
            parameters.emplace(tm::CStringA(rest), tm::CStringA());
            break;
        }
        const tm::TDesC8 key = rest.Left(equals);
        rest = rest.Mid(equals + 1);
        const int32_t colon = rest.FindChar(':');
        const tm::TDesC8 value = colon < 0 ? rest : rest.Left(colon);
        parameters.emplace(tm::CStringA(key), tm::CStringA(value));
        if (colon < 0) break;
        rest = rest.Mid(colon + 1);
    }
    return parameters;
}

}  // namespace

IAnalyticsSender::~IAnalyticsSender() = default;

tm::TDesC8 IAnalyticsSender::GetName() { return "AnalyticsSender"; }

void* IAnalyticsSender::GetService(const tm::TypeDesc*) { return nullptr; }

tm::Functor IAnalyticsSender::GetFunctor(const tm::TDesC8& name) {
    const tm::SplitResult action = tm::Split(name, ':');
    if (action.head != tm::TDesC8("AnalyticsTagEvent")) return nullptr;
    const tm::SplitResult event = tm::Split(action.tail, ':');
    // Called on the main thread by whoever runs the action.
    return tm::MakeStaticFunctor([sender = this, event = tm::CStringA(event.head),
                                  parameters = ReadTagParameters(event.tail)] { sender->TagEvent(event, parameters); });
}

void IAnalyticsSender::TagEvent(const tm::CStringA&, const TagParameters&) const {}
void IAnalyticsSender::SetProfile(const AnalyticsUserInfo&) {}
void IAnalyticsSender::TagScreen(const tm::CStringA&) {}
void IAnalyticsSender::SendEvent(const tm::CStringA&, const TagParameters&) {}

}  // namespace mirel::orb
