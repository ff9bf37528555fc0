/*
 * Checks how objects are created from a class name together with the base type asked for, first
 * through the free functions and then through the factory that readers use. Registrations outlive
 * the test that makes them, so each test registers the names it needs and can run alone or in any
 * order.
 */
#include "Engine/ObjectFactory.h"

#include <gtest/gtest.h>

#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"

namespace mirel::tm {
namespace {

class Shape : public Referenced {
public:
    virtual int Corners() const = 0;
};
// Shape, Track and Note have such a line because the tests pass them to TypeOf; Circle and Square
// are only created.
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
class Note final : public Referenced {};
TM_TYPE_NAME("class Note", Note)

int CornersOf(const shared_ptr<Referenced>& object) {
    // Null and objects that are not shapes both give -1, which stays distinct from a circle's 0.
    auto* shape = dynamic_cast<Shape*>(object.get());
    return shape ? shape->Corners() : -1;
}

TEST(ObjectFactory, NamesAreFoundInTheListOfTheirBase) {
    RegisterObjectClass<Shape, Circle>("Circle");
    RegisterObjectClass<Shape, Square>("Square");
    RegisterObjectClass<Track, Track>("Track");
    // A null base ties the name to no particular type.
    RegisterObjectClass(nullptr, "Note", []() -> shared_ptr<Referenced> { return shared_ptr<Referenced>(new Note()); });

    shared_ptr<Referenced> circle = CreateObjectByClassName("Circle", TypeOf<Shape>());
    EXPECT_EQ(CornersOf(circle), 0);
    // The caller is the only owner, so the factory keeps no reference to what it creates.
    EXPECT_EQ(circle->GetRefCount(), 1);
    EXPECT_EQ(CornersOf(CreateObjectByClassName("Square", TypeOf<Shape>())), 4);

    // Exact, case-sensitive names only; a listed name under another base gives null.
    EXPECT_FALSE(CreateObjectByClassName("circle", TypeOf<Shape>()));
    EXPECT_FALSE(CreateObjectByClassName("Circle ", TypeOf<Shape>()));
    EXPECT_FALSE(CreateObjectByClassName("Circle", TypeOf<Track>()));
    EXPECT_FALSE(CreateObjectByClassName("Track", TypeOf<Shape>()));
    EXPECT_FALSE(CreateObjectByClassName("", TypeOf<Shape>()));

    // A base without a list of its own uses the list of any other base.
    EXPECT_TRUE(dynamic_cast<Note*>(CreateObjectByClassName("Note", TypeOf<Note>()).get()));
    EXPECT_FALSE(CreateObjectByClassName("Note", TypeOf<Shape>()));
    EXPECT_FALSE(CreateObjectByClassName("Circle", TypeOf<Note>()));

    // Registering a name again replaces its creator.
    RegisterObjectClass<Shape, Square>("Circle");
    EXPECT_EQ(CornersOf(CreateObjectByClassName("Circle", TypeOf<Shape>())), 4);
    // Puts the circle back, because the replacement would otherwise last beyond this test.
    RegisterObjectClass<Shape, Circle>("Circle");
}

TEST(ObjectFactory, EngineFactoryServesTheReaders) {
    RegisterObjectClass<Shape, Circle>("Circle");
    shared_ptr<EngineObjectsFactory> factory(new EngineObjectsFactory());
    IObjectsFactory& objects = *factory;
    // Starts with an unrelated object to show that Create replaces it. The unknown name below must
    // likewise clear the circle and not leave it in place.
    shared_ptr<Referenced> object(new Note());
    objects.Create(object, "Circle", TypeOf<Shape>());
    EXPECT_EQ(CornersOf(object), 0);
    objects.Create(object, "Unknown", TypeOf<Shape>());
    EXPECT_FALSE(object);
}

TEST(ObjectFactory, SceneGraphNamesComeFromItsRegistryFirst) {
    // A list entry under the element base never shadows a name the registry knows.
    RegisterObjectClass<BaseSGElement, Layout>("Group");
    RegisterObjectClass<BaseSGElement, Layout>("Pane");
    EngineObjectsFactory factory;
    shared_ptr<Referenced> object;
    factory.Create(object, "Group", TypeOf<BaseSGElement>());
    ASSERT_NE(object, nullptr);
    // Compares the exact type: had the list entry been used, this would be a Layout. Pane is
    // unknown to the registry, so it does come from the list.
    EXPECT_EQ(static_cast<Group&>(*object).GetType(), TypeOf<Group>());
    factory.Create(object, "Pane", TypeOf<BaseSGElement>());
    EXPECT_NE(dynamic_cast<Layout*>(object.get()), nullptr);
    factory.Create(object, "Layout", TypeOf<Layout>());
    EXPECT_NE(dynamic_cast<Layout*>(object.get()), nullptr);
    // The name is known, but a Group is not a Layout, so the result is null.
    factory.Create(object, "Group", TypeOf<Layout>());
    EXPECT_EQ(object, nullptr);
}

}  // namespace
}  // namespace mirel::tm
