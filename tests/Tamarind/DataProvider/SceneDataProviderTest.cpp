/*
 * Exercises the base layer that other providers build on: what they serialize, how lookups by name
 * and type behave, how the standard iterator moves, and what a data window stores for its
 * subclasses. Small local classes stand in where a concrete subclass is needed. A common rule runs
 * through the lookups: a miss is reported by a false or null result and leaves the caller's value
 * alone. Iterators start on the first element and become invalid at the end or after a failed
 * Seek, from which a valid Seek recovers them.
 */
#include "Core/Variant.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Styles/StyleSheet.h"
#include "Serialization/XmlReader.h"
#include "Serialization/XmlWriter.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <tinyxml2.h>
#include <vector>

namespace mirel::tm {
namespace {

// Copies by pointer and length, so the descriptor does not have to end in a null character.
std::string Str(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

using XmlCursor = private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy>;

// An EmptyProvider that can be told apart by its name, which is how the tests below recognise
// which object they were given.
shared_ptr<SceneDataProvider> Named(const char* name) {
    shared_ptr<SceneDataProvider> provider(new EmptyProvider());
    provider->m_Name = name;
    return provider;
}

TEST(SceneDataProviderTest, ProvidersSerializeOnlyTheirName) {
    // The rows hold functions rather than objects because each class is needed twice: one instance
    // is written and a fresh one, without the name, reads the text back.
    const std::vector<std::pair<const char*, std::function<shared_ptr<SceneDataProvider>()>>> makers = {
        {"EmptyProvider", [] { return shared_ptr<SceneDataProvider>(new EmptyProvider()); }},
        {"StyleSheet",
         [] {
             shared_ptr<StyleSheet> sheet(new StyleSheet());
             // Puts something in a table, so the check for a lone attribute and no children would
             // notice if it were written.
             sheet->m_Ints["Size"] = 4;  // tables are not serialized
             return shared_ptr<SceneDataProvider>(sheet);
         }},
        {"ProxyProvider",
         [] {
             return shared_ptr<SceneDataProvider>(new ProxyProvider<shared_ptr<SceneDataProvider>>(Named("inner")));
         }},
        {"MixProvider", [] { return shared_ptr<SceneDataProvider>(new MixProvider(Named("p"), Named("q"))); }},
        {"StdSceneDataIterator", [] { return shared_ptr<SceneDataProvider>(new StdSceneDataIterator()); }},
    };
    for (const auto& [className, make] : makers) {
        SCOPED_TRACE(className);
        const shared_ptr<SceneDataProvider> written = make();
        EXPECT_EQ(Str(written->GetClassName()), className);
        // Set after construction, so that the name found later in the XML can come from nowhere
        // but this member.
        written->m_Name = "List";

        XmlWriter writer;
        XmlWriter::Cursor cursor(writer, writer.AddRootElement("Provider"));
        written->Serialize(cursor);
        writer.WriteDeferred(cursor, nullptr);
        const tinyxml2::XMLElement* root = writer.GetDocument().FirstChildElement("Provider");
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->FirstAttribute(), nullptr);
        EXPECT_STREQ(root->FirstAttribute()->Name(), "Name");
        EXPECT_STREQ(root->FirstAttribute()->Value(), "List");
        // Name is the first attribute and nothing follows it; together with NoChildren this shows
        // that neither the inner providers nor the tables were written.
        EXPECT_EQ(root->FirstAttribute()->Next(), nullptr);
        EXPECT_TRUE(root->NoChildren());

        const shared_ptr<SceneDataProvider> read = make();
        // Kept in a local because the reader is given a pointer to its characters, which must stay
        // valid while the cursor is in use.
        const std::string text = Str(writer.Print());
        EmptyObjectsFactory factory;
        XmlReaderBase reader(TDesC8(text.c_str(), int32_t(text.size())), factory);
        XmlCursor readCursor(reader, reader.FindFirstElement("Provider"));
        read->Serialize(readCursor);
        EXPECT_EQ(Str(read->m_Name), "List");
    }
}

TEST(SceneDataProviderTest, ProviderTypeNamesAreTheOnesVariantsCarry) {
    // The names are compared as exact text. They start at tm, without the enclosing mirel
    // namespace, so deriving them from the C++ type would change them.
    EXPECT_STREQ(TypeOf<shared_ptr<SceneDataProvider>>()->name, "class tm::shared_ptr<class tm::SceneDataProvider>");
    EXPECT_STREQ(TypeOf<shared_ptr<SceneDataIterator>>()->name, "class tm::shared_ptr<class tm::SceneDataIterator>");
    // A registered provider class can be copied through its record.
    const EmptyProvider provider;
    const TypeDesc* type = provider.GetType();
    ASSERT_EQ(type, TypeOf<EmptyProvider>());
    ASSERT_NE(type->copy_constructor, nullptr);
}

// Both calls must return the same object, since other code recognises an empty position by
// comparing with it.
TEST(SceneDataProviderTest, EmptyDataProviderIsOneSharedObjectThatAnswersNothing) {
    const shared_ptr<SceneDataProvider> empty = data_provider::GetEmptyDataProvider();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty, data_provider::GetEmptyDataProvider());
    EXPECT_EQ(Str(empty->GetType()), "Empty");
    EXPECT_EQ(Str(empty->GetClassName()), "EmptyDataProvider");
    EXPECT_FALSE(empty->GetItem(""));
    EXPECT_FALSE(empty->GetFunctor("Name"));
    EXPECT_FALSE(empty->GetEvent(""));
    EXPECT_FALSE(empty->GetItemsIterator(""));
    // A value other than 0, so that a lookup which failed but still cleared its output would be
    // noticed.
    int32_t value = 5;
    EXPECT_FALSE(empty->FindInt("Name", value));
    EXPECT_EQ(value, 5);
}

// A record answered from its own members, with an int and a float of one name.
class Settings final : public SerializableToDataSource<Settings> {
public:
    // Gives the base template the object whose Serialize is run to answer lookups: a member can be
    // found because Serialize names it.
    Settings* GetSerializedObject() override { return this; }
    TDesC8 GetClassName() const override { return "Settings"; }
    // This override would hide the inherited GetType that returns a string, so the using
    // declaration below brings it back.
    const TypeDesc* GetType() const override { return nullptr; }
    using DataSource::GetType;
    void Serialize(ISerializator& s) override {
        // The base call contributes Name. Without it the lookup of "Name" in the test would fail.
        SceneDataProvider::Serialize(s);
        // Two members share the name Size on purpose, so a lookup has to match the type as well as
        // the name and must not stop at the first name that fits.
        s.Process(MakeMember("Size", m_IntSize, MemberFlags::Attribute));
        s.Process(MakeMember("Size", m_RealSize, MemberFlags::Attribute));
        s.Process(MakeMember("Title", m_Title, MemberFlags::Attribute));
        s.Process(MakeMember("Tint", m_Tint, MemberFlags::Attribute));
        s.Process(MakeMember("Span", m_Span, MemberFlags::Attribute));
    }

    int32_t m_IntSize = 3;
    float m_RealSize = 1.5f;
    CStringA m_Title = "Films";
    Color m_Tint = Color(0x11223344u);
    TVec2<float> m_Span{2.0f, 4.0f};
};

// Follows a lookup from the typed getters to the members listed in Settings::Serialize:
// GetInt("Size") finds the 3 and GetReal("Size") the 1.5, though both carry one name.
TEST(SceneDataProviderTest, SerializableToDataSourceAnswersMembersByNameAndType) {
    shared_ptr<Settings> settings(new Settings());
    settings->m_Name = "Prefs";

    int32_t size = 0;
    EXPECT_TRUE(settings->GetInt("Size", size));
    EXPECT_EQ(size, 3);
    float real = 0;
    EXPECT_TRUE(settings->GetReal("Size", real));
    EXPECT_EQ(real, 1.5f);
    CStringA title;
    EXPECT_TRUE(settings->GetStringId("Title", title));
    EXPECT_EQ(Str(title), "Films");
    // The name set on the base class is found in the same way as the record's own members.
    EXPECT_TRUE(settings->GetStringId("Name", title));
    EXPECT_EQ(Str(title), "Prefs");
    Color tint;
    EXPECT_TRUE(settings->GetColor("Tint", tint));
    EXPECT_EQ(tint.value, 0x11223344u);
    TVec2<float> span;
    EXPECT_TRUE(settings->GetVec2("Span", span));
    EXPECT_EQ(span, (TVec2<float>{2.0f, 4.0f}));

    // Another type, another name, a prefix of a name: false, value untouched.
    size = 9;
    EXPECT_FALSE(settings->GetInt("Title", size));
    EXPECT_FALSE(settings->GetInt("Missing", size));
    EXPECT_FALSE(settings->GetInt("Siz", size));
    EXPECT_EQ(size, 9);
    EXPECT_FALSE(settings->GetFunctor("Size"));

    // Reached by path through a parent like any provider.
    shared_ptr<MixProvider> parent(new MixProvider(settings, nullptr));
    EXPECT_TRUE(parent->FindInt("primary:Size", size));
    // Still 9 after the failed lookups above, so 3 proves that the path lookup wrote the value.
    EXPECT_EQ(size, 3);
}

class StdSceneDataIteratorTest : public ::testing::Test {
protected:
    // Built anew for each test. The names differ so that a walk can be checked as one string,
    // order included.
    ProviderVector items{Named("a"), Named("b"), Named("c")};
};

// The usual loop of IsValid, GetItem and Next gives each element once, in order. Past the end
// GetItem gives null rather than the last element.
TEST_F(StdSceneDataIteratorTest, WalksTheRangeGivingTheCurrentElement) {
    StdSceneDataIterator iterator(items);
    EXPECT_EQ(iterator.Size(), 3);
    std::string walked;
    for (; iterator.IsValid(); iterator.Next()) walked += Str(iterator.GetItem("")->m_Name);
    EXPECT_EQ(walked, "abc");
    EXPECT_FALSE(iterator.GetItem(""));
    iterator.Next();  // at the end: stays there
    EXPECT_FALSE(iterator.IsValid());

    // Two equal iterators make an empty range, which is invalid from the start although the vector
    // has elements.
    StdSceneDataIterator empty(items.begin(), items.begin());
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.Size(), 0);
}

// The iterator must also accept a vector of pointers to a derived class, whose elements have
// another type than those of ProviderVector.
TEST_F(StdSceneDataIteratorTest, WalksAVectorOfADerivedClass) {
    std::vector<shared_ptr<EmptyProvider>> typed;
    for (const char* name : {"x", "y"}) {
        typed.emplace_back(new EmptyProvider());
        typed.back()->m_Name = name;
    }
    StdSceneDataIterator iterator(typed);
    EXPECT_EQ(iterator.Size(), 2);
    std::string walked;
    for (; iterator.IsValid(); iterator.Next()) walked += Str(iterator.GetItem("")->m_Name);
    EXPECT_EQ(walked, "xy");
    EXPECT_TRUE(iterator.Seek(1));
    // Raw pointers are compared because the two smart pointers differ in type; equality shows that
    // the element itself is handed out, not a copy.
    EXPECT_EQ(iterator.GetItem("").get(), typed[1].get());

    // An empty vector has no first element to point at, so this construction must not touch one.
    const std::vector<shared_ptr<EmptyProvider>> none;
    StdSceneDataIterator empty(none);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_FALSE(empty.GetItem(""));
}

TEST_F(StdSceneDataIteratorTest, SeekIsRangeChecked) {
    struct Case {
        int32_t index;
        bool moved;
        const char* current;  // null: not valid
    };
    // With three items 2 is the last index and 3 the first refused one. A negative index is
    // refused too, not counted from the end.
    const Case cases[] = {
        {0, true, "a"}, {2, true, "c"}, {3, false, nullptr}, {7, false, nullptr}, {-1, false, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        StdSceneDataIterator iterator(items);
        // Leaves the start first, so that Seek(0) has to move back and the other rows show that an
        // index is absolute, not relative to the current element.
        iterator.Next();
        EXPECT_EQ(iterator.Seek(c.index), c.moved);
        if (c.current) {
            ASSERT_TRUE(iterator.IsValid());
            EXPECT_EQ(Str(iterator.GetItem("any name")->m_Name), c.current);
        } else {
            // A refused Seek does not keep the old position: the iterator was on "b" and is now
            // invalid.
            EXPECT_FALSE(iterator.IsValid());
            EXPECT_TRUE(iterator.Seek(1));  // and it can be brought back
            EXPECT_EQ(Str(iterator.GetItem("")->m_Name), "b");
        }
    }
}

// The least window: reports what the base stores.
class ProbeWindow final : public SceneDataWindow {
public:
    shared_ptr<SceneDataIterator> CreateIterator() override { return nullptr; }
    // A last index below the first stands for an empty range.
    std::pair<int32_t, int32_t> GetLoadedRange() override { return {0, -1}; }
    bool IsLoading() override { return false; }
    void CancelLoading() override {}
    int32_t RequestOffset(int32_t) override { return 0; }
    // Reports m_Chunk - 1 as the new last index, so the number a callback receives shows which
    // chunk size the base had stored.
    int32_t LoadNext() override {
        NotifyChanged(Changes{0, -1, 0, m_Chunk - 1});
        return 0;
    }
    int32_t LoadPrevious() override { return 2; }
    // Opens the base's stored value to the test, which cannot reach it from outside the class.
    int32_t Chunk() const { return m_Chunk; }
};

TEST(SceneDataWindowTest, BaseStoresTheWindowAndReplacesItsCallback) {
    shared_ptr<ProbeWindow> window(new ProbeWindow());
    EXPECT_EQ(window->GetTotalSize(), -1);
    EXPECT_FALSE(window->IsComplete());
    EXPECT_FALSE(window->RemoveByIndex(0));

    // A negative chunk size is replaced by 20, while the 8 given below is kept as it is.
    window->SetWindow(-1, 5, 0);
    EXPECT_EQ(window->Chunk(), 20);
    window->SetWindow(8, 5, 0);
    EXPECT_EQ(window->Chunk(), 8);

    std::vector<std::string> calls;
    window->SetChangedCallback(MakeStaticFunction<void, SceneDataWindow::Changes>(
        [&](SceneDataWindow::Changes c) { calls.push_back("first " + std::to_string(c.newLast)); }));
    // Setting a second callback drops the first; they do not add up. One LoadNext with a chunk of
    // 8 must therefore log a single entry, with 8 - 1 = 7.
    window->SetChangedCallback(MakeStaticFunction<void, SceneDataWindow::Changes>(
        [&](SceneDataWindow::Changes c) { calls.push_back("second " + std::to_string(c.newLast)); }));
    window->LoadNext();
    EXPECT_EQ(calls, (std::vector<std::string>{"second 7"}));
}

}  // namespace
}  // namespace mirel::tm
