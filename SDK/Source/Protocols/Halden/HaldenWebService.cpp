// The service's request-template face: sending a template's request and
// keeping the template registry.

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/TextView.h"
#include "DataProvider/JsonProvider.h"
#include "FIO/VFS.h"
#include "Periphery/NetworkRequest.h"
#include "Periphery/Url.h"
#include "Protocols/Absolute/AbsoluteWebService.h"
#include "Protocols/Halden/HaldenService.h"

#include <utility>

namespace mirel::orb {

namespace {

// The length is given by hand and must match the text: "placeholder" has 11 characters.
constexpr tm::TDesC8 kPlaceholder("placeholder", 11);

struct Page {
    int32_t offset;
    int32_t limit;
};

// The service's option set of the verb; null when the verb is none of the five.
const tm::shared_ptr<tm::NetworkOptions>* OptionsForVerb(const HaldenService& service, const tm::TDesC8& verb) {
    // Returns the address of the option set the service hands out by reference, so the pointer is
    // meant for use while the service lives. The comparison is with lower-case verbs.
    if (verb == tm::TDesC8("get")) return &service.GetOptionsForGet();
    if (verb == tm::TDesC8("put")) return &service.GetOptionsForPut();
    if (verb == tm::TDesC8("patch")) return &service.GetOptionsForPatch();
    if (verb == tm::TDesC8("delete")) return &service.GetOptionsForDelete();
    if (verb == tm::TDesC8("post")) return &service.GetOptionsForPost();
    return nullptr;
}

// Forms and sends a template's request (a page of it when `page` is set);
// the answer reaches `success` through the response-type dispatcher.
tm::shared_ptr<tm::Referenced> SendTemplateRequest(HaldenService& service, const Page* page, const tm::CStringA& path,
                                                   const tm::CStringA& verb, const tm::CStringA& responseType,
                                                   const IWebService::Parameters& parameters,
                                                   IWebService::AnswerFunction success, ErrorFunction failure,
                                                   bool auth) {
    const tm::shared_ptr<tm::NetworkOptions>* options = OptionsForVerb(service, verb);
    if (!options) {
        // Without a verb the sending layer would pick one on its own: the caller hears of it instead.
        TMLOG(tm::LogWarning, "HaldenService::Request: Unknown message type: ", verb);
        tm::ErrorReason error;
        error.error = tm::CString::FromUtf8("Unknown message type");
        error.code = -1;
        // An empty failure function is allowed. The null return tells the caller that nothing was
        // sent and there is no request to hold.
        if (failure) failure(error);
        return nullptr;
    }
    // A working copy, because FillRequestArguments writes placeholder values into the path it is
    // given.
    tm::CStringA target(path);
    tm::RequestArguments arguments;
    service.FillRequestArguments(parameters, target, arguments);
    // Paging is set after the template's parameters and by assignment, so it replaces a page
    // argument the template supplied under the same key. With offset 40 and limit 20 the request
    // carries page[limit]=20 and page[offset]=40.
    if (page) {
        arguments[tm::CStringA("page[limit]")] = {tm::IntToStringA(page->limit)};
        arguments[tm::CStringA("page[offset]")] = {tm::IntToStringA(page->offset)};
    }
    // The answer may arrive after the service is gone. The weak pointer keeps the pending request
    // from extending the service's life; in that case the answer is dropped and neither function
    // is called from here.
    const tm::weak_ptr<HaldenService> weakService(&service);
    // The failure function is copied into the completion, not moved, because the sending call
    // below needs it as well: one reports a failed request, the other goes to the conversion of
    // the answer.
    JsonAnswerFunction completion = tm::MakeStaticFunction<void, tm::shared_ptr<tm::data_provider::JsonProvider>>(
        [weakService, success = std::move(success), failure,
         responseType](tm::shared_ptr<tm::data_provider::JsonProvider> answer) {
            if (HaldenService* owner = weakService.get())
                owner->OnJsonRequestCompleteConvert(std::move(answer), success, failure, responseType);
        });
    return service.SetCommonRequestArgumentsWithToken(target, arguments, *options, std::move(completion),
                                                      std::move(failure), auth, tm::TDesC8());
}

}  // namespace

tm::shared_ptr<tm::Referenced> HaldenService::Request(const tm::CStringA& path, const tm::CStringA& verb,
                                                      const tm::CStringA& responseType, const Parameters& parameters,
                                                      AnswerFunction success, ErrorFunction failure, bool auth) {
    // The null page means that no paging arguments are added.
    return SendTemplateRequest(*this, nullptr, path, verb, responseType, parameters, std::move(success),
                               std::move(failure), auth);
}

tm::shared_ptr<tm::Referenced> HaldenService::RequestPage(int32_t offset, int32_t limit, const tm::CStringA& path,
                                                          const tm::CStringA& verb, const tm::CStringA& responseType,
                                                          const Parameters& parameters, AnswerFunction success,
                                                          ErrorFunction failure, bool auth) {
    // The page lives on this stack frame, which is enough: SendTemplateRequest turns it into text
    // arguments before it returns and captures no pointer to it.
    const Page page{offset, limit};
    return SendTemplateRequest(*this, &page, path, verb, responseType, parameters, std::move(success),
                               std::move(failure), auth);
}

// Whatever name is asked for, this service answers for itself.
IWebService* HaldenService::FindWebService(const tm::TDesC8&) { return this; }

// Sorts each parameter by its name into the path or the arguments. "placeholder:{id}" with value
// 42 turns "/vods/{id}" into "/vods/42"; "!lang" is sent as "lang" and left out when its value is
// empty; other names are sent as they are, even with an empty value.
void HaldenService::FillRequestArguments(const Parameters& parameters, tm::CStringA& path,
                                         tm::RequestArguments& arguments) {
    for (const tm::shared_ptr<Parameter>& parameter : parameters) {
        if (!parameter) continue;
        const tm::TDesC8 name = parameter->Name.Des();
        const int32_t separator = tm::FindSeparator(name, ':');
        // Both bounds are checked, so a separator position of -1 or one at the end of the name
        // counts as no separator.
        const bool hasSeparator = separator >= 0 && separator < name.Length();
        if (hasSeparator && name.Left(separator) == kPlaceholder) {
            // Ids from the skin and the back end: escaped, so they stay one path segment.
            tm::CStringA value;
            // The value is taken as written: placeholders leave the loop before ResolveValue is
            // reached.
            tm::AppendEscaped(value, parameter->Value);
            path.Replace(name.Mid(separator + 1), value);
            continue;
        }
        // Before the registry exists there is nothing to resolve against, so the raw value is
        // used. The test for an empty value below looks at the resolved text, not at the
        // template's.
        const tm::CStringA value = m_Requests ? m_Requests->ResolveValue(parameter->Value) : parameter->Value;
        if (!name.IsEmpty() && name[0] == '!') {
            if (!value.IsEmpty()) arguments[tm::CStringA(name.Mid(1))].push_back(value);
        } else {
            // Values are appended, so a name that occurs twice keeps both values in parameter
            // order.
            arguments[parameter->Name].push_back(value);
        }
    }
}

void HaldenService::LoadRequestTemplates() {
    // The registry gets a weak pointer back to the service. The service owns the registry through
    // m_Requests, so a strong one would form a cycle and neither would be released.
    m_Requests = tm::make_shared<AbsoluteWebService>(tm::weak_ptr<IWebService>(static_cast<IWebService*>(this)),
                                                     m_ApplicationProvider.get());
    // The registry is already in place here, so without a file system it simply has no templates
    // loaded from these files.
    if (!m_ResourceFileSystem) return;
    for (const char* name : {"halden_requests_product.xml", "halden_requests.xml"}) {
        // The try block sits inside the loop, so a failure in the first file does not keep the
        // second from loading.
        try {
            m_Requests->Load(name, *m_ResourceFileSystem);
        } catch (const tm::Exception& e) {
            // A broken skin file leaves its templates out; the service still starts.
            TMLOG(tm::LogError, "HaldenService::LoadRequestTemplates: ", name, " left out: ", e.Message());
        }
    }
}

void HaldenService::ResetRequestCache(const tm::TDesC8& key) {
    // May be called before the templates are loaded; then there is no cache to reset.
    if (m_Requests) m_Requests->ResetCache(key);
}

}  // namespace mirel::orb
