// The state machine read from XML through the application's factory, held by
// a stand-in menu (its services and data source), switched by its own scripts.

#include "Core/Functor.h"
#include "DataProvider/CalculatorService.h"
#include "ORB_ZEMO/ObjectsFactory.h"
#include "ORB_ZEMO/StateMachine.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/ValueProvider.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::StateMachine;

// The holding menu's data source: records every functor called by name; the
// item "Fresh" is a new provider on every lookup, the others are kept.
class MenuSource final : public ValueProvider {
public:
    // Answers every name with a callable functor, so an empty functor in a test can't have come
    // from here. The name is recorded when the functor runs, not when it is looked up. The functor
    // holds a plain `this`, so the source has to outlive it; the key is copied into the capture.
    tm::Functor GetFunctor(const tm::TDesC8& name) override {
        const std::string key(name.Ptr(), size_t(name.Length()));
        return tm::MakeStaticFunctor([this, key] { calls.push_back(key); });
    }
    // Because "Fresh" gives a new address on each lookup, comparing pointers shows whether a
    // binding was looked up again or carried over.
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override {
        if (name == tm::TDesC8("Fresh")) return tm::make_shared<ValueProvider>();
        return ValueProvider::GetItem(name);
    }
    // Joins the recorded names in call order: "enterA" then "leaveA" gives "enterA,leaveA", and no
    // calls give an empty string.
    std::string Calls() const {
        std::string joined;
        for (const std::string& call : calls) joined += (joined.empty() ? "" : ",") + call;
        return joined;
    }
    std::vector<std::string> calls;
};

// The holding menu's services: its data source and itself as the permanent provider.
class MenuServices final : public tm::IPermanentServiceProvider {
public:
    // The calculator is declared after the source, but both exist by the time the constructor body
    // runs.
    MenuServices() : source(tm::make_shared<MenuSource>()) { calculator->RegisterBuiltins(); }
    // The result travels as void*, so each branch must first convert to exactly the requested
    // pointer type; a base class may sit at another address than the whole object. The pointers
    // are not owned by the caller and live as long as this object.
    void* GetService(const tm::TypeDesc* type) override {
        if (type == tm::TypeOf<tm::DataSource*>()) return static_cast<tm::DataSource*>(source.get());
        if (type == tm::TypeOf<tm::IPermanentServiceProvider*>())
            return static_cast<tm::IPermanentServiceProvider*>(this);
        if (type == tm::TypeOf<tm::CalculatorService*>()) return calculator.get();
        return nullptr;
    }
    tm::shared_ptr<MenuSource> source;
    tm::shared_ptr<tm::CalculatorService> calculator = tm::make_shared<tm::CalculatorService>();
};

// The machine of the root element's single child, made through the application's factory.
class Root final : public tm::ISerializable {
public:
    tm::TDesC8 GetClassName() const override { return tm::TDesC8(); }
    const tm::TypeDesc* GetType() const override { return nullptr; }
    void Serialize(tm::ISerializator& s) override {
        // The member has no name of its own; the class to create is taken from the child's tag,
        // here StateMachine.
        tm::ISerializator::SerializeObject(s, tm::MakeMember("", provider, tm::MemberFlags::ItemClassFromTag));
    }
    tm::shared_ptr<tm::SceneDataProvider> provider;
};

// Returns an empty pointer when the child is not a StateMachine. The result is built from a raw
// pointer while root still owns the object, which relies on the reference count living in the
// object itself; the machine then survives root's destruction on return.
tm::shared_ptr<StateMachine> Read(const std::string& body) {
    zemo::ObjectsFactory factory(nullptr);
    Root root;
    tm::ReadXml("<Menu>" + body + "</Menu>", "Menu", root, factory);
    return tm::shared_ptr<StateMachine>(dynamic_cast<StateMachine*>(root.provider.get()));
}

std::string CurrentState(StateMachine& machine) {
    tm::CStringA name;
    return machine.GetStringId("CurrentStateName", name) ? tm::Str(name) : "<none>";
}

// A fatal assertion leaves only this helper, so after a missing functor the test records the
// failure and carries on with its next line.
void Call(tm::DataSource& source, const char* name) {
    tm::Functor functor = source.GetFunctor(name);
    ASSERT_TRUE(functor) << name;
    functor();
}

// Tests index the states by position: A is 0, B is 1, Empty is 2. The enter, leave and refresh
// functors are not defined by the machine, so they end up in the menu source's record, while
// "SetState:B" in Go has to reach the machine itself. B has no OnLeave.
constexpr const char* kMachine = R"(
<StateMachine Name="Screen">
  <State Name="A">
    <Scripts>
      <Script Name="OnEnter"><Call Functor="enterA"/></Script>
      <Script Name="OnLeave"><Call Functor="leaveA"/></Script>
      <Script Name="Refresh"><Call Functor="refreshA"/></Script>
      <Script Name="Go"><Call Functor="SetState:B"/></Script>
    </Scripts>
    <DataProviders>
      <Data Name="List" Source="Fresh"/>
      <Data Name="Player" Source="Player"/>
    </DataProviders>
  </State>
  <State Name="B">
    <Scripts><Script Name="OnEnter"><Call Functor="enterB"/></Script></Scripts>
    <DataProviders>
      <Data Name="List" Source="Fresh" Inherit="1"/>
      <Data Name="Player" Source="Fresh" Inherit="0"/>
    </DataProviders>
  </State>
  <State Name="Empty">
    <Scripts>
      <Script Name="OnEnter"><Call Functor="enterEmpty"/></Script>
      <Script Name="NoData"><Call Functor="noData"/></Script>
    </Scripts>
    <DataProviders>
      <Data Name="Missing" Source="Nothing" OnDataEmpty="NoData"/>
      <Data Name="Later" Source="Fresh"/>
    </DataProviders>
  </State>
</StateMachine>)";

// Each test gets a new fixture, and the machine is left uninitialised so that tests can also check
// its behaviour before Init.
class StateMachineTest : public ::testing::Test {
protected:
    StateMachineTest() {
        machine = Read(kMachine);
        menu->source->children["Player"] = player;
    }
    // Init is requested as a named object with the services passed as a raw argument; the returned
    // object is not used.
    void Init(StateMachine& target) { target.GetObject("Init", menu.get(), nullptr); }

    // Members are destroyed in reverse order, so the machine goes before the services it was
    // given.
    tm::shared_ptr<MenuServices> menu = tm::make_shared<MenuServices>();
    tm::shared_ptr<MenuSource> player = tm::make_shared<MenuSource>();
    tm::shared_ptr<StateMachine> machine;
};

TEST_F(StateMachineTest, ReadsAndWritesTheDescription) {
    ASSERT_TRUE(machine);
    EXPECT_EQ(tm::Str(machine->m_Name), "Screen");
    ASSERT_EQ(machine->m_States.size(), 3u);
    const StateMachine::State& empty = *machine->m_States[2];
    EXPECT_EQ(empty.Scripts.size(), 2u);
    ASSERT_EQ(empty.DataProviders.size(), 2u);
    EXPECT_EQ(tm::Str(empty.DataProviders[0]->OnDataEmpty), "NoData");
    EXPECT_EQ(machine->m_States[1]->DataProviders[0]->Inherit, 1);
    // The XML leaves Inherit out for this provider, and it reads as 0.
    EXPECT_EQ(empty.DataProviders[1]->Inherit, 0);

    StateMachine small;
    small.m_Name = "M";
    small.m_States.push_back(tm::make_shared<StateMachine::State>());
    small.m_States[0]->Name = "S";
    small.m_States[0]->DataProviders.push_back(tm::make_shared<StateMachine::Data>());
    small.m_States[0]->DataProviders[0]->Name = "D";
    // The empty Scripts list leaves no element at all, whereas the unset attributes of Data are
    // still written, as empty text or 0.
    EXPECT_EQ(tm::WriteXml(small, "StateMachine"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<StateMachine Name=\"M\" ArraySize=\"1\">\n"
              "    <State Name=\"S\">\n"
              "        <DataProviders ArraySize=\"1\">\n"
              "            <Data Name=\"D\" Source=\"\" Inherit=\"0\" OnDataEmpty=\"\"/>\n"
              "        </DataProviders>\n"
              "    </State>\n"
              "</StateMachine>\n");
}

TEST_F(StateMachineTest, SetStateRunsLeaveAndEnterAndAnswersFromTheState) {
    Init(*machine);
    EXPECT_EQ(CurrentState(*machine), "<none>");
    // The menu source would answer this name, so an empty functor shows that the machine doesn't
    // pass unknown names on to the menu.
    EXPECT_FALSE(machine->GetFunctor("Refresh"));

    LogCapture log;
    Call(*machine, "SetState:A");
    EXPECT_TRUE(log.Contains("I: SetState: A"));
    EXPECT_EQ(CurrentState(*machine), "A");
    EXPECT_EQ(menu->source->Calls(), "enterA");

    // A script of the state, else "<provider>:<functor>" through a bound provider.
    Call(*machine, "Refresh");
    Call(*machine, "Player:Play");
    EXPECT_EQ(menu->source->Calls(), "enterA,refreshA");
    EXPECT_EQ(player->Calls(), "Play");
    EXPECT_TRUE(machine->GetFunction("Refresh"));
    // GetFunction finds the state's scripts only; the "<provider>:<functor>" form works through
    // GetFunctor.
    EXPECT_FALSE(machine->GetFunction("Player:Play"));
    EXPECT_EQ(machine->GetItem("Player").get(), player.get());
    EXPECT_FALSE(machine->GetItem("Nobody"));

    // The state entered again leaves and enters, and binds anew.
    const tm::shared_ptr<tm::SceneDataProvider> list = machine->GetItem("List");
    ASSERT_TRUE(list);
    Call(*machine, "SetState:A");
    EXPECT_EQ(menu->source->Calls(), "enterA,refreshA,leaveA,enterA");
    // The old provider is still held by `list`, so its address can't be reused and a different
    // pointer really means a new object.
    EXPECT_NE(machine->GetItem("List").get(), list.get());

    // An unknown state: the line, and nothing else.
    Call(*machine, "SetState:Nowhere");
    EXPECT_TRUE(log.Contains("I: SetState: Nowhere"));
    EXPECT_EQ(CurrentState(*machine), "A");
    EXPECT_EQ(menu->source->Calls(), "enterA,refreshA,leaveA,enterA");

    // A script switching the state through the machine's own chain.
    Call(*machine, "Go");
    EXPECT_EQ(CurrentState(*machine), "B");
    EXPECT_EQ(menu->source->Calls(), "enterA,refreshA,leaveA,enterA,leaveA,enterB");
}

TEST_F(StateMachineTest, InheritTakesThePreviousProviderOtherwiseItIsMadeAgain) {
    Init(*machine);
    Call(*machine, "SetState:A");
    const tm::shared_ptr<tm::SceneDataProvider> list = machine->GetItem("List");
    const tm::shared_ptr<tm::SceneDataProvider> playerInA = machine->GetItem("Player");
    Call(*machine, "SetState:B");
    // B's List also names "Fresh", so a new lookup would have given another address; the same one
    // shows that Inherit="1" took A's provider of that name.
    EXPECT_EQ(machine->GetItem("List").get(), list.get());
    ASSERT_TRUE(machine->GetItem("Player"));
    EXPECT_NE(machine->GetItem("Player").get(), playerInA.get());
}

// "Nothing" is not among the menu's children, so the first provider finds no data and NoData runs.
// Later comes after it in the list and stays unbound, and enterEmpty is missing from the calls,
// although Empty is already the current state.
TEST_F(StateMachineTest, OnDataEmptyRunsItsScriptAndStopsTheBinding) {
    Init(*machine);
    Call(*machine, "SetState:A");
    Call(*machine, "SetState:Empty");
    EXPECT_EQ(CurrentState(*machine), "Empty");
    EXPECT_EQ(menu->source->Calls(), "enterA,leaveA,noData");
    EXPECT_FALSE(machine->GetItem("Later"));
    EXPECT_FALSE(machine->GetItem("List"));  // the previous visit's providers are gone
    int32_t value = 0;
    EXPECT_FALSE(machine->GetInt("Player:Title", value));
}

// The functor can be had before Init, and running it writes the log line, but without services no
// state is entered and no script runs.
TEST_F(StateMachineTest, BeforeInitAStateChangeIsLoggedAndIgnored) {
    LogCapture log;
    tm::Functor setState = machine->GetFunctor("SetState:A");
    ASSERT_TRUE(setState);
    setState();
    EXPECT_TRUE(log.Contains("I: SetState: A"));
    EXPECT_EQ(CurrentState(*machine), "<none>");
    EXPECT_TRUE(menu->source->calls.empty());
}

TEST_F(StateMachineTest, CloneHasItsOwnStates) {
    Init(*machine);
    Call(*machine, "SetState:A");
    const auto clone = tm::shared_ptr<StateMachine>(dynamic_cast<StateMachine*>(machine->GetItem("clone").get()));
    ASSERT_TRUE(clone);
    ASSERT_EQ(clone->m_States.size(), 3u);
    // States and their Data entries are copied, so editing the clone's leaves the original alone;
    // the Script objects checked below are shared by both.
    EXPECT_NE(clone->m_States[0].get(), machine->m_States[0].get());
    EXPECT_NE(clone->m_States[0]->DataProviders[0].get(), machine->m_States[0]->DataProviders[0].get());
    EXPECT_EQ(tm::Str(clone->m_States[1]->DataProviders[0]->Source), "Fresh");
    EXPECT_EQ(clone->m_States[0]->Scripts[0].get(), machine->m_States[0]->Scripts[0].get());
    EXPECT_EQ(CurrentState(*clone), "A");  // the current state is shared until the clone changes it

    // Separate services give the clone its own call record, so its scripts can be told apart from
    // the original's.
    auto other = tm::make_shared<MenuServices>();
    clone->GetObject("Init", other.get(), nullptr);
    // The clone's own script switches the clone: once initialised, its chain leads to itself.
    Call(*clone, "Go");
    EXPECT_EQ(CurrentState(*clone), "B");
    EXPECT_EQ(CurrentState(*machine), "A");
    // The clone left A without having entered it under these services: its current state came with
    // the copy, hence leaveA with no enterA before it.
    EXPECT_EQ(other->source->Calls(), "leaveA,enterB");
}

TEST_F(StateMachineTest, SetStateFunctorHoldsTheMachineWeakly) {
    Init(*machine);
    tm::Functor setState = machine->GetFunctor("SetState:A");
    // Drops the only strong reference while the functor is still held. Even the "SetState" line,
    // which is logged before Init, must now be absent.
    machine = nullptr;
    LogCapture log;
    setState();
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(menu->source->calls.empty());
}

TEST_F(StateMachineTest, ServicesAnswerTheChainAndTheEngineProvider) {
    EXPECT_FALSE(machine->GetService(tm::TypeOf<tm::IPermanentServiceProvider*>()));
    Init(*machine);
    // GetService returns void*, so the expected address must be that of the chain's DataSource
    // base, not simply of the chain.
    EXPECT_EQ(machine->GetService(tm::TypeOf<tm::DataSource*>()), static_cast<tm::DataSource*>(&machine->m_DataChain));
    auto* services = tm::FindService<tm::IPermanentServiceProvider>(machine.get());
    ASSERT_TRUE(services);
    // The machine first, then the menu's services.
    EXPECT_EQ(services->GetService(tm::TypeOf<tm::CalculatorService*>()), menu->calculator.get());
    // The machine itself doesn't answer for the calculator; it is reached only through the
    // provider found above, which goes on to the menu's services.
    EXPECT_FALSE(machine->GetService(tm::TypeOf<tm::CalculatorService*>()));
}

}  // namespace
}  // namespace mirel
