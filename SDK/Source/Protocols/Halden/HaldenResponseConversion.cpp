// The response-type dispatcher of template answers and the catalogue
// converters; commerce and the main menu have their own files.

#include "Protocols/Halden/HaldenResponseConversion.h"

#include "Core/Exception.h"
#include "Core/Logger.h"
#include "Core/Time.h"
#include "Core/UtcTime.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/GroupingArray.h"
#include "DataProvider/JsonProvider.h"
#include "DataProvider/ProxyProviders.h"
#include "Protocols/Halden/CalculatorFunctions.h"
#include "Protocols/Halden/HaldenFavorites.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Halden/HaldenVod.h"
#include "Protocols/OrbWebRequest.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace mirel::orb {

using tm::SceneDataProvider;
using tm::data_provider::AbsoluteDataProvider;
using tm::data_provider::ElementsArray;

namespace {

// Cuts a time in seconds back to midnight UTC of its day: 1700000000 becomes 1699920000.
// ConvertNearestMatches puts both sides of its comparison through this, so only the day decides
// and never the hour.
int64_t StartOfUtcDay(int64_t seconds) { return tm::UtcTime::StartOfDayUtc(tm::UtcTime(seconds)).seconds; }

// Calls `each` with every entry of the answer's "data" that is a provider
// (numbers and nulls in the list are passed over), in order.
template <class F>
void ForEachEntry(const tm::shared_ptr<SceneDataProvider>& answer, F&& each) {
    // A null answer and an answer without "data" both end in no calls at all, so a converter built
    // on this returns an empty list rather than failing.
    const tm::shared_ptr<tm::SceneDataIterator> items = answer ? answer->GetItemsIterator("data") : nullptr;
    if (!items) return;
    for (; items->IsValid(); items->Next())
        if (tm::shared_ptr<SceneDataProvider> entry = items->GetItem("")) each(std::move(entry));
}

// A new list with room for the "data" entries.
tm::shared_ptr<ElementsArray> ListFor(const tm::shared_ptr<SceneDataProvider>& answer) {
    tm::shared_ptr<ElementsArray> list = ElementsArray::Create();
    // Size() is raised to at least 0 before the cast, because a negative count turned into size_t
    // would ask for an enormous reservation. The size counts entries before any are passed over,
    // so the list may end up shorter than its capacity.
    if (const tm::shared_ptr<tm::SceneDataIterator> items = answer->GetItemsIterator("data"))
        list->m_Elements.reserve(size_t(std::max(items->Size(), 0)));
    return list;
}

// Reads a converter's null as "leave this entry out". FindLoadedChannel, for one, returns null for
// a channel that is not in the loaded list.
void Append(ElementsArray& list, tm::shared_ptr<SceneDataProvider> item) {
    if (item) list.m_Elements.push_back(std::move(item));
}

// Every "data" entry through `convert` (null results left out), paged.
template <class F>
tm::shared_ptr<SceneDataProvider> ConvertEach(const tm::shared_ptr<SceneDataProvider>& answer, bool alwaysMixed,
                                              F&& convert) {
    // ListFor dereferences `answer`, so unlike ForEachEntry this needs a non-null one;
    // OnJsonRequestCompleteConvert has sent null answers on before any converter runs.
    const tm::shared_ptr<ElementsArray> list = ListFor(answer);
    ForEachEntry(answer, [&](const tm::shared_ptr<SceneDataProvider>& entry) { Append(*list, convert(entry)); });
    return MixWithPagination(list, answer, alwaysMixed);
}

// Builds the closing "More" item of a shortened list. Values are stored as text, so callers pass
// numbers through IntToStringA first.
tm::shared_ptr<SceneDataProvider> MakeMore(std::initializer_list<std::pair<const char*, tm::CStringA>> values) {
    const tm::shared_ptr<AbsoluteDataProvider> more = tm::make_shared<AbsoluteDataProvider>("More");
    for (const auto& [key, text] : values) more->m_Values[tm::CStringA(key)] = tm::variant(text);
    return more;
}

}  // namespace

// Gives an entry another type by wrapping it, so the entry inside the answer keeps its own.
// ConvertQuestions uses this to mark the first question.
tm::shared_ptr<SceneDataProvider> MakeTypedProxy(tm::shared_ptr<SceneDataProvider> target, const tm::TDesC8& type) {
    return tm::make_shared<tm::ProxyProviderWithType<tm::shared_ptr<SceneDataProvider>>>(std::move(target), type);
}

// Puts the answer's "meta:pagination" beside the converted list. Without pagination the bare list
// comes back, unless `always` asks for a MixProvider, which is then built with a null second part.
// The pagination is passed on as the server sent it and is not recounted when entries were left
// out.
tm::shared_ptr<SceneDataProvider> MixWithPagination(const tm::shared_ptr<ElementsArray>& list,
                                                    const tm::shared_ptr<SceneDataProvider>& answer, bool always) {
    tm::shared_ptr<SceneDataProvider> pagination = answer->FindItem("meta:pagination");
    if (!pagination && !always) return list;
    return tm::make_shared<tm::MixProvider>(list, std::move(pagination));
}

// Swaps a catalogue entry for the channel object that the service already holds under the same id,
// so the entry's other fields are not used. Gives null when the service is gone or its list has no
// such channel.
tm::shared_ptr<SceneDataProvider> FindLoadedChannel(const tm::shared_ptr<SceneDataProvider>& object,
                                                    const tm::weak_ptr<HaldenService>& service) {
    const tm::CStringA id = object->GetStringId("id");
    HaldenService* owner = service.get();
    return owner ? owner->FindChannelById(id) : nullptr;
}

// Passes true for `alwaysMixed`, so the result is a MixProvider whether or not the answer is
// paged. Channels that are not loaded drop out: of the ids 4, 5 and 6 with 5 not loaded, the
// result holds 4 and 6.
tm::shared_ptr<SceneDataProvider> ConvertChannels(const tm::shared_ptr<SceneDataProvider>& answer,
                                                  const tm::weak_ptr<HaldenService>& service) {
    return ConvertEach(answer, true, [&](const tm::shared_ptr<SceneDataProvider>& entry) {
        return FindLoadedChannel(entry, service);
    });
}

// `favorites` goes to each created item as it is; it is null for the "series" response type, which
// shares this converter with "movies".
tm::shared_ptr<SceneDataProvider> ConvertVods(const tm::shared_ptr<SceneDataProvider>& answer,
                                              const tm::shared_ptr<HaldenFavorites>& favorites) {
    return ConvertEach(answer, false, [&](const tm::shared_ptr<SceneDataProvider>& entry) {
        return HaldenVod::Create(entry, favorites);
    });
}

tm::shared_ptr<SceneDataProvider> ConvertRadioStations(const tm::shared_ptr<SceneDataProvider>& answer,
                                                       const tm::shared_ptr<HaldenFavorites>& favorites) {
    return ConvertEach(answer, false, [&](const tm::shared_ptr<SceneDataProvider>& entry) {
        return HaldenAudio::Create(entry, favorites);
    });
}

tm::shared_ptr<SceneDataProvider> ConvertWatchHistory(const tm::shared_ptr<SceneDataProvider>& answer) {
    // GroupByDay gives an empty grouped list for a missing "data".
    const tm::shared_ptr<ElementsArray> days = GroupByDay(answer->GetItem("data"), "updated_at");
    // The pagination comes from the ungrouped answer, so its numbers are not adjusted to the count
    // of day groups.
    return MixWithPagination(days, answer, false);
}

// Lists the questions and gives the first one in the result a type ending in ".first". With `all`
// false, questions tied to platforms are left out. The result is a bare list, without pagination.
tm::shared_ptr<SceneDataProvider> ConvertQuestions(const tm::shared_ptr<SceneDataProvider>& answer, bool all) {
    const tm::shared_ptr<ElementsArray> list = ElementsArray::Create();
    ForEachEntry(answer, [&](tm::shared_ptr<SceneDataProvider> entry) {
        // Tests the result list and not the position in the answer, so the mark moves on when a
        // marked entry is filtered out below. With `all` false and entries A (has platforms), B
        // and C, A is wrapped and dropped, the list is still empty, and B becomes the first.
        if (list->m_Elements.empty()) {
            tm::CStringA type(entry->GetType());
            type += ".first";
            entry = MakeTypedProxy(std::move(entry), type);
        }
        if (!all) {
            // One listed platform is enough to leave the question out; a missing or empty
            // "platforms" makes it a general one.
            const tm::shared_ptr<tm::SceneDataIterator> platforms = entry->GetItemsIterator("platforms");
            if (platforms && platforms->IsValid()) return;
        }
        list->m_Elements.push_back(std::move(entry));
    });
    return list;
}

// Picks up to three matches that start today or later by UTC day, then adds a "More" item. Matches
// keep the answer's order, as nothing is sorted here. If today is the 10th and the matches fall on
// the 9th, 10th, 10th, 12th and 13th, the two on the 10th and the one on the 12th are taken.
tm::shared_ptr<SceneDataProvider> ConvertNearestMatches(const tm::shared_ptr<SceneDataProvider>& answer) {
    // Taken once before the loop, so that all entries are measured against the same day even if
    // midnight passes meanwhile. A match that began earlier today still counts.
    const int64_t today = StartOfUtcDay(tm::UtcTime().seconds);
    const tm::shared_ptr<ElementsArray> list = ElementsArray::Create();
    int32_t taken = 0;
    ForEachEntry(answer, [&](const tm::shared_ptr<SceneDataProvider>& entry) {
        tm::CStringA startsAt;
        if (!entry->FindStringId("starts_at", startsAt) || startsAt.IsEmpty()) return;
        if (StartOfUtcDay(tm::ParseIsoDateTime(startsAt)) >= today && taken < 3) {
            list->m_Elements.push_back(entry);
            ++taken;
        }
    });
    // Added even when no match qualified; "NearestMatchesCount" is then "0", and the list is never
    // empty.
    list->m_Elements.push_back(
        MakeMore({{"Hint", tm::CStringA("All matches")}, {"NearestMatchesCount", tm::IntToStringA(taken)}}));
    return list;
}

// Converts one page for a preview row whose last place may be given to "More". With count 5 and
// total 20, four entries are converted and the fifth place becomes "More" with Total "20"; with
// count 5 and total 5, all five are converted. An answer without pagination is returned
// unconverted.
tm::shared_ptr<SceneDataProvider> ConvertPreview(const tm::shared_ptr<SceneDataProvider>& answer,
                                                 const ResourceConverter& convert) {
    const tm::shared_ptr<SceneDataProvider> pagination = answer->FindItem("meta:pagination");
    if (!pagination) return answer;
    const int32_t count = pagination->GetInt("count");
    const int32_t total = pagination->GetInt("total");
    const tm::shared_ptr<ElementsArray> list = ElementsArray::Create();
    // The entry after the first count - 1 becomes "More" while the collection goes on.
    const int32_t shown = std::max(count - 1, 0);
    // Counts the answer's entries, not the converted ones. An entry whose conversion gives null
    // therefore shortens the row and does not pull a later entry in. Entries after position
    // `shown` are ignored.
    int32_t index = 0;
    ForEachEntry(answer, [&](const tm::shared_ptr<SceneDataProvider>& entry) {
        const int32_t at = index++;
        if (at < shown) {
            Append(*list, convert(entry));
        } else if (at == shown) {
            if (count < total)
                list->m_Elements.push_back(MakeMore({{"Total", tm::IntToStringA(total)}}));
            else
                Append(*list, convert(entry));
        }
    });
    return tm::make_shared<tm::MixProvider>(list, pagination);
}

// Converts each entry without the "More" place of ConvertPreview. It shares that method's rule
// that an answer without pagination comes back as it is, with its entries unconverted.
tm::shared_ptr<SceneDataProvider> ConvertFullCollection(const tm::shared_ptr<SceneDataProvider>& answer,
                                                        const ResourceConverter& convert) {
    const tm::shared_ptr<SceneDataProvider> pagination = answer->FindItem("meta:pagination");
    if (!pagination) return answer;
    pagination->GetInt("count");
    pagination->GetInt("total");
    const tm::shared_ptr<ElementsArray> list = ElementsArray::Create();
    ForEachEntry(answer, [&](const tm::shared_ptr<SceneDataProvider>& entry) { Append(*list, convert(entry)); });
    return tm::make_shared<tm::MixProvider>(list, pagination);
}

// Picks the converter by the resource's own "object" value, for lists that mix kinds. Unknown
// kinds are returned unchanged, so a new kind from the server still reaches the caller as raw
// data.
tm::shared_ptr<SceneDataProvider> HaldenService::ConvertResource(tm::shared_ptr<SceneDataProvider> resource) {
    if (!resource) return nullptr;
    const tm::weak_ptr<HaldenService> self(this);
    const tm::CStringA object = resource->GetStringId("object");
    if (object == "channel") return FindLoadedChannel(resource, self);
    if (object == "radio_station") return HaldenAudio::Create(resource, m_FavoriteRadioStations);
    if (object == "movie") return HaldenVod::Create(resource, m_FavoriteMovies);
    if (object == "favorite") {
        // A favourite wraps the real resource one level down. A movie or channel inside replaces
        // the wrapper; with another kind, or with nothing inside, the wrapper itself is returned.
        const tm::shared_ptr<SceneDataProvider> inner = resource->GetItem("resource");
        if (!inner) return resource;
        const tm::CStringA kind = inner->GetStringId("object");
        if (kind == "movie") return HaldenVod::Create(inner, m_FavoriteMovies);
        if (kind == "channel") return FindLoadedChannel(inner, self);
    }
    return resource;
}

// Turns an answer into the form its response type asks for and hands it to `success`. An empty
// type or a null answer goes through unconverted.
void HaldenService::OnJsonRequestCompleteConvert(tm::shared_ptr<tm::data_provider::JsonProvider> answer,
                                                 const AnswerFunction& success, const ErrorFunction& failure,
                                                 const tm::CStringA& responseType) {
    // Without a success callback the conversion is skipped altogether, so `failure` does not hear
    // of a malformed answer either.
    if (!success) return;
    if (responseType.IsEmpty() || !answer) {
        success(std::move(answer));
        return;
    }
    tm::shared_ptr<SceneDataProvider> result;
    const tm::shared_ptr<SceneDataProvider> root = answer;
    const tm::weak_ptr<HaldenService> self(this);
    // Bound through a weak pointer to this service; "preview" and "full_collection" use it for
    // lists whose entries may differ in kind.
    const ResourceConverter convert =
        tm::MakeMemberFunction<tm::shared_ptr<SceneDataProvider>, tm::shared_ptr<SceneDataProvider>>(
            self, &HaldenService::ConvertResource);
    try {
        const tm::TDesC8 type = responseType;
        if (type == "as_array") {
            const tm::shared_ptr<ElementsArray> list = ElementsArray::Create();
            // Wraps "data" as the single element of a list, or gives an empty list when "data" is
            // missing.
            Append(*list, root->GetItem("data"));
            result = list;
        } else if (type == "watch_history") {
            result = ConvertWatchHistory(root);
        } else if (type == "questions") {
            result = ConvertQuestions(root, true);
        } else if (type == "general_questions") {
            result = ConvertQuestions(root, false);
        } else if (type == "channels") {
            result = ConvertChannels(root, self);
        } else if (type == "channel") {
            result = FindLoadedChannel(root, self);
        } else if (type == "movies") {
            result = ConvertVods(root, m_FavoriteMovies);
        } else if (type == "movie") {
            result = HaldenVod::Create(root->GetItem("data"), m_FavoriteMovies);
        } else if (type == "series") {
            result = ConvertVods(root, nullptr);
        } else if (type == "single_series") {
            result = root->GetItem("data");
        } else if (type == "radio_stations") {
            result = ConvertRadioStations(root, m_FavoriteRadioStations);
        } else if (type == "featured_products") {
            result = ConvertFeaturedProducts(root);
        } else if (type == "purchases") {
            result = ConvertPurchases(root);
        } else if (type == "subscriptions") {
            result = ConvertSubscriptions(root);
        } else if (type == "promo_plans") {
            result = ConvertPromoPlans(root);
        } else if (type == "preview") {
            result = ConvertPreview(root, convert);
        } else if (type == "nearest_matches") {
            result = ConvertNearestMatches(root);
        } else if (type == "full_collection") {
            result = ConvertFullCollection(root, convert);
        } else if (type == "cards") {
            result = ConvertCards(root);
        } else if (type == "main_menu") {
            result = ConvertMainMenu(root, self);
        } else {
            // An unknown type is logged but is no failure: the caller receives the whole answer,
            // "data" and "meta" included.
            TMLOG(tm::LogWarning, "Cannot convert response_type: ", responseType);
            result = root;
        }
    } catch (const tm::Exception&) {
        // The exception has logged its message; the caller hears of it as a bad answer.
        if (failure) failure(OrbNetworkRequestImpl::ParseFailure());
        return;
    }
    // Called outside the try block, so an exception thrown by the caller's own handler is not
    // taken for a bad answer and `failure` does not run after `success`. The result may be null,
    // for example for a "channel" that is not loaded.
    success(std::move(result));
}

}  // namespace mirel::orb
