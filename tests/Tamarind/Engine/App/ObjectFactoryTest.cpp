/*
 * Checks that a class name and a base type together select the object to create, first through the
 * free registration and lookup functions, then through EngineObjectsFactory and the plain
 * SGObjectsFactory. Small local classes supply bases and names of the tests' own, while a table of
 * rows covers the names the engine brings along. A refused request shows up as a null pointer.
 * Registrations belong to no test object and so outlive the test that makes them, which is why
 * tests register the local classes they need. The last test follows the path from XML text through
 * reader and factory to the logged warning.
 */
#include "Core/ServiceProvider.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/MixProviders.h"
#include "DataProvider/StockProviders.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Lists/ListCtrlLayoutProviders.h"
#include "Engine/Lists/PictureTileInfo.h"
#include "Engine/Templates/Generator.h"
#include "Engine/Transitions/TransitionEffect.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Script.h"
#include "SceneGraph/Transform.h"
#include "Serialization/XmlReader.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

class Shape : public Referenced {
public:
    virtual int Corners() const = 0;
};
TM_TYPE_NAME("class Shape", Shape)
class Circle final : public Shape {
public:
    int Corners() const override { return 0; }
};
class Square final : public Shape {
public:
    int Corners() const override { return 4; }
};
class Track final : public Referenced {};
TM_TYPE_NAME("class Track", Track)
class Note : public Referenced {};
// The registered text is visible outside the type system: the reader prints it as the base type in
// the warning that the last test expects.
TM_TYPE_NAME("class Note", Note)
class Memo final : public Note {};
TM_TYPE_NAME("class Memo", Memo)

int CornersOf(const shared_ptr<Referenced>& object) {
    // The cast yields null both for an empty pointer and for an object that is no Shape, so -1
    // covers both cases and stays distinct from the 0 corners of a Circle.
    auto* shape = dynamic_cast<Shape*>(object.get());
    return shape ? shape->Corners() : -1;
}

// The type record of a created serializable object; null when none was created.
const TypeDesc* TypeOfCreated(const shared_ptr<Referenced>& object) {
    // An object that does not implement ISerializable also gives null here, so this helper suits
    // serializable classes and not Circle or Track.
    auto* serializable = dynamic_cast<ISerializable*>(object.get());
    return serializable ? serializable->GetType() : nullptr;
}

// Circle and Square share the base Shape, while Track is its own base. That gives two separate
// bases, so a name can be asked for under the wrong one.
TEST(ObjectFactory, NamesAreFoundInTheListOfTheirBase) {
    RegisterObjectClass<Shape, Circle>("Circle");
    RegisterObjectClass<Shape, Square>("Square");
    RegisterObjectClass<Track, Track>("Track");

    shared_ptr<Referenced> circle = CreateObjectByClassName("Circle", TypeOf<Shape>());
    EXPECT_EQ(CornersOf(circle), 0);
    // A count of 1 means the returned pointer is the sole owner: neither the lookup nor the
    // creator keeps a reference.
    EXPECT_EQ(circle->GetRefCount(), 1);
    EXPECT_EQ(CornersOf(CreateObjectByClassName("Square", TypeOf<Shape>())), 4);

    // Exact, case-sensitive names only; a class is given only under its own bases.
    EXPECT_FALSE(CreateObjectByClassName("circle", TypeOf<Shape>()));
    EXPECT_FALSE(CreateObjectByClassName("Circle ", TypeOf<Shape>()));
    // Both names are registered at this point, so the two crossed requests fail because of the
    // base and not because of an unknown name.
    EXPECT_FALSE(CreateObjectByClassName("Circle", TypeOf<Track>()));
    EXPECT_FALSE(CreateObjectByClassName("Track", TypeOf<Shape>()));
    EXPECT_FALSE(CreateObjectByClassName("", TypeOf<Shape>()));

    // Registering a name again replaces its creator.
    RegisterObjectClass<Shape, Square>("Circle");
    EXPECT_EQ(CornersOf(CreateObjectByClassName("Circle", TypeOf<Shape>())), 4);
    // Puts the Circle creator back, since the replacement would otherwise stay in force for code
    // that runs later in the same process.
    RegisterObjectClass<Shape, Circle>("Circle");
}

TEST(ObjectFactory, BasesOutsideTheSixShareOneListAndGetOnlyTheirOwnClasses) {
    // Registered under Memo, asked under Note (a base Memo derives from, made testable): the same list.
    RegisterObjectClass<Memo, Memo>("Memo");
    // This request has to precede RegisterObjectBaseType for Note. Memo is already listed, but
    // until Note is made testable the lookup cannot establish that a Memo is a Note, and it
    // answers null.
    EXPECT_FALSE(CreateObjectByClassName("Memo", TypeOf<Note>()));
    RegisterObjectBaseType<Note>();
    EXPECT_TRUE(dynamic_cast<Memo*>(CreateObjectByClassName("Memo", TypeOf<Note>()).get()));
    // A base the class does not derive from, and a base whose type cannot be tested.
    EXPECT_FALSE(CreateObjectByClassName("Memo", TypeOf<Shape>()));
    // The name is known, yet int was never registered as a base, so the relation cannot be tested
    // and the result is null, just as for a base that does not match.
    EXPECT_FALSE(CreateObjectByClassName("Memo", TypeOf<int>()));
    // Under one of the six bases the seventh list is never asked.
    EXPECT_FALSE(CreateObjectByClassName("Memo", TypeOf<SceneDataProvider>()));
    // A raw registration is trusted for the base it names.
    RegisterObjectClass(TypeOf<Track>(), "RawTrack", []() -> shared_ptr<Referenced> { return shared_ptr<Referenced>(new Track()); });
    EXPECT_TRUE(CreateObjectByClassName("RawTrack", TypeOf<Track>()));
}

TEST(ObjectFactory, EngineFactoryServesTheReaders) {
    RegisterObjectClass<Shape, Circle>("Circle");
    shared_ptr<EngineObjectsFactory> factory(new EngineObjectsFactory());
    IObjectsFactory& objects = *factory;
    // Binding this reference checks at compile time that the engine factory is also a scene graph
    // factory. The cast to void below only silences the unused variable warning.
    SGObjectsFactory& sceneGraph = *factory;
    (void)sceneGraph;
    // Starts with an unrelated object, so the first Create has to replace what the pointer already
    // holds.
    shared_ptr<Referenced> object(new Note());
    objects.Create(object, "Circle", TypeOf<Shape>());
    EXPECT_EQ(CornersOf(object), 0);
    // The pointer still holds the Circle here. A failed Create must clear it, or a reader would
    // take the previous object for the new one.
    objects.Create(object, "Unknown", TypeOf<Shape>());
    EXPECT_FALSE(object);
}

TEST(ObjectFactory, SceneGraphNamesComeFromItsRegistryFirst) {
    // A list entry under the element base never shadows a name the registry knows.
    RegisterObjectClass<BaseSGElement, Layout>("Group");
    // Unlike Group, Pane is answered from the list entry, which shows that the list is still asked
    // when the registry has no such name.
    RegisterObjectClass<BaseSGElement, Layout>("Pane");
    EngineObjectsFactory factory;
    shared_ptr<Referenced> object;
    factory.Create(object, "Group", TypeOf<BaseSGElement>());
    ASSERT_NE(object, nullptr);
    // Compares the exact type record, because the competing list entry for this name would have
    // produced a Layout.
    EXPECT_EQ(static_cast<Group&>(*object).GetType(), TypeOf<Group>());
    factory.Create(object, "Pane", TypeOf<BaseSGElement>());
    EXPECT_NE(dynamic_cast<Layout*>(object.get()), nullptr);
    factory.Create(object, "Layout", TypeOf<Layout>());
    EXPECT_NE(dynamic_cast<Layout*>(object.get()), nullptr);
    // The name is known, but a Group is not a Layout, so the narrower base refuses it and the
    // Layout left from the previous call is cleared.
    factory.Create(object, "Group", TypeOf<Layout>());
    EXPECT_EQ(object, nullptr);
    SGObjectsFactory sceneGraph;
    sceneGraph.Create(object, "Transform", TypeOf<BaseSGElement>());
    EXPECT_NE(dynamic_cast<Transform*>(object.get()), nullptr);
    // The engine factory does create Counter under this base, as the row table shows. The plain
    // scene graph factory does not reach that list.
    sceneGraph.Create(object, "Counter", TypeOf<SceneDataProvider>());
    EXPECT_EQ(object, nullptr);
}

// One expectation: the name to ask for, the base to ask under and the exact type that should
// result. The types are held as functions, which the loop calls when it reaches the row.
struct EngineRow {
    const char* name;
    const TypeDesc* (*base)();
    const TypeDesc* (*created)();  // null: nothing is created
};

// Gives refused rows a function to call as well, so the loop can call created() for each row
// without testing the pointer first.
const TypeDesc* Nothing() { return nullptr; }

// The same name may appear in several rows with different bases. PictureTile, for example, yields
// a PictureTileInfo under PictureTileInfo and DataSource, but nothing under SceneDataProvider,
// BaseSGElement or Note.
TEST(ObjectFactory, EngineRowsAnswerUnderTheirBase) {
    using namespace data_provider;
    const EngineRow rows[] = {
        // Lists 2 and 3.
        {"Generator", &TypeOf<Generator>, &TypeOf<Generator>},
        {"Generator", &TypeOf<BaseSGElement>, &TypeOf<Generator>},
        {"Generator", &TypeOf<SceneDataProvider>, &Nothing},
        // List 4, in the Part's order, and the two rows the stock providers add.
        {"EmptyProvider", &TypeOf<SceneDataProvider>, &TypeOf<EmptyProvider>},
        {"Counter", &TypeOf<SceneDataProvider>, &TypeOf<Counter>},
        {"CharGenerator", &TypeOf<SceneDataProvider>, &TypeOf<CharGenerator>},
        {"ScrollBarData", &TypeOf<SceneDataProvider>, &TypeOf<ScrollBarData>},
        {"AbsoluteDataProvider", &TypeOf<SceneDataProvider>, &TypeOf<AbsoluteDataProvider>},
        {"ListCtrlGridProvider", &TypeOf<SceneDataProvider>, &TypeOf<ListCtrlGridProvider>},
        {"ListCtrlCentricProvider", &TypeOf<SceneDataProvider>, &TypeOf<ListCtrlCentricProvider>},
        {"ListCtrlColumnProvider", &TypeOf<SceneDataProvider>, &TypeOf<ListCtrlColumnProvider>},
        {"ListCtrlStretchProvider", &TypeOf<SceneDataProvider>, &TypeOf<ListCtrlStretchProvider>},
        {"ElementsArray", &TypeOf<SceneDataProvider>, &TypeOf<ElementsArray>},
        {"JoinerDataProvider", &TypeOf<SceneDataProvider>, &TypeOf<JoinerDataProvider>},
        {"RangeDataProvider", &TypeOf<SceneDataProvider>, &TypeOf<RangeDataProvider>},
        {"RangeDivisibleByProvider", &TypeOf<SceneDataProvider>, &TypeOf<RangeDivisibleByProvider>},
        {"FailSafeDataProvider", &TypeOf<SceneDataProvider>, &TypeOf<FailSafeDataProvider>},
        {"SwitchDataProvider", &TypeOf<SceneDataProvider>, &TypeOf<SwitchDataProvider>},
        {"IteratorMixDataProvider", &TypeOf<SceneDataProvider>, &TypeOf<IteratorMixDataProvider>},
        {"MixSelection", &TypeOf<SceneDataProvider>, &TypeOf<MixSelection>},
        {"PairProvider", &TypeOf<SceneDataProvider>, &TypeOf<PairProvider>},
        {"TripleProvider", &TypeOf<SceneDataProvider>, &TypeOf<TripleProvider>},
        // List 7: the picture tile under the bases it derives from only.
        {"PictureTile", &TypeOf<PictureTileInfo>, &TypeOf<PictureTileInfo>},
        {"PictureTile", &TypeOf<DataSource>, &TypeOf<PictureTileInfo>},
        {"PictureTile", &TypeOf<SceneDataProvider>, &Nothing},
        {"PictureTile", &TypeOf<BaseSGElement>, &Nothing},
        {"PictureTile", &TypeOf<Note>, &Nothing},
        {"PictureTileInfo", &TypeOf<PictureTileInfo>, &Nothing},
        // A listed name under another of the six bases; names differing in case or a blank.
        {"Counter", &TypeOf<BaseSGElement>, &Nothing},
        {"Counter", &TypeOf<IAnimaTrack>, &Nothing},
        {"Counter", &TypeOf<scripts::Configuration>, &Nothing},
        {"Counter", &TypeOf<TransitionEffectFactory>, &Nothing},
        {"Counter", &TypeOf<Generator>, &Nothing},
        {"counter", &TypeOf<SceneDataProvider>, &Nothing},
        {"Counter ", &TypeOf<SceneDataProvider>, &Nothing},
        {"EmptyProvide", &TypeOf<SceneDataProvider>, &Nothing},
        {"Morph", &TypeOf<BaseSGElement>, &Nothing},
        // The scene graph's names reach the scene graph's factory.
        {"Transform", &TypeOf<BaseSGElement>, &TypeOf<Transform>},
        {"Layout", &TypeOf<BaseSGElement>, &TypeOf<Layout>},
    };
    EngineObjectsFactory factory;
    for (const EngineRow& row : rows) {
        // A fresh pointer for each row keeps the result of one row from being mistaken for that of
        // the next.
        shared_ptr<Referenced> object;
        factory.Create(object, row.name, row.base());
        // For a refused row both sides are null, so a single comparison covers creation and
        // refusal. The streamed text names the row, since the line number is the same for the
        // whole table.
        EXPECT_EQ(TypeOfCreated(object), row.created()) << '"' << row.name << "\" under " << row.base()->name;
        if (object) {
            EXPECT_EQ(object->GetRefCount(), 1) << row.name;
        }
    }
}

// Answers the calculator service, nothing else.
class CalculatorServices final : public IServiceProvider {
public:
    // The key is the type record of the pointer type CalculatorService*, not of the class itself.
    // A request for the class record would get null.
    void* GetService(const TypeDesc* type) override {
        return type == TypeOf<CalculatorService*>() ? calculator.get() : nullptr;
    }
    shared_ptr<CalculatorService> calculator{new CalculatorService()};
};

TEST(ObjectFactory, MixSelectionTakesTheCalculatorOfTheServiceProvider) {
    // Declared before the factory, which keeps the bare address, so the services are destroyed
    // after it.
    CalculatorServices services;
    EngineObjectsFactory withServices(&services);
    EXPECT_EQ(withServices.m_Services, &services);
    shared_ptr<Referenced> object;
    withServices.Create(object, "MixSelection", TypeOf<SceneDataProvider>());
    auto* selection = dynamic_cast<data_provider::MixSelection*>(object.get());
    ASSERT_NE(selection, nullptr);
    // Equality with the provider's own pointer shows that the selection got that very calculator
    // and not a new one.
    EXPECT_EQ(selection->m_Calculator, services.calculator);

    EngineObjectsFactory without;
    // Overwriting object can release the first selection, so the raw pointer from above must be
    // fetched again before use.
    without.Create(object, "MixSelection", TypeOf<SceneDataProvider>());
    selection = dynamic_cast<data_provider::MixSelection*>(object.get());
    ASSERT_NE(selection, nullptr);
    // A missing provider does not prevent creation; the selection merely has no calculator.
    EXPECT_EQ(selection->m_Calculator, nullptr);
}

// A record whose one member is a shared Note, the first child element.
class NoteHolder final : public ISerializable {
public:
    // The test calls Serialize on the holder directly and never creates it by name, so an empty
    // class name and a null type record are enough.
    TDesC8 GetClassName() const override { return TDesC8(); }
    const TypeDesc* GetType() const override { return nullptr; }
    void Serialize(ISerializator& s) override { ISerializator::SerializeObject(s, MakeMember("", m_Note)); }
    shared_ptr<Note> m_Note;
};

// The name PictureTile exists, but not under Note, the base taken from the member's type. The
// factory returns null, the member stays empty and the reader reports the refusal.
TEST(ObjectFactory, AClassOutsideTheMembersBaseIsReportedByTheReader) {
    const std::string xml = "<Skin><PictureTile Name=\"tile\"/></Skin>";
    EngineObjectsFactory factory;
    XmlReaderBase reader(TDesC8(xml.data(), int32_t(xml.size())), factory);
    NoteHolder holder;
    // The capture has to exist before Serialize runs, because the warning is logged during the
    // read.
    LogCapture log;
    private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy> cursor(reader, reader.FindFirstElement("Skin"));
    holder.Serialize(cursor);
    EXPECT_EQ(holder.m_Note, nullptr);
    // The blank between "class Note" and the comma is part of the message and must be kept in the
    // expected text.
    EXPECT_TRUE(log.Contains("W: Can't create object, base type: class Note , object name: PictureTile"));
}

}  // namespace
}  // namespace mirel::tm
