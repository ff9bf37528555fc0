/*
 * Pins down how a colon-separated path is resolved across a tree of data providers: who answers,
 * and in which order the providers are asked. Recorder answers from maps the test fills and
 * appends each question to a log that the fixture's three recorders share, so a test calls a Find
 * method on the root and compares both the answer and the log. Because that log keeps growing, a
 * test that checks a second lookup clears it first. The later tests cover the throwing getters,
 * the defaults of a bare DataSource, weak pointers and calling functors by name.
 */
#include "Core/Exception.h"
#include "Core/Variant.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::shared_ptr;
using tm::TDesC8;

// Copies exactly Length() characters, so the result neither needs a terminator in the view nor
// depends on the view's memory afterwards.
std::string Text(const TDesC8& view) { return std::string(view.Ptr(), size_t(view.Length())); }

// A provider that answers from tables and writes every question to a shared log
// as "<name>.<operation>(<asked name>)".
class Recorder : public tm::SceneDataProvider {
public:
    // The log is borrowed, so it must outlive the recorder; a null log turns recording off.
    Recorder(std::string name, std::vector<std::string>* log) : m_Label(std::move(name)), m_Log(log) {}

    TDesC8 GetClassName() const override { return TDesC8(); }
    const tm::TypeDesc* GetType() const override { return nullptr; }
    void Serialize(tm::ISerializator&) override {}
    using tm::DataSource::GetInt;
    using tm::DataSource::GetType;

    // Logs before it looks, so a miss leaves a trace too. The name is matched whole, colons
    // included: splitting a path is left to the Find methods under test.
    shared_ptr<tm::SceneDataProvider> GetItem(const TDesC8& name) override {
        Note("GetItem", name);
        auto it = children.find(Text(name));
        return it == children.end() ? nullptr : it->second;
    }
    // On a miss the caller's value is left as it was, which lets the path tests detect an
    // unanswered lookup by its starting value.
    bool GetInt(const TDesC8& name, int32_t& value) override {
        Note("GetInt", name);
        auto it = ints.find(Text(name));
        if (it == ints.end()) return false;
        value = it->second;
        return true;
    }
    // A miss gives an empty functor, which tests as false, where the pointer getters give null.
    tm::Functor GetFunctor(const TDesC8& name) override {
        Note("GetFunctor", name);
        auto it = functors.find(Text(name));
        return it == functors.end() ? tm::Functor() : it->second;
    }
    shared_ptr<tm::Future> GetEvent(const TDesC8& name) override {
        Note("GetEvent", name);
        auto it = events.find(Text(name));
        return it == events.end() ? nullptr : it->second;
    }
    // The key "" stands for the provider's own list, a non-empty key for a list it holds under
    // that name; the iterator tests need both kinds.
    shared_ptr<tm::SceneDataIterator> GetItemsIterator(const TDesC8& name) override {
        Note("GetItemsIterator", name);
        auto it = iterators.find(Text(name));
        return it == iterators.end() ? nullptr : it->second;
    }

    std::map<std::string, shared_ptr<tm::SceneDataProvider>> children;
    std::map<std::string, int32_t> ints;
    std::map<std::string, tm::Functor> functors;
    std::map<std::string, shared_ptr<tm::Future>> events;
    std::map<std::string, shared_ptr<tm::SceneDataIterator>> iterators;

private:
    // The name goes in without quotes, so a question for the empty name reads "b.GetInt()".
    void Note(const char* operation, const TDesC8& name) {
        if (m_Log) m_Log->push_back(m_Label + "." + operation + "(" + Text(name) + ")");
    }

    std::string m_Label;
    std::vector<std::string>* m_Log;
};

// Has nothing to walk. The tests compare iterators by pointer, so two instances are enough to tell
// which provider supplied the answer.
class Iterator : public tm::SceneDataIterator {
public:
    TDesC8 GetClassName() const override { return TDesC8(); }
    const tm::TypeDesc* GetType() const override { return nullptr; }
    void Serialize(tm::ISerializator&) override {}
    using tm::DataSource::GetType;
    bool IsValid() override { return false; }
    void Next() override {}
    int32_t Size() override { return 0; }
};

// root -> a -> b, each a recorder on one log.
class DataSourceTest : public ::testing::Test {
protected:
    // The recorders come from the member initialisers below, so they already exist when this body
    // links them.
    DataSourceTest() {
        root->children["a"] = a;
        a->children["b"] = b;
    }

    // Must stay ahead of the recorders: they take its address when constructed, and members are
    // destroyed in reverse order, so the log outlives them.
    std::vector<std::string> log;
    shared_ptr<Recorder> root{new Recorder("root", &log)};
    shared_ptr<Recorder> a{new Recorder("a", &log)};
    shared_ptr<Recorder> b{new Recorder("b", &log)};
};

// Each provider is asked for the whole remaining name before its head is split off. For "a:b:c"
// the root misses, its child a is asked for "b:c" and misses, and b is asked for "c" and gives 7.
TEST_F(DataSourceTest, DirectFirstWalkAsksWholeNameThenEachChild) {
    b->ints["c"] = 7;
    int32_t value = 0;
    EXPECT_TRUE(root->FindInt("a:b:c", value));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(log, (std::vector<std::string>{"root.GetInt(a:b:c)", "root.GetItem(a)", "a.GetInt(b:c)",
                                             "a.GetItem(b)", "b.GetInt(c)"}));
}

// Two providers could answer, with 1 at the root and 7 at b, so the value shows which one won and
// the single log entry shows that no child was looked up.
TEST_F(DataSourceTest, DirectFirstWalkStopsAtTheFirstAnswer) {
    root->ints["a:b:c"] = 1;
    b->ints["c"] = 7;
    int32_t value = 0;
    EXPECT_TRUE(root->FindInt("a:b:c", value));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"root.GetInt(a:b:c)"}));
}

TEST_F(DataSourceTest, DirectFirstPathForms) {
    struct Case {
        const char* path;
        bool found;
        std::vector<std::string> asked;
    };
    // The one stored value, so a path can succeed here only by ending at b with the empty name. b
    // hangs under a, not under the root, which is why "b:" misses while "a:b:" is found.
    b->ints[""] = 3;
    const Case cases[] = {
        // A wrapped path is one name: asked once, not split.
        {"(a:b)", false, {"root.GetInt(a:b)"}},
        // A trailing colon asks the child for the empty name.
        {"b:", false, {"root.GetInt(b:)", "root.GetItem(b)"}},
        {"a:b:", true, {"root.GetInt(a:b:)", "root.GetItem(a)", "a.GetInt(b:)", "a.GetItem(b)", "b.GetInt()"}},
        // A wrapped head names a child by a path of its own.
        {"(a:b):", true, {"root.GetInt((a:b):)", "root.GetItem(a)", "a.GetItem(b)", "b.GetInt()"}},
        // No child of that name: no further fallback.
        {"x:y", false, {"root.GetInt(x:y)", "root.GetItem(x)"}},
        // An unclosed group is not split.
        {"(a:b", false, {"root.GetInt((a:b)"}},
    };
    for (const Case& c : cases) {
        log.clear();
        // A starting value that no provider holds: a miss has to leave it at -1, a hit has to
        // replace it with 3.
        int32_t value = -1;
        EXPECT_EQ(root->FindInt(c.path, value), c.found) << c.path;
        EXPECT_EQ(value, c.found ? 3 : -1) << c.path;
        EXPECT_EQ(log, c.asked) << c.path;
    }
}

// Item lookups go the other way round from FindInt: the path is followed through the children
// first, and the root sees the unsplit path only if that yields nothing.
TEST_F(DataSourceTest, ChainFirstItemLookupFallsBackToWholePath) {
    // (a:b):c: the head finds b through a; b has no c; the root is asked last, unchanged.
    EXPECT_EQ(root->FindItem("(a:b):c"), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"root.GetItem(a)", "a.GetItem(b)", "b.GetItem(c)",
                                             "root.GetItem((a:b):c)"}));

    // Has no log of its own, so questions put to c itself would not show up in the expected list.
    shared_ptr<tm::SceneDataProvider> c(new Recorder("c", nullptr));
    b->children["c"] = c;
    log.clear();
    EXPECT_EQ(root->FindItem("(a:b):c"), c);
    // Without the fourth entry of the first lookup: once the chain has answered, the root is not
    // asked for the whole path.
    EXPECT_EQ(log, (std::vector<std::string>{"root.GetItem(a)", "a.GetItem(b)", "b.GetItem(c)"}));
}

TEST_F(DataSourceTest, ChainFirstAndDirectFirstDifferOnNamesWithColons) {
    // The root answers "a:b" itself, and so does the child a for "b".
    shared_ptr<tm::Future> rootEvent(new tm::Future());
    shared_ptr<tm::Future> childEvent(new tm::Future());
    root->events["a:b"] = rootEvent;
    a->events["b"] = childEvent;
    // Events are looked up chain first, so the child's answer wins although the root holds the
    // full name "a:b".
    EXPECT_EQ(root->FindEvent("a:b"), childEvent);
    a->events.clear();
    EXPECT_EQ(root->FindEvent("a:b"), rootEvent);  // the child not answering does not stop the lookup

    tm::Functor rootFunctor = tm::DoNothingFunctor();
    root->functors["a:b"] = rootFunctor;
    // A different functor from the root's, so the comparison below can tell the two apart.
    a->functors["b"] = tm::MakeStaticFunctor([] {});
    log.clear();
    // Functors are looked up direct first, so with the same layout of names the root wins and a is
    // not asked at all.
    EXPECT_EQ(root->FindFunctor("a:b"), rootFunctor);
    EXPECT_EQ(log, (std::vector<std::string>{"root.GetFunctor(a:b)"}));
}

// For "a" the lookup first fetches the item a and asks it for its own iterator under the empty
// name. Only when a has none is the root asked for an iterator called "a".
TEST_F(DataSourceTest, ItemsIteratorPrefersTheNamedProvidersOwnIterator) {
    shared_ptr<tm::SceneDataIterator> own(new Iterator());
    shared_ptr<tm::SceneDataIterator> rootList(new Iterator());
    root->iterators["a"] = rootList;
    a->iterators[""] = own;
    EXPECT_EQ(root->FindItemsIterator("a"), own);
    EXPECT_EQ(log, (std::vector<std::string>{"root.GetItem(a)", "a.GetItemsIterator()"}));

    a->iterators.clear();
    log.clear();
    EXPECT_EQ(root->FindItemsIterator("a"), rootList);
    EXPECT_EQ(log, (std::vector<std::string>{"root.GetItem(a)", "a.GetItemsIterator()", "root.GetItemsIterator(a)"}));

    // Through the chain: a:b walks b itself.
    b->iterators[""] = own;
    EXPECT_EQ(root->FindItemsIterator("a:b"), own);
}

// The exception's message, function, file and line are all compared with fixed values, so a change
// to one of them in the throwing getters shows up here.
TEST_F(DataSourceTest, ThrowingGettersNameTheMissingValue) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; the source is
        // passed in as the argument.
        void (*call)(tm::DataSource&);
        const char* message;
        const char* function;
        int line;
    };
    const Case cases[] = {
        {"int", [](tm::DataSource& s) { s.GetInt("x"); }, "TMCHECKM: Int value not found: x",
         "tm::DataSource::GetInt", 422},
        {"real", [](tm::DataSource& s) { s.GetReal("x"); }, "TMCHECKM: Real value not found: x",
         "tm::DataSource::GetReal", 429},
        {"vec4", [](tm::DataSource& s) { s.GetVec4("x"); }, "TMCHECKM: Vec4 value not found: x",
         "tm::DataSource::GetVec4", 450},
        {"string", [](tm::DataSource& s) { s.GetString("x"); }, "TMCHECKM: CString value not found: x",
         "tm::DataSource::GetString", 479},
        {"string id", [](tm::DataSource& s) { s.GetStringId("x"); }, "TMCHECKM: CStringA value not found: x",
         "tm::DataSource::GetStringId", 486},
        {"variant", [](tm::DataSource& s) { s.GetValue("x"); }, "TMCHECKM: variant value not found: x",
         "tm::DataSource::GetValue", 493},
    };
    for (const Case& c : cases) {
        try {
            c.call(*root);
            // Reached only if the getter returned. It records the failure and lets the loop go on
            // to the remaining cases.
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const tm::Exception& e) {
            EXPECT_EQ(e.message, c.message) << c.what;
            EXPECT_STREQ(e.function, c.function) << c.what;
            EXPECT_STREQ(e.file, "Tamarind\\Include\\DataProvider\\DataSource") << c.what;
            EXPECT_EQ(e.line, c.line) << c.what;
        }
    }
    // The throwing getters ask the whole name only.
    root->ints["a:b"] = 5;
    log.clear();
    // The one-argument getter is called through the base class and ends in Recorder's two-argument
    // override. It takes the name "a:b" unsplit, so one question is logged.
    EXPECT_EQ(static_cast<tm::DataSource&>(*root).GetInt("a:b"), 5);
    EXPECT_EQ(log, (std::vector<std::string>{"root.GetInt(a:b)"}));
}

// Plain overrides nothing, so these are the base class's own answers: null, empty or false, with
// out parameters left alone.
TEST_F(DataSourceTest, BaseAnswersNothing) {
    class Plain : public tm::DataSource {};
    Plain plain;
    // The text and the colour start with recognisable values so that a failed lookup that
    // overwrote them would be noticed.
    tm::CStringA text("kept");
    tm::Color color(0x11223344u);
    tm::variant value;
    EXPECT_TRUE(plain.GetType().IsEmpty());
    EXPECT_EQ(plain.FindItem("a:b"), nullptr);
    EXPECT_EQ(plain.FindItemsIterator("a"), nullptr);
    EXPECT_EQ(plain.FindEvent("a"), nullptr);
    EXPECT_FALSE(plain.FindFunctor("a"));
    EXPECT_FALSE(plain.FindFunction("a"));
    EXPECT_EQ(plain.CreateDataWindow("a"), nullptr);
    EXPECT_EQ(plain.GetObject("a", nullptr, tm::TypeOf<int>()), nullptr);
    EXPECT_FALSE(plain.FindStringId("a", text));
    EXPECT_FALSE(plain.FindColor("a", color));
    EXPECT_FALSE(plain.FindValue("a", value));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(color.value, 0x11223344u);
    EXPECT_TRUE(value.IsEmpty());
    // Four 32-bit integers of 4 bytes each.
    EXPECT_EQ(tm::TypeOf<tm::TBox2D<int32_t>>()->size, 16u);
}

TEST_F(DataSourceTest, WeakPointersReadNullOnceTheSourceDies) {
    tm::weak_ptr<tm::SceneDataProvider> weakProvider(b);
    tm::weak_ptr<tm::DataSource> weakSource(static_cast<tm::DataSource*>(b.get()));
    // b has two owners, this map and the fixture's member. Dropping the first leaves it alive, so
    // the weak pointer must still read non-null; it dies when the member is cleared below.
    a->children.clear();
    EXPECT_NE(weakSource.get(), nullptr);
    b = nullptr;
    EXPECT_EQ(weakProvider.lock(), nullptr);
    EXPECT_EQ(weakSource.get(), nullptr);
    // Even "DoNothing", which needs no provider to be found, reports false once the source is
    // gone.
    EXPECT_FALSE(tm::CallFunctorByName(weakSource, "DoNothing"));
}

TEST_F(DataSourceTest, ResolveFunctorNames) {
    int calls = 0;
    a->functors["Name"] = tm::MakeStaticFunctor([&calls] { ++calls; });
    // Adds 100 where the other functor adds 1, so the total shows which of them ran.
    root->functors["OneTime"] = tm::MakeStaticFunctor([&calls] { calls += 100; });

    EXPECT_FALSE(tm::ResolveFunctor("", root.get()));
    EXPECT_EQ(tm::ResolveFunctor("DoNothing", root.get()), tm::DoNothingFunctor());

    // "OneTime:" wraps what the path finds; it fires once.
    tm::Functor once = tm::ResolveFunctor("OneTime:a:Name", root.get());
    ASSERT_TRUE(once);
    once();
    once();
    // Two calls but one count: the wrapper is spent after the first.
    EXPECT_EQ(calls, 1);

    // Without the colon it is an ordinary name.
    tm::ResolveFunctor("OneTime", root.get())();
    // 1 from before plus 100 from the root's own functor.
    EXPECT_EQ(calls, 101);

    // A one-time functor over nothing does nothing.
    tm::Functor none = tm::ResolveFunctor("OneTime:missing", root.get());
    // The prefix alone yields a callable functor even though the path finds nothing; without the
    // prefix, the same missing name gives an empty one below.
    ASSERT_TRUE(none);
    none();
    EXPECT_FALSE(tm::ResolveFunctor("missing", root.get()));
}

TEST_F(DataSourceTest, CallFunctorsByName) {
    int calls = 0;
    a->functors["Go"] = tm::MakeStaticFunctor([&calls] { ++calls; });

    // A null provider is reported as false before the name matters.
    EXPECT_FALSE(tm::CallProviderFunctor(nullptr, "DoNothing"));
    EXPECT_TRUE(tm::CallProviderFunctor(root, "DoNothing"));
    EXPECT_TRUE(tm::CallProviderFunctor(root, "a:Go"));
    EXPECT_FALSE(tm::CallProviderFunctor(root, "a:Stop"));
    EXPECT_TRUE(tm::CallFunctorByName(tm::weak_ptr<tm::DataSource>(static_cast<tm::DataSource*>(a.get())), "Go"));
    // One call came through the path "a:Go" and one through the weak pointer to a; the failed
    // "a:Stop" added nothing.
    EXPECT_EQ(calls, 2);

    struct Services : tm::IServiceProvider {
        void* GetService(const tm::TypeDesc* type) override {
            return type == tm::TypeOf<tm::DataSource*>() ? source : nullptr;
        }
        // Kept as a DataSource pointer because it travels through void*: the pointer must go in as
        // the same type that it is cast back to. While it is null the service counts as absent and
        // the call returns false.
        tm::DataSource* source = nullptr;
    } services;
    EXPECT_FALSE(tm::CallServiceFunctor(&services, "DoNothing"));
    EXPECT_FALSE(tm::CallServiceFunctor(nullptr, "DoNothing"));
    services.source = root.get();
    EXPECT_TRUE(tm::CallServiceFunctor(&services, "a:Go"));
    EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace mirel
