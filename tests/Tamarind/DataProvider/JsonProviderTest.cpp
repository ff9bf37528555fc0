/*
 * Checks how JSON text is read through the data provider interface: typed getters, items, array
 * iterators and iterators filtered by a member's text. The tests parse a literal, wrap its root in
 * a JsonProvider and ask it for values, items or iterators by name; small helpers turn the answers
 * into plain strings and ints to compare. An iterator carries a position that Next, Seek,
 * GetItem("Second") and the Walk helper all move, so the order of the expectations in the iterator
 * tests matters. Later tests check that iterators keep their array alive without the provider.
 */
#include "DataProvider/JsonProvider.h"
#include "DataProvider/SceneDataProvider.h"
#include "Serialization/Json.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm::data_provider {
namespace {

std::string Str(const TDesC8& s) { return std::string(s.Ptr(), size_t(s.Length())); }

shared_ptr<json::Value> Parse(const std::string& text) {
    json::JsonParser parser;
    // A parse failure is reported together with the text but does not stop here, because
    // EXPECT_TRUE lets the function go on and return the root.
    EXPECT_TRUE(parser.Parse(TDesC8(text.data(), int32_t(text.size())))) << text;
    return parser.GetRoot();
}

shared_ptr<JsonProvider> Provider(const std::string& text) {
    return shared_ptr<JsonProvider>(new JsonProvider(Parse(text)));
}

// The string id of the empty name on a provider, or "<none>".
std::string Id(const shared_ptr<SceneDataProvider>& provider, const char* name = "") {
    CStringA value;
    if (!provider || !provider->GetStringId(name, value)) return "<none>";
    return Str(value);
}

// The int of a name on each element the iterator walks from where it stands.
std::vector<int> Walk(SceneDataIterator& iterator, const char* name) {
    std::vector<int> out;
    // The walk uses the iterator up: it is left at the end, so a caller has to Seek(0) before
    // walking it again.
    for (; iterator.IsValid(); iterator.Next()) {
        // The -1 stays in the result for a null item or one without that int, so a gap shows up
        // instead of shortening the list.
        int32_t value = -1;
        const shared_ptr<SceneDataProvider> item = iterator.GetItem("");
        if (item) item->GetInt(name, value);
        out.push_back(value);
    }
    return out;
}

// Four tests share this sample, so a changed member also changes their expected values.
const char kSample[] = R"({"count": 3, "ratio": 2.5, "on": true, "off": false, "none": null,
    "title": "Ёлка", "big": 5000000000, "negative": -7,
    "list": ["a", "b"], "obj": {"inner": 42, "deeper": {"x": 1}}, "a": 1, "a": 2})";

TEST(JsonProvider, TypedGettersFollowTheKinds) {
    const shared_ptr<JsonProvider> p = Provider(kSample);
    // The two flags are the return values expected from GetInt and GetReal. A value field counts
    // only when its flag is true; otherwise it is filler.
    struct Row {
        const char* name;
        bool hasInt;
        int32_t intValue;
        bool hasReal;
        float realValue;
    };
    // For "big" the int keeps the low 32 bits, 5000000000 - 4294967296 = 705032704, while the real
    // still answers 5e9. Booleans and null answer as ints but not as reals.
    const Row rows[] = {
        {"count", true, 3, true, 3.0f},
        {"ratio", false, 0, true, 2.5f},  // a real is not an int
        {"on", true, 1, false, 0},
        {"off", true, 0, false, 0},
        {"none", true, 0, false, 0},
        {"big", true, int32_t(5000000000LL), true, 5e9f},  // truncated to 32 bits
        {"negative", true, -7, true, -7.0f},
        {"a", true, 1, true, 1.0f},  // duplicate keys: the first
        {"title", false, 0, false, 0},
        {"list", false, 0, false, 0},
        {"obj", false, 0, false, 0},
        {"missing", false, 0, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both outputs start at 99, a value found in no row, to show that a getter returning false
        // leaves its output untouched.
        int32_t i = 99;
        float r = 99.0f;
        EXPECT_EQ(p->GetInt(row.name, i), row.hasInt);
        EXPECT_EQ(i, row.hasInt ? row.intValue : 99);
        EXPECT_EQ(p->GetReal(row.name, r), row.hasReal);
        EXPECT_EQ(r, row.hasReal ? row.realValue : 99.0f);
    }
}

TEST(JsonProvider, StringsAndNullAnswerTexts) {
    const shared_ptr<JsonProvider> p = Provider(kSample);
    EXPECT_EQ(Id(p, "title"), "Ёлка");
    // A null does answer as a string, with the empty text, whereas a number gives no string.
    EXPECT_EQ(Id(p, "none"), "");
    EXPECT_EQ(Id(p, "count"), "<none>");
    EXPECT_EQ(Id(p, "missing"), "<none>");
    CString wide;
    ASSERT_TRUE(p->GetString("title", wide));
    EXPECT_EQ(wide, CString(u"Ёлка"));
    EXPECT_FALSE(p->GetString("count", wide));
    // Through the path finder: the member "obj", then its member "inner".
    int32_t inner = 0;
    EXPECT_TRUE(p->FindInt("obj:inner", inner));
    EXPECT_EQ(inner, 42);
}

TEST(JsonProvider, ItemsByKind) {
    const shared_ptr<JsonProvider> p = Provider(kSample);
    // This name hands back the very same object, hence the comparison of raw pointers.
    EXPECT_EQ(p->GetItem("SelfJsonProvider").get(), p.get());

    const shared_ptr<SceneDataProvider> obj = p->GetItem("obj");
    // A dynamic_cast of null is null, so this also stops the test on a missing item before obj is
    // dereferenced.
    ASSERT_TRUE(dynamic_cast<JsonProvider*>(obj.get()));
    int32_t x = 0;
    EXPECT_TRUE(obj->FindInt("deeper:x", x));
    EXPECT_EQ(x, 1);

    // A string member is a provider whose own value is the string.
    EXPECT_EQ(Id(p->GetItem("title")), "Ёлка");

    const shared_ptr<SceneDataProvider> list = p->GetItem("list");
    ASSERT_TRUE(dynamic_cast<JsonProviderIterator*>(list.get()));
    // The static_cast relies on the assertion above, which has already established the iterator
    // type.
    EXPECT_EQ(static_cast<SceneDataIterator*>(list.get())->Size(), 2);

    // Numbers, booleans and null are reachable through the typed getters but give no item, just
    // like a missing name.
    for (const char* name : {"count", "ratio", "on", "none", "missing"}) EXPECT_FALSE(p->GetItem(name)) << name;
}

TEST(JsonProvider, ItemsIterators) {
    const shared_ptr<JsonProvider> p = Provider(kSample);
    const shared_ptr<SceneDataIterator> list = p->GetItemsIterator("list");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Size(), 2);
    EXPECT_FALSE(p->GetItemsIterator("obj"));
    EXPECT_FALSE(p->GetItemsIterator("count"));
    EXPECT_FALSE(p->GetItemsIterator(""));  // the own value is an object

    // The path finder reaches the array through GetItem, then the iterator's own GetItemsIterator.
    const shared_ptr<SceneDataIterator> found = p->FindItemsIterator("list");
    ASSERT_TRUE(found);
    EXPECT_EQ(Id(found), "a");

    const shared_ptr<JsonProvider> array = Provider(R"([1, 2, 3])");
    const shared_ptr<SceneDataIterator> own = array->GetItemsIterator("");
    ASSERT_TRUE(own);
    EXPECT_EQ(Walk(*own, ""), (std::vector<int>{1, 2, 3}));
    // The empty name stands for the provider's own array; a member name finds nothing on an array.
    EXPECT_FALSE(array->GetItemsIterator("x"));
}

TEST(JsonProvider, TypeFromTheObjectMember) {
    // The type is built from the text of "object": the first letter and the character after an
    // underscore are upper-cased and the underscore is dropped. For "a__b_", a becomes A, the
    // first underscore goes, the second is the character after it and stays, b is copied and the
    // last underscore goes, giving "A_b". Without a non-empty "object" the class name is used.
    const std::pair<const char*, const char*> rows[] = {
        {R"({"object": "tv_channel"})", "TvChannel"},
        {R"({"object": "epg_program", "id": 1})", "EpgProgram"},
        {R"({"object": "a__b_"})", "A_b"},  // an underscore right after one is kept
        {R"({"object": ""})", "JsonProvider"},
        {R"({"id": "tv_channel"})", "JsonProvider"},
        {R"(["object"])", "JsonProvider"},
    };
    for (const auto& [text, type] : rows) {
        const shared_ptr<JsonProvider> p = Provider(text);
        EXPECT_EQ(Str(p->GetType()), type) << text;
    }
    EXPECT_EQ(Str(JsonProvider().GetType()), "JsonProvider");
}

TEST(JsonProvider, RegisteredByTypeName) {
    const shared_ptr<JsonProvider> p = Provider(R"({"object": "tv_channel"})");
    // The cast selects the GetType that returns the type description. Called on the provider
    // itself, GetType gives the name taken from the JSON, here "TvChannel".
    const TypeDesc* type = static_cast<const ISerializable&>(*p).GetType();
    EXPECT_EQ(type, TypeOf<JsonProvider>());
    // The registered name carries the class keyword and the namespace; GetClassName gives the bare
    // name.
    EXPECT_STREQ(type->name, "class tm::data_provider::JsonProvider");
    EXPECT_EQ(Str(p->GetClassName()), "JsonProvider");
    ASSERT_TRUE(type->construct);
    // The object is constructed in place in this buffer, so the buffer needs both the size and the
    // alignment of JsonProvider.
    alignas(JsonProvider) unsigned char storage[sizeof(JsonProvider)];
    type->construct(storage);
    auto* made = reinterpret_cast<JsonProvider*>(storage);
    // A provider constructed this way has no JSON, and its lookups answer false or null.
    EXPECT_FALSE(made->GetJson());
    EXPECT_FALSE(made->GetItem("object"));
    int32_t i = 0;
    EXPECT_FALSE(made->GetInt("", i));
    // Nothing else runs the destructor of an object built in a raw buffer, so construct has to be
    // paired with destroy.
    type->destroy(storage);
}

TEST(JsonProviderIterator, SecondMovesTheIterator) {
    const shared_ptr<JsonProvider> p = Provider(R"({"list": ["a", "b"]})");
    const shared_ptr<SceneDataIterator> it = p->GetItemsIterator("list");
    ASSERT_TRUE(it);
    // "Second" steps forward and then returns the item it landed on. From "a" the first call gives
    // "b"; the next call steps past the end and gives null.
    EXPECT_EQ(Id(it->GetItem("Second")), "b");
    ASSERT_TRUE(it->IsValid());
    EXPECT_EQ(Id(it, "First"), "b");  // the iterator stands on "b"
    EXPECT_FALSE(it->GetItem("Second"));  // moved to the end
    EXPECT_FALSE(it->IsValid());
    EXPECT_FALSE(it->GetItem("Second"));
    EXPECT_FALSE(it->GetItem(""));
}

TEST(JsonProviderIterator, StringIdsOfStringItems) {
    const shared_ptr<SceneDataIterator> it = Provider(R"(["a", "b", 7])")->GetItemsIterator("");
    ASSERT_TRUE(it);
    EXPECT_EQ(Id(it, ""), "a");
    EXPECT_EQ(Id(it, "First"), "a");
    EXPECT_EQ(Id(it, "b"), "b");  // some item has this text
    // The integer item is matched by its text, so the name "7" finds it while the iterator still
    // stands on "a".
    EXPECT_EQ(Id(it, "7"), "7");
    EXPECT_EQ(Id(it, "c"), "<none>");
    it->Seek(2);  // an integer item: nothing answers
    EXPECT_EQ(Id(it, ""), "<none>");
    // The search by text depends on the current item as well: "b" was found from the string "a"
    // but is not found from the integer.
    EXPECT_EQ(Id(it, "b"), "<none>");
    it->Next();
    EXPECT_EQ(Id(it, ""), "<none>");
}

TEST(JsonProviderIterator, SeekSizeAndSetNext) {
    const shared_ptr<SceneDataIterator> it = Provider(R"([{"n": 1}, {"n": 2}, {"n": 3}])")->GetItemsIterator("");
    ASSERT_TRUE(it);
    EXPECT_EQ(it->Size(), 3);
    EXPECT_TRUE(it->Seek(2));
    EXPECT_EQ(Walk(*it, "n"), std::vector<int>{3});
    // A failed Seek does not keep the old position but leaves the iterator invalid. Seek(0) before
    // it makes each case start from a valid one.
    for (int32_t outside : {3, 4, -1}) {
        EXPECT_TRUE(it->Seek(0));
        EXPECT_FALSE(it->Seek(outside)) << outside;
        EXPECT_FALSE(it->IsValid()) << outside;
    }
    it->Next();  // at the end: stays there
    EXPECT_FALSE(it->IsValid());

    EXPECT_TRUE(it->Seek(0));
    const Functor setNext = it->GetFunctor("SetNext");
    ASSERT_TRUE(setNext);
    // The functor moves the iterator it was taken from, from index 0 to 1, so "First:n" below
    // reads 2.
    setNext();
    int32_t n = 0;
    EXPECT_TRUE(it->FindInt("First:n", n));
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(it->GetFunctor("Next"));

    // Another iterator over the same items starts at the first.
    const shared_ptr<SceneDataIterator> again = it->GetItemsIterator("");
    ASSERT_TRUE(again);
    EXPECT_NE(again.get(), it.get());
    EXPECT_EQ(Walk(*again, "n"), (std::vector<int>{1, 2, 3}));
    // With nothing before the '.' no filter applies, and all three items are walked.
    EXPECT_EQ(Walk(*it->GetItemsIterator(".n"), "n"), (std::vector<int>{1, 2, 3}));
}

TEST(JsonProviderIterator, SetNextDoesNothingOnceTheIteratorIsGone) {
    shared_ptr<SceneDataIterator> it = Provider(R"([1, 2])")->GetItemsIterator("");
    const Functor setNext = it->GetFunctor("SetNext");
    // The functor does not keep the iterator alive, so dropping this reference destroys it; the
    // functor then reports itself invalid and calling it has no effect.
    it = nullptr;
    EXPECT_FALSE(setNext.IsValid());
    setNext();
}

TEST(JsonProviderIterator, FindsTheFirstItemByMemberText) {
    const shared_ptr<SceneDataIterator> it =
        Provider(R"([{"id": "x", "n": 1}, "id", {"id": 2, "n": 2}, {"id": 2, "n": 3}])")->GetItemsIterator("");
    ASSERT_TRUE(it);
    it->Seek(3);  // the search runs over the whole array, not from where the iterator stands
    int32_t n = 0;
    // The name is a member, a '.' and the text to match. The integer 2 matches the text "2", the
    // plain string "id" is passed over, and of the two items with id 2 the earlier one, n = 2, is
    // returned.
    const shared_ptr<SceneDataProvider> found = it->GetItem("id.2");
    ASSERT_TRUE(found && found->GetInt("n", n));
    EXPECT_EQ(n, 2);
    ASSERT_TRUE(it->GetItem("id.x"));
    EXPECT_FALSE(it->GetItem("id.y"));
    EXPECT_FALSE(it->GetItem("id"));  // no '.'
    EXPECT_FALSE(it->GetItem("Third"));
}

TEST(JsonProviderFilteredIterator, WalksTheMatchingItems) {
    const shared_ptr<JsonProvider> p = Provider(
        R"({"images": [{"type": "poster", "n": 1}, {"type": "logo", "n": 2}, "logo", {"n": 3},
                       {"type": "logo", "n": 4}, {"type": "logos", "n": 5}, {"type": "logo", "n": 6}]})");
    const shared_ptr<SceneDataIterator> all = p->GetItemsIterator("images");
    ASSERT_TRUE(all);
    // The whole text has to match and the item has to be an object with that member. That leaves
    // indexes 1, 4 and 6, with n = 2, 4 and 6; the bare string "logo" and the type "logos" drop
    // out.
    const shared_ptr<SceneDataIterator> logos = all->GetItemsIterator("type.logo");
    ASSERT_TRUE(dynamic_cast<JsonProviderFilteredIterator*>(logos.get()));
    EXPECT_EQ(logos->Size(), 3);
    // A filtered iterator hands back itself, so a second filter is not applied and the position is
    // shared.
    EXPECT_EQ(logos->GetItemsIterator("anything").get(), logos.get());
    EXPECT_EQ(Walk(*logos, "n"), (std::vector<int>{2, 4, 6}));

    int32_t n = 0;
    // At the end, the item is the first match.
    ASSERT_TRUE(logos->GetItem("whatever")->GetInt("n", n));
    EXPECT_EQ(n, 2);
    // Positions count matches, not array indexes: 1 is the second match, n = 4.
    EXPECT_TRUE(logos->Seek(1));
    EXPECT_EQ(Walk(*logos, "n"), (std::vector<int>{4, 6}));
    EXPECT_TRUE(logos->Seek(3));  // beyond the matches: true, not valid
    EXPECT_FALSE(logos->IsValid());
    EXPECT_TRUE(logos->Seek(0));
    EXPECT_EQ(Walk(*logos, "n"), (std::vector<int>{2, 4, 6}));

    // The path finder: the array member, then the filter on its iterator.
    const shared_ptr<SceneDataIterator> byPath = p->FindItemsIterator("images:type.poster");
    ASSERT_TRUE(byPath);
    EXPECT_EQ(Walk(*byPath, "n"), std::vector<int>{1});
}

TEST(JsonProviderFilteredIterator, NoMatch) {
    const shared_ptr<SceneDataIterator> all = Provider(R"([{"type": "poster"}, 1, "type.logo"])")->GetItemsIterator("");
    // A filter without matches still gives an iterator, just an empty one, so a caller has to test
    // IsValid and not the pointer.
    for (const char* filter : {"type.logo", "kind.poster", "type."}) {
        const shared_ptr<SceneDataIterator> none = all->GetItemsIterator(filter);
        ASSERT_TRUE(none) << filter;
        EXPECT_EQ(none->Size(), 0) << filter;
        EXPECT_FALSE(none->IsValid()) << filter;
        EXPECT_FALSE(none->GetItem("")) << filter;
        // Seek returns true here even though there is nothing to stand on; its result says nothing
        // about validity on a filtered iterator.
        EXPECT_TRUE(none->Seek(2)) << filter;
        none->Next();
        EXPECT_FALSE(none->IsValid()) << filter;
    }
}

TEST(JsonProviderIterator, HoldsItsArray) {
    shared_ptr<SceneDataIterator> it;
    shared_ptr<SceneDataIterator> filtered;
    {
        const shared_ptr<JsonProvider> p = Provider(R"({"list": [{"k": "v", "n": 5}, {"k": "w"}]})");
        it = p->GetItemsIterator("list");
        filtered = it->GetItemsIterator("k.v");
    }
    // The parser and the provider are gone; the items are still there.
    int32_t n = 0;
    EXPECT_TRUE(it->FindInt("First:n", n));
    EXPECT_EQ(n, 5);
    // Cleared so that the 5 left by the first lookup cannot satisfy the second.
    n = 0;
    // The empty first step of the path asks for the current item, and "n" is then read from it.
    EXPECT_TRUE(filtered->FindInt(":n", n));
    EXPECT_EQ(n, 5);
}

TEST(JsonProviderIterator, DefaultIteratorsAreEmpty) {
    // Without an array behind them, both kinds of iterator behave like ones over an empty list.
    JsonProviderIterator plain;
    EXPECT_EQ(plain.Size(), 0);
    EXPECT_FALSE(plain.IsValid());
    EXPECT_FALSE(plain.GetItem("Second"));
    JsonProviderFilteredIterator filtered;
    EXPECT_EQ(filtered.Size(), 0);
    EXPECT_FALSE(filtered.GetItem(""));
    EXPECT_STREQ(TypeOf<JsonProviderIterator>()->name, "class tm::data_provider::JsonProviderIterator");
    EXPECT_EQ(Str(filtered.GetClassName()), "JsonProviderFilteredIterator");
}

}  // namespace
}  // namespace mirel::tm::data_provider
