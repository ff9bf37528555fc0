/*
 * Answers string-named queries and commands about catalogue filters, and turns the chosen filters
 * into text for request paths. Dropdown filters are held twice, as pending and as applied: edits
 * go to the pending maps, Apply copies them over, Cancel copies them back, and the result queries
 * read the applied side. Quick filters have no such stage, so a toggle counts at once. The
 * collection provider owns one of each and forwards a name to the right one by its first
 * colon-separated part. The service keeps one collection provider at a time, so choices last until
 * another collection is asked for or the state is reset.
 */
#include "Protocols/Halden/CatalogueFilters.h"

#include "Core/Logger.h"
#include "Core/TextView.h"
#include "Protocols/Halden/HaldenService.h"

#include <algorithm>
#include <utility>

namespace mirel::orb {

namespace {

// A value that can go into a request path part "(" key ":" value ")": a
// bracket in it would end the part early or open another, adding or changing
// request parameters. Such values are left out and logged.
bool FitsRequestPath(const tm::TDesC8& value, const char* owner) {
    if (value.FindChar('(') < 0 && value.FindChar(')') < 0) return true;
    TMLOG(tm::LogWarning, owner, ": left out of a request path: ", value);
    return false;
}

// One enclosing pair of "(" and ")" removed.
tm::TDesC8 UnwrapValue(const tm::TDesC8& value) {
    // The length test keeps an empty value from being indexed and a lone "(" from counting as a
    // pair. Only the outer pair goes: "(12:News)" becomes "12:News", and "((a))" becomes "(a)".
    if (value.Length() >= 2 && value[0] == '(' && value[value.Length() - 1] == ')')
        return value.Mid(1, value.Length() - 2);
    return value;
}

// Unlike operator[], this does not insert a missing key, so a query leaves the map as it was. The
// pointer leads into the map and must be used before the map is changed.
template <class Map>
const typename Map::mapped_type* Find(const Map& map, const tm::TDesC8& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// The functor calls `action` on the provider while it lives.
template <class T, class F>
tm::Functor MakeAction(T* provider, F action) {
    return tm::MakeStaticFunctor([weak = tm::weak_ptr<T>(provider), action = std::move(action)] {
        if (T* self = weak.get()) action(*self);
    });
}

}  // namespace

// ---- FilterDataProvider ----

FilterDataProvider::~FilterDataProvider() = default;

const tm::TypeDesc* FilterDataProvider::GetType() const { return tm::TypeOf<FilterDataProvider>(); }

// A command name is "command:filter:value", where the value may hold colons of its own.
// "AddFilter:genre:12:News" gives the filter "genre" and the value "12:News", which AddFilter
// splits further. Nothing is changed here; the work is done when the returned functor is called.
// An unknown command gives a null functor.
tm::Functor FilterDataProvider::GetFunctor(const tm::TDesC8& name) {
    if (name == "Reset") return MakeAction(this, [](FilterDataProvider& p) { p.Reset(); });
    if (name == "Apply") return MakeAction(this, [](FilterDataProvider& p) { p.Apply(); });
    if (name == "Cancel") return MakeAction(this, [](FilterDataProvider& p) { p.Cancel(); });

    const tm::SplitResult command = tm::Split(name, ':');
    const tm::SplitResult arguments = tm::Split(command.tail, ':');
    // Owned copies, because the functors run after this call and must not lean on the caller's
    // text.
    const tm::CStringA filter(arguments.head);
    const tm::CStringA value(arguments.tail);
    if (command.head == "AddFilter")
        return MakeAction(this, [filter, value](FilterDataProvider& p) { p.AddFilter(filter, value); });
    if (command.head == "AddCleanFilter")
        return MakeAction(this, [filter, value](FilterDataProvider& p) { p.AddCleanFilter(filter, value); });
    if (command.head == "AddFilters")
        return MakeAction(this, [filter, value](FilterDataProvider& p) { p.AddFilters(filter, value); });
    if (command.head == "RemoveFilter")
        return MakeAction(this, [filter, value](FilterDataProvider& p) { p.RemoveFilter(filter, value); });
    return nullptr;
}

// Looks at the pending ids, so a choice reads as 1 before it has been applied.
// "IsFiltered:genre:12" is 1 when "12" is in the pending list of "genre". An unknown filter or id
// is still answered, with 0; false is returned only for other commands.
bool FilterDataProvider::GetReal(const tm::TDesC8& name, float& value) {
    const tm::SplitResult command = tm::Split(name, ':');
    if (command.head != "IsFiltered") return false;
    const tm::SplitResult arguments = tm::Split(command.tail, ':');
    const std::vector<tm::CStringA>* ids = Find(m_PendingIds, arguments.head);
    value = ids && std::find(ids->begin(), ids->end(), arguments.tail) != ids->end() ? 1.0f : 0.0f;
    return true;
}

// Joins the applied ids with commas, so "12" and "15" give "12,15". A filter that has nothing
// applied gives an empty string. The ids are not checked for brackets here.
tm::CStringA FilterDataProvider::GetResultIds(const tm::TDesC8& filter) const {
    tm::CStringA result;
    if (const std::vector<tm::CStringA>* ids = Find(m_AppliedIds, filter))
        for (size_t i = 0; i < ids->size(); ++i) {
            if (i) result += ',';
            result += (*ids)[i];
        }
    return result;
}

// Answers three forms of "FilterResult": "Provider:<filter>" for bracketed id and text groups,
// "date:from" or "date:to" for one end of a range, and "<filter>" for the joined ids. In each of
// them the value is replaced, whereas the quick and collection providers append to it.
bool FilterDataProvider::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    const tm::SplitResult command = tm::Split(name, ':');
    if (command.head != "FilterResult") return false;
    const tm::SplitResult arguments = tm::Split(command.tail, ':');

    if (arguments.head == "Provider" && !arguments.tail.IsEmpty()) {
        // Groups that "AddFilters" reads back.
        const tm::TDesC8 filter = tm::Split(arguments.tail, ':').head;
        tm::CStringA result;
        const std::vector<tm::CStringA>* ids = Find(m_AppliedIds, filter);
        const std::vector<tm::CString>* texts = Find(m_AppliedTexts, filter);
        // Ids and texts are paired by index, so the shorter list sets the limit and neither is
        // read past its end.
        const size_t count = ids && texts ? std::min(ids->size(), texts->size()) : 0;
        for (size_t i = 0; i < count; ++i) {
            // Ids 12 and 15 with the texts News and Sport give "(12:News):(15:Sport)". A pair with
            // a bracket in either half is dropped as a whole, so an id is not paired with another
            // entry's text.
            const tm::CStringA text = tm::CStringA::FromWide((*texts)[i]);
            if (!FitsRequestPath((*ids)[i], "FilterDataProvider") || !FitsRequestPath(text, "FilterDataProvider"))
                continue;
            if (!result.IsEmpty()) result += ':';
            result += '(';
            result += (*ids)[i];
            result += ':';
            result += text;
            result += ')';
        }
        value = result;
        return true;
    }

    const std::vector<tm::CStringA>* ids = Find(m_AppliedIds, arguments.head);
    // Only a date with exactly two ids is a range, the first being "from" and the second "to".
    // With any other count the request falls through to the joined ids, so "date:from" with a
    // single id returns that id.
    if (arguments.head == "date" && ids && ids->size() == 2) {
        if (arguments.tail == "from") {
            value = (*ids)[0];
            return true;
        }
        if (arguments.tail == "to") {
            value = (*ids)[1];
            return true;
        }
    }
    value = GetResultIds(arguments.head);
    return true;
}

// Builds the display text from the applied texts. Two dates are shown as a range with " - "
// between them; everything else is a list with ", ". A filter without texts gives an empty string
// and still returns true.
bool FilterDataProvider::GetString(const tm::TDesC8& name, tm::CString& value) {
    const tm::SplitResult command = tm::Split(name, ':');
    if (command.head != "FilterResult") return false;
    const tm::TDesC8 filter = tm::Split(command.tail, ':').head;
    tm::CString result;
    if (const std::vector<tm::CString>* texts = Find(m_AppliedTexts, filter)) {
        const tm::TDesCW separator = filter == "date" && texts->size() == 2 ? u" - " : u", ";
        for (size_t i = 0; i < texts->size(); ++i) {
            if (i) result.Append(separator);
            result.Append((*texts)[i]);
        }
    }
    value = result;
    return true;
}

// Clears both sides directly, so no Apply is needed afterwards and Cancel has nothing to bring
// back.
void FilterDataProvider::Reset() {
    m_AppliedIds.clear();
    m_AppliedTexts.clear();
    m_PendingIds.clear();
    m_PendingTexts.clear();
}

// Copies rather than moves: the pending maps must keep the applied choice, because later edits and
// IsFiltered start from it.
void FilterDataProvider::Apply() {
    m_AppliedIds = m_PendingIds;
    m_AppliedTexts = m_PendingTexts;
}

// Throws away every edit made since the last Apply or Reset by putting the applied maps back.
void FilterDataProvider::Cancel() {
    m_PendingIds = m_AppliedIds;
    m_PendingTexts = m_AppliedTexts;
}

// Splits the value at its colon into id and UTF-8 text: "12:News" adds the id "12" and the text
// "News". Both lists grow by one entry together, which keeps them matched by index. Duplicates are
// not filtered out, so adding the same value twice lists it twice.
void FilterDataProvider::AddFilter(const tm::TDesC8& filter, const tm::TDesC8& value) {
    const tm::SplitResult parts = tm::Split(value, ':');
    const tm::CStringA key(filter);
    m_PendingIds[key].emplace_back(parts.head);
    m_PendingTexts[key].push_back(tm::CString::FromUtf8(parts.tail));
}

// Makes this value the filter's only one. The lists are emptied first and AddFilter then refills
// them; a filter that is not there yet is created by AddFilter.
void FilterDataProvider::AddCleanFilter(const tm::TDesC8& filter, const tm::TDesC8& value) {
    if (const auto it = m_PendingIds.find(filter); it != m_PendingIds.end()) it->second.clear();
    if (const auto it = m_PendingTexts.find(filter); it != m_PendingTexts.end()) it->second.clear();
    AddFilter(filter, value);
}

// Takes the group form that "FilterResult:Provider" produces. It relies on the tokenizer keeping a
// bracketed group whole although there is a colon inside it: the piece "(12:News)" loses its
// brackets and reaches AddFilter as "12:News". New values are added to those already pending.
void FilterDataProvider::AddFilters(const tm::TDesC8& filter, const tm::TDesC8& values) {
    for (tm::Tokenizer piece(values, ':'); piece.Next();) AddFilter(filter, UnwrapValue(piece.Token()));
}

// The value "All" drops the whole filter; any other value is an "id:text" pair in the form
// AddFilter takes. A single removal stays pending until Apply, while "All" takes effect at once.
void FilterDataProvider::RemoveFilter(const tm::TDesC8& filter, const tm::TDesC8& value) {
    if (value == "All") {
        if (const auto it = m_PendingIds.find(filter); it != m_PendingIds.end()) m_PendingIds.erase(it);
        if (const auto it = m_PendingTexts.find(filter); it != m_PendingTexts.end()) m_PendingTexts.erase(it);
        // Apply copies the complete pending maps, so waiting edits to other filters are committed
        // along with this removal.
        Apply();
        return;
    }
    const tm::SplitResult parts = tm::Split(value, ':');
    if (const auto it = m_PendingIds.find(filter); it != m_PendingIds.end()) {
        std::erase(it->second, tm::CStringA(parts.head));
        // A filter left without ids loses its key too. HasDropdownFilters tests only whether the
        // applied map is empty, so a leftover key with an empty list would still count as a filter
        // after Apply.
        if (it->second.empty()) m_PendingIds.erase(it);
    }
    if (const auto it = m_PendingTexts.find(filter); it != m_PendingTexts.end()) {
        const auto text = std::find(it->second.begin(), it->second.end(), tm::CString::FromUtf8(parts.tail));
        if (text != it->second.end()) it->second.erase(text);
        if (it->second.empty()) m_PendingTexts.erase(it);
    }
}

// ---- QuickFiltersDP ----

QuickFiltersDP::~QuickFiltersDP() = default;

const tm::TypeDesc* QuickFiltersDP::GetType() const { return tm::TypeOf<QuickFiltersDP>(); }

tm::Functor QuickFiltersDP::GetFunctor(const tm::TDesC8& name) {
    if (name == "Reset") return MakeAction(this, [](QuickFiltersDP& p) { p.Reset(); });
    const tm::SplitResult command = tm::Split(name, ':');
    if (command.head != "ToggleEnabled") return nullptr;
    return tm::MakeWeakMemberFunctor(this, &QuickFiltersDP::ToggleEnabled, tm::CStringA(command.tail));
}

// erase returns how many entries it removed. Zero means the id was not enabled, and only then is
// it inserted, so two calls with the same id cancel out.
void QuickFiltersDP::ToggleEnabled(const tm::CStringA& id) {
    if (!m_Enabled.erase(id)) m_Enabled.insert(id);
}

bool QuickFiltersDP::GetReal(const tm::TDesC8& name, float& value) {
    if (name == "Count") {
        value = float(m_Enabled.size());
        return true;
    }
    const tm::SplitResult command = tm::Split(name, ':');
    if (command.head != "IsEnabled") return false;
    value = m_Enabled.count(command.tail) ? 1.0f : 0.0f;
    return true;
}

// Appends one path part to the value: "Provider:tag" with "a" and "b" enabled adds ":(tag:a,b)".
// When nothing is enabled, or when the bracket check rejects the name or every id, it returns
// false and leaves the value untouched.
bool QuickFiltersDP::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    const tm::SplitResult command = tm::Split(name, ':');
    if (command.head != "Provider" || m_Enabled.empty()) return false;
    if (!FitsRequestPath(command.tail, "QuickFiltersDP")) return false;
    tm::CStringA ids;
    size_t kept = 0;
    for (const tm::CStringA& id : m_Enabled) {
        if (!FitsRequestPath(id, "QuickFiltersDP")) continue;
        // Counts kept ids instead of using the loop position, so a skipped first id does not leave
        // a leading comma.
        if (kept++) ids += ',';
        ids += id;
    }
    if (!kept) return false;
    value += ":(";
    value += command.tail;
    value += ':';
    value += ids;
    value += ')';
    return true;
}

// ---- CollectionFiltersDP ----

CollectionFiltersDP::CollectionFiltersDP(const tm::TDesC8& collection)
    : m_Collection(collection),
      m_DropdownFilters(tm::make_shared<FilterDataProvider>()),
      m_QuickFilters(tm::make_shared<QuickFiltersDP>()) {}

CollectionFiltersDP::~CollectionFiltersDP() = default;

const tm::TypeDesc* CollectionFiltersDP::GetType() const { return tm::TypeOf<CollectionFiltersDP>(); }

// Splits off the first part of the name and hands back the remainder for the chosen provider.
// "DropdownFilters:IsFiltered:genre:12" selects the dropdown provider with "IsFiltered:genre:12"
// left over. A null result means the name belongs to neither, and callers must check for it.
tm::SceneDataProvider* CollectionFiltersDP::Route(const tm::TDesC8& name, tm::TDesC8& rest) const {
    const tm::SplitResult parts = tm::Split(name, ':');
    rest = parts.tail;
    if (parts.head == "DropdownFilters") return m_DropdownFilters.get();
    if (parts.head == "QuickFilters") return m_QuickFilters.get();
    return nullptr;
}

void CollectionFiltersDP::Clear() {
    m_DropdownFilters->Reset();
    m_QuickFilters->Reset();
}

tm::Functor CollectionFiltersDP::GetFunctor(const tm::TDesC8& name) {
    if (name == "Clear") return MakeAction(this, [](CollectionFiltersDP& p) { p.Clear(); });
    tm::TDesC8 rest;
    tm::SceneDataProvider* part = Route(name, rest);
    return part ? part->GetFunctor(rest) : nullptr;
}

// The dropdown answer comes from the applied map, so pending edits do not change it before Apply.
// Enabled quick filters count straight away.
bool CollectionFiltersDP::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (name == "HasQuickFilters") {
        value = m_QuickFilters->GetEnabled().empty() ? 0 : 1;
        return true;
    }
    if (name == "HasDropdownFilters") {
        value = m_DropdownFilters->GetAppliedIds().empty() ? 0 : 1;
        return true;
    }
    return false;
}

bool CollectionFiltersDP::GetReal(const tm::TDesC8& name, float& value) {
    const tm::SplitResult parts = tm::Split(name, ':');
    // Handled before routing, since "HasFiltersFor" is not the name of either provider. Like
    // HasDropdownFilters it reads applied ids only.
    if (parts.head == "HasFiltersFor") {
        const std::vector<tm::CStringA>* ids = Find(m_DropdownFilters->GetAppliedIds(), parts.tail);
        value = ids && !ids->empty() ? 1.0f : 0.0f;
        return true;
    }
    tm::TDesC8 rest;
    tm::SceneDataProvider* part = Route(name, rest);
    return part && part->GetReal(rest, value);
}

bool CollectionFiltersDP::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    tm::TDesC8 rest;
    tm::SceneDataProvider* part = Route(name, rest);
    if (!part) return false;
    // Only "DropdownFilters:FilterResultProvider" is built here, because it covers all applied
    // filters at once; every other name goes to the routed provider.
    if (part != m_DropdownFilters.get() || rest != "FilterResultProvider") return part->GetStringId(rest, value);

    // One "add_parameter" path part per applied filter, in map order.
    for (const auto& applied : m_DropdownFilters->GetAppliedIds()) {
        const tm::TDesC8& filter = applied.first;
        // Only the text before the first comma of a key becomes the parameter name: the key
        // "genre,main" with the ids 12 and 15 gives ":(add_parameter:(filter[genre]:12,15))".
        const int32_t comma = filter.FindChar(',');
        const tm::TDesC8 parameter = comma < 0 ? filter : filter.Left(comma);
        if (!FitsRequestPath(parameter, "CollectionFiltersDP")) continue;
        tm::CStringA ids;
        size_t kept = 0;
        for (const tm::CStringA& id : applied.second) {
            if (!FitsRequestPath(id, "CollectionFiltersDP")) continue;
            if (kept++) ids += ',';
            ids += id;
        }
        // A filter whose ids were all rejected is skipped, as writing it with an empty value would
        // send a filter nobody chose.
        if (!kept && !applied.second.empty()) continue;
        value.AppendFormat(":(add_parameter:(filter[%S]:%S))", parameter, ids);
    }
    // True even when nothing was appended: having no applied filters is a valid answer, not a
    // failure.
    return true;
}

bool CollectionFiltersDP::GetString(const tm::TDesC8& name, tm::CString& value) {
    tm::TDesC8 rest;
    tm::SceneDataProvider* part = Route(name, rest);
    return part && part->GetString(rest, value);
}

// ---- The service's kept collection filters ----

tm::shared_ptr<tm::SceneDataProvider> HaldenService::GetCollectionFilters(const tm::TDesC8& collectionId) {
    // Asking for another collection replaces the kept provider, and with it the service's hold on
    // the earlier choices. Callers that still own the old provider keep a working object, but the
    // service no longer returns it.
    if (!m_CollectionFilters || m_CollectionFilters->GetCollection() != collectionId)
        m_CollectionFilters = tm::make_shared<CollectionFiltersDP>(collectionId);
    return m_CollectionFilters;
}

void HaldenService::ResetGlobalFiltersState(const tm::TDesC8& collectionId) {
    // Does nothing when a different collection is kept. After a reset the next
    // GetCollectionFilters call builds a new provider with no choices.
    if (m_CollectionFilters && m_CollectionFilters->GetCollection() == collectionId) m_CollectionFilters = nullptr;
}

}  // namespace mirel::orb
