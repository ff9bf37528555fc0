// The script actions: timers, events and requests kept as running entries,
// the built-in commands and the animation-control member change.

#include "Core/CyclicTimer.h"
#include "Core/Functor.h"
#include "Core/Tick.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/Future.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Script/ScriptImpl.h"
#include "SceneGraph/AnimaTrack.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/Script.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/ValueProvider.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using scripts::Script;
using scripts::Scripts;

// The clock that the timers read in these tests, in milliseconds. It moves only when a test
// advances it, which makes due times exact.
uint32_t s_Tick = 0;

// Builds the string from pointer and length, so it does not depend on a terminating zero.
std::string Text(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// A provider with events by name (created on demand) and functors that record their names.
class EventSource : public ValueProvider {
public:
    // A null future stands for a provider that does not offer the event. Otherwise the holder is
    // created on first use, so a subscription needs no earlier setup.
    shared_ptr<Future> GetEvent(const TDesC8& name) override {
        if (!offersEvents) return nullptr;
        return events[Text(name)].CreateTrackedFuture();
    }
    // Gives a functor for any name, even an unknown one. The call is recorded before the action
    // runs, so an action that looks at the calls already sees its own. The functor captures this
    // object, which must outlive it.
    Functor GetFunctor(const TDesC8& name) override {
        const std::string key = Text(name);
        return MakeStaticFunctor([this, key] {
            calls.push_back(key);
            if (const auto found = actions.find(key); found != actions.end()) found->second();
        });
    }
    // Records the argument as a bare address, which is enough to compare identity but does not
    // keep the argument alive.
    ProviderFunction GetFunction(const TDesC8& name) override {
        const std::string key = Text(name);
        return MakeStaticFunction<void, shared_ptr<SceneDataProvider>>(
            [this, key](shared_ptr<SceneDataProvider> argument) { received.emplace_back(key, argument.get()); });
    }
    // Firing an event that nobody subscribed to is allowed: the holder is created empty and
    // nothing runs.
    void Fire(const std::string& name, shared_ptr<SceneDataProvider> argument = nullptr) {
        events[name].Fire(std::move(argument));
    }
    // Like Fire, this creates an empty holder for an unknown name and then answers 0.
    int Subscribers(const std::string& name) { return events[name].GetCount(); }

    // Joins the calls in the order they ran, so one comparison checks order, number and names.
    std::string Calls() const {
        std::string joined;
        for (const std::string& call : calls) joined += (joined.empty() ? "" : ",") + call;
        return joined;
    }

    // Set to false to play a provider without events. It affects later GetEvent calls, not
    // subscriptions already made.
    bool offersEvents = true;
    std::map<std::string, EventsHolder> events;
    std::vector<std::string> calls;
    // Extra work for a functor of that name, run after the call is recorded. Names without an
    // entry are only recorded.
    std::map<std::string, std::function<void()>> actions;
    std::vector<std::pair<std::string, SceneDataProvider*>> received;
};

class Services final : public IPermanentServiceProvider {
public:
    // The service is picked by the type of the pointer to it, and an unknown type gives null. The
    // addresses handed out stay owned by the members below.
    void* GetService(const TypeDesc* type) override {
        if (type == TypeOf<CalculatorService*>()) return calculator.get();
        if (type == TypeOf<ITimerManager*>()) return timers.get();
        return nullptr;
    }
    shared_ptr<CalculatorService> calculator;
    shared_ptr<CyclicTimerManager> timers;
};

// Gives each test an engine without a root element, whose data source is the recording owner.
// Tests start statements with Run and let time pass with Advance, and timers fire only inside
// Advance.
class ScriptActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset for each test, because the clock is a global that would otherwise carry over.
        s_Tick = 1000;
        SetTickSource([] { return s_Tick; });
        services = make_shared<Services>();
        services->calculator = make_shared<CalculatorService>();
        services->calculator->RegisterBuiltins();
        services->timers = make_shared<CyclicTimerManager>();
        owner = make_shared<EventSource>();
        // The engine gets the owner as a weak reference only, so the fixture's own pointer keeps
        // it alive.
        engine = make_shared<ScriptImpl>(nullptr, services, weak_ptr<DataSource>(owner.get()));
    }
    void TearDown() override {
        // The engine and its running entries go while the test clock is still in place. Only then
        // is the tick source taken away.
        engine.reset();
        SetTickSource(nullptr);
    }

    // Wraps the statements in a script named "S", which replaces the one from the previous run.
    // Entries started earlier stay in the engine, and several tests rely on that. With deferred
    // false the script takes the static path.
    void Run(const std::string& statements, bool deferred = true) {
        EngineObjectsFactory factory;
        shared_ptr<Script> script(new Script());
        ReadXml("<Script Name=\"S\">" + statements + "</Script>", "Script", *script, factory);
        scripts = {script};
        if (deferred) {
            engine->RunScript(scripts, "S");
        } else {
            engine->RunStaticScript("S", scripts);
        }
    }
    // Moves the clock first and then ticks the timer manager once, so the manager sees the whole
    // step as a single jump.
    void Advance(uint32_t ms) {
        s_Tick += ms;
        services->timers->Tick();
    }
    // Entries are keyed by text: "Timer:" or "Request:" plus the name for those two, and the bare
    // event name for events.
    bool HasEntry(const char* key) const { return engine->m_RunningEntries.count(TDesC8(key)) != 0; }
    weak_ptr<ScriptImpl> Weak() const { return weak_ptr<ScriptImpl>(engine.get()); }

    shared_ptr<Services> services;
    shared_ptr<EventSource> owner;
    shared_ptr<ScriptImpl> engine;
    Scripts scripts;
};

TEST_F(ScriptActionsTest, TimerRunTwiceKeepsOneDueAfterTheSecondRun) {
    Run(R"(<Timer Name="T" Call="tick" Time="1000"/>)");
    Advance(500);
    // The first timer starts at 1000 and would be due at 2000. This run at 1500 computes a Time of
    // 1000 and replaces it, so the call is due at 2500. The clock then goes to 2100, where nothing
    // may fire, to 2500 for the first call and to 3500 for the repeat.
    Run(R"(<Timer Name="T" Call="tick" Time="?500 + 500"/>)");
    EXPECT_EQ(engine->m_RunningEntries.size(), 1u);
    Advance(600);  // 1100 after the first run, 600 after the second
    EXPECT_EQ(owner->Calls(), "");
    Advance(400);
    EXPECT_EQ(owner->Calls(), "tick");
    Advance(1000);
    EXPECT_EQ(owner->Calls(), "tick,tick");
}

TEST_F(ScriptActionsTest, OneTimeTimerFiresOnceAndRemoveEventStopsIt) {
    // Due at 1100, which the first step reaches. The second step to 1200 must find neither a timer
    // nor its entry.
    Run(R"(<Timer Name="T" Call="tick" Time="100" Once="1"/>)");
    Advance(100);
    Advance(100);
    EXPECT_EQ(owner->Calls(), "tick");
    EXPECT_FALSE(HasEntry("Timer:T"));

    // A timer without a name is keyed by its Call, here "Timer:tock". The command takes that whole
    // key after "RemoveEvent:", and it removes the timer within the same run, before any tick.
    Run(R"(<Timer Call="tock" Time="100"/><Call Functor="RemoveEvent:Timer:tock"/>)");
    EXPECT_FALSE(HasEntry("Timer:tock"));
    Advance(100);
    EXPECT_EQ(owner->Calls(), "tick");
}

TEST_F(ScriptActionsTest, TimerWhoseCallResolvesToNothingRemovesTheEarlierOne) {
    Run(R"(<Timer Name="T" Call="tick" Time="100"/>)");
    // Running the same name again drops the old timer even when no new one can take its place.
    Run(R"(<Timer Name="T" Call="" Time="100"/>)");
    EXPECT_TRUE(engine->m_RunningEntries.empty());
    Advance(100);
    EXPECT_EQ(owner->Calls(), "");
}

TEST_F(ScriptActionsTest, OneTimeHandlerThatReArmsItselfKeepsTheNewEntry) {
    owner->actions["tick"] = [this] {
        // The call is already recorded when this runs, so the first and second firings see 1 and 2
        // calls and arm the timer again, while the third sees 3 and stops.
        if (owner->calls.size() < 3) Run(R"(<Timer Name="T" Call="tick" Time="100" Once="1"/>)");
    };
    Run(R"(<Timer Name="T" Call="tick" Time="100" Once="1"/>)");
    // The fired timer and the one armed by its handler share the key "Timer:T". Cleaning up after
    // the handler must not take the new entry away, or the calls would end after the first. The
    // last two steps find no timer.
    for (int i = 0; i < 5; ++i) Advance(100);
    EXPECT_EQ(owner->Calls(), "tick,tick,tick");
    EXPECT_FALSE(HasEntry("Timer:T"));
}

TEST_F(ScriptActionsTest, StaticRunStartsNoEventTimerOrRequest) {
    // The provider exists, so the request is left out because of the static run and not because
    // its name leads nowhere.
    owner->children["req"] = make_shared<EventSource>();
    Run(R"(<Event Name="ev" Call="a"/><Timer Name="T" Call="b" Time="0"/><Request Name="req" Success="c"/>
           <Call Functor="d"/>)",
        false);
    EXPECT_TRUE(engine->m_RunningEntries.empty());
    // Even the timer with Time 0 would have fired by now. Only the plain call has run.
    Advance(100);
    EXPECT_EQ(owner->Calls(), "d");
}

TEST_F(ScriptActionsTest, EventKeyedByItsCallAndOnceRemovesItself) {
    // An event without a Name listens to the event named by its Call. The "Function:" prefix hands
    // the fired argument to the provider's function, while a plain name runs a functor without it.
    Run(R"(<Event Call="changed"/><Event Name="loaded" Call="Function:onLoaded" Once="1"/>)");
    EXPECT_TRUE(HasEntry("changed"));
    EXPECT_TRUE(HasEntry("loaded"));
    const shared_ptr<SceneDataProvider> argument = make_shared<EventSource>();
    owner->Fire("changed");
    owner->Fire("changed");
    owner->Fire("loaded", argument);
    // The one-time handler has removed itself by now, so this second firing reaches nobody and the
    // argument is received once.
    owner->Fire("loaded", argument);
    EXPECT_EQ(owner->Calls(), "changed,changed");
    ASSERT_EQ(owner->received.size(), 1u);
    EXPECT_EQ(owner->received[0].first, "onLoaded");
    EXPECT_EQ(owner->received[0].second, argument.get());
    EXPECT_FALSE(HasEntry("loaded"));
    EXPECT_EQ(owner->Subscribers("loaded"), 0);

    // An event the chain does not offer leaves no entry.
    owner->offersEvents = false;
    // The repeating "changed" entry from the first run is still present here, so this run has to
    // drop it as well as add none.
    Run(R"(<Event Call="changed"/>)");
    EXPECT_FALSE(HasEntry("changed"));
}

TEST_F(ScriptActionsTest, RequestHandlersAndParameters) {
    const shared_ptr<EventSource> request = make_shared<EventSource>();
    owner->children["req"] = request;
    owner->values["page"] = variant(CStringA("7"));
    Run(R"(<Request Name="req" Success="done">
             <Parameter Name="page" Value="?page"/><Parameter Name="size" Value="20"/>
           </Request>)");
    // Parameters are passed in document order by calling functors on the request's provider, with
    // the value as part of the name. "?page" is evaluated to 7 first, and "20" is passed as
    // written.
    EXPECT_EQ(request->Calls(), "SetParam:page:7,SetParam:size:20");
    ASSERT_TRUE(HasEntry("Request:req"));
    // No Failed handler: a failure runs the success handler and removes the entry.
    request->Fire("Failed", request);
    EXPECT_EQ(owner->Calls(), "done");
    EXPECT_FALSE(HasEntry("Request:req"));
    // The handler that did not fire is unsubscribed too, so a late answer cannot reach a request
    // that has ended.
    EXPECT_EQ(request->Subscribers(""), 0);

    Run(R"(<Request Name="req" Success="done" Failed="failed"/>)");
    // Whichever answer comes first ends the request. After the success, the failure fired next
    // finds no handler, so "failed" is not called, and the first "done" is from the run above.
    request->Fire("", request);
    request->Fire("Failed", request);
    EXPECT_EQ(owner->Calls(), "done,done");
    EXPECT_FALSE(HasEntry("Request:req"));
}

TEST_F(ScriptActionsTest, RequestOnProviderWithoutEventsSucceedsAtTheNextTickOnce) {
    const shared_ptr<EventSource> request = make_shared<EventSource>();
    // Without events the provider cannot report completion, so the engine has to deliver the
    // success on its own.
    request->offersEvents = false;
    owner->children["req"] = request;
    Run(R"(<Request Name="req" Success="Function:got"/>)");
    EXPECT_TRUE(owner->received.empty());
    EXPECT_TRUE(HasEntry("Request:req"));
    // The handler does not run inside the script run itself. A tick without any time passing is
    // enough to deliver it, and the later step must not deliver it again.
    Advance(0);
    Advance(100);
    ASSERT_EQ(owner->received.size(), 1u);
    EXPECT_EQ(owner->received[0].second, request.get());
    EXPECT_FALSE(HasEntry("Request:req"));
}

TEST_F(ScriptActionsTest, FunctionCommands) {
    const shared_ptr<EventSource> target = make_shared<EventSource>();
    owner->children["q"] = target;
    // The raw string needs its own delimiter, because the text contains a closing parenthesis
    // followed by a quote. The three calls pass the provider found as "q", no named provider, and
    // a provider that does not exist.
    Run(R"x(<Call Functor="Function:(p):(q)"/><Call Functor="Function:p"/><Call Functor="Function:(p):(missing)"/>)x");
    ASSERT_EQ(owner->received.size(), 3u);
    EXPECT_EQ(owner->received[0].first, "p");
    EXPECT_EQ(owner->received[0].second, target.get());
    // Without a provider to pass, whether none is named or the name is not found, the function
    // receives the engine's own variables.
    EXPECT_EQ(owner->received[1].second, engine->m_Variables.get());
    EXPECT_EQ(owner->received[2].second, engine->m_Variables.get());
    EXPECT_EQ(owner->Calls(), "");
}

TEST_F(ScriptActionsTest, RemoveEventByComputedText) {
    owner->values["cmd"] = variant(CStringA("RemoveEvent:Timer:T"));
    // The text after evaluation is checked for commands, so a command held in a value works like
    // one written in the script. It is not looked up as a functor name, and the owner sees no
    // call.
    Run(R"(<Timer Name="T" Call="tick" Time="100"/><Call Functor="?cmd"/>)");
    EXPECT_FALSE(HasEntry("Timer:T"));
    EXPECT_EQ(owner->Calls(), "");
}

TEST_F(ScriptActionsTest, VariablesMoveToTheNearestAncestorHoldingThem) {
    const shared_ptr<ScriptImpl> grandparent = make_shared<ScriptImpl>(nullptr, services);
    const shared_ptr<ScriptImpl> parent = make_shared<ScriptImpl>(nullptr, services);
    // Parents are weak references, so the locals above keep both engines alive. The lookup goes
    // from the engine to parent and then to grandparent.
    parent->m_Parent = weak_ptr<ScriptImpl>(grandparent.get());
    engine->m_Parent = weak_ptr<ScriptImpl>(parent.get());
    grandparent->m_Variables->m_Values["X"] = variant(1);
    grandparent->m_Variables->m_Values["Y"] = variant(1);
    parent->m_Variables->m_Values["Y"] = variant(2);
    engine->m_Variables->m_Values["X"] = variant(10);
    engine->m_Variables->m_Values["Y"] = variant(20);
    engine->m_Variables->m_Values["Z"] = variant(30);
    // X is found only in the grandparent and goes there. Y is in both, so the nearer parent takes
    // 20 and the grandparent keeps 1. Z is held by neither and stays. Moved variables leave the
    // engine, which ends with one.
    EXPECT_TRUE(ScriptImpl::RunCommand(Weak(), "VariablesMoveToParent"));
    EXPECT_EQ(grandparent->m_Variables->Find("X")->ToInt(), 10);
    EXPECT_EQ(grandparent->m_Variables->Find("Y")->ToInt(), 1);
    EXPECT_EQ(parent->m_Variables->Find("Y")->ToInt(), 20);
    EXPECT_EQ(parent->m_Variables->Find("X"), nullptr);
    EXPECT_EQ(engine->m_Variables->m_Values.size(), 1u);
    EXPECT_EQ(engine->m_Variables->Find("Z")->ToInt(), 30);
    // The command name must match as a whole: one extra letter makes it unknown, and the answer is
    // false.
    EXPECT_FALSE(ScriptImpl::RunCommand(Weak(), "VariablesMoveToParentX"));
}

TEST_F(ScriptActionsTest, AnimaControlKeywords) {
    float value = 0.0f;
    // Keyword, rate before, then Time and PlayRate after (Time 3, TimeEnd 8 before).
    struct Case {
        const char* keyword;
        float rate;
        float time;
        float playRate;
    };
    // The Play row turns a rate of -2 into 2 and keeps the time, while PlayFromBegin goes to time
    // 0 and replaces a rate of 0 with 1. The stop rows set the rate to 0 and jump to 0 or to the
    // end time of 8. The last two rows show that a keyword must match exactly, including case, or
    // nothing changes.
    const Case cases[] = {
        {"Play", -2.0f, 3.0f, 2.0f},        {"PlayFromBegin", 0.0f, 0.0f, 1.0f}, {"PlayBack", -2.0f, 3.0f, 2.0f},
        {"PlayBackFromEnd", 0.5f, 8.0f, 0.5f}, {"StopOnBegin", 1.0f, 0.0f, 0.0f}, {"StopOnEnd", 1.0f, 8.0f, 0.0f},
        {"stopOnEnd", 1.0f, 3.0f, 1.0f},    {"StopOnEndX", 1.0f, 3.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        // The elements and the control are built anew for each row, so the time and rate left by
        // one keyword do not leak into the next.
        const shared_ptr<Group> root = make_shared<Group>();
        const shared_ptr<AnimaControl> control = AnimaControl::Create();
        control->Time = 3.0f;
        control->TimeEnd = 8.0f;
        control->PlayRate = c.rate;
        const shared_ptr<Animator> animator = Animator::Create();
        animator->m_Name = "anim";
        animator->AddVariable(root, &value)->AddTrack(shared_ptr<AnimaTrack<float>>(new AnimaTrack<float>(control)));
        root->AddChild(animator);
        // This engine is built on the group, which lets the statement find the animator by its
        // name "anim".
        const shared_ptr<ScriptImpl> owned = make_shared<ScriptImpl>(root, services);
        scripts::Modify modify;
        modify.m_Element = "anim";
        modify.m_Variable = "AnimaControl";
        modify.m_Value = c.keyword;
        ScriptImpl::ExecuteModify(weak_ptr<ScriptImpl>(owned.get()), modify);
        EXPECT_EQ(control->Time, c.time);
        EXPECT_EQ(control->PlayRate, c.playRate);
    }

    // Enabled 0, or a target that is no animator: nothing changes.
    const shared_ptr<AnimaControl> control = AnimaControl::Create();
    const shared_ptr<Animator> animator = Animator::Create();
    animator->AddVariable(animator, &value)->AddTrack(shared_ptr<AnimaTrack<float>>(new AnimaTrack<float>(control)));
    scripts::Modify modify;
    // The fixture's engine has no root to search by name, so the element is given directly.
    modify.m_ElementRef = animator;
    modify.m_Variable = "AnimaControl";
    modify.m_Value = "StopOnEnd";
    modify.m_Enabled = 0;
    control->TimeEnd = 5.0f;
    ScriptImpl::ExecuteModify(Weak(), modify);
    // The rate is still 1, where a statement that ran would have set it to 0.
    EXPECT_EQ(control->PlayRate, 1.0f);
    // False means that there was nothing to change: the element is no animator, the animator has
    // no tracks, or the value 0 asks for no action.
    EXPECT_FALSE(ScriptImpl::ApplyAnimaControl(make_shared<Group>(), 6));
    EXPECT_FALSE(ScriptImpl::ApplyAnimaControl(Animator::Create(), 6));
    EXPECT_FALSE(ScriptImpl::ApplyAnimaControl(animator, 0));
    modify.m_Enabled = 1;
    // The same statement, now enabled, moves the time to the end at 5 and stops. So it was the
    // Enabled value alone that held it back before.
    ScriptImpl::ExecuteModify(Weak(), modify);
    EXPECT_EQ(control->Time, 5.0f);
    EXPECT_EQ(control->PlayRate, 0.0f);
}

TEST_F(ScriptActionsTest, ModifySetsTheMemberOfTheNamedElement) {
    const shared_ptr<Group> root = make_shared<Group>();
    const shared_ptr<Group> target = make_shared<Group>();
    target->m_Name = "g";
    root->AddChild(target);
    const shared_ptr<ScriptImpl> owned = make_shared<ScriptImpl>(root, services);
    LogCapture log;
    scripts::Modify modify;
    modify.m_Element = "g";
    modify.m_Variable = "Enabled";
    // The value is given as text and converted to the type of the member, here a float.
    modify.m_Value = "0.5";
    ScriptImpl::ExecuteModify(weak_ptr<ScriptImpl>(owned.get()), modify);
    EXPECT_EQ(target->m_Enabled, 0.5f);
    modify.m_Variable = "Nothing";
    ScriptImpl::ExecuteModify(weak_ptr<ScriptImpl>(owned.get()), modify);
    // The whole log is compared, so this also proves that the successful change before it logged
    // nothing. An unknown member leaves one warning with its name and the value.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W: ModifyVariable failed, member 'Nothing' not found, value is: 0.5"});
}

}  // namespace
}  // namespace mirel::tm
