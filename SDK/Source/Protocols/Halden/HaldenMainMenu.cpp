// The main menu: the back end's menu items over the skin's "$css:MainMenu"
// templates, then the skin's fixed entries.

#include "Core/ServiceProvider.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"
#include "Protocols/Halden/CalculatorFunctions.h"
#include "Protocols/Halden/HaldenResponseConversion.h"
#include "Protocols/Halden/HaldenService.h"

#include <utility>

namespace mirel::orb {

using tm::SceneDataProvider;
using tm::data_provider::AbsoluteDataProvider;
using tm::data_provider::ElementsArray;

namespace {

// A server item's kind: the template "Id" and whether its ids are written.
struct MenuKind {
    // Stays null when neither table knows the item, and ConvertMainMenu takes that as the sign to
    // skip it.
    const char* kind = nullptr;
    bool ids = false;
};

// The uid table is searched before the object table, so a known uid decides even when the object
// is known too: uid "main" with object "content_page" gives {"MyORBTV", true}, not "BlocksPage".
// An item with an empty or unlisted uid is judged by its object.
MenuKind KindOf(const tm::CStringA& uid, const tm::CStringA& object) {
    static const struct {
        const char* uid;
        MenuKind kind;
    } kUids[] = {{"main", {"MyORBTV", true}},    {"tv", {"TV", false}},         {"movies", {"Movies", false}},
                 {"series", {"Series", false}},  {"epg", {"TVGuide", false}},   {"faq", {"FAQ", false}},
                 {"radio", {"Radio", false}},    {"subscribe", {"Subscriptions", false}}};
    for (const auto& row : kUids)
        if (uid == row.uid) return row.kind;
    static const struct {
        const char* object;
        MenuKind kind;
    } kObjects[] = {{"competition_page", {"BlocksPage", true}},
                    {"content_page", {"BlocksPage", true}},
                    {"single_collection_page", {"SingleCollectionPage", true}},
                    {"navigation_page", {"NavigationPage", true}}};
    for (const auto& row : kObjects)
        if (object == row.object) return row.kind;
    return {};
}

// A string or null, true or a non-zero number in "metadata:adult_only".
bool IsAdultOnly(const tm::shared_ptr<SceneDataProvider>& item) {
    tm::CStringA text;
    // Finding the field as a string is enough; its text is not looked at.
    if (item->FindStringId("metadata:adult_only", text)) return true;
    int32_t flag = 0;
    return item->FindInt("metadata:adult_only", flag) && flag != 0;
}

}  // namespace

// Turns one server item into a menu entry by copying the skin template named after the kind, so
// kind "TV" looks up "Id.TV", and writing the item's own values over the copy. The item is left
// out without a log line when a child may not see it or the skin has no such template.
void AddMainMenuItem(MainMenuContext& context, const tm::shared_ptr<SceneDataProvider>& item, const tm::TDesC8& kind,
                     const tm::TDesC8& uid, const tm::TDesC8& id) {
    if (context.child && IsAdultOnly(item)) return;
    if (!context.templates) return;
    tm::CStringA name("Id.");
    name += kind;
    const tm::shared_ptr<SceneDataProvider> found = context.templates->FindItem(name);
    const auto* pattern = dynamic_cast<AbsoluteDataProvider*>(found.get());
    if (!pattern) return;
    // A copy for each item, because several items can share one template: two "content_page" items
    // both start from "Id.BlocksPage" and must not write into the same provider.
    const tm::shared_ptr<AbsoluteDataProvider> entry = tm::make_shared<AbsoluteDataProvider>(*pattern);
    entry->m_Values[tm::CStringA("Text")] = tm::variant(item->GetString("name"));
    entry->m_Values[tm::CStringA("PageType")] = tm::variant(item->GetStringId("object"));
    // An empty uid or id means that the template's own value stays. ConvertMainMenu passes both
    // empty for kinds whose ids flag is false.
    if (!uid.IsEmpty()) entry->m_Values[tm::CStringA("Id")] = tm::variant(tm::CStringA(uid));
    if (!id.IsEmpty()) entry->m_Values[tm::CStringA("PageId")] = tm::variant(tm::CStringA(id));
    if (const tm::shared_ptr<SceneDataProvider> images = item->FindItem("images")) {
        const tm::CStringA url = FindBestImageUrl(images, "icon_android", false, 42.0f, 42.0f);
        // Without a fitting image the entry keeps whatever ImageUrl the template gave it.
        if (!url.IsEmpty()) entry->m_Values[tm::CStringA("ImageUrl")] = tm::variant(url);
    }
    context.list->m_Elements.push_back(entry);
}

// Builds the list in two passes: server items in the order of the answer, then the skin's fixed
// entries in the order of the templates. Without an application data source there are no
// templates, so both passes add nothing and the list stays empty.
tm::shared_ptr<SceneDataProvider> ConvertMainMenu(const tm::shared_ptr<SceneDataProvider>& answer,
                                                  const tm::weak_ptr<HaldenService>& service) {
    MainMenuContext context;
    context.service = service;
    context.list = ElementsArray::Create();
    tm::DataSource* application = nullptr;
    if (HaldenService* owner = service.get())
        if (tm::IServiceProvider* provider = owner->GetApplicationProvider().get())
            application = tm::FindService<tm::DataSource>(provider);
    // A profile that cannot be resolved counts as a child's.
    int32_t kid = 1;
    if (application) {
        context.templates = application->FindItem("$css:MainMenu");
        application->FindInt("$CurrentProfile:Kid", kid);
    }
    context.child = kid == 1;

    // Remembers that a Radio entry is settled, so that the second pass does not add another one.
    bool radio = false;
    if (const tm::shared_ptr<tm::SceneDataIterator> items = answer->GetItemsIterator("data")) {
        for (; items->IsValid(); items->Next()) {
            const tm::shared_ptr<SceneDataProvider> item = items->GetItem("");
            tm::CStringA id;
            // The id is required even for kinds that do not write it; an item without one is
            // skipped.
            if (!item || !item->FindStringId("id", id)) continue;
            tm::CStringA uid;
            tm::CStringA object;
            item->FindStringId("uid", uid);
            item->FindStringId("object", object);
            const MenuKind kind = KindOf(uid, object);
            if (!kind.kind) continue;
            // Set before AddMainMenuItem runs, so a radio item withheld from a child also keeps
            // the skin's own Radio entry out.
            if (uid == "radio") radio = true;
            if (tm::TDesC8(kind.kind) == "NavigationPage") {
                // A navigation page with no subpages gets no menu entry.
                const tm::shared_ptr<tm::SceneDataIterator> subpages = item->GetItemsIterator("subpages");
                if (!subpages || !subpages->IsValid()) continue;
            }
            if (kind.ids)
                AddMainMenuItem(context, item, kind.kind, uid, id);
            else
                AddMainMenuItem(context, item, kind.kind, tm::TDesC8(), tm::TDesC8());
        }
    }

    if (context.templates) {
        const tm::shared_ptr<tm::SceneDataIterator> fixed = context.templates->GetItemsIterator("");
        for (; fixed && fixed->IsValid(); fixed->Next()) {
            const tm::shared_ptr<SceneDataProvider> element = fixed->GetItem("");
            tm::CStringA id;
            if (!element || !element->FindStringId("Id", id)) continue;
            // The same template list also holds the patterns for server items, such as
            // "BlocksPage"; they match no name here and so are not shown by themselves.
            bool append = id == "Search" || id == "Applications" || id == "Settings" || id == "Exit";
            // Setting radio together with append lets one fixed Radio entry in at most, and none
            // when the server sent its own.
            if (id == "Radio" && !radio) append = radio = true;
            if (id == "Account") append = !context.child;
            // The template itself goes into the list, not a copy, since nothing is written to a
            // fixed entry.
            if (append) context.list->m_Elements.push_back(element);
        }
    }
    return tm::make_shared<tm::MixProvider>(context.list, answer);
}

}  // namespace mirel::orb
