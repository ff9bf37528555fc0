// Plans, prices and subscriptions: the phase and the product to advertise,
// the offer texts, products still to buy, add-ons, and subscription checks.
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"
#include "DataProvider/Calculator.h"
#include "DataProvider/SceneDataProvider.h"
#include "Protocols/Halden/CalculatorFunctions.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ServiceCalculator.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using Provider = tm::shared_ptr<tm::SceneDataProvider>;
using Iterator = tm::shared_ptr<tm::SceneDataIterator>;

// Checks which phase, product or offer text is picked from plans, and how subscriptions, add-ons
// and promotions narrow a list. Phase, Plan and Product build JSON from the inside out, and
// Catalogue joins their results into named products and lists that the pricing tests share.
// Functions without arguments read the current data source, so EvalOn points it at one member
// first; the others receive their list through FindItem. Id and Ids reduce results to ids, which
// is why equal prices carry different ids in the data.
std::string S(const tm::CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }
constexpr auto Ids = &ServiceCalculator::Ids;

// The "id" of a single-item result; "null" for none.
std::string Id(const tm::variant& item) {
    // A variant without a provider must read as "null", so that "nothing found" differs from an
    // item whose id is empty.
    const Provider provider = tm::variant_cast<Provider>(item);
    if (!provider) return "null";
    tm::CStringA id;
    provider->FindStringId("id", id);
    return S(id);
}

// The expression evaluated with the member at `path` of the JSON object as its data source.
tm::variant EvalOn(const ServiceCalculator& calc, const char* path, const char* expression) {
    // This pointer holds the item until the evaluation has returned; the calculator is given only
    // a weak pointer to it.
    const Provider source = calc.data->FindItem(path);
    EXPECT_TRUE(source) << path;
    return tm::Calculate(calc.calculator, tm::weak_ptr<tm::DataSource>(source.get()), expression);
}

// A phase: "<type> <price>" (evergreen) or "trial <days>", with its id.
std::string Phase(const char* id, const char* type, int value) {
    // The object is left open here and closed by either branch. Phase("t", "trial", 7) gets a
    // duration of 7 days and no billing, while Phase("a", "evergreen", 500) gets a price of 500
    // for one month.
    const std::string head = std::string(R"({"id": ")") + id + R"(", "type": ")" + type + "\"";
    if (std::string(type) == "trial") return head + R"(, "duration": {"value": )" + std::to_string(value) +
                                             R"(, "unit": "days"}})";
    return head + R"(, "billing": {"price": {"value": )" + std::to_string(value) +
           R"(, "currency": "EUR", "formatted": "EUR )" + std::to_string(value) +
           R"("}}, "access_period": {"value": 1, "unit": "months"}})";
}

// The eligible type is passed separately from the phases, so a plan can contain a trial phase
// without starting with it.
std::string Plan(const char* eligible, const std::vector<std::string>& phases) {
    std::string text = std::string(R"({"eligible_phase": {"type": ")") + eligible + R"("}, "phases": [)";
    for (size_t i = 0; i < phases.size(); ++i) text += (i ? "," : "") + phases[i];
    return text + "]}";
}

std::string Product(const char* id, const std::vector<std::string>& plans) {
    std::string text = std::string(R"({"id": ")") + id + R"(", "plans": [)";
    for (size_t i = 0; i < plans.size(); ++i) text += (i ? "," : "") + plans[i];
    return text + "]}";
}

std::string Catalogue() {
    // The two plans cost the same and differ only in their phase ids "a" and "b", which shows
    // whether the first or the last of equals is taken.
    const std::string evergreen500a = Plan("evergreen", {Phase("a", "evergreen", 500)});
    const std::string evergreen500b = Plan("evergreen", {Phase("b", "evergreen", 500)});
    const std::string trialPlan = Plan("trial", {Phase("t", "trial", 7), Phase("t-after", "evergreen", 900)});
    // The trial phase is present, but the eligible type is evergreen, so the trial must not be
    // offered.
    const std::string lockedTrial = Plan("evergreen", {Phase("no-trial", "trial", 7), Phase("c", "evergreen", 650)});
    return std::string(R"({"twoEvergreen": )") + Product("two", {evergreen500a, evergreen500b}) +
           R"(, "oneEvergreen": )" + Product("one", {Plan("evergreen", {Phase("a", "evergreen", 499)})}) +
           R"(, "withTrial": )" + Product("trial", {evergreen500a, trialPlan}) +
           R"(, "lockedTrial": )" + Product("locked", {lockedTrial, evergreen500a}) +
           R"(, "empty": {"plans": []}, "bare": {"id": "bare"})" +
           R"(, "tied": [)" + Product("p1", {evergreen500a}) + "," + Product("p2", {evergreen500b}) + "]" +
           R"(, "trials": [)" + Product("cheap", {Plan("evergreen", {Phase("x", "evergreen", 100)})}) + "," +
           Product("t1", {trialPlan}) + "," + Product("t2", {trialPlan}) + "]" +
           R"(, "unpriced": [)" + Product("none", {}) + "," + Product("p1", {evergreen500a}) + "," +
           Product("p3", {Plan("evergreen", {Phase("y", "promo", 1)})}) + "]" +
           R"(, "rentOne": )" +
           Product("r1", {Plan("evergreen", {Phase("r-a", "evergreen", 300), Phase("r-b", "evergreen", 200)})}) +
           R"(, "rentTwo": )" + Product("r2", {evergreen500a, Plan("evergreen", {Phase("r-c", "evergreen", 200)})}) +
           R"(, "brokenPhase": )" + Product("broken", {R"({"phases": [{"billing": {}}]})"}) + "}";
}

// A plan whose eligible phase is a trial decides for "Trial". Otherwise a single plan gives
// "NonTrial", and several plans, or none at all, give "MinPrice". The locked product has two plans
// and a trial phase that is not eligible, so it ends at "MinPrice".
TEST(CalculatorPlansTest, SubscriptionPlanIdByTheEligiblePhases) {
    ServiceCalculator calc(Catalogue().c_str());
    const struct {
        const char* product;
        const char* id;
    } cases[] = {
        {"twoEvergreen", "MinPrice"}, {"oneEvergreen", "NonTrial"}, {"withTrial", "Trial"},
        {"lockedTrial", "MinPrice"},  {"empty", "MinPrice"},        {"bare", "MinPrice"},  // no "plans" at all
    };
    for (const auto& c : cases) {
        const tm::variant id = EvalOn(calc, c.product, "GetHaldenSubscriptionPlanId()");
        EXPECT_EQ(id.GetType(), tm::TypeOf<tm::CStringA>()) << c.product;
        EXPECT_EQ(S(id.ToCStringA()), c.id) << c.product;
    }
}

// Prices are compared phase by phase, not plan by plan: the one plan of rentOne holds 300 and 200,
// and its second phase wins. A missing or empty list of plans gives a null item, not a failure.
TEST(CalculatorPlansTest, CheapestAndTrialPhases) {
    ServiceCalculator calc(Catalogue().c_str());
    EXPECT_EQ(Id(EvalOn(calc, "twoEvergreen", "GetMinPlanPrice()")), "a");  // the first of equal prices
    EXPECT_EQ(Id(EvalOn(calc, "withTrial", "GetMinPlanPrice()")), "a");     // trials do not compete
    EXPECT_EQ(Id(EvalOn(calc, "rentOne:plans", "GetMinPlanPrice()")), "r-b");  // a list is its own plans
    EXPECT_EQ(Id(EvalOn(calc, "empty", "GetMinPlanPrice()")), "null");
    EXPECT_EQ(Id(EvalOn(calc, "bare", "GetMinPlanPrice()")), "null");

    // The eligible trial is preferred to plan "a" at 500, although the evergreen phase after it
    // costs 900.
    EXPECT_EQ(Id(EvalOn(calc, "withTrial:plans", "GetMinPlanPriceWithTrial()")), "t");
    // A trial phase counts only where the plan starts with a trial.
    EXPECT_EQ(Id(EvalOn(calc, "lockedTrial:plans", "GetMinPlanPriceWithTrial()")), "a");
    EXPECT_EQ(Id(EvalOn(calc, "empty:plans", "GetMinPlanPriceWithTrial()")), "null");
    EXPECT_EQ(Id(EvalOn(calc, "bare", "GetMinPlanPriceWithTrial()")), "null");

    LogCapture log;
    // The phase has "billing" but no "type", and one such phase makes the whole result empty.
    EXPECT_TRUE(EvalOn(calc, "brokenPhase", "GetMinPlanPrice()").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: CStringA value not found: type"));
}

// Equal prices go to the last product here, while among the phases of one product the first is
// kept. In "unpriced" the promo phase of p3 costs only 1, yet p1 at 500 stays, because only
// evergreen prices are compared.
TEST(CalculatorPlansTest, AdvertisedProduct) {
    ServiceCalculator calc(Catalogue().c_str());
    const struct {
        const char* list;
        const char* product;
    } cases[] = {
        {"tied", "p2"},      // the last of equal prices
        {"trials", "t1"},    // the first trial, over the cheaper product before it
        {"unpriced", "p1"},  // products without an evergreen price never displace a priced one
        {"missing", "null"},
    };
    for (const auto& c : cases) {
        const std::string expression = std::string("GetMinPlanPriceProducts(FindItem('") + c.list + "'))";
        EXPECT_EQ(Id(calc.Eval(expression.c_str())), c.product) << c.list;
    }
}

// Stored prices are in hundredths: 499 is written "4.99" and 500 as "5", without decimals. The
// access period of one month supplies the "/month" part, and a second plan adds the "from".
TEST(CalculatorPlansTest, OfferTexts) {
    ServiceCalculator calc(Catalogue().c_str());
    // Each line maps a key to its translation. Units are looked up with a plural form, so 7 days
    // use "days_many" and 1 month uses "months_one".
    calc.Translations(
        "From {0}|from {0}\nFirst {0} for free|first {0} free\nEUR|\xE2\x82\xAC\nmonths_one|month\n"
        "days_many|days\n");
    const struct {
        const char* product;
        const char* text;
    } cases[] = {
        {"oneEvergreen", "4.99 \xE2\x82\xAC/month"},
        {"twoEvergreen", "from 5\xE2\x82\xAC/month"},  // no blank before the currency
        {"withTrial", "first 7 days free"},
        {"empty", ""},
        {"bare", ""},
    };
    for (const auto& c : cases) {
        const tm::variant text = EvalOn(calc, c.product, "GetPrettyPlanText()");
        // The type is checked as well because a product without plans must still give a wide
        // string, only an empty one.
        EXPECT_EQ(text.GetType(), tm::TypeOf<tm::CString>()) << c.product;
        EXPECT_EQ(S(text.ToCStringA()), c.text) << c.product;
    }

    // The rent text takes the price's "formatted" text as it stands, so "EUR" is not translated
    // here. Only the number of plans brings in "from": rentOne has two phases but one plan,
    // rentTwo has two plans.
    EXPECT_EQ(calc.Text("GetPrettyRentPlanText(FindItem('rentOne:plans'))"), "EUR 200");
    EXPECT_EQ(calc.Text("GetPrettyRentPlanText(FindItem('rentTwo:plans'))"), "from EUR 200");
    EXPECT_EQ(calc.Text("GetPrettyRentPlanText(FindItem('empty:plans'))"), "");
    const tm::variant none = calc.Eval("GetPrettyRentPlanText(FindItem('missing'))");
    EXPECT_EQ(none.GetType(), tm::TypeOf<tm::CString>());
    EXPECT_EQ(S(none.ToCStringA()), "");

    // Every "{0}" of the translation stands for the price; the rest is text, '%' included.
    calc.Translations("From {0}|{0} or more (%d%S), {0}\n");
    EXPECT_EQ(S(tm::CStringA::FromWide(orb::FormatFromPrice(u"9", true))), "9 or more (%d%S), 9");
    // With false the translation is not used at all and the price comes back unchanged.
    EXPECT_EQ(S(tm::CStringA::FromWide(orb::FormatFromPrice(u"9", false))), "9");
}

// A single entry gets "from" only if its count is above 1, so 3 gives "from 10" and 1 gives "10".
// Several entries get it without regard to the lowest one's count. In "several" the entry without
// a value is passed over, and of the two at 700 the first supplies the text "7".
TEST(CalculatorPlansTest, LowestOfBestPrices) {
    ServiceCalculator calc(R"({
        "three": [{"billing_price": {"money": {"value": 1000, "formatted": "10"}}, "count": 3}],
        "one": [{"billing_price": {"money": {"value": 1000, "formatted": "10"}}, "count": 1}],
        "several": [{"billing_price": {"money": {"value": 900, "formatted": "9"}}, "count": 1},
                    {"billing_price": {"money": {"formatted": "none"}}},
                    {"billing_price": {"money": {"value": 700, "formatted": "7"}}},
                    {"billing_price": {"money": {"value": 700, "formatted": "7.00"}}}],
        "uncounted": [{"billing_price": {"money": {"value": 1, "formatted": "0.01"}}}],
        "empty": []
    })");
    calc.Translations("From {0}|from {0}\n");
    const struct {
        const char* list;
        const char* text;
    } cases[] = {
        {"three", "from 10"}, {"one", "10"}, {"several", "from 7"}, {"empty", ""}, {"missing", ""},
    };
    for (const auto& c : cases) {
        const std::string expression = std::string("GetMinBestPricesText(FindItem('") + c.list + "'))";
        const tm::variant text = calc.Eval(expression.c_str());
        EXPECT_EQ(text.GetType(), tm::TypeOf<tm::CString>()) << c.list;
        EXPECT_EQ(S(text.ToCStringA()), c.text) << c.list;
    }
    LogCapture log;
    // A lone entry has to carry a count. The entries of "several" that lack one cause no failure.
    EXPECT_TRUE(calc.Eval("GetMinBestPricesText(FindItem('uncounted'))").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: Int value not found: count"));
}

// Every list has entries with something left out: p4 has no plans, the last product and the last
// add-on have no id, s1 has no plan id, and s3 has no product.
constexpr const char* kShop = R"({
    "products": [{"id": "p1", "plans": [{}]}, {"id": "p2", "plans": [{}]}, {"id": "p3", "plans": [{}]},
                 {"id": "p4", "plans": []}, {"plans": [{}]}],
    "subscriptions": [{"id": "s1", "plan": {"product": {"id": "p1"}}},
                      {"id": "s2", "plan": {"id": "pl2", "product": {"id": "p2"}}},
                      {"id": "s3", "plan": {"id": "pl3"}}],
    "addons": [{"id": "p2"}, {"id": "a1", "plans": [{}]}, {"plans": [{}]}],
    "none": []
})";

// The product check answers yes or no, but the plan check returns the id of the subscription
// found. They also treat a missing id differently: an empty plan id matches s1, whereas an empty
// product id does not match s3.
TEST(CalculatorPlansTest, SubscriptionsToProductsAndPlans) {
    ServiceCalculator calc(kShop);
    const struct {
        const char* expression;
        const char* text;
    } cases[] = {
        {"IsSubscribedOnProduct(FindItem('subscriptions'), 'p2')", "1"},
        {"IsSubscribedOnProduct(FindItem('subscriptions'), 'p3')", "0"},
        {"IsSubscribedOnProduct(FindItem('subscriptions'), '')", "0"},
        {"IsSubscribedOnProduct(FindItem('missing'), 'p1')", "0"},
        {"IsSubscribedOnPlan(FindItem('subscriptions'), '')", "s1"},  // the first without "plan:id"
        {"IsSubscribedOnPlan(FindItem('subscriptions'), 'pl3')", "s3"},
        {"IsSubscribedOnPlan(FindItem('subscriptions'), 'pl9')", ""},
        {"IsSubscribedOnPlan(FindItem('missing'), 'pl3')", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(calc.Text(c.expression), c.text) << c.expression;
    // calc.Text shows "1" and "0", so the type is needed to tell a bool from a number.
    EXPECT_EQ(calc.Eval("IsSubscribedOnProduct(FindItem('subscriptions'), 'p2')").GetType(), tm::TypeOf<bool>());

    LogCapture log;
    EXPECT_TRUE(calc.Eval("IsSubscribedOnPlan(FindItem('subscriptions'), 3)").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: Variant cannot be casted from: "));
    log.Clear();
    // The message names the type that was wanted, which tells this failure from a wrong second
    // argument.
    EXPECT_TRUE(calc.Eval("IsSubscribedOnProduct('subscriptions', 'p2')").IsEmpty());
    EXPECT_TRUE(log.ContainsText(", to: class tm::shared_ptr<class tm::SceneDataProvider>"));
}

// p1 and p2 are subscribed, p4 has no plans and the last product has no id, which leaves p3.
// Merging drops p4 and the entries without an id in the same way, and a1 gains the type Product.
TEST(CalculatorPlansTest, ProductsStillToBuyAndAddons) {
    ServiceCalculator calc(kShop);
    EXPECT_EQ(Ids(calc.Eval("GetHaldenAvailableSubscriptions(FindItem('products'), FindItem('subscriptions'))")),
              (std::vector<std::string>{"p3"}));
    // An add-on without plans still removes its product; add-ons come first.
    EXPECT_EQ(Ids(calc.Eval("MergeAddonProducts(FindItem('products'), FindItem('addons'))")),
              (std::vector<std::string>{"a1:Product", "p1", "p3"}));
    // Without products there is nothing to merge into, so the add-ons do not appear on their own.
    EXPECT_EQ(Ids(calc.Eval("MergeAddonProducts(FindItem('missing'), FindItem('addons'))")),
              std::vector<std::string>{});
    const tm::variant none = calc.Eval("GetHaldenAvailableSubscriptions(FindItem('missing'), FindItem('none'))");
    // The null result still carries the provider type, so a caller can cast it.
    EXPECT_EQ(none.GetType(), tm::TypeOf<Provider>());
    EXPECT_FALSE(tm::variant_cast<Provider>(none));

    // Without subscriptions or add-ons the products argument itself comes back.
    const tm::variant products(calc.Item("products"));
    const tm::variant empty(calc.Item("none"));
    const tm::variant null{Provider()};
    // An empty list and a null provider must act alike. Comparing raw pointers proves that no new
    // list is built, so on this path the products come back unfiltered, p4 without plans included.
    for (const tm::variant& other : {empty, null}) {
        EXPECT_EQ(tm::variant_cast<Provider>(calc.Call("GetHaldenAvailableSubscriptions", {products, other})).get(),
                  tm::variant_cast<Provider>(products).get());
        EXPECT_EQ(tm::variant_cast<Provider>(calc.Call("MergeAddonProducts", {products, other})).get(),
                  tm::variant_cast<Provider>(products).get());
    }
    // So do products without items, whatever the subscriptions.
    EXPECT_EQ(tm::variant_cast<Provider>(
                  calc.Call("GetHaldenAvailableSubscriptions", {empty, tm::variant(calc.Item("subscriptions"))}))
                  .get(),
              tm::variant_cast<Provider>(empty).get());
}

// pl1 names X in two promo phases and in one evergreen phase, and pl4 has no phases. "phases" has
// two matches for X with a phase without promos between them, so that a search must step over it.
constexpr const char* kPromos = R"({
    "plans": [
        {"id": "pl1", "phases": [{"type": "promo", "promos": [{"id": "X"}]},
                                 {"type": "evergreen", "promos": [{"id": "X"}]},
                                 {"type": "promo", "promos": [{"id": "Y"}, {"id": "X"}]}]},
        {"id": "pl2", "phases": [{"type": "evergreen", "promos": [{"id": "X"}]}]},
        {"id": "pl3", "phases": [{"type": "promo", "promos": [{"id": "Y"}, {}]}]},
        {"id": "pl4"}
    ],
    "phases": [{"id": "ph1", "promos": [{"id": "Y"}]}, {"id": "ph2", "promos": [{"id": "X"}]},
               {"id": "ph3"}, {"id": "ph4", "promos": [{"id": "X"}]}],
    "broken": [{"id": "b1", "promos": [{"name": "no id"}]}]
})";

// Only phases of type "promo" count when plans are filtered, so pl2 is left out for X, and pl1
// appears twice instead of three times. The promotion without an id in pl3 is passed over there.
// FindPromoPhaseByPromoId is stricter: it fails on such an entry. It does not need a "type", which
// the phases in this list lack.
TEST(CalculatorPlansTest, PromotionsByTheirId) {
    ServiceCalculator calc(kPromos);
    // Listed once for every promo phase that names the promotion.
    EXPECT_EQ(Ids(calc.Eval("FilterPromoPlansByPromoId(FindItem('plans'), 'X')")),
              (std::vector<std::string>{"pl1", "pl1"}));
    EXPECT_EQ(Ids(calc.Eval("FilterPromoPlansByPromoId(FindItem('plans'), 'Y')")),
              (std::vector<std::string>{"pl1", "pl3"}));
    EXPECT_EQ(Ids(calc.Eval("FilterPromoPlansByPromoId(FindItem('missing'), 'X')")), std::vector<std::string>{});

    // The iterator is walked from where it stands and left on the phase found.
    const Iterator phases = calc.data->FindItemsIterator("phases");
    // The variant shares the iterator with the local pointer, so steps made inside the function
    // can be seen through "phases".
    const tm::variant iterator(phases);
    EXPECT_EQ(Id(calc.Call("FindPromoPhaseByPromoId", {iterator, tm::variant(tm::CStringA("X"))})), "ph2");
    EXPECT_EQ(Id(tm::variant(phases->GetItem(""))), "ph2");
    // The current phase is examined before any step, so asking again gives ph2 once more.
    EXPECT_EQ(Id(calc.Call("FindPromoPhaseByPromoId", {iterator, tm::variant(tm::CStringA("X"))})), "ph2");
    // The caller has to step past a match to reach the next one.
    phases->Next();
    EXPECT_EQ(Id(calc.Call("FindPromoPhaseByPromoId", {iterator, tm::variant(tm::CStringA("X"))})), "ph4");
    // ph1 names Y but lies behind the iterator, which is not rewound. The search therefore runs
    // off the end and leaves the iterator invalid.
    EXPECT_EQ(Id(calc.Call("FindPromoPhaseByPromoId", {iterator, tm::variant(tm::CStringA("Y"))})), "null");
    EXPECT_FALSE(phases->IsValid());
    EXPECT_EQ(Id(calc.Call("FindPromoPhaseByPromoId", {tm::variant(Iterator()), tm::variant(tm::CStringA("X"))})),
              "null");

    LogCapture log;
    // A promotion without an id fails the check and gives an empty variant, while a search that
    // finds nothing gives a null item.
    EXPECT_TRUE(calc.Eval("FindPromoPhaseByPromoId(FindItemsIterator('broken'), 'X')").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: CStringA value not found: id"));
    log.Clear();
    // A list provider is not an iterator.
    EXPECT_TRUE(calc.Eval("FindPromoPhaseByPromoId(FindItem('phases'), 'X')").IsEmpty());
    EXPECT_TRUE(log.ContainsText("TMCHECKM: Variant cannot be casted from: "));
}

}  // namespace
}  // namespace mirel
