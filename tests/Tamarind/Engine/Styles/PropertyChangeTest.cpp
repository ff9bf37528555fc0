/*
 * Binds change events to members of a small element and checks which value changes run a callback.
 * The fixture shares one probe, one event and one counter: Bind resolves the event's member and
 * callback and installs a watcher, and a later Check compares the member's present value with the
 * recorded one. A bind that finds nothing leaves the old watcher in place, so a test that needs a
 * new watcher on the same event clears the old one first. The last two tests take other routes:
 * one reads element and event from XML, the other lets a generator bind and check.
 */
#include "Core/Exception.h"
#include "DataProvider/DataSource.h"
#include "Engine/Script/ScriptImpl.h"
#include "Engine/Styles/PropertyChangeEvents.h"
#include "Engine/Templates/Generator.h"
#include "SceneGraph/BaseSGElement.h"
#include "SceneGraph/Script.h"
#include "Serialization/XmlReader.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// The two mode functions do not mirror each other for every number: 2 is written as "On" and reads
// back as 1. Text other than exactly "On" reads as 0.
TDesC8 ModeText(int32_t v) { return v ? TDesC8("On") : TDesC8("Off"); }
int32_t ModeValue(const TDesC8& t) { return t == TDesC8("On") ? 1 : 0; }

// An element with one member of each kind the tests watch.
class Probe : public BaseSGElement {
public:
    TDesC8 GetClassName() const override { return "Probe"; }
    const TypeDesc* GetType() const override;
    // The names given here are the ones the tests use in m_Member and m_Variable and as XML
    // attributes, so renaming one means changing those strings too. Child goes through
    // SerializeObject, which lets a path such as "Child:Alpha" step into it.
    void Serialize(ISerializator& s) override {
        BaseSGElement::Serialize(s);
        s.Process(MakeMember("Count", count, MemberFlags::Attribute));
        s.Process(MakeMember("Alpha", alpha, MemberFlags::Attribute));
        s.Process(MakeMember("Title", title, MemberFlags::Attribute));
        s.Process(MakeMember("Slot", slot));
        s.Process(MakeEnumMember("Mode", mode, &ModeText, &ModeValue, MemberFlags::Attribute));
        s.Process(MakeMember("Previous", previous, MemberFlags::Attribute));
        s.Process(MakeMember("PreviousCount", previousCount, MemberFlags::Attribute));
        ISerializator::SerializeObject(s, MakeMember("Child", child));
    }

    int32_t count = 0;
    float alpha = 1.0f;
    CStringA title = "A";
    variant slot;
    int32_t mode = 0;
    // Both previous fields start at -1, a value their watched member never holds before a check in
    // the tests that read them, so a write of the old value is visible.
    float previous = -1.0f;
    int32_t previousCount = -1;
    shared_ptr<Probe> child;
};
TM_TYPE_NAME("class Probe", Probe)
const TypeDesc* Probe::GetType() const { return TypeOf<Probe>(); }

// Resolves "Call" names.
class Functions final : public DataSource {
public:
    // The key is built from pointer and length, so the name needs no terminating zero. An unknown
    // name gives an empty functor, which makes an event fall back to its script.
    Functor GetFunctor(const TDesC8& name) override {
        const auto found = functors.find(std::string(name.Ptr(), size_t(name.Length())));
        return found == functors.end() ? Functor() : found->second;
    }
    std::map<std::string, Functor> functors;
};

// The script gets three entries: a decoy "OldValue" without an element, an empty entry, and the
// "OldValue" that names the element. The tests pass only if the search skips the empty entry and
// lets the last match win.
shared_ptr<scripts::Script> ScriptWithOldValue(const shared_ptr<BaseSGElement>& element, const char* variable) {
    shared_ptr<scripts::Script> script(new scripts::Script());
    shared_ptr<scripts::Modify> other(new scripts::Modify());
    other->m_Name = "OldValue";
    other->m_Variable = "Alpha";  // overridden by the later statement
    script->m_Statements.push_back(other);
    script->m_Statements.push_back(nullptr);
    shared_ptr<scripts::Modify> oldValue(new scripts::Modify());
    oldValue->m_Name = "OldValue";
    // The statement refers to the element weakly, so the caller has to keep it alive for as long
    // as the old value should be written.
    oldValue->m_ElementRef = weak_ptr<BaseSGElement>(element.get());
    oldValue->m_Variable = variable;
    script->m_Statements.push_back(oldValue);
    return script;
}

class PropertyChangeTest : public ::testing::Test {
protected:
    PropertyChangeTest() {
        // The functor captures the fixture itself and increments its counter, so it must not be
        // called after the fixture is gone.
        functions.functors["Fired"] = MakeStaticFunctor([this] { ++fired; });
        // The fixture's probe pointer is the owner and the event holds the target weakly.
        // Resetting that pointer is therefore enough to make the target disappear.
        event->m_Target = weak_ptr<BaseSGElement>(probe.get());
        event->m_Script = shared_ptr<scripts::Script>(new scripts::Script());
        event->m_Call = "Fired";
    }

    // Binds the event on `member` and makes the first check.
    void Watch(const char* member, const char* condition = "") {
        event->m_Member = member;
        event->m_Condition = condition;
        event->Bind(&functions, nullptr);
        // On failure ASSERT_TRUE returns from this helper before the next line can use an empty
        // watcher; the macro needs a function that returns void.
        ASSERT_TRUE(event->m_Watcher) << member;
        // This check stores the starting value without firing, so a test must set the member
        // before it calls Watch. Later checks are compared with that value.
        EXPECT_FALSE(event->m_Watcher->Check(false));
    }
    // The result says whether the value changed, not whether the callback ran; the tests read
    // `fired` for that.
    bool Check() { return event->m_Watcher->Check(false); }

    shared_ptr<Probe> probe{new Probe()};
    shared_ptr<OnChangedEvent> event{new OnChangedEvent()};
    Functions functions;
    int fired = 0;
};

TEST_F(PropertyChangeTest, IntConditionsDecideWhichChangesFire) {
    // Values are applied one after another, firing ones first, so neighbours must differ or Check
    // would see no change. For "more:5" the count goes 100, 5, 9, 4.
    struct Case {
        const char* condition;
        std::vector<int32_t> firing;
        std::vector<int32_t> silent;
    };
    // Lower bounds are inclusive and upper bounds exclusive: "range:2:5" fires on 2, 3 and 4 but
    // not on 5, and "less:5" not on 5. Parts split by semicolons are alternatives, so
    // "more:10;less:0" fires on 12 and on -3 but not on 5. An empty text lets every change fire.
    const Case cases[] = {
        {"more:5", {5, 9}, {4}},
        {"less:5", {4, -1}, {5, 6}},
        {"range:2:5", {2, 3, 4}, {1, 5}},
        {"more:10;less:0", {12, -3}, {5}},
        {"", {1, 7}, {}},
        {"bogus:3;;more:x", {0, 3}, {-2}},  // unknown and unreadable parts: more:0 alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        // No case lists 100, so its first value is a real change from the recorded one.
        probe->count = 100;
        event->m_Watcher = nullptr;
        Watch("Count", c.condition);
        for (int32_t v : c.firing) {
            fired = 0;
            probe->count = v;
            EXPECT_TRUE(Check()) << v;
            EXPECT_EQ(fired, 1) << v;
        }
        for (int32_t v : c.silent) {
            fired = 0;
            probe->count = v;
            EXPECT_TRUE(Check()) << v;  // a change, even when it does not fire
            EXPECT_EQ(fired, 0) << v;
        }
        EXPECT_FALSE(Check());  // unchanged
    }
}

TEST_F(PropertyChangeTest, ConditionTextsParseToOpenEndedPairs) {
    using Pairs = std::vector<std::pair<int32_t, int32_t>>;
    // The largest int marks a side without a bound: {5, open} has no upper limit and {open, -2} no
    // lower one.
    const int32_t open = std::numeric_limits<int32_t>::max();
    // A space before the number is accepted, and a missing number reads as 0, so the final "more"
    // becomes {0, open}.
    EXPECT_EQ(ParseChangeConditions("more:5;less: -2;range:1:4;more"),
              (Pairs{{5, open}, {open, -2}, {1, 4}, {0, open}}));
    EXPECT_EQ(ParseChangeConditions(""), Pairs{});
}

TEST_F(PropertyChangeTest, FirstCheckRecordsAndFiresOnlyWithFirstCall) {
    probe->count = 3;
    event->m_Member = "Count";
    event->Bind(&functions, nullptr);
    ASSERT_TRUE(event->m_Watcher);
    EXPECT_FALSE(event->m_Watcher->Check(false));
    EXPECT_EQ(fired, 0);
    // The value is recorded although nothing fired, which is why the next check finds no change
    // even with the first call asked for.
    EXPECT_EQ(variant_cast<int32_t>(event->m_Watcher->m_Recorded), 3);
    EXPECT_FALSE(event->m_Watcher->Check(true));  // recorded already: unchanged
    EXPECT_EQ(fired, 0);

    // A new watcher has nothing recorded, so its first check counts as a first one again and the
    // condition can be tried on it.
    event->m_Watcher = nullptr;
    event->m_Condition = "more:5";
    event->Bind(&functions, nullptr);
    EXPECT_FALSE(event->m_Watcher->Check(true));  // 3 is not 5 or more
    EXPECT_EQ(fired, 0);
    event->m_Watcher = nullptr;
    event->m_Condition = "";
    event->Bind(&functions, nullptr);
    // The first call runs the callback and still returns false, because there was no earlier value
    // to differ from.
    EXPECT_FALSE(event->m_Watcher->Check(true));
    EXPECT_EQ(fired, 1);
}

TEST_F(PropertyChangeTest, FloatsAndTextsCompareByValue) {
    probe->alpha = 1.0f;
    Watch("Alpha");
    probe->alpha = 1.0f;
    EXPECT_FALSE(Check());
    probe->alpha = std::nanf("");
    EXPECT_TRUE(Check());
    // The comparison is plain float equality, so a member that stays NaN counts as changed and
    // fires again at each check.
    EXPECT_TRUE(Check());  // a NaN is never equal to itself
    EXPECT_EQ(fired, 2);

    event->m_Watcher = nullptr;
    fired = 0;
    probe->title = "Same";
    Watch("Title");
    // The length 4 cuts the text to "Same", which equals the recorded title although it lives in
    // another string.
    probe->title = CStringA(TDesC8("Same text", 4));  // another string object, equal text
    EXPECT_FALSE(Check());
    probe->title = "Other";
    EXPECT_TRUE(Check());
    EXPECT_EQ(fired, 1);
}

TEST_F(PropertyChangeTest, PreviousValueIsWrittenBeforeTheCallbackRuns) {
    shared_ptr<Probe> holder(new Probe());
    event->m_Script = ScriptWithOldValue(holder, "Previous");
    std::vector<std::pair<float, float>> seen;  // (previous, current) at callback time
    // The callback reads the holder itself, so the pairs show what was already written when it
    // ran. A write after the callback would put -1 in the first pair.
    functions.functors["Fired"] = MakeStaticFunctor([&] { seen.emplace_back(holder->previous, probe->alpha); });
    probe->alpha = 0.25f;
    Watch("Alpha");
    probe->alpha = 0.75f;
    EXPECT_TRUE(Check());
    probe->alpha = 0.5f;
    EXPECT_TRUE(Check());
    // The recorded 0.25 becomes the previous value when 0.75 is seen, and 0.75 when 0.5 is seen.
    // These fractions are exact in binary, so comparing them with == is sound.
    EXPECT_EQ(seen, (std::vector<std::pair<float, float>>{{0.25f, 0.75f}, {0.75f, 0.5f}}));

    // An int watcher writes no previous value.
    event->m_Watcher = nullptr;
    event->m_Script = ScriptWithOldValue(holder, "PreviousCount");
    Watch("Count");
    probe->count = 8;
    EXPECT_TRUE(Check());
    // The count recorded before the change was 0, so any write of the old value would have
    // replaced the -1.
    EXPECT_EQ(holder->previousCount, -1);
}

TEST_F(PropertyChangeTest, AResolvingCallWinsOverTheScript) {
    // The fixture gives the event both a call name and a script, so here the two compete for the
    // callback.
    Watch("Count");
    probe->count = 1;
    EXPECT_TRUE(Check());
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(dynamic_cast<ScriptFunctorImpl*>(event->m_Watcher->m_Callback.get()));

    // A name that resolves to nothing leaves the callback to the script.
    event->m_Call = "Missing";
    event->m_Watcher = nullptr;
    // Holding the runtime here keeps it alive, so the comparison after the second bind is between
    // live objects and not reused addresses.
    shared_ptr<ScriptImpl> runtime = event->m_ScriptImpl;
    Watch("Count");
    EXPECT_EQ(event->m_ScriptImpl, runtime);  // created once, kept
    auto* script = dynamic_cast<ScriptFunctorImpl*>(event->m_Watcher->m_Callback.get());
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->GetEngine().get(), runtime.get());
    EXPECT_EQ(script->GetStatements(), event->m_Script->m_Statements);
    probe->count = 2;
    EXPECT_TRUE(Check());
    // The change was seen, but the callback is now the script, which has no statements, so the
    // counter stays at 1.
    EXPECT_EQ(fired, 1);
}

TEST_F(PropertyChangeTest, EventsThatCannotBeBoundStayUnbound) {
    struct Case {
        const char* member;
        bool withScript;
        bool targetAlive;
    };
    // Each row has one obstacle to binding. The event in the loop has no call name, so without a
    // script there is no callback at all.
    const Case cases[] = {
        {"Nothing", true, true},     {"Mode", true, true},  // an enumeration
        {"Slot", true, true},                               // an empty variant
        {"Count", false, true},                             // no script
        {"Count", true, false},                             // target gone
        {"Child:Count", true, true},                        // through a null shared member
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        shared_ptr<Probe> target(new Probe());
        shared_ptr<OnChangedEvent> unbound(new OnChangedEvent());
        unbound->m_Target = weak_ptr<BaseSGElement>(target.get());
        unbound->m_Member = c.member;
        if (c.withScript) unbound->m_Script = shared_ptr<scripts::Script>(new scripts::Script());
        // This was the sole owner of the target, so the event's weak reference is empty before
        // Bind runs.
        if (!c.targetAlive) target.reset();
        unbound->Bind(&functions, nullptr);
        EXPECT_FALSE(unbound->m_Watcher);
    }

    // A binding that installs nothing keeps the earlier watcher.
    Watch("Count");
    // The extra reference keeps the earlier watcher alive, so a new one could not appear at the
    // same address and pass as equal.
    const shared_ptr<tm_private::IOnChangedImpl> earlier = event->m_Watcher;
    event->m_Member = "Nothing";
    event->Bind(&functions, nullptr);
    EXPECT_EQ(event->m_Watcher, earlier);
}

TEST_F(PropertyChangeTest, WatchersFollowTheMemberAndNeverReadWhatIsGone) {
    // A variant member gets a new value block on each assignment.
    probe->slot = int32_t(1);
    Watch("Slot");
    probe->slot = int32_t(2);
    EXPECT_TRUE(Check());
    probe->slot = int32_t(2);
    EXPECT_FALSE(Check());
    probe->slot = CStringA("text");  // another type: nothing to compare
    EXPECT_FALSE(Check());
    // The changes to 2 and 5 make up the two calls. The second 2 sits in a new block but is equal,
    // and the text in between cannot be compared with an int.
    probe->slot = int32_t(5);
    EXPECT_TRUE(Check());
    EXPECT_EQ(fired, 2);

    // A member inside a shared object that is replaced.
    event->m_Watcher = nullptr;
    probe->child = shared_ptr<Probe>(new Probe());
    probe->child->alpha = 0.5f;
    Watch("Child:Alpha");
    // This drops the last owner of the first child. A watcher that had kept the address of its
    // alpha would read freed memory, so the path must be followed again from the probe.
    probe->child = shared_ptr<Probe>(new Probe());
    // A new child starts with alpha 1, so it is set to the recorded 0.5 to show that replacing the
    // object alone is no change.
    probe->child->alpha = 0.5f;
    EXPECT_FALSE(Check());
    probe->child->alpha = 0.125f;
    EXPECT_TRUE(Check());

    // The target dies.
    probe.reset();
    EXPECT_FALSE(Check());
}

TEST_F(PropertyChangeTest, BindingAsksTheServicesForThePermanentProvider) {
    class Permanent final : public IPermanentServiceProvider {
    public:
        // The result travels as void*, so the pointer is first converted to the exact type that
        // was asked for; the receiver can cast back only to that type.
        void* GetService(const TypeDesc* type) override {
            return type == TypeOf<IPermanentServiceProvider*>() ? static_cast<IPermanentServiceProvider*>(this)
                                                                : nullptr;
        }
    };
    shared_ptr<Permanent> services(new Permanent());
    event->m_Member = "Count";
    event->Bind(&functions, services.get());
    ASSERT_TRUE(event->m_ScriptImpl);
    EXPECT_EQ(event->m_ScriptImpl->m_Services.get(), services.get());
    // The runtime takes the event's target as its owner, while its services are the object
    // returned by the query above.
    EXPECT_EQ(event->m_ScriptImpl->m_Owner.get(), probe.get());
}

// Creates the script statements by class name.
class StatementFactory final : public IObjectsFactory {
public:
    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) override {
        // Clearing the object first means any class but "Modify" yields nothing. That is how the
        // unknown statement in the XML becomes an empty entry.
        object = nullptr;
        if (baseType == TypeOf<scripts::Configuration>() && className == TDesC8("Modify"))
            object = shared_ptr<Referenced>(new scripts::Modify());
    }
};

// An element and an event that refers to it, as one document.
struct EventDocument {
    shared_ptr<Probe> element;
    shared_ptr<OnChangedEvent> event;
    void Serialize(ISerializator& s) {
        // Both members bring their own creation function, because the test's factory knows no
        // class but the script statement.
        ISerializator::SerializeObject(s, MakeMember("Probe", element), &ISerializator::CreateInstance<Probe>);
        ISerializator::SerializeObject(s, MakeMember("OnChanged", event),
                                       &ISerializator::CreateInstance<OnChangedEvent>);
    }
};
TM_TYPE_NAME("struct EventDocument", EventDocument)

TEST_F(PropertyChangeTest, EventsReadTheirMembersScriptAndReferencesFromXml) {
    // DeclRef="7" gives the probe its number, and Target and ElementRef use that number to point
    // back at it.
    const char* text = R"(<Root>
        <Probe DeclRef="7" Name="Box" Alpha="0.5"/>
        <OnChanged Name="Fade" Target="7" Member="Alpha" Call="Fired" Ignore="Other" Condition="more:1" FirstCall="1">
            <Script Name="OnFade">
                <Modify Name="OldValue" ElementRef="7" Variable="Previous" Enabled="0"/>
                <Unknown Name="x"/>
            </Script>
        </OnChanged>
    </Root>)";
    StatementFactory factory;
    XmlReaderBase reader(text, factory);
    private_xml_reader::Cursor<private_xml_reader::DefaultConvertStrategy> cursor(reader,
                                                                                  reader.FindFirstElement("Root"));
    EventDocument document;
    ISerializator::Serializable<EventDocument> root(document);
    root.Serialize(cursor);
    // References by number are turned into pointers in this separate step, so m_Target and
    // m_ElementRef are tested after it.
    cursor.ResolveReferences();

    ASSERT_TRUE(document.element && document.event);
    const OnChangedEvent& read = *document.event;
    EXPECT_EQ(read.m_Name, "Fade");
    EXPECT_EQ(read.m_Target.get(), document.element.get());
    EXPECT_EQ(read.m_Member, "Alpha");
    EXPECT_EQ(read.m_Call, "Fired");
    EXPECT_EQ(read.m_Ignore, "Other");
    EXPECT_EQ(read.m_Condition, "more:1");
    EXPECT_EQ(read.m_FirstCall, 1);
    ASSERT_TRUE(read.m_Script);
    EXPECT_EQ(read.m_Script->m_Name, "OnFade");
    ASSERT_EQ(read.m_Script->m_Statements.size(), 2u);  // the unknown statement leaves an empty entry
    EXPECT_FALSE(read.m_Script->m_Statements[1]);
    auto* modify = dynamic_cast<scripts::Modify*>(read.m_Script->m_Statements[0].get());
    ASSERT_NE(modify, nullptr);
    EXPECT_EQ(modify->m_Name, "OldValue");
    EXPECT_EQ(modify->m_ElementRef.get(), document.element.get());
    EXPECT_EQ(modify->m_Variable, "Previous");
    EXPECT_EQ(modify->m_Enabled, 0);

    // Bound and checked as read: the first check fires, then the old value is written.
    document.event->Bind(&functions, nullptr);
    ASSERT_TRUE(document.event->m_Watcher);
    document.event->m_Watcher->Check(true);
    // Alpha is 0.5 and the condition is "more:1", yet the call runs: the condition does not hold
    // back a watcher on a float member.
    EXPECT_EQ(fired, 1);
    document.element->alpha = 0.75f;
    EXPECT_TRUE(document.event->m_Watcher->Check(true));
    // The first check recorded 0.5, which is written here when 0.75 is seen. The statement's
    // Enabled="0" does not prevent it.
    EXPECT_EQ(document.element->previous, 0.5f);
}

TEST_F(PropertyChangeTest, GeneratorBindsChecksAndAnswersItsEvents) {
    // The scene's services: the data source that resolves "Call".
    class Services final : public IServiceProvider {
    public:
        explicit Services(DataSource* source) : m_Source(source) {}
        // The member is already a DataSource pointer, so it becomes void* with the address the
        // asker expects.
        void* GetService(const TypeDesc* type) override { return type == TypeOf<DataSource*>() ? m_Source : nullptr; }

    private:
        DataSource* m_Source;
    };
    // Declared before the generator and therefore destroyed after it.
    Services services(&functions);
    shared_ptr<Generator> generator(new Generator());
    event->m_Name = "Count";
    event->m_Member = "Count";
    event->m_FirstCall = 1;
    generator->m_Events.push_back(event);
    // Starting, updating and looking up events must all step over an empty entry.
    generator->m_Events.push_back(nullptr);
    probe->count = 4;

    variant value;
    EXPECT_FALSE(generator->GetEventValue("Count", value));  // not bound yet
    generator->Start(&services);
    PredrawParams frame{0.04f, 1};
    EXPECT_FALSE(generator->Update(frame));
    EXPECT_EQ(fired, 1);  // FirstCall
    ASSERT_TRUE(generator->GetEventValue("Count", value));
    EXPECT_EQ(variant_cast<int32_t>(value), 4);
    // `value` is not fetched again before it is compared with 6: it shares the block the watcher
    // records into. A caller that wants to keep the old number must copy it out first.
    probe->count = 6;
    generator->Update(frame);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(variant_cast<int32_t>(value), 6);  // the recorded value is updated in place
    EXPECT_FALSE(generator->GetEventValue("Other", value));

    // The same answers through the data-source lookup "Event:" and a name.
    variant looked;
    ASSERT_TRUE(generator->FindValue("Event:Count", looked));
    EXPECT_EQ(variant_cast<int32_t>(looked), 6);
    EXPECT_FALSE(generator->FindValue("Event:Other", looked));
    // Without the "Event:" prefix the name is not taken as an event, although an event called
    // "Count" exists.
    EXPECT_FALSE(generator->FindValue("Count", looked));

    // A copy's chain asks the copy first, also once the original is gone.
    shared_ptr<Generator> copy(new Generator(*generator));
    // The original is destroyed here, so a copied chain that still led to it could not answer the
    // lookup below.
    generator.reset();
    variant copied;
    ASSERT_TRUE(copy->m_Chain.FindValue("Event:Count", copied));
    EXPECT_EQ(variant_cast<int32_t>(copied), 6);
}

}  // namespace
}  // namespace mirel::tm
