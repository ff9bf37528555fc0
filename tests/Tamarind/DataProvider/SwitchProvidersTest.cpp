/*
 * Tests two providers that choose among others: a switch, which forwards lookups to the case whose
 * value equals its own, and a fail-safe, which offers a list from the first provider that has one.
 * The switch decides at the moment of each call, so changing m_Value is enough to redirect it. The
 * fail-safe goes through its providers in order, and its m_ReturnEmptyIterator decides whether an
 * empty list counts as found. Events follow a stricter rule there: the first non-null provider
 * alone is asked. Objects are built from XML where reading matters and by hand where the test
 * needs to hold the target.
 */
#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/Future.h"
#include "DataProvider/StockProviders.h"
#include "TestSupport/StockProviderXml.h"

#include <gtest/gtest.h>

namespace mirel::tm::data_provider {
namespace {

using stock::ReadProviderAs;
using stock::Str;
using stock::WalkInts;

// A provider that answers every kind of lookup, a window included.
class Everything final : public AbsoluteDataProvider {
public:
    // Exists to give CreateDataWindow a non-null answer; its methods hold the least that lets the
    // class be created.
    class Window final : public SceneDataWindow {
    public:
        shared_ptr<SceneDataIterator> CreateIterator() override { return nullptr; }
        std::pair<int32_t, int32_t> GetLoadedRange() override { return {0, -1}; }
        bool IsLoading() override { return false; }
        void CancelLoading() override {}
        int32_t RequestOffset(int32_t) override { return 0; }
        int32_t LoadNext() override { return 2; }
        int32_t LoadPrevious() override { return 2; }
    };

    explicit Everything(const TDesC8& type) : AbsoluteDataProvider(type) {}
    shared_ptr<SceneDataWindow> CreateDataWindow(const TDesC8&) override {
        return shared_ptr<SceneDataWindow>(new Window());
    }
    // The function does nothing, but it is not empty, so a caller can tell it from a missing one.
    ProviderFunction GetFunction(const TDesC8&) override {
        return MakeStaticFunction<void, shared_ptr<SceneDataProvider>>([](shared_ptr<SceneDataProvider>) {});
    }
    // Answers the same vector whatever the name, so a match proves that the call arrived here.
    bool GetVec4(const TDesC8&, TVec4<float>& value) override {
        value = TVec4<float>(1.0f, 2.0f, 3.0f, 4.0f);
        return true;
    }
    // Makes a smart pointer from this, which works because the reference count lives in the
    // object. The object must already be held by a shared_ptr, or releasing the result would
    // destroy it.
    shared_ptr<Referenced> GetObject(const TDesC8&, IServiceProvider*, const TypeDesc*) override {
        return shared_ptr<Referenced>(this);
    }
};

// Cases are tried in document order and the first with the switch's value wins, so with Value 2
// the provider "Two" is chosen and "Three" is not reached.
TEST(SwitchProviders, DeclaredInXmlSelectsTheFirstCaseOfItsValue) {
    auto selector = ReadProviderAs<SwitchDataProvider>(R"(<SwitchDataProvider Name="sw" Value="2">
        <Case Value="1"><AbsoluteDataProvider Type="One"/></Case>
        <Case Value="2"><AbsoluteDataProvider Type="Two"><Pair Key="k" Value=""/></AbsoluteDataProvider></Case>
        <Case Value="2"><AbsoluteDataProvider Type="Three"/></Case>
        <Case Value="4"/>
        <Case Value="4"><AbsoluteDataProvider Type="Hidden"/></Case>
      </SwitchDataProvider>)");
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(Str(selector->m_Name), "sw");
    // The case without a provider is counted too. It has to keep its place, because it hides the
    // later case of value 4.
    ASSERT_EQ(selector->m_Cases.size(), 5u);
    EXPECT_EQ(Str(selector->GetType()), "Two");
    EXPECT_EQ(selector->GetInt("k"), 0);

    // The selection is made at every call.
    selector->m_Value = 1;
    EXPECT_EQ(Str(selector->GetType()), "One");
    int32_t value = 0;
    // "One" has no such key while "Two" does; the false result shows that a miss in the selected
    // case does not move on to another case.
    EXPECT_FALSE(selector->GetInt("k", value));

    for (int32_t nothing : {0, 4}) {  // no case, and a case without a provider hiding a later one
        selector->m_Value = nothing;
        EXPECT_TRUE(selector->GetType().IsEmpty()) << nothing;
        EXPECT_EQ(selector->GetItem("k"), nullptr);
        EXPECT_FALSE(selector->GetInt("k", value));
        // An AbsoluteDataProvider offers a functor for a SaveValue path, so null here means that
        // no provider was asked.
        EXPECT_EQ(selector->GetFunctor("SaveValue:a:b"), nullptr);
    }
}

// Each case's unnamed provider is written as its first child element, named by its class.
TEST(SwitchProviders, WrittenCasesReadBackAsTheSameProvider) {
    auto selector = ReadProviderAs<SwitchDataProvider>(R"(<SwitchDataProvider Name="sw" Value="2">
        <Case Value="1"><AbsoluteDataProvider Type="One"/></Case>
        <Case Value="2"><AbsoluteDataProvider Type="Two"/></Case>
        <Case Value="3"/>
      </SwitchDataProvider>)");
    ASSERT_NE(selector, nullptr);
    const std::string written = stock::WriteProvider(selector);
    auto back = ReadProviderAs<SwitchDataProvider>(written);
    ASSERT_NE(back, nullptr) << written;
    EXPECT_EQ(stock::WriteProvider(back), written);
    // The third case has no provider to write but must survive the round trip, or a case it hides
    // could become visible.
    ASSERT_EQ(back->m_Cases.size(), 3u) << written;
    EXPECT_EQ(Str(back->GetType()), "Two");
    // The first check reached just the selected case; switching the value shows that the other one
    // was read back as well.
    back->m_Value = 1;
    EXPECT_EQ(Str(back->GetType()), "One");
}

// Neither the switch nor the second case gives a Value, so both are 1 and match. The first case
// has value 2 and is passed over, which shows that the choice goes by value and not by position.
TEST(SwitchProviders, ValueOneIsTheDefaultOfSwitchAndCase) {
    auto selector = ReadProviderAs<SwitchDataProvider>(
        R"(<SwitchDataProvider><Case Value="2"><Counter Number="2"/></Case><Case><Counter Number="3"/></Case></SwitchDataProvider>)");
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->m_Value, 1);
    EXPECT_EQ(selector->m_Cases[1]->m_Value, 1);
    EXPECT_EQ(WalkInts(selector->GetItemsIterator("")), (std::vector<int32_t>{0, 1, 2}));
}

// Goes through the lookups one by one, as a switch that forgot to forward one would quietly fall
// back to an empty answer.
TEST(SwitchProviders, EveryLookupButTheWindowGoesToTheSelectedProvider) {
    shared_ptr<Everything> target(new Everything("Target"));
    shared_ptr<SceneDataProvider> child(new Counter(2));
    EventsHolder holder;
    shared_ptr<Future> future = holder.CreateFuture();
    target->m_Values.emplace("child", variant(child));
    target->m_Values.emplace("done", variant(future));
    // One stored integer serves several checks below, since the target converts it: it is read as
    // an int, as narrow and wide text, as a float and as a colour.
    target->m_Values.emplace("n", variant(int32_t(5)));
    target->m_Values.emplace("pos", variant(TVec2<float>(1.0f, 2.0f)));
    shared_ptr<SwitchDataProvider> selector(new SwitchDataProvider());
    // A case that does not match stands first, so forwarding to the first case instead of the
    // matching one would give the answers of Counter(9).
    selector->m_Cases.push_back(shared_ptr<SwitchDataProvider::ConditionItem>(
        new SwitchDataProvider::ConditionItem(shared_ptr<SceneDataProvider>(new Counter(9)), 3)));
    selector->m_Cases.push_back(shared_ptr<SwitchDataProvider::ConditionItem>(
        new SwitchDataProvider::ConditionItem(target, 1)));

    EXPECT_EQ(selector->Selected(), target.get());
    EXPECT_EQ(Str(selector->GetType()), "Target");
    EXPECT_EQ(selector->GetItem("child"), child);
    EXPECT_EQ(selector->GetEvent("done"), future);
    // The target's "child" is a Counter(2), hence two items; the unselected counter would have
    // given nine.
    EXPECT_EQ(selector->GetItemsIterator("child")->Size(), 2);
    EXPECT_NE(selector->GetFunction("f"), nullptr);
    EXPECT_EQ(selector->GetObject("o", nullptr, nullptr).get(), static_cast<Referenced*>(target.get()));
    EXPECT_EQ(selector->GetInt("n"), 5);
    EXPECT_EQ(Str(selector->GetStringId("n")), "5");
    EXPECT_EQ(selector->GetString("n"), CString(u"5"));
    EXPECT_EQ(selector->GetReal("n"), 5.0f);
    EXPECT_EQ(selector->GetVec4("any"), TVec4<float>(1.0f, 2.0f, 3.0f, 4.0f));
    TVec2<float> vec2;
    EXPECT_TRUE(selector->GetVec2("pos", vec2));
    EXPECT_EQ(vec2, TVec2<float>(1.0f, 2.0f));
    TVec3<float> vec3;
    EXPECT_TRUE(selector->GetVec3("pos", vec3));
    TBox2D<int32_t> rect;
    EXPECT_TRUE(selector->GetRect("pos", rect));
    TMatrix4<float> matrix;
    EXPECT_TRUE(selector->GetMatrix("pos", matrix));
    Color colour;
    EXPECT_TRUE(selector->GetColor("n", colour));
    EXPECT_EQ(colour.value, 5u);
    variant held;
    EXPECT_TRUE(selector->GetValue("n", held));

    // The path names the key and the text to store. Calling the functor writes "6" under "m" in
    // the target, which is then read from the target directly to show where it went.
    Functor save = selector->GetFunctor("SaveValue:m:6");
    ASSERT_TRUE(save);
    save();
    EXPECT_EQ(Str(target->GetStringId("m")), "6");

    // The target does give a window, so the null on the next line is the switch's own answer and
    // not that of the provider behind it.
    EXPECT_NE(target->CreateDataWindow(""), nullptr);
    EXPECT_EQ(selector->CreateDataWindow(""), nullptr);
}

// With the switch at 0 an empty list is skipped and the search goes on; at 1, the default, the
// first iterator found is returned even if it has no items.
TEST(SwitchProviders, FailSafeOffersTheFirstListByItsSwitch) {
    // The empty list stands first, so the two settings must give different results: 0, 1, 2 from
    // the second counter, or a size of 0 from the first.
    const char* lists = R"(<Counter Number="0"/><Counter Number="3"/>)";
    auto firstNonEmpty = ReadProviderAs<FailSafeDataProvider>(std::string("<FailSafeDataProvider ReturnEmptyIterator=\"0\">") +
                                                              lists + "</FailSafeDataProvider>");
    ASSERT_NE(firstNonEmpty, nullptr);
    ASSERT_EQ(firstNonEmpty->m_Providers.size(), 2u);
    EXPECT_EQ(WalkInts(firstNonEmpty->GetItemsIterator("")), (std::vector<int32_t>{0, 1, 2}));

    auto first = ReadProviderAs<FailSafeDataProvider>(std::string("<FailSafeDataProvider>") + lists +
                                                      "</FailSafeDataProvider>");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_ReturnEmptyIterator, 1);
    shared_ptr<SceneDataIterator> walk = first->GetItemsIterator("");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->Size(), 0);
    // The fallback concerns lists; an item lookup on the same provider gives null.
    EXPECT_EQ(first->GetItem(""), nullptr);

    // Nothing with items: null; null providers are passed over.
    FailSafeDataProvider none;
    none.m_ReturnEmptyIterator = 0;
    // The three ways to offer nothing: a null provider, a list without items, and a provider that
    // gives no iterator.
    none.m_Providers = {nullptr, shared_ptr<SceneDataProvider>(new Counter(0)),
                        shared_ptr<SceneDataProvider>(new ScrollBarData())};
    EXPECT_EQ(none.GetItemsIterator(""), nullptr);
    none.m_ReturnEmptyIterator = 1;
    // Same providers, but now the empty list of Counter(0) is good enough to be returned.
    ASSERT_NE(none.GetItemsIterator(""), nullptr);
    // The default setting does not make up an iterator: without providers the result is null.
    EXPECT_EQ(FailSafeDataProvider().GetItemsIterator(""), nullptr);
}

// An event is not searched for further down the list, unlike an iterator.
TEST(SwitchProviders, FailSafeEventComesFromTheFirstProviderOnly) {
    EventsHolder holder;
    shared_ptr<Future> future = holder.CreateFuture();
    shared_ptr<AbsoluteDataProvider> later(new AbsoluteDataProvider());
    later->m_Values.emplace("done", variant(future));
    FailSafeDataProvider failSafe;
    // The null is passed over and Counter(1) is the one asked. It has no such event, and the
    // provider behind it that has one is not tried.
    failSafe.m_Providers = {nullptr, shared_ptr<SceneDataProvider>(new Counter(1)), later};
    EXPECT_EQ(failSafe.GetEvent("done"), nullptr);
    // With the counter gone, the same provider becomes the first non-null one and its Future is
    // returned.
    failSafe.m_Providers = {nullptr, later};
    EXPECT_EQ(failSafe.GetEvent("done"), future);
    EXPECT_EQ(FailSafeDataProvider().GetEvent("done"), nullptr);
}

}  // namespace
}  // namespace mirel::tm::data_provider
