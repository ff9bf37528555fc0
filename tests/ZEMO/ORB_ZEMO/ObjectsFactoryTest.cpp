// The application's objects factory: its order, its data-provider rows, the
// TV-guide spore and transition factory read and written through the stored
// menu stack, and the request descriptions it creates.

#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Menus/Menu.h"
#include "Engine/Menus/MenuSpore.h"
#include "ORB_ZEMO/Controls/LiveStringSequence.h"
#include "ORB_ZEMO/Controls/LiveVolumeBox.h"
#include "ORB_ZEMO/Controls/ThumbnailSequence.h"
#include "ORB_ZEMO/Controls/ZEMONavigationCtrl.h"
#include "ORB_ZEMO/Controls/ZEMOVideoTrack.h"
#include "ORB_ZEMO/Controls/ZEMOWebImageSequence.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "ORB_ZEMO/StateMachine.h"
#include "ORB_ZEMO/TVGuide/TVGuideMenu.h"
#include "ORB_ZEMO/TVGuide/ZEMOTimeLineCtrl.h"
#include "Protocols/Absolute/WebServiceRequestProvider.h"
#include "Serialization/StdContainers.h"
#include "TestSupport/FakeApplication.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using orb::WebServiceRequestPageProvider;
using orb::WebServiceRequestProvider;
using zemo::ObjectsFactory;

// Runs one lookup through a fresh factory without an application and returns what Create left in
// the pointer, which starts out null. The class name and the requested type are passed on
// unchanged, so a test can ask for one name under several bases and compare the answers.
tm::shared_ptr<tm::Referenced> Make(const char* className, const tm::TypeDesc* type) {
    ObjectsFactory factory(nullptr);
    tm::shared_ptr<tm::Referenced> object;
    factory.Create(object, className, type);
    return object;
}

// The dynamic type is checked, so a class derived from T passes as well. A null pointer gives
// false because dynamic_cast of null is null, so a failed lookup ends as a failed expectation and
// not as a crash.
template <class T>
bool Is(const tm::shared_ptr<tm::Referenced>& object) {
    return dynamic_cast<T*>(object.get()) != nullptr;
}

TEST(ObjectsFactoryTest, RowsByNameAndRequestedType) {
    // Two different bases to ask under. A row that answers for both does not look at the requested
    // type; a row that answers for the provider but not for the spore does.
    const tm::TypeDesc* provider = tm::TypeOf<tm::SceneDataProvider>();
    const tm::TypeDesc* spore = tm::TypeOf<tm::MenuSpore>();
    // The application's rows whatever was requested: the reader checks the type.
    EXPECT_TRUE(Is<zemo::TVGuideMenuSpore>(Make("TVGuideMenuSpore", spore)));
    // The name belongs to a spore but is asked for as a data provider. Getting the spore anyway
    // shows that this row matches by name alone.
    EXPECT_TRUE(Is<zemo::TVGuideMenuSpore>(Make("TVGuideMenuSpore", provider)));
    EXPECT_TRUE(Is<zemo::TVGuideTransitionEffectFactory>(Make("TVGuideTransitionEffectFactory", spore)));
    const tm::TypeDesc* track = tm::TypeOf<tm::IAnimaTrack>();
    EXPECT_TRUE(Is<zemo::ZEMOWebImageSequence>(Make("ZEMOWebImageSequence", track)));
    EXPECT_TRUE(Is<zemo::ZEMOVideoTrack>(Make("ZEMOVideoTrack", track)));
    EXPECT_TRUE(Is<zemo::ZEMOTimeLineCtrl>(Make("ZEMOTimeLineCtrl", tm::TypeOf<tm::BaseSGElement>())));
    // Data-provider rows only for a data provider.
    for (const char* name : {"WebServiceRequestPage", "WebServiceRequestFuture"}) {
        SCOPED_TRACE(name);
        const auto page = Make(name, provider);
        // Both names give the same class. The assertion also guards the unchecked static_cast that
        // follows, and it ends the whole test, not just this pass of the loop.
        ASSERT_TRUE(Is<WebServiceRequestPageProvider>(page));
        // No XML has been read into this object, so "Total" is the value it is constructed with.
        EXPECT_EQ(tm::Str(static_cast<WebServiceRequestPageProvider*>(page.get())->m_TotalId), "Total");
        EXPECT_FALSE(Make(name, spore));
    }
    EXPECT_TRUE(Is<tm::StateMachine>(Make("StateMachine", provider)));
    // The screen elements and tracks.
    EXPECT_TRUE(Is<zemo::ZEMONavigationCtrl>(Make("ZEMONavigationCtrl", tm::TypeOf<tm::BaseSGElement>())));
    EXPECT_TRUE(Is<zemo::LiveStringSequence>(Make("LiveStringSequence", track)));
    EXPECT_TRUE(Is<zemo::ThumbnailSequence>(Make("ThumbnailSequence", track)));
    EXPECT_TRUE(Is<zemo::SlideShow>(Make("SlideShow", track)));
    EXPECT_TRUE(Is<zemo::LiveVolumeBox>(Make("LiveVolumeBox", track)));
    // The state machine follows the provider rule: it was made above for a provider and is refused
    // here for a spore.
    EXPECT_FALSE(Make("StateMachine", spore));
    // Names are compared exactly.
    for (const char* name : {"smartrectangle", "statemachine", "tvguidemenuspore", "", "Unknown"}) {
        // Each name is asked under both bases because some rows look at the type and others do
        // not. A wrong case, an empty name and an unknown name must all leave the pointer null.
        EXPECT_FALSE(Make(name, provider)) << name;
        EXPECT_FALSE(Make(name, spore)) << name;
    }
}

// A web service that is never asked to send.
class IdleWebService final : public orb::IWebService {
public:
    // Returns no handle and calls neither callback. The test that uses this service compares its
    // address and does not need an answer from it.
    tm::shared_ptr<tm::Referenced> Request(const tm::CStringA&, const tm::CStringA&, const tm::CStringA&,
                                           const Parameters&, AnswerFunction, tm::Function<void, tm::ErrorReason>,
                                           bool) override {
        return nullptr;
    }
    tm::shared_ptr<tm::Referenced> RequestPage(int32_t, int32_t, const tm::CStringA&, const tm::CStringA&,
                                               const tm::CStringA&, const Parameters&, AnswerFunction,
                                               tm::Function<void, tm::ErrorReason>, bool) override {
        return nullptr;
    }
};

TEST(ObjectsFactoryTest, RequestProvidersAreBoundToTheApplicationsWebService) {
    // Declared before the application, the factory and the provider, so it is destroyed after them
    // and the raw pointer handed out below stays valid for as long as they live.
    IdleWebService service;
    auto app = tm::make_shared<FakeApplication>();
    // Offered before the provider is made, so the service can be found at whatever moment it is
    // looked up.
    app->Offer<orb::IWebService>(&service);
    ObjectsFactory factory(app.get());
    tm::shared_ptr<tm::Referenced> object;
    factory.Create(object, "WebServiceRequestFuture", tm::TypeOf<tm::SceneDataProvider>());
    auto* page = dynamic_cast<WebServiceRequestPageProvider*>(object.get());
    ASSERT_TRUE(page);
    // Compares addresses: the provider must use the very object the application offers.
    EXPECT_EQ(page->GetWebService(), &service);
}

// Covers writing, reading and opening in turn. The inherited selection attributes come first in
// the output and the spore's own two texts follow, so moving a member in the serialization changes
// the stored form and fails here.
TEST(ObjectsFactoryTest, TVGuideSporeWritesItsTextsAfterTheComponents) {
    zemo::TVGuideMenuSpore spore("tiles", "ch7");
    spore.m_SelectedComponent = "grid";
    spore.m_SelectedItem = 2;
    EXPECT_EQ(tm::WriteXml(spore, "TVGuideMenuSpore"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<TVGuideMenuSpore SelectedComponent=\"grid\" SelectedItem=\"2\" VideoTilesSource=\"tiles\" "
              "CurrentChannelId=\"ch7\"/>\n");

    // The stored menu stack names both classes; the factory makes them.
    tm::MenuStackArray stack;
    // Reading needs no application. Its absence matters later, when the spore creates its menu and
    // has to look up the channel.
    ObjectsFactory factory(nullptr);
    tm::ReadXml(R"(<MenuStack2 Version="3" SkinId="S">
          <MenuStack><TVGuideMenuSpore SelectedItem="4" CurrentChannelId="ch9"/></MenuStack>
          <TransitionEffects><TVGuideTransitionEffectFactory/></TransitionEffects></MenuStack2>)",
                "MenuStack2", stack, factory);
    ASSERT_EQ(stack.MenuStack.size(), 1u);
    // The raw pointer is borrowed from the stack's entry, so the stack has to outlive the checks
    // and the Create call below.
    auto* read = dynamic_cast<zemo::TVGuideMenuSpore*>(stack.MenuStack[0].get());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->m_SelectedItem, 4u);
    EXPECT_EQ(tm::Str(read->m_CurrentChannelId), "ch9");
    // The attribute is missing from the XML above, so the member keeps its empty default and
    // reading does not fail.
    EXPECT_TRUE(read->m_VideoTilesSource.IsEmpty());
    EXPECT_TRUE(read->IsPersistent());
    ASSERT_EQ(stack.TransitionEffects.size(), 1u);
    EXPECT_TRUE(dynamic_cast<zemo::TVGuideTransitionEffectFactory*>(stack.TransitionEffects[0].get()));

    // Without an application no model knows ch9: the menu starts without a channel.
    LogCapture log;
    // The log capture is already in place because the warning is written while the menu is being
    // created. An unknown channel costs a warning, and a menu is still returned.
    const tm::shared_ptr<tm::Menu> menu = read->Create();
    ASSERT_TRUE(dynamic_cast<zemo::TVGuideMenu*>(menu.get()));
    EXPECT_TRUE(log.Contains("W: Channel not found: ch9"));
}

// ---- request descriptions ----

// The providers of the root element's children, each made by its element's name.
class Providers final : public tm::ISerializable {
public:
    tm::TDesC8 GetClassName() const override { return tm::TDesC8(); }
    const tm::TypeDesc* GetType() const override { return nullptr; }
    void Serialize(tm::ISerializator& s) override {
        // The adapter works on the member itself, so the elements read through it end up in
        // `items`.
        tm::ISerializator::StdObjectsContainer<std::vector<tm::shared_ptr<tm::SceneDataProvider>>> list(items);
        // With ItemClassFromTag each child's tag serves as its class name, which the factory given
        // to ReadXml turns into an object. That lets one list hold both kinds of request element.
        s.ProcessArray(tm::MakeDescriptor(tm::TDesC8(), tm::MemberFlags::ItemClassFromTag), list);
    }
    std::vector<tm::shared_ptr<tm::SceneDataProvider>> items;
};

// Gives null both for an index past the end and for an item of another class, so callers need a
// single assertion before they use the result.
WebServiceRequestPageProvider* Page(const Providers& read, size_t index) {
    return index < read.items.size() ? dynamic_cast<WebServiceRequestPageProvider*>(read.items[index].get())
                                     : nullptr;
}

TEST(RequestDescriptionTest, DefaultsListsAndRoundTrip) {
    Providers read;
    ObjectsFactory factory(nullptr);
    tm::ReadXml(R"(<Providers>
          <WebServiceRequestFuture Name="plain"/>
          <WebServiceRequestPage Name="empty"><Native/></WebServiceRequestPage>
          <WebServiceRequestPage Name="full" TotalId="count" RequestId="v1/m.json" MaxCount="20" AuthRequired="0">
            <CacheParameters LiveTime="30"/>
            <Native><Parameter Name="genre" Value="7"/><Uniform Name="inside" Dst="genre"/></Native>
            <Uniform Name="page" Value="1" Dst="genre" Format="%d"/>
          </WebServiceRequestPage>
        </Providers>)",
                "Providers", read, factory);
    ASSERT_EQ(read.items.size(), 3u);
    // The first element has no children and the second has an empty "Native". Both must end with
    // the same defaults, so an empty "Native" counts as no parameters at all.
    for (size_t index : {0u, 1u}) {
        WebServiceRequestPageProvider* page = Page(read, index);
        ASSERT_TRUE(page) << index;
        // The attribute is absent in both elements, so -1 is the default; the third element
        // replaces it with 20.
        EXPECT_EQ(page->m_MaxCount, -1);
        EXPECT_EQ(page->m_AuthRequired, 1);
        EXPECT_EQ(tm::Str(page->m_TotalId), "Total");
        EXPECT_TRUE(page->m_Parameters.empty());
        EXPECT_TRUE(page->m_Uniforms.empty());
        // The cache settings are held by pointer, which stays null unless the XML has a
        // "CacheParameters" element.
        EXPECT_FALSE(page->m_CacheParameters);
    }
    WebServiceRequestPageProvider* full = Page(read, 2);
    ASSERT_TRUE(full);
    EXPECT_EQ(tm::Str(full->m_TotalId), "count");
    EXPECT_EQ(full->m_MaxCount, 20);
    // The default checked above is 1, so reading 0 proves that the attribute was applied.
    EXPECT_EQ(full->m_AuthRequired, 0);
    ASSERT_EQ(full->m_Parameters.size(), 1u);
    ASSERT_EQ(full->m_Uniforms.size(), 1u);  // the "Uniform" inside "Native" is not one
    EXPECT_EQ(tm::Str(full->m_Uniforms[0]->Name), "page");

    // Written back: every member in order, ComparatorId left out when empty.
    EXPECT_EQ(tm::WriteXml(*full, "WebServiceRequestPage"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<WebServiceRequestPage TotalId=\"count\" WebServiceId=\"\" RequestId=\"v1/m.json\" MessageType=\"\" "
              "ResponseType=\"\" IteratorName=\"\" MaxCount=\"20\" AuthRequired=\"0\" ArraySize=\"1\" Name=\"full\">\n"
              "    <CacheParameters LiveTime=\"30\"/>\n"
              "    <Native ArraySize=\"1\">\n"
              "        <Parameter Name=\"genre\" Value=\"7\"/>\n"
              "    </Native>\n"
              "    <Uniform Name=\"page\" Value=\"1\" Dst=\"genre\" Format=\"%d\"/>\n"
              "</WebServiceRequestPage>\n");

    // A copy shares the parameter objects: a value set through it is seen by the source.
    WebServiceRequestPageProvider copy(*full);
    // The text is split at the colon into the name "genre" and the value "8". The parameter of
    // that name held "7" from the XML, and the next check reads the new value through the source
    // object.
    copy.SetParam("genre:8");
    EXPECT_EQ(tm::Str(full->m_Parameters[0]->Value), "8");
    // Copying takes over the pointer to the cache settings, so both objects refer to one set of
    // them.
    EXPECT_EQ(copy.m_CacheParameters.get(), full->m_CacheParameters.get());
    EXPECT_EQ(tm::Str(copy.m_TotalId), "count");
}

// ---- order ----

// An engine class registered under the name of an application row.
class EngineEffects final : public tm::TransitionEffectFactory {
public:
    // Returns the same name as the application's row, so the two classes can be told apart by
    // dynamic type but not by name.
    tm::TDesC8 GetClassName() const override { return "TVGuideTransitionEffectFactory"; }
    const tm::TypeDesc* GetType() const override { return nullptr; }
    void Serialize(tm::ISerializator&) override {}
    // Makes no effect; this class exists to be recognised by its type when the factory returns it.
    tm::shared_ptr<tm::TransitionEffect> Create(const tm::shared_ptr<tm::Menu>&, const tm::shared_ptr<tm::Menu>&) override {
        return nullptr;
    }
    tm::shared_ptr<tm::TransitionEffect> CreateBack(const tm::shared_ptr<tm::Menu>&,
                                                    const tm::shared_ptr<tm::Menu>&) override {
        return nullptr;
    }
};

// Last in the file: the registration stays for the rest of the process.
TEST(ObjectsFactoryTest, TheEngineWinsForASharedName) {
    // Registered under the TransitionEffectFactory base. From here on, asking for this name under
    // that base gives EngineEffects, so a later test that expects the application's class there
    // would fail.
    tm::RegisterObjectClass<tm::TransitionEffectFactory, EngineEffects>("TVGuideTransitionEffectFactory");
    // The factory is built inside Make, after the registration. Both classes now answer to the
    // name, and getting EngineEffects shows that the engine's list is consulted before the
    // application's rows.
    EXPECT_TRUE(Is<EngineEffects>(Make("TVGuideTransitionEffectFactory", tm::TypeOf<tm::TransitionEffectFactory>())));
    // Asked under a base the engine's list does not answer, the application's row makes it.
    EXPECT_TRUE(Is<zemo::TVGuideTransitionEffectFactory>(
        Make("TVGuideTransitionEffectFactory", tm::TypeOf<tm::SceneDataProvider>())));
}

}  // namespace
}  // namespace mirel
