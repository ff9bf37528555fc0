// The script engine: control flow, variables, text evaluation, provider
// resolution, the chain scope, functors and the engine's lifetime, on scripts
// read from XML.

#include "Core/Functor.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/ValueConversions.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Script/ScriptImpl.h"
#include "SceneGraph/Script.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SameVariant.h"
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

// The owner's data source: values and children as ValueProvider answers
// them, and a functor for every name, which records the name and runs the
// action the test set for it.
class Owner final : public ValueProvider {
public:
    Functor GetFunctor(const TDesC8& name) override {
        const std::string key(name.Ptr(), size_t(name.Length()));
        return MakeStaticFunctor([this, key] {
            calls.push_back(key);
            if (const auto found = actions.find(key); found != actions.end()) found->second();
        });
    }

    // The names called, joined by ','.
    std::string Calls() const {
        std::string joined;
        for (const std::string& call : calls) joined += (joined.empty() ? "" : ",") + call;
        return joined;
    }

    std::vector<std::string> calls;
    std::map<std::string, std::function<void()>> actions;
};

// Offers the calculator and, when set, a data source.
class Services final : public IPermanentServiceProvider {
public:
    void* GetService(const TypeDesc* type) override {
        if (type == TypeOf<CalculatorService*>()) return calculator.get();
        if (type == TypeOf<DataSource*>()) {
            ++dataSourceAsked;
            return dataSource;
        }
        return nullptr;
    }

    shared_ptr<CalculatorService> calculator;
    DataSource* dataSource = nullptr;
    int dataSourceAsked = 0;
};

shared_ptr<Script> ReadScript(const std::string& xml) {
    EngineObjectsFactory factory;
    shared_ptr<Script> script(new Script());
    ReadXml(xml, "Script", *script, factory);
    return script;
}

std::string Text(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

class ScriptImplTest : public ::testing::Test {
protected:
    void SetUp() override {
        services = make_shared<Services>();
        services->calculator = make_shared<CalculatorService>();
        services->calculator->RegisterBuiltins();
        owner = make_shared<Owner>();
        engine = make_shared<ScriptImpl>(nullptr, services, weak_ptr<DataSource>(owner.get()));
    }

    // Runs a script of the given statements.
    bool Run(const std::string& statements) {
        scripts = {ReadScript("<Script Name=\"S\">" + statements + "</Script>")};
        return engine->RunScript(scripts, "S");
    }

    weak_ptr<ScriptImpl> Weak() const { return weak_ptr<ScriptImpl>(engine.get()); }

    const variant* Variable(const char* name) const { return engine->m_Variables->Find(name); }

    shared_ptr<Services> services;
    shared_ptr<Owner> owner;
    shared_ptr<ScriptImpl> engine;
    Scripts scripts;
};

TEST_F(ScriptImplTest, ControlFlow) {
    struct Case {
        const char* what;
        const char* statements;
        const char* calls;
    };
    const Case cases[] = {
        {"If false, ElseIf true, Else: the ElseIf only",
         R"(<If Condition="0"><Call Functor="if"/></If><ElseIf Condition="1"><Call Functor="elseif"/></ElseIf>
            <Else><Call Functor="else"/></Else>)",
         "elseif"},
        {"If true, ElseIf, Else, then a statement: the If, then the statement after the Else",
         R"(<If Condition="1"><Call Functor="if"/></If><ElseIf Condition="1"><Call Functor="elseif"/></ElseIf>
            <Else><Call Functor="else"/></Else><Call Functor="after"/>)",
         "if,after"},
        {"If true, a Call, an Else: the Else runs too",
         R"(<If Condition="1"><Call Functor="if"/></If><Call Functor="mid"/><Else><Call Functor="else"/></Else>)",
         "if,mid,else"},
        {"two true ElseIf: the first only",
         R"(<If Condition="0"/><ElseIf Condition="2 > 1"><Call Functor="a"/></ElseIf>
            <ElseIf Condition="1"><Call Functor="b"/></ElseIf>)",
         "a"},
        {"a lone Else runs", R"(<Else><Call Functor="else"/></Else>)", "else"},
        {"a lone ElseIf acts as an If",
         R"(<ElseIf Condition="1"><Call Functor="a"/></ElseIf><ElseIf Condition="0"><Call Functor="b"/></ElseIf>)",
         "a"},
        {"an empty entry between an If and its Else is passed over with it",
         R"(<If Condition="1"><Call Functor="if"/></If><Unknown/><Else><Call Functor="else"/></Else>)", "if"},
        {"a Block is passed over", R"(<Block><Call Functor="block"/></Block><Call Functor="after"/>)", "after"},
        {"nested Ifs", R"(<If Condition="1"><If Condition="0"><Call Functor="no"/></If><Call Functor="yes"/></If>)",
         "yes"},
        {"Return inside an If inside an Else ends the run",
         R"(<Call Functor="before"/><Else><If Condition="1"><Call Functor="in"/><Return/><Call Functor="x"/></If>
            <Call Functor="y"/></Else><Call Functor="z"/>)",
         "before,in"},
        {"deferred statements and member changes do not stop the walk",
         R"(<Event Call="e"/><Timer Call="t" Time="10"/><Request Name="r"/><Modify Element="x"/><Call Functor="a"/>)",
         "a"},
    };
    LogCapture log;  // the reader's warning for the unknown statement
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        owner->calls.clear();
        EXPECT_TRUE(Run(c.statements));
        EXPECT_EQ(owner->Calls(), c.calls);
    }
}

TEST_F(ScriptImplTest, RunAnswersWhetherTheScriptWasFound) {
    scripts = {ReadScript(R"(<Script Name="OnCreated"><Return/><Call Functor="x"/></Script>)"),
               ReadScript(R"(<Script Name="OnCreated"><Call Functor="second"/></Script>)")};
    EXPECT_TRUE(engine->RunScript(scripts, "OnCreated"));  // stopped early, still found
    EXPECT_FALSE(engine->RunScript(scripts, "OnCreate"));
    EXPECT_TRUE(engine->RunStaticScript("OnCreated", scripts));
    EXPECT_FALSE(engine->RunStaticScript("", scripts));
    EXPECT_TRUE(owner->calls.empty());

    // ExecuteBlock answers whether a Return stopped it, at any depth.
    const shared_ptr<Script> nested = ReadScript(R"(<Script><Else><Else><Return/></Else></Else></Script>)");
    EXPECT_TRUE(ScriptImpl::ExecuteBlock(Weak(), nested->m_Statements, true));
    EXPECT_FALSE(ScriptImpl::ExecuteBlock(Weak(), ReadScript("<Script><Int Name='a'/></Script>")->m_Statements, true));
}

TEST_F(ScriptImplTest, StaticRunsSetVariablesAndRunCalls) {
    scripts = {ReadScript(R"(<Script Name="1080i"><Event Call="e"/><Int Name="N" Value="4"/>
        <Timer Call="t" Time="1"/><Call Functor="a"/><Request Name="r" Success="s"/></Script>)")};
    EXPECT_TRUE(engine->RunStaticScript("1080i", scripts));
    EXPECT_EQ(owner->Calls(), "a");
    ASSERT_TRUE(Variable("N"));
    EXPECT_TRUE(SameVariant(*Variable("N"), 4));
    EXPECT_TRUE(engine->m_RunningEntries.empty());
}

TEST_F(ScriptImplTest, Variables) {
    owner->values["Shadowed"] = 1;
    EXPECT_TRUE(Run(R"(
        <Int Name="X" Value="5"/>
        <StringId Name="X" Value="a"/>
        <Int Name="Sum" Value="?2 + 3"/>
        <Int Name="Parsed" Value=" -12x"/>
        <Int Name="Empty" Value=""/>
        <Int Name="FromText" Value="?'7' + ''"/>
        <StringId Name="Text" Value="?Sum * 2"/>
        <StringId Name="Plain" Value="as is"/>
        <Int Name="?'Computed' + 'Name'" Value="1"/>
        <Int Name="Shadowed" Value="2"/>
        <If Condition="Sum > 4"><Call Functor="seen"/></If>)"));
    // A later value replaces an earlier one whatever its type.
    ASSERT_TRUE(Variable("X"));
    EXPECT_TRUE(SameVariant(*Variable("X"), CStringA("a")));
    EXPECT_TRUE(SameVariant(*Variable("Sum"), 5));
    EXPECT_TRUE(SameVariant(*Variable("Parsed"), -12));
    EXPECT_TRUE(SameVariant(*Variable("Empty"), 0));
    EXPECT_TRUE(SameVariant(*Variable("FromText"), 7));
    EXPECT_TRUE(SameVariant(*Variable("Text"), CStringA("10")));
    EXPECT_TRUE(SameVariant(*Variable("Plain"), CStringA("as is")));
    EXPECT_TRUE(Variable("ComputedName"));
    // Later statements see the variables; the owner's answer beats a variable of the same name.
    EXPECT_EQ(owner->Calls(), "seen");
    ASSERT_TRUE(Variable("Shadowed"));
    EXPECT_TRUE(SameVariant(ScriptImpl::Evaluate(Weak(), "Shadowed"), 1));
    EXPECT_TRUE(SameVariant(ScriptImpl::Evaluate(Weak(), "Sum"), 5));

    // A new value never changes a copy someone took of the old one.
    const variant taken = *Variable("Sum");
    EXPECT_TRUE(Run(R"(<Int Name="Sum" Value="9"/><Int Name="Parsed" Value="8"/>)"));
    EXPECT_TRUE(SameVariant(taken, 5));
    EXPECT_TRUE(SameVariant(*Variable("Sum"), 9));
    EXPECT_TRUE(SameVariant(*Variable("Parsed"), 8));
}

TEST_F(ScriptImplTest, DataVariablesHoldProviders) {
    shared_ptr<ValueProvider> list = make_shared<ValueProvider>();
    owner->children["List"] = list;
    owner->values["Which"] = CStringA("List");
    EXPECT_TRUE(Run(R"(
        <Data Name="Inline"><AbsoluteDataProvider Name="inline"/></Data>
        <Data Name="Named" Source="List"><AbsoluteDataProvider Name="unused"/></Data>
        <Data Name="Computed" Source="?Which"/>
        <Data Name="Nothing" Source="NoSuchProvider"/>)"));
    const auto held = [&](const char* name) -> SceneDataProvider* {
        const variant* value = Variable(name);
        if (!value || !tm_private::IsProviderPointer(value->GetType())) return reinterpret_cast<SceneDataProvider*>(1);
        return tm_private::HeldProvider(*value);
    };
    // The default source names nothing: the inline provider itself is the variable.
    const auto* inline_ = dynamic_cast<data_provider::AbsoluteDataProvider*>(held("Inline"));
    ASSERT_NE(inline_, nullptr);
    EXPECT_EQ(inline_->m_Name, "inline");
    EXPECT_EQ(held("Named"), list.get());
    EXPECT_EQ(held("Computed"), list.get());
    EXPECT_EQ(held("Nothing"), nullptr);  // stored, as a null provider
}

TEST_F(ScriptImplTest, TextEvaluation) {
    LogCapture log;  // failing expressions log their error
    struct Case {
        const char* text;
        const char* expanded;
        const char* string;
        int32_t number;
    };
    const Case cases[] = {
        {"?1 + 2", "3", "3", 3},
        {"?'ab' + 'c'", "abc", "abc", 0},
        {"?'42'", "42", "42", 42},
        {"?NoSuchName", "?NoSuchName", "", 0},  // an empty value: the text as written
        {"plain", "plain", "plain", 0},
        {"", "", "", 0},
        {" -12x", " -12x", " -12x", -12},
        {"+7", "+7", "+7", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ScriptImpl::ExpandedText expanded = ScriptImpl::ExpandText(Weak(), c.text);
        EXPECT_EQ(Text(expanded.text), c.expanded);
        EXPECT_EQ(Text(ScriptImpl::EvalString(Weak(), c.text)), c.string);
        EXPECT_EQ(ScriptImpl::EvalInt(Weak(), c.text), c.number);
    }
    // The expanded text stays valid as long as the result lives.
    ScriptImpl::ExpandedText kept = ScriptImpl::ExpandText(Weak(), "?'long enough to be on the heap ' + 1");
    const ScriptImpl::ExpandedText moved = std::move(kept);
    EXPECT_EQ(Text(moved.text), "long enough to be on the heap 1");

    // Without a calculator nothing evaluates.
    services->calculator.reset();
    const shared_ptr<ScriptImpl> bare = make_shared<ScriptImpl>(nullptr, services);
    EXPECT_EQ(Text(ScriptImpl::ExpandText(weak_ptr<ScriptImpl>(bare.get()), "?1").text), "?1");
    EXPECT_TRUE(ScriptImpl::Evaluate(weak_ptr<ScriptImpl>(bare.get()), "1").IsEmpty());
}

TEST_F(ScriptImplTest, ResolveProvider) {
    shared_ptr<ValueProvider> menu = make_shared<ValueProvider>();
    shared_ptr<ValueProvider> held = make_shared<ValueProvider>();
    owner->children["Menu"] = menu;
    owner->values["Held"] = shared_ptr<SceneDataProvider>(held);
    owner->values["MenuName"] = CStringA("Menu");
    shared_ptr<ValueProvider> context = make_shared<ValueProvider>();
    context->values["Local"] = CStringA("Menu");
    context->values["Number"] = 3;

    const auto resolve = [&](const char* text, const shared_ptr<SceneDataProvider>& ctx) {
        return ScriptImpl::ResolveProvider(Weak(), text, ctx);
    };
    EXPECT_EQ(resolve("Menu", nullptr), menu);
    EXPECT_EQ(resolve("Missing", nullptr), nullptr);
    EXPECT_EQ(resolve("Missing", context), context);  // nothing found: the context
    EXPECT_EQ(resolve("?Held", nullptr), held);       // a value holding a provider, unchanged
    EXPECT_EQ(resolve("?MenuName", nullptr), menu);   // a text value is a path
    EXPECT_EQ(resolve("?Local", context), menu);      // the context's names are seen first
    EXPECT_EQ(resolve("?Number", context), context);  // "3" names nothing
    // Once the engine is gone only the context is left.
    const weak_ptr<ScriptImpl> gone = Weak();
    engine.reset();
    EXPECT_EQ(ScriptImpl::ResolveProvider(gone, "Menu", context), context);
    EXPECT_EQ(ScriptImpl::ResolveProvider(gone, "Menu", nullptr), nullptr);
    EXPECT_EQ(ScriptImpl::GetDataSource(gone), nullptr);
    EXPECT_TRUE(ScriptImpl::Evaluate(gone, "1").IsEmpty());
}

TEST_F(ScriptImplTest, FunctionsSeeTheirArgumentFirst) {
    owner->values["V"] = 1;
    const shared_ptr<Script> script = ReadScript(R"(<Script Name="F"><Int Name="Seen" Value="?V"/></Script>)");
    ProviderFunction function;
    engine->MakeFunction(function, *script);
    ASSERT_TRUE(function);

    shared_ptr<ValueProvider> argument = make_shared<ValueProvider>();
    argument->values["V"] = 2;
    function(argument);
    EXPECT_TRUE(SameVariant(*Variable("Seen"), 2));
    // Afterwards the chain is as before: the owner answers again.
    EXPECT_TRUE(SameVariant(ScriptImpl::Evaluate(Weak(), "V"), 1));
    EXPECT_EQ(engine->m_Chain.m_First.get(), static_cast<DataSource*>(owner.get()));
    function(nullptr);
    EXPECT_TRUE(SameVariant(*Variable("Seen"), 1));
    // A source already in the chain is not pushed again.
    function(owner);
    EXPECT_TRUE(SameVariant(*Variable("Seen"), 1));
    EXPECT_EQ(engine->m_Chain.m_First.get(), static_cast<DataSource*>(owner.get()));

    // Scopes nest: each restores what it found.
    shared_ptr<ValueProvider> outer = make_shared<ValueProvider>();
    outer->values["V"] = 3;
    {
        const ScriptImpl::ChainScope scope(Weak(), weak_ptr<DataSource>(outer.get()));
        EXPECT_TRUE(SameVariant(ScriptImpl::Evaluate(Weak(), "V"), 3));
        function(argument);
        EXPECT_TRUE(SameVariant(*Variable("Seen"), 2));
        EXPECT_TRUE(SameVariant(ScriptImpl::Evaluate(Weak(), "V"), 3));
    }
    EXPECT_TRUE(SameVariant(ScriptImpl::Evaluate(Weak(), "V"), 1));

    // A function made by a dead engine does nothing.
    engine.reset();
    function(argument);
}

TEST_F(ScriptImplTest, DataSourceIsAskedOfTheServicesWhileMissing) {
    shared_ptr<ValueProvider> first = make_shared<ValueProvider>();
    first->values["V"] = 1;
    services->dataSource = first.get();
    const shared_ptr<ScriptImpl> served = make_shared<ScriptImpl>(nullptr, services);
    const weak_ptr<ScriptImpl> weak(served.get());
    EXPECT_TRUE(SameVariant(ScriptImpl::Evaluate(weak, "V"), 1));
    EXPECT_TRUE(SameVariant(ScriptImpl::Evaluate(weak, "V"), 1));
    EXPECT_EQ(services->dataSourceAsked, 1);  // kept while it lives

    shared_ptr<ValueProvider> second = make_shared<ValueProvider>();
    second->values["V"] = 2;
    services->dataSource = nullptr;
    first.reset();
    LogCapture log;
    EXPECT_TRUE(ScriptImpl::Evaluate(weak, "V").IsEmpty());  // asked again, none given
    services->dataSource = second.get();
    EXPECT_TRUE(SameVariant(ScriptImpl::Evaluate(weak, "V"), 2));
    EXPECT_EQ(services->dataSourceAsked, 3);

    // A scope on an engine that has not asked yet puts its source in front
    // of the services' one, which still answers behind it.
    const shared_ptr<ScriptImpl> fresh = make_shared<ScriptImpl>(nullptr, services);
    const weak_ptr<ScriptImpl> weakFresh(fresh.get());
    shared_ptr<ValueProvider> front = make_shared<ValueProvider>();
    front->values["W"] = 4;
    {
        const ScriptImpl::ChainScope scope(weakFresh, weak_ptr<DataSource>(front.get()));
        EXPECT_TRUE(SameVariant(ScriptImpl::Evaluate(weakFresh, "W"), 4));
        EXPECT_TRUE(SameVariant(ScriptImpl::Evaluate(weakFresh, "V"), 2));
    }
    EXPECT_TRUE(ScriptImpl::Evaluate(weakFresh, "W").IsEmpty());
    EXPECT_TRUE(SameVariant(ScriptImpl::Evaluate(weakFresh, "V"), 2));
}

TEST_F(ScriptImplTest, FunctorsFromScripts) {
    const Scripts first = {ReadScript(R"(<Script Name="A"><Call Functor="first"/></Script>)")};
    const Scripts second = {ReadScript(R"(<Script Name="A"><Call Functor="second"/></Script>)"),
                            ReadScript(R"(<Script Name="B"><Call Functor="b"/></Script>)")};
    Functor functor;
    engine->GetScriptFunctor(first, functor, "B");
    EXPECT_FALSE(functor);  // no such script in this list
    engine->GetScriptFunctor(second, functor, "B");
    engine->GetScriptFunctor(first, functor, "A");  // already set: left alone
    ASSERT_TRUE(functor);
    functor();
    EXPECT_EQ(owner->Calls(), "b");

    // The functor runs a copy of the list: statements added to the script later do not run.
    Functor fromA;
    engine->GetScriptFunctor(first, fromA, "A");
    first[0]->m_Statements.push_back(first[0]->m_Statements[0]);
    fromA();
    EXPECT_EQ(owner->Calls(), "b,first");

    const Functor kept = fromA;
    engine->MakeFunctor(fromA, *second[1]);
    EXPECT_EQ(fromA, kept);

    // A functor made by a destroyed engine stays valid and does nothing.
    engine.reset();
    EXPECT_TRUE(fromA.IsValid());
    fromA();
    EXPECT_EQ(owner->Calls(), "b,first");
}

TEST_F(ScriptImplTest, EngineDestroyedByItsStatementStopsBeforeTheNext) {
    owner->actions["Close"] = [this] { engine.reset(); };
    Functor functor;
    scripts = {ReadScript(R"(<Script Name="S"><Call Functor="Close"/><Call Functor="after"/></Script>)")};
    engine->GetScriptFunctor(scripts, functor, "S");
    functor();
    EXPECT_FALSE(engine);
    EXPECT_EQ(owner->Calls(), "Close");

    // Inside a nested block and through RunScript as well.
    engine = make_shared<ScriptImpl>(nullptr, services, weak_ptr<DataSource>(owner.get()));
    owner->calls.clear();
    ScriptImpl* raw = engine.get();
    scripts = {ReadScript(R"(<Script Name="S"><Else><Call Functor="Close"/><Call Functor="x"/></Else>
        <Call Functor="y"/></Script>)")};
    EXPECT_TRUE(raw->RunScript(scripts, "S"));
    EXPECT_EQ(owner->Calls(), "Close");
}

// Records, when released, what it could still see of the engine.
class Probe final : public Referenced {
public:
    Probe(weak_ptr<ScriptImpl> engine, shared_ptr<data_provider::AbsoluteDataProvider> variables,
          std::vector<std::string>& log)
        : m_Engine(std::move(engine)), m_Variables(std::move(variables)), m_Log(log) {}
    ~Probe() override {
        m_Log.push_back(std::string(m_Engine.expired() ? "engine gone" : "engine alive") +
                        (m_Variables->m_Values.empty() ? ", no variables" : ", variables"));
    }

private:
    weak_ptr<ScriptImpl> m_Engine;
    shared_ptr<data_provider::AbsoluteDataProvider> m_Variables;
    std::vector<std::string>& m_Log;
};

TEST_F(ScriptImplTest, DestructionReleasesTheRunningEntriesFirst) {
    std::vector<std::string> log;
    ASSERT_TRUE(Run(R"(<Int Name="X" Value="1"/>)"));
    engine->m_RunningEntries["Timer:T"] = shared_ptr<Referenced>(new Probe(Weak(), engine->m_Variables, log));
    engine.reset();
    // Weak references were already empty, the variables not yet released.
    EXPECT_EQ(log, std::vector<std::string>{"engine gone, variables"});
}

TEST_F(ScriptImplTest, StatementsMergedIntoTheRunningScriptRunInTheSameRun) {
    scripts = {ReadScript(R"(<Script Name="OnCreated"><Call Functor="Merge"/><Call Functor="a"/></Script>)")};
    owner->actions["Merge"] = [this] {
        // Appending moves the running list's storage (it was read full).
        shared_ptr<Script> more(new Script());
        more->m_Name = "OnCreated";
        more->m_Statements = ReadScript(R"(<Script><Call Functor="added"/></Script>)")->m_Statements;
        scripts::MergeScript(more, scripts);
        owner->actions.erase("Merge");
    };
    EXPECT_TRUE(engine->RunScript(scripts, "OnCreated"));
    EXPECT_EQ(owner->Calls(), "Merge,a,added");
    EXPECT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0]->m_Statements.size(), 3u);
}

// A reference taken and released by a callee, as the loader's users do; out of
// line, so the compiler does not see a delete of an automatic object.
[[gnu::noinline]] void PassReference(ScriptImpl* engine) {
    const shared_ptr<ScriptImpl> passing(engine);
}

TEST_F(ScriptImplTest, StaticEngineOutlivesPassingReferences) {
    Scripts configurations = {ReadScript(R"(<Script Name="1080i"><Int Name="Dpi" Value="1"/></Script>)")};
    {
        StaticScriptImpl loader(nullptr, services, weak_ptr<DataSource>(owner.get()));
        PassReference(&loader);  // taken and released: not deleted
        EXPECT_TRUE(loader.RunStaticScript("1080i", configurations));
        EXPECT_FALSE(loader.RunStaticScript("720p", configurations));
        ASSERT_TRUE(loader.m_Variables->Find("Dpi"));
        EXPECT_TRUE(SameVariant(*loader.m_Variables->Find("Dpi"), 1));
    }
}

}  // namespace
}  // namespace mirel::tm
