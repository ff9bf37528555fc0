#pragma once
// A web service for paged templates: it records every page request (offset,
// limit, auth) and answers the oldest one still open when told to, with a
// synthetic page of a chosen total: the items from the offset that lie inside
// the list, each an item whose "Id" is its index, and "Total" beside them.
//
//     PagedWebService service;
//     auto provider = service.MakePageProvider();
//     auto window = provider->CreateDataWindow("0");
//     window->RequestOffset(0);           // service.sent.back(): offset 0, limit 10
//     service.Answer(45);                 // items 0..9 of 45
//
// Items come in a list that answers "RemoveByIndex:<n>" and "Size"
// (PageKind::Removable) or in a plain element list (PageKind::Plain).
// Releasing a request's handle cancels it. Main thread only.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/GroupingArray.h"
#include "DataProvider/ProxyProviders.h"
#include "Periphery/NetworkRequest.h"
#include "Protocols/Absolute/WebServiceRequestProvider.h"
#include "Protocols/Interfaces/TVService.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <ostream>
#include <vector>

namespace mirel {

class PagedWebService final : public orb::IWebService {
public:
    enum class PageKind { Removable, Plain };

    struct Sent {
        int32_t offset;
        int32_t limit;
        bool auth;
        bool operator==(const Sent&) const = default;
        friend void PrintTo(const Sent& s, std::ostream* out) {
            *out << "(" << s.offset << ", " << s.limit << (s.auth ? ", auth)" : ")");
        }
    };

    // A page provider bound to this service, with the default TotalId "Total".
    tm::shared_ptr<orb::WebServiceRequestPageProvider> MakePageProvider() {
        auto provider = tm::make_shared<orb::WebServiceRequestPageProvider>(tm::weak_ptr<orb::IWebService>(this));
        provider->m_RequestId = "v1/items.json";
        provider->m_MessageType = "get";
        return provider;
    }

    // `count` items from `first` (indices taken modulo `total` when it is positive).
    static tm::shared_ptr<tm::SceneDataProvider> Page(int32_t first, int32_t count, int32_t total,
                                                      PageKind kind = PageKind::Removable) {
        tm::shared_ptr<tm::data_provider::ElementsArray> items;
        if (kind == PageKind::Removable)
            items = tm::data_provider::GroupingArray::Create();
        else
            items = tm::data_provider::ElementsArray::Create();
        for (int32_t n = 0; n < count; ++n) items->m_Elements.push_back(Item(total > 0 ? (first + n) % total : first + n));
        auto totals = tm::make_shared<tm::data_provider::AbsoluteDataProvider>(tm::TDesC8("Totals"));
        totals->m_Values[tm::CStringA("Total")] = tm::variant(int(total));
        return tm::make_shared<tm::MixProvider>(items, totals);
    }

    static tm::shared_ptr<tm::SceneDataProvider> Item(int32_t id) {
        auto item = tm::make_shared<tm::data_provider::AbsoluteDataProvider>(tm::TDesC8("Item"));
        item->m_Values[tm::CStringA("Id")] = tm::variant(tm::IntToStringA(id));
        return item;
    }

    // Answers the oldest open request with the items of [offset, offset + limit)
    // that lie in [0, total). False when no request is open.
    bool Answer(int32_t total, PageKind kind = PageKind::Removable) {
        const Open* open = Oldest();
        if (!open) return false;
        const int32_t from = std::max(open->offset, 0);
        const int32_t count = std::max(0, std::min(open->offset + open->limit, total) - from);
        return AnswerWith(Page(from, count, total, kind));
    }

    // Answers the oldest open request with `answer`.
    bool AnswerWith(tm::shared_ptr<tm::SceneDataProvider> answer) {
        const Open* open = Oldest();
        if (!open) return false;
        // The request ends before its completion runs, which may send the next one.
        const AnswerFunction success = open->success;
        m_Open.pop_front();
        success(std::move(answer));
        return true;
    }

    bool Fail(int32_t code) {
        const Open* open = Oldest();
        if (!open) return false;
        const tm::Function<void, tm::ErrorReason> failure = open->failure;
        m_Open.pop_front();
        tm::ErrorReason error;
        error.error = tm::CString::FromUtf8("HTTP error");
        error.code = code;
        failure(error);
        return true;
    }

    // Requests sent and neither answered nor cancelled.
    size_t OpenCount() {
        Oldest();
        return size_t(std::count_if(m_Open.begin(), m_Open.end(), [](const Open& o) { return o.handle.get(); }));
    }

    tm::shared_ptr<tm::Referenced> Request(const tm::CStringA&, const tm::CStringA&, const tm::CStringA&,
                                           const Parameters&, AnswerFunction, tm::Function<void, tm::ErrorReason>,
                                           bool) override {
        ++plainRequests;
        return nullptr;
    }

    tm::shared_ptr<tm::Referenced> RequestPage(int32_t offset, int32_t limit, const tm::CStringA&,
                                               const tm::CStringA&, const tm::CStringA&, const Parameters&,
                                               AnswerFunction success, tm::Function<void, tm::ErrorReason> failure,
                                               bool auth) override {
        sent.push_back(Sent{offset, limit, auth});
        auto handle = tm::make_shared<Handle>();
        m_Open.push_back(Open{tm::weak_ptr<Handle>(handle), std::move(success), std::move(failure), offset, limit});
        return handle;
    }

    std::vector<Sent> sent;
    int plainRequests = 0;

private:
    class Handle final : public tm::WeakReferenced {};
    struct Open {
        tm::weak_ptr<Handle> handle;
        AnswerFunction success;
        tm::Function<void, tm::ErrorReason> failure;
        int32_t offset;
        int32_t limit;
    };

    // The oldest request whose handle is still held; cancelled ones are dropped.
    const Open* Oldest() {
        while (!m_Open.empty() && !m_Open.front().handle.get()) m_Open.pop_front();
        return m_Open.empty() ? nullptr : &m_Open.front();
    }

    std::deque<Open> m_Open;
};

}  // namespace mirel
