/*
 * Checks how ResolveDataProvider turns a path into a provider: either an existing one, reached by
 * name through the current provider or the parent, or a new one built by a leading keyword from
 * arguments that are paths, numbers or plain text. The fixture links a small tree of named
 * providers and puts it into a context. The tests resolve a path in that context, then read the
 * name of the result or cast it to the expected type and inspect its members. The text parser
 * behind key-value providers is also called directly.
 */
#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/MixProviders.h"
#include "DataProvider/ProviderPath.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/StockProviders.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ValueProvider.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

using data_provider::AbsoluteDataProvider;
using data_provider::ElementsArray;

std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// The name is how a test recognises which provider answered, so providers that compete for one
// path need different names.
shared_ptr<ValueProvider> Named(const char* name) {
    shared_ptr<ValueProvider> provider(new ValueProvider());
    provider->m_Name = name;
    return provider;
}

// The current provider: a list whose current element is "element"; the
// parent: a source of named providers, one of them a list of three.
class ProviderPathTest : public ::testing::Test {
protected:
    ProviderPathTest() {
        element->children["Title"] = Named("element title");
        // The empty name stands for the current element, so the path "current" leads to this child
        // and "current_root" to the list provider itself.
        current->children[""] = element;
        current->children["Header"] = Named("header");
        // The parent has a child of the same name, which makes the order of lookup visible.
        current->children["shadowed"] = Named("from current");

        shared_ptr<ElementsArray> list = ElementsArray::Create();
        for (const char* name : {"first", "second", "third"}) list->m_Elements.push_back(Named(name));
        parent->children["list"] = list;
        parent->children["a"] = a;
        a->children["b"] = Named("a:b");
        parent->children["c"] = Named("c");
        parent->children["p"] = Named("p");
        parent->children["q"] = Named("q");
        parent->children["shadowed"] = Named("from parent");
        // The key contains a colon on purpose: it is found only when the whole path is handed to
        // the parent as one name.
        parent->children["current:Title"] = Named("parent current:Title");
        // Differs from the keyword "Join" only in case, so finding it shows that "join" is treated
        // as an ordinary name.
        parent->children["join"] = Named("plain join");

        context.current = current;
        // The context holds the parent weakly and the fixture's member is its owner, so resetting
        // that member is enough to make the parent disappear.
        context.parent = weak_ptr<DataSource>(static_cast<DataSource*>(parent.get()));
        context.calculator = shared_ptr<CalculatorService>(new CalculatorService());
    }

    shared_ptr<SceneDataProvider> Resolve(const char* path) {
        // The out pointer starts on a provider named "stale". Were it left untouched when nothing
        // resolves, the tests would see that name instead of "null".
        shared_ptr<SceneDataProvider> out(Named("stale"));
        return ResolveDataProvider(path, out, context);
    }
    // Gives null both when nothing resolves and when the result has another type, so check it
    // before reading members.
    template <class T>
    shared_ptr<T> ResolveAs(const char* path) {
        return dynamic_pointer_cast<T>(Resolve(path));
    }
    // The name of a resolved provider, or "null".
    std::string NameOf(const char* path) {
        shared_ptr<SceneDataProvider> found = Resolve(path);
        return found ? Str(found->m_Name) : "null";
    }

    // These members are initialised before the constructor body runs, which is why the body can
    // already link them together.
    shared_ptr<ValueProvider> element = Named("element");
    shared_ptr<ValueProvider> current = Named("current");
    shared_ptr<ValueProvider> parent = Named("parent");
    shared_ptr<ValueProvider> a = Named("a");
    ProviderPathContext context;
};

TEST_F(ProviderPathTest, NamesExistingProviders) {
    struct Case {
        const char* path;
        const char* name;
    };
    // For "a:b" the answer is the child b of the parent's child a, and brackets around the whole
    // path change nothing. A path that starts with "current:" is settled by the element alone, so
    // a missing name there gives null instead of a search in the parent.
    for (const Case& c : {
             Case{"current", "element"},
             Case{"(current)", "element"},
             Case{"current:Title", "element title"},
             Case{"current:Nothing", "null"},  // no fallback once the element answers
             Case{"current_root", "current"},
             Case{"current_root:Header", "header"},
             Case{"Header", "header"},               // plain: the current provider first
             Case{"shadowed", "from current"},
             Case{"c", "c"},                         // then the parent
             Case{"(a:b)", "a:b"},
             Case{"a:b", "a:b"},
             Case{"join", "plain join"},             // keywords are case-sensitive
             Case{"Current", "null"},
             Case{"nothing", "null"},
             Case{"", "element"},  // the current provider answers the empty name
         })
        EXPECT_EQ(NameOf(c.path), c.name) << c.path;
}

// The words "current" and "current_root" work only with a current provider. Without one they are
// plain names, and the parent has no child called either, so both give null.
TEST_F(ProviderPathTest, WithoutCurrentProviderTheWholePathGoesToTheParent) {
    context.current = nullptr;
    EXPECT_EQ(NameOf("current:Title"), "parent current:Title");
    EXPECT_EQ(NameOf("current"), "null");
    EXPECT_EQ(NameOf("current_root"), "null");
    EXPECT_EQ(NameOf("shadowed"), "from parent");

    // Nor a parent: nothing resolves, and the out pointer is cleared.
    parent.reset();
    EXPECT_EQ(NameOf("c"), "null");
}

TEST_F(ProviderPathTest, IntervalAndRangeDivisibleBy) {
    // The arguments are the source path, the first index and the length, so this asks for 5
    // elements from index 2.
    auto range = ResolveAs<data_provider::RangeDataProvider>("Interval:(list):2:5");
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->m_Source, parent->children["list"]);
    EXPECT_EQ(range->m_First, 2u);
    EXPECT_EQ(range->m_Length, 5u);

    // Numbers that are left out become 0.
    range = ResolveAs<data_provider::RangeDataProvider>("Interval:list");
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->m_Source, parent->children["list"]);
    EXPECT_EQ(range->m_First, 0u);
    EXPECT_EQ(range->m_Length, 0u);

    // Without brackets each colon ends an argument: the source is "missing", the first index is
    // "x", which is no number and becomes 0, and the length is 7.
    range = ResolveAs<data_provider::RangeDataProvider>("Interval:missing:x:7");
    ASSERT_NE(range, nullptr);  // built with a null source
    EXPECT_EQ(range->m_Source, nullptr);
    EXPECT_EQ(range->m_First, 0u);
    EXPECT_EQ(range->m_Length, 7u);

    auto divisible = ResolveAs<data_provider::RangeDivisibleByProvider>("RangeDivisibleByProvider:(list):4:1");
    ASSERT_NE(divisible, nullptr);
    EXPECT_EQ(divisible->m_Source, parent->children["list"]);
    EXPECT_EQ(divisible->m_DivisibleBy, 4u);
    EXPECT_EQ(divisible->m_SpaceElements, 1u);
}

TEST_F(ProviderPathTest, ListKeywordsSkipWhatResolvesToNothing) {
    // The path has two arguments that resolve, a:b and c. The trailing colon adds none: an empty
    // path resolves to the current element in this fixture, so counting it would make the size 3.
    auto joiner = ResolveAs<data_provider::JoinerDataProvider>("Join:(a:b):missing:c:");
    ASSERT_NE(joiner, nullptr);
    ASSERT_EQ(joiner->m_Joined.size(), 2u);
    EXPECT_EQ(joiner->m_Joined[0], a->children["b"]);
    EXPECT_EQ(joiner->m_Joined[1], parent->children["c"]);
    // The keyword without arguments still builds a provider, one that joins nothing.
    EXPECT_TRUE(ResolveAs<data_provider::JoinerDataProvider>("Join")->m_Joined.empty());

    auto array = ResolveAs<ElementsArray>("ElementsArray:p:missing:(a:b)");
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->m_Elements.size(), 2u);
    EXPECT_EQ(array->m_Elements[0], parent->children["p"]);
    EXPECT_EQ(array->m_Elements[1], a->children["b"]);

    // Takes the elements of each argument's list instead of the arguments themselves: 3 from list,
    // 0 from p and 3 from list again make 6. Index 2 therefore ends the first pass and index 3
    // starts the second.
    array = ResolveAs<ElementsArray>("ElementsArrayFromIterator:list:p:list");
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->m_Elements.size(), 6u);  // p has no list
    EXPECT_EQ(array->m_Elements[2]->m_Name, "third");
    EXPECT_EQ(array->m_Elements[3]->m_Name, "first");
}

TEST_F(ProviderPathTest, PairAndTripleTakeNamedArguments) {
    // Inside an argument the first colon separates the name from the path, so "(item:(a:b))" is
    // the name "item" and the path a:b.
    auto pair = ResolveAs<PairProvider>("PairProvider:(item:(a:b)):(state:current_root)");
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->m_FirstName, "item");
    EXPECT_EQ(pair->m_First, a->children["b"]);
    EXPECT_EQ(pair->m_SecondName, "state");
    EXPECT_EQ(pair->m_Second, current);

    // An empty argument keeps its place, so z stays third instead of moving up to second. A path
    // that resolves to nothing leaves its provider null but keeps the name.
    auto triple = ResolveAs<TripleProvider>("TripleProvider:(x:p)::(z:missing)");
    ASSERT_NE(triple, nullptr);
    EXPECT_EQ(triple->m_FirstName, "x");
    EXPECT_EQ(triple->m_First, parent->children["p"]);
    EXPECT_TRUE(triple->m_SecondName.IsEmpty());  // an empty argument
    EXPECT_EQ(triple->m_Second, nullptr);
    EXPECT_EQ(triple->m_ThirdName, "z");
    EXPECT_EQ(triple->m_Third, nullptr);
}

TEST_F(ProviderPathTest, AbsoluteBuildsAKeyValueProviderFromText) {
    // The first argument names the provider and the rest are entries. In "(b:x:y)" the key ends at
    // the first colon and the value is "x:y"; the bare "c" is a key with an empty value.
    auto vars = ResolveAs<AbsoluteDataProvider>("Absolute:Vars:(a:1):(b:x:y):c");
    ASSERT_NE(vars, nullptr);
    EXPECT_EQ(vars->m_Name, "Vars");
    ASSERT_EQ(vars->m_Values.size(), 3u);
    EXPECT_EQ(Str(vars->GetStringId("a")), "1");
    EXPECT_EQ(Str(vars->GetStringId("b")), "x:y");
    EXPECT_EQ(Str(vars->GetStringId("c")), "");
    EXPECT_TRUE(vars->GetType().IsEmpty());

    auto empty = ResolveAs<AbsoluteDataProvider>("Absolute:Empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->m_Name, "Empty");
    EXPECT_TRUE(empty->m_Values.empty());
}

TEST(CreateFromTextTest, EntriesKeysAndValues) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    for (const Case& c : {
             Case{"", {}},
             Case{"(k:v)", {{"k", "v"}}},
             Case{"(k:v):(k:w)", {{"k", "v"}}},  // the first value of a key wins
             Case{"(k)", {{"k", ""}}},
             Case{"k:v", {{"k", ""}, {"v", ""}}},  // unparenthesised, the colon ends the entry
             Case{"(url:http://host:80/x):(n:)", {{"n", ""}, {"url", "http://host:80/x"}}},
             Case{"(a:1):", {{"a", "1"}}},
         }) {
        shared_ptr<SceneDataProvider> made = data_provider::AbsoluteDataProvider::CreateFromText("N", c.text);
        // The raw pointer is valid only while made holds the provider.
        auto* provider = dynamic_cast<AbsoluteDataProvider*>(made.get());
        ASSERT_NE(provider, nullptr);
        EXPECT_EQ(provider->m_Name, "N");
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& [key, value] : provider->m_Values) {
            // Values are stored as narrow text even when they look like numbers, and the cast
            // below relies on that.
            ASSERT_EQ(value.GetType(), TypeOf<CStringA>()) << c.text;
            entries.emplace_back(Str(key), Str(variant_cast<CStringA>(value)));
        }
        // Entries come out in key order, not in the order of the text: "url" is written before "n"
        // but expected after it. New rows must list their entries sorted by key.
        EXPECT_EQ(entries, c.entries) << c.text;
    }
}

TEST_F(ProviderPathTest, WrappingKeywords) {
    // The type is the last argument and takes the rest of the path, colon included.
    auto proxy = ResolveAs<ProxyProviderWithType<shared_ptr<SceneDataProvider>>>("Proxy:(a:b):Movie:Trailer");
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->GetTarget(), a->children["b"]);
    EXPECT_EQ(Str(proxy->GetType()), "Movie:Trailer");

    // A proxy without events over a provider that has one.
    shared_ptr<AbsoluteDataProvider> withEvent(new AbsoluteDataProvider());
    withEvent->m_Values.emplace("Loaded", variant(DummyFuture()));
    parent->children["loading"] = withEvent;
    // Makes sure the target does offer the event; otherwise the null answer through the proxy
    // would prove nothing.
    ASSERT_NE(withEvent->GetEvent("Loaded"), nullptr);
    auto quiet = ResolveAs<EmptyEventDataProvider<shared_ptr<SceneDataProvider>>>("DeleteFuture:loading");
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(quiet->GetTarget(), withEvent);
    EXPECT_EQ(quiet->GetEvent("Loaded"), nullptr);

    auto mix = ResolveAs<MixProvider>("MixProvider:(p):(q)");
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->m_Primary, parent->children["p"]);
    EXPECT_EQ(mix->m_Secondary, parent->children["q"]);
    mix = ResolveAs<MixProvider>("MixProvider:p:a:b");  // the last argument takes the rest
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->m_Secondary, a->children["b"]);
}

TEST_F(ProviderPathTest, MixKeywords) {
    // The selected index comes before the source here, and the calculator is passed on from the
    // context.
    auto selection = ResolveAs<data_provider::MixSelection>("MixSelection:3:(list)");
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->m_SelectedItem, 3);
    EXPECT_EQ(selection->m_Source, parent->children["list"]);
    EXPECT_EQ(selection->m_Calculator, context.calculator);

    auto mix = ResolveAs<data_provider::IteratorMixDataProvider>("IteratorMix:(current_root):(list)");
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->m_Mixer, current);
    EXPECT_EQ(mix->m_Source, parent->children["list"]);
    EXPECT_TRUE(mix->m_ForceType.IsEmpty());
    shared_ptr<SceneDataIterator> items = mix->GetItemsIterator("");
    ASSERT_TRUE(items->IsValid());
    // The list's own elements have no children, so Header can be found only if the item also asks
    // the mixer.
    EXPECT_EQ(items->GetItem("")->GetItem("Header")->m_Name, "header");  // from the mixer
}

TEST_F(ProviderPathTest, DeepNestingResolvesToNothing) {
    std::string path = "c";
    // The wrappers and the innermost "c" together make exactly kMaxProviderPathDepth levels, the
    // deepest path that is still accepted.
    for (int i = 0; i < kMaxProviderPathDepth - 1; ++i) path = "DeleteFuture:" + path;
    EXPECT_NE(Resolve(path.c_str()), nullptr);

    // One more wrapper pushes "c" past the limit. The error names the part of the path where
    // resolving stopped, and it is logged once, not again by each outer level.
    path = "DeleteFuture:" + path;
    LogCapture log;
    shared_ptr<SceneDataProvider> built = Resolve(path.c_str());
    ASSERT_NE(built, nullptr);  // the outer levels are built over nothing
    auto* proxy = dynamic_cast<EmptyEventDataProvider<shared_ptr<SceneDataProvider>>*>(built.get());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(log.Count("E: ResolveDataProvider: path nested too deeply: c"), 1u);

    // 100000 nested pairs must end in null. Spending a stack frame on each pair without a limit
    // could exhaust the stack.
    std::string brackets(100000, '(');
    brackets += std::string(100000, ')');
    EXPECT_EQ(Resolve(brackets.c_str()), nullptr);
}

}  // namespace
}  // namespace mirel::tm
