/*
 * Exercises the filter state behind a catalogue page entirely through provider names: functors
 * such as AddFilter or Apply change it, and string, real and int lookups read it back. Dropdown
 * filters keep pending choices apart from applied ones, and Apply carries the first over to the
 * second, while quick filters take effect as soon as they are toggled. A collection joins one of
 * each behind the prefixes DropdownFilters and QuickFilters and turns the applied choices into
 * request-path text. Values whose brackets would break that text are left out with a warning. The
 * last test covers how long the service keeps a collection's filters.
 */
#include "Protocols/Halden/CatalogueFilters.h"
#include "Protocols/Halden/HaldenService.h"
#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

namespace mirel {
namespace {

using Provider = tm::shared_ptr<tm::SceneDataProvider>;

std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Providers are counted: the functors hold them weakly.
void RunAll(tm::SceneDataProvider& provider, std::initializer_list<const char*> names) {
    // Each name is resolved and run before the next is looked up, so the list reads as a sequence
    // of user actions.
    for (const char* name : names) {
        const tm::Functor functor = provider.GetFunctor(name);
        // The assertion leaves only this helper: the remaining names are skipped, but the calling
        // test goes on.
        ASSERT_TRUE(functor) << name;
        functor();
    }
}
// The narrow answer; "-" when there is none.
std::string Id(tm::SceneDataProvider& provider, const char* name, const char* start = "") {
    // The start value matters for names that append to a path already in the string; others
    // overwrite it. An empty result and a refused name stay distinct, as the second gives "-".
    tm::CStringA value(start);
    return provider.GetStringId(name, value) ? Str(value) : "-";
}
std::string Text(tm::SceneDataProvider& provider, const char* name) {
    tm::CString value;
    return provider.GetString(name, value) ? Str(tm::CStringA::FromWide(value)) : "-";
}
// Gives -1 for a name the provider does not answer, which keeps it apart from a real answer of 0.
float Real(tm::SceneDataProvider& provider, const char* name) {
    float value = -1;
    return provider.GetReal(name, value) ? value : -1;
}

TEST(FilterDataProviderTest, PendingChoicesReachTheResultOnlyWhenApplied) {
    const auto filtersHeld = tm::make_shared<orb::FilterDataProvider>();
    orb::FilterDataProvider& filters = *filtersHeld;
    // Cancel throws the pending choice away, so both the pending view and the result end up empty.
    RunAll(filters, {"AddFilter:f:1:One", "Cancel"});
    EXPECT_EQ(Id(filters, "FilterResult:f"), "");
    EXPECT_EQ(Real(filters, "IsFiltered:f:1"), 0);

    RunAll(filters, {"AddFilter:f:1:One"});
    // IsFiltered reads the pending choices, so it turns 1 before Apply, while FilterResult still
    // shows the applied state.
    EXPECT_EQ(Real(filters, "IsFiltered:f:1"), 1);
    EXPECT_EQ(Id(filters, "FilterResult:f"), "");
    // Only the first three colons separate the parts; the rest belongs to the text, which is why
    // "Two:and more" comes back whole.
    RunAll(filters, {"AddFilter:f:2:Two:and more", "Apply"});
    EXPECT_EQ(Id(filters, "FilterResult:f"), "1,2");
    EXPECT_EQ(Text(filters, "FilterResult:f"), "One, Two:and more");
    EXPECT_EQ(Real(filters, "IsFiltered:f:3"), 0);
    EXPECT_EQ(Real(filters, "IsFiltered:g:1"), 0);

    // Drops what was pending for f before adding 9, so id 1 is no longer marked. The applied
    // result keeps 1,2 until the next Apply or Reset.
    RunAll(filters, {"AddCleanFilter:f:9:Nine"});
    EXPECT_EQ(Real(filters, "IsFiltered:f:1"), 0);
    EXPECT_EQ(Id(filters, "FilterResult:f"), "1,2");
    // Unlike AddCleanFilter, Reset empties the applied side too, with no Apply needed.
    RunAll(filters, {"Reset"});
    EXPECT_EQ(Real(filters, "IsFiltered:f:9"), 0);
    EXPECT_EQ(Id(filters, "FilterResult:f"), "");

    // An argument after Apply, or a longer word that starts with AddFilter, gives no functor, so
    // names are not matched by their beginning alone.
    for (const char* name : {"Unknown", "Apply:x", "AddFilterX:f:1"}) EXPECT_FALSE(filters.GetFunctor(name)) << name;
    EXPECT_EQ(Id(filters, "Other:f"), "-");
    EXPECT_EQ(Real(filters, "Other:f:1"), -1);
}

TEST(FilterDataProviderTest, RemovingAllAppliesEveryFilterAndOneValueDropsItsIdAndOneText) {
    const auto filtersHeld = tm::make_shared<orb::FilterDataProvider>();
    orb::FilterDataProvider& filters = *filtersHeld;
    // Removing with All also applies: g gets its result of 2 below although Apply was never run.
    RunAll(filters, {"AddFilter:f:1:One", "AddFilter:g:2:Two", "RemoveFilter:f:All"});
    EXPECT_EQ(Id(filters, "FilterResult:f"), "");
    EXPECT_EQ(Id(filters, "FilterResult:g"), "2");
    EXPECT_TRUE(filters.GetPendingIds().count(tm::CStringA("g")));

    // The same id with two texts: both ids go, one text stays.
    RunAll(filters, {"AddFilter:h:7:Seven", "AddFilter:h:7:Sieben", "RemoveFilter:h:7:Seven"});
    EXPECT_EQ(Real(filters, "IsFiltered:h:7"), 0);
    // The entry itself goes with its last id, rather than staying as an empty list.
    EXPECT_FALSE(filters.GetPendingIds().count(tm::CStringA("h")));
    ASSERT_EQ(filters.GetPendingTexts().at(tm::CStringA("h")).size(), 1u);
    EXPECT_EQ(filters.GetPendingTexts().at(tm::CStringA("h"))[0], tm::CString(u"Sieben"));
    RunAll(filters, {"Apply"});
    // The provider text is made of pairs of id and text, so a text left without an id yields
    // nothing there, though it still shows in the plain text result.
    EXPECT_EQ(Id(filters, "FilterResult:Provider:h"), "");
    EXPECT_EQ(Text(filters, "FilterResult:h"), "Sieben");
    // Removing from a filter that has nothing pending changes nothing.
    RunAll(filters, {"RemoveFilter:none:1:x"});
    EXPECT_FALSE(filters.GetPendingIds().count(tm::CStringA("none")));
}

TEST(FilterDataProviderTest, DateGivesFromAndToAndTheProviderTextRestoresAFilter) {
    const auto filtersHeld = tm::make_shared<orb::FilterDataProvider>();
    orb::FilterDataProvider& filters = *filtersHeld;
    RunAll(filters, {"AddFilter:date:2024-01-01:1 Jan", "AddFilter:date:2024-02-01:1 Feb", "Apply"});
    EXPECT_EQ(Id(filters, "FilterResult:date:from"), "2024-01-01");
    EXPECT_EQ(Id(filters, "FilterResult:date:to"), "2024-02-01");
    EXPECT_EQ(Id(filters, "FilterResult:date"), "2024-01-01,2024-02-01");
    // Exactly two dates are shown as a range with a dash. A third brings back the comma list, and
    // from then on "from" gives all the ids instead of the first.
    EXPECT_EQ(Text(filters, "FilterResult:date"), "1 Jan - 1 Feb");
    // Apply leaves the pending choices in place, so this date joins the earlier two and makes
    // three.
    RunAll(filters, {"AddFilter:date:2024-03-01:1 Mar", "Apply"});
    EXPECT_EQ(Text(filters, "FilterResult:date"), "1 Jan, 1 Feb, 1 Mar");
    EXPECT_EQ(Id(filters, "FilterResult:date:from"), "2024-01-01,2024-02-01,2024-03-01");

    // Covers a non-ASCII letter, a colon inside the text and an empty text, since each must
    // survive being saved and restored.
    RunAll(filters, {"AddFilter:f:1:Caf\xC3\xA9", "AddFilter:f:2:a:b", "AddFilter:f:3:", "Apply"});
    const std::string saved = Id(filters, "FilterResult:Provider:f");
    EXPECT_EQ(saved, "(1:Caf\xC3\xA9):(2:a:b):(3:)");
    const auto restoredHeld = tm::make_shared<orb::FilterDataProvider>();
    orb::FilterDataProvider& restored = *restoredHeld;
    // The joined string is a temporary, but it lives until the end of this full expression and so
    // outlasts the RunAll call that reads its characters.
    RunAll(restored, {("AddFilters:f:" + saved).c_str(), "Apply"});
    EXPECT_EQ(Id(restored, "FilterResult:f"), "1,2,3");
    // The trailing separator is right: the third text is empty and is still joined.
    EXPECT_EQ(Text(restored, "FilterResult:f"), "Caf\xC3\xA9, a:b, ");
    EXPECT_EQ(Id(restored, "FilterResult:Provider:f"), saved);
}

TEST(FilterDataProviderTest, BracketsInIdsOrTextsStayOutOfTheProviderText) {
    LogCapture log;
    const auto filtersHeld = tm::make_shared<orb::FilterDataProvider>();
    orb::FilterDataProvider& filters = *filtersHeld;
    // The second name splits at its colons into the id "x))" and the text "(y:Bad". The fourth has
    // a clean id but a bracket in its text, so both sides of a pair are tried.
    RunAll(filters, {"AddFilter:f:1:One", "AddFilter:f:x)):(y:Bad", "AddFilter:f:2:Two", "AddFilter:f:3:T)", "Apply"});
    EXPECT_EQ(Id(filters, "FilterResult:Provider:f"), "(1:One):(2:Two)");
    // The plain id list still has all four ids; only the bracketed provider text leaves pairs out.
    EXPECT_EQ(Id(filters, "FilterResult:f"), "1,x)),2,3");
    EXPECT_TRUE(log.Contains("W: FilterDataProvider: left out of a request path: x))"));
    EXPECT_TRUE(log.Contains("W: FilterDataProvider: left out of a request path: T)"));
}

TEST(QuickFiltersTest, ToggleCountAndProvider) {
    const auto quickHeld = tm::make_shared<orb::QuickFiltersDP>();
    orb::QuickFiltersDP& quick = *quickHeld;
    // With nothing enabled there is no answer at all, even though a start path was given.
    EXPECT_EQ(Id(quick, "Provider:p", "path"), "-");
    // The second toggle of c switches it off again. b is enabled before a, yet the provider text
    // lists them as a,b.
    RunAll(quick, {"ToggleEnabled:b", "ToggleEnabled:a", "ToggleEnabled:c", "ToggleEnabled:c"});
    EXPECT_EQ(Real(quick, "Count"), 2);
    EXPECT_EQ(Real(quick, "IsEnabled:a"), 1);
    EXPECT_EQ(Real(quick, "IsEnabled:c"), 0);
    EXPECT_EQ(Id(quick, "Provider:p", "path"), "path:(p:a,b)");
    RunAll(quick, {"Reset"});
    EXPECT_EQ(Real(quick, "Count"), 0);
    EXPECT_FALSE(quick.GetFunctor("Toggle:a"));

    LogCapture log;
    RunAll(quick, {"ToggleEnabled:a", "ToggleEnabled:b),(c"});
    EXPECT_EQ(Id(quick, "Provider:p", "path"), "path:(p:a)");
    // A bracket in the parameter name itself spoils the whole group, so the lookup fails instead
    // of dropping single ids.
    EXPECT_EQ(Id(quick, "Provider:p)", "path"), "-");
    EXPECT_TRUE(log.Contains("W: QuickFiltersDP: left out of a request path: b),(c"));
    EXPECT_TRUE(log.Contains("W: QuickFiltersDP: left out of a request path: p)"));
}

TEST(CollectionFiltersTest, PrefixesRouteToEachPartAndTheRequestTextListsAppliedFilters) {
    const auto held = tm::make_shared<orb::CollectionFiltersDP>("movies");
    orb::CollectionFiltersDP& collection = *held;
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int32_t has = -1;
    EXPECT_TRUE(collection.GetInt("HasQuickFilters", has));
    EXPECT_EQ(has, 0);
    EXPECT_TRUE(collection.GetInt("HasDropdownFilters", has));
    EXPECT_EQ(has, 0);
    // With no filter applied the path comes back unchanged and the lookup succeeds, unlike the
    // quick filters' Provider, which gives no answer.
    EXPECT_EQ(Id(collection, "DropdownFilters:FilterResultProvider", "p"), "p");

    RunAll(collection, {"DropdownFilters:AddFilter:genre,main:1:Drama", "DropdownFilters:AddFilter:genre,main:2:Comedy",
                     "DropdownFilters:AddFilter:country:de:Germany", "QuickFilters:ToggleEnabled:hd"});
    EXPECT_EQ(Real(collection, "DropdownFilters:IsFiltered:country:de"), 1);
    // HasFiltersFor and HasDropdownFilters look at applied filters only, so the pending country
    // does not count until Apply.
    EXPECT_EQ(Real(collection, "HasFiltersFor:country"), 0);
    EXPECT_TRUE(collection.GetInt("HasDropdownFilters", has));
    EXPECT_EQ(has, 0);
    RunAll(collection, {"DropdownFilters:Apply"});
    EXPECT_EQ(Real(collection, "HasFiltersFor:country"), 1);
    EXPECT_EQ(Real(collection, "QuickFilters:Count"), 1);
    EXPECT_TRUE(collection.GetInt("HasQuickFilters", has));
    EXPECT_EQ(has, 1);
    // Each applied filter becomes one add_parameter group. Only the part of its name before the
    // comma is used, so "genre,main" gives filter[genre], and country comes first although it was
    // added last.
    EXPECT_EQ(Id(collection, "DropdownFilters:FilterResultProvider", "p"),
              "p:(add_parameter:(filter[country]:de)):(add_parameter:(filter[genre]:1,2))");
    EXPECT_EQ(Id(collection, "DropdownFilters:FilterResult:country"), "de");
    EXPECT_EQ(Text(collection, "DropdownFilters:FilterResult:genre,main"), "Drama, Comedy");
    EXPECT_EQ(Id(collection, "QuickFilters:Provider:q", "p"), "p:(q:hd)");
    EXPECT_EQ(Id(collection, "Other:Provider:q"), "-");
    EXPECT_FALSE(collection.GetFunctor("Other:Reset"));

    // Empties both parts at once, applied dropdown filters included, since the path below is bare
    // again without an Apply.
    RunAll(collection, {"Clear"});
    EXPECT_EQ(Real(collection, "QuickFilters:Count"), 0);
    EXPECT_EQ(Real(collection, "DropdownFilters:IsFiltered:country:de"), 0);
    EXPECT_EQ(Id(collection, "DropdownFilters:FilterResultProvider", "p"), "p");

    LogCapture log;
    RunAll(collection, {"DropdownFilters:AddFilter:genre)):1:A", "DropdownFilters:AddFilter:year:1)):(x:B",
                     "DropdownFilters:AddFilter:year:2000:C", "DropdownFilters:Apply"});
    // The filter with the bad name is dropped whole, while year loses only the id "1))" and keeps
    // 2000. The leading colon follows an empty start path.
    EXPECT_EQ(Id(collection, "DropdownFilters:FilterResultProvider"), ":(add_parameter:(filter[year]:2000))");
    EXPECT_TRUE(log.Contains("W: CollectionFiltersDP: left out of a request path: genre))"));
    EXPECT_TRUE(log.Contains("W: CollectionFiltersDP: left out of a request path: 1))"));
}

TEST(CollectionFiltersTest, TheServiceKeepsTheLastCollectionsFilters) {
    HaldenServiceKit kit;
    const tm::shared_ptr<orb::HaldenService> service = kit.Create();
    const Provider movies = service->GetItem("CollectionFilters:movies");
    ASSERT_TRUE(movies);
    EXPECT_EQ(Str(movies->GetClassName()), "CollectionFiltersDP");
    EXPECT_EQ(service->GetItem("CollectionFilters:movies"), movies);
    RunAll(*movies, {"QuickFilters:ToggleEnabled:hd"});

    // The service holds one collection at a time, so asking for series displaces movies.
    const Provider series = service->GetItem("CollectionFilters:series");
    EXPECT_NE(series, movies);
    const Provider again = service->GetItem("CollectionFilters:movies");
    // The test still owns the first object, so a new one cannot have the same address and the
    // comparison is reliable.
    EXPECT_NE(again, movies);
    EXPECT_EQ(Real(*again, "QuickFilters:Count"), 0);

    // Only the kept collection's name forgets it.
    service->GetFunctor("ResetGlobalFiltersState:series")();
    EXPECT_EQ(service->GetItem("CollectionFilters:movies"), again);
    service->GetFunctor("ResetGlobalFiltersState:movies")();
    EXPECT_NE(service->GetItem("CollectionFilters:movies"), again);
}

}  // namespace
}  // namespace mirel
