// The elements array: lookups by name, sorting, filtering, searching, moving,
// removing, its functors, functions and iterators, and its XML form.
#include "Core/Exception.h"
#include "Core/Referenced.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/SceneDataProvider.h"
#include "DataProvider/StockProviders.h"
#include "Serialization/Serializator.h"
#include "Serialization/XmlReader.h"
#include "Serialization/XmlWriter.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ValueProvider.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <tinyxml2.h>

namespace mirel {

// An element answering "Id" and "Number" from its serialized members.
class Channel : public tm::SerializableToDataSource<Channel> {
public:
    Channel() = default;
    Channel(const char* id, int32_t number) : m_Id(id), m_Number(number) {}

    Channel* GetSerializedObject() override { return this; }
    tm::TDesC8 GetClassName() const override { return "Channel"; }
    const tm::TypeDesc* GetType() const override;
    using tm::DataSource::GetType;
    // One list of members serves reading, writing and lookup by name, so these strings are both
    // the XML attribute names and the names that paths such as "Sort:Number" use. Renaming one
    // changes both.
    void Serialize(tm::ISerializator& s) override {
        s.Process(tm::MakeMember("Name", m_Name, tm::MemberFlags::Attribute));
        s.Process(tm::MakeMember("Id", m_Id, tm::MemberFlags::Attribute));
        s.Process(tm::MakeMember("Number", m_Number, tm::MemberFlags::Attribute));
    }

    tm::CStringA m_Id;
    int32_t m_Number = 0;
};
TM_TYPE_NAME("class Channel", Channel)
const tm::TypeDesc* Channel::GetType() const { return tm::TypeOf<Channel>(); }

namespace {

using tm::data_provider::ElementsArray;
using Provider = tm::shared_ptr<tm::SceneDataProvider>;

// An element with an id and no number.
Provider Unnumbered(const char* id) {
    // "Number" is left unset rather than set to 0, so an int lookup for it fails. Sorting tells
    // the two apart: this element comes ahead of one whose number is 0.
    auto element = tm::make_shared<ValueProvider>();
    element->values["Id"] = tm::CStringA(id);
    return element;
}

// Keeps three outcomes distinct in the expected strings: "null" for no provider, "?" for a
// provider without an id, otherwise the id itself.
std::string IdOf(const Provider& element) {
    tm::CStringA id;
    if (!element) return "null";
    if (!element->GetStringId("Id", id)) return "?";
    return std::string(id.Ptr(), size_t(id.Length()));
}

// The ids of an array's elements, space-separated; "null" for no provider.
std::string Ids(const Provider& provider) {
    // The cast gives null both for a null provider and for one that is not an array, and IdOf
    // handles either. An empty array yields "", which differs from "null".
    auto* array = dynamic_cast<ElementsArray*>(provider.get());
    if (!array) return IdOf(provider);
    std::string ids;
    for (const Provider& element : array->m_Elements) {
        if (!ids.empty()) ids += ' ';
        ids += IdOf(element);
    }
    return ids;
}

// Fills the vector directly, so the element limit that AddFromIterator applies plays no part here.
tm::shared_ptr<ElementsArray> MakeArray(std::initializer_list<Provider> elements) {
    tm::shared_ptr<ElementsArray> array = ElementsArray::Create();
    for (const Provider& e : elements) array->m_Elements.push_back(e);
    return array;
}

// The numbers are a 3, b 1, c none, d 1, e 0. They cover a tie (b and d), a zero and a missing
// value, the cases in which sorting and filtering could go wrong.
tm::shared_ptr<ElementsArray> Sample() {
    return MakeArray({tm::make_shared<Channel>("a", 3), tm::make_shared<Channel>("b", 1), Unnumbered("c"),
                      tm::make_shared<Channel>("d", 1), tm::make_shared<Channel>("e", 0)});
}

Provider MoveArguments(int from, int to) {
    auto arguments = tm::make_shared<ValueProvider>();
    // -100 means "leave From out", to provoke the missing-argument error. Other negative values,
    // such as -1, are passed on as real indices.
    if (from != -100) arguments->values["From"] = from;
    arguments->values["To"] = to;
    return arguments;
}

TEST(ElementsArrayTest, ItemsByName) {
    struct Case {
        const char* name;
        const char* result;  // the ids of the answer
        bool self;           // the answer is the array itself
    };
    // Sorting by Number gives c (no number), e (0), b and d (both 1, in their old order), then a
    // (3). Filtering by Number keeps a, b and d: c has no number and e has 0. Brackets around the
    // argument or around the whole name make no difference.
    const Case cases[] = {
        {"First", "a", false},
        {"clone", "a b c d e", false},
        {"Sort:Number", "c e b d a", false},
        {"Sort:(Number)", "c e b d a", false},
        {"(Sort:Number)", "c e b d a", false},
        {"Filter:Number", "a b d", false},
        {"Filter:(Missing)", "", false},
        {"Id.c", "c", false},
        {"Id.zz", "null", false},
        {"Id.", "null", false},
        {"Id", "null", false},
        {"Sort", "null", false},
        {"Unknown:x", "null", false},
        {"SelfSort:Number", "c e b d a", true},
    };
    for (const Case& c : cases) {
        // Built afresh for each case, since "SelfSort" reorders the array it is asked of.
        const tm::shared_ptr<ElementsArray> array = Sample();
        const Provider answer = array->GetItem(c.name);
        EXPECT_EQ(Ids(answer), c.result) << c.name;
        EXPECT_EQ(answer.get() == array.get(), c.self) << c.name;
        // An answer other than the array itself must leave the original order untouched; only
        // "SelfSort" may change it.
        if (!c.self) {
            EXPECT_EQ(Ids(array), "a b c d e") << c.name;
        }
    }

    const tm::shared_ptr<ElementsArray> empty = ElementsArray::Create();
    EXPECT_FALSE(empty->GetItem("First"));
    // Starts at -1 so that the 0 below can only have come from the lookup.
    int32_t size = -1;
    EXPECT_TRUE(empty->FindInt("Size", size));
    EXPECT_EQ(size, 0);

    const tm::shared_ptr<ElementsArray> array = Sample();
    EXPECT_TRUE(array->FindInt("Size", size));
    EXPECT_EQ(size, 5);
    // "First" leads to the element a, whose Number is 3.
    EXPECT_TRUE(array->FindInt("First:Number", size));
    EXPECT_EQ(size, 3);
    EXPECT_FALSE(array->FindInt("Count", size));
}

TEST(ElementsArrayTest, CloneSharesTheElements) {
    const tm::shared_ptr<ElementsArray> array = Sample();
    array->m_Name = "list";
    const Provider clone = array->GetItem("clone");
    auto* copy = dynamic_cast<ElementsArray*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, array.get());
    EXPECT_EQ(copy->m_Name, "list");
    // The local pointer is the clone's single owner: the array keeps no reference to copies it
    // hands out.
    EXPECT_EQ(copy->GetRefCount(), 1);
    ASSERT_EQ(copy->m_Elements.size(), array->m_Elements.size());
    for (size_t i = 0; i < copy->m_Elements.size(); ++i) EXPECT_EQ(copy->m_Elements[i], array->m_Elements[i]);
    // The elements are shared but the list is not, so removing from the copy leaves the original
    // at five.
    copy->RemoveElement(0);
    EXPECT_EQ(Ids(array), "a b c d e");

    EXPECT_EQ(std::string(tm::TypeOf<ElementsArray>()->name), "class tm::data_provider::ElementsArray");
    EXPECT_EQ(static_cast<const ElementsArray&>(*array).GetType(), tm::TypeOf<ElementsArray>());
}

TEST(ElementsArrayTest, MoveElement) {
    struct Case {
        int from, to;
        const char* result;
    };
    // To is the element's index in the finished list. Moving 0 to 2 takes A out, leaving B C D,
    // and puts it back at index 2: B C A D. Moving 3 to 1 gives A D B C. With four elements the
    // valid indices are 0 to 3, so 4 and -1 change nothing.
    const Case cases[] = {
        {0, 2, "B C A D"}, {3, 1, "A D B C"}, {3, 0, "D A B C"}, {0, 3, "B C D A"},
        {1, 1, "A B C D"}, {0, 4, "A B C D"}, {-1, 2, "A B C D"},
    };
    for (const Case& c : cases) {
        const tm::shared_ptr<ElementsArray> array =
            MakeArray({Unnumbered("A"), Unnumbered("B"), Unnumbered("C"), Unnumbered("D")});
        const tm::ProviderFunction move = array->GetFunction("MoveElement");
        ASSERT_TRUE(move);
        move(MoveArguments(c.from, c.to));
        EXPECT_EQ(Ids(array), c.result) << c.from << " to " << c.to;
    }

    const tm::shared_ptr<ElementsArray> array = MakeArray({Unnumbered("A"), Unnumbered("B")});
    const tm::ProviderFunction move = array->GetFunction("MoveElement");
    try {
        move(MoveArguments(-100, 1));
        ADD_FAILURE() << "no exception";
    } catch (const tm::Exception& e) {
        // From is fetched with a throwing getter, so leaving it out raises an exception instead of
        // counting as 0, and the exception passes through the function to the caller.
        EXPECT_EQ(e.Message(), "TMCHECKM: Int value not found: From");
    }
    // Calling the method directly moves the element as well, and its result is null.
    EXPECT_EQ(array->MoveElement(MoveArguments(0, 1)), nullptr);
    EXPECT_EQ(Ids(array), "B A");

    // Held weakly: once the array is gone the function does nothing.
    tm::shared_ptr<ElementsArray> gone = MakeArray({Unnumbered("A"), Unnumbered("B")});
    const tm::ProviderFunction late = gone->GetFunction("MoveElement");
    gone.reset();
    // Nothing is compared afterwards: the call merely has to return without touching the destroyed
    // array.
    late(MoveArguments(0, 1));

    const tm::ProviderFunction rearrange = array->GetFunction("Rearrange");
    ASSERT_TRUE(rearrange);
    rearrange(MoveArguments(0, 1));
    // Still "B A": the function exists and accepts the same arguments, but does not act on them as
    // a move. Moving 0 to 1 would have given "A B".
    EXPECT_EQ(Ids(array), "B A");
    EXPECT_FALSE(array->GetFunction("Move"));
}

TEST(ElementsArrayTest, RemoveElementAnswersTrueOnRemoval) {
    const tm::shared_ptr<ElementsArray> array = Sample();
    EXPECT_TRUE(array->RemoveElement(1));
    EXPECT_EQ(Ids(array), "a c d e");
    // Four elements remain after the first removal, so the last valid index is 3 and 4 is just
    // past the end.
    EXPECT_FALSE(array->RemoveElement(4));
    EXPECT_FALSE(array->RemoveElement(-1));
    EXPECT_EQ(Ids(array), "a c d e");
}

// An element whose int lookups filter the array it stands in (once), as a
// path that leads back to the array can.
class Meddler : public ValueProvider {
public:
    bool GetInt(const tm::TDesC8& name, int32_t& value) override {
        if (array && !busy) {
            // Filter looks up "Nothing" on the array's elements, this one included, so the call
            // comes back here. The flag stops that inner lookup from filtering again without end.
            busy = true;
            array->Filter("Nothing");
            busy = false;
        }
        return ValueProvider::GetInt(name, value);
    }
    // A plain pointer on purpose: the array already owns this element, and an owning pointer back
    // would form a cycle that keeps both alive.
    ElementsArray* array = nullptr;
    bool busy = false;
};

TEST(ElementsArrayTest, SortSurvivesALookupThatChangesTheArray) {
    const tm::shared_ptr<ElementsArray> array = Sample();
    const auto meddler = tm::make_shared<Meddler>();
    meddler->values["Id"] = tm::CStringA("m");
    meddler->values["Number"] = 2;
    meddler->array = array.get();
    // Goes in at the front and has the number 2, so its right place, between d (1) and a (3), is
    // reached only if the sort really moves it.
    array->m_Elements.insert(array->m_Elements.begin(), meddler);
    array->Sort("Number");
    // No element has "Nothing", so the lookup empties the array in the middle of the sort. All six
    // elements are expected back, which means that Sort must hold its elements itself while it
    // asks for their numbers.
    EXPECT_EQ(Ids(array), "c e b d m a");
}

TEST(ElementsArrayTest, FunctorsSortAndFilterInPlaceWhileTheArrayLives) {
    tm::shared_ptr<ElementsArray> array = Sample();
    const tm::Functor sort = array->GetFunctor("Sort:Number");
    const tm::Functor filter = array->GetFunctor("Filter:(Number)");
    ASSERT_TRUE(sort);
    ASSERT_TRUE(filter);
    // A name without an argument or with an unknown verb gives an empty functor, not one that does
    // nothing.
    EXPECT_FALSE(array->GetFunctor("Sort"));
    EXPECT_FALSE(array->GetFunctor("Reverse:Number"));
    sort();
    EXPECT_EQ(Ids(array), "c e b d a");
    filter();
    // Works on the order the sort left, c e b d a, and drops c and e, so the rest stay sorted.
    EXPECT_EQ(Ids(array), "b d a");
    EXPECT_TRUE(tm::CallProviderFunctor(array, "Sort:Number"));

    array.reset();
    // Both functors were taken while the array lived. They do not keep it alive, and calling them
    // now must simply return.
    sort();
    filter();
}

TEST(ElementsArrayTest, Iterators) {
    const tm::shared_ptr<ElementsArray> array = Sample();
    // The name has no effect here: the iterator covers the whole array.
    const tm::shared_ptr<tm::SceneDataIterator> it = array->GetItemsIterator("anything");
    ASSERT_TRUE(it);
    EXPECT_EQ(it->Size(), 5);
    std::string walked;
    for (; it->IsValid(); it->Next()) walked += IdOf(it->GetItem(""));
    EXPECT_EQ(walked, "abcde");
    // The walk has run off the end, where the current item is null.
    EXPECT_FALSE(it->GetItem(""));
    EXPECT_TRUE(it->Seek(2));
    EXPECT_EQ(IdOf(it->GetItem("x")), "c");
    // 5 is one past the last index, so Seek refuses and leaves the iterator invalid, although it
    // stood on c a moment ago.
    EXPECT_FALSE(it->Seek(5));
    EXPECT_FALSE(it->IsValid());

    // Appends from where the iterator stands, leaving out empty items.
    const tm::shared_ptr<ElementsArray> target = MakeArray({Unnumbered("z")});
    const tm::shared_ptr<tm::SceneDataIterator> from = array->GetItemsIterator("");
    // Steps past a, so the target receives b to e behind its own z.
    from->Next();
    target->AddFromIterator(from);
    EXPECT_EQ(Ids(target), "z b c d e");
    // A null iterator is accepted and adds nothing: the count stays at z plus four.
    target->AddFromIterator(nullptr);
    EXPECT_EQ(target->m_Elements.size(), 5u);

    // An iterator over a temporary sorted copy keeps the copy alive.
    const tm::shared_ptr<tm::SceneDataIterator> sorted = array->FindItemsIterator("(Sort:Number):all");
    ASSERT_TRUE(sorted);
    walked.clear();
    for (; sorted->IsValid(); sorted->Next()) walked += IdOf(sorted->GetItem(""));
    // The sorted order shows that the copy is being walked; the array itself would give "abcde".
    EXPECT_EQ(walked, "cebda");
}

// Creates the test's classes by name for the XML reader.
class TestFactory final : public tm::IObjectsFactory {
public:
    // An unknown class name clears the object instead of failing. The XML test relies on that for
    // its <Unknown> element, which then does not appear in the list.
    void Create(tm::shared_ptr<tm::Referenced>& object, const tm::TDesC8& className, const tm::TypeDesc*) override {
        if (className == tm::TDesC8("ElementsArray"))
            object = tm::shared_ptr<tm::Referenced>(new ElementsArray());
        else if (className == tm::TDesC8("Channel"))
            object = tm::shared_ptr<tm::Referenced>(new Channel());
        else
            object = nullptr;
    }
};

tm::shared_ptr<ElementsArray> ReadXml(const tm::TDesC8& text) {
    TestFactory factory;
    tm::XmlReaderBase reader(text, factory);
    auto array = ElementsArray::Create();
    tinyxml2::XMLElement* root = reader.FindFirstElement("ElementsArray");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. The explicit return below takes its place.
    EXPECT_NE(root, nullptr);
    if (!root) return array;
    tm::private_xml_reader::Cursor<tm::private_xml_reader::DefaultConvertStrategy> cursor(reader, root);
    array->Serialize(cursor);
    // Comes after Serialize, when the whole tree has been read.
    cursor.ResolveReferences();
    return array;
}

// A list built from skin numbers can be billions long; the array stops taking
// items at its limit instead of exhausting memory (found by fuzzing paths).
TEST(ElementsArrayTest, AddFromIteratorStopsAtTheLimit) {
    LogCapture log;
    const tm::shared_ptr<ElementsArray> array = MakeArray({Unnumbered("a")});
    // One place is already taken, so the room left is kMaxElements - 1 and a count of kMaxElements
    // + 2 is sure to exceed it.
    array->AddFromIterator(tm::make_shared<tm::data_provider::CounterIterator>(ElementsArray::kMaxElements + 2));
    EXPECT_EQ(array->m_Elements.size(), size_t(ElementsArray::kMaxElements));
    // The limit cuts off the new items at the end; what was there before stays in front.
    EXPECT_EQ(IdOf(array->m_Elements[0]), "a");
    EXPECT_TRUE(log.Contains("W: ElementsArray: list cut at 65536 elements"));

    // Cleared so that the count below covers the second call alone.
    log.Clear();
    // The array is already full, so even one more item is refused, with a single log line.
    array->AddFromIterator(tm::make_shared<tm::data_provider::CounterIterator>(1));
    EXPECT_EQ(array->m_Elements.size(), size_t(ElementsArray::kMaxElements));
    EXPECT_EQ(log.Size(), 1u);
}

TEST(ElementsArrayTest, XmlFormOneChildElementPerProvider) {
    const tm::shared_ptr<ElementsArray> array = ReadXml(R"(<ElementsArray Name="list">
        <Channel Id="a" Number="3"/>
        <Unknown Id="x"/>
        <ElementsArray Name="inner"><Channel Id="i" Number="1"/></ElementsArray>
        <Channel Id="b" Number="1"/>
    </ElementsArray>)");
    EXPECT_EQ(array->m_Name, "list");
    // Four child elements but three providers: the one of unknown class is skipped and its
    // neighbours keep their order.
    ASSERT_EQ(array->m_Elements.size(), 3u);
    EXPECT_EQ(Ids(array->m_Elements[0]), "a");
    EXPECT_EQ(Ids(array->m_Elements[1]), "i");
    EXPECT_EQ(Ids(array->m_Elements[2]), "b");
    // The inner array has neither an Id nor a Number, so it shows as "?" and sorts first; b (1)
    // and a (3) follow.
    EXPECT_EQ(Ids(array->GetItem("Sort:Number")), "? b a");

    tm::XmlWriter writer;
    // The root must carry this name because ReadXml searches for it when the text is read back.
    tm::XmlWriter::Cursor cursor(writer, writer.AddRootElement("ElementsArray"));
    array->Serialize(cursor);
    writer.WriteDeferred(cursor, nullptr);
    const tm::CStringA text = writer.Print();
    const tm::shared_ptr<ElementsArray> again = ReadXml(text);
    EXPECT_EQ(again->m_Name, "list");
    ASSERT_EQ(again->m_Elements.size(), 3u);
    // The ids alone would not show which class each element was rebuilt as, so the class names are
    // compared too.
    EXPECT_EQ(again->m_Elements[0]->GetClassName(), tm::TDesC8("Channel"));
    EXPECT_EQ(again->m_Elements[1]->GetClassName(), tm::TDesC8("ElementsArray"));
    EXPECT_EQ(Ids(again->m_Elements[1]), "i");
    // Repeats the sort on the copy that was read back, which shows that the numbers survived the
    // round trip as well. The written XML is printed if it fails.
    EXPECT_EQ(Ids(again->GetItem("Sort:Number")), "? b a") << text.CStr();
}

}  // namespace
}  // namespace mirel
