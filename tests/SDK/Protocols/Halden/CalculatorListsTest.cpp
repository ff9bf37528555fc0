// List functions: filters, retyping, reversal, block removal, the value after
// the current one, and ids joined for requests.
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"
#include "DataProvider/SceneDataProvider.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ServiceCalculator.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using Provider = tm::shared_ptr<tm::SceneDataProvider>;

// Runs the list functions over one shared JSON object, kLists, and compares the resulting lists in
// the short text form made by Ids. Most expressions fetch a list with FindItem and pass it on, so
// a path that does not exist tests how a function treats a null provider. That treatment differs:
// some functions give an empty variant, others a typed null provider or an empty text, and one
// fails a check. Tests of failures look for the logged message as well as the empty result.
std::string S(const tm::CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }
// Each item is shown as its id, followed by ':' and its type if it has one; a position that holds
// no object appears as an empty text.
constexpr auto Ids = &ServiceCalculator::Ids;

using Texts = std::vector<std::string>;

// The gaps are deliberate test data: "x" has no kind, "c2" no poster, the third of "values" no
// name, the second of "watch" no id, and "r4" no "allowed".
constexpr const char* kLists = R"({
    "media": [{"id": "m1", "kind": "movie"}, {"id": "s1", "kind": "series"}, {"id": "e1", "kind": "episode"},
              {"id": "x"}, {"id": "m2", "kind": "movie"}],
    "cards": [{"id": "c1", "poster": {"id": "p1"}}, {"id": "c2"}, {"id": "c3", "poster": {"id": "p3"}}],
    "values": [{"name": "a"}, {"name": "b"}, {"title": "no name"}, {"name": "c"}],
    "watch": [{"id": "1"}, {"title": "no id"}, {"id": "3"}],
    "series": {"seasons": [{"id": "s1"}, {"id": "s2"}]},
    "film": {"id": "f"},
    "access": [{"allowed": 1, "resource": {"id": "r1"}}, {"allowed": 0, "resource": {"id": "r2"}},
               {"allowed": true, "resource": {"id": "r3"}}, {"resource": {"id": "r4"}}],
    "blocks": [{"id": "b1", "object": "banner"}, {"id": "b2", "object": "movie"}, {"id": "b3", "object": "banner"}],
    "untyped": [{"id": "u1"}, {"id": "u2", "object": "movie"}],
    "mixed": [{"id": "a"}, 7, {"id": "b"}],
    "products": [{"id": "p1", "plans": [{}]}],
    "addons": [{"id": "a1", "plans": [{}]}]
})";

// The wanted values are written either as one bare word or as '(a:b)'. They must match whole, so
// 'movi' finds nothing, and an empty set or empty text does not match the item without a kind
// either. Taking ':poster' from the cards leaves out c2, which has none.
TEST(CalculatorListsTest, FilterByValuesAtAPath) {
    ServiceCalculator calc(kLists);
    const struct {
        const char* expression;
        Texts items;
    } cases[] = {
        {"FilterIteratorBy(FindItem('media'), 'kind', '(movie:series)')", {"m1", "s1", "m2"}},
        {"FilterIteratorBy(FindItem('media'), 'kind', 'episode')", {"e1"}},
        {"FilterIteratorBy(FindItem('media'), 'kind', '()')", {}},
        {"FilterIteratorBy(FindItem('media'), 'kind', '')", {}},
        {"FilterIteratorBy(FindItem('media'), 'kind', 'movi')", {}},
        {"GetInnerIteratorByType(FindItem('cards'), ':poster')", {"p1", "p3"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Ids(calc.Eval(c.expression)), c.items) << c.expression;

    // Anything but a provider, or a null one, gives an empty variant rather than a failure.
    LogCapture log;
    for (const char* expression :
         {"FilterIteratorBy(5, 'kind', 'movie')", "FilterIteratorBy(FindItem('missing'), 'kind', 'movie')",
          "GetInnerIteratorByType('cards', ':poster')", "GetInnerIteratorByType(FindItem('missing'), ':poster')"}) {
        const tm::variant result = calc.Eval(expression);
        EXPECT_TRUE(result.IsEmpty()) << expression;
        // A null type tells a truly empty variant from one that holds a null provider.
        EXPECT_EQ(result.GetType(), nullptr) << expression;
    }
    // The log is not cleared between the four expressions, so this covers all of them.
    EXPECT_FALSE(log.ContainsText("TMCHECKM"));
}

// SetProviderType replaces a type that came from the item's "object", so u2 turns from Movie into
// Tile, but it leaves the Product type of a merged add-on alone.
TEST(CalculatorListsTest, TypesAreSetOnNewProxiesAndTheFirstIsMarkedOnce) {
    ServiceCalculator calc(kLists);
    // Add-ons arrive typed "Product" and keep that type.
    EXPECT_EQ(Ids(calc.Eval("SetProviderType(MergeAddonProducts(FindItem('products'), FindItem('addons')), 'Tile')")),
              (Texts{"a1:Product", "p1:Tile"}));
    EXPECT_EQ(Ids(calc.Eval("SetProviderType(FindItem('missing'), 'Tile')")), Texts{});

    // The result is kept in a variable because the calls below must work on this very list.
    const tm::variant typed = calc.CallOnData("SetProviderType", {tm::variant(calc.Item("untyped")),
                                                                  tm::variant(tm::CStringA("Tile"))});
    // The second round would show a type ending in ".first.first" if the mark were added without
    // looking for an earlier one. The same provider has to come back both times, not a copy.
    for (int i = 0; i < 2; ++i) {
        const tm::variant same = calc.CallOnData("SetFirstItemType", {typed});
        EXPECT_EQ(tm::variant_cast<Provider>(same).get(), tm::variant_cast<Provider>(typed).get());
    }
    EXPECT_EQ(Ids(typed), (Texts{"u1:Tile.first", "u2:Tile"}));
    // New lists share the items: the mark shows through a reversed copy too.
    EXPECT_EQ(Ids(calc.Call("ReverseProvider", {typed})), (Texts{"u2:Tile", "u1:Tile.first"}));

    // Untyped items and null lists are left as they are.
    EXPECT_EQ(Ids(calc.Eval("SetFirstItemType(FindItem('untyped'))")), (Texts{"u1", "u2:Movie"}));
    const tm::variant none = calc.Eval("SetFirstItemType(FindItem('missing'))");
    // Here the null list keeps its provider type, unlike the empty variant that the filters
    // return.
    EXPECT_EQ(none.GetType(), tm::TypeOf<Provider>());
    EXPECT_FALSE(tm::variant_cast<Provider>(none));
}

// RemoveBlock compares the raw "object" text, 'banner', not the type "Banner" that the item shows
// in its id text.
TEST(CalculatorListsTest, ReverseAndRemoveBlocks) {
    ServiceCalculator calc(kLists);
    const struct {
        const char* expression;
        Texts items;
    } cases[] = {
        {"ReverseProvider(FindItem('blocks'))", {"b3:Banner", "b2:Movie", "b1:Banner"}},
        {"ReverseProvider(FindItem('mixed'))", {"b", "", "a"}},  // every position, a number's too
        {"ReverseProvider(FindItem('missing'))", {}},
        {"RemoveBlock(FindItem('blocks'), 'banner')", {"b2:Movie"}},
        {"RemoveBlock(FindItem('missing'), 'banner')", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Ids(calc.Eval(c.expression)), c.items) << c.expression;

    LogCapture log;
    // The first item has no "object", and that fails the whole call; the item is neither skipped
    // nor kept.
    EXPECT_TRUE(calc.Eval("RemoveBlock(FindItem('untyped'), 'banner')").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: CStringA value not found: object"));
    log.Clear();
    EXPECT_TRUE(calc.Eval("RemoveBlock(FindItem('blocks'), 1)").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: Variant cannot be casted from: "));
}

// Only the direct neighbour counts. After "b" comes an item without a name, so the answer is empty
// and the search does not go on to "c". The last value and an unknown one give an empty text too.
TEST(CalculatorListsTest, NextValueAfterTheCurrentOne) {
    ServiceCalculator calc(kLists);
    const struct {
        const char* current;
        const char* next;
    } cases[] = {{"a", "b"}, {"b", ""}, {"c", ""}, {"x", ""}};  // after b stands an item without a name
    for (const auto& c : cases) {
        const std::string expression = std::string("GetNextStringId('values', 'name', '") + c.current + "')";
        EXPECT_EQ(calc.Text(expression.c_str()), c.next) << c.current;
    }
    // Without the nameless item in between, the same question about "b" is answered with "c".
    ServiceCalculator abc(R"({"values": [{"name": "a"}, {"name": "b"}, {"name": "c"}]})");
    EXPECT_EQ(abc.Text("GetNextStringId('values', 'name', 'b')"), "c");

    LogCapture log;
    // A list that cannot be found fails a check, whereas a value that cannot be found is an
    // ordinary empty answer.
    EXPECT_TRUE(calc.Eval("GetNextStringId('missing', 'name', 'a')").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: iterator"));
    EXPECT_TRUE(log.ContainsText("Function: orb::VGetNextStringId"));
}

// An item that yields no id still takes its place between the commas, so positions in the text
// match positions in the list. For "access", r2 is not allowed and r4 does not say, which gives
// "r1,,r3," with an empty place at the end.
TEST(CalculatorListsTest, IdsJoinedWithEmptyPlaces) {
    ServiceCalculator calc(kLists);
    const struct {
        const char* expression;
        const char* text;
    } cases[] = {
        {"GetHaldenContinueWatchIds(FindItem('watch'))", "1,,3"},
        {"GetHaldenContinueWatchIds(FindItem('missing'))", ""},
        {"GetHaldenSeasonIds(FindItem('series'))", "s1,s2"},
        {"GetHaldenSeasonIds(FindItem('film'))", ""},  // no "seasons"
        {"GetAccessAllowedIds(FindItem('access'))", "r1,,r3,"},
        {"GetAccessAllowedIds(FindItem('missing'))", ""},
    };
    for (const auto& c : cases) {
        const tm::variant text = calc.Eval(c.expression);
        // The result is typed as text even when it is empty, so a null list is no failure here.
        EXPECT_EQ(text.GetType(), tm::TypeOf<tm::CStringA>()) << c.expression;
        EXPECT_EQ(S(text.ToCStringA()), c.text) << c.expression;
    }
}

}  // namespace
}  // namespace mirel
